/*
 * Checks the usage statistics request: how its address is built from the executable's name, and
 * that sending it stays silent and leaves no file behind, whether the server accepts, refuses or
 * is absent. A local server records what arrives, while environment variables redirect the
 * endpoint and the temporary folder, so they are set before anything is sent.
 */
#include "app/Form1.h"
#include "app/IncMatomo.h"
#include "app/frmAbout102.h"
#include "platform/Download.h"
#include "tests/support/AboutTestUI.h"
#include "tests/support/DownloadTestServer.h"

#include <gtest/gtest.h>

using namespace sorvelin::app;
using sorvelin::testing::TEnvVar;
using sorvelin::testing::TLocalHttpServer;
using sorvelin::testing::TRecordingUI;
using sorvelin::testing::TScratchDir;

namespace {
constexpr std::string_view kQueryStart = "/statistiques/piwik.php?idsite=15&rec=1&url=https%3A%2F%2F";

// The tracked page's host between "https://" and the "/" before the name: a plain host name, encoded.
void ExpectTrackingUrl(const std::string& url, std::string_view base, std::string_view encodedName) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. Both ends must match
    // before the host is cut out between them, or the lengths below would not fit.
    ASSERT_TRUE(url.starts_with(std::string(base) + std::string(kQueryStart))) << url;
    const std::string tail = "%2F" + std::string(encodedName);
    ASSERT_TRUE(url.ends_with(tail)) << url;
    const std::string host =
        url.substr(base.size() + kQueryStart.size(), url.size() - base.size() - kQueryStart.size() - tail.size());
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(host.find_first_of("/:?&= "), std::string::npos) << host;
}
} // namespace

TEST(UsageStatistics, TrackingUrlEncodesTheExecutableName) {
    // The setting ends in a slash but the expected base does not, so the joined address must not
    // hold a double slash.
    TEnvVar stats("SORVELIN_STATS_URL", "https://stats.test:8443/");
    const std::pair<std::string, std::string> names[] = {
        {"sorvelin", "sorvelin"},
        {"my merger", "my%20merger"}, // a space would end the request line
        {"a&b=c?d#e", "a%26b%3Dc%3Fd%23e"},
        {"gr\xC3\xB6\xC3\x9F"
         "e",
         "gr%C3%B6%C3%9Fe"},
    };
    for (const auto& [name, encoded] : names)
        ExpectTrackingUrl(UsageStatisticsUrl(name), "https://stats.test:8443", encoded);
}

TEST(UsageStatistics, SendsOneRequestSilentlyAndLeavesNoFile) {
    struct TCase {
        const char* what;
        int status; // 0: nobody listening
    };
    for (const TCase& c : {TCase{"recorded", 200}, TCase{"refused", 403}, TCase{"no endpoint", 0}}) {
        SCOPED_TRACE(c.what);
        TLocalHttpServer server;
        ASSERT_NE(server.Port(), 0);
        TScratchDir temp;
        TEnvVar tmp("TMPDIR", temp.Path().c_str());
        // In the last case the server still runs but the address points elsewhere, so its request
        // list must stay empty.
        TEnvVar stats("SORVELIN_STATS_URL", c.status ? server.BaseUrl().c_str() : "http://127.0.0.1:1");
        if (c.status) server.Serve("/statistiques/piwik.php", {c.status, "GIF89a"});
        TRecordingUI ui;

        SendUsageStatistics();

        EXPECT_TRUE(ui.Messages.empty());
        EXPECT_TRUE(temp.Entries().empty());
        const auto requests = server.Requests();
        if (!c.status) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        // The base is empty because the server records the path and query without scheme or host.
        ExpectTrackingUrl(requests[0], "", sorvelin::platform::PercentEncode(GetExeFileName()));
    }
}

TEST(UsageStatistics, SentWhenTheMainWindowIsShown) {
    TLocalHttpServer server;
    ASSERT_NE(server.Port(), 0);
    TScratchDir temp;
    TEnvVar tmp("TMPDIR", temp.Path().c_str());
    TEnvVar stats("SORVELIN_STATS_URL", server.BaseUrl().c_str());
    TRecordingUI ui;
    TForm1 form;
    // Building the form must send nothing; the request belongs to FormShow and is checked right
    // after it without waiting.
    EXPECT_TRUE(server.Requests().empty());
    form.FormShow();
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(server.Requests()[0].starts_with("/statistiques/piwik.php?"));
    EXPECT_TRUE(ui.Messages.empty());
}
