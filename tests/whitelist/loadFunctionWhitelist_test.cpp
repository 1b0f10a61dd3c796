#include "whitelist/loadFunctionWhitelist.hpp"

#include "host/i18n.hpp"
#include "host/settings.hpp"
#include "platform/control.hpp"
#include "support/packText.hpp"
#include "support/scratchFile.hpp"

#include <boost/iostreams/filter/zlib.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include <unistd.h>

namespace {

using settings::core::Settings;

const char* const settingsGroup = "whitelist_test";
const char* const overrideVariable = "KR_WS_FUNCTION_WHITELIST_FILE";

class LoadFunctionWhitelist : public testing::Test {
protected:
    void SetUp() override
    {
        krprax::platform::resetSettings();
        krprax::platform::FrontEndAnswers answers;
        answers.settingsGroup = settingsGroup;
        krprax::platform::setFrontEnd(answers);
        unsetenv(overrideVariable);
    }

    void TearDown() override
    {
        unsetenv(overrideVariable);
        if (!overrideFile.empty()) {
            std::remove(overrideFile.c_str());
        }
    }

    static void store(const std::string& key, const boost::any& value)
    {
        Settings::getSettingsRoot(settings::core::BlessedContextID)
            ->getNode(std::string("kavlor.prax.") + settingsGroup + ".dataStreams.KAVLOR_PRAX_FUNCTION_USAGE")
            ->setAny(key, value, "user");
    }

    static void storeWhitelist(const std::string& text)
    {
        store("functionWhiteList", fl::i18n::to_ustring(krprax::test::packText(text)));
    }

    void useOverrideFile(const std::string& text)
    {
        overrideFile = krprax::test::scratchFile("whitelist_override");
        std::ofstream(overrideFile) << text;
        setenv(overrideVariable, overrideFile.c_str(), 1);
    }

    void load() { prax::loadFunctionWhitelist(version, matcher, patterns); }

    bool admits(const std::string& path) const
    {
        std::string captured;
        return matcher.fullMatch(path, captured);
    }

    std::string overrideFile;
    std::string version;
    prax::FunctionMatcher matcher;
    std::list<std::string> patterns;
};

TEST_F(LoadFunctionWhitelist, OverrideFileGivesItsPatternsAndNoVersion)
{
    storeWhitelist("stored/*\n");
    store("functionWhiteListVersion", std::u16string(u"7"));
    useOverrideFile("   toolbox/a/*.m \t # the toolbox\n# a comment only\n\n \t \r\nlast/f.m\r\n");
    load();
    EXPECT_EQ(patterns, (std::list<std::string>{"toolbox/a/*.m", "last/f.m"}));
    EXPECT_EQ(version, "");
    EXPECT_TRUE(admits("toolbox/a/f.m"));
    EXPECT_TRUE(admits("last/f.m"));
    EXPECT_FALSE(admits("stored/x"));
}

TEST_F(LoadFunctionWhitelist, OverrideFileWithoutPatternsIsStillUsed)
{
    storeWhitelist("stored/*\n");
    useOverrideFile("# nothing admitted\n");
    load();
    EXPECT_TRUE(patterns.empty());
    EXPECT_TRUE(matcher.empty());
}

TEST_F(LoadFunctionWhitelist, UnopenableOverrideFileFallsBackToTheStoredWhitelist)
{
    krprax::platform::setLoggerMask("prax", 1);
    krprax::platform::LogCapture log;
    storeWhitelist("stored/*.m\nstored/*.m\n");
    store("functionWhiteListVersion", std::u16string(u"2024.1"));
    const std::string missing = testing::TempDir() + "no/such/whitelist.txt";
    setenv(overrideVariable, missing.c_str(), 1);
    load();
    EXPECT_EQ(patterns, (std::list<std::string>{"stored/*.m", "stored/*.m"}));
    EXPECT_EQ(version, "2024.1");
    EXPECT_TRUE(admits("stored/f.m"));
    EXPECT_TRUE(log.contains("KR_WS_FUNCTION_WHITELIST_FILE: " + missing)) << log.text();
    EXPECT_TRUE(log.contains("Error reading whitelist override file, using built in whitelist")) << log.text();
}

TEST_F(LoadFunctionWhitelist, VersionWithoutWhitelistSetsOnlyTheVersion)
{
    store("functionWhiteListVersion", std::u16string(u"3"));
    load();
    EXPECT_EQ(version, "3");
    EXPECT_TRUE(patterns.empty());
    EXPECT_TRUE(matcher.empty());
}

TEST_F(LoadFunctionWhitelist, NothingIsLoadedWithoutTheSettingsNode)
{
    version = "kept";
    load();
    EXPECT_EQ(version, "kept");
    EXPECT_TRUE(patterns.empty());
    EXPECT_TRUE(matcher.empty());
}

TEST_F(LoadFunctionWhitelist, UnreadableStoredValuesCountAsAbsent)
{
    store("functionWhiteList", 42);
    store("functionWhiteListVersion", 1.5);
    load();
    EXPECT_EQ(version, "");
    EXPECT_TRUE(patterns.empty());
    EXPECT_TRUE(matcher.empty());
}

TEST_F(LoadFunctionWhitelist, InvalidPatternFailsTheLoad)
{
    storeWhitelist("fine/*\ntoolbox/(a*.m\n");
    EXPECT_THROW(load(), std::regex_error);
    EXPECT_TRUE(matcher.empty());
}

TEST_F(LoadFunctionWhitelist, TruncatedStoredWhitelistFailsTheLoad)
{
    const std::string compressed = krprax::test::zlibCompress("toolbox/b/*.m\ntoolbox/a/*.m\n");
    store("functionWhiteList",
          fl::i18n::to_ustring(krprax::test::base64Encode(compressed.substr(0, compressed.size() - 3))));
    EXPECT_THROW(load(), boost::iostreams::zlib_error);
    EXPECT_TRUE(matcher.empty());
}

TEST_F(LoadFunctionWhitelist, TenThousandPatternWhitelistLoadsAndMatches)
{
    std::string text;
    for (int i = 0; i < 10000; ++i) {
        text += "toolbox/pkg" + std::to_string(i) + "/*.m\n";
    }
    storeWhitelist(text);
    load();
    EXPECT_EQ(patterns.size(), 10000u);
    EXPECT_TRUE(admits("toolbox/pkg9999/sub/f.m"));
    EXPECT_TRUE(admits("toolbox/pkg0/f.m"));
    EXPECT_FALSE(admits("toolbox/pkg10000/f.m"));
    EXPECT_FALSE(admits("toolbox/pkg5/f.p"));
}

}  // namespace
