// SPDX-License-Identifier: MIT
// libFuzzer's entry; the body is shared with the regression replay test.
#include "config_response_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return krprax::fuzz::configResponseEntry(data, size);
}
