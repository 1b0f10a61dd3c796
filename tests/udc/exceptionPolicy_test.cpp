// SPDX-License-Identifier: MIT
#include "support/CollectionServiceFixture.hpp"

#include <boost/algorithm/string/predicate.hpp>

namespace {

using krprax::test::CollectionServiceFixture;

// Checks that a post that throws shows up in the prax log records while the calls on the service
// still return normally. The set-up builds the service first and then turns on failing posts, so
// each test begins with a client that refuses. One helper sends a single warning under a given
// logger mask and hands back what was captured, which lets the mask values be compared one after
// the other.
class ExceptionPolicy : public CollectionServiceFixture {
protected:
    void SetUp() override
    {
        CollectionServiceFixture::SetUp();
        service = makeService();
        client->failPosts = true;
    }

    std::vector<krprax::platform::LogRecord> praxRecordsOfFailedWarning(unsigned mask)
    {
        // The capture has to exist before the warning is sent, and the records are copied out
        // before the mask returns to 0, so one call's records do not mix with the next.
        krprax::platform::LogCapture capture;
        krprax::platform::setLoggerMask("prax", mask);
        service->logWarning({"s", "id", "message"});
        std::vector<krprax::platform::LogRecord> records = capture.records();
        krprax::platform::setLoggerMask("prax", 0);
        return records;
    }

    std::unique_ptr<prax::detail::UsageDataCollectionServiceImpl> service;
};

TEST_F(ExceptionPolicy, FailureIsLoggedPerLevelAndTheServiceGoesOn)
{
    EXPECT_TRUE(praxRecordsOfFailedWarning(0).empty());

    const auto onlyExceptions = praxRecordsOfFailedWarning(16);
    ASSERT_EQ(onlyExceptions.size(), 1u);
    EXPECT_EQ(onlyExceptions[0].level, 16u);
    EXPECT_TRUE(boost::starts_with(onlyExceptions[0].message, "Exception caught: ")) << onlyExceptions[0].message;
    EXPECT_NE(onlyExceptions[0].message.find("connection refused"), std::string::npos);

    // 17 is 16 + 1: the level 1 records join the level 16 one. Without a failure only the first
    // two would be there.
    const auto both = praxRecordsOfFailedWarning(17);
    ASSERT_EQ(both.size(), 4u) << "PRAX URL, PRAX logging and the two failure records";
    EXPECT_EQ(both[2].message, "Exception during logWarning");
    EXPECT_EQ(both[2].level, 1u);
    EXPECT_TRUE(boost::starts_with(both[3].message, "Exception caught: ")) << both[3].message;

    client->failPosts = false;
    service->logWarning({"s", "id", "after"});
    // The client records failed posts as well: the warnings sent with masks 0, 16 and 17 plus this
    // one make 4.
    EXPECT_EQ(client->posts.size(), 4u);
}

TEST_F(ExceptionPolicy, EachOperationNamesItself)
{
    krprax::platform::LogCapture capture;
    krprax::platform::setLoggerMask("prax", 1);
    service->logSessionStart({});
    service->logSessionStop({});
    service->logUnhandledError({});
    service->logWarning({});
    for (const char* operation : {"logSessionStart", "logSessionStop", "logUnhandledError", "logWarning"}) {
        EXPECT_EQ(capture.count(std::string("Exception during ") + operation), 1u) << operation;
    }
}

}  // namespace
