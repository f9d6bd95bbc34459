#include "platform/Download.h"

#include <atomic>
#include <cstdio>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "platform/FileReplacement.h"

namespace sorvelin::platform {

namespace {

std::atomic<bool> gCancelled{false};

// Called by the transfer at least once a second, also while the host stays silent.
int Progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return gCancelled.load() ? 1 : 0;
}

void InitCurlOnce() {
    // curl_easy_init would do this lazily, but not thread-safely.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(user)) * size;
}

struct TCurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool Fetch(CURL* curl, const std::string& url, std::FILE* out) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    if (curl_easy_perform(curl) != CURLE_OK) return false;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
}

} // namespace

bool DownloadUrlToFile(const std::string& url, const std::string& fileName) noexcept {
    try {
        if (url.empty() || fileName.empty() || fileName.back() == '/' || gCancelled.load()) return false;
        InitCurlOnce();
        std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
        if (!curl) return false;

        // The body goes to a private file beside the target and replaces it only when complete, so a broken
        // transfer never leaves half a file under the name asked for, nor spoils a file already there.
        TFileReplacement part(fileName);
        const int fd = ::dup(part.Fd());
        if (fd < 0) return false;
        std::unique_ptr<std::FILE, TFileCloser> out(fdopen(fd, "wb"));
        if (!out) {
            close(fd);
            return false;
        }
        bool ok = Fetch(curl.get(), url, out.get());
        ok = std::fflush(out.get()) == 0 && ok;
        ok = std::fclose(out.release()) == 0 && ok;
        if (!ok) return false;
        part.Commit();
        return true;
    } catch (...) {
        return false;
    }
}

void CancelDownloads() {
    gCancelled.store(true);
}

std::string PercentEncode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace sorvelin::platform
