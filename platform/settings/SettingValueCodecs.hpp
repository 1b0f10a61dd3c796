// SPDX-License-Identifier: MIT
// How each C++ type a setting can hold is written to and read from a settings file. The
// type's name in the file keeps the exact type, so a load gives back what was saved.
#pragma once

#include <boost/any.hpp>
#include <boost/property_tree/ptree.hpp>

#include <functional>
#include <string>
#include <typeindex>

namespace krprax::platform {

struct SettingValueCodec {
    std::string typeName;  // "int8", ..., "u16string", "string", "vector:<element>"
    std::type_index type;
    std::function<void(const boost::any& value, boost::property_tree::ptree& element)> write;
    // Throws std::invalid_argument when the element's text does not hold such a value.
    std::function<boost::any(const boost::property_tree::ptree& element)> read;
};

// Null when no codec knows the type or the name.
const SettingValueCodec* codecForType(const std::type_info& type);
const SettingValueCodec* codecForName(const std::string& typeName);

}  // namespace krprax::platform
