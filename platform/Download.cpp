#include "platform/Download.h"

#include <atomic>
#include <cstdio>
#include <curl/curl.h>
#include <dlfcn.h>
#include <memory>
#include <type_traits>
#include <unistd.h>

#include "platform/FileReplacement.h"

namespace sorvelin::platform {

namespace {

std::atomic<bool> gCancelled{false};

// Called by the transfer at least once a second, also while the host stays silent.
int Progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return gCancelled.load() ? 1 : 0;
}

// The transfer library is loaded on the first download, not with the program: it brings some
// thirty libraries of its own, and loading them at every start cost more than a big open.
struct TCurlApi {
    CURLcode (*GlobalInit)(long) = nullptr;
    CURL* (*EasyInit)() = nullptr;
    void (*EasyCleanup)(CURL*) = nullptr;
    CURLcode (*SetOpt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*Perform)(CURL*) = nullptr;
    CURLcode (*GetInfo)(CURL*, CURLINFO, ...) = nullptr;
};

// Null when the library or one of its functions is missing: downloads then fail as a dead host would.
const TCurlApi* Curl() {
    static const TCurlApi* api = []() -> const TCurlApi* {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static TCurlApi loaded;
        const auto bind = [library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        if (!bind(loaded.GlobalInit, "curl_global_init") || !bind(loaded.EasyInit, "curl_easy_init") ||
            !bind(loaded.EasyCleanup, "curl_easy_cleanup") || !bind(loaded.SetOpt, "curl_easy_setopt") ||
            !bind(loaded.Perform, "curl_easy_perform") || !bind(loaded.GetInfo, "curl_easy_getinfo"))
            return nullptr;
        // curl_easy_init would do this lazily, but not thread-safely.
        loaded.GlobalInit(CURL_GLOBAL_DEFAULT);
        return &loaded;
    }();
    return api;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(user)) * size;
}

struct TCurlDeleter {
    void operator()(CURL* c) const { Curl()->EasyCleanup(c); }
};
struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool Fetch(CURL* curl, const std::string& url, std::FILE* out) {
    const TCurlApi& api = *Curl();
    api.SetOpt(curl, CURLOPT_URL, url.c_str());
    api.SetOpt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api.SetOpt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api.SetOpt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api.SetOpt(curl, CURLOPT_MAXREDIRS, 10L);
    api.SetOpt(curl, CURLOPT_FAILONERROR, 1L);
    api.SetOpt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    api.SetOpt(curl, CURLOPT_TIMEOUT, 30L);
    api.SetOpt(curl, CURLOPT_NOSIGNAL, 1L);
    api.SetOpt(curl, CURLOPT_NOPROGRESS, 0L);
    api.SetOpt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    api.SetOpt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    api.SetOpt(curl, CURLOPT_WRITEDATA, out);
    if (api.Perform(curl) != CURLE_OK) return false;
    long status = 0;
    api.GetInfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
}

} // namespace

bool DownloadUrlToFile(const std::string& url, const std::string& fileName) noexcept {
    try {
        if (url.empty() || fileName.empty() || fileName.back() == '/' || gCancelled.load()) return false;
        const TCurlApi* api = Curl();
        if (!api) return false;
        std::unique_ptr<CURL, TCurlDeleter> curl(api->EasyInit());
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
