// SPDX-License-Identifier: MIT
#include "prax-host/prepareHostSettings.hpp"

#include <krprax/host/i18n.hpp>
#include <krprax/host/settings.hpp>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace praxhost {

// Writes the group name on every call but the identifier only when none is found. runHost calls it
// after loading the settings file, so an identifier held there is kept.
void prepareHostSettings(const std::string& settingsGroup)
{
    using settings::core::Settings;
    const char* const level = "installation";
    const boost::shared_ptr<Settings> prax =
        Settings::getSettingsRoot(settings::core::BlessedContextID)->getNode("kavlor.prax");
    prax->setAny("settingsGroup", fl::i18n::to_ustring(settingsGroup), level);
    if (prax->getAny("installationId", "").empty()) {
        // A random UUID, so installations need no coordination to get distinct identifiers.
        const std::string installationId = boost::uuids::to_string(boost::uuids::random_generator()());
        prax->setAny("installationId", fl::i18n::to_ustring(installationId), level);
    }
}

}  // namespace praxhost
