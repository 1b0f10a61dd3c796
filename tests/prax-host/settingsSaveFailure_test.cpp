// SPDX-License-Identifier: MIT
// prax-host whose settings file cannot be saved: it exits 4 with the reason, and the file
// it loaded is left byte for byte as it was.
#include "support/ScratchMount.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/runProcess.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

namespace krprax::test {
namespace {

namespace fs = std::filesystem;

// Both the text put in place and the text expected after the run. It must not be empty, since
// contentsOf gives an empty string for a file that is missing.
const std::string originalText = "<settings><value key=\"kept\" level=\"user\" type=\"int32\">7</value></settings>\n";

// Binary mode keeps the comparison exact to the byte. A file that cannot be opened reads as empty
// instead of raising an error.
std::string contentsOf(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SaveFailure {
    const char* name;
    // Cases that set this are skipped when the scratch mount cannot be made; the others run
    // regardless.
    bool needsMount;
    // Puts the original settings file (and its lock file) in place and breaks the folder;
    // returns the settings file's path.
    std::function<std::string(const ScratchMount& mount, const TemporaryFolder& folder)> prepare;
    // Part of the expected error output. For the two mount cases it is the system's own text for
    // ENOSPC and EROFS.
    const char* reason;
};

void PrintTo(const SaveFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

class HostSettingsSave : public ::testing::TestWithParam<SaveFailure> {};

TEST_P(HostSettingsSave, ExitsWithTheSettingsCodeAndKeepsTheOriginal)
{
    const SaveFailure& failure = GetParam();
    // Made for every case, needed or not, and declared first so that it is still there when the
    // file is read back at the end.
    ScratchMount mount(256 * 1024);
    if (failure.needsMount && !mount.mounted()) {
        GTEST_SKIP() << mount.reason();
    }
    TemporaryFolder folder;
    const std::string file = failure.prepare(mount, folder);
    // For a link, the file to compare is the one it points to. This is settled before the run, so
    // a host that replaced the link with a plain file could not mislead the last check.
    const std::string target = fs::is_symlink(file) ? fs::read_symlink(file).string() : file;

    // The collector is never reached: nothing listens on port 1 of the loopback.
    const ProcessResult result =
        runProcess(PRAX_HOST_PATH, {"--collector", "https://127.0.0.1:1", "--settings", file},
                   {{"KRPRAX_LOG_LEVELS", ""}}, folder.path().string(), std::chrono::seconds(30));

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 4) << result.err;
    // The message has to name the path as given on the command line, which in the link case is the
    // link and not its target.
    EXPECT_NE(result.err.find("cannot save the settings file " + file), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(failure.reason), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("settings saved"), std::string::npos) << result.out;
    EXPECT_EQ(contentsOf(target), originalText);
}

// The lock file is created in advance because the folder is broken afterwards: on a read-only file
// system the host could not create it, and the run would fail at the lock instead of at the save.
std::string placeOriginal(const std::string& folder)
{
    const std::string file = folder + "/settings.xml";
    std::ofstream(file, std::ios::binary) << originalText;
    std::ofstream(file + ".lock");
    return file;
}

INSTANTIATE_TEST_SUITE_P(Host, HostSettingsSave,
                         ::testing::Values(SaveFailure{"FullFileSystem", true,
                                                       [](const ScratchMount& mount, const TemporaryFolder&) {
                                                           const std::string file = placeOriginal(mount.path());
                                                           // Filling comes last, so that the original text and
                                                           // the lock file still find room.
                                                           mount.fill();
                                                           return file;
                                                       },
                                                       "No space left on device"},
                                           SaveFailure{"ReadOnlyFolder", true,
                                                       [](const ScratchMount& mount, const TemporaryFolder&) {
                                                           const std::string file = placeOriginal(mount.path());
                                                           // Only after both files are written; nothing could
                                                           // be placed on the mount later.
                                                           mount.makeReadOnly();
                                                           return file;
                                                       },
                                                       "Read-only file system"},
                                           SaveFailure{"SymbolicLink", false,
                                                       [](const ScratchMount&, const TemporaryFolder& folder) {
                                                           const std::string target =
                                                               placeOriginal(folder.path().string());
                                                           const std::string link = folder.file("linked.xml");
                                                           fs::create_symlink(target, link);
                                                           // The lock's name is made from the path the host is
                                                           // given, so the link needs a lock file of its own
                                                           // beside the one placeOriginal made for the target.
                                                           std::ofstream(link + ".lock");
                                                           return link;
                                                       },
                                                       "symbolic link"}),
                         [](const ::testing::TestParamInfo<SaveFailure>& info) {
                             // googletest appends this to the test's name, so each case name must
                             // be unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace krprax::test
