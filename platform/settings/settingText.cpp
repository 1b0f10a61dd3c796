// SPDX-License-Identifier: MIT
#include "platform/settings/SettingValueCodecs.hpp"
#include <krprax/platform/control.hpp>

#include <boost/property_tree/ptree.hpp>

namespace krprax::platform {

std::optional<SettingText> settingText(const boost::any& value)
{
    const SettingValueCodec* const codec = codecForType(value.type());
    if (codec == nullptr) {
        return std::nullopt;
    }
    // The text saveSettings writes, item by item for a vector.
    boost::property_tree::ptree element;
    codec->write(value, element);
    if (codec->typeName.rfind("vector:", 0) != 0) {
        return SettingText{codec->typeName, element.data()};
    }
    std::string text = "[";
    for (const auto& item : element) {
        text += (text.size() > 1 ? ", " : "") + item.second.data();
    }
    return SettingText{codec->typeName, text + "]"};
}

}  // namespace krprax::platform
