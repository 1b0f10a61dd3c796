// SPDX-License-Identifier: MIT
#include "support/CollectionServiceFixture.hpp"

#include "udc/postEvent.hpp"

#include "krprax_build_config.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <regex>

namespace {

using krprax::test::CollectionServiceFixture;

// Pins down the XML documents and the HTTP request produced for shutdown, error and warning
// events. The tests log an event through a service, or call postEvent directly, and then compare
// what the fixture's client recorded in posts. Each event is an XML document of its own, carried
// as escaped text in the eventData element of an outer envelope, so the tests look at both layers.
// shutdownData supplies the base record that the session stop tests send or extend.
ShutdownData shutdownData()
{
    ShutdownData data;
    data.sessionKey = "session-9";
    data.chosen = false;
    data.entitlementId = "E-7";
    data.machineHash = "mh-1";
    data.kavlorVersion = "9.1.0";
    return data;
}

using EventDocuments = CollectionServiceFixture;

// With nothing to list, the products and functionUsage elements are left out entirely, while the
// count is still written as 0 and the missing whitelist version as an empty element.
TEST_F(EventDocuments, SessionStopWithoutUsageOrProducts)
{
    makeService()->logSessionStop(shutdownData());
    // An ASSERT, because the lines below index posts[0] and must not run when nothing was posted.
    ASSERT_EQ(client->posts.size(), 1u);
    EXPECT_EQ(client->posts[0].eventData(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                            "<kavlorPRAXShutdownData>\n"
                                            "    <installationId>inst-1</installationId>\n"
                                            "    <chosen>false</chosen>\n"
                                            "    <entitlementId>E-7</entitlementId>\n"
                                            "    <kavlorVersion>9.1.0</kavlorVersion>\n"
                                            "    <machineHash>mh-1</machineHash>\n"
                                            "    <totalUniqueFunctionsCalled>0</totalUniqueFunctionsCalled>\n"
                                            "    <functionWhiteListVersion/>\n"
                                            "</kavlorPRAXShutdownData>\n");
    EXPECT_EQ(client->posts[0].envelope().get<std::string>("ns2:Events.ns2:Event.eventKey"),
              "KAVLOR_PRAX_SHUTDOWN_DATA");
    EXPECT_EQ(client->posts[0].envelope().get<std::string>("ns2:Events.ns2:Event.sessionKey"), "session-9");
}

TEST_F(EventDocuments, SessionStopWithProductsAndUsageIsCumulative)
{
    // This pattern covers plot.m but neither of the user's own files, so the test can tell
    // functions that are named from functions that are only counted.
    useWhitelistText("toolbox/*.m\n");
    auto service = makeService();
    // Reported as toolbox/plot.m: the installation folder in front of the whitelisted part does
    // not appear in the document.
    service->logFunctionUsage({"s", "/opt/kavlor/toolbox/plot.m"});
    // Not on the whitelist, so it raises the unique count to 2 but its path stays out of
    // functionUsage.
    service->logFunctionUsage({"s", "/home/user/mine.m"});
    ShutdownData data = shutdownData();
    data.chosen = true;
    // Given out of order and with an ampersand, to show that the document lists products sorted
    // and escaped.
    data.products = {"Zeta Toolbox", "Alpha & Beta"};
    service->logSessionStop(data);
    // Logged after the first stop. The second document must count 3 and still name plot.m, which
    // shows that a stop does not clear the usage gathered so far.
    service->logFunctionUsage({"s", "/home/user/other.m"});
    service->logSessionStop(data);

    const std::string expectedFirst = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                      "<kavlorPRAXShutdownData>\n"
                                      "    <installationId>inst-1</installationId>\n"
                                      "    <chosen>true</chosen>\n"
                                      "    <entitlementId>E-7</entitlementId>\n"
                                      "    <kavlorVersion>9.1.0</kavlorVersion>\n"
                                      "    <machineHash>mh-1</machineHash>\n"
                                      "    <totalUniqueFunctionsCalled>2</totalUniqueFunctionsCalled>\n"
                                      "    <functionWhiteListVersion/>\n"
                                      "    <products>\n"
                                      "        <product>Alpha &amp; Beta</product>\n"
                                      "        <product>Zeta Toolbox</product>\n"
                                      "    </products>\n"
                                      "    <functionUsage>\n"
                                      "        <function>toolbox/plot.m</function>\n"
                                      "    </functionUsage>\n"
                                      "</kavlorPRAXShutdownData>\n";
    ASSERT_EQ(client->posts.size(), 2u);
    EXPECT_EQ(client->posts[0].eventData(), expectedFirst);
    std::string expectedSecond = expectedFirst;
    // The count is the only difference between the two documents. The angle brackets in the search
    // text make sure that an element's whole value is replaced and not a digit inside another
    // value.
    expectedSecond.replace(expectedSecond.find(">2<"), 3, ">3<");
    EXPECT_EQ(client->posts[1].eventData(), expectedSecond);
}

TEST_F(EventDocuments, UnhandledErrorAndWarning)
{
    auto service = makeService();
    // The empty last field is the function name, which still appears in the document as an empty
    // element.
    service->logUnhandledError({"session-2", "KAVLOR:undefined", "Undefined 'x'.", ""});
    // A message of blanks only has its first space written as a character reference; otherwise a
    // reader could drop it as layout between tags.
    service->logWarning({"session-3", "KAVLOR:deprecated", "  "});
    // The same warning once more: repeats are not merged, so three posts are expected.
    service->logWarning({"session-3", "KAVLOR:deprecated", "  "});

    ASSERT_EQ(client->posts.size(), 3u);
    EXPECT_EQ(client->posts[0].eventData(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                            "<kavlorPRAXUnhandledError>\n"
                                            "    <installationId>inst-1</installationId>\n"
                                            "    <errorId>KAVLOR:undefined</errorId>\n"
                                            "    <errorMessage>Undefined &apos;x&apos;.</errorMessage>\n"
                                            "    <functionName/>\n"
                                            "</kavlorPRAXUnhandledError>\n");
    EXPECT_EQ(client->posts[0].envelope().get<std::string>("ns2:Events.ns2:Event.eventKey"),
              "KAVLOR_PRAX_UNHANDLED_ERROR_DATA");
    EXPECT_EQ(client->posts[1].eventData(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                            "<kavlorPRAXWarning>\n"
                                            "    <installationId>inst-1</installationId>\n"
                                            "    <warningId>KAVLOR:deprecated</warningId>\n"
                                            "    <warningMessage>&#32; </warningMessage>\n"
                                            "</kavlorPRAXWarning>\n");
    EXPECT_EQ(client->posts[1].envelope().get<std::string>("ns2:Events.ns2:Event.eventKey"),
              "KAVLOR_PRAX_WARNING_DATA");
    EXPECT_EQ(client->posts[2].body.substr(client->posts[2].body.find("<eventKey>")),
              client->posts[1].body.substr(client->posts[1].body.find("<eventKey>")));
}

TEST_F(EventDocuments, EnvelopeBytesUrlAndHeaders)
{
    boost::property_tree::ptree payload;
    payload.add("kavlorPRAXWarning.warningId", "w");
    // second_clock counts whole seconds, as the posted date does. Both bounds below therefore
    // include equality, since all three times often fall in the same second.
    const auto before = boost::posix_time::second_clock::universal_time();
    prax::detail::postEvent(client, "", "KEY", payload);
    const auto after = boost::posix_time::second_clock::universal_time();

    ASSERT_EQ(client->posts.size(), 1u);
    const auto& post = client->posts[0];
    std::smatch date;
    // An ASSERT, because the code below parses group 1, which exists only after a match.
    ASSERT_TRUE(std::regex_search(post.body, date,
                                  std::regex("<eventDate>(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)</eventDate>")))
        << post.body;
    const auto posted = boost::posix_time::from_iso_extended_string(date[1].str());
    EXPECT_LE(before, posted);
    EXPECT_LE(posted, after);

    // A copy is edited because the match results hold iterators into post.body, which must stay
    // unchanged while they are in use.
    std::string body = post.body;
    // The date has 19 characters, as in 2020-01-31T10:20:30. With a fixed word in its place, the
    // rest of the body can be compared byte for byte.
    body.replace(static_cast<std::size_t>(date.position(1)), 19, "DATE");
    // The inner document shows up here as text: its angle brackets and quotes are entities and its
    // line breaks are character references. The empty session key passed above becomes an empty
    // element.
    EXPECT_EQ(body, std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<ns2:Events xmlns:ns2=\"") +
                        krprax::build::eventsNamespace +
                        "\">\n"
                        "    <ns2:Event>\n"
                        "        <sessionKey/>\n"
                        "        <eventKey>KEY</eventKey>\n"
                        "        <eventDate>DATE</eventDate>\n"
                        "        <eventData>&lt;?xml version=&quot;1.0&quot; encoding=&quot;utf-8&quot;?&gt;&#10;"
                        "&lt;kavlorPRAXWarning&gt;&#10;    &lt;warningId&gt;w&lt;/warningId&gt;&#10;"
                        "&lt;/kavlorPRAXWarning&gt;&#10;</eventData>\n"
                        "    </ns2:Event>\n"
                        "</ns2:Events>\n");

    EXPECT_EQ(post.url, std::string(krprax::build::udcBaseUrl) + "/events");
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.connectTimeoutSeconds, 3);
    EXPECT_EQ(post.retries, 0);
    const foundation::httpclient::WebServiceClient::HeaderMap expectedHeaders{
        {"Accept-Language", "en-US"},
        {"Content-Type", "application/xml"},
        {"x-kr-authentication", applicationKey},
        {"x-kr-udc-application-name", "udc-tests"},
        {"x-kr-udc-application-version", "R2017b"},
        {"x-kr-udc-client-version", "1.0"}};
    // Compares the whole map, so an additional header fails the test just as a missing or changed
    // one does.
    EXPECT_EQ(post.headers, expectedHeaders);
}

TEST_F(EventDocuments, MarkupAndLineBreaksArriveTwiceEscapedAndIntact)
{
    // Holds the characters XML must escape as well as a tab and line breaks. Each is escaped once
    // in the payload and again in the envelope: an ampersand first becomes &amp; and then
    // &amp;amp;.
    const std::string message = "if a < b && c\n\tthen 'd' > \"e\"\n";
    makeService()->logWarning({"s", "id", message});
    ASSERT_EQ(client->posts.size(), 1u);
    const auto& post = client->posts[0];
    EXPECT_NE(post.body.find("&amp;lt; b &amp;amp;&amp;amp; c&amp;#10;&amp;#9;then &amp;apos;d&amp;apos; &amp;gt; "
                             "&amp;quot;e&amp;quot;&amp;#10;"),
              std::string::npos)
        << post.body;
    // The envelope keeps its own structure on separate lines; the payload is one line in it.
    EXPECT_EQ(std::count(post.body.begin(), post.body.end(), '\n'), 9);
    // Reading the value back undoes both layers of escaping, so the tab and the final line break
    // must return exactly as they were logged.
    EXPECT_EQ(post.payload().get<std::string>("kavlorPRAXWarning.warningMessage"), message);
}

TEST_F(EventDocuments, OverrideAndHeaderSourcesAreReadAtEveryPost)
{
    auto service = makeService();
    ::setenv("KR_WS_UDC_OVERRIDE", "https://first.test/udc/", 1);
    service->logWarning({"s", "a", "b"});
    ::setenv("KR_WS_UDC_OVERRIDE", "", 1);
    // The service created above stays in use while its sources change, so new values in the second
    // post can only come from a fresh read. The answers are fetched, altered and stored again so
    // that the other fields keep their values.
    auto answers = krprax::platform::frontEnd();
    answers.applicationName = "renamed";
    answers.applicationKey = "second-key";
    krprax::platform::setFrontEnd(answers);
    auto facts = krprax::platform::productFacts();
    facts.releaseFamily = "R2018a";
    krprax::platform::setProductFacts(facts);
    service->logWarning({"s", "a", "b"});

    ASSERT_EQ(client->posts.size(), 2u);
    // The override is taken as it stands and "/events" is appended, so its trailing slash leads to
    // a double one.
    EXPECT_EQ(client->posts[0].url, "https://first.test/udc//events");
    // An override that is set but empty still replaces the built-in base address, which leaves
    // only the appended path.
    EXPECT_EQ(client->posts[1].url, "/events");
    EXPECT_EQ(client->posts[1].headers.at("x-kr-udc-application-name"), "renamed");
    EXPECT_EQ(client->posts[1].headers.at("x-kr-authentication"), "second-key");
    EXPECT_EQ(client->posts[1].headers.at("x-kr-udc-application-version"), "R2018a");
}

}  // namespace
