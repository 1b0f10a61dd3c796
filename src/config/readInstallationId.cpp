#include "config/readInstallationId.hpp"

#include "host/i18n.hpp"
#include "host/preferences.hpp"
#include "host/settings.hpp"

namespace prax::detail {

std::string readInstallationId()
{
    if (svIsStandaloneMode()) {
        return {};
    }
    const auto praxNode =
        settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID)->getNode("kavlor.prax");
    return fl::i18n::to_string(praxNode->get<std::u16string>("installationId", ""));
}

}  // namespace prax::detail
