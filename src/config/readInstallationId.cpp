// SPDX-License-Identifier: MIT
#include "config/readInstallationId.hpp"

#include <krprax/host/i18n.hpp>
#include <krprax/host/preferences.hpp>
#include <krprax/host/settings.hpp>

#include <stdexcept>

namespace prax::detail {

// Walks from the host's settings root to the kavlor.prax group and converts its UTF-16
// installationId to UTF-8; a missing root or group throws rather than passing for an empty id.
std::string readInstallationId()
{
    // Tested before any settings access, so standalone mode cannot reach the throws below.
    if (svIsStandaloneMode()) {
        return {};
    }
    const auto root = settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID);
    if (!root) {
        throw std::runtime_error("the host supplies no settings root to read the installation id from");
    }
    const auto praxNode = root->getNode("kavlor.prax");
    if (!praxNode) {
        throw std::runtime_error("the host settings have no \"kavlor.prax\" group to read the installation id from");
    }
    return fl::i18n::to_string(praxNode->get<std::u16string>("installationId", ""));
}

}  // namespace prax::detail
