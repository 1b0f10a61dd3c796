// SPDX-License-Identifier: MIT
// A strict XML 1.0 parser's verdict on a whole document: well-formed, valid UTF-8, and no
// character the format forbids, also none written as a character reference.
#pragma once

#include <expat.h>

#include <memory>
#include <string>

namespace krprax::fuzz {

inline bool expatAccepts(const std::string& document)
{
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                              &XML_ParserFree);
    return parser &&
           XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
}

}  // namespace krprax::fuzz
