// SPDX-License-Identifier: MIT
#include <krprax/host/frontend.hpp>

#include <krprax/platform/control.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

namespace {

using krprax::platform::FrontEndAnswers;

// Checks the answers the host gives about session, data streams and product, and the reports it
// passes on to a registered service. The krprax::platform functions set the state, and the prax
// functions then read it or report through it. That state is shared by the whole process, so the
// fixtures put the defaults back in TearDown, and the test that registers a service removes it
// itself.
class FrontEndTest : public ::testing::Test {
protected:
    void TearDown() override { krprax::platform::setFrontEnd(FrontEndAnswers()); }
};

TEST_F(FrontEndTest, UnsetAnswersHaveBuiltInValuesAndTheSessionKeyIsMadeOnce)
{
    krprax::platform::setFrontEnd(FrontEndAnswers());
    const std::string key = prax::getSessionKey();
    // The built-in key has 32 hex digits and 4 hyphens, hence the length of 36 that other tests
    // check.
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << key;
    FrontEndAnswers answers;
    answers.applicationName = "other";
    krprax::platform::setFrontEnd(answers);
    // These answers leave the session key unset, so the built-in one applies again. It must be the
    // key made earlier, or one session would report under two keys.
    EXPECT_EQ(prax::getSessionKey(), key);
    EXPECT_EQ(prax::getApplicationName(), "other");
    EXPECT_FALSE(prax::getMachineHash().empty());

    std::set<std::string> names;
    // Runs up to and including LastDataStream. In the loop, rfind(prefix, 0) looks at position 0
    // alone and so tests how the name starts.
    for (int stream = prax::FirstDataStream; stream <= prax::LastDataStream; ++stream) {
        const std::string name = prax::getDataStreamName(static_cast<prax::DataStream>(stream));
        EXPECT_EQ(name.rfind("KAVLOR_PRAX_", 0), 0u) << name;
        names.insert(name);
    }
    // The set merges equal names, so 11 proves both the number of streams and that no two share a
    // name.
    EXPECT_EQ(names.size(), 11u);
    EXPECT_EQ(prax::getDataStreamName(static_cast<prax::DataStream>(0)), "KAVLOR_PRAX_STARTUP_DATA");
    EXPECT_EQ(prax::getDataStreamName(static_cast<prax::DataStream>(4)), "KAVLOR_PRAX_FUNCTION_USAGE");
    // Streams are numbered 0 to 10, so 11 is the first value past the end.
    EXPECT_THROW(prax::getDataStreamName(static_cast<prax::DataStream>(11)), std::out_of_range);
}

TEST_F(FrontEndTest, HostAnswersAreWhatTheFunctionsReturn)
{
    // Read before the host sets its answers: what a thread read once must not stick.
    EXPECT_EQ(prax::getSessionKey().size(), 36u);
    FrontEndAnswers answers;
    answers.sessionKey = "session-1";
    answers.optInChosen = false;
    answers.applicationKey = "app-key";
    answers.machineHash = "hash";
    answers.settingsGroup = "group";
    answers.dataStreamsEnabled = false;
    // The stream's number is the index. Only entry 3 changes, so that stream 4 can show below that
    // its neighbour keeps the default.
    answers.dataStreamEnabled[3] = false;
    answers.dataStreamNames[3] = "MY_STREAM";
    krprax::platform::setFrontEnd(answers);

    EXPECT_EQ(prax::getSessionKey(), "session-1");
    EXPECT_FALSE(prax::isOptInChosen());
    EXPECT_EQ(prax::getApplicationKey(), "app-key");
    EXPECT_EQ(prax::getMachineHash(), "hash");
    EXPECT_EQ(prax::getSettingsGroup(), "group");
    EXPECT_FALSE(prax::areDataStreamsEnabled());
    EXPECT_FALSE(prax::isDataStreamEnabled(static_cast<prax::DataStream>(3)));
    // Stream 4 still counts as enabled although data streams as a whole are off: the two switches
    // are separate, and a caller has to ask both.
    EXPECT_TRUE(prax::isDataStreamEnabled(static_cast<prax::DataStream>(4)));
    EXPECT_EQ(prax::getDataStreamName(static_cast<prax::DataStream>(3)), "MY_STREAM");
}

// Run under TSan: references handed out keep their text while the host sets new answers.
TEST_F(FrontEndTest, AnswersCanChangeWhileAnotherThreadReadsThem)
{
    // Atomic because both threads use it; a plain bool would be a data race of the test's own
    // making.
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int round = 0; round < 2000; ++round) {
            FrontEndAnswers answers;
            // The remainders let a few texts come round again and again: key-0 to key-6 here and
            // application-0 to application-4 below.
            answers.sessionKey = "key-" + std::to_string(round % 7);
            answers.applicationName = "application-" + std::to_string(round % 5);
            krprax::platform::setFrontEnd(answers);
        }
        done = true;
    });
    std::size_t reads = 0;
    // The second condition ensures at least one read even if the setter finishes first.
    while (!done || reads == 0) {
        // Bound by reference on purpose: the text must stay valid while the setter replaces the
        // answers. A copy would shorten the time in which a dangling reference could show.
        const std::string& key = prax::getSessionKey();
        const std::string& name = prax::getApplicationName();
        // The reader may run before the first setFrontEnd(), so the built-in 36-character key is
        // accepted too, as is the default name below.
        ASSERT_EQ(key.rfind("key-", 0) == 0 || key.size() == 36, true) << key;
        ASSERT_EQ(name.rfind("application-", 0) == 0 || name == "prax-host", true) << name;
        ASSERT_FALSE(prax::getSettingsGroup().empty());
        ++reads;
    }
    setter.join();
}

// Records the reports that reach a service. The override specifiers turn a changed signature in
// PRAXService into a compile error instead of a mock method that is not called.
class ServiceSpy : public prax::detail::PRAXService {
public:
    MOCK_METHOD(void, start, (), (override));
    MOCK_METHOD(void, connectCallbacks, (), (override));
    MOCK_METHOD(void, stop, (), (override));
    MOCK_METHOD(void, sendSessionStart, (), (override));
    MOCK_METHOD(void, sendUnhandledError, (const std::string&, const std::string&, const std::string&), (override));
    MOCK_METHOD(void, sendWarning, (const std::string&, const std::string&), (override));
    MOCK_METHOD(void, sendSessionStop, (), (override));
    MOCK_METHOD(void, sendUpdate, (const std::string&), (override));
    MOCK_METHOD(void, sendStartupTiming, (std::uint64_t, const std::string&, double, double, double), (override));
    MOCK_METHOD(void, logFunctionUsage, (const std::string&), (override));
};

TEST_F(FrontEndTest, ReportsReachTheRegisteredServiceOnly)
{
    prax::sendWarning("before:registration", "dropped");
    ServiceSpy service;
    // Each expectation means exactly one call, checked when the spy is destroyed. Since
    // sendWarning has an expectation, a call with other arguments, such as the two "dropped" ones,
    // would fail the test.
    EXPECT_CALL(service, sendWarning("id:warning", "careful"));
    EXPECT_CALL(service, sendUnhandledError("id:error", "broken", "fn"));
    krprax::platform::registerService(&service);
    prax::sendWarning("id:warning", "careful");
    prax::sendUnhandledError("id:error", "broken", "fn");
    // The spy is a local object registered by raw pointer, so it has to be removed before it goes
    // out of scope.
    krprax::platform::registerService(nullptr);
    prax::sendWarning("after:registration", "dropped");
}

class ProductInfoTest : public ::testing::Test {
protected:
    // Runs after a failed assertion as well, so a fault set by one test does not reach the next.
    void TearDown() override
    {
        krprax::platform::setFailingProductQuery("");
        krprax::platform::setProductInfoServiceUnavailable(false);
        krprax::platform::setProductFacts({});
    }
};

TEST_F(ProductInfoTest, OneServiceAnswersFromTheFactsOfTheMomentAndMachineDefaults)
{
    const auto service = prax::getProductInfoService();
    EXPECT_EQ(prax::getProductInfoService(), service);
    EXPECT_EQ(service->osPlatform().rfind("Linux", 0), 0u) << service->osPlatform();
    EXPECT_FALSE(service->osVersion().empty());
    EXPECT_EQ(service->machineHash().size(), 64u);
    EXPECT_FALSE(service->kavlorVersion().empty());
    EXPECT_FALSE(service->releaseFamily().empty());

    krprax::platform::ProductFacts facts;
    facts.productsInUse = {"Kavlor", "Toolbox"};
    facts.licenseNumber = "12345";
    facts.releaseFamily = "R2030a";
    krprax::platform::setProductFacts(facts);
    // The service was fetched before the facts were set, so it must look them up at each call and
    // not keep a copy from its creation.
    EXPECT_EQ(service->productsInUse(), facts.productsInUse);
    EXPECT_EQ(service->licenseNumber(), "12345");
    EXPECT_EQ(service->releaseFamily(), "R2030a");
    // The facts leave the machine hash unset, so the machine's own value still applies.
    EXPECT_EQ(service->machineHash().size(), 64u);
}

TEST_F(ProductInfoTest, FailingQueryThrowsUntilCleared)
{
    const auto service = prax::getProductInfoService();
    // Fails this one query; kavlorVersion() below shows that others go on answering.
    krprax::platform::setFailingProductQuery("entitlementId");
    EXPECT_THROW(service->entitlementId(), std::runtime_error);
    EXPECT_NO_THROW(service->kavlorVersion());
    krprax::platform::setFailingProductQuery("");
    EXPECT_NO_THROW(service->entitlementId());
}

TEST_F(ProductInfoTest, UnavailableServiceThrowsUntilCleared)
{
    krprax::platform::setProductInfoServiceUnavailable(true);
    // The lookup itself throws, so callers have to guard this call and not just the queries on the
    // service.
    EXPECT_THROW(prax::getProductInfoService(), std::runtime_error);
    krprax::platform::setProductInfoServiceUnavailable(false);
    EXPECT_TRUE(prax::getProductInfoService());
}

}  // namespace
