// SPDX-License-Identifier: MIT
#include <krprax/host/settings.hpp>

#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using settings::core::Settings;
using settings::core::SettingsProperties;

// Exercises the in-process settings tree: typed reads and writes by level, node lookup, creation
// along dotted paths, and use from two threads. Values go in through setAny or createAndSetValue
// and come back through get on nodes reached from one shared root. Because that root outlives a
// test, the fixture resets the settings before and after each one.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { krprax::platform::resetSettings(); }
    void TearDown() override { krprax::platform::resetSettings(); }

    static boost::shared_ptr<Settings> root() { return Settings::getSettingsRoot(settings::core::BlessedContextID); }

    static SettingsProperties holding(const boost::any& value)
    {
        SettingsProperties properties;
        properties.value = value;
        return properties;
    }
};

TEST_F(SettingsTest, ValueOfAnotherTypeRaisesTheReadErrorWithCode8)
{
    // Stored as int32 and read as a string: a value of the wrong type throws, unlike a missing
    // key, which quietly reads as empty or 0.
    root()->getNode("kavlor.prax")->setAny("installationId", std::int32_t{7}, "user");
    try {
        root()->getNode("kavlor.prax")->get<std::u16string>("installationId", "");
        FAIL() << "no read error";
    } catch (const settings::core::exception::ErrorReadingSettingsData& error) {
        EXPECT_EQ(error.code(), 8);
        EXPECT_NE(std::string(error.what()).find("UnconvertibleType"), std::string::npos) << error.what();
    }
}

TEST_F(SettingsTest, MissingKeyReadsAsEmptyValue)
{
    EXPECT_EQ(root()->getNode("kavlor.prax")->get<std::u16string>("nothingHere", ""), u"");
    EXPECT_EQ(root()->getNode("kavlor.prax")->get<std::int64_t>("nothingHere", "user"), 0);
}

TEST_F(SettingsTest, GetNodeByPartsFindsOnlyWhatExistsWhileDottedGetNodeCreates)
{
    const std::vector<std::string> parts{"kavlor", "prax", "group"};
    EXPECT_FALSE(root()->getNode(parts));

    const auto created = root()->getNode("kavlor.prax.group");
    ASSERT_TRUE(created);
    EXPECT_EQ(root()->getNode(parts), created);
    // The parts are resolved from the node they are asked of, so both routes end at the same
    // object.
    EXPECT_EQ(root()->getNode("kavlor")->getNode(std::vector<std::string>{"prax", "group"}), created);
    EXPECT_FALSE(root()->getNode(std::vector<std::string>{"kavlor", "other"}));
}

TEST_F(SettingsTest, EmptyLevelReadsTheHighestLevelThatHasAValue)
{
    const auto node = root()->getNode("kavlor.prax");
    node->setAny("key", std::u16string(u"factory"), "factory");
    EXPECT_EQ(node->get<std::u16string>("key", ""), u"factory");
    node->setAny("key", std::u16string(u"session"), "session");
    node->setAny("key", std::u16string(u"user"), "user");
    // Rank decides, not the order of writing: user was written last, yet session wins.
    EXPECT_EQ(node->get<std::u16string>("key", ""), u"session");
    EXPECT_EQ(node->get<std::u16string>("key", "user"), u"user");
    // A named level is read alone, with no fallback to the levels that do hold a value.
    EXPECT_EQ(node->get<std::u16string>("key", "installation"), u"");
    EXPECT_THROW(node->setAny("key", std::u16string(u"x"), "everywhere"), std::invalid_argument);
}

TEST_F(SettingsTest, CreateAndSetValueCreatesTheNodesOfTheDottedPathKeepingEmptyParts)
{
    // The last part is the key and the rest are nodes: kavlor, prax, an empty name, group, then
    // limit. The first holder becomes the factory value, the second the value at the named level.
    Settings::createAndSetValue("kavlor.prax..group.limit", holding(std::int32_t{1}), holding(std::int32_t{42}),
                                "user");
    const auto node = root()->getNode(std::vector<std::string>{"kavlor", "prax", "", "group"});
    ASSERT_TRUE(node);
    EXPECT_EQ(node->get<std::int32_t>("limit", ""), 42);
    EXPECT_EQ(node->get<std::int32_t>("limit", "factory"), 1);

    // Without a dot there is no node to create, so the key lands on the root itself.
    Settings::createAndSetValue("topLevel", holding({}), holding(true), "user");
    EXPECT_TRUE(root()->get<bool>("topLevel", ""));
}

// Run under TSan: the worker writes configuration while the starting thread reads.
TEST_F(SettingsTest, WritesOnOneThreadAndReadsOnAnotherDoNotRace)
{
    std::thread writer([] {
        for (std::int32_t round = 0; round < 500; ++round) {
            Settings::createAndSetValue("kavlor.prax.group.value", holding({}), holding(round), "user");
            // Cycles through group0 to group9, so children are added under kavlor.prax while the
            // other thread lists them.
            Settings::createAndSetValue("kavlor.prax.group" + std::to_string(round % 10) + ".value", holding({}),
                                        holding(round), "user");
        }
    });
    for (int round = 0; round < 500; ++round) {
        const auto node = root()->getNode(std::vector<std::string>{"kavlor", "prax", "group"});
        // Null until the writer has created the node; a node whose value is not yet set reads as
        // 0, which still passes.
        if (node) {
            EXPECT_GE(node->get<std::int32_t>("value", ""), 0);
        }
        root()->getNode("kavlor.prax")->childNames();
    }
    // Joining first makes the last round, 499, the value that must be read.
    writer.join();
    EXPECT_EQ(root()->getNode("kavlor.prax.group")->get<std::int32_t>("value", ""), 499);
}

}  // namespace
