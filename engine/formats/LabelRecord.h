#pragma once
// The string cell records the loaders meet besides LABELSST: LABEL and RSTRING
// of older files keep their bodies until the loader turns their text into a
// shared string, and TxLabelRecord keeps the text of an xlsx string cell that
// does not go into the shared string table.
#include <cstdint>
#include <string>

#include "engine/foundation/CellRecord.h"

namespace sorvelin::engine {

constexpr std::int32_t LabelRecordId = 0x0204;
constexpr std::int32_t RStringRecordId = 0x00D6;

// LABEL: the cell part, then the string with a 16-bit count.
class TLabelRecord : public TCellRecord {
public:
    TBytes Data; // the whole body

    explicit TLabelRecord(TBytes body) : Data(std::move(body)) {}

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override { return ShallowClone(); }
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return LabelRecordId; }
    // The body from byte 6 on.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return TotalSizeNoHeaders() + 4; }
    std::int32_t TotalSizeNoHeaders() override { return static_cast<std::int32_t>(Data.size()); }

    std::int32_t GetPxlType() const override { return 4; }
    // The plain text, cut to 255 characters, with a 16-bit count.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;

    std::int32_t CellKind() const override { return TCellKind::String; }
    // The plain text; a body too short for it raises RecordReadError.
    TCellValue GetValue(IValueWorkbook* fontContext) const override;
    void GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const override;
};

// RSTRING: a LABEL followed by the run count and the runs (first character, font index).
class TRStringRecord : public TLabelRecord {
public:
    using TLabelRecord::TLabelRecord;

    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return RStringRecordId; }
    // The text with its runs, fonts taken from the font context (plain without one).
    TCellValue GetValue(IValueWorkbook* fontContext) const override;
};

// The text of an xlsx string cell kept outside the shared string table; it is
// never saved as it stands.
class TxLabelRecord : public TCellRecord {
public:
    std::u16string Text;

    explicit TxLabelRecord(std::u16string text) : Text(std::move(text)) {}

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override { return ShallowClone(); }
    TRecordPtr ShallowClone() const override;
    std::int32_t GetPxlType() const override { return 4; }
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;
    std::int32_t GetId() const override { return LabelRecordId; }
    // InternalError.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return 10; }
    std::int32_t TotalSizeNoHeaders() override { return GetDataSize(); }

    std::int32_t CellKind() const override { return TCellKind::String; }
    TCellValue GetValue(IValueWorkbook* fontContext) const override { return TCellValue(Text); }
    void GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const override;
};

} // namespace sorvelin::engine
