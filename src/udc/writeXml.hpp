// The XML writer for every document the system sends.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace prax::detail {

// Writes the document the way Boost.PropertyTree's write_xml does with indent character
// space, indent count 4 and encoding "utf-8", and additionally escapes tab and line feed
// in text and attribute values ("&#9;", "&#10;"), so that a serialised document embedded
// as a value stays one line and survives a reader's white-space normalisation.
std::string writeXml(const boost::property_tree::ptree& document);

}  // namespace prax::detail
