/*
 * Turns the stored bodies of LABEL and RSTRING cells into values on demand, and handles a third
 * cell kind that holds its text directly. The two body-based kinds share one string reader, which
 * leaves the record and position where the formatting runs of an RSTRING begin. Nothing decoded is
 * kept, so each GetValue call parses the body again.
 */
#include "engine/formats/LabelRecord.h"

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/PxlStream.h"
#include "engine/foundation/RichString.h"

namespace sorvelin::engine {

namespace {

// The string at byte 6 of a cell body; record and position end behind it.
TExcelString ReadCellString(const TxBaseRecord*& record, std::int32_t& position) {
    TExcelString value;
    position = TCellRecord::GetDataSize();
    TExcelString::Load(2, record, position, value, false);
    return value;
}

} // namespace

TRecordPtr TLabelRecord::ShallowClone() const {
    // Data is passed by value, so the clone owns its own copy of the bytes.
    return TRecordPtr(std::make_unique<TLabelRecord>(Data).release());
}

void TLabelRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    // A body of 6 bytes or fewer has nothing behind the cell part, and nothing is written.
    if (Data.size() > static_cast<std::size_t>(GetDataSize()))
        stream.WriteFrom(Data, GetDataSize(), static_cast<std::int32_t>(Data.size()) - GetDataSize());
}

TCellValue TLabelRecord::GetValue(IValueWorkbook* fontContext) const {
    const TxBaseRecord body(LabelRecordId, Data);
    const TxBaseRecord* record = &body;
    std::int32_t position = 0;
    return TCellValue(ReadCellString(record, position).Text);
}

void TLabelRecord::GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const {
    kind = TCellValueKind::StringValue;
    errorCode = 255;
    // Fixed without reading the body, so an empty string also gives 1 here, whereas TxLabelRecord
    // gives 0.
    number = 1;
}

TRecordPtr TRStringRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TRStringRecord>(Data).release());
}

TCellValue TRStringRecord::GetValue(IValueWorkbook* fontContext) const {
    const TxBaseRecord body(RStringRecordId, Data);
    const TxBaseRecord* record = &body;
    std::int32_t position = 0;
    std::u16string text = ReadCellString(record, position).Text;
    std::uint8_t count[2] = {};
    ReadMem(record, position, count, 2);
    // Each run takes 4 bytes: a count of 3 reads 12, and the largest count, 65535, reads 262140.
    TBytes runs(4 * static_cast<std::size_t>(BytesToUInt16(count, 0)));
    // Runs past the end of the body are a damaged record.
    ReadBuffer(record, position, runs);
    // Tested only after the runs are read, so a truncated body is met the same way with or without
    // a font context.
    if (!fontContext) return TCellValue(std::move(text));
    return TCellValue(TRichString::CreateFromRuns(std::move(text), runs, *fontContext));
}

TRecordPtr TxLabelRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TxLabelRecord>(Text).release());
}

void TxLabelRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    Raise(TEngineError::InternalError);
}

void TxLabelRecord::GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const {
    kind = TCellValueKind::StringValue;
    errorCode = 255;
    number = Text.empty() ? 0 : 1;
}

void TLabelRecord::SaveToPxl(TPxlStream& stream, const TPxlSaveData&) {
    // GetValue is virtual, so an RSTRING comes through its own override and, with no font context,
    // yields plain text. The temporary value lives until the full expression ends, which keeps the
    // view valid during the write.
    stream.WriteWideString16(std::u16string_view(GetValue(nullptr).StringValueText()).substr(0, 255));
}

void TxLabelRecord::SaveToPxl(TPxlStream& stream, const TPxlSaveData&) {
    stream.WriteWideString16(std::u16string_view(Text).substr(0, 255));
}

} // namespace sorvelin::engine
