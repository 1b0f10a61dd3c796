// SPDX-License-Identifier: MIT
#include <krprax/host/i18n.hpp>
#include <krprax/host/settings.hpp>

#include "support/ScratchMount.hpp"
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using settings::core::Settings;

// Saves the settings store as XML, loads it back and checks that values keep their exact type and
// content and that unusable files are refused. boost::any hides the type of a value, so each entry
// carries a comparison function made for that type; this lets one loop write and check the whole
// list from everyType(). The store is shared by the process, so the fixture resets it before and
// after each test and deletes the file. Loading replaces the store, but a refused file must leave
// it as it was.
struct TypedValue {
    std::string key;
    boost::any value;
    std::function<bool(const boost::any&, const boost::any&)> same;
};

// Compares the exact type and the value; floats bit for bit, so -0.0 and NaN count too.
template <class T>
bool sameValue(const boost::any& expected, const boost::any& actual)
{
    // Checked first because any_cast to a reference throws on another type. An int32 that comes
    // back as an int64 of equal value therefore counts as different.
    if (actual.type() != typeid(T)) {
        return false;
    }
    const T& want = boost::any_cast<const T&>(expected);
    const T& got = boost::any_cast<const T&>(actual);
    if constexpr (std::is_floating_point_v<T>) {
        return std::memcmp(&want, &got, sizeof(T)) == 0;
    } else {
        // Vectors of floats end up here too, since the test above looks at T itself; their
        // elements are compared with ==.
        return want == got;
    }
}

// T is deduced from the argument, so the type written at the call decides what is stored:
// std::int8_t{-128} gives an int8 entry compared by sameValue<std::int8_t>, where a plain -128
// would give an int.
template <class T>
TypedValue typed(const std::string& key, const T& value)
{
    return {key, value, &sameValue<T>};
}

// Picks values at the edges, where a text format loses something: integer limits, the smallest
// denormal, negative zero, infinity, and empty strings and lists. 0.1 and 1/3 come back exactly
// only if enough digits are written, 9 for a float and 17 for a double. The blanks include CR LF,
// which an XML parser turns into a bare LF unless the CR is written as a character reference.
std::vector<TypedValue> everyType()
{
    // Holds letters beyond ASCII, a character that takes a surrogate pair in UTF-16, and the five
    // characters with a meaning in XML markup.
    const std::u16string nonAscii = u"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600 <&> \"'";
    return {
        typed("int8", std::int8_t{-128}),
        typed("uint8", std::uint8_t{255}),
        typed("int16", std::int16_t{-32768}),
        typed("uint16", std::uint16_t{65535}),
        typed("int32", std::numeric_limits<std::int32_t>::min()),
        typed("uint32", std::numeric_limits<std::uint32_t>::max()),
        typed("int64", std::numeric_limits<std::int64_t>::min()),
        typed("uint64", std::numeric_limits<std::uint64_t>::max()),
        typed("float", 0.1f),
        typed("floatTiny", std::numeric_limits<float>::denorm_min()),
        typed("double", 0.1),
        typed("doubleNegativeZero", -0.0),
        typed("doubleMax", std::numeric_limits<double>::max()),
        typed("doubleInfinity", -std::numeric_limits<double>::infinity()),
        typed("bool", false),
        typed("u16string", nonAscii),
        typed("u16stringBlanks", std::u16string(u"  two\nlines\tand\r\nblanks  ")),
        typed("u16stringEmpty", std::u16string()),
        typed("string", std::string("narrow \xc3\xa9 text")),
        typed("int8s", std::vector<std::int8_t>{-1, 0, 127}),
        typed("uint8s", std::vector<std::uint8_t>{0, 200}),
        typed("int16s", std::vector<std::int16_t>{-300}),
        typed("uint16s", std::vector<std::uint16_t>{}),
        typed("int32s", std::vector<std::int32_t>{1, 2, 3}),
        typed("uint32s", std::vector<std::uint32_t>{4000000000u}),
        typed("int64s", std::vector<std::int64_t>{-9000000000000000000}),
        typed("uint64s", std::vector<std::uint64_t>{18000000000000000000u}),
        typed("floats", std::vector<float>{1.0f / 3.0f, -2.5e-30f}),
        typed("doubles", std::vector<double>{1.0 / 3.0, 6.02214076e23}),
        typed("bools", std::vector<bool>{true, false, true}),
        typed("u16strings", std::vector<std::u16string>{nonAscii, u"", u"plain"}),
        typed("u16stringsEmpty", std::vector<std::u16string>{}),
    };
}

class SettingsPersistenceTest : public ::testing::Test {
protected:
    void SetUp() override { krprax::platform::resetSettings(); }
    void TearDown() override
    {
        krprax::platform::resetSettings();
        // remove() just returns false if there is no file, so tests that do not write one need no
        // special case.
        std::filesystem::remove(file_);
    }

    static boost::shared_ptr<Settings> root() { return Settings::getSettingsRoot(settings::core::BlessedContextID); }

    // The temporary stream is flushed and closed at the end of the statement, so the text is
    // complete before a load opens the file.
    void writeFile(const std::string& text) const { std::ofstream(file_) << text; }

    // The process id keeps test programs that run at the same time apart. Tests within one process
    // share the name, which is why TearDown deletes the file.
    const std::string file_ =
        (std::filesystem::temp_directory_path() / ("krprax-settings-" + std::to_string(::getpid()) + ".xml")).string();
};

TEST_F(SettingsPersistenceTest, SaveThenLoadGivesBackEveryTypedValue)
{
    const auto values = everyType();
    // The two dots in a row make an empty path part, as the list form of the path below spells
    // out. It has to survive the round trip as a node without a name.
    const auto node = root()->getNode("kavlor.prax..group");
    for (const TypedValue& entry : values) {
        node->setAny(entry.key, entry.value, "user");
    }
    // The same key now has the int32 minimum at user level and 5 at factory level, and the file
    // has to keep both apart.
    node->setAny("int32", std::int32_t{5}, "factory");
    krprax::platform::saveSettings(file_);
    krprax::platform::resetSettings();
    // The list form of getNode gives null for a missing node. This proves that the store is empty,
    // so the values checked below can come from nowhere but the file.
    ASSERT_FALSE(root()->getNode(std::vector<std::string>{"kavlor"}));

    krprax::platform::loadSettings(file_);
    const auto loaded = root()->getNode(std::vector<std::string>{"kavlor", "prax", "", "group"});
    ASSERT_TRUE(loaded);
    for (const TypedValue& entry : values) {
        EXPECT_TRUE(entry.same(entry.value, loaded->getAny(entry.key, "user"))) << entry.key;
    }
    EXPECT_EQ(loaded->get<std::int32_t>("int32", "factory"), 5);
    // The key with values at two levels counts once, so the sizes match.
    EXPECT_EQ(loaded->keys().size(), values.size());
}

TEST_F(SettingsPersistenceTest, NotANumberSurvivesARoundTrip)
{
    root()->setAny("nan", std::numeric_limits<double>::quiet_NaN(), "user");
    krprax::platform::saveSettings(file_);
    krprax::platform::loadSettings(file_);
    EXPECT_TRUE(std::isnan(root()->get<double>("nan", "")));
}

TEST_F(SettingsPersistenceTest, MissingFileLeavesTheStoreEmpty)
{
    // This value has to vanish: a missing file is no error but stands for an empty store.
    root()->setAny("stale", true, "user");
    krprax::platform::loadSettings(file_ + ".absent");
    EXPECT_TRUE(root()->keys().empty());
    EXPECT_TRUE(root()->childNames().empty());
}

TEST_F(SettingsPersistenceTest, BadFileRaisesAClearErrorAndKeepsTheStore)
{
    // The entries cover unclosed elements, a number out of range (int8 ends at 127), a minus sign
    // on an unsigned type, a word that is no bool, an unknown type, an unknown level, a missing
    // key, a node name with the dot that separates path parts, and a wrong root element.
    const std::vector<std::string> badFiles{
        "<settings><node name='a'>",
        "<settings><value key='k' level='user' type='int8'>300</value></settings>",
        "<settings><value key='k' level='user' type='uint32'>-1</value></settings>",
        "<settings><value key='k' level='user' type='bool'>yes</value></settings>",
        "<settings><value key='k' level='user' type='complex'>1</value></settings>",
        "<settings><value key='k' level='everywhere' type='int8'>1</value></settings>",
        "<settings><value level='user' type='int8'>1</value></settings>",
        "<settings><node name='a.b'/></settings>",
        "<other/>",
    };
    root()->setAny("kept", std::int32_t{1}, "user");
    for (const std::string& text : badFiles) {
        writeFile(text);
        try {
            krprax::platform::loadSettings(file_);
            // ADD_FAILURE lets the loop go on to the other texts, where FAIL would end the test.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(file_), std::string::npos) << error.what();
        }
        // Loading is all or nothing: clearing the store before the file has proved good would lose
        // this value.
        EXPECT_EQ(root()->get<std::int32_t>("kept", ""), 1) << text;
    }
}

// Each would overflow the XML reader's stack or slip a document type past a scanner that
// only counts tags; the gate refuses them before the reader sees them.
TEST_F(SettingsPersistenceTest, HostileFileIsRefusedBeforeItIsParsed)
{
    // Each level adds 15 characters, which makes 1.5 million in all. The elements are left open
    // because the file must be refused long before its end.
    std::string deep;
    for (int level = 0; level < 100000; ++level) {
        deep += "<node name='n'>";
    }
    // In the second entry the double quote is not closed by the single one, so a scanner that
    // mixes them up would misjudge where tags begin. The fourth hides a closing tag in a comment
    // inside the document type. In the fifth, &b; would expand to 4 * 8 = 32 letters, harmless in
    // size, yet a document type is refused as such. XML does not allow character 0 even as a
    // reference.
    const std::vector<std::pair<std::string, std::string>> hostile{
        {"<settings>" + deep, "deeper than"},
        {"<settings><node name=\"q'>" + deep, "not well-formed"},
        {"<settings'>" + deep, "not well-formed"},
        {"<!DOCTYPE settings [<!-- </settings> -->]><settings>" + deep, "document type"},
        {"<!DOCTYPE settings [<!ENTITY a 'aaaaaaaa'><!ENTITY b '&a;&a;&a;&a;'>]><settings>&b;</settings>",
         "document type"},
        {"<settings><value key='k' level='user' type='string'>&#0;</value></settings>", "invalid character"},
    };
    for (const auto& [text, reason] : hostile) {
        writeFile(text);
        try {
            krprax::platform::loadSettings(file_);
            // Cuts the text to 80 characters to keep the huge inputs out of the test log.
            ADD_FAILURE() << "accepted: " << text.substr(0, 80);
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
        }
    }
}

// A file that loads can be saved again: the reader refuses nodes nested deeper than the
// writer writes.
TEST_F(SettingsPersistenceTest, PathPartsAreBoundedAlikeOnSaveAndLoad)
{
    // Joins the parts with dots, so pathOf(3) gives "p.p.p".
    const auto pathOf = [](std::size_t parts) {
        std::string path = "p";
        for (std::size_t i = 1; i < parts; ++i) {
            path += ".p";
        }
        return path;
    };
    // 64 parts are the most that must work, both when saving and when loading.
    root()->getNode(pathOf(64))->setAny("list", std::vector<std::int32_t>{1, 2}, "user");
    krprax::platform::saveSettings(file_);
    krprax::platform::loadSettings(file_);
    EXPECT_EQ(root()->getNode(pathOf(64))->get<std::vector<std::int32_t>>("list", ""),
              (std::vector<std::int32_t>{1, 2}));

    std::string tooDeep = "<settings>";
    // 65 nested nodes are one more than the path that has just been loaded. The tags are closed
    // properly, so depth is the one reason left to refuse the file.
    for (int level = 0; level < 65; ++level) {
        tooDeep += "<node name='p'>";
    }
    for (int level = 0; level < 65; ++level) {
        tooDeep += "</node>";
    }
    writeFile(tooDeep + "</settings>");
    EXPECT_THROW(krprax::platform::loadSettings(file_), std::runtime_error);
}

TEST_F(SettingsPersistenceTest, ValueOfAnUnknownTypeIsNotSavedSilently)
{
    // A type local to this test, so the writer cannot have a name for it.
    struct Opaque {};
    root()->getNode("a.b")->setAny("opaque", Opaque{}, "user");
    EXPECT_THROW(krprax::platform::saveSettings(file_), std::runtime_error);
    // The failed save must not leave even a partial file, which a later load would take for the
    // real settings.
    EXPECT_FALSE(std::filesystem::exists(file_));
}

}  // namespace
