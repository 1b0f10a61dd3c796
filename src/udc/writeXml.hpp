// SPDX-License-Identifier: MIT
// The XML writer for every document the system sends.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace prax::detail {

// Writes the document the way Boost.PropertyTree's write_xml does with indent character
// space, indent count 4 and encoding "utf-8", and additionally escapes tab, line feed and
// carriage return in text and attribute values ("&#9;", "&#10;", "&#13;"), so that a
// serialised document embedded as a value stays one line and survives a reader's
// white-space normalisation. Control characters XML 1.0 does not allow, U+FFFE, U+FFFF and
// each byte of invalid UTF-8 become U+FFFD, so any text gives well-formed XML.
std::string writeXml(const boost::property_tree::ptree& document);

}  // namespace prax::detail
