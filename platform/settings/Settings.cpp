// SPDX-License-Identifier: MIT
#include <krprax/host/settings.hpp>

#include "platform/settings/SettingsLevels.hpp"
#include "platform/settings/splitSettingsPath.hpp"
#include <krprax/platform/control.hpp>

#include <boost/make_shared.hpp>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

namespace settings::core {

using LevelValues = std::array<boost::any, krprax::platform::settingsLevels.size()>;

// Each node guards its own children and values, so readers of different groups never meet.
struct Settings::Node {
    mutable std::mutex mutex;
    std::map<std::string, boost::shared_ptr<Settings>> children;
    std::map<std::string, LevelValues> values;
};

boost::shared_ptr<Settings> Settings::childNamed(const std::string& name, bool create) const
{
    std::lock_guard<std::mutex> lock(node_->mutex);
    const auto found = node_->children.find(name);
    if (found != node_->children.end()) {
        return found->second;
    }
    if (!create) {
        return {};
    }
    return node_->children.emplace(name, boost::make_shared<Settings>()).first->second;
}

Settings::Settings() : node_(std::make_unique<Node>()) {}

Settings::~Settings() = default;

namespace {

std::atomic<bool> rootUnavailable{false};

}  // namespace

boost::shared_ptr<Settings> Settings::getSettingsRoot(ContextID /*context*/)
{
    // Never destroyed: a worker that stop let go may still use the settings while the
    // process exits.
    static const auto* const root = new boost::shared_ptr<Settings>(boost::make_shared<Settings>());
    if (rootUnavailable.load(std::memory_order_relaxed)) {
        return {};
    }
    return *root;
}

boost::shared_ptr<Settings> Settings::getNode(const std::string& dottedPath)
{
    boost::shared_ptr<Settings> node = shared_from_this();
    for (const std::string& part : krprax::platform::splitSettingsPath(dottedPath)) {
        node = node->childNamed(part, true);
    }
    return node;
}

boost::shared_ptr<Settings> Settings::getNode(const std::vector<std::string>& parts) const
{
    boost::shared_ptr<Settings> node = boost::const_pointer_cast<Settings>(shared_from_this());
    for (const std::string& part : parts) {
        node = node->childNamed(part, false);
        if (!node) {
            return {};
        }
    }
    return node;
}

boost::any Settings::getAny(const std::string& key, const std::string& level) const
{
    const bool anyLevel = level.empty();
    const std::size_t wanted = anyLevel ? 0 : krprax::platform::settingsLevelIndex(level);
    std::lock_guard<std::mutex> lock(node_->mutex);
    const auto found = node_->values.find(key);
    if (found == node_->values.end()) {
        return {};
    }
    const LevelValues& levels = found->second;
    if (!anyLevel) {
        return levels[wanted];
    }
    for (auto value = levels.rbegin(); value != levels.rend(); ++value) {
        if (!value->empty()) {
            return *value;
        }
    }
    return {};
}

void Settings::setAny(const std::string& key, const boost::any& value, const std::string& level)
{
    const std::size_t index = krprax::platform::settingsLevelIndex(level);
    std::lock_guard<std::mutex> lock(node_->mutex);
    node_->values[key][index] = value;
}

std::vector<std::string> Settings::childNames() const
{
    std::lock_guard<std::mutex> lock(node_->mutex);
    std::vector<std::string> names;
    for (const auto& child : node_->children) {
        names.push_back(child.first);
    }
    return names;
}

std::vector<std::string> Settings::keys() const
{
    std::lock_guard<std::mutex> lock(node_->mutex);
    std::vector<std::string> names;
    for (const auto& entry : node_->values) {
        for (const boost::any& value : entry.second) {
            if (!value.empty()) {
                names.push_back(entry.first);
                break;
            }
        }
    }
    return names;
}

void Settings::clear()
{
    std::map<std::string, boost::shared_ptr<Settings>> children;
    {
        std::lock_guard<std::mutex> lock(node_->mutex);
        children.swap(node_->children);
        node_->values.clear();
    }
    // Nodes someone still holds keep living, detached and empty.
    for (auto& child : children) {
        child.second->clear();
    }
}

void Settings::createAndSetValue(const std::string& path, const SettingsProperties& defaults,
                                 const SettingsProperties& value, const std::string& level)
{
    const auto split = path.rfind('.');
    const std::string key = split == std::string::npos ? path : path.substr(split + 1);
    const boost::shared_ptr<Settings> root = getSettingsRoot(BlessedContextID);
    if (!root) {
        throw std::runtime_error("no settings root to set " + path + " in");
    }
    const boost::shared_ptr<Settings> node = split == std::string::npos ? root : root->getNode(path.substr(0, split));
    if (!defaults.value.empty() && node->getAny(key, krprax::platform::settingsLevels.front()).empty()) {
        node->setAny(key, defaults.value, krprax::platform::settingsLevels.front());
    }
    node->setAny(key, value.value, level);
}

}  // namespace settings::core

namespace krprax::platform {

void setSettingsRootUnavailable(bool unavailable)
{
    settings::core::rootUnavailable.store(unavailable, std::memory_order_relaxed);
}

}  // namespace krprax::platform
