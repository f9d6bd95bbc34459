#pragma once
// Writes the parts of a Pocket Excel file: bytes, little-endian words and
// texts as UTF-16 with an 8-bit or 16-bit character count; and what the records
// ask of the file being written while they write themselves.
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/Stream.h"

namespace sorvelin::engine {

class TParsedTokenList;

// Pocket Excel holds 16384 rows and 256 columns; what lies beyond is not written.
constexpr std::int32_t PxlMaxRow = 0x3FFF;
constexpr std::int32_t PxlMaxCol = 0xFF;

class TPxlSaveData {
public:
    virtual ~TPxlSaveData() = default;
    // The Pocket Excel cell format written for a cell format of the workbook.
    virtual std::int32_t MapXF(std::int32_t xf) const = 0;
    // The Pocket Excel tokens of a cell formula; false when one of its tokens has no Pocket Excel form.
    virtual bool CellFormulaTokens(const TParsedTokenList& tokens, std::vector<std::uint8_t>& out) const = 0;
};

class TPxlStream : public TDevuRerObject {
public:
    explicit TPxlStream(TStream& stream) : FStream(stream) {}

    void WriteByte(std::uint8_t value) { FStream.WriteBuffer(&value, 1); }
    void WriteWord(std::int32_t value) {
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
        FStream.WriteBuffer(bytes, 2);
    }
    void WriteDouble(double value) {
        std::uint8_t bytes[8];
        std::memcpy(bytes, &value, 8);
        FStream.WriteBuffer(bytes, 8);
    }
    void WriteBytes(std::span<const std::uint8_t> data) {
        if (!data.empty()) FStream.WriteBuffer(data.data(), data.size());
    }
    // The text cut to what the count can say.
    void WriteWideString8(std::u16string_view text) { WriteWide(text.substr(0, 255), false); }
    void WriteWideString16(std::u16string_view text) { WriteWide(text.substr(0, 0xFFFF), true); }
    void WriteChars(std::u16string_view text) {
        for (char16_t c : text)
            WriteWord(c);
    }

private:
    void WriteWide(std::u16string_view text, bool wideCount) {
        if (wideCount)
            WriteWord(static_cast<std::int32_t>(text.size()));
        else
            WriteByte(static_cast<std::uint8_t>(text.size()));
        WriteChars(text);
    }

    TStream& FStream;
};

} // namespace sorvelin::engine
