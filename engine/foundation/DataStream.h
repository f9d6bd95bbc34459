#pragma once
// The record output interface: every BIFF record writes itself through it, a
// header first, then little-endian values and byte runs. The compound-file
// writer and the in-memory record writer implement it; record classes of any
// engine folder write through it. Also the xls grid limits record writers check.
#include <cstdint>
#include <span>
#include <string>

namespace sorvelin::engine {

class TEncryptionData;

class IDataStream {
public:
    virtual ~IDataStream() = default;

    // Record id and body size, 16 bits each; never encrypted.
    virtual void WriteHeader(std::uint16_t id, std::uint16_t size) = 0;
    // 0-based row or column, checked against the xls grid first.
    virtual void WriteRow(std::int32_t row) = 0;
    virtual void WriteCol(std::int32_t col) = 0;
    virtual void WriteColByte(std::int32_t col) = 0;
    virtual void WriteByte(std::uint8_t value) = 0;
    virtual void WriteWord(std::uint16_t value) = 0;
    virtual void WriteCardinal(std::uint32_t value) = 0;
    virtual void WriteInt(std::int32_t value) = 0;
    virtual void WriteMem(const void* data, std::int32_t count) = 0;
    // The first count bytes of data.
    virtual void Write(std::span<const std::uint8_t> data, std::int32_t count) = 0;
    virtual void WriteFrom(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) = 0;
    // As Write and WriteFrom, never encrypted.
    virtual void WriteRaw(std::span<const std::uint8_t> data, std::int32_t count) = 0;
    virtual void WriteRawFrom(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) = 0;
    // Bytes written so far.
    virtual std::int64_t Position() = 0;
    // The file behind the output when there is one, else empty.
    virtual std::u16string FileName() = 0;
    virtual TEncryptionData& Encryption() = 0;
};

// xls grid limits. Failures raise TooManyRows (rows, with row + 1 and
// 65536), 50 (columns, with column + 1 and 256) or 74 (cell formats).
constexpr std::int32_t MaxXlsRowIndex = 65535;
constexpr std::int32_t MaxXlsColIndex = 255;
constexpr std::int32_t MaxXlsXFIndex = 4000;

void CheckXlsRow(std::int32_t row);
void CheckXlsCol(std::int32_t col);
// The index itself when it is a valid xls cell format.
std::int32_t CheckXFIndex(std::int32_t index);

struct TSaveData;
// The file index a cell XF of the model is written as: a negative XF as 0,
// else through the writer's map; without a map, after the 15 style XFs of a
// default file. TooManyCellFormats when the result is no xls cell format.
std::int32_t MapXFForSave(const TSaveData& saveData, std::int32_t xf);

// The last row or column of the xls grid stands for the last of the engine's
// grid when read (page breaks, panes, whole-column areas), and back when written.
std::int32_t ExpandMaxRow(std::int32_t row);
std::int32_t ExpandMaxCol(std::int32_t col);
std::int32_t CollapseMaxRow(std::int32_t row);
std::int32_t CollapseMaxCol(std::int32_t col);

// A row kept as a signed 16-bit value (-32768..32766) as its unsigned 16 bits;
// a column kept as a signed byte (-128..126) as its 8 bits. Others fail with
// the value itself as argument.
std::uint16_t CheckSignedWordRow(std::int32_t value);
std::uint8_t CheckSignedByteCol(std::int32_t value);

// Picture anchors: an index outside 0..4000 is pinned to the nearer end and its offset cleared.
void ClampAnchorCell(std::int32_t& index, std::int32_t& offset);

} // namespace sorvelin::engine
