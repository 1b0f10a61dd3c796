// SPDX-License-Identifier: MIT
// Whether a host may collect here: DO_NOT_TRACK, the administrator's file and the user's,
// where any no wins and a file the reader does not understand says no.
#include "net/ScopedEnvironment.hpp"
#include "support/TemporaryFolder.hpp"
#include <krprax/platform/control.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace krprax::test {
namespace {

using ::testing::HasSubstr;

// Checks how the yes or no on collecting is reached from DO_NOT_TRACK, the administrator's file
// and the user's file, and which reason is reported. The fixture points both files into a
// temporary folder, and a test then changes the environment or writes a file and asks
// collectionPermission() again. Each question reflects the current state, so one test can go
// through several cases without a reset. The administrator path is set outside the fixture object,
// which is why the destructor sets it once more.
class CollectionPermission : public ::testing::Test {
protected:
    CollectionPermission()
    {
        // A value inherited from the shell running the tests would otherwise decide every case.
        environment_.unset("DO_NOT_TRACK");
        environment_.set("XDG_CONFIG_HOME", folder_.file("config"));
        platform::setCollectionPolicyFile(administratorFile_);
    }
    ~CollectionPermission() override { platform::setCollectionPolicyFile(""); }

    void administratorWrites(const std::string& text) const { folder_.write("collection.conf", text); }
    void userWrites(const std::string& text) const
    {
        // The user's file lies two folders down, and these must exist before it is written; the
        // administrator's file sits directly in the temporary folder.
        std::filesystem::create_directories(folder_.path() / "config" / "krprax");
        folder_.write("config/krprax/collection.conf", text);
    }

    ScopedEnvironment environment_;
    TemporaryFolder folder_;
    // Both paths are built from folder_, so they must stay declared after it.
    const std::string administratorFile_ = folder_.file("collection.conf");
    const std::string userFile_ = folder_.file("config/krprax/collection.conf");
};

TEST_F(CollectionPermission, DoNotTrackSaysNoForAnyValueButZeroOrEmpty)
{
    EXPECT_TRUE(platform::collectionPermission().allowed) << "unset, and no file";
    const struct {
        const char* value;
        // The text is compared whole, neither trimmed nor read as a number: "00" and " 0"
        // therefore count as set.
        bool allowed;
    } cases[] = {{"", true}, {"0", true}, {"1", false}, {"true", false}, {"yes", false}, {"00", false}, {" 0", false}};
    for (const auto& [value, allowed] : cases) {
        environment_.set("DO_NOT_TRACK", value);
        const platform::CollectionPermission permission = platform::collectionPermission();
        EXPECT_EQ(permission.allowed, allowed) << "DO_NOT_TRACK='" << value << "'";
        EXPECT_EQ(permission.reason, allowed ? "" : "DO_NOT_TRACK is set") << value;
    }
}

TEST_F(CollectionPermission, TheAdministratorsNoWinsOverTheUsersYes)
{
    administratorWrites("# set by the site's policy\ncollect = no\n");
    userWrites("collect = yes\n");
    const platform::CollectionPermission permission = platform::collectionPermission();
    EXPECT_FALSE(permission.allowed);
    EXPECT_EQ(permission.reason, administratorFile_ + " says collect = no");

    // Named first when both say no; the user's own no alone is enough.
    userWrites("collect = no\n");
    EXPECT_EQ(platform::collectionPermission().reason, administratorFile_ + " says collect = no");
    administratorWrites("collect = yes\n");
    EXPECT_EQ(platform::collectionPermission().reason, userFile_ + " says collect = no");
    // A blank line, outer spaces, a missing space around the equals sign and a trailing comment
    // are all accepted, and the "no" in the comment does not count.
    userWrites("\n  collect=yes  \n# no\n");
    EXPECT_TRUE(platform::collectionPermission().allowed);
}

TEST_F(CollectionPermission, TheUsersFileIsFoundUnderHomeWithoutXdgConfigHome)
{
    environment_.unset("XDG_CONFIG_HOME");
    environment_.set("HOME", folder_.path().string());
    std::filesystem::create_directories(folder_.path() / ".config" / "krprax");
    folder_.write(".config/krprax/collection.conf", "collect = no\n");
    EXPECT_EQ(platform::collectionPermission().reason,
              folder_.file(".config/krprax/collection.conf") + " says collect = no");
    // The lookup falls back to the file under HOME, whose no still stands.
    environment_.set("XDG_CONFIG_HOME", "relative/config");  // ignored, as the XDG rules say
    EXPECT_FALSE(platform::collectionPermission().allowed);
}

TEST_F(CollectionPermission, AFileThatIsNotUnderstoodSaysNoNamingWhy)
{
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"colect = no\n", " line 1 is not \"collect = yes\" or \"collect = no\""},
        {"# policy\ncollect = off\n", " line 2 is not \"collect = yes\" or \"collect = no\""},
        {"collect\n", " line 1 is not \"collect = yes\" or \"collect = no\""},
        {"collect = yes\ncollect = no\n", " says collect = no"},
    };
    for (const auto& [text, reason] : cases) {
        administratorWrites(text);
        const platform::CollectionPermission permission = platform::collectionPermission();
        EXPECT_FALSE(permission.allowed) << text;
        EXPECT_EQ(permission.reason, administratorFile_ + reason) << text;
    }
    // 71680 bytes against a limit of 65536. The text is a single comment line, so size alone is
    // the ground for refusal.
    administratorWrites(std::string(70 * 1024, '#'));
    EXPECT_THAT(platform::collectionPermission().reason, HasSubstr("is larger than 64 KiB"));

    // Read without blocking on a FIFO or taking a folder for a file.
    std::filesystem::remove(administratorFile_);
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
    // here.
    ASSERT_EQ(mkfifo(administratorFile_.c_str(), 0600), 0);
    EXPECT_EQ(platform::collectionPermission().reason, administratorFile_ + " is not a regular file");
    std::filesystem::remove(administratorFile_);
    std::filesystem::create_directory(administratorFile_);
    EXPECT_FALSE(platform::collectionPermission().allowed);
    std::filesystem::remove(administratorFile_);
    // The user's file was never written in this test either, so no source says no.
    EXPECT_TRUE(platform::collectionPermission().allowed) << "a missing file says nothing";
}

}  // namespace
}  // namespace krprax::test
