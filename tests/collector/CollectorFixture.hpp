// SPDX-License-Identifier: MIT
#pragma once

#include "support/CurlClient.hpp"
#include "support/envelopeText.hpp"

#include "collector/Collector.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace krprax::collector::test {

using namespace std::chrono_literals;

// Gives each test its own running collector, the CA file its clients need, and helpers for the
// endpoint addresses and a standard post. The file is written from the collector, so the collector
// has to be started first.
inline std::string samplePayload()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kavlorPRAXWarning>\n"
           "    <identifier>test:warn</identifier>\n</kavlorPRAXWarning>\n";
}

// A running collector and the CA file a trusting client needs.
class CollectorFixture : public ::testing::Test {
protected:
    void SetUp() override { start(CollectorOptions()); }
    void start(CollectorOptions options)
    {
        collector = std::make_unique<Collector>(std::move(options));
        // The name is the same for every test of a process, so each start overwrites the file with
        // the current collector's certificate.
        caFile = ::testing::TempDir() + "collector-ca-" + std::to_string(::getpid()) + ".pem";
        collector->writeCaFile(caFile);
    }
    void TearDown() override
    {
        // A test may already have reset the collector; resetting an empty pointer does nothing.
        collector.reset();
        std::remove(caFile.c_str());
    }

    std::string eventsUrl() const { return collector->udcBaseUrl() + "/events"; }
    std::string configUrl() const { return collector->praxBaseUrl() + "/kavlor/prax"; }
    // The caller passes its own client so that several posts can share one connection.
    CurlResult postSample(CurlClient& client) const
    {
        return client.post(
            eventsUrl(), envelopeText("session-1", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", samplePayload()));
    }

    std::unique_ptr<Collector> collector;
    std::string caFile;
};

}  // namespace krprax::collector::test
