// SPDX-License-Identifier: MIT
// The Debian packages built from this source: lintian finds nothing to complain about, the
// files sit where Debian wants them, and prax-host unpacked into a scratch root plays its
// session from there against the collector running in this test.
#include "support/TemporaryFolder.hpp"
#include "support/runProcess.hpp"

#include "collector/Collector.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace krprax::test {
namespace {

namespace fs = std::filesystem;

const std::string multiarch = KRPRAX_MULTIARCH;
// Installed paths are kept without a leading slash, because joining an absolute path to the
// scratch root with the / operator would discard the root and look at the running system instead.
const std::string libdir = "usr/lib/" + multiarch;
const std::vector<std::string> packageNames{"libkrprax-host1", "krprax-plugin", "libkrprax-dev", "krprax-tools"};

class Packages : public ::testing::Test {
protected:
    // Both a skip and a failed ASSERT here keep the test body from running, so the tests can rely
    // on files_ holding all four packages.
    void SetUp() override
    {
        for (const char* tool : {"/usr/bin/dpkg-deb", "/usr/bin/lintian"}) {
            if (!fs::exists(tool)) {
                GTEST_SKIP() << tool << " is missing: the packages are not checked";
            }
        }
        const fs::path folder = fs::path(PACKAGE_BUILD_DIR) / "packages";
        for (const std::string& name : packageNames) {
            // For example "libkrprax-host1_1.0.0-1_amd64.deb"; a new package version has to be
            // entered here and in the expected dependencies below.
            const fs::path file = folder / (name + "_1.0.0-1_amd64.deb");
            ASSERT_TRUE(fs::exists(file)) << file;
            files_[name] = file.string();
        }
    }

    std::string control(const std::string& package, const std::string& field) const
    {
        // Asked for a single field, dpkg-deb prints its value without the field's name, so callers
        // can search the result directly. A package name that is not in files_ makes at() throw.
        const ProcessResult result = runProcess("/usr/bin/dpkg-deb", {"--field", files_.at(package), field});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }

    // The lines lintian prints for every package, run with `options`.
    std::vector<std::string> lintian(std::vector<std::string> options) const
    {
        // The package files go behind the options, and one lintian run covers them all.
        for (const auto& [name, file] : files_) {
            options.push_back(file);
        }
        // The exit code is left to show nothing here: callers judge by the lines, which come from
        // both output streams so that a complaint on either is seen.
        const ProcessResult result = runProcess("/usr/bin/lintian", options, {}, {}, std::chrono::seconds(280));
        EXPECT_FALSE(result.timedOut);
        std::vector<std::string> lines;
        std::istringstream text(result.out + result.err);
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Package name to the path of its .deb file, filled by SetUp.
    std::map<std::string, std::string> files_;
};

TEST_F(Packages, LintianFindsNoErrorAndNoWarning)
{
    // rfind with position 0 can match only at the start of the line, so this tests for a prefix: a
    // line beginning "W: " fails, one that merely contains it does not.
    for (const std::string& line : lintian({"--no-cfg"})) {
        EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
    }
}

TEST_F(Packages, LintianShowsNoHardeningTagEvenPedantically)
{
    // These options add the informational and pedantic tags, which have other prefixes than errors
    // and warnings, so the tag names are searched for anywhere in the line. "hardening-" stands
    // for the whole family of tags that begin so.
    for (const std::string& line : lintian({"--no-cfg", "-I", "--pedantic"})) {
        for (const char* tag : {"hardening-", "no-symbols-control-file", "symbols-file-missing"}) {
            EXPECT_EQ(line.find(tag), std::string::npos) << line;
        }
    }
}

// Every shipped ELF file: full RELRO, immediate binding, and libc's checked variants of the
// fortifiable calls it makes (read from its dynamic section and symbols, as hardening-check does).
TEST_F(Packages, EveryShippedBinaryIsBuiltWithDebiansHardeningFlags)
{
    TemporaryFolder folder;
    const fs::path root = folder.path() / "root";
    for (const auto& [name, file] : files_) {
        ASSERT_EQ(runProcess("/usr/bin/dpkg-deb", {"--extract", file, root.string()}).exitCode, 0) << name;
    }
    std::size_t checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // is_regular_file() follows symbolic links, so without the second condition a library
        // would be counted again through each link to it and the total below would be wrong.
        if (!entry.is_regular_file() || entry.is_symlink()) {
            continue;
        }
        const ProcessResult header = runProcess("/usr/bin/readelf", {"--file-header", entry.path().string()});
        if (header.exitCode != 0) {
            continue;  // not an ELF file
        }
        ++checked;
        const std::string file = entry.path().lexically_relative(root).string();
        // Without --wide, readelf shortens long symbol names, and the searches below could miss
        // their text.
        const std::string program =
            runProcess("/usr/bin/readelf", {"--wide", "--program-headers", entry.path().string()}).out;
        const std::string dynamic = runProcess("/usr/bin/readelf", {"--wide", "--dynamic", entry.path().string()}).out;
        const std::string symbols = runProcess("/usr/bin/readelf", {"--wide", "--dyn-syms", entry.path().string()}).out;
        // Full RELRO takes two things: this segment, and binding at load time, checked next. With
        // the segment alone the procedure linkage part of the offset table stays writable.
        EXPECT_NE(program.find("GNU_RELRO"), std::string::npos) << file << ": no RELRO";
        // The linker can record immediate binding in two places: as BIND_NOW, or as NOW among the
        // FLAGS_1 entries. Either is accepted.
        const bool boundNow =
            dynamic.find("BIND_NOW") != std::string::npos ||
            (dynamic.find("FLAGS_1") != std::string::npos && dynamic.find(" NOW") != std::string::npos);
        EXPECT_TRUE(boundNow) << file << ": not bound now\n" << dynamic;
        // The "@" begins the symbol's version, so this looks for the function as imported from
        // libc.
        EXPECT_NE(symbols.find("__stack_chk_fail@"), std::string::npos) << file << ": no stack protector";
    }
    // An exact count, so that a binary that is no longer shipped, or a new one, does not go
    // unnoticed.
    EXPECT_EQ(checked, 4u) << "libkrprax_host.so.1, libkrprax_impl.so, prax-host and prax-collector";

    // Fortification leaves a trace only where a call's buffer size is known at compile time
    // (prax-collector has such calls, the others none), so the packages' build is read: every
    // file was compiled fortified and with the stack protector.
    std::ifstream commands(fs::path(PACKAGE_BUILD_DIR) / "compile_commands.json");
    // Only the "command" lines of the JSON file are examined; its other lines carry no flags. The
    // spaces around each flag make it match as a complete argument. If the file cannot be opened,
    // the loop does not run and the count stays 0, which the check after it reports.
    std::size_t compiled = 0;
    for (std::string line; std::getline(commands, line);) {
        if (line.find("\"command\":") == std::string::npos) {
            continue;
        }
        ++compiled;
        EXPECT_NE(line.find(" -D_FORTIFY_SOURCE=2 "), std::string::npos) << line;
        EXPECT_NE(line.find(" -fstack-protector-strong "), std::string::npos) << line;
    }
    // Only that the build's commands were read: unity batches make their number vary.
    EXPECT_GT(compiled, 0u) << "no compile command read from the package build";
    // "_chk@" fits libc's checked variants, such as __memcpy_chk@, but not __stack_chk_fail@,
    // where "_chk" is followed by more of the name. The stack protector alone therefore cannot
    // satisfy this.
    const std::string collectorSymbols =
        runProcess("/usr/bin/readelf", {"--wide", "--dyn-syms", (root / "usr/bin/prax-collector").string()}).out;
    EXPECT_NE(collectorSymbols.find("_chk@"), std::string::npos) << "prax-collector: no fortified call";
}

TEST_F(Packages, DependOnEachOtherAndOnWhatTheHeadersNeed)
{
    // Each row asks for a fragment of a field, so further dependencies may be added freely. The
    // "(= 1.0.0-1)" rows tie the packages to one another at exactly the same version.
    const struct {
        const char* package;
        const char* field;
        const char* fragment;
    } cases[] = {
        {"libkrprax-host1", "Section", "libs"},
        {"libkrprax-host1", "Depends", "libcurl4"},
        {"krprax-plugin", "Depends", "libkrprax-host1 (= 1.0.0-1)"},
        {"krprax-plugin", "Depends", "libre2-9"},
        {"libkrprax-dev", "Section", "libdevel"},
        {"libkrprax-dev", "Depends", "libkrprax-host1 (= 1.0.0-1)"},
        {"libkrprax-dev", "Depends", "krprax-plugin (= 1.0.0-1)"},
        {"libkrprax-dev", "Depends", "libboost-dev (>= 1.74)"},
        {"krprax-tools", "Depends", "krprax-plugin (= 1.0.0-1)"},
        {"krprax-tools", "Depends", "libboost-program-options1.74.0"},
    };
    for (const auto& c : cases) {
        // The second control() call runs only when the check fails, as GoogleTest evaluates
        // streamed text just for a failure.
        EXPECT_NE(control(c.package, c.field).find(c.fragment), std::string::npos)
            << c.package << " " << c.field << ": " << control(c.package, c.field);
    }
}

TEST_F(Packages, RuntimeLibraryRunsLdconfigThroughATriggerOnly)
{
    const std::string file = files_.at("libkrprax-host1");
    // Given the name of a control file, dpkg-deb --info prints that file's content. The comparison
    // is exact, so any further trigger would fail it.
    const ProcessResult triggers = runProcess("/usr/bin/dpkg-deb", {"--info", file, "triggers"});
    EXPECT_EQ(triggers.out, "activate-noawait ldconfig\n") << triggers.err;
    const ProcessResult shlibs = runProcess("/usr/bin/dpkg-deb", {"--info", file, "shlibs"});
    EXPECT_NE(shlibs.out.find("libkrprax_host 1 libkrprax-host1 (>= 1.0.0-1)"), std::string::npos) << shlibs.out;
    const ProcessResult symbols = runProcess("/usr/bin/dpkg-deb", {"--info", file, "symbols"});
    // Compares the start of the file only; the list of symbols that follows is free to grow.
    // #MINVER# is dpkg's placeholder for the minimum version a symbol requires.
    EXPECT_EQ(
        symbols.out.rfind("libkrprax_host.so.1 libkrprax-host1 #MINVER#\n* Build-Depends-Package: libkrprax-dev\n", 0),
        0u)
        << symbols.out;
    // The mangled name of krprax::platform::setFrontEnd(const FrontEndAnswers&). A change of its
    // namespace or parameter type changes this name, and with it the library's binary interface.
    EXPECT_NE(symbols.out.find(" _ZN6krprax8platform11setFrontEndERKNS0_15FrontEndAnswersE@Base 1.0.0\n"),
              std::string::npos)
        << symbols.out;
    // dpkg-deb fails when the requested control file does not exist, so a nonzero exit code is the
    // expected result here.
    for (const auto& [name, package] : files_) {
        for (const char* script : {"postinst", "postrm"}) {
            EXPECT_NE(runProcess("/usr/bin/dpkg-deb", {"--info", package, script}).exitCode, 0)
                << name << " has a " << script;
        }
    }
}

TEST_F(Packages, UnpackedIntoAScratchRootPlayASessionFromThere)
{
    TemporaryFolder folder;
    const fs::path root = folder.path() / "root";
    for (const auto& [name, file] : files_) {
        const ProcessResult unpacked = runProcess("/usr/bin/dpkg-deb", {"--extract", file, root.string()});
        ASSERT_EQ(unpacked.exitCode, 0) << name << ": " << unpacked.err;
    }
    for (const std::string& path :
         {libdir + "/libkrprax_host.so.1", libdir + "/libkrprax_host.so", libdir + "/krprax/libkrprax_impl.so",
          libdir + "/cmake/krprax/krpraxConfig.cmake", libdir + "/pkgconfig/krprax.pc",
          std::string("usr/include/krprax/host/prax_service.hpp"),
          std::string("usr/include/krprax/platform/control.hpp"), std::string("usr/bin/prax-host"),
          std::string("usr/bin/prax-collector"), std::string("usr/share/man/man1/prax-host.1.gz"),
          std::string("usr/share/man/man1/prax-collector.1.gz"),
          std::string("usr/include/krprax/platform/installation.hpp"),
          std::string("usr/share/doc/libkrprax-dev/examples/minimalHost.cpp"),
          std::string("usr/share/doc/libkrprax-dev/examples/README.md"),
          std::string("usr/share/doc/libkrprax-dev/examples/CMakeLists.txt"),
          std::string("usr/share/doc/libkrprax-dev/examples/conformance/CMakeLists.txt"),
          std::string("usr/share/doc/krprax-tools/sample-config.xml")}) {
        EXPECT_TRUE(fs::exists(root / path)) << path;
    }
    for (const std::string& name : packageNames) {
        for (const char* doc : {"copyright", "changelog.Debian.gz"}) {
            EXPECT_TRUE(fs::exists(root / "usr/share/doc" / name / doc)) << name << " " << doc;
        }
    }

    // The packages name their own absolute paths: no "..", the multiarch folder.
    std::ifstream pc(root / libdir / "pkgconfig/krprax.pc");
    const std::string pcText((std::istreambuf_iterator<char>(pc)), std::istreambuf_iterator<char>());
    EXPECT_NE(pcText.find("includedir=/usr/include\n"), std::string::npos) << pcText;
    EXPECT_NE(pcText.find("impl=/usr/lib/" + multiarch + "/krprax/libkrprax_impl.so\n"), std::string::npos) << pcText;
    EXPECT_EQ(pcText.find(".."), std::string::npos) << pcText;

    collector::Collector collector;
    collector.writeCaFile(folder.file("ca.pem"));
    const ProcessResult host =
        runProcess((root / "usr/bin/prax-host").string(),
                   {"--collector", collector.baseUrl(), "--ca-file", folder.file("ca.pem"), "--settings",
                    folder.file("settings.xml")},
                   {{"KRPRAX_LOG_LEVELS", "*=16"}}, folder.path().string(), std::chrono::seconds(60));
    ASSERT_FALSE(host.timedOut);
    EXPECT_EQ(host.exitCode, 0) << host.out << host.err;
    EXPECT_NE(host.out.find("loaded " + (root / libdir / "krprax/libkrprax_impl.so").string()), std::string::npos)
        << host.out;
    EXPECT_NE(host.out.find("event posts: 4 completed, 0 failed"), std::string::npos) << host.out;
    EXPECT_TRUE(collector.waitForEvents(4, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace krprax::test
