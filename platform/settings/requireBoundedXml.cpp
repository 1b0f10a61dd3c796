// SPDX-License-Identifier: MIT
#include "platform/settings/requireBoundedXml.hpp"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace krprax::platform {
namespace {

struct Walk {
    XML_Parser parser;
    std::size_t maxDepth;
    std::size_t depth = 0;
    std::string refusal;  // set when a handler stopped the parser
};

void stop(Walk& walk, const std::string& reason)
{
    walk.refusal = reason;
    XML_StopParser(walk.parser, XML_FALSE);
}

void XMLCALL onStartElement(void* data, const XML_Char*, const XML_Char**)
{
    auto& walk = *static_cast<Walk*>(data);
    if (++walk.depth > walk.maxDepth) {
        stop(walk, "elements nest deeper than " + std::to_string(walk.maxDepth) + " levels");
    }
}

void XMLCALL onEndElement(void* data, const XML_Char*)
{
    --static_cast<Walk*>(data)->depth;
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    stop(*static_cast<Walk*>(data), "a document type declaration is not allowed");
}

}  // namespace

void requireBoundedXml(const std::string& text, std::size_t maxDepth)
{
    // UTF-8 whatever the declaration says: Boost's reader takes the bytes as UTF-8 too.
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                              &XML_ParserFree);
    if (!parser) {
        throw std::bad_alloc();
    }
    Walk walk{parser.get(), maxDepth, 0, {}};
    XML_SetUserData(parser.get(), &walk);
    XML_SetElementHandler(parser.get(), &onStartElement, &onEndElement);
    XML_SetStartDoctypeDeclHandler(parser.get(), &onDoctype);

    // Expat takes an int length; the text goes in slices.
    constexpr std::size_t slice = 1u << 20;
    std::size_t offset = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t length = std::min(slice, text.size() - offset);
        const bool last = offset + length == text.size();
        status = XML_Parse(parser.get(), text.data() + offset, static_cast<int>(length), last ? XML_TRUE : XML_FALSE);
        offset += length;
    } while (status == XML_STATUS_OK && offset < text.size());
    if (status == XML_STATUS_OK) {
        return;
    }
    const std::string reason = walk.refusal.empty() ? XML_ErrorString(XML_GetErrorCode(parser.get())) : walk.refusal;
    throw std::invalid_argument(reason + " (line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                                ", column " + std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1) + ")");
}

}  // namespace krprax::platform
