// SPDX-License-Identifier: MIT
// Seeded fault: a dotted path drops its empty parts ("a..b" is "a.b"), so what a
// configuration answer stores below a nameless group lands in another node.
#include "realSymbol.hpp"

#include <krprax/host/settings.hpp>

namespace {

std::string withoutEmptyParts(std::string path)
{
    for (auto doubled = path.find(".."); doubled != std::string::npos; doubled = path.find("..")) {
        path.erase(doubled, 1);
    }
    return path;
}

}  // namespace

boost::shared_ptr<settings::core::Settings> settings::core::Settings::getNode(const std::string& dottedPath)
{
    using GetNode = boost::shared_ptr<Settings> (*)(Settings*, const std::string&);
    static const auto real = krprax::conformance::faults::realSymbol<GetNode>(
        "_ZN8settings4core8Settings7getNodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
    return real(this, withoutEmptyParts(dottedPath));
}

void settings::core::Settings::createAndSetValue(const std::string& path, const SettingsProperties& defaults,
                                                 const SettingsProperties& value, const std::string& level)
{
    using Create =
        void (*)(const std::string&, const SettingsProperties&, const SettingsProperties&, const std::string&);
    static const auto real = krprax::conformance::faults::realSymbol<Create>(
        "_ZN8settings4core8Settings17createAndSetValueERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS0_"
        "18SettingsPropertiesESC_S9_");
    real(withoutEmptyParts(path), defaults, value, level);
}
