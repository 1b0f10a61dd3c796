// SPDX-License-Identifier: MIT
// libFuzzer's entry; the body is shared with the regression replay test.
#include "matcher_differential_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return krprax::fuzz::matcherDifferentialEntry(data, size);
}
