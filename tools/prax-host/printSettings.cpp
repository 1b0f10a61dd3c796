// SPDX-License-Identifier: MIT
#include "prax-host/printSettings.hpp"

#include "host/settings.hpp"
#include "platform/settings/SettingValueCodecs.hpp"

#include <boost/core/demangle.hpp>

#include <ostream>

namespace praxhost {
namespace {

using settings::core::Settings;

// Walks the settings tree depth first from the root and prints the values held at one level. Each
// node prints its own keys before its children, and the dotted prefix grows by one name per step
// down. A value becomes text through the codec registered for its type.
std::string valueText(const krprax::platform::SettingValueCodec& codec, const boost::any& value)
{
    boost::property_tree::ptree element;
    codec.write(value, element);
    // A scalar's text sits in the element itself, while a list's items are its child elements; the
    // type name's "vector:" prefix tells them apart.
    if (codec.typeName.rfind("vector:", 0) != 0) {
        return element.data();
    }
    std::string text = "[";
    for (const auto& item : element) {
        text += (text.size() > 1 ? ", " : "") + item.second.data();
    }
    return text + "]";
}

void printNode(const Settings& node, const std::string& path, const std::string& level, std::ostream& out)
{
    for (const std::string& key : node.keys()) {
        const boost::any value = node.getAny(key, level);
        // A key can be listed without having a value at the requested level.
        if (value.empty()) {
            continue;
        }
        out << "  " << path << key;
        if (const auto* codec = krprax::platform::codecForType(value.type())) {
            out << " (" << codec->typeName << ") = " << valueText(*codec, value) << '\n';
        } else {
            // Without a codec there is no way to turn the value into text, so only its C++ type is
            // shown.
            out << " (" << boost::core::demangle(value.type().name()) << ")\n";
        }
    }
    for (const std::string& child : node.childNames()) {
        if (const boost::shared_ptr<Settings> childNode = node.getNode(std::vector<std::string>{child})) {
            // The prefix ends in a dot, so going through "kavlor" and "prax" gives "kavlor.prax."
            // and the key is simply appended.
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
