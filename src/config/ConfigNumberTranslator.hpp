// SPDX-License-Identifier: MIT
#pragma once

#include <boost/optional.hpp>
#include <boost/property_tree/stream_translator.hpp>

#include <locale>
#include <string>
#include <type_traits>

namespace prax::detail {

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

}  // namespace prax::detail
