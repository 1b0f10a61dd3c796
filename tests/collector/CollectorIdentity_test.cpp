// SPDX-License-Identifier: MIT
// The collector's identity: a server certificate naming where it listens, and a CA and a
// web view secret kept with the database, so a restart leaves every trusting client and
// bookmarked address as they were.
#include "CollectorFixture.hpp"
#include "StoreUnderTest.hpp"
#include "support/TemporaryFolder.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

namespace krprax::collector::test {
namespace {

using krprax::test::TemporaryFolder;

mode_t modeOf(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::string tokenOf(const std::string& viewUrl)
{
    return viewUrl.substr(viewUrl.find("token="));
}

class IdentityOn : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override { KRPRAX_SKIP_WITHOUT(GetParam()); }
};
KRPRAX_EACH_STORE(IdentityOn);

TEST_P(IdentityOn, ARestartKeepsTheCaAndTheViewSecretAndANewIdentityReplacesThem)
{
    TestDatabase database(GetParam());
    TemporaryFolder folder;
    CollectorOptions options;
    options.database = database.db();
    // Beside a SQLite file by default; PostgreSQL has no file to keep it beside.
    const std::string kept =
        GetParam() == StoreKind::Sqlite ? database.db() + ".identity" : (options.stateDir = folder.file("state"));
    std::string ca, view;
    {
        Collector first(options);
        EXPECT_EQ(first.identityFolder(), kept);
        ca = first.caCertificatePem();
        view = first.viewUrl("/view/facets");
    }
    EXPECT_EQ(modeOf(kept), 0700u);
    EXPECT_EQ(modeOf(kept + "/identity.pem"), 0600u);

    std::string caFile = folder.write("first-ca.pem", ca);
    {
        Collector second(options);
        EXPECT_EQ(second.caCertificatePem(), ca);
        // The client trusts the CA it was given before the restart, and the old token opens the view.
        CurlClient client(caFile);
        CurlResult facets = client.get(second.baseUrl() + "/view/facets?" + tokenOf(view));
        EXPECT_EQ(facets.code, CURLE_OK) << facets.error;
        EXPECT_EQ(facets.status, 200);
    }

    options.newIdentity = true;
    std::string renewedCa, renewedView;
    {
        Collector renewed(options);
        renewedCa = renewed.caCertificatePem();
        renewedView = renewed.viewUrl();
        EXPECT_NE(renewedCa, ca);
        EXPECT_EQ(CurlClient(caFile).get(renewed.praxBaseUrl() + "/kavlor/prax").code, CURLE_PEER_FAILED_VERIFICATION);
    }
    options.newIdentity = false;
    Collector after(options);
    EXPECT_EQ(after.caCertificatePem(), renewedCa) << "the new identity is the one kept";
    EXPECT_EQ(tokenOf(after.viewUrl()), tokenOf(renewedView));
    EXPECT_NE(tokenOf(renewedView), tokenOf(view));
}

TEST(CollectorIdentity, AnInMemoryCollectorKeepsNothingAndEachHasItsOwn)
{
    Collector one, two;
    EXPECT_EQ(one.identityFolder(), "");
    EXPECT_NE(one.caCertificatePem(), two.caCertificatePem());
    EXPECT_NE(tokenOf(one.viewUrl()), tokenOf(two.viewUrl()));
}

TEST(CollectorIdentity, RefusesAKeptIdentitySomeoneElseCouldReadOrPlant)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> make;
        std::string message;  // a part of the refusal
    } cases[] = {
        {"a folder others may enter", [](const std::string& folder) { ::mkdir(folder.c_str(), 0755); },
         "others may use it (mode 0755)"},
        {"a link to a folder",
         [](const std::string& folder) {
             std::filesystem::create_directory(folder + "-target");
             ::chmod((folder + "-target").c_str(), 0700);
             std::filesystem::create_directory_symlink(folder + "-target", folder);
         },
         "it is not a folder"},
        {"a file others may read",
         [](const std::string& folder) {
             ::mkdir(folder.c_str(), 0700);
             Collector{[&] {
                 CollectorOptions options;
                 options.stateDir = folder;
                 return options;
             }()};
             ::chmod((folder + "/identity.pem").c_str(), 0644);
         },
         "identity.pem: others may use it (mode 0644)"},
        {"a file that is a link",
         [](const std::string& folder) {
             ::mkdir(folder.c_str(), 0700);
             std::filesystem::create_symlink("/etc/hostname", folder + "/identity.pem");
         },
         "cannot open " + std::string("FOLDER/identity.pem")},
        {"a FIFO, which would block a reader",
         [](const std::string& folder) {
             ::mkdir(folder.c_str(), 0700);
             ::mkfifo((folder + "/identity.pem").c_str(), 0600);
         },
         "identity.pem: it is not a regular file"},
        {"a damaged file",
         [](const std::string& folder) {
             ::mkdir(folder.c_str(), 0700);
             std::string file = folder + "/identity.pem";
             std::FILE* out = std::fopen(file.c_str(), "w");
             std::fputs("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", out);
             std::fclose(out);
             ::chmod(file.c_str(), 0600);
         },
         "is damaged (no -----BEGIN PRIVATE KEY-----); remove it, or start with --new-identity"},
    };
    for (const auto& [what, make, message] : cases) {
        SCOPED_TRACE(what);
        TemporaryFolder temporary;
        const std::string folder = temporary.file("state");
        make(folder);
        CollectorOptions options;
        options.stateDir = folder;
        std::string expected = message;
        if (auto at = expected.find("FOLDER"); at != std::string::npos)
            expected.replace(at, 6, folder);
        try {
            Collector refused(options);
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

TEST(CollectorIdentity, ItsCertificateNamesTheAddressItListensOnAndLocalhost)
{
    TemporaryFolder folder;
    for (const char* host : {"127.0.0.2", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        CollectorOptions options;
        options.host = host;
        Collector collector(options);
        CurlClient client(folder.write("ca.pem", collector.caCertificatePem()));
        CurlResult direct = client.get(collector.praxBaseUrl() + "/kavlor/prax");
        EXPECT_EQ(direct.code, CURLE_OK) << direct.error;
        EXPECT_EQ(direct.status, 200);
    }
    Collector onLoopback;
    CurlClient client(folder.write("ca.pem", onLoopback.caCertificatePem()));
    CurlResult byName =
        client.get("https://localhost:" + std::to_string(onLoopback.port()) + "/praxws/service/v1/kavlor/prax");
    EXPECT_EQ(byName.code, CURLE_OK) << byName.error;
}

}  // namespace
}  // namespace krprax::collector::test
