// SPDX-License-Identifier: MIT
#include "config/checkXmlDocument.hpp"

#include <expat.h>

#include <climits>
#include <memory>
#include <new>
#include <utility>

namespace prax::detail {
namespace {

// Runs a whole document through expat and turns the outcome into a reason for refusal, or into
// nothing when the text may be used. The handlers share one Walk, which lives on the stack of
// checkXmlDocument and reaches them as expat's user data. A handler that objects stores its reason
// there and stops the parser, which makes XML_Parse fail. The stored reason is therefore looked at
// before expat's own error code.
struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

struct Walk {
    Walk(XML_Parser parser, std::size_t maxDepth) : parser(parser), maxDepth(maxDepth) {}

    XML_Parser parser;
    std::size_t maxDepth;
    std::size_t depth = 0;
    bool sawElement = false;
    std::optional<std::string> refusal;

    void stop(std::string why)
    {
        refusal = std::move(why);
        // XML_FALSE makes the stop final, so the parse cannot be resumed.
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL onStart(void* data, const XML_Char*, const XML_Char**)
{
    auto& walk = *static_cast<Walk*>(data);
    walk.sawElement = true;
    // Counts before comparing: with maxDepth 2, a second level passes and a third raises depth to
    // 3 and stops the parse.
    if (++walk.depth > walk.maxDepth) {
        walk.stop("nested deeper than " + std::to_string(walk.maxDepth) + " levels");
    }
}

void XMLCALL onEnd(void* data, const XML_Char*)
{
    --static_cast<Walk*>(data)->depth;
}

// Entities can only be declared inside a document type: refusing it refuses them all.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<Walk*>(data)->stop("it declares a document type");
}

}  // namespace

std::optional<std::string> checkXmlDocument(const std::string& text, XmlDocumentBounds bounds)
{
    // XML_Parse takes its length as an int, so a size above INT_MAX is refused whatever the bounds
    // say.
    if (text.size() > bounds.maxBytes || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return "larger than " + std::to_string(bounds.maxBytes) + " bytes";
    }
    // UTF-8 whatever the document declares: the reader and the settings take its bytes as UTF-8.
    const Parser parser(XML_ParserCreate("UTF-8"));
    if (!parser) {
        throw std::bad_alloc();
    }
    Walk walk(parser.get(), bounds.maxDepth);
    XML_SetUserData(parser.get(), &walk);
    XML_SetElementHandler(parser.get(), &onStart, &onEnd);
    XML_SetStartDoctypeDeclHandler(parser.get(), &onDoctype);
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK) {
        return std::nullopt;
    }
    // After a stop, expat's error code only says that parsing was aborted; the real reason is in
    // the walk.
    if (walk.refusal) {
        return walk.refusal;
    }
    const XML_Error error = XML_GetErrorCode(parser.get());
    // Expat gives this same error for a text that ends inside an open element, such as "<a>". Only
    // sawElement tells that from a text without elements.
    if (error == XML_ERROR_NO_ELEMENTS && !walk.sawElement) {
        return std::nullopt;
    }
    // Expat counts lines from 1 but columns from 0, hence the 1 added to the column alone.
    return std::string("not well-formed XML: ") + XML_ErrorString(error) + " at line " +
           std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1);
}

}  // namespace prax::detail
