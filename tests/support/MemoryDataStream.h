/*
 * Collects everything written to it in one growing byte vector that callers read directly.
 * Integers narrow down through WriteWord to WriteByte, which fixes the byte order, while every
 * block write ends in WriteFrom, where the bounds are checked. The raw and the plain writes store
 * the same bytes, since nothing here applies the encryption object it hands out.
 */
#pragma once
// A record stream that writes into memory, for tests and fuzz targets (no test
// framework here, so fuzz targets can use it too).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DataStream.h"
#include "engine/xls/EncryptionData.h"

namespace sorvelin::engine::test {

class TMemoryDataStream : public IDataStream {
public:
    TBytes Bytes;

    // The size is stored as given; the body comes from later calls, and nothing here compares the
    // two.
    void WriteHeader(uint16_t id, uint16_t size) override {
        WriteWord(id);
        WriteWord(size);
    }
    void WriteByte(uint8_t value) override { Bytes.push_back(value); }
    void WriteWord(uint16_t value) override {
        WriteByte(static_cast<uint8_t>(value));
        WriteByte(static_cast<uint8_t>(value >> 8));
    }
    // Low word first, then low byte first within it: 0x11223344 is stored as 44 33 22 11.
    void WriteCardinal(uint32_t value) override {
        WriteWord(static_cast<uint16_t>(value));
        WriteWord(static_cast<uint16_t>(value >> 16));
    }
    void WriteInt(int32_t value) override { WriteCardinal(static_cast<uint32_t>(value)); }
    void Write(std::span<const uint8_t> bytes, int32_t count) override { WriteFrom(bytes, 0, count); }
    // Signs are tested before the casts, because a negative value would turn into a huge size_t.
    // With 10 bytes, offset 8 and count 3 abort (11 > 10), while offset 10 and count 0 append
    // nothing.
    void WriteFrom(std::span<const uint8_t> bytes, int32_t offset, int32_t count) override {
        // A writer that asks for bytes outside its own buffer is a fault: stop there.
        if (offset < 0 || count < 0 || size_t(offset) + size_t(count) > bytes.size()) std::abort();
        Bytes.insert(Bytes.end(), bytes.begin() + offset, bytes.begin() + offset + count);
    }
    int64_t Position() override { return static_cast<int64_t>(Bytes.size()); }
    void WriteRow(int32_t row) override { WriteWord(static_cast<uint16_t>(row)); }
    void WriteCol(int32_t col) override { WriteWord(static_cast<uint16_t>(col)); }
    void WriteColByte(int32_t col) override { WriteByte(static_cast<uint8_t>(col)); }
    // The span takes its length from count, so WriteFrom cannot notice a count larger than the
    // memory behind data; the caller must guarantee it.
    void WriteMem(const void* data, int32_t count) override {
        WriteFrom(std::span(static_cast<const uint8_t*>(data), static_cast<size_t>(count)), 0, count);
    }
    void WriteRaw(std::span<const uint8_t> bytes, int32_t count) override { WriteFrom(bytes, 0, count); }
    void WriteRawFrom(std::span<const uint8_t> bytes, int32_t offset, int32_t count) override {
        WriteFrom(bytes, offset, count);
    }
    std::u16string FileName() override { return {}; }
    TEncryptionData& Encryption() override { return FEncryption; }

private:
    TEncryptionData FEncryption{nullptr};
};

} // namespace sorvelin::engine::test
