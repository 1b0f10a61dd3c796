// SPDX-License-Identifier: MIT
#include "prax-host/printSettings.hpp"

#include <krprax/host/settings.hpp>

#include <krprax/platform/control.hpp>

#include <boost/core/demangle.hpp>

#include <ostream>

namespace praxhost {
namespace {

using settings::core::Settings;

void printNode(const Settings& node, const std::string& path, const std::string& level, std::ostream& out)
{
    for (const std::string& key : node.keys()) {
        const boost::any value = node.getAny(key, level);
        if (value.empty()) {
            continue;
        }
        out << "  " << path << key;
        if (const auto shown = krprax::platform::settingText(value)) {
            out << " (" << shown->typeName << ") = " << shown->text << '\n';
        } else {
            out << " (" << boost::core::demangle(value.type().name()) << ")\n";
        }
    }
    for (const std::string& child : node.childNames()) {
        if (const boost::shared_ptr<Settings> childNode = node.getNode(std::vector<std::string>{child})) {
            printNode(*childNode, path + child + ".", level, out);
        }
    }
}

}  // namespace

void printSettings(const std::string& level, std::ostream& out)
{
    printNode(*Settings::getSettingsRoot(settings::core::BlessedContextID), "", level, out);
}

}  // namespace praxhost
