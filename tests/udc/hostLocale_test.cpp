// SPDX-License-Identifier: MIT
// A host running under a comma locale: every number the documents carry is written in
// the classic format, exactly.
#include "support/CollectionServiceFixture.hpp"

#include "support/GermanGlobalLocale.hpp"

#include <boost/property_tree/ptree.hpp>

namespace {

using krprax::test::CollectionServiceFixture;
using krprax::test::GermanGlobalLocale;
using HostLocale = CollectionServiceFixture;

// Sends timings and a function count while a German locale object is alive, then reads the posted
// values back as text, so that a comma or a grouping dot in a number would show as a difference.
TEST_F(HostLocale, TimingsAndCountsAreWrittenInTheClassicFormat)
{
    const auto german = GermanGlobalLocale::locale();
    if (!german) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed and cannot be generated without root";
    }
    auto service = makeService();
    // A named object lives until the test ends; an unnamed one would be destroyed before the first
    // call below.
    const GermanGlobalLocale hostLocale(*german);
    service->logStartupTiming(StartupTimingData{"session-1", 1234567.25, 0.1, 1e-7, 1234567, "load"});
    service->logSessionStart(StartupData{});
    // 1234 distinct paths give a count of four digits, the shortest in which German grouping would
    // show, as "1.234".
    for (int n = 0; n < 1234; ++n) {
        service->logFunctionUsage(FunctionUsageData{"session-1", "/opt/kavlor/f" + std::to_string(n) + ".m"});
    }
    ShutdownData stop;
    stop.chosen = true;
    service->logSessionStop(stop);

    ASSERT_EQ(client->posts.size(), 2u);
    const auto event = client->posts[0].payload().get_child("kavlorPRAXStartupData.startupTiming.event");
    // Read as strings, because reading as numbers would bring in a conversion of its own and hide
    // how the value was written.
    EXPECT_EQ(event.get<std::string>("<xmlattr>.total"), "1234567.25");
    EXPECT_EQ(event.get<std::string>("<xmlattr>.item"), "0.1");
    EXPECT_EQ(event.get<std::string>("<xmlattr>.gap"), "1e-07");
    EXPECT_EQ(event.get<std::string>("<xmlattr>.depth"), "1234567");
    const auto shutdown = client->posts[1].payload().get_child("kavlorPRAXShutdownData");
    EXPECT_EQ(shutdown.get<std::string>("totalUniqueFunctionsCalled"), "1234");
    EXPECT_EQ(shutdown.get<std::string>("chosen"), "true");
}

}  // namespace
