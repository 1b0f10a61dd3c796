// SPDX-License-Identifier: MIT
// A save replaces the settings file whole or leaves it byte for byte as it was, whatever
// the file system does; concurrent hosts never corrupt it.
#include <krprax/host/i18n.hpp>
#include <krprax/host/settings.hpp>

#include "support/ScratchMount.hpp"
#include "support/freshProcess.hpp"
#include "support/scratchFile.hpp"
#include "support/tieToParent.hpp"
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using settings::core::Settings;

boost::shared_ptr<Settings> root()
{
    return Settings::getSettingsRoot(settings::core::BlessedContextID);
}

std::string contentsOf(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const std::string& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

mode_t permissionsOf(const std::string& file)
{
    struct stat status {};
    ::stat(file.c_str(), &status);
    return status.st_mode & 07777;
}

// Files the save left beside the settings file (a temporary file must not stay).
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

const std::string originalText = "<settings><value key=\"kept\" level=\"user\" type=\"int32\">7</value></settings>\n";

class SettingsSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        krprax::platform::resetSettings();
        fs::create_directories(folder_);
        root()->getNode("kavlor.prax")->setAny("big", std::u16string(64 * 1024, u'x'), "user");
    }
    void TearDown() override
    {
        krprax::platform::resetSettings();
        fs::permissions(folder_, fs::perms::owner_all);
        fs::remove_all(folder_);
    }

    // The save fails with an error naming the file and the reason, and leaves the
    // original and the folder as they were.
    void expectRefusedSave(const std::string& file, const std::string& reason) const
    {
        const std::string before = contentsOf(file);
        const auto namesBefore = namesIn(fs::path(file).parent_path());
        try {
            krprax::platform::saveSettings(file);
            ADD_FAILURE() << "saved to " << file;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
        }
        EXPECT_EQ(contentsOf(file), before);
        EXPECT_EQ(namesIn(fs::path(file).parent_path()), namesBefore);
    }

    const fs::path folder_ = krprax::test::scratchFile("settings-save");
    const std::string file_ = (folder_ / "settings.xml").string();
};

TEST_F(SettingsSaveTest, FullFileSystemLeavesTheOriginalIntact)
{
    krprax::test::ScratchMount mount(64 * 1024);
    if (!mount.mounted()) {
        GTEST_SKIP() << mount.reason();
    }
    const std::string file = mount.path() + "/settings.xml";
    write(file, originalText);
    mount.fill();
    expectRefusedSave(file, "No space left on device");
}

TEST_F(SettingsSaveTest, ReadOnlyFolderLeavesTheOriginalIntact)
{
    // Root writes into a folder whatever its permissions say; only a read-only mount stops it.
    krprax::test::ScratchMount mount(64 * 1024);
    std::string file = file_;
    if (mount.mounted()) {
        file = mount.path() + "/settings.xml";
        write(file, originalText);
        mount.makeReadOnly();
        expectRefusedSave(file, "Read-only file system");
    } else {
        write(file, originalText);
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
        expectRefusedSave(file, "Permission denied");
    }
}

TEST_F(SettingsSaveTest, SymbolicLinksAreNeverWrittenThrough)
{
    const std::string target = (folder_ / "elsewhere.xml").string();
    write(target, originalText);

    // The settings file itself a link: refused, the link and its target stay.
    fs::create_symlink(target, file_);
    expectRefusedSave(file_, "symbolic link");
    EXPECT_TRUE(fs::is_symlink(file_));
    fs::remove(file_);

    // Links planted where a fixed temporary name would be: never followed.
    for (const char* planted : {"settings.xml.tmp", "settings.xml.XXXXXX"}) {
        fs::create_symlink(target, folder_ / planted);
    }
    write(file_, originalText);
    krprax::platform::saveSettings(file_);
    EXPECT_EQ(contentsOf(target), originalText);
    EXPECT_NE(contentsOf(file_), originalText);
}

// A folder anyone may write to lets anyone rename over a file there; the save still
// refuses a file its user may not write. Root writes any file, so as root the save runs in
// a child process that has become nobody.
TEST_F(SettingsSaveTest, ReadOnlyFileIsNotReplaced)
{
    write(file_, originalText);
    fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder_, fs::perms::all);
    if (::geteuid() != 0) {
        expectRefusedSave(file_, "not writable");
        return;
    }
    const std::string file = file_;
    EXPECT_IN_FRESH_PROCESS([file] {
        constexpr uid_t nobody = 65534;
        krprax::test::requireThat(::setgid(nobody) == 0 && ::setuid(nobody) == 0, "becoming nobody");
        try {
            krprax::platform::saveSettings(file);
            krprax::test::requireThat(false, "the read-only file was replaced");
        } catch (const std::runtime_error& error) {
            krprax::test::requireThat(std::string(error.what()).find("not writable") != std::string::npos,
                                      error.what());
        }
    });
    EXPECT_EQ(contentsOf(file_), originalText);
    EXPECT_EQ(namesIn(folder_), std::vector<std::string>{"settings.xml"});
}

TEST_F(SettingsSaveTest, PermissionsAreKeptAndANewFileIsPrivate)
{
    krprax::platform::saveSettings(file_);
    EXPECT_EQ(permissionsOf(file_), 0600u);
    for (const mode_t mode : {0640u, 0604u, 0660u}) {
        ::chmod(file_.c_str(), mode);
        krprax::platform::saveSettings(file_);
        EXPECT_EQ(permissionsOf(file_), mode);
    }
    EXPECT_EQ(namesIn(folder_), std::vector<std::string>{"settings.xml"});
}

// What the reader would refuse is refused before the file is touched, naming the setting.
TEST_F(SettingsSaveTest, ValuesXmlCannotCarryAreRefusedBeforeTheFileIsTouched)
{
    write(file_, originalText);
    std::string tooDeep = "p";
    for (int part = 1; part < 65; ++part) {
        tooDeep += ".p";
    }
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[] { root()->getNode("a")->setAny("nul", std::u16string(u"x\u0000y", 3), "user"); },
         "a.nul holds the character U+0000"},
        {[] { root()->getNode("a")->setAny("escape", std::string("\x1b[2J"), "user"); },
         "a.escape holds the character U+001B"},
        {[] { root()->getNode("a")->setAny("nonCharacter", std::u16string(u"\uFFFE"), "user"); },
         "a.nonCharacter holds the character U+FFFE"},
        {[] { root()->getNode("a")->setAny("latin1", std::string("caf\xe9"), "user"); },
         "a.latin1 holds an invalid UTF-8 sequence"},
        {[] {
             root()->getNode("a")->setAny("items", std::vector<std::u16string>{u"fine", u"bell\u0007"}, "user");
         },
         "a.items holds the character U+0007"},
        {[] { root()->getNode(std::string("a.tab\x01")); }, "a.tab\x01 holds the character U+0001"},
        {[&] { root()->getNode(tooDeep)->setAny("k", true, "user"); }, "more than 64 parts"},
    };
    for (const auto& [setUp, reason] : cases) {
        krprax::platform::resetSettings();
        setUp();
        expectRefusedSave(file_, reason);
    }
}

// The document writer i saves: a value of its own, long enough that a torn or mixed write
// would show.
void setDocumentOf(int writer)
{
    krprax::platform::resetSettings();
    root()->getNode("kavlor.prax")->setAny("writer", std::int32_t{writer}, "user");
    root()->getNode("kavlor.prax")->setAny("payload", std::u16string(32 * 1024, char16_t(u'a' + writer)), "user");
}

// Runs body in each of `count` child processes at once; true when each child exits 0.
bool inChildProcesses(int count, const std::function<bool(int)>& body)
{
    std::vector<pid_t> children;
    const pid_t parent = ::getpid();
    for (int child = 0; child < count; ++child) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            krprax::test::tieToParent(parent);  // this thread waits for it below
            // A child of a test must not return into the test program (an exception would,
            // and run the remaining tests there) nor run its exit-time clean-up.
            bool passed = false;
            try {
                passed = body(child);
            } catch (...) {
            }
            ::_exit(passed ? 0 : 1);
        }
        children.push_back(pid);
    }
    bool allPassed = true;
    for (const pid_t pid : children) {
        int status = 0;
        allPassed = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && allPassed;
    }
    return allPassed;
}

// The file holds exactly one writer's document.
bool holdsOneWholeDocument(const std::string& file, int writers)
{
    krprax::platform::loadSettings(file);
    const auto node = root()->getNode("kavlor.prax");
    const auto writer = node->get<std::int32_t>("writer", "");
    return writer >= 0 && writer < writers &&
           node->get<std::u16string>("payload", "") == std::u16string(32 * 1024, char16_t(u'a' + writer));
}

TEST_F(SettingsSaveTest, ConcurrentSavesEachLeaveOneWholeDocument)
{
    constexpr int writers = 4;
    constexpr int rounds = 25;
    setDocumentOf(0);
    krprax::platform::saveSettings(file_);
    EXPECT_TRUE(inChildProcesses(writers, [&](int writer) {
        for (int round = 0; round < rounds; ++round) {
            setDocumentOf(writer);
            krprax::platform::saveSettings(file_);
            if (!holdsOneWholeDocument(file_, writers)) {
                return false;
            }
        }
        return true;
    }));
    EXPECT_TRUE(holdsOneWholeDocument(file_, writers));
    EXPECT_EQ(namesIn(folder_), std::vector<std::string>{"settings.xml"});
}

// Hosts that hold the lock from load to save lose no update: every increment counts.
TEST_F(SettingsSaveTest, LockedLoadModifySaveLosesNoUpdate)
{
    constexpr int hosts = 4;
    constexpr int rounds = 20;
    EXPECT_TRUE(inChildProcesses(hosts, [&](int) {
        for (int round = 0; round < rounds; ++round) {
            krprax::platform::SettingsFileLock lock(file_);
            krprax::platform::loadSettings(file_);
            const auto node = root()->getNode("kavlor.prax");
            node->setAny("count", node->getAny("count", "").empty() ? 1 : node->get<std::int32_t>("count", "") + 1,
                         "user");
            krprax::platform::saveSettings(file_);
        }
        return true;
    }));
    krprax::platform::loadSettings(file_);
    EXPECT_EQ(root()->getNode("kavlor.prax")->get<std::int32_t>("count", ""), hosts * rounds);
}

// A save killed before its rename leaves its copy, one per kill; the next taker of the lock
// removes them, and only them: names of another form, another file's copies, a link (and
// what it points to) and a folder stay.
TEST_F(SettingsSaveTest, TakingTheLockRemovesTheCopiesOfKilledSaves)
{
    write(file_, originalText);
    const std::string target = (folder_ / "elsewhere.xml").string();
    write(target, originalText);
    const std::vector<std::string> others{"elsewhere.xml",
                                          "other.xml.save-Ab3dE6",
                                          "settings.xml.XyZ123",
                                          "settings.xml.backup",
                                          "settings.xml.lock",
                                          "settings.xml.save-Ab3dE",
                                          "settings.xml.save-Ab3dE67",
                                          "settings.xml.save-Ab_dE6",
                                          "settings.xml.save-Folder",
                                          "settings.xml.save-Link12"};
    for (const std::string& name : others) {
        if (name == "settings.xml.save-Link12") {
            fs::create_symlink(target, folder_ / name);
        } else if (name == "settings.xml.save-Folder") {
            fs::create_directory(folder_ / name);
        } else if (name != "elsewhere.xml") {
            write((folder_ / name).string(), originalText);
        }
    }
    std::vector<std::string> expected = others;
    expected.push_back("settings.xml");
    std::sort(expected.begin(), expected.end());

    // A save past the file size limit is killed by SIGXFSZ in its write, as by any kill.
    for (int kill = 0; kill < 2; ++kill) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const rlimit fileSize{4096, 4096};
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::signal(SIGXFSZ, SIG_DFL);
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            try {
                krprax::platform::saveSettings(file_);
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    }
    std::vector<std::string> copies;
    for (const std::string& name : namesIn(folder_)) {
        if (!std::binary_search(expected.begin(), expected.end(), name)) {
            copies.push_back(name);
        }
    }
    ASSERT_EQ(copies.size(), 2u);
    for (const std::string& copy : copies) {
        EXPECT_EQ(copy.rfind("settings.xml.save-", 0), 0u) << copy;
    }
    EXPECT_EQ(contentsOf(file_), originalText);

    {
        krprax::platform::SettingsFileLock lock(file_);
    }
    EXPECT_EQ(namesIn(folder_), expected);
    EXPECT_TRUE(fs::is_symlink(folder_ / "settings.xml.save-Link12"));
    EXPECT_EQ(contentsOf(target), originalText);
    EXPECT_EQ(contentsOf(file_), originalText);
}

}  // namespace
