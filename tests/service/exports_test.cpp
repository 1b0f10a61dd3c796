// SPDX-License-Identifier: MIT
// The built shared library as a host loads it: exactly the agreed symbols are exported,
// with build facts of the agreed form, and the entry function hands out service objects.
#include "krprax_build_config.hpp"
#include "support/exportedSymbols.hpp"
#include "support/runProcess.hpp"
#include <krprax/host/prax_service.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Opens the shared library by path and checks it from outside, as its host would. Each fixture
// object holds its own handle: SetUp ends a test early with the loader's message if opening
// failed, and TearDown closes it after the test body. The tests find variables and functions
// through that handle, while the export list is read from the library's path.
class LoadedLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(handle, nullptr) << dlerror(); }
    void TearDown() override
    {
        if (handle) {
            dlclose(handle);
        }
    }
    const char* dataSymbol(const char* name) const
    {
        // dlsym gives the address of the exported variable, itself a pointer, so one more
        // dereference yields the text.
        const auto* symbol = static_cast<const char* const*>(dlsym(handle, name));
        return symbol ? *symbol : nullptr;
    }

    // RTLD_NOW resolves undefined functions here, so a missing one fails the load and not a later
    // call.
    void* handle = dlopen(KRPRAX_IMPL_PATH, RTLD_NOW | RTLD_LOCAL);
};

TEST_F(LoadedLibrary, ExportsExactlyTheEntryFunctionTheGlobConversionAndTheBuildFacts)
{
    const std::set<std::string> expected = {
        "praxLoadServiceImpl",
        "praxImplVersion",
        "libkrprax_impl_version",
        "libkrprax_impl_relative_path",
        "libkrprax_impl_build_date",
        "prax::glob2regex(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >)",
    };
    EXPECT_EQ(krprax::test::exportedSymbols(KRPRAX_IMPL_PATH), expected);
}

TEST_F(LoadedLibrary, BuildFactsHaveTheirAgreedForm)
{
    const char* version = dataSymbol("libkrprax_impl_version");
    const char* relativePath = dataSymbol("libkrprax_impl_relative_path");
    const char* buildDate = dataSymbol("libkrprax_impl_build_date");
    ASSERT_NE(version, nullptr);
    ASSERT_NE(relativePath, nullptr);
    ASSERT_NE(buildDate, nullptr);
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << version;
    const auto versionFunction = reinterpret_cast<PraxImplVersionFn>(dlsym(handle, "praxImplVersion"));
    ASSERT_NE(versionFunction, nullptr) << dlerror();
    EXPECT_STREQ(versionFunction(), version);
    EXPECT_STREQ(relativePath, krprax::build::relativePath);
    // The form of __DATE__: "Mmm dd yyyy", a day below 10 padded with a space.
    EXPECT_TRUE(
        std::regex_match(buildDate, std::regex(R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d \d{4})")))
        << buildDate;
}

TEST_F(LoadedLibrary, EveryEntryCallReturnsANewServiceObjectTheCallerDeletes)
{
    const auto load = reinterpret_cast<PraxLoadServiceImplFn>(dlsym(handle, "praxLoadServiceImpl"));
    ASSERT_NE(load, nullptr) << dlerror();
    // Both objects are deleted when the body ends, before TearDown's dlclose can unmap their code.
    std::unique_ptr<prax::detail::PRAXService> first(load());
    std::unique_ptr<prax::detail::PRAXService> second(load());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
}

// HTTP is the host's client's: the module needs neither curl nor a TLS library of its own
// (curl once came in for a trace line's URL, and with it a closure of 28 more objects).
TEST(BuiltLibrary, LinksNoHttpOrTlsLibrary)
{
    const krprax::test::ProcessResult dynamic =
        krprax::test::runProcess("/usr/bin/readelf", {"--wide", "--dynamic", KRPRAX_IMPL_PATH});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
    std::istringstream lines(dynamic.out);
    std::size_t needed = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t name = line.find("Shared library: [");
        if (name == std::string::npos) {
            continue;
        }
        ++needed;
        for (const char* forbidden : {"libcurl", "libssl", "libcrypto", "libnghttp", "libssh"}) {
            EXPECT_EQ(line.find(forbidden, name), std::string::npos) << line;
        }
    }
    EXPECT_GT(needed, 0U) << "no dependency read, so the test proves nothing:\n" << dynamic.out;
}

}  // namespace
