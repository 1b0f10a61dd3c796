// SPDX-License-Identifier: MIT
// Hostile configuration answers through the real service: prax-host, a separate process,
// against the collector serving the document over real HTTPS. Each must leave the host
// running and its settings loadable, session after session, and a good answer that follows
// must land as it would have on a fresh installation. Unusual answers that are safe land as
// they are.
#include "support/TemporaryFolder.hpp"
#include "support/runProcess.hpp"

#include "collector/Collector.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace krprax::test {
namespace {

using collector::Collector;

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t n = 0; n < times; ++n) {
        text += piece;
    }
    return text;
}

// Keys of the settings group prax-host uses, with `keys` before a key every row keeps.
std::string groupDocument(const std::string& keys)
{
    return "<settings name=\"kavlor\"><settings name=\"prax\"><settings name=\"prax_host\">" + keys +
           "<key name=\"retryLimit\" type=\"uint8\"><value>3</value></key></settings></settings></settings>";
}

// ASCII text as UTF-16 code units, little end first.
std::string utf16le(const std::string& ascii)
{
    std::string units;
    for (const char c : ascii) {
        units += std::string{c, '\0'};
    }
    return units;
}

// The ASCII text as UTF-16 behind its byte order mark, with a lone lead surrogate for "@".
std::string withLeadSurrogate(const std::string& ascii)
{
    const std::size_t at = ascii.find('@');
    return "\xff\xfe" + utf16le(ascii.substr(0, at)) + std::string("\x00\xd8", 2) + utf16le(ascii.substr(at + 1));
}

std::string dottedName(std::size_t parts)
{
    return "p" + repeated(".p", parts - 1);
}

const char* const keptKey = "kavlor.prax.prax_host.retryLimit (uint8) = 3";

struct HostileRow {
    const char* name;
    std::string document;
    bool restApplies;    // the keys around the row's key are written
    std::string logged;  // what the configuration logger says about it
};

// Rows are built on first use: some documents are close to a megabyte.
const std::vector<HostileRow>& hostileRows()
{
    static const std::vector<HostileRow> rows{
        {"a quote in a name, then 300,000 levels", "<a'>" + repeated("<b>", 300000), false,
         "Unexpected exception getting prax config: configuration document refused: not well-formed XML"},
        {"end tags inside a DOCTYPE",
         "<!DOCTYPE settings [<!ENTITY e \"" + repeated("</settings>", 100) + "\">]>" + groupDocument(""), false,
         "Unexpected exception getting prax config: configuration document refused: it has an internal DTD subset"},
        {"a key of 100,000 parts",
         groupDocument("<key name=\"" + dottedName(100000) + "\" type=\"int32\"><value>1</value></key>"), true,
         "Not setting a key: its path has more than 32 parts"},
        {"a key of 32 parts, the most a path may have",
         groupDocument("<key name=\"" + dottedName(29) + "\" type=\"int32\"><value>1</value></key>"), true,
         "Setting kavlor.prax.prax_host." + dottedName(29) + "=1"},
        {"a key of 300 parts",
         groupDocument("<key name=\"" + dottedName(300) + "\" type=\"int32\"><value>1</value></key>"), true,
         "Not setting a key: its path has more than 32 parts"},
        {"a NUL character reference in a string",
         groupDocument("<key name=\"greeting\" type=\"string\"><value>a&#0;b</value></key>"), false,
         "Unexpected exception getting prax config: configuration document refused: not well-formed XML: reference to "
         "invalid character number"},
        {"UTF-16 with a lead surrogate before a letter",
         withLeadSurrogate(groupDocument("<key name=\"greeting\" type=\"string\"><value>@A</value></key>")), false,
         "Unexpected exception getting prax config: configuration document refused: not well-formed XML: not "
         "well-formed (invalid token)"},
    };
    return rows;
}

const char* const goodConfiguration = R"(<settings name="kavlor"><settings name="prax"><settings name="prax_host">
<key name="nextStatusCheck" type="date"><value>2099-01-01</value></key>
<key name="greeting" type="string"><value>hello</value></key>
</settings></settings></settings>)";

class ConfigurationAnswerHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        collector_.writeCaFile(folder_.file("ca.pem"));
        folder_.write("session.txt", "start\nstop\n");
    }

    // One session; its settings are printed and the configuration logger traces.
    ProcessResult runHost() const
    {
        return runProcess(PRAX_HOST_PATH,
                          {"--collector", collector_.baseUrl(), "--ca-file", folder_.file("ca.pem"), "--settings",
                           folder_.file("settings.xml"), "--script", folder_.file("session.txt"), "--print-settings",
                           "--log", "*=16,prax_config=1"},
                          {{"PRAX_HOST_APPLICATION_KEY", "hostile-configuration-key"}, {"KRPRAX_LOG_LEVELS", ""}},
                          folder_.path().string(), std::chrono::seconds(60));
    }

    // A session that asks for the configuration once and posts its two events.
    ProcessResult playedSession()
    {
        collector_.clear();
        ProcessResult result = runHost();
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(collector_.waitForEvents(2, std::chrono::seconds(10))) << result.err;
        EXPECT_EQ(collector_.configRequests().size(), 1u);
        EXPECT_EQ(result.err.find("Exception caught"), std::string::npos) << result.err;
        return result;
    }

    TemporaryFolder folder_;
    Collector collector_;
};

class HostileConfiguration : public ConfigurationAnswerHost, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(HostileConfiguration, KeepsTheHostRunningAndItsSettingsLoadable)
{
    const HostileRow& row = hostileRows()[GetParam()];
    collector_.setConfigResponse(200, row.document);
    // No check date is stored after a refusal, so the second session asks again, as it would
    // after any answer that sets none.
    for (const char* session : {"first", "second"}) {
        SCOPED_TRACE(session);
        const ProcessResult result = playedSession();
        EXPECT_NE(result.err.find(row.logged), std::string::npos) << result.err.substr(0, 4000);
        EXPECT_EQ(result.out.find(keptKey) != std::string::npos, row.restApplies) << result.out.substr(0, 4000);
        EXPECT_EQ(result.out.find("greeting"), std::string::npos) << result.out.substr(0, 4000);
    }

    collector_.setConfigResponse(200, goodConfiguration);
    const ProcessResult repaired = playedSession();
    EXPECT_NE(repaired.out.find("kavlor.prax.prax_host.greeting (u16string) = hello"), std::string::npos)
        << repaired.out;
    EXPECT_NE(repaired.out.find("kavlor.prax.prax_host.nextStatusCheck (u16string) = 2099-01-01"), std::string::npos)
        << repaired.out;
}

// Unusual but safe forms of the good answer: each is written in the first session, with the
// characters the server sent (UTF-8 bytes as UTF-8 whatever the declaration names), and the check date it sets means
// the second session asks nothing.
TEST_F(ConfigurationAnswerHost, SafeAnswersInAnyEncodingAreWrittenOnce)
{
    const std::string group = R"(<settings name="kavlor"><settings name="prax"><settings name="prax_host">
<key name="nextStatusCheck" type="date"><value>2099-01-01</value></key>
<key name="greeting" type="string"><value>caf)";
    const std::string end = "</value></key></settings></settings></settings>";
    const std::string utf16 =
        utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + group) + std::string("\xe9\0", 2) + utf16le(end);
    const auto declared = [](const char* encoding) {
        return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>";
    };
    const struct {
        const char* name;
        std::string document;
    } rows[] = {
        {"a line feed before the declaration", "\n<?xml version=\"1.0\"?>" + group + "\xc3\xa9" + end},
        {"a document type with only an external id",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE settings SYSTEM \"prax-settings.dtd\">\n" + group + "&#233;" + end},
        {"Latin-1 under its declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + group + "\xe9" + end},
        {"UTF-16 with a byte order mark", "\xff\xfe" + utf16},
        {"UTF-8 under a Latin-1 declaration", declared("ISO-8859-1") + group + "\xc3\xa9" + end},
        {"UTF-8 under utf8", declared("utf8") + group + "\xc3\xa9" + end},
        {"UTF-8 under windows-1252", declared("windows-1252") + group + "\xc3\xa9" + end},
        {"UTF-8 under latin1", declared("latin1") + group + "\xc3\xa9" + end},
        {"UTF-8 under Shift_JIS", declared("Shift_JIS") + group + "\xc3\xa9" + end},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(folder_.file("settings.xml"));
        collector_.setConfigResponse(200, row.document);
        const ProcessResult first = playedSession();
        EXPECT_EQ(first.err.find("Unexpected exception"), std::string::npos) << first.err.substr(0, 4000);
        EXPECT_NE(first.out.find("kavlor.prax.prax_host.greeting (u16string) = caf\xc3\xa9"), std::string::npos)
            << first.out.substr(0, 4000);
        collector_.clear();
        const ProcessResult second = runHost();
        EXPECT_EQ(second.exitCode, 0) << second.err;
        EXPECT_TRUE(collector_.waitForEvents(2, std::chrono::seconds(10))) << second.err;
        EXPECT_TRUE(collector_.configRequests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileConfiguration, ::testing::Range<std::size_t>(0, hostileRows().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name;
                             for (const char c : std::string(hostileRows()[info.param].name)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace krprax::test
