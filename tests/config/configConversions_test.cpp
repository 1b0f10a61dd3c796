// SPDX-License-Identifier: MIT
// Every type name of the configuration document, scalar and list: what is written, with
// which exact type, or why the key fails.
#include "ConfigFixture.hpp"

#include "config/convertConfigValue.hpp"
#include "support/GermanGlobalLocale.hpp"

#include <boost/property_tree/exceptions.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

namespace krprax::test {
namespace {

using prax::detail::ConfigValue;
using V = ConfigValue;
using krprax::test::GermanGlobalLocale;

// Fails means the walk throws ptree_bad_data and stores nothing, while WritesNothing means it ends
// without an exception and the key is still absent.
enum class Outcome { Writes, WritesNothing, Fails };

// expected holds a value only when outcome is Writes. The other two makers leave it as nullopt,
// and expectConversions dereferences it only after both of those outcomes have moved on to the
// next row.
struct ConversionRow {
    std::string type;
    bool isList;
    std::vector<std::string> texts;
    Outcome outcome;
    std::optional<ConfigValue> expected;
};

ConversionRow writes(std::string type, bool isList, std::vector<std::string> texts, ConfigValue expected)
{
    return {std::move(type), isList, std::move(texts), Outcome::Writes, std::move(expected)};
}
// Failing rows are lists by construction. A scalar text that does not convert is written as the
// type's zero instead, so "12x" as int32 gives 0, while the list "1", "12x" throws.
ConversionRow fails(std::string type, std::vector<std::string> texts)
{
    return {std::move(type), true, std::move(texts), Outcome::Fails, std::nullopt};
}
// Scalars by construction: an invalid date in a list is dropped and the rest of the list is still
// written.
ConversionRow writesNothing(std::string type, std::vector<std::string> texts)
{
    return {std::move(type), false, std::move(texts), Outcome::WritesNothing, std::nullopt};
}

// Texts go into the markup unescaped, so a row must not hold "<" or "&". A scalar row has no
// isList attribute at all, which also covers the default.
std::string keyDocument(const ConversionRow& row)
{
    std::string document =
        "<settings name=\"t\"><key name=\"k\" type=\"" + row.type + "\"" + (row.isList ? " isList=\"true\"" : "") + ">";
    for (const std::string& text : row.texts) {
        document += "<value>" + text + "</value>";
    }
    return document + "</key></settings>";
}

class ConfigConversions : public ConfigFixture {
protected:
    void expectConversions(const std::vector<ConversionRow>& rows)
    {
        for (const ConversionRow& row : rows) {
            // All rows share the path t and the name k. Without the reset, a value left by the
            // previous row would break the check that a failing row stores nothing.
            krprax::platform::resetSettings();
            const std::string document = keyDocument(row);
            if (row.outcome == Outcome::Fails) {
                // respond lets the exception through to the caller, so its exact type can be
                // checked here.
                EXPECT_THROW(respond(200, document), boost::property_tree::ptree_bad_data) << document;
                EXPECT_TRUE(storedAt({"t"}, "k").empty()) << document;
                continue;
            }
            // A failed ASSERT returns from this helper, so the remaining rows of the table are not
            // run.
            ASSERT_NO_THROW(respond(200, document)) << document;
            if (row.outcome == Outcome::WritesNothing) {
                EXPECT_TRUE(storedAt({"t"}, "k").empty()) << document;
                continue;
            }
            const auto node = root()->getNode(std::vector<std::string>{"t"});
            ASSERT_TRUE(node) << document;
            // The alternative held by expected decides the type T that the stored value is read
            // back as. A row with std::int8_t{65} therefore reads an int8_t, and a row with a
            // u16string reads a u16string.
            std::visit(
                [&](const auto& expected) {
                    using T = std::decay_t<decltype(expected)>;
                    EXPECT_EQ(node->get<T>("k", "user"), expected) << document;
                },
                *row.expected);
        }
    }
};

// Spelling out T fixes the vector type that goes into the variant. The items are constants in a
// braced list, so one that does not fit T, such as 200 for std::int8_t, does not compile.
template <class T>
std::vector<T> list(std::initializer_list<T> items)
{
    return std::vector<T>(items);
}

// For numbers the rows pair the limits of a type with texts just outside them. As a scalar, 128
// for int8 and -1 for uint8 are written as 0, neither wrapped nor clamped. In a list one such item
// fails the key, and for uint32 even "-0" does. Blanks around a number are accepted, so " 42 "
// gives 42.
std::vector<ConversionRow> conversionRows()
{
    return {
        writes("int8", false, {"65"}, V(std::int8_t{65})),
        writes("int8", false, {"-128"}, V(std::int8_t{-128})),
        writes("int8", false, {"128"}, V(std::int8_t{0})),
        writes("int8", false, {"A"}, V(std::int8_t{0})),
        writes("int8", true, {"1", "-2"}, V(list<std::int8_t>({1, -2}))),
        fails("int8", {"1", "200"}),
        writes("int16", false, {"-32768"}, V(std::int16_t{-32768})),
        writes("int16", false, {"40000"}, V(std::int16_t{0})),
        writes("int16", true, {"7"}, V(list<std::int16_t>({7}))),
        writes("int32", false, {"2147483647"}, V(std::int32_t{2147483647})),
        writes("int32", false, {"12x"}, V(std::int32_t{0})),
        writes("int32", false, {" 42 "}, V(std::int32_t{42})),
        writes("int32", true, {}, V(std::vector<std::int32_t>{})),
        fails("int32", {"1", "12x"}),
        writes("int64", false, {"-9223372036854775808"}, V(std::numeric_limits<std::int64_t>::min())),
        writes("int64", true, {"1", "9223372036854775807"}, V(list<std::int64_t>({1, 9223372036854775807}))),
        writes("uint8", false, {"255"}, V(std::uint8_t{255})),
        writes("uint8", false, {"300"}, V(std::uint8_t{0})),
        writes("uint8", false, {"-1"}, V(std::uint8_t{0})),
        writes("uint8", true, {"0", "66"}, V(list<std::uint8_t>({0, 66}))),
        fails("uint8", {"256"}),
        writes("uint16", false, {"65535"}, V(std::uint16_t{65535})),
        writes("uint16", false, {"-1"}, V(std::uint16_t{0})),
        fails("uint16", {"1", "-1"}),
        writes("uint32", false, {"4294967295"}, V(std::uint32_t{4294967295u})),
        writes("uint32", false, {"-1"}, V(std::uint32_t{0})),
        fails("uint32", {"-0"}),
        writes("uint64", false, {"18446744073709551615"}, V(std::numeric_limits<std::uint64_t>::max())),
        writes("uint64", false, {"-1"}, V(std::uint64_t{0})),
        writes("uint64", true, {"5"}, V(list<std::uint64_t>({5}))),
        fails("uint64", {"-5"}),
        writes("float", false, {"1.5"}, V(1.5f)),
        writes("float", false, {"abc"}, V(0.0f)),
        writes("float", true, {"0.25", "-2e3"}, V(list<float>({0.25f, -2000.0f}))),
        writes("double", false, {"0.1"}, V(0.1)),
        writes("double", true, {"1e308", "-0.5"}, V(list<double>({1e308, -0.5}))),
        fails("double", {"2.5", "x"}),
        writes("bool", false, {"true"}, V(true)),
        writes("bool", false, {"0"}, V(false)),
        writes("bool", false, {"yes"}, V(false)),
        writes("bool", true, {"true", "0", "1"}, V(std::vector<bool>{true, false, true})),
        fails("bool", {"maybe"}),
        writes("string", false, {"h\xc3\xa9llo \xe2\x9c\x93"}, V(std::u16string(u"h\u00e9llo \u2713"))),
        writes("string", false, {""}, V(std::u16string())),
        writes("string", true, {"a", "", "\xf0\x9f\x98\x80"}, V(list<std::u16string>({u"a", u"", u"\U0001F600"}))),
        writes("date", false, {"2017-09-01"}, V(std::u16string(u"2017-09-01"))),
        writesNothing("date", {"tomorrow"}),
        writes("date", true, {"2017-09-01", "tomorrow"}, V(list<std::u16string>({u"2017-09-01"}))),
    };
}

TEST_F(ConfigConversions, ConvertsEveryTypeNameAsDeclared)
{
    expectConversions(conversionRows());
}

// The service writes classic numbers: a host's comma locale changes no row, and a text in
// the host's own format is not a number.
TEST_F(ConfigConversions, ConvertsTheSameUnderTheHostsCommaLocale)
{
    const auto german = GermanGlobalLocale::locale();
    if (!german) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed and cannot be generated without root";
    }
    // The shared table is extended with numbers that a comma locale would group or split
    // differently. "0,25" must give 0.0 and not 0.25, and "1.234" as int32 must give 0, neither 1
    // nor 1234.
    std::vector<ConversionRow> rows = conversionRows();
    rows.push_back(writes("double", false, {"1234567.25"}, V(1234567.25)));
    rows.push_back(writes("double", false, {"0,25"}, V(0.0)));
    rows.push_back(writes("int32", false, {"1.234"}, V(std::int32_t{0})));
    rows.push_back(writes("uint64", true, {"1234567"}, V(list<std::uint64_t>({1234567}))));
    // A named object, so that it lasts until the test ends. A temporary would be gone before
    // expectConversions runs.
    const GermanGlobalLocale hostLocale(*german);
    expectConversions(rows);
}

// A value that is no boolean, such as "yes" or the empty text, does not fail the key: it is read
// as false and the key is written as a scalar.
TEST_F(ConfigConversions, ReadsIsListAsABoolean)
{
    struct Row {
        const char* isList;
        bool list;
    };
    for (const Row& row : {Row{"1", true}, Row{"false", false}, Row{"yes", false}, Row{"", false}}) {
        krprax::platform::resetSettings();
        respond(200, std::string("<settings><key name='k' type='int16' isList='") + row.isList +
                         "'><value>3</value></key></settings>");
        const boost::any stored = storedAt({}, "k");
        // The two checks together also catch a missing key: an empty boost::any reports the type
        // void, which matches neither, so one of them fails in each row.
        EXPECT_EQ(stored.type() == typeid(std::vector<std::int16_t>), row.list) << row.isList;
        EXPECT_EQ(stored.type() == typeid(std::int16_t), !row.list) << row.isList;
    }
}

}  // namespace
}  // namespace krprax::test
