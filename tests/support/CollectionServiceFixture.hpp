// SPDX-License-Identifier: MIT
// Fixed host answers and a collection service over a recording client.
#pragma once

#include "support/RecordingWebServiceClient.hpp"

#include "support/scratchFile.hpp"
#include "udc/UsageDataCollectionServiceImpl.hpp"
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace krprax::test {

// Platform answers and environment variables belong to the whole process, so SetUp sets them again
// for each test. The client and the whitelist path are members, and GoogleTest builds a new
// fixture object per test, so these start afresh by themselves.
class CollectionServiceFixture : public testing::Test {
protected:
    static constexpr const char* applicationKey = "app-key-0f9e8d7c";

    void SetUp() override
    {
        krprax::platform::FrontEndAnswers answers;
        answers.sessionKey = "session-1";
        answers.applicationName = "udc-tests";
        answers.applicationKey = applicationKey;
        answers.settingsGroup = "udc_tests";
        // Enabled and disabled streams alternate: DS0 is on, DS1 is off, DS2 is on.
        for (std::size_t n = 0; n < answers.dataStreamNames.size(); ++n) {
            answers.dataStreamNames[n] = "DS" + std::to_string(n);
            answers.dataStreamEnabled[n] = n % 2 == 0;
        }
        krprax::platform::setFrontEnd(answers);
        krprax::platform::ProductFacts facts;
        facts.releaseFamily = "R2017b";
        krprax::platform::setProductFacts(facts);
        krprax::platform::setLocaleName("en-US");
        krprax::platform::setInstallPath(u"/opt/kavlor");
        krprax::platform::setAllLoggerMasks(0);
        // Settings, like the two variables cleared next, could otherwise carry over from an
        // earlier test or the calling shell.
        krprax::platform::resetSettings();
        ::unsetenv("KR_WS_UDC_OVERRIDE");
        ::unsetenv("KR_WS_FUNCTION_WHITELIST_FILE");
    }

    void TearDown() override
    {
        // Empty unless useWhitelistText ran, in which case there is a file to remove.
        if (!whitelistFile.empty()) {
            std::remove(whitelistFile.c_str());
        }
        ::unsetenv("KR_WS_FUNCTION_WHITELIST_FILE");
    }

    // The whitelist comes from an override file holding these lines.
    void useWhitelistText(const std::string& text)
    {
        whitelistFile = krprax::test::scratchFile("udc_whitelist");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the variable names the file.
        std::ofstream(whitelistFile) << text;
        ::setenv("KR_WS_FUNCTION_WHITELIST_FILE", whitelistFile.c_str(), 1);
    }

    std::unique_ptr<prax::detail::UsageDataCollectionServiceImpl>
    makeService(const std::string& installationId = "inst-1")
    {
        // Services made in one test share this client, which the test still reaches through its
        // own pointer.
        return std::make_unique<prax::detail::UsageDataCollectionServiceImpl>(installationId, client);
    }

    std::shared_ptr<RecordingWebServiceClient> client = std::make_shared<RecordingWebServiceClient>();
    std::string whitelistFile;
};

}  // namespace krprax::test
