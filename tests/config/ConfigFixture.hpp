// SPDX-License-Identifier: MIT
// Host answers, a client key file and a log capture for the configuration client's tests.
#pragma once

#include "RecordingConfigClient.hpp"

#include "config/processResponse.hpp"
#include "support/scratchFile.hpp"
#include <krprax/host/i18n.hpp>
#include <krprax/host/settings.hpp>
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace krprax::test {

// Puts the host platform into a known state before each test, so that the configuration client
// meets the same settings, front end answers and product facts. SetUp also writes a client key
// file and points the environment at it, and TearDown deletes the file. Tests then plant settings,
// pass a response straight to processResponse without a network, and read back the stored values
// or the log messages.
class ConfigFixture : public testing::Test {
protected:
    static constexpr const char* clientKey = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

    void SetUp() override
    {
        krprax::platform::resetSettings();
        krprax::platform::setStandaloneMode(false);
        // All masks go to 0 first and prax_config is set after; the other order would clear it
        // again.
        krprax::platform::setAllLoggerMasks(0);
        krprax::platform::setLoggerMask("prax_config", 1);
        krprax::platform::setLocaleName("en-US");
        krprax::platform::FrontEndAnswers answers;
        answers.applicationName = "config-tests";
        answers.machineHash = "machine-hash-1";
        answers.settingsGroup = "config_tests";
        krprax::platform::setFrontEnd(answers);
        krprax::platform::ProductFacts facts;
        facts.entitlementId = "entitlement-7";
        facts.releaseFamily = "R2017b";
        krprax::platform::setProductFacts(facts);
        ::unsetenv("KR_WS_PRAX_OVERRIDE");
        // The path has to be set before the next two steps, which write the file and export its
        // name.
        keyFile = krprax::test::scratchFile("prax_client_key");
        writeKeyFile(std::string(clientKey) + "\n");
        ::setenv("KR_WS_PRAX_CLIENT_KEY_FILE", keyFile.c_str(), 1);
    }

    void TearDown() override { std::remove(keyFile.c_str()); }

    // Opening truncates, so a test can call this again to replace the key. The temporary stream
    // closes at the end of the statement, so the text is in the file on return.
    void writeKeyFile(const std::string& text) const { std::ofstream(keyFile, std::ios::binary) << text; }

    static boost::shared_ptr<settings::core::Settings> root()
    {
        return settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID);
    }

    static void setString(const std::string& nodePath, const std::string& key, const std::string& value)
    {
        root()->getNode(nodePath)->setAny(key, fl::i18n::to_ustring(value), "user");
    }

    // The value stored at a dotted path, or an empty value.
    static boost::any storedAt(const std::vector<std::string>& nodeParts, const std::string& key)
    {
        // A null node becomes an empty value here instead of being dereferenced.
        const auto node = root()->getNode(nodeParts);
        return node ? node->getAny(key, "") : boost::any();
    }

    static void respond(int status, const std::string& body)
    {
        std::istringstream in(body);
        prax::detail::processResponse(status, in);
    }

    // The messages of the configuration client's logger, in order.
    std::vector<std::string> configMessages() const
    {
        std::vector<std::string> messages;
        for (const auto& record : capture.records()) {
            if (record.logger == "prax_config") {
                messages.push_back(record.message);
            }
        }
        return messages;
    }

    std::string keyFile;
    // Lives as long as the fixture object, which gtest makes anew for each test.
    krprax::platform::LogCapture capture;
};

}  // namespace krprax::test
