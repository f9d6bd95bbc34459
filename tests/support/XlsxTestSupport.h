/*
 * Moves bytes between files, streams and strings for tests, hashes them, and gives a test a folder
 * that lives as long as an object. Most of the helpers keep no state, so they can be called in any
 * order. The folder object is the exception: paths taken from it are good only until it is
 * destroyed.
 */
#pragma once
// Helpers shared by the container tests: files, temporary folders, running
// the outside oracles (tests/support/Oracles.h) and catching engine errors.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"

namespace sorvelin::engine::xlsxtest {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // Replaces an existing file. The folder must exist already, as a failed open or write is not
    // reported.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline const sorvelin::testing::TFixtureFolder Fixture("engine/xlsx");

// A fresh folder under /tmp, removed with everything in it at the end.
class TScratchDir {
public:
    explicit TScratchDir(const std::string& name) {
        // mkdtemp overwrites the six X in place, so it needs a writable string, which afterwards
        // holds the real path.
        std::string pattern = "/tmp/sorvelin-xlsx-" + name + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder under /tmp");
        FPath = pattern;
    }
    ~TScratchDir() {
        // With an error code remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

inline std::vector<std::uint8_t> ReadAll(TStream& stream) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[8192];
    // Reads from the stream's current position until Read returns 0, so a short read does not end
    // the loop. With full reads, 10000 bytes arrive as 8192, then 1808.
    for (std::size_t n; (n = stream.Read(buf, sizeof buf)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    return bytes;
}

inline std::string Text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

inline std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Room for two digits and the closing zero; "%02x" keeps the leading zero, so byte 10 gives
    // "0a" and the 32 bytes give 64 characters.
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The message of the engine error the call raises, or "<no error>".
inline std::string ErrorOf(const std::function<void()>& call) {
    // Anything thrown that is not an Exception passes through to the test.
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<no error>";
}

} // namespace sorvelin::engine::xlsxtest
