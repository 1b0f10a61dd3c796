// SPDX-License-Identifier: MIT
#include "ChromiumBrowser.hpp"
#include "DevToolsClient.hpp"
#include "DevToolsPage.hpp"
#include "spkiHash.hpp"
#include "support/CurlClient.hpp"
#include "support/envelopeText.hpp"

#include "collector/Collector.hpp"
#include "collector/records/decodeEnvelope.hpp"
#include "collector/server/CertificateAuthority.hpp"
#include "collector/store/CollectorStore.hpp"
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace krprax::webview::test {
namespace {

using namespace std::chrono_literals;
using collector::CertificateAuthority;
using collector::Collector;
using collector::CollectorOptions;
using collector::CollectorStore;
using collector::Record;
using collector::test::CurlClient;
using collector::test::envelopeText;
using collector::test::escapeXml;

// Tests the collector's web page end to end: events go in over HTTPS, and a real headless browser
// reports what the page shows. The payload builders make the XML, the fixture starts collector,
// browser, DevTools connection and tab in that order, and its helpers post events or build and run
// small scripts in the page. Because the page updates asynchronously, tests wait for a row count
// or element first and read details after. The last test writes its events straight into the
// database while the collector is stopped, then checks paging, filters and the report against
// figures that follow from that data.
const char* const applicationKey = "app-key-that-must-not-show";

std::string document(const std::string& body)
{
    // The body goes in as it is, so callers must have escaped any text inside it.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + body + "\n";
}

// Three timings at depths 0, 1 and 2. The first test expects three bars and looks for the last
// event line with its exact indentation, so a change here must be made there too.
std::string startupPayload()
{
    return document("<kavlorPRAXStartupData>\n"
                    "    <installationId>install-1</installationId>\n"
                    "    <kavlorVersion>1.0.0</kavlorVersion>\n"
                    "    <kavlorLocale>en-US</kavlorLocale>\n"
                    "    <startupTiming>\n"
                    "        <event total=\"1.5\" item=\"0.25\" gap=\"0.125\" depth=\"0\">host start</event>\n"
                    "        <event total=\"0.75\" item=\"0.5\" gap=\"0\" depth=\"1\">load settings</event>\n"
                    "        <event total=\"0.25\" item=\"0.25\" gap=\"0.05\" depth=\"2\">read whitelist</event>\n"
                    "    </startupTiming>\n"
                    "</kavlorPRAXStartupData>");
}

// The total says 7 while only two functions are listed, which lets a test tell the reported total
// from a count of the list.
std::string shutdownPayload()
{
    return document("<kavlorPRAXShutdownData>\n"
                    "    <installationId>install-1</installationId>\n"
                    "    <chosen>true</chosen>\n"
                    "    <totalUniqueFunctionsCalled>7</totalUniqueFunctionsCalled>\n"
                    "    <functionUsage>\n"
                    "        <function>toolbox/signal/fft.m</function>\n"
                    "        <function>toolbox/graphics/plot.m</function>\n"
                    "    </functionUsage>\n"
                    "</kavlorPRAXShutdownData>");
}

// Both values are escaped, so markup in them stays character data and the payload remains
// well-formed XML.
std::string warningPayload(const std::string& id, const std::string& message)
{
    return document("<kavlorPRAXWarning>\n    <installationId>install-1</installationId>\n    <warningId>" +
                    escapeXml(id) + "</warningId>\n    <warningMessage>" + escapeXml(message) +
                    "</warningMessage>\n</kavlorPRAXWarning>");
}

std::string errorPayload()
{
    return document("<kavlorPRAXUnhandledError>\n    <installationId>install-1</installationId>\n"
                    "    <errorId>host:crash</errorId>\n    <errorMessage>index out of range</errorMessage>\n"
                    "    <functionName>plot</functionName>\n</kavlorPRAXUnhandledError>");
}

// Would run if any of it reached the page as markup.
const std::string hostileText = "<script>window.__pwned = 1</script><img src=x onerror=\"window.__pwned = 2\"> "
                                "Tom & \"Jerry\" <b>bold</b>";

// A JSON string is also a valid JavaScript literal, so selectors and values containing quotes can
// be placed in a script.
std::string quoted(const std::string& text)
{
    return nlohmann::json(text).dump();
}

// A collector with its own throwaway identity, a fresh headless Chromium that trusts that
// identity, and a tab open on nothing yet.
class WebViewTest : public ::testing::Test {
protected:
    // The order matters: the collector needs the certificate files and options, curl the CA file,
    // the browser the key hash, the DevTools client the browser's address, and the page that
    // client.
    void SetUp() override
    {
        // The process id keeps test runs going on at the same time apart. Tests within one process
        // use the same name in turn, which works because TearDown removes the folder.
        folder = ::testing::TempDir() + "webview-" + std::to_string(::getpid());
        std::filesystem::create_directories(folder);
        CertificateAuthority identity = CertificateAuthority::generate();
        options.database = folder + "/collector.sqlite";
        options.certFile = write("server.pem", identity.serverCertificatePem());
        options.keyFile = write("server-key.pem", identity.serverKeyPem());
        options.caFile = write("ca.pem", identity.caCertificatePem());
        startCollector();
        curl = std::make_unique<CurlClient>(options.caFile);
        // The browser trusts exactly this test's server key, by its public-key hash; it is
        // a throwaway loopback certificate, but other certificate errors still count.
        browser = std::make_unique<ChromiumBrowser>(std::vector<std::string>{
            "--ignore-certificate-errors-spki-list=" + spkiHash(identity.serverCertificatePem())});
        // A waitUntil() is a single command that is answered only when the wait ends. The 15
        // seconds must therefore stay above its default of 10, or the client would give up first.
        devTools = std::make_unique<DevToolsClient>(browser->devToolsUrl(), 15s);
        page = std::make_unique<DevToolsPage>(*devTools, 1280, 860);
    }

    // Separate from SetUp so that a test can restart the collector on the same options. The new
    // one is built before the old pointer is replaced, so reset collector first when both would
    // use the same database.
    void startCollector() { collector = std::make_unique<Collector>(options); }

    // Takes things down in reverse: the page refers to the client, and the client talks to the
    // browser. The collector goes before the folder that holds its database.
    void TearDown() override
    {
        page.reset();
        devTools.reset();
        // browser is null when SetUp threw before creating it, since GoogleTest still runs
        // TearDown then. The output has to be read before the browser object is gone.
        if (HasFailure() && browser)
            std::cerr << "Chromium wrote:\n" << browser->output() << '\n';
        browser.reset();
        collector.reset();
        std::filesystem::remove_all(folder);
    }

    std::string write(const std::string& name, const std::string& text)
    {
        std::string path = folder + "/" + name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before anyone gets its path.
        std::ofstream(path) << text;
        return path;
    }

    // Sends one event the way a host does, with the application key in a header so that tests can
    // check that it is masked. A failed ASSERT leaves only this helper; the calling test goes on,
    // already marked as failed.
    void post(const std::string& sessionKey, const std::string& eventKey, const std::string& payload)
    {
        auto result = curl->post(collector->udcBaseUrl() + "/events",
                                 envelopeText(sessionKey, eventKey, "2017-03-02T09:05:03", payload),
                                 {{"x-kr-authentication", applicationKey}, {"Content-Type", "application/xml"}});
        ASSERT_EQ(result.status, 200) << result.error << result.body;
    }

    void openView()
    {
        page->navigate(collector->viewUrl());
        // Waiting for 'live' means that events posted after this call reach the page through its
        // open stream, while earlier ones must come from what the collector stored.
        ASSERT_TRUE(page->waitUntil("document.getElementById('status').textContent === 'live'"))
            << "the page did not connect to its event stream";
    }

    // Returns a script, not a number: append a comparison such as " === 4" for waitUntil(), or
    // pass it to evaluate() to get the count as text. The selector narrows the rows further, and
    // hidden rows are left out.
    std::string rows(const std::string& selector = "")
    {
        return "document.querySelectorAll('#records .record" + selector + ":not([hidden])').length";
    }

    // Clicks the first row with that key, which is the newest. If there is none, the script fails
    // on null and evaluate() throws.
    void openRow(const std::string& eventKey)
    {
        page->evaluate("document.querySelector('.record[data-event-key=\"" + eventKey + "\"] .summary-line').click()");
    }

    std::string textOf(const std::string& selector)
    {
        // A missing element becomes an empty object whose textContent is undefined, so the answer
        // is empty text instead of a script error.
        return page->evaluate("(document.querySelector(" + quoted(selector) + ") || {}).textContent || ''");
    }

    void choose(const std::string& select, const std::string& value)
    {
        // Setting value from a script fires no event, so change is sent by hand. The braces keep s
        // local to the block; a top-level const would clash with the one from an earlier call in
        // the same document.
        page->evaluate("{ const s = document.getElementById('" + select + "'); s.value = " + quoted(value) +
                       "; s.dispatchEvent(new Event('change')); }");
    }

    // Declared in order of dependence, so that the default destruction order also drops the page
    // before its client, and the client before the browser.
    std::string folder;
    CollectorOptions options;
    std::unique_ptr<Collector> collector;
    std::unique_ptr<CurlClient> curl;
    std::unique_ptr<ChromiumBrowser> browser;
    std::unique_ptr<DevToolsClient> devTools;
    std::unique_ptr<DevToolsPage> page;
};

TEST_F(WebViewTest, ShowsASessionLiveWithItsTimingsFunctionsAndConfiguration)
{
    // Set before the request below, so that the configuration row has a known body to show.
    collector->setConfigResponse(200,
                                 "<praxConfig><key name=\"kavlor.prax.checkDays\" type=\"int\">7</key></praxConfig>");
    post("session-A", "KAVLOR_PRAX_STARTUP_DATA", startupPayload());
    // The configuration request is recorded too. With the start before it and the stop and warning
    // after it, that makes the four rows expected below.
    ASSERT_EQ(curl->get(collector->praxBaseUrl() + "/kavlor/prax?applicationName=prax-host&machineHash=m-1").status,
              200);
    post("session-A", "KAVLOR_PRAX_SHUTDOWN_DATA", shutdownPayload());
    post("session-B", "KAVLOR_PRAX_WARNING_DATA", warningPayload("host:note", "disk almost full"));

    openView();
    ASSERT_TRUE(page->waitUntil(rows() + " === 4")) << page->evaluate(rows());
    EXPECT_EQ(page->evaluate("document.querySelector('#records .record').dataset.eventKey"), "KAVLOR_PRAX_WARNING_DATA")
        << "newest first";
    EXPECT_NE(textOf("#records").find("session-A"), std::string::npos);

    openRow("KAVLOR_PRAX_STARTUP_DATA");
    ASSERT_TRUE(page->waitUntil("document.querySelectorAll('.timing-bar').length > 0"));
    EXPECT_EQ(page->evaluate("document.querySelectorAll('.timing-bar').length"), "3") << "one bar per timing";
    // The payload must keep its line breaks and indentation, so the search text includes the eight
    // leading spaces.
    std::string payload = textOf(".record[data-event-key=\"KAVLOR_PRAX_STARTUP_DATA\"] pre.payload");
    EXPECT_NE(
        payload.find("        <event total=\"0.25\" item=\"0.25\" gap=\"0.05\" depth=\"2\">read whitelist</event>"),
        std::string::npos)
        << payload;
    std::string startupRow = textOf(".record[data-event-key=\"KAVLOR_PRAX_STARTUP_DATA\"]");
    // The row must show the mask as well as lack the key; a header left out altogether would pass
    // the second check alone.
    EXPECT_NE(startupRow.find("********"), std::string::npos);
    EXPECT_EQ(startupRow.find(applicationKey), std::string::npos) << "the application key must be masked";

    openRow("KAVLOR_PRAX_SHUTDOWN_DATA");
    ASSERT_TRUE(page->waitUntil("document.querySelector('.function-total') !== null"));
    // This is the total from the payload, not the two functions listed.
    EXPECT_EQ(textOf(".function-total"), "7");
    std::string usage = textOf(".function-usage");
    EXPECT_NE(usage.find("toolbox/graphics/plot.m"), std::string::npos) << usage;
    EXPECT_NE(usage.find("toolbox/signal/fft.m"), std::string::npos) << usage;

    page->evaluate("document.querySelector('.record.kind-config .summary-line').click()");
    std::string config = textOf(".record.kind-config");
    EXPECT_NE(config.find("machineHash"), std::string::npos) << config;
    EXPECT_NE(config.find("<key name=\"kavlor.prax.checkDays\" type=\"int\">7</key>"), std::string::npos) << config;

    // Option values for sessions are "s" followed by the session key. Two rows remain, the start
    // and the stop; the warning belongs to session-B, and the configuration request was sent
    // without a session.
    choose("session-filter", "ssession-A");
    EXPECT_TRUE(page->waitUntil(rows() + " === 2")) << page->evaluate(rows());
    EXPECT_EQ(page->evaluate(rows("[data-event-key=\"KAVLOR_PRAX_WARNING_DATA\"]")), "0");
    // Cleared before the next filter is chosen, because the two combine: the warning is not in
    // session-A and the list would be empty.
    choose("session-filter", "");
    choose("key-filter", "event:KAVLOR_PRAX_WARNING_DATA");
    EXPECT_TRUE(page->waitUntil(rows() + " === 1")) << page->evaluate(rows());
    choose("key-filter", "");
    EXPECT_TRUE(page->waitUntil(rows() + " === 4")) << page->evaluate(rows());

    // Arrives while the page is open: shown at the top without a reload.
    page->evaluate("window.__sameDocument = true");
    post("session-A", "KAVLOR_PRAX_UNHANDLED_ERROR_DATA", errorPayload());
    ASSERT_TRUE(page->waitUntil(rows() + " === 5")) << page->evaluate(rows());
    EXPECT_EQ(page->evaluate("document.querySelector('#records .record').dataset.eventKey"),
              "KAVLOR_PRAX_UNHANDLED_ERROR_DATA");
    // The marker lives on the window object, so a reload would have lost it and this would read
    // "undefined".
    EXPECT_EQ(page->evaluate("String(window.__sameDocument)"), "true");
}

// Puts markup in each text a sender controls here: the session key, the warning id and the
// message. The first event is stored before the page opens and the second arrives over the stream,
// so both ways of building a row are covered.
TEST_F(WebViewTest, ShowsMarkupInPayloadsAsTextAndRunsNothing)
{
    post("<b>session</b>", "KAVLOR_PRAX_WARNING_DATA", warningPayload("host:<i>x</i>", hostileText));
    openView();
    ASSERT_TRUE(page->waitUntil(rows() + " === 1"));
    // The same once more through the live path.
    post("<b>session</b>", "KAVLOR_PRAX_WARNING_DATA", warningPayload("host:live", hostileText));
    ASSERT_TRUE(page->waitUntil(rows() + " === 2"));
    // Opens every row, so that the details are on the page as well as the summaries before
    // anything is checked.
    page->evaluate("document.querySelectorAll('#records .summary-line').forEach(line => line.click())");

    // Either the script element or the image's error handler would have set this. Both are tried
    // because a script element inserted through innerHTML does not run, while an onerror handler
    // does.
    EXPECT_EQ(page->evaluate("typeof window.__pwned"), "undefined");
    // Looks for elements made from the hostile text: b can come from the session key or message, i
    // from the first warning id, script and img from the message.
    EXPECT_EQ(
        page->evaluate("document.querySelectorAll('#records script, #records img, #records b, #records i').length"),
        "0");
    std::string summary = textOf("#records .record .summary");
    // The text must also be shown in full; dropping the markup would satisfy the checks above but
    // hide what was sent.
    EXPECT_NE(summary.find("<script>window.__pwned = 1</script>"), std::string::npos) << summary;
    std::string payload = textOf("#records .record pre.payload");
    EXPECT_NE(payload.find("<img src=x onerror=\"window.__pwned = 2\"> Tom & \"Jerry\" <b>bold</b>"), std::string::npos)
        << payload;
    EXPECT_NE(textOf("#records .record .session").find("<b>session</b>"), std::string::npos);
    // The session key appears a second time as a choice in the filter, which is filled separately
    // from the rows.
    EXPECT_NE(page->evaluate("document.getElementById('session-filter').textContent").find("<b>session</b>"),
              std::string::npos);
}

TEST_F(WebViewTest, DownloadsJsonLinesAndClearsThePageAndTheCollector)
{
    post("session-A", "KAVLOR_PRAX_WARNING_DATA", warningPayload("host:one", "first"));
    post("session-A", "KAVLOR_PRAX_WARNING_DATA", warningPayload("host:two", "second"));
    openView();
    ASSERT_TRUE(page->waitUntil(rows() + " === 2"));

    // Each line is parsed by itself, so a line that is not complete JSON fails the script. The
    // result is turned into one string because evaluate() returns empty text for an array.
    std::string download = page->evaluate(
        "fetch(document.getElementById('download').href).then(r => r.text()).then(text => JSON.stringify("
        "text.trim().split('\\n').map(line => JSON.parse(line)).map(r => [r.eventKey, r.sessionKey, "
        "r.headers['x-kr-authentication']])))");
    // The key is expected masked in the download as well, not only on the page.
    EXPECT_EQ(
        download,
        R"([["KAVLOR_PRAX_WARNING_DATA","session-A","********"],["KAVLOR_PRAX_WARNING_DATA","session-A","********"]])");

    page->evaluate("document.getElementById('clear').click()");
    ASSERT_TRUE(page->waitUntil("document.getElementById('clear-dialog').open"));
    const std::string question = page->evaluate("document.getElementById('clear-question').textContent");
    // rfind from position 0 compares only the start. The middle of the path depends on the
    // temporary folder and process id, so just the beginning and the end are checked.
    EXPECT_EQ(question.rfind("Delete 2 events (2 requests in all) from the database /", 0), 0u) << question;
    // 18 is the length of "/collector.sqlite?".
    EXPECT_EQ(question.substr(question.size() - 18), "/collector.sqlite?") << question;
    EXPECT_EQ(page->evaluate("document.getElementById('clear-shared').hidden"), "true") << "SQLite cannot tell";
    page->evaluate("document.getElementById('clear-cancel').click()");
    // Asks the collector itself, because the page could look unchanged while the events were
    // already deleted.
    EXPECT_EQ(collector->events().size(), 2u) << "cancelled";
    page->evaluate("document.getElementById('clear').click()");
    ASSERT_TRUE(page->waitUntil("document.getElementById('clear-dialog').open"));
    page->evaluate("document.getElementById('clear-confirm').click()");
    ASSERT_TRUE(page->waitUntil(rows() + " === 0"));
    EXPECT_TRUE(collector->events().empty()) << "clearing is done on the collector, not only on the page";
    // The event stream has to survive the clearing: this event must appear without opening the
    // page again.
    post("session-C", "KAVLOR_PRAX_WARNING_DATA", warningPayload("host:three", "after clearing"));
    EXPECT_TRUE(page->waitUntil(rows() + " === 1"));
}

}  // namespace
}  // namespace krprax::webview::test

namespace krprax::webview::test {
namespace {

// 10,000 events of 100 sessions, 100 each: a start with two timed phases, warnings of five
// ids, and a stop naming functions, except that the last five sessions never stopped.
constexpr int sessionCount = 100, eventsPerSession = 100, unstopped = 5;

// The number is not padded: 7 gives "session-7".
std::string sessionKeyOf(int session)
{
    return "session-" + std::to_string(session);
}

// Adds the records one by one to a new database, so their ids run from 1 in this order: id =
// session * 100 + position + 1. The paging test relies on that. The store is closed on return,
// before the collector opens the same file.
void fillStore(const std::string& path)
{
    CollectorStore store(path);
    for (int session = 0; session < sessionCount; ++session) {
        for (int position = 0; position < eventsPerSession; ++position) {
            // Each position starts as a warning; the first position, and the last one in sessions
            // that stopped, replace it below.
            std::string key = "KAVLOR_PRAX_WARNING_DATA";
            // The id cycles with the position. host:w1 falls on positions 1, 6, ... 96, which is
            // 20 per session and 2,000 in all, with "warning 96" as its last message. host:w0
            // loses position 0 to the start event and reaches only 1,900.
            std::string payload =
                warningPayload("host:w" + std::to_string(position % 5), "warning " + std::to_string(position));
            if (position == 0) {
                key = "KAVLOR_PRAX_STARTUP_DATA";
                // The first total runs from 1 to 10 seconds, each value in ten sessions, so the
                // report's percentiles can be worked out by hand. The second is the same in all
                // sessions and has a long fraction, to check how it is rounded.
                payload = document("<kavlorPRAXStartupData>\n    <startupTiming>\n"
                                   "        <event total=\"" +
                                   std::to_string(1 + session % 10) +
                                   "\" item=\"0.5\" gap=\"0\" depth=\"0\">host start</event>\n"
                                   "        <event total=\"0.0014503579999999998\" item=\"0.25\" gap=\"0\" depth=\"1\">"
                                   "load settings</event>\n"
                                   "    </startupTiming>\n</kavlorPRAXStartupData>");
            } else if (position == eventsPerSession - 1 && session < sessionCount - unstopped) {
                key = "KAVLOR_PRAX_SHUTDOWN_DATA";
                // Odd sessions name two functions and even ones only fft.m. Among sessions 0 to 94
                // there are 47 odd ones, so the report must count 95 sessions for fft.m and 47 for
                // plot.m.
                payload = session % 2 ? shutdownPayload()
                                      : document("<kavlorPRAXShutdownData>\n    <functionUsage>\n"
                                                 "        <function>toolbox/signal/fft.m</function>\n"
                                                 "    </functionUsage>\n</kavlorPRAXShutdownData>");
            }
            // No HTTP request is made here, so the request details a server would have filled in
            // are set by hand.
            Record record;
            record.kind = Record::Kind::Event;
            record.status = 200;
            record.request.method = "POST";
            record.request.path = "/udc/service/v1/events";
            // The report's phase table is expected to show this application name in its rows.
            record.request.headers["x-kr-udc-application-name"] = "prax-host";
            record.request.receivedAt = std::chrono::system_clock::now();
            record.event =
                collector::decodeEnvelope(envelopeText(sessionKeyOf(session), key, "2017-03-02T09:05:03", payload));
            store.add(record);
        }
    }
}

// A script that lists the ids of the rows in page order as one comma-separated text, ready to
// compare with a C++ string.
std::string rowIds()
{
    return "[...document.querySelectorAll('#records .record')].map(row => row.dataset.id).join(',')";
}

TEST_F(WebViewTest, PagesTenThousandStoredEventsAndReportsAcrossTheirSessions)
{
    // The collector is stopped while the file is filled and then started on the same options. Its
    // certificate is unchanged, so the browser and curl still accept it.
    collector.reset();
    fillStore(options.database);
    startCollector();

    openView();
    // One page of the list holds 100 events, so 10,000 stored events show as 100 rows with more to
    // load.
    ASSERT_TRUE(page->waitUntil(rows() + " === 100")) << page->evaluate(rows());
    EXPECT_EQ(page->evaluate("document.querySelector('#records .record').dataset.id"), "10000") << "newest first";
    EXPECT_EQ(page->evaluate("document.getElementById('more').hidden"), "false");

    page->evaluate("document.getElementById('more').click()");
    ASSERT_TRUE(page->waitUntil(rows() + " === 200")) << page->evaluate(rows());
    // Scrolling to the end loads the page before.
    page->evaluate("document.getElementById('more').scrollIntoView()");
    ASSERT_TRUE(page->waitUntil(rows() + " === 300")) << page->evaluate(rows());
    std::string ids = page->evaluate(rowIds());
    std::string expected;
    // Three pages cover ids 10000 down to 9701. Comparing the whole sequence also catches a wrong
    // order, which a row count would miss.
    for (int id = 10000; id > 9700; --id)
        expected += (expected.empty() ? "" : ",") + std::to_string(id);
    EXPECT_EQ(ids, expected) << "no gap and no repeat between pages";

    post("session-live", "KAVLOR_PRAX_UNHANDLED_ERROR_DATA", errorPayload());
    // The live event is added on top of the 300 loaded rows and takes the next id, 10001.
    ASSERT_TRUE(page->waitUntil(rows() + " === 301")) << page->evaluate(rows());
    EXPECT_EQ(page->evaluate("document.querySelector('#records .record').dataset.id"), "10001");
    EXPECT_EQ(page->evaluate("document.querySelector('#records .record').dataset.eventKey"),
              "KAVLOR_PRAX_UNHANDLED_ERROR_DATA");

    // Filters are queries: all 95 stops, though the list held only three of them.
    choose("key-filter", "event:KAVLOR_PRAX_SHUTDOWN_DATA");
    ASSERT_TRUE(page->waitUntil(rows() + " === 95")) << page->evaluate(rows());
    EXPECT_EQ(page->evaluate(rows("[data-event-key=\"KAVLOR_PRAX_SHUTDOWN_DATA\"]")), "95");
    // 95 matches fit on one page of 100, so there is nothing more to load.
    EXPECT_EQ(page->evaluate("document.getElementById('more').hidden"), "true");
    choose("session-filter", "s" + sessionKeyOf(7));
    ASSERT_TRUE(page->waitUntil(rows() + " === 1")) << page->evaluate(rows());
    // The key filter is still set, so only the stop of session 7 is left: 7 * 100 + 99 + 1 = 800.
    EXPECT_EQ(page->evaluate("document.querySelector('#records .record').dataset.id"), "800");
    choose("key-filter", "");
    ASSERT_TRUE(page->waitUntil(rows() + " === 100")) << "a session's whole first page";
    choose("session-filter", "");
    // The list already had 100 rows under the session filter, so the count alone would be true at
    // once. Waiting for id 10001 at the top shows that the unfiltered list has arrived.
    ASSERT_TRUE(
        page->waitUntil(rows() + " === 100 && document.querySelector('#records .record').dataset.id === '10001'"));
    // The selector matches only while the notice for an empty list is visible; hidden, it is not
    // found and textOf() gives empty text.
    EXPECT_EQ(textOf("#empty:not([hidden])"), "") << "nothing blank";

    openRow("KAVLOR_PRAX_UNHANDLED_ERROR_DATA");
    // An output stream does not create folders, so screenshot() would fail without this one.
    std::filesystem::create_directories(std::filesystem::path(KRPRAX_WEBVIEW_SCREENSHOT).parent_path());
    page->screenshot(KRPRAX_WEBVIEW_SCREENSHOT);
    std::cout << "web view screenshot: " << KRPRAX_WEBVIEW_SCREENSHOT << '\n';

    page->evaluate("document.getElementById('show-report').click()");
    // Two phases are expected, host start and load settings, because the stored start events hold
    // just these two.
    ASSERT_TRUE(page->waitUntil("document.querySelectorAll('svg.timing-chart g.phase').length === 2"));
    // 100 sessions started, 95 stopped and 5 did not. session-live sent only an error and no
    // start, so it does not raise the first figure.
    EXPECT_EQ(page->evaluate("[...document.querySelectorAll('.session-table td')].map(td => td.textContent).join(',')"),
              "100,95,5");
    // With each of 1 to 10 seconds occurring ten times, the 25th, 50th and 75th smallest values
    // are 3, 5 and 8 seconds. The 51st is already 6, so a median of 5,000 ms is a measured value
    // and not an average. 0.0014503579999999998 seconds becomes 1.45036 ms at six significant
    // digits, and the non-breaking spaces indent the nested phase.
    EXPECT_EQ(
        page->evaluate("[...document.querySelectorAll('.phase-table tbody tr')].map(tr => [...tr.children].map(td => "
                       "td.textContent).join(' ')).join('|')"),
        "prax-host host start 100 1,000 3,000 5,000 8,000 10,000 10,000 10,000|prax-host \u00a0\u00a0\u00a0load "
        "settings "
        "100 1.45036 1.45036 1.45036 1.45036 1.45036 1.45036 1.45036")
        << "count, min, quartiles, 95th and 99th percentile and max in ms, as the text report writes them, each phase "
           "under its parent";
    EXPECT_EQ(page->evaluate("[...document.querySelectorAll('#report td')].every(td => "
                             "getComputedStyle(td).whiteSpace === 'nowrap')"),
              "true")
        << "no word is broken in a cell: a wide table scrolls";
    // The first cell is skipped because it depends on the day of the run.
    EXPECT_EQ(page->evaluate("[...document.querySelectorAll('.day-table tbody tr')].map(tr => [...tr.children].slice(1)"
                             ".map(td => td.textContent).join(' ')).join('|')"),
              "100 95 1")
        << "sessions started, stopped and installations per day";
    EXPECT_EQ(page->evaluate("document.querySelectorAll('svg.day-chart g.day').length"), "1");
    // The link carries the file in its own address. Everything after the first comma is the
    // content, so the later commas are joined back, and index 1 is the first row below the header.
    // The quotes keep "1,000" in one field.
    EXPECT_EQ(page->evaluate("decodeURIComponent(document.querySelector('.phase-table').parentNode"
                             ".querySelector('a.csv').href.split(',').slice(1).join(','))"
                             ".split('\\r\\n')[1]"),
              "\"prax-host\",\"host start\",\"100\",\"1,000\",\"3,000\",\"5,000\",\"8,000\",\"10,000\",\"10,000\","
              "\"10,000\"")
        << "each table downloads as CSV";
    EXPECT_EQ(page->evaluate(
                  "[...document.querySelectorAll('.breakdowns h2')].map(h => h.textContent).slice(0, 2).join('|')"),
              "By application|By application and version");
    // The values run from about 1.45 to 10,000 ms, so the axis starts at the power of ten below
    // the smallest and ends at the largest.
    EXPECT_EQ(page->evaluate(
                  "[...document.querySelectorAll('svg.timing-chart .axis-label')].map(t => t.textContent).join(',')"),
              "1 ms,10 ms,100 ms,1,000 ms,10,000 ms,ms, log scale")
        << "a tick at each power of ten, with its unit";
    EXPECT_EQ(page->evaluate("document.getElementById('record-controls').hidden && "
                             "!document.getElementById('report-controls').hidden"),
              "true")
        << "the list's filters give way to the report's";
    EXPECT_EQ(page->evaluate(
                  "[...document.querySelectorAll('.function-table tbody tr')].map(tr => "
                  "tr.querySelector('td').textContent + ' ' + tr.querySelector('.sessions').textContent).join('|')"),
              "toolbox/signal/fft.m 95|toolbox/graphics/plot.m 47");
    // host:w1, w2 and w3 all reach 2,000, so equal counts are expected in order of id. Columns 5
    // to 7 are left out of the comparison. There is one installation because each warning carries
    // install-1.
    EXPECT_EQ(page->evaluate("[...document.querySelectorAll('.problem-table tbody tr')].slice(0, 2).map(tr => "
                             "[0, 1, 2, 3, 4, 8].map(i => tr.children[i].textContent).join(' ')).join('|')"),
              "warning host:w1 2,000 100 1 warning 96|warning host:w2 2,000 100 1 warning 97")
        << "by count, each with its sessions, installations and last message";
    page->screenshot(KRPRAX_WEBVIEW_REPORT_SCREENSHOT);
    std::cout << "report view screenshot: " << KRPRAX_WEBVIEW_REPORT_SCREENSHOT << '\n';
    // A lower limit on the size notices an empty or nearly empty picture without comparing pixels.
    EXPECT_GT(std::filesystem::file_size(KRPRAX_WEBVIEW_REPORT_SCREENSHOT), 10000u);
    // A filter of the report applies to every table: no session has this version.
    page->evaluate("const v = document.getElementById('report-version'); v.value = 'none';"
                   " v.dispatchEvent(new Event('change'))");
    // The chart disappears when no phase is left, which shows that the filtered report has
    // replaced the old one before the figures are read.
    ASSERT_TRUE(page->waitUntil("document.querySelectorAll('svg.timing-chart').length === 0"));
    EXPECT_EQ(page->evaluate("[...document.querySelectorAll('.session-table td')].map(td => td.textContent).join(',')"),
              "0,0,0");
}

}  // namespace
}  // namespace krprax::webview::test
