// SPDX-License-Identifier: MIT
#include "collector/readBoundedXml.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <expat.h>

#include <climits>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

namespace krprax::collector {
namespace {

// What expat saw that the lenient, recursive Boost reader must not be given.
struct Limits {
    explicit Limits(XML_Parser parser) : parser(parser) {}

    // Borrowed: checkWellFormed owns the parser and frees it.
    XML_Parser parser;
    // Number of elements open at this point: start raises it, end lowers it.
    std::size_t depth = 0;
    bool sawElement = false;
    // Stays empty unless a handler stopped the parse, which is how checkWellFormed tells a refusal
    // from a syntax error.
    std::string refusal;

    // XML_FALSE makes the stop final, so XML_Parse returns an error status instead of a suspended
    // one.
    void refuse(const std::string& why)
    {
        refusal = why;
        XML_StopParser(parser, XML_FALSE);
    }
    static void XMLCALL start(void* self, const XML_Char*, const XML_Char**)
    {
        auto& limits = *static_cast<Limits*>(self);
        limits.sawElement = true;
        // Counted before the comparison: with the bound at 256, the 256th level passes and the
        // 257th is refused.
        if (++limits.depth > maxXmlNestingDepth)
            limits.refuse("XML nested deeper than " + std::to_string(maxXmlNestingDepth) + " levels");
    }
    static void XMLCALL end(void* self, const XML_Char*) { --static_cast<Limits*>(self)->depth; }
    static void XMLCALL doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<Limits*>(self)->refuse("XML with a document type declaration");
    }
};

// Throws unless the text is well-formed UTF-8 XML within the depth bound and without a DTD;
// a text without any element passes, as Boost reads it as an empty tree.
void checkWellFormed(const std::string& text)
{
    // XML_Parse takes its length as an int, so a larger size would not survive the cast below.
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw std::runtime_error("XML document too large");
    // The encoding given here overrides one declared in the document.
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), &XML_ParserFree);
    if (!parser)
        throw std::bad_alloc();
    Limits limits(parser.get());
    // The handlers get this pointer back as self, so limits must stay in place until the parse is
    // over.
    XML_SetUserData(parser.get(), &limits);
    XML_SetElementHandler(parser.get(), &Limits::start, &Limits::end);
    XML_SetStartDoctypeDeclHandler(parser.get(), &Limits::doctype);
    // XML_TRUE marks the text as complete, so expat reports an element left open at the end as an
    // error.
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK)
        return;
    // Looked at before expat's own code, which after a stop says only that parsing was aborted.
    if (!limits.refusal.empty())
        throw std::runtime_error(limits.refusal);
    const XML_Error error = XML_GetErrorCode(parser.get());
    // Expat also gives this code when the text ends inside an open element. sawElement separates
    // that case, an error, from a text that has no element.
    if (error == XML_ERROR_NO_ELEMENTS && !limits.sawElement)
        return;
    throw std::runtime_error(std::string(XML_ErrorString(error)) + " at line " +
                             std::to_string(XML_GetCurrentLineNumber(parser.get())));
}

}  // namespace

boost::property_tree::ptree readBoundedXml(const std::string& text, int flags)
{
    // Must come before read_xml, whose recursion the depth check is there to bound.
    checkWellFormed(text);
    std::istringstream in(text);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree, flags);
    return tree;
}

}  // namespace krprax::collector
