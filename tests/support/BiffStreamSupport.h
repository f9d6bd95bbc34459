// A compound file in memory whose "Workbook" stream holds given bytes, for the
// record reader's tests and its fuzz target, and a writer of BIFF record bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/Stream.h"
#include "engine/xls/Ole2File.h"

namespace sorvelin::testing::biff {

using Bytes = std::vector<std::uint8_t>;

// A compound file with 512-byte sectors holding an empty Workbook stream: sector 0 the FAT,
// sector 1 the directory.
inline Bytes EmptyCompoundFile() {
    Bytes file(512 * 3, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        file[at] = static_cast<std::uint8_t>(v);
        file[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    const std::uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(magic, magic + 8, file.begin());
    put16(0x18, 0x3E);
    put16(0x1A, 3);
    put16(0x1C, 0xFFFE);
    put16(0x1E, 9);
    put16(0x20, 6);
    put32(0x2C, 1);          // FAT sectors
    put32(0x30, 1);          // first directory sector
    put32(0x38, 4096);       // mini stream cutoff
    put32(0x3C, 0xFFFFFFFE); // no mini FAT
    put32(0x44, 0xFFFFFFFE); // no DIFAT sectors
    put32(0x4C, 0);          // the FAT is sector 0
    for (std::size_t i = 1; i < 109; ++i)
        put32(0x4C + 4 * i, 0xFFFFFFFF);
    const std::size_t fat = 512;
    for (std::size_t i = 0; i < 128; ++i)
        put32(fat + 4 * i, 0xFFFFFFFF);
    put32(fat, 0xFFFFFFFD);
    put32(fat + 4, 0xFFFFFFFE);
    const std::size_t dir = 1024;
    const char16_t root[] = u"Root Entry";
    for (std::size_t i = 0; i < 10; ++i)
        put16(dir + 2 * i, root[i]);
    put16(dir + 0x40, 22);
    file[dir + 0x42] = 5; // root storage
    file[dir + 0x43] = 1;
    for (std::size_t e = 0; e < 4; ++e) {
        put32(dir + 128 * e + 0x44, 0xFFFFFFFF);
        put32(dir + 128 * e + 0x48, 0xFFFFFFFF);
        put32(dir + 128 * e + 0x4C, 0xFFFFFFFF);
    }
    put32(dir + 0x74, 0xFFFFFFFE);
    // An empty "Workbook" stream, the root's only child.
    put32(dir + 0x4C, 1);
    const std::size_t wb = dir + 128;
    const char16_t name[] = u"Workbook";
    for (std::size_t i = 0; i < 8; ++i)
        put16(wb + 2 * i, name[i]);
    put16(wb + 0x40, 18);
    file[wb + 0x42] = 2;
    file[wb + 0x43] = 1;
    put32(wb + 0x74, 0xFFFFFFFE);
    return file;
}

// A compound file whose "Workbook" stream is the given bytes.
inline Bytes CompoundFileWith(const Bytes& workbook) {
    engine::TMemoryStream source(EmptyCompoundFile());
    auto file = engine::TOle2File::Create(source);
    engine::TMemoryStream output;
    file->PrepareForWrite(output, u"Workbook");
    if (!workbook.empty()) file->WriteRaw(workbook, static_cast<std::int32_t>(workbook.size()));
    file->FinishWrite();
    return output.Data();
}

// One record: header and body.
inline void AddRecord(Bytes& out, std::uint16_t id, const Bytes& body) {
    out.push_back(static_cast<std::uint8_t>(id));
    out.push_back(static_cast<std::uint8_t>(id >> 8));
    out.push_back(static_cast<std::uint8_t>(body.size()));
    out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    out.insert(out.end(), body.begin(), body.end());
}

} // namespace sorvelin::testing::biff
