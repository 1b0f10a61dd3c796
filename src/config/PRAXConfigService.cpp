// SPDX-License-Identifier: MIT
#include "config/PRAXConfigService.hpp"

#include "config/configLogger.hpp"
#include "config/readStringSetting.hpp"
#include "config/requestPRAXConfig.hpp"
#include "shared/forkedChild/ForkedChild.hpp"
#include <krprax/host/settings.hpp>

#include <boost/date_time/gregorian/gregorian.hpp>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

using foundation::core::log::traceLevel;
using prax::detail::configLogger;
using prax::detail::readStringSetting;

PRAXConfigService::PRAXConfigService(std::shared_ptr<foundation::httpclient::WebServiceClient> client)
    : client(std::move(client))
{
}

void PRAXConfigService::updatePRAXConfig()
{
    try {
        configLogger.log(traceLevel, "ENTER PRAXConfigService::updatePRAXConfig()");
        // A host without settings is a failure of this update, logged below; never a crash.
        const auto root = settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID);
        if (!root) {
            throw std::runtime_error("the host supplies no settings root");
        }
        const boost::shared_ptr<settings::core::Settings> praxNode = root->getNode("kavlor.prax");
        if (!praxNode) {
            throw std::runtime_error("the host settings have no \"kavlor.prax\" group");
        }

        // A missing or unreadable group name is the empty name, silently.
        std::string group;
        try {
            configLogger.log(traceLevel, "Fetching setting: ", "settingsGroup");
            group = readStringSetting(*praxNode, "settingsGroup");
            configLogger.log(traceLevel, "Got value: ", group);
        } catch (...) {
            group.clear();
        }
        const boost::shared_ptr<settings::core::Settings> groupNode = praxNode->getNode(group);
        if (!groupNode) {
            throw std::runtime_error("the host settings have no \"kavlor.prax." + group + "\" group");
        }

        // Throws "could not convert calendar time to UTC time" when the clock cannot be read.
        const boost::gregorian::date today = boost::gregorian::day_clock::universal_day();

        // No usable date means the check is due today, silently.
        boost::gregorian::date nextStatusCheck = today;
        try {
            configLogger.log(traceLevel, "Fetching setting: ", "nextStatusCheck");
            const std::string text = readStringSetting(*groupNode, "nextStatusCheck");
            configLogger.log(traceLevel, "Got value: ", text);
            nextStatusCheck = boost::gregorian::from_simple_string(text);
        } catch (...) {
            nextStatusCheck = today;
        }
        configLogger.log(traceLevel, "dateOfNextStatusCheck = ", nextStatusCheck);

        const bool due = nextStatusCheck <= today;
        configLogger.log(traceLevel, "shouldUpdatePRAXConfig() = ", due);
        if (!due) {
            return;
        }
        prax::detail::requestPRAXConfig(*client);
    } catch (const std::exception& failure) {
        // Forked by a host callback meanwhile: the request was refused, and a logger's lock
        // may be held there.
        if (prax::util::inForkedChild()) {
            return;
        }
        configLogger.log(traceLevel, "Unexpected exception getting prax config: ", failure.what());
    }
}
