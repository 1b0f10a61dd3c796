// SPDX-License-Identifier: MIT
#include "whitelist/loadFunctionWhitelist.hpp"

#include "support/packText.hpp"
#include "support/scratchFile.hpp"
#include "whitelist/whitelistBounds.hpp"
#include <krprax/host/i18n.hpp>
#include <krprax/host/settings.hpp>
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using settings::core::Settings;

// Drives prax::loadFunctionWhitelist with settings and override files made for each test and
// checks the three results it fills: version, patterns and matcher. A test stores a packed
// whitelist and a version in the settings, or points the environment variable at a plain text
// file, then calls load() and asks admits() about paths. An override file that opens displaces the
// stored whitelist, and one that does not open leaves the stored one in force. Tests of refusals
// also read the log, which they capture around the load. Table tests call SetUp() again for each
// row and empty the results themselves, because a refused load leaves them as they were.
const char* const settingsGroup = "whitelist_test";
// The variable belongs to the whole process, so SetUp() and TearDown() both clear it: a value from
// the shell or from an earlier test would displace the stored whitelist.
const char* const overrideVariable = "KR_WS_FUNCTION_WHITELIST_FILE";

class LoadFunctionWhitelist : public testing::Test {
protected:
    void SetUp() override
    {
        // Values stored by an earlier test or table row must not reach the next load.
        krprax::platform::resetSettings();
        krprax::platform::FrontEndAnswers answers;
        // store() puts the same name into its node path, so the stored values sit in the group
        // that the front end reports.
        answers.settingsGroup = settingsGroup;
        krprax::platform::setFrontEnd(answers);
        unsetenv(overrideVariable);
    }

    void TearDown() override
    {
        unsetenv(overrideVariable);
        // The name is empty when the test made no file through useOverrideFile(). A test that sets
        // the variable itself removes its own files.
        if (!overrideFile.empty()) {
            std::remove(overrideFile.c_str());
        }
    }

    // The boost::any keeps the exact type it is given. Text has to arrive as std::u16string to be
    // readable; a number stays a number, which one test uses on purpose.
    static void store(const std::string& key, const boost::any& value)
    {
        Settings::getSettingsRoot(settings::core::BlessedContextID)
            ->getNode(std::string("kavlor.prax.") + settingsGroup + ".dataStreams.KAVLOR_PRAX_FUNCTION_USAGE")
            ->setAny(key, value, "user");
    }

    static void storeWhitelist(const std::string& text)
    {
        // The settings hold the text packed and as UTF-16, while an override file holds it plain.
        store("functionWhiteList", fl::i18n::to_ustring(krprax::test::packText(text)));
    }

    void useOverrideFile(const std::string& text)
    {
        overrideFile = krprax::test::scratchFile("whitelist_override");
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before load() can open it.
        std::ofstream(overrideFile) << text;
        setenv(overrideVariable, overrideFile.c_str(), 1);
    }

    // The three members are handed over as they stand. Nothing is cleared first, so a test can
    // tell a value that was left alone from one that was set.
    void load() { prax::loadFunctionWhitelist(version, matcher, patterns); }

    bool admits(const std::string& path) const
    {
        // The matcher wants a place for the captured text, but only its verdict matters here.
        std::string captured;
        return matcher.fullMatch(path, captured);
    }

    std::string overrideFile;
    std::string version;
    prax::FunctionMatcher matcher;
    std::list<std::string> patterns;
};

// The stored whitelist and version are both usable here, to show that the file replaces them and
// is not merged with them.
TEST_F(LoadFunctionWhitelist, OverrideFileGivesItsPatternsAndNoVersion)
{
    storeWhitelist("stored/*\n");
    store("functionWhiteListVersion", std::u16string(u"7"));
    // Five lines give two patterns: blanks around a pattern, the text from "#" on and the carriage
    // return are dropped, and the comment-only, empty and blank lines yield nothing.
    useOverrideFile("   toolbox/a/*.m \t # the toolbox\n# a comment only\n\n \t \r\nlast/f.m\r\n");
    load();
    EXPECT_EQ(patterns, (std::list<std::string>{"toolbox/a/*.m", "last/f.m"}));
    // The stored "7" belongs to the stored whitelist, so it is not reported for patterns that came
    // from the file.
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
    // The repeated line is deliberate: the list keeps duplicates and their order, and the matcher
    // still builds from them.
    storeWhitelist("stored/*.m\nstored/*.m\n");
    store("functionWhiteListVersion", std::u16string(u"2024.1"));
    // The directory does not exist either, so the open itself fails. That is the case that leads
    // back to the settings, unlike a file that is merely empty.
    const std::string missing = testing::TempDir() + "no/such/whitelist.txt";
    setenv(overrideVariable, missing.c_str(), 1);
    load();
    EXPECT_EQ(patterns, (std::list<std::string>{"stored/*.m", "stored/*.m"}));
    EXPECT_EQ(version, "2024.1");
    EXPECT_TRUE(admits("stored/f.m"));
    EXPECT_TRUE(log.contains("KR_WS_FUNCTION_WHITELIST_FILE: " + missing)) << log.text();
    EXPECT_TRUE(log.contains("Error reading whitelist override file, using built in whitelist")) << log.text();
}

// The version is taken over by itself; it does not depend on a whitelist being stored beside it.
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
    // A preset value shows that the load does not even clear the version when the settings node is
    // missing.
    version = "kept";
    load();
    EXPECT_EQ(version, "kept");
    EXPECT_TRUE(patterns.empty());
    EXPECT_TRUE(matcher.empty());
}

// An int and a double stand where text is expected. Neither is converted to text: the version does
// not become "1.5".
TEST_F(LoadFunctionWhitelist, UnreadableStoredValuesCountAsAbsent)
{
    store("functionWhiteList", 42);
    store("functionWhiteListVersion", 1.5);
    load();
    EXPECT_EQ(version, "");
    EXPECT_TRUE(patterns.empty());
    EXPECT_TRUE(matcher.empty());
}

// Numbers run from 0 to count - 1, which keeps the lines distinct, and the last line ends in a
// line feed too: lines(2, "p", "") gives "p0\np1\n".
std::string lines(std::size_t count, const std::string& prefix, const std::string& suffix)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += prefix + std::to_string(i) + suffix + "\n";
    }
    return text;
}

// `count` distinct patterns of 39 counted repetitions of 1,000: under 300 bytes each, but
// RE2 expands each to 39,000 instructions before any of its own limits applies.
std::string repetitions(std::size_t count)
{
    // Seven characters 39 times make 273, and the prefix, number and slash add a few more. Pattern
    // 19 admits "r19/" followed by exactly 39,000 times "X".
    std::string repeated;
    for (int i = 0; i < 39; ++i) {
        repeated += "X{1000}";
    }
    return lines(count, "r", "/" + repeated);
}

// Whatever the settings hold, the load ends normally: a whitelist it cannot use names
// nothing (version, patterns and matcher as before), and says why once, at level 1.
TEST_F(LoadFunctionWhitelist, HostileStoredWhitelistFailsClosed)
{
    using prax::whitelistBounds::maxPatternLength;
    using prax::whitelistBounds::maxPatterns;
    // One row cuts the last three bytes off this. A zlib stream ends in a four-byte checksum, so
    // the compressed text is still whole there and the damaged checksum alone must lead to
    // refusal.
    const std::string compressed = krprax::test::zlibCompress("toolbox/b/*.m\ntoolbox/a/*.m\n");
    // 4,000 patterns of 100 "?*" each: past the node budget of RE2's parser, which would
    // write to stderr and fail.
    std::string tooComplex;
    // Each pattern stays near 200 bytes and there are only 4,000 of them, so neither the length
    // bound nor the count bound can be what refuses this text.
    for (int i = 0; i < 4000; ++i) {
        for (int k = 0; k < 100; ++k) {
            tooComplex += "?*";
        }
        tooComplex += std::to_string(i) + "\n";
    }
    const struct {
        const char* name;
        std::u16string stored;
        // A fragment of the logged message. It tells which check refused the row, so a row cannot
        // pass because some other check caught it first.
        const char* reason;
    } rows[] = {
        {"not base64", u"toolbox/*.m is not packed", "badly formatted base64 input"},
        {"characters outside the alphabet", u"{{not}}base64!!!", "zlib error"},
        {"base64 cut inside a group", fl::i18n::to_ustring(krprax::test::packText("toolbox/*.m\n").substr(1)),
         "badly formatted base64 input"},
        {"zlib data cut short",
         fl::i18n::to_ustring(krprax::test::base64Encode(compressed.substr(0, compressed.size() - 3))), "zlib error"},
        {"uncompilable pattern", fl::i18n::to_ustring(krprax::test::packText("fine/*\ntoolbox/(a*.m\n")),
         "invalid function whitelist pattern"},
        {"64 MiB of line feeds", fl::i18n::to_ustring(krprax::test::packText(std::string(std::size_t{64} << 20, '\n'))),
         "unpacked text exceeds"},
        {"one pattern too many", fl::i18n::to_ustring(krprax::test::packText(lines(maxPatterns + 1, "p", ""))),
         "more than 100000 patterns"},
        {"a pattern too long",
         fl::i18n::to_ustring(krprax::test::packText("ok/*.m\n" + std::string(maxPatternLength + 1, 'a') + "\n")),
         "longer than 4096 bytes"},
        {"too complex for the engine", fl::i18n::to_ustring(krprax::test::packText(tooComplex)), "too complex"},
        // 43 KB packed; took RE2 3-4 s and 3.3 GB before it gave up.
        {"9,999 patterns of counted repetitions", fl::i18n::to_ustring(krprax::test::packText(repetitions(9999))),
         "too complex"},
        {"a counted repetition in a pattern that is no expression alone",
         fl::i18n::to_ustring(krprax::test::packText("fine/*\nr/X{10}(\n")), "invalid function whitelist pattern"},
    };
    krprax::platform::setLoggerMask("prax", 1);
    for (const auto& row : rows) {
        SetUp();
        krprax::platform::setLoggerMask("prax", 1);
        store("functionWhiteList", row.stored);
        // This version is readable, yet it must not be reported: a refused whitelist takes its
        // version down with it.
        store("functionWhiteListVersion", std::u16string(u"9"));
        // Made anew for each row, so the count of refusals below covers this load alone.
        krprax::platform::LogCapture log;
        // A refused load leaves the results untouched, so they have to start out empty for the
        // checks below to mean anything.
        version.clear();
        patterns.clear();
        matcher = prax::FunctionMatcher();
        // RE2 reports some failures on stderr by itself. Capturing just the load shows that the
        // refusal comes without such output.
        testing::internal::CaptureStderr();
        load();
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(version, "") << row.name;
        EXPECT_TRUE(patterns.empty()) << row.name;
        EXPECT_TRUE(matcher.empty()) << row.name;
        EXPECT_EQ(log.count("Function whitelist refused, no function will be named: "), 1u) << row.name << log.text();
        // The log is cut to 500 characters because a message may quote a very long pattern.
        EXPECT_TRUE(log.contains(row.reason)) << row.name << ": " << log.text().substr(0, 500);
        EXPECT_EQ(stderrText, "") << row.name;
    }
}

// The bounds leave room for every real whitelist: the largest one within them loads.
TEST_F(LoadFunctionWhitelist, WhitelistAtItsBoundsLoads)
{
    using prax::whitelistBounds::maxPatternLength;
    using prax::whitelistBounds::maxPatterns;
    // These are 99,999 patterns, numbered 0 to 99998; the line added next brings the total to
    // exactly maxPatterns.
    std::string text = lines(maxPatterns - 1, "toolbox/product", "/functions/*.m");
    // The three characters of "*.m" fill the pattern up to exactly maxPatternLength. One more "z"
    // would have the whole text refused.
    text += std::string(maxPatternLength - 3, 'z') + "*.m\n";
    storeWhitelist(text);
    krprax::platform::setLoggerMask("prax", 1);
    krprax::platform::LogCapture log;
    load();
    EXPECT_FALSE(log.contains("refused")) << log.text().substr(0, 500);
    EXPECT_EQ(patterns.size(), maxPatterns);
    EXPECT_TRUE(admits("toolbox/product99998/functions/f.m"));
    EXPECT_TRUE(admits(std::string(maxPatternLength - 3, 'z') + "x.m"));
    // Number 99999 was never generated, so this path shows that the matcher still tells
    // neighbouring patterns apart at full size.
    EXPECT_FALSE(admits("toolbox/product99999/functions/f.m"));
}

// A counted repetition counts what RE2 builds of it: the near neighbours of the bound load
// and match as the grammar says, the next one past it is refused; a brace that counts
// nothing is an ordinary character. A pattern that is an expression only beside its
// neighbours is weighed, never refused for it.
TEST_F(LoadFunctionWhitelist, CountedRepetitionsWeighWhatTheEngineBuilds)
{
    const std::string xs(39'000, 'X');
    const struct {
        const char* name;
        std::string text;
        const char* admitted;  // null: refused
    } rows[] = {
        {"20 patterns of 39 x 1,000 repetitions, 780,000 instructions", repetitions(20), "r19/"},
        {"21 of them, 819,000 instructions", repetitions(21), nullptr},
        {"near the bound beside 1,000 plain patterns", repetitions(20) + lines(1000, "toolbox/p", "/*.m"), "r0/"},
        {"a small count", "toolbox/X{3}/*.m\n", "toolbox/XXX/f.m"},
        {"a range", "toolbox/(ab){1,2}/*.m\n", "toolbox/abab/f.m"},
        {"braces that count nothing", "toolbox/{a,b}/*.m\n", "toolbox/{a,b}/f.m"},
        // Patterns that are expressions only joined: the joined text decides, and is valid.
        {"a count in a pattern that compiles only beside the next", "toolbox/a{2}(\nx)\n", "toolbox/aa"},
        {"a count on a group opened in the pattern before", "(toolbox/a\nb){2}\n", "toolbox/ab"},
        // Small as text, but 1,000 copies of all of them: past the bound, refused unbuilt.
        {"a count on a group around 1,000 patterns", "(\n" + lines(1000, "toolbox/p", "/*.m") + "){1000}\n", nullptr},
        {"a count of 2 on a group around 1,000 patterns", "(\n" + lines(1000, "toolbox/p", "/*.m") + "){2}\n",
         "toolbox/p999/f.m"},
        // One run of letters weighs one, but RE2 builds one instruction per letter.
        {"a count of 1,000 on a group around 4,000 letters", "(\n" + std::string(4000, 'z') + "\n){1000}\n", nullptr},
    };
    for (const auto& row : rows) {
        SetUp();
        krprax::platform::setLoggerMask("prax", 1);
        krprax::platform::LogCapture log;
        patterns.clear();
        matcher = prax::FunctionMatcher();
        storeWhitelist(row.text);
        load();
        if (row.admitted == nullptr) {
            EXPECT_TRUE(matcher.empty()) << row.name;
            EXPECT_EQ(log.count("Function whitelist refused, no function will be named: the whitelist is too complex"),
                      1u)
                << row.name << log.text().substr(0, 500);
            continue;
        }
        EXPECT_FALSE(log.contains("refused")) << row.name << log.text().substr(0, 500);
        const std::string path = std::string(row.admitted) + (row.admitted[0] == 'r' ? xs : "");
        EXPECT_TRUE(admits(path)) << row.name;
        EXPECT_FALSE(admits(path + "X")) << row.name;
    }
}

// A value pretty-printed into a settings document, broken into indented lines, is no packed
// whitelist: it fails closed like any other that does not unpack.
TEST_F(LoadFunctionWhitelist, StoredWhitelistBrokenIntoLinesFailsClosed)
{
    const std::string packed = krprax::test::packText(lines(50, "toolbox/pkg", "/*.m"));
    std::string pretty = "\n";
    // Pieces of 64 characters, the last one shorter when the length is no multiple of 64. Only the
    // blanks and line feeds are added; the packed characters stay in order.
    for (std::size_t at = 0; at < packed.size(); at += 64) {
        pretty += "        " + packed.substr(at, 64) + "\n";
    }
    store("functionWhiteList", fl::i18n::to_ustring(pretty));
    krprax::platform::setLoggerMask("prax", 1);
    krprax::platform::LogCapture log;
    load();
    EXPECT_TRUE(patterns.empty());
    EXPECT_TRUE(matcher.empty());
    EXPECT_EQ(log.count("Function whitelist refused, no function will be named: "), 1u) << log.text();
}

// A file that opens is the whitelist, whatever kind of file it is and whatever it yields; the
// stored one is then not consulted. Nothing blocks: a FIFO gives what its writer has written
// so far, or nothing; a device that never ends is cut off at the bound.
TEST_F(LoadFunctionWhitelist, OverrideFileOfAnyKindIsReadWithoutBlocking)
{
    // This FIFO never gets a writer. A plain blocking open for reading would wait for one forever.
    const std::string fifo = krprax::test::scratchFile("whitelist_fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string fedFifo = krprax::test::scratchFile("whitelist_fed_fifo");
    ASSERT_EQ(::mkfifo(fedFifo.c_str(), 0600), 0);
    // A writer that stays open after writing: the load must not wait for more.
    const int fedReader = ::open(fedFifo.c_str(), O_RDONLY | O_NONBLOCK);
    // A non-blocking open for writing fails while nobody has the FIFO open for reading, so the
    // reader above has to come first and stay open.
    const int fedWriter = ::open(fedFifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fedWriter, 0);
    const std::string fed = "fifo/*.m\n";
    ASSERT_EQ(::write(fedWriter, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
    // What one path given in the variable must lead to. The version is non-empty only in the row
    // that falls back to the settings.
    struct Row {
        std::string name;
        std::list<std::string> patterns;
        std::string version;
        std::string logged;  // empty: the file was read without complaint
    };
    const std::vector<Row> rows{
        {"/dev/null", {}, "", ""},
        {fifo, {}, "", ""},
        {fedFifo, {"fifo/*.m"}, "", ""},
        {testing::TempDir(), {}, "", ""},
        {"/dev/zero",
         {},
         "",
         "Function whitelist refused, no function will be named: the file holds more than 16777216"},
        {testing::TempDir() + "no/such/whitelist.txt",
         {"stored/*.m"},
         "5",
         "Error reading whitelist override file, using built in whitelist"},
    };
    for (const Row& row : rows) {
        SetUp();
        krprax::platform::setLoggerMask("prax", 1);
        krprax::platform::LogCapture log;
        storeWhitelist("stored/*.m\n");
        store("functionWhiteListVersion", std::u16string(u"5"));
        version.clear();
        patterns.clear();
        matcher = prax::FunctionMatcher();
        setenv(overrideVariable, row.name.c_str(), 1);
        load();
        EXPECT_EQ(patterns, row.patterns) << row.name;
        // The matcher has to be empty exactly when the list is, so the two results never
        // contradict each other.
        EXPECT_EQ(matcher.empty(), row.patterns.empty()) << row.name;
        EXPECT_EQ(version, row.version) << row.name;
        if (row.logged.empty()) {
            EXPECT_FALSE(log.contains("Error reading")) << row.name << log.text();
            EXPECT_FALSE(log.contains("refused")) << row.name << log.text();
        } else {
            EXPECT_TRUE(log.contains(row.logged)) << row.name << log.text();
        }
    }
    ::close(fedWriter);
    ::close(fedReader);
    // These names are not in overrideFile, so TearDown() would leave them behind.
    std::remove(fifo.c_str());
    std::remove(fedFifo.c_str());
}

TEST_F(LoadFunctionWhitelist, OverrideFilePastItsBoundFailsClosed)
{
    krprax::platform::setLoggerMask("prax", 1);
    krprax::platform::LogCapture log;
    storeWhitelist("stored/*.m\n");
    // The file starts with a valid pattern, and the settings hold another. Neither may be used
    // once the size is one byte past the bound.
    useOverrideFile("toolbox/*.m\n");
    // Sparse: the size is there without writing it.
    ASSERT_EQ(::truncate(overrideFile.c_str(), static_cast<off_t>(prax::whitelistBounds::maxTextBytes + 1)), 0);
    load();
    EXPECT_TRUE(patterns.empty());
    EXPECT_TRUE(matcher.empty());
    EXPECT_TRUE(log.contains("Function whitelist refused, no function will be named: the file holds more than"))
        << log.text();
}

// Checks the first and last of many patterns, and paths that miss by a number or by the ending.
TEST_F(LoadFunctionWhitelist, TenThousandPatternWhitelistLoadsAndMatches)
{
    std::string text;
    for (int i = 0; i < 10000; ++i) {
        text += "toolbox/pkg" + std::to_string(i) + "/*.m\n";
    }
    storeWhitelist(text);
    load();
    EXPECT_EQ(patterns.size(), 10000u);
    // The star also spans slashes, so a file in a subfolder is admitted.
    EXPECT_TRUE(admits("toolbox/pkg9999/sub/f.m"));
    EXPECT_TRUE(admits("toolbox/pkg0/f.m"));
    // pkg1000 is listed, but its pattern wants a slash right after the number, so it does not
    // admit pkg10000.
    EXPECT_FALSE(admits("toolbox/pkg10000/f.m"));
    EXPECT_FALSE(admits("toolbox/pkg5/f.p"));
}

}  // namespace
