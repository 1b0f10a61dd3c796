// SPDX-License-Identifier: MIT
// A whitelist from outside that cannot be used: the service still starts and counts every
// function, names none, and the next whitelist the configuration service delivers repairs
// it at the next start.
#include "support/CollectionServiceFixture.hpp"

#include "config/processResponse.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "support/freshProcess.hpp"
#include "support/packText.hpp"
#include <krprax/host/i18n.hpp>
#include <krprax/host/settings.hpp>

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <set>
#include <sstream>

namespace {

using krprax::test::CollectionServiceFixture;

class FailClosedWhitelist : public CollectionServiceFixture {
protected:
    // As the configuration service writes it: an answer holding the packed whitelist.
    static void deliverWhitelist(const std::string& packed, const std::string& version)
    {
        const std::string answer = "<settings name=\"kavlor\"><settings name=\"prax\"><settings name=\"udc_tests\">"
                                   "<settings name=\"dataStreams\"><settings name=\"KAVLOR_PRAX_FUNCTION_USAGE\">"
                                   "<key name=\"functionWhiteList\" type=\"string\"><value>" +
                                   packed +
                                   "</value></key>"
                                   "<key name=\"functionWhiteListVersion\" type=\"string\"><value>" +
                                   version + "</value></key></settings></settings></settings></settings></settings>";
        std::istringstream body(answer);
        prax::detail::processResponse(200, body);
    }

    struct Session {
        std::string reportedVersion;
        std::string total;
        std::set<std::string> named;
    };

    // One session of a new service: a start, calls of three functions, a stop.
    Session runSession()
    {
        const auto service = makeService();
        service->logSessionStart({});
        for (const char* path : {"/opt/kavlor/toolbox/plot.m", "/opt/kavlor/toolbox/fft.m", "/home/u/mine.m"}) {
            service->logFunctionUsage({"s", path});
        }
        service->logSessionStop({});
        Session session;
        session.reportedVersion = client->posts.at(client->posts.size() - 2)
                                      .payload()
                                      .get<std::string>("kavlorPRAXStartupData.functionWhiteListVersion");
        const auto stop = client->posts.back().payload().get_child("kavlorPRAXShutdownData");
        session.total = stop.get<std::string>("totalUniqueFunctionsCalled");
        if (const auto usage = stop.get_child_optional("functionUsage")) {
            for (const auto& function : *usage) {
                session.named.insert(function.second.data());
            }
        }
        return session;
    }
};

TEST_F(FailClosedWhitelist, CountsEveryFunctionNamesNoneAndTheNextDeliveryRepairsIt)
{
    const std::string bad[] = {
        "not base64 at all",
        krprax::test::packText("toolbox/*.m\ntoolbox/(unclosed\n"),
        krprax::test::packText(std::string(std::size_t{64} << 20, '\n')),
    };
    for (const auto& packed : bad) {
        krprax::platform::resetSettings();
        deliverWhitelist(packed, "broken-1");
        const Session failed = runSession();
        EXPECT_EQ(failed.total, "3");
        EXPECT_TRUE(failed.named.empty());
        // Holding no whitelist, the service reports no version, so the server sends one.
        EXPECT_EQ(failed.reportedVersion, "");

        deliverWhitelist(krprax::test::packText("toolbox/*.m\n"), "good-2");
        const Session repaired = runSession();
        EXPECT_EQ(repaired.total, "3");
        EXPECT_EQ(repaired.named, (std::set<std::string>{"toolbox/fft.m", "toolbox/plot.m"}));
        EXPECT_EQ(repaired.reportedVersion, "good-2");
    }
}

// The whitelist is loaded on the worker: start does not wait for a bomb to be refused,
// and the worker refuses it at its first notice.
TEST_F(FailClosedWhitelist, ServiceStartsWithABombInTheSettingsAndTheWorkerRefusesIt)
{
    deliverWhitelist(krprax::test::packText(std::string(std::size_t{64} << 20, '\n')), "bomb");
    EXPECT_IN_FRESH_PROCESS([] {
        krprax::platform::setLoggerMask("prax", 1);
        krprax::platform::LogCapture log;
        prax::detail::PRAXServiceImpl service;
        service.start();
        service.logFunctionUsage("/opt/kavlor/toolbox/plot.m");
        krprax::test::requireThat(
            log.waitFor("Function whitelist refused, no function will be named: unpacked text exceeds",
                        std::chrono::seconds(30)),
            "the worker did not refuse the whitelist: " + log.text());
        service.stop();
    });
}

}  // namespace
