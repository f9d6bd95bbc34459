/*
 * Gives record-writing code a plain stream to write to, so that a record's bytes can be gathered
 * without a compound file. Every write goes to FStream, which is either the object's own memory
 * stream or one lent by the caller. Afterwards the content is fetched as a whole with GetBytes,
 * for memory streams, or ReadAll.
 */
#include "engine/xls/MemOle2.h"

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Stream.h"
#include "engine/xls/EncryptionData.h"

namespace sorvelin::engine {

// FOwned is declared before FStream and so is built first; with the two swapped in the class,
// FStream would be taken from a pointer not yet set.
MemOle2::MemOle2()
    : FOwned(std::make_unique<TMemoryStream>()), FStream(FOwned.get()),
      FEncryption(std::make_unique<TEncryptionData>(nullptr)) {}

// FOwned stays empty, so the caller's stream is not freed here and must outlive this object.
MemOle2::MemOle2(TStream& stream) : FStream(&stream), FEncryption(std::make_unique<TEncryptionData>(nullptr)) {}

// Defined here because the header only declares TStream, and a unique_ptr needs the full type to
// delete its object.
MemOle2::~MemOle2() = default;

std::unique_ptr<MemOle2> MemOle2::CreateOver(TStream& stream) {
    // The constructor is private, which make_unique cannot reach, hence the plain new.
    return std::unique_ptr<MemOle2>(new MemOle2(stream));
}

std::vector<std::uint8_t> MemOle2::GetBytes() {
    // Tests the stream's real type, so a memory stream lent through CreateOver works as well.
    auto* memory = dynamic_cast<TMemoryStream*>(FStream);
    if (!memory) Raise(TEngineError::InternalError);
    return memory->Data();
}

void MemOle2::ReadAll(std::span<std::uint8_t> target, std::int32_t offset) {
    const std::int64_t size = FStream->GetSize();
    if (size <= 0) return;
    // Moves the stream's position and does not restore it. The offset applies to the target, not
    // the stream, so target needs room for offset plus the whole size. An empty stream returns
    // above with its position unchanged.
    FStream->SetPosition(0);
    StreamReadBytesExact(*FStream, target, static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

std::int64_t MemOle2::Size() {
    return FStream->GetSize();
}

// Writes the low byte first: id 0x002F with size 6 becomes 2F 00 06 00.
void MemOle2::WriteHeader(std::uint16_t id, std::uint16_t size) {
    StreamWriteUInt8(*FStream, static_cast<std::uint8_t>(id));
    StreamWriteUInt8(*FStream, static_cast<std::uint8_t>(id >> 8));
    StreamWriteUInt8(*FStream, static_cast<std::uint8_t>(size));
    StreamWriteUInt8(*FStream, static_cast<std::uint8_t>(size >> 8));
}

void MemOle2::WriteRow(std::int32_t row) {
    // Checked before the cast, which would silently turn row 65536 into 0.
    CheckXlsRow(row);
    WriteWord(static_cast<std::uint16_t>(row));
}

void MemOle2::WriteCol(std::int32_t col) {
    CheckXlsCol(col);
    WriteWord(static_cast<std::uint16_t>(col));
}

void MemOle2::WriteColByte(std::int32_t col) {
    // The check must see the full number, because the cast to one byte would turn column 256 into
    // 0.
    CheckXlsCol(col);
    WriteByte(static_cast<std::uint8_t>(col));
}

void MemOle2::WriteByte(std::uint8_t value) {
    FStream->WriteBuffer(&value, 1);
}

void MemOle2::WriteWord(std::uint16_t value) {
    const auto bytes = UInt16ToBytes(value);
    FStream->WriteBuffer(bytes.data(), bytes.size());
}

void MemOle2::WriteCardinal(std::uint32_t value) {
    // The cast keeps all 32 bits, so 0xFFFFFFFF is written as the same four bytes as -1.
    StreamWriteInt32(*FStream, static_cast<std::int32_t>(value));
}

void MemOle2::WriteInt(std::int32_t value) {
    StreamWriteInt32(*FStream, value);
}

void MemOle2::WriteMem(const void* data, std::int32_t count) {
    if (count > 0) FStream->WriteBuffer(data, static_cast<std::size_t>(count));
}

void MemOle2::Write(std::span<const std::uint8_t> data, std::int32_t count) {
    WriteFrom(data, 0, count);
}

void MemOle2::WriteFrom(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) {
    if (count <= 0) return;
    // Tested before the cast to size_t, where -1 would become a huge offset. With a count of 0 or
    // less the method has already returned, whatever the offset.
    if (offset < 0) throw EDevuRerException(TEngineError::RangeCheck);
    StreamWriteBytes(*FStream, data, static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
}

void MemOle2::WriteRaw(std::span<const std::uint8_t> data, std::int32_t count) {
    // Raw and ordinary writes are the same here, as this stream encrypts neither.
    WriteFrom(data, 0, count);
}

void MemOle2::WriteRawFrom(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) {
    WriteFrom(data, offset, count);
}

std::int64_t MemOle2::Position() {
    return FStream->GetPosition();
}

TEncryptionData& MemOle2::Encryption() {
    // The interface asks for this object, but none of the writes here consult it.
    return *FEncryption;
}

} // namespace sorvelin::engine
