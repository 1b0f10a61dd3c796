// SPDX-License-Identifier: MIT
// The configuration document's value types and how each converts, in one table.
#include "config/convertConfigValue.hpp"

#include "config/validateDate.hpp"
#include <krprax/host/i18n.hpp>

#include <boost/optional.hpp>
#include <boost/property_tree/stream_translator.hpp>

#include <locale>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace prax::detail {
namespace {

// Boost.PropertyTree's stream translator in the classic locale, the services' number
// format whatever the host's global locale is, except that an unsigned integer text with
// a minus sign does not convert: the stream would wrap "-1" to the type's maximum.
template <class T>
class ConfigNumberTranslator {
public:
    using internal_type = std::string;
    using external_type = T;

    boost::optional<T> get_value(const std::string& text)
    {
        if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>) {
            if (text.find('-') != std::string::npos) {
                return boost::none;
            }
        }
        return stream.get_value(text);
    }

private:
    using StreamTranslator =
        boost::property_tree::stream_translator<char, std::char_traits<char>, std::allocator<char>, T>;
    StreamTranslator stream{std::locale::classic()};
};

// A numeric or boolean key: a scalar that does not convert is 0 (false); a list item that
// does not convert fails the whole key with the reader's bad-data error.
template <class T>
std::optional<ConfigValue> convertConfigNumber(const boost::property_tree::ptree& key, bool isList)
{
    ConfigNumberTranslator<T> translator;
    if (!isList) {
        return ConfigValue(std::in_place_type<T>, key.get_child("value").get_value<T>(T(), translator));
    }
    std::vector<T> items;
    for (const auto& child : key) {
        if (child.first == "value") {
            items.push_back(child.second.get_value<T>(translator));
        }
    }
    return ConfigValue(std::in_place_type<std::vector<T>>, std::move(items));
}

// A "string" key: its value text (or every item's) as UTF-16.
std::optional<ConfigValue> convertConfigString(const boost::property_tree::ptree& key, bool isList)
{
    if (!isList) {
        return ConfigValue(std::in_place_type<std::u16string>, fl::i18n::to_ustring(key.get_child("value").data()));
    }
    std::vector<std::u16string> items;
    for (const auto& child : key) {
        if (child.first == "value") {
            items.push_back(fl::i18n::to_ustring(child.second.data()));
        }
    }
    return ConfigValue(std::in_place_type<std::vector<std::u16string>>, std::move(items));
}

// A "date" key, kept as its UTF-16 text. A scalar that is not a valid date gives no value
// (nothing is written); invalid list items are left out.
std::optional<ConfigValue> convertConfigDate(const boost::property_tree::ptree& key, bool isList)
{
    if (!isList) {
        const std::string& text = key.get_child("value").data();
        if (!validateDate(text)) {
            return std::nullopt;
        }
        return ConfigValue(std::in_place_type<std::u16string>, fl::i18n::to_ustring(text));
    }
    std::vector<std::u16string> items;
    for (const auto& child : key) {
        if (child.first == "value" && validateDate(child.second.data())) {
            items.push_back(fl::i18n::to_ustring(child.second.data()));
        }
    }
    return ConfigValue(std::in_place_type<std::vector<std::u16string>>, std::move(items));
}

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
