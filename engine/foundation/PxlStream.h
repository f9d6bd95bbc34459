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
class TExcelColor;
class TWorkbookStyles;
struct TDvrFont;

// Pocket Excel holds 16384 rows and 256 columns; what lies beyond is not written.
constexpr std::int32_t PxlMaxRow = 0x3FFF;
constexpr std::int32_t PxlMaxCol = 0xFF;
// The file version written: the version-2 layout.
constexpr std::int32_t PxlFileVersion = 271;

class TPxlSaveData {
public:
    virtual ~TPxlSaveData() = default;
    // The Pocket Excel cell format written for a cell format of the workbook.
    virtual std::int32_t MapXF(std::int32_t xf) const = 0;
    // The Pocket Excel tokens of a cell formula; false when one of its tokens has no Pocket Excel form.
    virtual bool CellFormulaTokens(const TParsedTokenList& tokens, std::vector<std::uint8_t>& out) const = 0;
    // The Pocket Excel tokens of a defined name's BIFF8 formula bytes; false when it has no Pocket Excel form.
    virtual bool NameFormulaTokens(std::int32_t tokenSize, const std::vector<std::uint8_t>& formula,
                                   std::vector<std::uint8_t>& out) const = 0;
    // The file's sheet of a workbook sheet (both 0-based); -1 for a sheet that is not written.
    virtual std::int32_t MapSheet(std::int32_t sheet) const = 0;

    // The workbook's formats, from which the file's fonts and cell formats are written.
    virtual const TWorkbookStyles& Styles() const = 0;
    // What the globals write, in the file's order: the workbook's cell formats
    // (cell XF indexes), its fonts (list positions) and the custom number format texts.
    virtual const std::vector<std::int32_t>& CellXFs() const = 0;
    virtual const std::vector<std::int32_t>& FontPositions() const = 0;
    virtual const std::vector<std::u16string>& CustomFormats() const = 0;
    // The file's index of a font and of a number format text; the Pocket Excel colour byte of a colour.
    virtual std::int32_t FontIndex(const TDvrFont& font) const = 0;
    virtual std::int32_t NumberFormatIndex(const std::u16string& text) const = 0;
    virtual std::uint8_t Color(const TExcelColor& color) const = 0;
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
