#pragma once
// XF extensions: what a BIFF8 XF record cannot hold (full RGB and theme
// colours with tints, gradients, indents above 15, the font scheme) goes into
// an XFEXT record per XF. An XFCRC record written before them holds the count
// of XF records and a checksum of their bodies; a reader applies the XFEXT
// records only when both match, so files changed by programs that do not know
// them keep their plain formats.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DvrApplyFormat.h"

namespace sorvelin::engine {

constexpr std::int32_t XFExtRecordId = 0x087D;
constexpr std::int32_t XFCRCRecordId = 0x087C;

namespace TXFExtPropType {
constexpr std::uint16_t FillForeground = 4;
constexpr std::uint16_t FillBackground = 5;
constexpr std::uint16_t Gradient = 6;
constexpr std::uint16_t TopBorder = 7;
constexpr std::uint16_t BottomBorder = 8;
constexpr std::uint16_t LeftBorder = 9;
constexpr std::uint16_t RightBorder = 10;
constexpr std::uint16_t DiagonalBorder = 11;
constexpr std::uint16_t TextColor = 13;
constexpr std::uint16_t FontScheme = 14;
constexpr std::uint16_t Indent = 15;
} // namespace TXFExtPropType

struct TXFExtProp {
    std::uint16_t PropType = 0;
    TBytes PropData;
};

class TXFExtRecord : public TxBaseRecord {
public:
    TXFExtRecord(TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
        : TxBaseRecord(XFExtRecordId, continueRecord, std::move(data)) {}
    explicit TXFExtRecord(TBytes data) : TxBaseRecord(XFExtRecordId, std::move(data)) {}

    // Too short a body raises FileInvalid.
    std::int32_t GetXFIndex() const;
    std::int32_t GetPropCount() const;
    // The property at position (the first at 20); position moves behind it. A
    // size below 4 or past the body raises FileInvalid.
    void ReadProp(std::int32_t& position, TXFExtProp& prop) const;
    TRecordPtr ShallowClone() const override;
};

// The XFEXT records of the workbook globals as read.
class TXFExtRecordList : public std::vector<std::unique_ptr<TXFExtRecord>> {};

class TXFCRCRecord : public TBaseRecord {
public:
    // Too short a body raises FileInvalid.
    explicit TXFCRCRecord(std::span<const std::uint8_t> data);
    std::int32_t XFCount() const { return FXFCount; }
    std::uint32_t Crc() const { return FCrc; }

    // Only read: copying, sizing and writing raise InternalError.
    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return -1; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override;
    std::int32_t TotalSizeNoHeaders() override;

private:
    TXFCRCRecord(std::int32_t count, std::uint32_t crc) : FXFCount(count), FCrc(crc) {}
    std::int32_t FXFCount = 0;
    std::uint32_t FCrc = 0;
};

// The XF checksum: feeds bytes into a running value that starts at 0.
void XFCrcUpdate(std::span<const std::uint8_t> bytes, std::uint32_t& crc);
std::uint32_t XFCrcTableEntry(std::uint8_t index);
void WriteXFCRCRecord(IDataStream& stream, std::int32_t count, std::uint32_t crc);

// Which fill members the shared property writer writes.
struct TXFExtApplyFill {
    bool Gradient = false;
    bool Foreground = false;
    bool Background = false;
};

// The property writer shared with the conditional-format records. Without
// writeHeader only the index words and the properties are written.
void WriteExtProps(std::int32_t xfIndex, IDataStream& stream, const TDvrFillPattern& fill, bool writeIndent,
                   bool writeScheme, bool writeTextColor, const TDvrApplyBorders& applyBorders,
                   const TXFExtApplyFill& applyFill, bool writeHeader, std::int32_t indent, TFontScheme scheme,
                   const TExcelColor& textColor, const TDvrBorders& borders, IValueWorkbook* workbook);
std::int32_t ExtPropsSize(const TDvrFillPattern& fill, bool writeIndent, bool writeScheme, bool writeTextColor,
                          const TDvrApplyBorders& applyBorders, const TXFExtApplyFill& applyFill, std::int32_t indent,
                          TFontScheme scheme, const TExcelColor& textColor, const TDvrBorders& borders,
                          std::int32_t& count);

// The tint of a full colour as its signed 16-bit word.
std::int16_t TintToWord(double tint);

} // namespace sorvelin::engine
