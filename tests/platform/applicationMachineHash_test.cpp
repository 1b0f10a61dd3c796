// SPDX-License-Identifier: MIT
#include "platform/frontend/applicationMachineHash.hpp"
#include "platform/frontend/sha256Hex.hpp"

#include <krprax/host/frontend.hpp>

#include <gtest/gtest.h>

#include <boost/algorithm/string/trim.hpp>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Expected values from an independent HMAC-SHA256 (Python's hmac module). On a machine,
// the first 32 digits with the UUID version bits set matched what
// `systemd-id128 machine-id --app-specific=<application id>` printed.
TEST(ApplicationMachineHashTest, IsTheHmacOfTheApplicationIdKeyedByTheMachineId)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"000102030405060708090a0b0c0d0e0f", "1454ac57eb134a1860646fb501c0498a67b693459263ff01f5f44f7ef34931a7"},
        {"0123456789abcdef0123456789abcdef", "f09fe74f09d9178392e36620637981eea2c43ccb309a10dbe3d0bcd12e8b181d"},
        {"0123456789ABCDEF0123456789ABCDEF", "f09fe74f09d9178392e36620637981eea2c43ccb309a10dbe3d0bcd12e8b181d"},
        {"", std::nullopt},
        {"uninitialized", std::nullopt},
        {"0123456789abcdef0123456789abcde", std::nullopt},
        {"0123456789abcdef0123456789abcdef0", std::nullopt},
        {"0123456789abcdef0123456789abcdeg", std::nullopt},
    };
    for (const auto& [machineId, hash] : cases) {
        EXPECT_EQ(krprax::platform::applicationMachineHash(machineId), hash) << machineId;
    }
}

// The product facts carry the application-specific hash, never the plain SHA-256 that lets
// anyone who knows the machine id link the two.
TEST(ApplicationMachineHashTest, ProductFactsCarryItForThisMachine)
{
    std::ifstream file("/etc/machine-id");
    std::string machineId;
    std::getline(file, machineId);
    boost::trim(machineId);
    const auto expected = krprax::platform::applicationMachineHash(machineId);
    if (!expected) {
        GTEST_SKIP() << "this machine has no usable /etc/machine-id";
    }
    const std::string hash = prax::getProductInfoService()->machineHash();
    EXPECT_EQ(hash, *expected);
    EXPECT_NE(hash, krprax::platform::sha256Hex(machineId));
    EXPECT_NE(hash, krprax::platform::sha256Hex(machineId + "\n"));
}

}  // namespace
