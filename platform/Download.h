#pragma once
// Plain downloads of a URL into a file, and the escaping of URL parts.
#include <string>
#include <string_view>

namespace sorvelin::platform {

// Fetches an http or https URL into fileName (UTF-8 path), following redirects. True only when the whole body
// arrived with a success status and is in place; otherwise false and fileName is as it was. Never throws. A dead
// host gives up after 5 s of connecting, any transfer after 30 s.
bool DownloadUrlToFile(const std::string& url, const std::string& fileName) noexcept;

// Makes every running download give up within about a second and every later one fail at once:
// the program is ending and waits for its background requests.
void CancelDownloads();

// Percent-encodes every byte of s except the unreserved characters A-Z a-z 0-9 - . _ ~ (uppercase hex digits).
std::string PercentEncode(std::string_view s);

} // namespace sorvelin::platform
