// Every input a fuzzer once crashed on (tests/regressions/<target>/, kept by scripts/fuzz.sh)
// and every seed (fuzz/corpus/<target>/), replayed through the fuzz target's own body in
// an ordinary build: a fixed fault stays fixed, also where no fuzzer runs.
#include "fuzz/config_response_entry.hpp"
#include "fuzz/envelope_roundtrip_entry.hpp"
#include "fuzz/matcher_differential_entry.hpp"
#include "fuzz/proxy_parse_entry.hpp"
#include "fuzz/settings_file_entry.hpp"
#include "fuzz/unpack_entry.hpp"
#include "fuzz/whitelist_entry.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Replays stored input files through a table of fuzz entry functions, with one parameterised test
// for each table row. A test collects the files of its target, reads each one whole as raw bytes
// and passes them to the entry function. The entry's return value is ignored, so an input fails
// the test by crashing, throwing or failing a check made inside the entry.
struct FuzzTarget {
    const char* name;
    int (*entry)(const std::uint8_t* data, std::size_t size);
};

// GoogleTest finds this overload by argument-dependent lookup; without it a parameter would be
// printed as the raw bytes of its two pointers.
void PrintTo(const FuzzTarget& target, std::ostream* out)
{
    *out << target.name;
}

// The name is also the folder name under both input roots and the suffix of the test name, so it
// must match the folders and hold only letters, digits and underscores.
const FuzzTarget targets[] = {
    {"config_response_fuzz", krprax::fuzz::configResponseEntry},
    {"envelope_roundtrip_fuzz", krprax::fuzz::envelopeRoundtripEntry},
    {"matcher_differential_fuzz", krprax::fuzz::matcherDifferentialEntry},
    {"proxy_parse_fuzz", krprax::fuzz::proxyParseEntry},
    {"settings_file_fuzz", krprax::fuzz::settingsFileEntry},
    {"unpack_fuzz", krprax::fuzz::unpackEntry},
    {"whitelist_fuzz", krprax::fuzz::whitelistEntry},
};

std::vector<fs::path> inputsOf(const std::string& target)
{
    std::vector<fs::path> inputs;
    for (const fs::path& folder : {fs::path(KRPRAX_SOURCE_DIR) / "tests" / "regressions" / target,
                                   fs::path(KRPRAX_SOURCE_DIR) / "fuzz" / "corpus" / target}) {
        // Iterating over a folder that does not exist throws, so a target that has only one of the
        // two folders needs this check.
        if (fs::is_directory(folder)) {
            for (const auto& file : fs::directory_iterator(folder)) {
                if (file.is_regular_file()) {
                    inputs.push_back(file.path());
                }
            }
        }
    }
    return inputs;
}

class Replay : public testing::TestWithParam<FuzzTarget> {};

TEST_P(Replay, EveryKeptInputRunsThroughTheTargetWithoutAFault)
{
    const FuzzTarget target = GetParam();
    const auto inputs = inputsOf(target.name);
    // A misspelt name or a moved folder would otherwise pass with nothing replayed.
    EXPECT_FALSE(inputs.empty()) << "no seeds for " << target.name;
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.string());
        std::ifstream in(input, std::ios::binary);
        // Building the string from iterators keeps embedded zero bytes, and an empty file becomes
        // an input of size 0.
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, testing::ValuesIn(targets),
                         [](const testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });

}  // namespace
