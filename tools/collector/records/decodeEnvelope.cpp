// SPDX-License-Identifier: MIT
#include "collector/records/decodeEnvelope.hpp"

#include "collector/readBoundedXml.hpp"

#include <boost/property_tree/ptree.hpp>

#include <exception>

namespace krprax::collector {
namespace {

using boost::property_tree::ptree;

// Boost stores attributes and comments as children under reserved names; the checks on element
// children must pass over them.
bool isMarkupOnly(const std::string& name)
{
    return name == "<xmlattr>" || name == "<xmlcomment>";
}

// The one element child of `node` named `name`; any other element child is an error.
const ptree& onlyChild(const ptree& node, const std::string& name, const std::string& where)
{
    // Doubles as the mark that a match was already seen, so a second element of the right name is
    // refused like one of a wrong name.
    const ptree* found = nullptr;
    for (const auto& [childName, child] : node) {
        if (isMarkupOnly(childName))
            continue;
        if (childName != name || found)
            throw EnvelopeError(where + " must hold exactly one " + name + " element");
        found = &child;
    }
    if (!found)
        throw EnvelopeError(where + " lacks " + name);
    // Refers into node's tree, so it is valid only as long as that tree.
    return *found;
}

// Returns the text of a child that must occur once; a missing and a repeated one give the same
// error. Text mixed with elements is refused, while attributes and comments are ignored. Other
// children of the event are not looked at.
std::string field(const ptree& event, const char* name)
{
    if (event.count(name) != 1)
        throw EnvelopeError(std::string("ns2:Event must hold exactly one ") + name);
    const ptree& child = event.get_child(name);
    for (const auto& grandChild : child)
        if (!isMarkupOnly(grandChild.first))
            throw EnvelopeError(std::string(name) + " must hold text only");
    return child.data();
}

// Turns whatever the reader throws into an EnvelopeError that names the part at fault, so callers
// have one type to catch.
ptree parse(const std::string& text, const char* what)
{
    try {
        return readBoundedXml(text);
    } catch (const std::exception& e) {
        throw EnvelopeError(std::string(what) + " is not well-formed XML: " + e.what());
    }
}

}  // namespace

ReceivedEvent decodeEnvelope(const std::string& body)
{
    // The references events and event point into this tree, so it must live until the fields are
    // copied out.
    ptree envelope = parse(body, "envelope");
    // Boost does not resolve namespaces, so the prefix is part of the name: the same element under
    // another prefix is refused.
    const ptree& events = onlyChild(envelope, "ns2:Events", "the envelope");
    ReceivedEvent decoded;
    // The dot separates path levels and the colon belongs to the attribute's name. A missing
    // attribute reads as empty and is refused along with an empty one.
    decoded.envelopeNamespace = events.get("<xmlattr>.xmlns:ns2", std::string());
    if (decoded.envelopeNamespace.empty())
        throw EnvelopeError("ns2:Events lacks its xmlns:ns2 attribute");
    const ptree& event = onlyChild(events, "ns2:Event", "ns2:Events");
    decoded.sessionKey = field(event, "sessionKey");
    decoded.eventKey = field(event, "eventKey");
    decoded.eventDate = field(event, "eventDate");
    decoded.eventData = field(event, "eventData");
    // The first parse already unescaped this text, so it can be read as a document of its own,
    // under the same depth and DTD limits.
    decoded.payload = parse(decoded.eventData, "eventData");
    // readBoundedXml accepts a text without elements, so an empty eventData gets this far and is
    // refused by the count of 0.
    std::size_t elements = 0;
    for (const auto& child : decoded.payload)
        elements += isMarkupOnly(child.first) ? 0 : 1;
    if (elements != 1)
        throw EnvelopeError("eventData must hold exactly one document element");
    return decoded;
}

}  // namespace krprax::collector
