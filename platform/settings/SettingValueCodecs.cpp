// SPDX-License-Identifier: MIT
#include "platform/settings/SettingValueCodecs.hpp"

#include <krprax/host/i18n.hpp>

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace krprax::platform {
namespace {

const char* const itemTag = "item";

// Numbers through to_chars/from_chars: independent of the locale, and the shortest text
// that reads back as the very same float or double.
template <class T>
std::string toText(const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::u16string>) {
        return fl::i18n::to_string(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    }
}

template <class T>
T fromText(const std::string& text)
{
    if constexpr (std::is_same_v<T, bool>) {
        if (text == "true" || text == "false") {
            return text == "true";
        }
    } else if constexpr (std::is_same_v<T, std::u16string>) {
        return fl::i18n::to_ustring(text);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return text;
    } else {
        T value{};
        const char* const end = text.data() + text.size();
        const auto result = std::from_chars(text.data(), end, value);
        if (result.ec == std::errc() && result.ptr == end) {
            return value;
        }
    }
    throw std::invalid_argument("\"" + text + "\" is not a value of this type");
}

template <class T>
SettingValueCodec scalarCodec(const std::string& typeName)
{
    return {typeName, typeid(T),
            [](const boost::any& value, boost::property_tree::ptree& element) {
                element.put_value(toText(boost::any_cast<const T&>(value)));
            },
            [](const boost::property_tree::ptree& element) -> boost::any { return fromText<T>(element.data()); }};
}

template <class T>
SettingValueCodec vectorCodec(const std::string& elementName)
{
    return {"vector:" + elementName, typeid(std::vector<T>),
            [](const boost::any& value, boost::property_tree::ptree& element) {
                for (const auto& item : boost::any_cast<const std::vector<T>&>(value)) {
                    element.add(itemTag, toText<T>(item));
                }
            },
            [](const boost::property_tree::ptree& element) -> boost::any {
                std::vector<T> items;
                for (const auto& child : element) {
                    if (child.first == "<xmlattr>" || child.first == "<xmlcomment>") {
                        continue;
                    }
                    if (child.first != itemTag) {
                        throw std::invalid_argument("unexpected element <" + child.first + "> in a list");
                    }
                    items.push_back(fromText<T>(child.second.data()));
                }
                return items;
            }};
}

template <class T>
void addCodecs(std::vector<SettingValueCodec>& codecs, const std::string& typeName)
{
    codecs.push_back(scalarCodec<T>(typeName));
    codecs.push_back(vectorCodec<T>(typeName));
}

const std::vector<SettingValueCodec>& codecs()
{
    // Never destroyed: a worker that stop let go may still write settings while the process
    // exits.
    static const auto* const all = new std::vector<SettingValueCodec>([] {
        std::vector<SettingValueCodec> list;
        addCodecs<std::int8_t>(list, "int8");
        addCodecs<std::uint8_t>(list, "uint8");
        addCodecs<std::int16_t>(list, "int16");
        addCodecs<std::uint16_t>(list, "uint16");
        addCodecs<std::int32_t>(list, "int32");
        addCodecs<std::uint32_t>(list, "uint32");
        addCodecs<std::int64_t>(list, "int64");
        addCodecs<std::uint64_t>(list, "uint64");
        addCodecs<float>(list, "float");
        addCodecs<double>(list, "double");
        addCodecs<bool>(list, "bool");
        addCodecs<std::u16string>(list, "u16string");
        addCodecs<std::string>(list, "string");
        return list;
    }());
    return *all;
}

}  // namespace

const SettingValueCodec* codecForType(const std::type_info& type)
{
    for (const SettingValueCodec& codec : codecs()) {
        if (codec.type == std::type_index(type)) {
            return &codec;
        }
    }
    return nullptr;
}

const SettingValueCodec* codecForName(const std::string& typeName)
{
    for (const SettingValueCodec& codec : codecs()) {
        if (codec.typeName == typeName) {
            return &codec;
        }
    }
    return nullptr;
}

}  // namespace krprax::platform
