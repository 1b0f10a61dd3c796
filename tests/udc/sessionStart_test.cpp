// SPDX-License-Identifier: MIT
#include "support/CollectionServiceFixture.hpp"

#include "support/packText.hpp"
#include <krprax/host/i18n.hpp>
#include <krprax/host/settings.hpp>

#include <boost/property_tree/ptree.hpp>

#include <vector>

namespace {

using krprax::test::CollectionServiceFixture;

// The twelve boolean keys for the fixture's host answers (even-numbered streams enabled).
const std::string dataStreamKeys = "            <key name=\"enabled\" type=\"bool\">\n"
                                   "                <value>true</value>\n"
                                   "            </key>\n"
                                   "            <key name=\"DS0.enabled\" type=\"bool\">\n"
                                   "                <value>true</value>\n"
                                   "            </key>\n"
                                   "            <key name=\"DS1.enabled\" type=\"bool\">\n"
                                   "                <value>false</value>\n"
                                   "            </key>\n"
                                   "            <key name=\"DS2.enabled\" type=\"bool\">\n"
                                   "                <value>true</value>\n"
                                   "            </key>\n"
                                   "            <key name=\"DS3.enabled\" type=\"bool\">\n"
                                   "                <value>false</value>\n"
                                   "            </key>\n"
                                   "            <key name=\"DS4.enabled\" type=\"bool\">\n"
                                   "                <value>true</value>\n"
                                   "            </key>\n"
                                   "            <key name=\"DS5.enabled\" type=\"bool\">\n"
                                   "                <value>false</value>\n"
                                   "            </key>\n"
                                   "            <key name=\"DS6.enabled\" type=\"bool\">\n"
                                   "                <value>true</value>\n"
                                   "            </key>\n"
                                   "            <key name=\"DS7.enabled\" type=\"bool\">\n"
                                   "                <value>false</value>\n"
                                   "            </key>\n"
                                   "            <key name=\"DS8.enabled\" type=\"bool\">\n"
                                   "                <value>true</value>\n"
                                   "            </key>\n"
                                   "            <key name=\"DS9.enabled\" type=\"bool\">\n"
                                   "                <value>false</value>\n"
                                   "            </key>\n"
                                   "            <key name=\"DS10.enabled\" type=\"bool\">\n"
                                   "                <value>true</value>\n"
                                   "            </key>\n";

// The expected documents below spell these values out, so a change here has to be made there as
// well. The addresses stay empty unless a test fills them in, and the document then has no
// ipAddresses element.
StartupData startupData()
{
    StartupData data;
    data.sessionKey = "session-1";
    data.licenseNumber = "L-42";
    data.entitlementId = "E-7";
    data.kavlorVersion = "9.1.0";
    data.releaseFamily = "R2017b";
    data.osPlatform = "glnxa64";
    data.osVersion = "Debian 12";
    // An empty value is still reported, as the empty element <machineHash/>, and not left out.
    data.machineHash = "";
    return data;
}

// Takes the name first for easy reading at the call; the aggregate has it last, after the depth.
// The session key is fixed.
StartupTimingData timing(const std::string& name, double total, double item, double gap, std::uint64_t depth)
{
    return StartupTimingData{"session-1", total, item, gap, depth, name};
}

// Gives the event texts in document order with repeats kept. The result is empty when the document
// has no startupTiming element, and an unnamed event gives an empty string.
std::vector<std::string> reportedTimingNames(const krprax::test::RecordedPost& post)
{
    std::vector<std::string> names;
    // The optional below refers into this tree, so the tree has to stay in a local for as long as
    // the loop runs.
    const auto payload = post.payload();
    const auto timings = payload.get_child_optional("kavlorPRAXStartupData.startupTiming");
    if (timings) {
        for (const auto& event : *timings) {
            names.push_back(event.second.data());
        }
    }
    return names;
}

using SessionStart = CollectionServiceFixture;

TEST_F(SessionStart, DocumentWithTimingsAddressesAndPatternList)
{
    // Four lines give three patterns: the "#" remark and the space before it go, the blank line
    // goes, the repeated pattern stays, and the markup characters of the last one are escaped in
    // the document.
    useWhitelistText("toolbox/*.m # shipped\n\ntoolbox/*.m\n<x&y>\n");
    auto service = makeService();
    // Timings are held by the service until a start is logged. They send nothing themselves, which
    // is why one post is expected after three calls.
    service->logStartupTiming(timing("load", 12.25, 0.1, 3.0, 0));
    // An unnamed timing becomes an event with attributes only. Numbers are written in short form:
    // 3.0 as "3" and 1e300 as "1e+300".
    service->logStartupTiming(timing("", 0.5, 2.0, 1e300, 7));
    StartupData data = startupData();
    data.ipAddresses = {"192.168.1.2", "10.0.0.1"};
    service->logSessionStart(data);

    ASSERT_EQ(client->posts.size(), 1u);
    // Compared as whole text, so the order of elements, the indentation and the self-closed empty
    // elements are part of what is checked. The empty functionWhiteListVersion goes together with
    // the full pattern list further down.
    EXPECT_EQ(
        client->posts[0].eventData(),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<kavlorPRAXStartupData>\n"
        "    <installationId>inst-1</installationId>\n"
        "    <licenseNumber>L-42</licenseNumber>\n"
        "    <entitlementId>E-7</entitlementId>\n"
        "    <kavlorVersion>9.1.0</kavlorVersion>\n"
        "    <releaseFamily>R2017b</releaseFamily>\n"
        "    <osPlatform>glnxa64</osPlatform>\n"
        "    <osVersion>Debian 12</osVersion>\n"
        "    <machineHash/>\n"
        "    <kavlorLocale>en-US</kavlorLocale>\n"
        "    <functionWhiteListVersion/>\n"
        "    <ipAddresses>\n"
        "        <ipAddress>10.0.0.1</ipAddress>\n"
        "        <ipAddress>192.168.1.2</ipAddress>\n"
        "    </ipAddresses>\n"
        "    <startupTiming>\n"
        "        <event total=\"12.25\" item=\"0.1\" gap=\"3\" depth=\"0\">load</event>\n"
        "        <event total=\"0.5\" item=\"2\" gap=\"1e+300\" depth=\"7\"/>\n"
        "    </startupTiming>\n"
        "    <praxConfig>\n"
        "        <dataStreams>\n" +
            dataStreamKeys +
            "            <key name=\"KAVLOR_PRAX_FUNCTION_USAGE.functionWhitelist\" type=\"string\" isList=\"true\">\n"
            "                <value>toolbox/*.m</value>\n"
            "                <value>toolbox/*.m</value>\n"
            "                <value>&lt;x&amp;y&gt;</value>\n"
            "            </key>\n"
            "        </dataStreams>\n"
            "    </praxConfig>\n"
            "</kavlorPRAXStartupData>\n");
    // The event key and the session key travel in the envelope around the event; the document
    // compared above does not contain the session key.
    EXPECT_EQ(client->posts[0].envelope().get<std::string>("ns2:Events.ns2:Event.eventKey"),
              "KAVLOR_PRAX_STARTUP_DATA");
    EXPECT_EQ(client->posts[0].envelope().get<std::string>("ns2:Events.ns2:Event.sessionKey"), "session-1");
}

TEST_F(SessionStart, KnownWhitelistVersionSendsNoPatternList)
{
    // The whitelist comes from the settings here, since a version is stored beside the list there;
    // the other tests give it as plain text or not at all.
    const auto node = settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID)
                          ->getNode("kavlor.prax.udc_tests.dataStreams.KAVLOR_PRAX_FUNCTION_USAGE");
    // The list is stored in the packed form made by packText and not as readable lines.
    node->setAny("functionWhiteList", fl::i18n::to_ustring(krprax::test::packText("toolbox/*.m\n")), "user");
    node->setAny("functionWhiteListVersion", std::u16string(u"wl-7"), "user");
    // The empty argument shows up as <installationId/>, where the default one gives inst-1.
    auto service = makeService("");
    service->logSessionStart(startupData());

    ASSERT_EQ(client->posts.size(), 1u);
    // With version wl-7 reported, the functionWhitelist key is missing from dataStreams
    // altogether. Timings and addresses were not given, so their elements are left out as a whole,
    // unlike the empty machineHash.
    EXPECT_EQ(client->posts[0].eventData(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                            "<kavlorPRAXStartupData>\n"
                                            "    <installationId/>\n"
                                            "    <licenseNumber>L-42</licenseNumber>\n"
                                            "    <entitlementId>E-7</entitlementId>\n"
                                            "    <kavlorVersion>9.1.0</kavlorVersion>\n"
                                            "    <releaseFamily>R2017b</releaseFamily>\n"
                                            "    <osPlatform>glnxa64</osPlatform>\n"
                                            "    <osVersion>Debian 12</osVersion>\n"
                                            "    <machineHash/>\n"
                                            "    <kavlorLocale>en-US</kavlorLocale>\n"
                                            "    <functionWhiteListVersion>wl-7</functionWhiteListVersion>\n"
                                            "    <praxConfig>\n"
                                            "        <dataStreams>\n" +
                                                dataStreamKeys +
                                                "        </dataStreams>\n"
                                                "    </praxConfig>\n"
                                                "</kavlorPRAXStartupData>\n");
}

TEST_F(SessionStart, WithoutWhitelistThePatternListIsAttributesOnly)
{
    makeService()->logSessionStart(startupData());
    ASSERT_EQ(client->posts.size(), 1u);
    // Having no patterns is told apart from having a known version: the key is still written,
    // without values. The searched text runs on to the closing tag to show that this key comes
    // last.
    EXPECT_NE(
        client->posts[0].eventData().find(
            "            <key name=\"KAVLOR_PRAX_FUNCTION_USAGE.functionWhitelist\" type=\"string\" isList=\"true\"/>\n"
            "        </dataStreams>\n"),
        std::string::npos)
        << client->posts[0].eventData();
}

TEST_F(SessionStart, TimingsAreKeptAndReportedAgainAtEveryLaterStart)
{
    auto service = makeService();
    // This start is logged before there is a timing, so its document must not contain the element
    // at all; the search in the raw text below checks that.
    service->logSessionStart(startupData());
    service->logStartupTiming(timing("first", 1, 1, 0, 0));
    // A second timing with the same name is added beside the first and does not replace it.
    service->logStartupTiming(timing("first", 2, 2, 0, 1));
    service->logSessionStart(startupData());
    service->logStartupTiming(timing("late", 3, 3, 0, 2));
    // A start reports the list without emptying it, so the third document holds the two earlier
    // timings and the late one, in the order they were logged.
    service->logSessionStart(startupData());

    ASSERT_EQ(client->posts.size(), 3u);
    EXPECT_EQ(client->posts[0].eventData().find("startupTiming"), std::string::npos);
    EXPECT_EQ(reportedTimingNames(client->posts[1]), (std::vector<std::string>{"first", "first"}));
    EXPECT_EQ(reportedTimingNames(client->posts[2]), (std::vector<std::string>{"first", "first", "late"}));
}

TEST_F(SessionStart, ConfigurationIsUpdatedOnlyAfterASuccessfulPost)
{
    auto service = makeService();
    // The client still records the refused post, so one post and no configuration request shows
    // that the start was tried and that the update was held back by its failure.
    client->failPosts = true;
    service->logSessionStart(startupData());
    EXPECT_EQ(client->posts.size(), 1u);
    EXPECT_TRUE(client->getUrls.empty());

    client->failPosts = false;
    service->logSessionStart(startupData());
    EXPECT_EQ(client->posts.size(), 2u);
    // One request after two starts: the update belongs to the start that went through, and the
    // failed one is not made up for later.
    ASSERT_EQ(client->getUrls.size(), 1u);
    EXPECT_NE(client->getUrls[0].find("/kavlor/prax"), std::string::npos) << client->getUrls[0];
}

}  // namespace
