// SPDX-License-Identifier: MIT
// The host's product facts come from one ProductInfoService, asked for at its first use and
// kept. A host answering with no service fails the post or the configuration request that
// needs it, with an error naming the cause, never a crash; once the host answers, that
// service is kept. Each case runs in a fresh process: the kept service lives as long as it.
#include "support/CollectionServiceFixture.hpp"

#include "config/requestPRAXConfig.hpp"
#include "support/freshProcess.hpp"

#include <exception>
#include <string>

namespace {

using krprax::test::CollectionServiceFixture;
using krprax::test::RecordingWebServiceClient;
using krprax::test::requireThat;

// What a use of the service reported: "" when it went through, else the failure's text.
std::string failureOf(void (*use)(prax::detail::UsageDataCollectionServiceImpl&, RecordingWebServiceClient&),
                      prax::detail::UsageDataCollectionServiceImpl& service, RecordingWebServiceClient& client)
{
    krprax::platform::LogCapture capture;
    try {
        use(service, client);
    } catch (const std::exception& error) {
        return error.what();
    }
    return capture.contains("Exception caught: ") ? capture.text() : "";
}

struct Use {
    const char* name;
    void (*use)(prax::detail::UsageDataCollectionServiceImpl&, RecordingWebServiceClient&);
    std::size_t (*requestsMade)(const RecordingWebServiceClient&);
};

class ProductInfoServiceAnsweringNull : public CollectionServiceFixture, public testing::WithParamInterface<Use> {};

TEST_P(ProductInfoServiceAnsweringNull, FailsWithAnErrorAndTheServiceAnsweredLaterIsKept)
{
    const Use use = GetParam();
    EXPECT_IN_FRESH_PROCESS([this, use] {
        krprax::platform::setLoggerMask("prax", 16);
        const auto service = makeService();
        krprax::platform::setProductInfoServiceAnswersNull(true);
        const std::string failure = failureOf(use.use, *service, *client);
        requireThat(failure.find("no product information service") != std::string::npos,
                    "no error names the missing service: \"" + failure + "\"");
        requireThat(use.requestsMade(*client) == 0, "a request went out without the product facts");

        krprax::platform::setProductInfoServiceAnswersNull(false);
        requireThat(failureOf(use.use, *service, *client).empty(), "the answered service was not used");
        // Kept: a host that stops answering later does not matter any more.
        krprax::platform::setProductInfoServiceAnswersNull(true);
        requireThat(failureOf(use.use, *service, *client).empty(), "the service was asked for again");
        requireThat(use.requestsMade(*client) == 2, "the requests after the answer did not go out");
    });
}

INSTANTIATE_TEST_SUITE_P(
    Uses, ProductInfoServiceAnsweringNull,
    testing::Values(Use{"EventPost",
                        [](prax::detail::UsageDataCollectionServiceImpl& service, RecordingWebServiceClient&) {
                            service.logWarning({"s", "id", "message"});
                        },
                        [](const RecordingWebServiceClient& client) { return client.posts.size(); }},
                    Use{"ConfigurationRequest",
                        [](prax::detail::UsageDataCollectionServiceImpl&, RecordingWebServiceClient& client) {
                            prax::detail::requestPRAXConfig(client);
                        },
                        [](const RecordingWebServiceClient& client) { return client.getUrls.size(); }}),
    [](const testing::TestParamInfo<Use>& info) { return std::string(info.param.name); });

}  // namespace
