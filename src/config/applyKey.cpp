// SPDX-License-Identifier: MIT
#include "config/applyKey.hpp"

#include "config/configLogger.hpp"
#include "config/convertConfigValue.hpp"
#include "config/isXmlText.hpp"
#include <krprax/host/i18n.hpp>
#include <krprax/host/settings.hpp>

#include <boost/any.hpp>

#include <algorithm>
#include <type_traits>
#include <variant>
#include <vector>

namespace prax::detail {
namespace {

using foundation::core::log::traceLevel;

// Strings are logged as UTF-8, everything else as the stream writes it.
template <class T>
const T& loggable(const T& value)
{
    // Hands back the caller's own object, so logging a number makes no copy.
    return value;
}

// For a std::u16string this overload and the template match equally well, and the language then
// prefers the non-template.
std::string loggable(const std::u16string& value)
{
    return fl::i18n::to_string(value);
}

// Tells the vector alternatives of ConfigValue from the scalar ones. A std::u16string is not a
// std::vector, so it counts as a scalar and is logged on one line.
template <class T>
struct IsList : std::false_type {
};
template <class T>
struct IsList<std::vector<T>> : std::true_type {
};

void logValue(const std::string& path, const ConfigValue& value)
{
    // Checked first so that the visit and the UTF-8 conversions cost nothing while tracing is off.
    if (!configLogger.isEnabled(traceLevel)) {
        return;
    }
    std::visit(
        [&path](const auto& held) {
            // The choice must be made at compile time: the loop over held would not compile for a
            // number. The decay removes the const reference that would keep IsList from matching.
            if constexpr (IsList<std::decay_t<decltype(held)>>::value) {
                configLogger.log(traceLevel, "Setting Vector ", path, "=");
                for (const auto& item : held) {
                    configLogger.log(traceLevel, "\t ***** ", loggable(item));
                }
            } else {
                configLogger.log(traceLevel, "Setting ", path, "=", loggable(held));
            }
        },
        value);
}

bool valuesAreXmlText(const boost::property_tree::ptree& keyNode)
{
    // Children other than "value", such as the attributes, pass unchecked. A key without values
    // passes too; if it is a scalar, the conversion throws on it later.
    return std::all_of(keyNode.begin(), keyNode.end(),
                       [](const auto& child) { return child.first != "value" || isXmlText(child.second.data()); });
}

}  // namespace

void applyKey(const boost::property_tree::ptree& keyNode, const std::string& prefix)
{
    // These reads have no default, so a missing type or name throws before anything is logged or
    // written.
    const std::string type = keyNode.get<std::string>("<xmlattr>.type");
    const std::string path = prefix + keyNode.get<std::string>("<xmlattr>.name");
    // An isList text that does not read as a boolean counts as absent, which makes the key a
    // scalar.
    const bool isList = keyNode.get_optional<bool>("<xmlattr>.isList").value_or(false);
    // The settings file nests a level per part and is XML: either could make it unloadable.
    if (static_cast<std::size_t>(std::count(path.begin(), path.end(), '.')) >= maxSettingPathParts) {
        // Reached from 32 dots on, which make 33 parts; 31 dots make 32 parts and pass.
        configLogger.log(traceLevel, "Not setting a key: its path has more than ", maxSettingPathParts, " parts");
        return;
    }
    if (!isXmlText(path)) {
        // The path itself is left out because it has just failed the text check; the later
        // messages can print it.
        configLogger.log(traceLevel, "Not setting a key: its path holds a character XML cannot carry");
        return;
    }
    if (!valuesAreXmlText(keyNode)) {
        configLogger.log(traceLevel, "Not setting ", path, ": a value holds a character XML cannot carry");
        return;
    }

    const std::optional<ConfigValue> value = convertConfigValue(type, keyNode, isList);
    if (!value) {
        configLogger.log(traceLevel, "Not setting ", path, ": the date is not valid");
        return;
    }
    logValue(path, *value);

    const settings::core::SettingsProperties defaults{true, false, boost::any(), settings::core::ValidatorKind::None};
    // The any holds the bare alternative, not the variant: an "int32" key is stored as a
    // std::int32_t, and a reader has to cast to exactly that type.
    const settings::core::SettingsProperties valueProperties{
        true, false, std::visit([](const auto& held) { return boost::any(held); }, *value),
        settings::core::ValidatorKind::None};
    settings::core::Settings::createAndSetValue(path, defaults, valueProperties, "user");
}

}  // namespace prax::detail
