// SPDX-License-Identifier: MIT
// Seeded fault: a typed write stores the value's text instead of the value.
#include "realSymbol.hpp"

#include <krprax/host/settings.hpp>

#include <boost/lexical_cast.hpp>

#include <cstdint>

namespace {

// Turns a number or a boolean into text before handing it to the platform's own createAndSetValue,
// which is looked up by symbol name. storeAsText tests for one exact type, and the chain of tests
// stops at the first match; a value of another type is passed on unchanged.
template <class T>
bool storeAsText(const boost::any& value, std::u16string& text)
{
    if (value.type() != typeid(T)) {
        return false;
    }
    // The unary plus promotes int8_t to int, since lexical_cast would write the bare type as a
    // character: 65 gives "65" and not "A". A bool true gives "1".
    const std::string narrow = boost::lexical_cast<std::string>(+boost::any_cast<T>(value));
    text.assign(narrow.begin(), narrow.end());
    return true;
}

}  // namespace

void settings::core::Settings::createAndSetValue(const std::string& path, const SettingsProperties& defaults,
                                                 const SettingsProperties& value, const std::string& level)
{
    static const auto real = krprax::conformance::faults::realSymbol<void (*)(
        const std::string&, const SettingsProperties&, const SettingsProperties&, const std::string&)>(
        "_ZN8settings4core8Settings17createAndSetValueERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS0_"
        "18SettingsPropertiesESC_S9_");
    SettingsProperties asText = value;
    std::u16string text;
    if (storeAsText<std::int8_t>(value.value, text) || storeAsText<std::int32_t>(value.value, text) ||
        storeAsText<std::int64_t>(value.value, text) || storeAsText<double>(value.value, text) ||
        storeAsText<bool>(value.value, text)) {
        asText.value = text;
    }
    real(path, defaults, asText, level);
}
