#pragma once
// Counts one use of the program on the maker's web analytics endpoint.
#include <string>
#include <string_view>

namespace sorvelin::app {

// The tracking request for an executable named exeName: the statistics endpoint ($SORVELIN_STATS_URL, else the
// build's value) + "/statistiques/piwik.php" with idsite, rec and url, in that order.
std::string UsageStatisticsUrl(std::string_view exeName);

// Sends the tracking request for the running executable. Silent: nothing is shown, no failure is reported, and the
// temporary file the answer goes to is deleted whatever happened.
void SendUsageStatistics();

} // namespace sorvelin::app
