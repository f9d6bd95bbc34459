#include "app/IncMatomo.h"

#include "app/frmAbout102.h"
#include "platform/BuildInfo.h"
#include "platform/Download.h"
#include "platform/TempFiles.h"
#include "platform/UserInterface.h"

#include <cstdlib>
#include <unistd.h>

namespace sorvelin::app {

namespace {
constexpr int kSiteId = 15;

std::string StatsBaseUrl() {
    const char* env = std::getenv("SORVELIN_STATS_URL");
    std::string url = env && *env ? env : platform::build::kStatsUrl;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

// The host of the program's tracked pages: the host part of the maker's web address as built.
std::string TrackedPagesHost() {
    std::string_view url = platform::build::kWebUrl;
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    return std::string(url.substr(0, url.find('/')));
}
} // namespace

std::string UsageStatisticsUrl(std::string_view exeName) {
    // The page URL is one query value, so it is encoded whole, the executable's name included: a space or "&" in
    // the name would otherwise break the request.
    const std::string page = "https://" + TrackedPagesHost() + "/" + std::string(exeName);
    return StatsBaseUrl() + "/statistiques/piwik.php?idsite=" + std::to_string(kSiteId) +
           "&rec=1&url=" + platform::PercentEncode(page);
}

void SendUsageStatistics() {
    const std::string file = platform::GetTempFileWithExt(".tmp");
    if (file.empty()) return;
    // The request runs beside the window, which never waits for a slow or silent host.
    platform::UI().RunInBackground(
        [file, url = UsageStatisticsUrl(GetExeFileName())] {
            platform::DownloadUrlToFile(url, file);
            unlink(file.c_str());
        },
        nullptr);
}

} // namespace sorvelin::app
