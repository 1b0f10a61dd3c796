// SPDX-License-Identifier: MIT
#include "config/convertConfigValue.hpp"

#include "config/convertConfigDate.hpp"
#include "config/convertConfigNumber.hpp"
#include "config/convertConfigString.hpp"

#include <cstdint>
#include <unordered_map>

namespace prax::detail {
namespace {

using ConfigConverter = std::optional<ConfigValue> (*)(const boost::property_tree::ptree& key, bool isList);

// Built while the library loads, only read afterwards. Never destroyed: a worker that
// stop let go may still apply a configuration answer while the process exits.
const std::unordered_map<std::string, ConfigConverter>& typeTable =
    *new std::unordered_map<std::string, ConfigConverter>{
        {"int8", &convertConfigNumber<std::int8_t>},
        {"int16", &convertConfigNumber<std::int16_t>},
        {"int32", &convertConfigNumber<std::int32_t>},
        {"int64", &convertConfigNumber<std::int64_t>},
        {"uint8", &convertConfigNumber<std::uint8_t>},
        {"uint16", &convertConfigNumber<std::uint16_t>},
        {"uint32", &convertConfigNumber<std::uint32_t>},
        {"uint64", &convertConfigNumber<std::uint64_t>},
        {"float", &convertConfigNumber<float>},
        {"double", &convertConfigNumber<double>},
        {"string", &convertConfigString},
        {"bool", &convertConfigNumber<bool>},
        {"date", &convertConfigDate},
    };

}  // namespace

std::optional<ConfigValue> convertConfigValue(const std::string& typeName, const boost::property_tree::ptree& key,
                                              bool isList)
{
    return typeTable.at(typeName)(key, isList);
}

}  // namespace prax::detail
