// SPDX-License-Identifier: MIT
// Host settings store: a tree of nodes, each holding typed values per level.
// The library relies on it to read its stored configuration and whitelist, and to write
// the configuration the server sends, from the worker thread.
#pragma once

#include <boost/any.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace settings::core {

enum ContextID { BlessedContextID = 0 };

enum class ValidatorKind { None, Range, Enumeration, Pattern };

struct SettingsProperties {
    bool persistent = true;
    bool readOnly = false;
    boost::any value;
    ValidatorKind validator = ValidatorKind::None;
};

namespace exception {
class ErrorReadingSettingsData : public std::runtime_error {
public:
    // Catalog "KAVLOR:settings:core" / messageId, with the requested type's name and the cause.
    ErrorReadingSettingsData(int code, const std::string& messageId, const std::string& typeName,
                             const std::string& cause);
    int code() const noexcept { return code_; }

private:
    int code_;
};
}  // namespace exception

class Settings : public boost::enable_shared_from_this<Settings> {
public:
    Settings();
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    static boost::shared_ptr<Settings> getSettingsRoot(ContextID context);

    // Child by dotted path ("kavlor.prax"); missing nodes are created.
    boost::shared_ptr<Settings> getNode(const std::string& dottedPath);
    // Child by path parts; empty when nothing is stored there.
    boost::shared_ptr<Settings> getNode(const std::vector<std::string>& parts) const;

    // Typed read. Empty level: the value of the highest level that has one. A missing key
    // reads as an empty value (T()); a value of another type raises code 8.
    template <class T>
    T get(const std::string& key, const std::string& level) const;

    boost::any getAny(const std::string& key, const std::string& level) const;
    void setAny(const std::string& key, const boost::any& value, const std::string& level);

    // What is stored here, for a host that persists the tree: child names, keys that hold a
    // value at some level, and removing everything below this node.
    std::vector<std::string> childNames() const;
    std::vector<std::string> keys() const;
    void clear();

    // Creates the setting at a full dotted path below the blessed root and sets it at level.
    static void createAndSetValue(const std::string& path, const SettingsProperties& defaults,
                                  const SettingsProperties& value, const std::string& level);

private:
    boost::shared_ptr<Settings> childNamed(const std::string& name, bool create) const;
    struct Node;
    std::unique_ptr<Node> node_;
};

}  // namespace settings::core

namespace settingscore::boostany {
// Exact-type extraction; an empty value gives T().
template <class T>
T get(const boost::any& value, bool /*lenient*/)
{
    if (value.empty()) {
        return T();
    }
    return boost::any_cast<T>(value);
}
}  // namespace settingscore::boostany

namespace settings::core {
template <class T>
T Settings::get(const std::string& key, const std::string& level) const
{
    const boost::any raw = getAny(key, level);
    try {
        return settingscore::boostany::get<T>(raw, false);
    } catch (const std::exception& cause) {
        throw exception::ErrorReadingSettingsData(8, "UnconvertibleType", typeid(T).name(), cause.what());
    }
}
}  // namespace settings::core
