// SPDX-License-Identifier: MIT
#include "udc/createCollectionService.hpp"
#include <krprax/host/settings.hpp>
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

// Creates the collection service from different stored settings and checks the installation id it
// then reports. SetUp clears the settings and makes posts fail, so reportedInstallationId takes
// the id from the traced payload of a warning and needs no server. A test must store its value
// before it creates the service, because the creation is what reads it.
class CreateCollectionService : public testing::Test {
protected:
    void SetUp() override
    {
        krprax::platform::resetSettings();
        krprax::platform::setStandaloneMode(false);
        krprax::platform::setAllLoggerMasks(0);
        ::unsetenv("KR_WS_FUNCTION_WHITELIST_FILE");
        // Nothing listens there: the post fails at once, after the payload has been traced.
        ::setenv("KR_WS_UDC_OVERRIDE", "https://127.0.0.1:1/udc", 1);
    }
    void TearDown() override { ::unsetenv("KR_WS_UDC_OVERRIDE"); }

    // Taking boost::any lets a test store a value of the wrong type, such as the int 42, as well
    // as the UTF-16 text that can be read.
    static void storeInstallationId(const boost::any& value)
    {
        settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID)
            ->getNode("kavlor.prax")
            ->setAny("installationId", value, "user");
    }

    // The installation id as the next event reports it.
    static std::string reportedInstallationId(prax::detail::UsageDataCollectionServiceImpl& service)
    {
        krprax::platform::LogCapture capture;
        // The mask is raised for this one call only, so the captured text holds the trace of the
        // warning and not that of the creation.
        krprax::platform::setLoggerMask("prax", 1);
        service.logWarning({"s", "w", "m"});
        krprax::platform::setLoggerMask("prax", 0);
        const std::string text = capture.text();
        const auto open = text.find("<installationId");
        if (open == std::string::npos) {
            return "<not reported>";
        }
        // An empty id is written as a self-closing tag of 17 characters. The opening tag has 16,
        // which is why the value starts at open + 16.
        if (text.compare(open, 17, "<installationId/>") == 0) {
            return "";
        }
        const auto start = open + 16;
        return text.substr(start, text.find("</installationId>", start) - start);
    }
};

TEST_F(CreateCollectionService, ReportsTheStoredInstallationId)
{
    storeInstallationId(std::u16string(u"inst-\u00e9-42"));
    const auto service = prax::detail::createCollectionService();
    ASSERT_NE(service, nullptr);
    // The stored UTF-16 character U+00E9 comes out as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(reportedInstallationId(*service), "inst-\xc3\xa9-42");
}

TEST_F(CreateCollectionService, StandaloneModeReadsNoSettings)
{
    storeInstallationId(42);  // would fail the read if it were made
    krprax::platform::setStandaloneMode(true);
    const auto service = prax::detail::createCollectionService();
    EXPECT_EQ(reportedInstallationId(*service), "");
}

TEST_F(CreateCollectionService, UnreadableInstallationIdFailsTheCreation)
{
    storeInstallationId(42);
    EXPECT_THROW(prax::detail::createCollectionService(), settings::core::exception::ErrorReadingSettingsData);
}

TEST_F(CreateCollectionService, MissingInstallationIdIsEmpty)
{
    EXPECT_EQ(reportedInstallationId(*prax::detail::createCollectionService()), "");
}

}  // namespace
