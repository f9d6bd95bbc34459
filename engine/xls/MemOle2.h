#pragma once
// The record output interface over a plain stream, to get the bytes of a
// record without any compound file. Nothing is encrypted.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/foundation/DataStream.h"

namespace sorvelin::engine {

class TStream;

class MemOle2 final : public IDataStream {
public:
    // Over a new memory stream of its own.
    MemOle2();
    // Over the caller's stream, which it does not own.
    static std::unique_ptr<MemOle2> CreateOver(TStream& stream);
    static std::unique_ptr<MemOle2> Create() { return std::make_unique<MemOle2>(); }
    ~MemOle2() override;

    // The whole content; InternalError when the stream is not a memory stream.
    std::vector<std::uint8_t> GetBytes();
    // The whole stream from its start into target from offset on.
    void ReadAll(std::span<std::uint8_t> target, std::int32_t offset);
    std::int64_t Size();

    void WriteHeader(std::uint16_t id, std::uint16_t size) override;
    void WriteRow(std::int32_t row) override;
    void WriteCol(std::int32_t col) override;
    void WriteColByte(std::int32_t col) override;
    void WriteByte(std::uint8_t value) override;
    void WriteWord(std::uint16_t value) override;
    void WriteCardinal(std::uint32_t value) override;
    void WriteInt(std::int32_t value) override;
    void WriteMem(const void* data, std::int32_t count) override;
    void Write(std::span<const std::uint8_t> data, std::int32_t count) override;
    void WriteFrom(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override;
    void WriteRaw(std::span<const std::uint8_t> data, std::int32_t count) override;
    void WriteRawFrom(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override;
    std::int64_t Position() override;
    std::u16string FileName() override { return {}; }
    TEncryptionData& Encryption() override;

private:
    explicit MemOle2(TStream& stream);

    std::unique_ptr<TStream> FOwned;
    TStream* FStream;
    std::unique_ptr<TEncryptionData> FEncryption;
};

} // namespace sorvelin::engine
