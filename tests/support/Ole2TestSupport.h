#pragma once
// Helpers of the compound-file tests: fixture bytes, stream listings in the
// form the fixture script writes, and a raw editor for damaging files.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/foundation/Stream.h"
#include "engine/xls/Ole2File.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"

namespace sorvelin::testing::ole2 {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path FixtureDir() {
    return std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "ole2";
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Sha256Hex(const Bytes& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char buf[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", digest[i]);
        hex += buf;
    }
    return hex;
}

inline Bytes Pattern(std::size_t count, unsigned seed) {
    Bytes b(count);
    for (std::size_t i = 0; i < count; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return b;
}

inline Bytes ReadStream(engine::TOle2File& file, std::u16string_view name) {
    file.SelectStream(name);
    Bytes data(static_cast<std::size_t>(file.Size()));
    file.Read(data.data(), file.Size());
    return data;
}

// "path<TAB>size<TAB>sha256" per stream, sorted, with the root element left out
// and the other elements joined by "/" (characters below 0x20 as \xNN).
inline std::string Listing(engine::TOle2File& file) {
    std::vector<std::string> lines;
    for (const std::u16string& path : file.GetStreamPaths()) {
        const Bytes data = ReadStream(file, path);
        std::string shown;
        const std::size_t afterRoot = path.find(u'\0', 1);
        for (std::size_t i = afterRoot + 1; i < path.size(); ++i) {
            const char16_t c = path[i];
            if (c == 0) {
                shown += '/';
            } else if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
                shown += buf;
            } else {
                shown += static_cast<char>(c); // the fixtures' names are ASCII
            }
        }
        lines.push_back(shown + "\t" + std::to_string(data.size()) + "\t" + Sha256Hex(data) + "\n");
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const auto& l : lines)
        all += l;
    return all;
}

inline std::string Listing(const Bytes& bytes) {
    engine::TMemoryStream stream(bytes);
    auto file = engine::TOle2File::Create(stream);
    return Listing(*file);
}

// What python3-olefile reads from a file. Where olefile is not installed: empty, with skipped
// set, and the running test is reported skipped (failed under CI=true).
inline std::string OlefileListing(const std::filesystem::path& path, bool& skipped) {
    skipped = !HaveOracle("python3-olefile");
    if (skipped) return {};
    return RunProgram({kPython3, (FixtureDir() / "list_streams.py").string(), path.string()});
}

// Reads and changes the structures of a compound file held as bytes (512-byte sectors).
class TRawCfb {
public:
    explicit TRawCfb(Bytes bytes) : Data(std::move(bytes)) {}
    Bytes Data;

    std::uint32_t U32(std::size_t at) const {
        return Data[at] | Data[at + 1] << 8 | Data[at + 2] << 16 | static_cast<std::uint32_t>(Data[at + 3]) << 24;
    }
    void SetU32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            Data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    static std::size_t SectorAt(std::uint32_t s) { return 512 + static_cast<std::size_t>(s) * 512; }
    // FAT entry i (only FAT sectors named in the header).
    std::size_t FatAt(std::uint32_t i) const { return SectorAt(U32(76 + 4 * (i / 128))) + 4 * (i % 128); }
    std::uint32_t Fat(std::uint32_t i) const { return U32(FatAt(i)); }
    void SetFat(std::uint32_t i, std::uint32_t v) { SetU32(FatAt(i), v); }
    // Offset of directory entry e, following the directory chain.
    std::size_t DirAt(std::uint32_t e) const {
        std::uint32_t s = U32(48);
        for (std::uint32_t k = 0; k < e / 4; ++k)
            s = Fat(s);
        return SectorAt(s) + 128 * (e % 4);
    }
    std::uint32_t DirIndex(const std::u16string& name) const {
        for (std::uint32_t e = 0;; ++e) {
            std::u16string n;
            const std::size_t at = DirAt(e);
            for (std::size_t i = 0; i + 2 < Data[at + 64]; i += 2)
                n.push_back(static_cast<char16_t>(Data[at + i] | Data[at + i + 1] << 8));
            if (n == name) return e;
        }
    }
    std::uint32_t StartOf(const std::u16string& name) const { return U32(DirAt(DirIndex(name)) + 116); }
};

} // namespace sorvelin::testing::ole2
