// SPDX-License-Identifier: MIT
// The server answers on several threads: each connection gets its own answers, each only
// once its record is stored, and stopping closes every connection whatever it is doing.
#include "CollectorFixture.hpp"
#include "RawTlsClient.hpp"

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace krprax::collector::test {
namespace {

class ServerThreads : public CollectorFixture {};

// An unknown path is answered 404 naming it, and recorded as refused: an answer that
// tells whose request it is.
TEST_F(ServerThreads, EachOfManyClientsGetsItsOwnAnswersEachOnlyOnceItsRecordIsStored)
{
    std::mutex mutex;
    std::set<std::string> stored;  // paths whose record the observers saw committed
    collector->onRecord([&](const Record& record) {
        std::lock_guard<std::mutex> lock(mutex);
        stored.insert(record.request.path);
    });
    constexpr int clients = 24, each = 20;
    std::atomic<int> events{0}, own{0}, notYetStored{0}, other{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            CurlClient client(caFile);
            for (int i = 0; i < each; ++i) {
                if (i % 2 == 0) {
                    (postSample(client).status == 200 ? events : other)++;
                    continue;
                }
                const std::string path = "/udc/service/v1/events/" + std::to_string(c) + "-" + std::to_string(i);
                CurlResult answer = client.post(collector->baseUrl() + path, "<x/>");
                if (answer.status != 404 || answer.body != "no such resource: " + path + "\n") {
                    ++other;
                    continue;
                }
                ++own;
                std::lock_guard<std::mutex> lock(mutex);
                notYetStored += stored.count(path) == 0 ? 1 : 0;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(events, clients * each / 2);
    EXPECT_EQ(own, clients * each / 2);
    EXPECT_EQ(notYetStored, 0) << "answered before its record was committed";
    EXPECT_EQ(collector->requests().size(), static_cast<std::size_t>(clients * each));
    EXPECT_EQ(collector->refusedRequests(), static_cast<std::size_t>(clients * each / 2));
}

// Connections in every state at once, spread over the server's threads: idle after the
// handshake, half a header sent, a stream asked for, a request held after it was stored.
TEST_F(ServerThreads, StoppingClosesEveryConnectionWhateverItIsDoing)
{
    constexpr int each = 6;
    const std::string pem = collector->caCertificatePem();
    std::vector<std::unique_ptr<RawTlsClient>> raw;
    for (int n = 0; n < each; ++n)
        raw.push_back(std::make_unique<RawTlsClient>(collector->port(), pem));
    for (int n = 0; n < each; ++n) {
        raw.push_back(std::make_unique<RawTlsClient>(collector->port(), pem));
        raw.back()->send("POST /udc/service/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    const std::string stream = collector->viewUrl("/view/stream");
    const std::string target = stream.substr(stream.find("/view/"));
    for (int n = 0; n < each; ++n) {
        raw.push_back(std::make_unique<RawTlsClient>(collector->port(), pem));
        raw.back()->send(rawRequest("GET", target, "Host: 127.0.0.1\r\n"));
    }
    collector->setEventsFault(Fault::Hold);
    std::vector<std::future<CurlResult>> held;
    for (int n = 0; n < each; ++n) {
        held.push_back(std::async(std::launch::async, [this] {
            CurlClient client(caFile, 20s);
            return postSample(client);
        }));
    }
    ASSERT_TRUE(collector->waitForEvents(each, 10s));

    collector.reset();
    for (auto& answer : held) {
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
        EXPECT_NE(answer.get().code, CURLE_OK) << "a held request ends with its connection";
    }
    for (std::size_t n = 0; n < raw.size(); ++n) {
        raw[n]->readUntilClosed(10s);
        EXPECT_TRUE(raw[n]->closedByPeer()) << "connection " << n << " left open";
    }
}

}  // namespace
}  // namespace krprax::collector::test
