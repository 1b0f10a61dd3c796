// SPDX-License-Identifier: MIT
// Keeps the settings tree in an XML file across runs:
//   <settings><node name="kavlor"><node name="prax">
//     <value key="installationId" level="user" type="u16string">...</value>
//     <value key="ids" level="user" type="vector:int32"><item>1</item>...</value>
#include <krprax/host/settings.hpp>

#include "platform/settings/SettingValueCodecs.hpp"
#include "platform/settings/SettingsLevels.hpp"
#include "platform/settings/replaceFileContents.hpp"
#include "shared/xml/isXmlCharacter.hpp"
#include "shared/xml/requireBoundedXml.hpp"
#include <krprax/platform/control.hpp>

#include <boost/core/demangle.hpp>
#include <boost/locale/utf.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace krprax::platform {
namespace {

namespace pt = boost::property_tree;
using settings::core::Settings;

const char* const rootTag = "settings";
const char* const nodeTag = "node";
const char* const valueTag = "value";

std::runtime_error fileError(const std::string& file, const std::string& reason)
{
    return std::runtime_error("settings file " + file + ": " + reason);
}

// A settings tree is shallow and small; anything far beyond is not a settings file, and a
// deep one would overflow the XML reader's stack. A path of the most parts nests its
// nodes inside <settings>, with a <value> and its <item> below the last.
constexpr std::size_t maxFileBytes = std::size_t{64} << 20;
constexpr std::size_t maxPathParts = 64;
constexpr std::size_t maxNestingDepth = maxPathParts + 3;

std::string readBoundedFile(const std::string& file)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        throw std::invalid_argument("cannot be read: " + error.message());
    }
    if (size > maxFileBytes) {
        throw std::invalid_argument("is larger than " + std::to_string(maxFileBytes) + " bytes");
    }
    std::ifstream stream(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!stream.read(text.data(), static_cast<std::streamsize>(text.size()))) {
        throw std::invalid_argument("cannot be read");
    }
    try {
        prax::util::requireBoundedXml(text, {maxFileBytes, maxNestingDepth});
    } catch (const prax::util::RefusedXml& error) {
        throw std::invalid_argument(error.what());
    }
    return text;
}

// Empty when XML can carry the text; otherwise what it cannot carry.
std::string uncarriedCharacter(const std::string& text)
{
    using Utf8 = boost::locale::utf::utf_traits<char>;
    for (auto next = text.begin(); next != text.end();) {
        const boost::locale::utf::code_point c = Utf8::decode(next, text.end());
        if (c == boost::locale::utf::illegal || c == boost::locale::utf::incomplete) {
            return "an invalid UTF-8 sequence";
        }
        if (!prax::util::isXmlCharacter(c)) {  // anything else would make the file unreadable
            std::ostringstream name;
            name.imbue(std::locale::classic());  // no digit grouping from the host's locale
            name << "the character U+" << std::uppercase << std::hex << std::setw(4) << std::setfill('0') << c;
            return name.str();
        }
    }
    return {};
}

// Every text of the element and below it, attributes included.
void requireCarried(const pt::ptree& element, const std::string& setting)
{
    if (const std::string uncarried = uncarriedCharacter(element.data()); !uncarried.empty()) {
        throw std::runtime_error("setting " + setting + " holds " + uncarried + ", which XML cannot carry");
    }
    for (const auto& [tag, child] : element) {
        requireCarried(child, setting);
    }
}

void writeNode(const Settings& node, pt::ptree& element, const std::string& path, std::size_t parts)
{
    if (parts > maxPathParts) {
        throw std::runtime_error("setting path " + path + " has more than " + std::to_string(maxPathParts) +
                                 " parts, which a settings file does not hold");
    }
    for (const std::string& key : node.keys()) {
        for (const char* level : settingsLevels) {
            const boost::any value = node.getAny(key, level);
            if (value.empty()) {
                continue;
            }
            const SettingValueCodec* codec = codecForType(value.type());
            if (codec == nullptr) {
                throw std::runtime_error("setting " + path + key + " holds a value of type " +
                                         boost::core::demangle(value.type().name()) + ", which cannot be saved");
            }
            pt::ptree& valueElement = element.add(valueTag, "");
            valueElement.put("<xmlattr>.key", key);
            valueElement.put("<xmlattr>.level", level);
            valueElement.put("<xmlattr>.type", codec->typeName);
            codec->write(value, valueElement);
            requireCarried(valueElement, path + key);
        }
    }
    for (const std::string& name : node.childNames()) {
        pt::ptree& childElement = element.add(nodeTag, "");
        childElement.put("<xmlattr>.name", name);
        requireCarried(childElement, path + name);
        writeNode(*node.getNode(std::vector<std::string>{name}), childElement, path + name + ".", parts + 1);
    }
}

std::string attribute(const pt::ptree& element, const std::string& name)
{
    const auto value = element.get_optional<std::string>("<xmlattr>." + name);
    if (!value) {
        throw std::invalid_argument("an element lacks its \"" + name + "\" attribute");
    }
    return *value;
}

// Reads the element's children into node; throws std::invalid_argument on anything unknown.
// Refuses what the writer refuses, so every file that loads can be saved again.
void readNode(const pt::ptree& element, Settings& node, std::size_t parts)
{
    if (parts > maxPathParts) {
        throw std::invalid_argument("nodes nest deeper than " + std::to_string(maxPathParts) + " levels");
    }
    for (const auto& [tag, child] : element) {
        if (tag == "<xmlattr>" || tag == "<xmlcomment>") {
            continue;
        }
        if (tag == nodeTag) {
            const std::string name = attribute(child, "name");
            if (name.find('.') != std::string::npos) {
                throw std::invalid_argument("node name \"" + name + "\" contains a dot");
            }
            readNode(child, *node.getNode(name), parts + 1);
        } else if (tag == valueTag) {
            const std::string typeName = attribute(child, "type");
            const SettingValueCodec* codec = codecForName(typeName);
            if (codec == nullptr) {
                throw std::invalid_argument("unknown value type \"" + typeName + "\"");
            }
            const std::string key = attribute(child, "key");
            try {
                node.setAny(key, codec->read(child), attribute(child, "level"));
            } catch (const std::invalid_argument& error) {
                throw std::invalid_argument("value " + key + ": " + error.what());
            }
        } else {
            throw std::invalid_argument("unexpected element <" + tag + ">");
        }
    }
}

// Node names never contain a dot, so a dotted getNode of one name is that one child.
void copyNode(const Settings& from, Settings& to)
{
    for (const std::string& key : from.keys()) {
        for (const char* level : settingsLevels) {
            const boost::any value = from.getAny(key, level);
            if (!value.empty()) {
                to.setAny(key, value, level);
            }
        }
    }
    for (const std::string& name : from.childNames()) {
        copyNode(*from.getNode(std::vector<std::string>{name}), *to.getNode(name));
    }
}

}  // namespace

void loadSettings(const std::string& file)
{
    const auto root = Settings::getSettingsRoot(settings::core::BlessedContextID);
    std::error_code missing;
    if (!std::filesystem::exists(file, missing) && !missing) {
        root->clear();
        return;
    }
    // The whole file is read into a detached tree first: a bad file leaves the store as it was.
    const auto loaded = boost::make_shared<Settings>();
    try {
        std::istringstream text(readBoundedFile(file));
        pt::ptree document;
        pt::read_xml(text, document);
        const auto settingsElement = document.get_child_optional(rootTag);
        if (!settingsElement || document.size() != 1) {
            throw std::invalid_argument("the document is not one <settings> element");
        }
        readNode(*settingsElement, *loaded, 0);
    } catch (const pt::xml_parser_error& error) {
        throw fileError(file, std::string("malformed XML: ") + error.what());
    } catch (const std::invalid_argument& error) {
        throw fileError(file, error.what());
    }
    root->clear();
    copyNode(*loaded, *root);
}

void saveSettings(const std::string& file)
{
    pt::ptree document;
    std::ostringstream text;
    try {
        writeNode(*Settings::getSettingsRoot(settings::core::BlessedContextID), document.add_child(rootTag, {}), "", 0);
        pt::write_xml(text, document, pt::xml_writer_make_settings<std::string>(' ', 4, "utf-8"));
        replaceFileContents(file, text.str());
    } catch (const std::runtime_error& error) {
        throw fileError(file, error.what());
    }
}

void resetSettings()
{
    Settings::getSettingsRoot(settings::core::BlessedContextID)->clear();
}

}  // namespace krprax::platform
