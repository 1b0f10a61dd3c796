// SPDX-License-Identifier: MIT
// Preferences, run mode, installation folder and the two notifications.
#include <krprax/host/filesystem.hpp>
#include <krprax/host/notifications.hpp>
#include <krprax/host/preferences.hpp>

#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Checks the host's preferences, run mode, installation folder and notifications by setting them
// through krprax::platform and reading them through the host's functions. preference() takes
// ownership of the C string from svGetPref, releases it with std::free and turns null into
// "<unset>", so that tests can compare plain strings.
std::string preference(const char* name)
{
    const std::unique_ptr<char, decltype(&std::free)> value(svGetPref(name), &std::free);
    return value ? value.get() : "<unset>";
}

TEST(PreferencesTest, ValuesAreFreshCopiesUntilCleared)
{
    // The text comes back exactly as it was set, leading letter included.
    krprax::platform::setPreference("HTMLUseProxy", "Btrue");
    krprax::platform::setPreference("HTMLProxyPort", "I8080");
    EXPECT_EQ(preference("HTMLUseProxy"), "Btrue");
    krprax::platform::clearPreference("HTMLUseProxy");
    EXPECT_EQ(preference("HTMLUseProxy"), "<unset>");
    EXPECT_EQ(preference("HTMLProxyPort"), "I8080");
    krprax::platform::clearPreferences();
    EXPECT_EQ(preference("HTMLProxyPort"), "<unset>");
    // A null name is answered with null, like a preference that is not set.
    EXPECT_EQ(svGetPref(nullptr), nullptr);

    EXPECT_FALSE(svIsStandaloneMode());
    krprax::platform::setStandaloneMode(true);
    EXPECT_TRUE(svIsStandaloneMode());
    krprax::platform::setStandaloneMode(false);
}

TEST(InstallPathTest, DefaultIsAnAbsoluteFolderAndTheHostCanSetIt)
{
    const std::u16string byDefault = fl::filesystem::get_install_path();
    ASSERT_FALSE(byDefault.empty());
    EXPECT_EQ(byDefault.front(), u'/');
    // The root folder is the one path that may end in a slash.
    EXPECT_TRUE(byDefault == u"/" || byDefault.back() != u'/');
    // The trailing slash is cut off, so callers can append a slash and a name without doubling it.
    krprax::platform::setInstallPath(u"/opt/kavlor/");
    EXPECT_EQ(fl::filesystem::get_install_path(), u"/opt/kavlor");
}

TEST(NotificationsTest, RaisedNotificationsReachConnectedSlotsUntilDisconnected)
{
    std::string error;
    std::u16string warning;
    // The slots write to the two strings by reference. The strings are declared first and so
    // outlive the scoped connections, which disconnect when destroyed.
    boost::signals2::scoped_connection errors(
        Kestrelon::ErrorRecovery::connectUnhandledErrorCallback([&](const ErrorEnvelope& envelope) {
            error = envelope.getIdentifier() + " " + envelope.GetErrorMessage(false);
        }));
    boost::signals2::scoped_connection warnings(builtins::connectIssuedWarningCallback(
        [&](const builtins::Warning& issued) { warning = issued.getMessage(); }));

    krprax::platform::raiseUnhandledError(ErrorEnvelope("id:error", "broken", "fn"));
    krprax::platform::issueWarning(builtins::Warning("id:warning", u"careful", false));
    EXPECT_EQ(error, "id:error broken");
    EXPECT_EQ(warning, u"careful");

    errors.disconnect();
    krprax::platform::raiseUnhandledError(ErrorEnvelope("id:later", "unseen", "fn"));
    // The slot no longer runs, so the text of the first error is still there.
    EXPECT_EQ(error, "id:error broken");
}

}  // namespace
