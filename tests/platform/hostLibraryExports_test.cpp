// SPDX-License-Identifier: MIT
// libkrprax_host.so exports its API and nothing else: no Boost or standard library code a
// host could bind its own symbols to, no routine of the platform's inside.
#include "support/exportedSymbols.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace {

// Every word of the headers that declare the API: src/host/ and the control header.
std::set<std::string> apiWords()
{
    namespace fs = std::filesystem;
    const fs::path source(KRPRAX_SOURCE_DIR);
    std::vector<fs::path> headers{source / "platform" / "control.hpp"};
    for (const auto& entry : fs::directory_iterator(source / "src" / "host")) {
        headers.push_back(entry.path());
    }
    std::set<std::string> words;
    static const std::regex word("[A-Za-z_][A-Za-z_0-9]*");
    for (const fs::path& header : headers) {
        std::ifstream in(header);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
            words.insert(it->str());
        }
    }
    return words;
}

// The parts of a symbol's qualified name: "typeinfo for a::B<int>::c(int) const" gives
// a, B, c. Template arguments, parameters and ABI tags are not part of the name.
std::vector<std::string> nameParts(std::string symbol)
{
    for (const char* prefix : {"typeinfo name for ", "typeinfo for ", "vtable for "}) {
        if (symbol.rfind(prefix, 0) == 0) {
            symbol.erase(0, std::string(prefix).size());
        }
    }
    std::string name;
    int nesting = 0;
    for (const char c : symbol) {
        if (c == '<' || c == '[') {
            ++nesting;
        } else if (c == '>' || c == ']') {
            --nesting;
        } else if (c == '(' && nesting == 0) {
            break;
        } else if (nesting == 0) {
            name += c;
        }
    }
    std::vector<std::string> parts;
    static const std::regex separator("::");
    for (std::sregex_token_iterator it(name.begin(), name.end(), separator, -1), end; it != end; ++it) {
        std::string part = *it;
        part.erase(0, part.find_first_not_of('~'));
        parts.push_back(part.rfind("operator", 0) == 0 ? "operator" : part);
    }
    return parts;
}

TEST(HostLibraryExports, EverySymbolIsNamedByTheApiHeaders)
{
    const auto symbols = krprax::test::exportedSymbols(KRPRAX_HOST_PATH);
    ASSERT_FALSE(symbols.empty()) << "nm found no symbols in " << KRPRAX_HOST_PATH;
    const auto words = apiWords();
    for (const std::string& symbol : symbols) {
        EXPECT_EQ(symbol.rfind("boost::", 0), std::string::npos) << symbol;
        EXPECT_EQ(symbol.rfind("std::", 0), std::string::npos) << symbol;
        for (const std::string& part : nameParts(symbol)) {
            EXPECT_TRUE(words.count(part)) << symbol << ": \"" << part << "\" is not declared by the API";
        }
    }
}

// The other half, that every API function is exported, the linker checks: prax-host, the
// tests and the system library link against libkrprax_host.so alone. Type information is
// not named in a header but must cross: the system catches and compares the platform's types.
TEST(HostLibraryExports, TypeInformationOfTheApiClassesCrosses)
{
    const auto symbols = krprax::test::exportedSymbols(KRPRAX_HOST_PATH);
    for (const char* symbol : {"typeinfo for foundation::msg_svc::exchange::Message",
                               "typeinfo for settings::core::exception::ErrorReadingSettingsData",
                               "vtable for foundation::msg_svc::exchange::DefaultMessageQueue"}) {
        EXPECT_TRUE(symbols.count(symbol)) << symbol;
    }
}

}  // namespace
