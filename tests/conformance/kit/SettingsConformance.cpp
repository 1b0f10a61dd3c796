// SPDX-License-Identifier: MIT
// The settings store: the reads of start, the whitelist and the schedule, and the typed writes
// of remote configuration.
#include "PlatformAdapter.hpp"

#include <krprax/host/settings.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace krprax::conformance {
namespace {

using settings::core::BlessedContextID;
using settings::core::Settings;
using settings::core::SettingsProperties;
using settings::core::exception::ErrorReadingSettingsData;

// Every check works below a node of its own at the root (one part, no dot), so checks do not
// see each other's values.
std::string groupOfThisCheck()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("krpraxConformance_") + test->test_suite_name() + test->name();
    // Googletest puts slashes in the names of parameterized tests, and these are replaced so that
    // the node name has none. The name must not contain a dot either, since a dot would split it
    // into several nodes.
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

// Writes a value at the "user" level through createAndSetValue. The last part of the path is the
// key and the parts before it name the node: "a.b.key" is read back as "key" from node "a.b". The
// defaults carry an empty value, so what is read later can only come from the properties.
void writeAsConfigurationDoes(const std::string& path, const boost::any& value)
{
    const SettingsProperties defaults{true, false, boost::any(), settings::core::ValidatorKind::None};
    const SettingsProperties properties{true, false, value, settings::core::ValidatorKind::None};
    Settings::createAndSetValue(path, defaults, properties, "user");
}

TEST(SettingsStore, TheBlessedRootIsThereAndIsTheSameNodeAtEveryCall)
{
    const auto root = Settings::getSettingsRoot(BlessedContextID);
    ASSERT_TRUE(root);
    // Compares the two handles themselves, so an equal copy of the root would not be enough.
    EXPECT_EQ(Settings::getSettingsRoot(BlessedContextID), root);
}

TEST(SettingsStore, ADottedPathCreatesTheNodesItNamesAndFindsThemAgain)
{
    const auto root = Settings::getSettingsRoot(BlessedContextID);
    const auto node = root->getNode(groupOfThisCheck() + ".kavlor.prax");
    ASSERT_TRUE(node);
    node->setAny("installationId", boost::any(std::u16string(u"id-1")), "user");
    // Looks the node up a second time instead of reusing the first handle, so the value has to
    // come from the store.
    const auto again = root->getNode(groupOfThisCheck() + ".kavlor.prax");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get<std::u16string>("installationId", ""), u"id-1");
    // A dotted path is relative to the node it is asked of.
    const auto step = root->getNode(groupOfThisCheck())->getNode("kavlor")->getNode("prax");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->get<std::u16string>("installationId", ""), u"id-1");
}

TEST(SettingsStore, AListOfPartsFindsNothingWhereNothingIsStored)
{
    const auto root = Settings::getSettingsRoot(BlessedContextID);
    // Unlike the dotted form, which creates the nodes it names, a lookup by list gives an empty
    // handle when a part is missing. This check therefore must not ask for its group by dotted
    // path first, or the second question would find it.
    EXPECT_FALSE(root->getNode(std::vector<std::string>{groupOfThisCheck(), "kavlor", "prax", "dataStreams"}));
    // Asking created nothing: the same question still finds nothing.
    EXPECT_FALSE(root->getNode(std::vector<std::string>{groupOfThisCheck()}));
}

TEST(SettingsStore, AListOfPartsFindsWhatADottedPathStored)
{
    const auto root = Settings::getSettingsRoot(BlessedContextID);
    writeAsConfigurationDoes(groupOfThisCheck() +
                                 ".kavlor.prax.g.dataStreams.KAVLOR_PRAX_FUNCTION_USAGE.functionWhiteList",
                             boost::any(std::u16string(u"*")));
    // The list stops one part short of the path written above, because functionWhiteList is the
    // key and not a node. The two forms have to lead to the same node.
    const auto node = root->getNode(std::vector<std::string>{groupOfThisCheck(), "kavlor", "prax", "g", "dataStreams",
                                                             "KAVLOR_PRAX_FUNCTION_USAGE"});
    ASSERT_TRUE(node);
    EXPECT_EQ(node->get<std::u16string>("functionWhiteList", ""), u"*");
}

TEST(SettingsStore, AMissingKeyReadsAsAnEmptyTextOrRaisesTheReadError)
{
    const auto node = Settings::getSettingsRoot(BlessedContextID)->getNode(groupOfThisCheck());
    // Two outcomes pass: an empty text, or ErrorReadingSettingsData. An exception of another type
    // is not caught here and fails the check.
    try {
        EXPECT_EQ(node->get<std::u16string>("nextStatusCheck", ""), u"");
    } catch (const ErrorReadingSettingsData&) {
        // Either is an absent value to the library.
    }
}

TEST(SettingsStore, AValueOfAnotherTypeRaisesTheReadErrorWithCode8)
{
    const auto node = Settings::getSettingsRoot(BlessedContextID)->getNode(groupOfThisCheck());
    // No conversion is expected on reading: the number 5 must not come back as "5", and even a
    // narrow string counts as another type than the UTF-16 text asked for.
    const std::vector<std::pair<const char*, boost::any>> others{
        {"anInt", boost::any(std::int32_t(5))},
        {"aBool", boost::any(true)},
        {"aDouble", boost::any(2.5)},
        {"aNarrowText", boost::any(std::string("narrow"))},
        {"aList", boost::any(std::vector<std::u16string>{u"a"})},
    };
    for (const auto& [key, value] : others) {
        SCOPED_TRACE(key);
        node->setAny(key, value, "user");
        try {
            node->get<std::u16string>(key, "");
            // Reached only when get returned normally. ADD_FAILURE does not end the test, so the
            // remaining types are still tried.
            ADD_FAILURE() << "read as text without an error";
        } catch (const ErrorReadingSettingsData& error) {
            EXPECT_EQ(error.code(), 8);
        }
    }
}

// Every type a configuration document can declare, scalar and list.
struct TypedValue {
    const char* type;
    boost::any value;
    // boost::any has no equality of its own and hides the type it holds, so each row carries a
    // function that knows the type to read and compare.
    bool (*sameAs)(const Settings& node, const std::string& key, const boost::any& value);
};

// Reads with exactly T and compares with the value that was written. Both get and any_cast can
// throw on another type, so the caller has to be ready for an exception as well as for false.
template <class T>
bool readsBackAs(const Settings& node, const std::string& key, const boost::any& value)
{
    return node.get<T>(key, "") == boost::any_cast<T>(value);
}

// T is deduced from the argument, and it fixes both the type stored in the any and the type read
// back. That is why the rows spell out their casts: a plain -8 would be stored and read as an int.
template <class T>
TypedValue typed(const char* type, T value)
{
    return {type, boost::any(std::move(value)), &readsBackAs<T>};
}

TEST(SettingsStore, EveryTypeTheLibraryWritesReadsBackAsThatType)
{
    // The numbers are chosen so that a narrower type, or a signed one of the same width, could not
    // hold them: -1600 needs more than 8 bits, -6400000000 more than 32, and 200 is above the int8
    // limit of 127. The fractions are exact in binary, so comparing with == is sound. The text
    // ends in a character that takes two UTF-16 units, and the string list has an empty item.
    const std::vector<TypedValue> values{
        typed("int8", std::int8_t(-8)),
        typed("int16", std::int16_t(-1600)),
        typed("int32", std::int32_t(-320000)),
        typed("int64", std::int64_t(-6400000000)),
        typed("uint8", std::uint8_t(200)),
        typed("uint16", std::uint16_t(60000)),
        typed("uint32", std::uint32_t(4000000000u)),
        typed("uint64", std::uint64_t(18000000000000000000u)),
        typed("float", 1.5f),
        typed("double", 2.25),
        typed("bool", true),
        typed("string", std::u16string(u"gr\u00fc\u00df \U0001F600")),
        typed("int8list", std::vector<std::int8_t>{1, -2}),
        typed("int16list", std::vector<std::int16_t>{3, -4}),
        typed("int32list", std::vector<std::int32_t>{5, -6}),
        typed("int64list", std::vector<std::int64_t>{7, -8}),
        typed("uint8list", std::vector<std::uint8_t>{9, 10}),
        typed("uint16list", std::vector<std::uint16_t>{11, 12}),
        typed("uint32list", std::vector<std::uint32_t>{13, 14}),
        typed("uint64list", std::vector<std::uint64_t>{15, 16}),
        typed("floatlist", std::vector<float>{0.5f}),
        typed("doublelist", std::vector<double>{0.25, 4}),
        typed("boollist", std::vector<bool>{true, false}),
        typed("stringlist", std::vector<std::u16string>{u"a", u""}),
    };
    const std::string group = groupOfThisCheck();
    for (const TypedValue& value : values) {
        SCOPED_TRACE(value.type);
        // The type name doubles as the key, giving paths such as group.prax_host.int8, so no row
        // overwrites the value of another.
        writeAsConfigurationDoes(group + ".prax_host." + value.type, value.value);
        const auto node = Settings::getSettingsRoot(BlessedContextID)->getNode(group + ".prax_host");
        // An exception from one type is turned into a failure under that type's trace, and the
        // loop goes on to the next.
        try {
            EXPECT_TRUE(value.sameAs(*node, value.type, value.value));
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not read back as its type: " << error.what();
        }
    }
}

TEST(SettingsStore, AWriteReplacesTheValueAndAnEmptyLevelReadsTheLatest)
{
    const std::string path = groupOfThisCheck() + ".kavlor.prax.g.nextStatusCheck";
    writeAsConfigurationDoes(path, boost::any(std::u16string(u"2017-03-02")));
    // The path already holds a value here, so createAndSetValue has to replace it and not only
    // fill in a missing one.
    writeAsConfigurationDoes(path, boost::any(std::u16string(u"2017-04-01")));
    const auto node = Settings::getSettingsRoot(BlessedContextID)->getNode(groupOfThisCheck() + ".kavlor.prax.g");
    // Reading with no level and reading at "user" must agree, as "user" is the level both writes
    // went to.
    EXPECT_EQ(node->get<std::u16string>("nextStatusCheck", ""), u"2017-04-01");
    EXPECT_EQ(node->get<std::u16string>("nextStatusCheck", "user"), u"2017-04-01");
}

TEST(SettingsStore, AnEmptyLevelReadsAValueSetAtAnyLevel)
{
    const auto node = Settings::getSettingsRoot(BlessedContextID)->getNode(groupOfThisCheck());
    // The value is set at "user" and read with an empty level, so the read has to find it without
    // being told where it is.
    node->setAny("installationId", boost::any(std::u16string(u"from-user")), "user");
    EXPECT_EQ(node->get<std::u16string>("installationId", ""), u"from-user");
}

// The library reads at the empty level and writes at "user": a value an installer left below
// must not shadow what the server sent since.
TEST(SettingsStore, AnEmptyLevelReadsTheValueOfTheHighestLevelThatHoldsOne)
{
    const std::string below = platformAdapter().settingsLevelBelowUser();
    const auto node = Settings::getSettingsRoot(BlessedContextID)->getNode(groupOfThisCheck());
    node->setAny("installerFirst", boost::any(std::u16string(u"2017-01-01")), below);
    EXPECT_EQ(node->get<std::u16string>("installerFirst", ""), u"2017-01-01");
    node->setAny("installerFirst", boost::any(std::u16string(u"2017-04-01")), "user");
    EXPECT_EQ(node->get<std::u16string>("installerFirst", ""), u"2017-04-01");
    node->setAny("userFirst", boost::any(std::u16string(u"2017-04-01")), "user");
    node->setAny("userFirst", boost::any(std::u16string(u"2017-01-01")), below);
    EXPECT_EQ(node->get<std::u16string>("userFirst", ""), u"2017-04-01");
}

// A configuration answer may name groups without a name ("a..b"): each empty part is a node
// of its own, so what is stored there is found where the answer put it.
TEST(SettingsStore, ADottedPathWithEmptyPartsKeepsThemAsNamelessNodes)
{
    const auto root = Settings::getSettingsRoot(BlessedContextID);
    writeAsConfigurationDoes(groupOfThisCheck() + ".a..b.key", boost::any(std::u16string(u"nameless")));
    const auto written = root->getNode(std::vector<std::string>{groupOfThisCheck(), "a", "", "b"});
    ASSERT_TRUE(written) << "not stored below the nameless node";
    EXPECT_EQ(written->get<std::u16string>("key", ""), u"nameless");
    EXPECT_FALSE(root->getNode(std::vector<std::string>{groupOfThisCheck(), "a", "b"}));
    const auto dotted = root->getNode(groupOfThisCheck() + ".a..b");
    ASSERT_TRUE(dotted);
    EXPECT_EQ(dotted->get<std::u16string>("key", ""), u"nameless");
}

TEST(SettingsStore, AValueWrittenOnOneThreadIsReadOnAnother)
{
    const std::string path = groupOfThisCheck() + ".kavlor.prax.settingsGroup";
    // Joining at once ends the write before the read below starts, so this checks that values are
    // not kept per thread, not what happens when two threads use the store together. The join also
    // keeps the captured path valid while the thread runs.
    std::thread([&path] { writeAsConfigurationDoes(path, boost::any(std::u16string(u"g"))); }).join();
    const auto node = Settings::getSettingsRoot(BlessedContextID)->getNode(groupOfThisCheck() + ".kavlor.prax");
    EXPECT_EQ(node->get<std::u16string>("settingsGroup", ""), u"g");
}

}  // namespace
}  // namespace krprax::conformance
