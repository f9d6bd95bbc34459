/*
 * Runs the download function against a local HTTP server and checks the target file, the folder
 * around it and the requests the server saw, so a stray partial file or a repeated request fails a
 * test as surely as wrong content does. Percent encoding is checked from a table of inputs and
 * outputs. The temporary-name tests point TMPDIR at a scratch folder first, because the names are
 * expected to follow that variable when they are made.
 */
#include "platform/Download.h"
#include "platform/TempFiles.h"
#include "tests/support/DownloadTestServer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/socket.h>

using namespace sorvelin::platform;
using sorvelin::testing::TEnvVar;
using sorvelin::testing::TLocalHttpServer;
using sorvelin::testing::TScratchDir;

namespace {
std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // proves that the file exists.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
void WriteFile(const std::string& path, const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

// A port on 127.0.0.1 that nobody listens on: bound, then released.
int ClosedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still zero here, so the system picks a free one; getsockname then tells
    // which.
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
}
} // namespace

TEST(DownloadUrlToFile, WritesTheWholeBodyAndReplacesAnOldFile) {
    TLocalHttpServer server;
    ASSERT_NE(server.Port(), 0);
    // The length is given because the text holds a zero byte, where a plain C string would end: 6
    // + 1 + 4 + 2 + 1 = 14 bytes.
    const std::string body("binary\0body\r\n\xff", 14);
    server.Serve("/files/a.bin", {200, body});
    TScratchDir dir;
    const std::string target = dir.Path() + "/a.bin";
    // Longer than the 14 new bytes, so writing over it without truncating would leave a visible
    // tail.
    WriteFile(target, "an older, longer file that must be replaced entirely");

    EXPECT_TRUE(DownloadUrlToFile(server.BaseUrl() + "/files/a.bin", target));
    EXPECT_EQ(ReadFile(target), body);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"/files/a.bin"});
}

TEST(DownloadUrlToFile, FailureLeavesTheTargetAsItWasAndNoPartialFile) {
    TLocalHttpServer server;
    ASSERT_NE(server.Port(), 0);
    server.Serve("/error", {500, "server trouble"});
    TScratchDir dir;
    const std::string existing = dir.Path() + "/kept.txt";
    WriteFile(existing, "keep me");

    struct TCase {
        const char* what;
        std::string url;
        std::string target;
    };
    const std::vector<TCase> cases = {
        {"not found", server.BaseUrl() + "/missing", existing},
        {"server error", server.BaseUrl() + "/error", existing},
        {"nobody listening", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", existing},
        {"not http", "file://" + existing, dir.Path() + "/copy.txt"},
        {"empty url", "", dir.Path() + "/copy.txt"},
        {"folder missing", server.BaseUrl() + "/error", dir.Path() + "/no/such/folder/x"},
        {"target is a folder", server.BaseUrl() + "/error", dir.Path() + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(DownloadUrlToFile(c.url, c.target));
        EXPECT_EQ(ReadFile(existing), "keep me");
        // The folder listing also covers the cases aimed at copy.txt: a failed download must not
        // create its target either.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"kept.txt"});
    }
}

TEST(PercentEncode, KeepsOnlyUnreservedCharacters) {
    // Encoding goes byte by byte with uppercase hex digits, so the two-byte UTF-8 character in the
    // sixth case becomes two escapes, %C3%BC.
    const std::pair<std::string, std::string> cases[] = {
        {"sorvelin", "sorvelin"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"my program", "my%20program"},
        {"https://host/", "https%3A%2F%2Fhost%2F"},
        {"a?b&c=d#e%f+g", "a%3Fb%26c%3Dd%23e%25f%2Bg"},
        {"\xc3\xbc\x7f", "%C3%BC%7F"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(PercentEncode(in), out) << in;
}

TEST(TempFiles, NamesAreUniqueAndInTheTemporaryFolder) {
    TScratchDir dir;
    // The trailing slash is deliberate: the folder is expected back without it.
    TEnvVar tmp("TMPDIR", (dir.Path() + "/").c_str());
    EXPECT_EQ(GetTempFolder(), dir.Path());

    const std::string a = GetTempFileWithExt(".tmp");
    const std::string b = GetTempFileWithExt(".tmp");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    for (const auto& p : {a, b}) {
        EXPECT_EQ(std::filesystem::path(p).parent_path(), dir.Path());
        EXPECT_EQ(std::filesystem::path(p).extension(), ".tmp");
        // The name is taken by an empty file until the caller deletes it.
        EXPECT_TRUE(std::filesystem::is_regular_file(p));
        EXPECT_EQ(std::filesystem::file_size(p), 0u);
    }

    const std::string kept = GetTempFileNameIn("abc", true);
    const std::string gone = GetTempFileNameIn("abc", false);
    EXPECT_TRUE(std::filesystem::path(kept).filename().string().starts_with("abc"));
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_FALSE(gone.empty());
    EXPECT_FALSE(std::filesystem::exists(gone));
    // The three are a, b and kept; with false, GetTempFileNameIn hands out a name but leaves no
    // file under it.
    EXPECT_EQ(dir.Entries().size(), 3u);
}

TEST(TempFiles, FallsBackToTmpAndReportsFailureAsEmpty) {
    {
        TEnvVar tmp("TMPDIR", "/no/such/folder");
        EXPECT_EQ(GetTempFolder(), "/tmp");
    }
    {
        TEnvVar tmp("TMPDIR", nullptr);
        EXPECT_EQ(GetTempFolder(), "/tmp");
    }
    TScratchDir dir;
    TEnvVar tmp("TMPDIR", dir.Path().c_str());
    // A slash in the prefix or the extension could lead out of the temporary folder, so both calls
    // must give an empty name.
    EXPECT_EQ(GetTempFileNameIn("../escape", false), "");
    EXPECT_EQ(GetTempFileWithExt("/x"), "");
}
