/*
 * Builds and edits a sheet entry directly in its record body: bytes 0-3 are the stream offset, 4-5
 * the options word, and the name starts at byte 6. A new name rebuilds the body, as its length can
 * change. Saving splits the body after the offset, so that the offset alone goes out raw.
 */
#include "engine/model/BoundSheetRecord.h"

#include "engine/foundation/DataStream.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/PxlStream.h"

namespace sorvelin::engine {

namespace {

TBytes MakeBody(std::uint16_t optionFlags, const std::u16string& name, std::uint32_t offset) {
    const TExcelString s = TExcelString::Create(nullptr, 1, name, false);
    TBytes body(6 + static_cast<std::size_t>(s.TotalSize()));
    // The low byte goes first: offset 0x1234 is stored as 34 12 00 00.
    for (int i = 0; i < 4; ++i)
        body[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(offset >> (8 * i));
    body[4] = static_cast<std::uint8_t>(optionFlags);
    body[5] = static_cast<std::uint8_t>(optionFlags >> 8);
    s.WriteTo(body, 6, true);
    return body;
}

} // namespace

// An 8-bit visibility leaves the high byte of the options word 0, the worksheet kind.
TBoundSheetRecord::TBoundSheetRecord(std::u16string name, std::uint8_t visibility)
    : TxBaseRecord(RecordId, MakeBody(visibility, name, 0)) {}

TBoundSheetRecord::TBoundSheetRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data)
    : TxBaseRecord(id, continueRecord, std::move(data)) {}

std::unique_ptr<TBoundSheetRecord> TBoundSheetRecord::Create(std::uint16_t optionFlags, const std::u16string& name,
                                                             std::uint32_t offset) {
    return std::make_unique<TBoundSheetRecord>(RecordId, MakeBody(optionFlags, name, offset));
}

std::unique_ptr<TBoundSheetRecord>
TBoundSheetRecord::CreateWithName(std::uint16_t optionFlags, std::u16string packageRef, const std::u16string& name) {
    auto result = Create(optionFlags, name, 0);
    result->PackageRef = std::move(packageRef);
    return result;
}

TRecordPtr TBoundSheetRecord::ShallowClone() const {
    auto clone = std::make_unique<TBoundSheetRecord>(Id, Data);
    // The body does not hold the package reference, so it is copied separately.
    clone->PackageRef = PackageRef;
    return TRecordPtr(clone.release());
}

void TBoundSheetRecord::SaveToPxl(TPxlStream& stream, const TPxlSaveData&) {
    // 133 is 0x85, the value of RecordId.
    stream.WriteByte(133);
    stream.WriteByte(0);
    stream.WriteWideString8(GetSheetName());
}

void TBoundSheetRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    const auto size = static_cast<std::int32_t>(Data.size());
    stream.WriteHeader(static_cast<std::uint16_t>(Id), static_cast<std::uint16_t>(size));
    // A body of 20 bytes goes out as 4 raw and 16 through WriteFrom; one shorter than 4 goes out
    // raw as a whole.
    const std::int32_t raw = size < 4 ? size : 4;
    stream.WriteRaw(Data, raw);
    if (size > raw) stream.WriteFrom(Data, raw, size - raw);
    if (Continue) Continue->SaveToStream(stream, saveData, value);
}

std::u16string TBoundSheetRecord::GetSheetName() const {
    const TxBaseRecord* record = this;
    std::int32_t position = 6;
    TExcelString name;
    TExcelString::Load(1, record, position, name, false);
    return name.Text;
}

void TBoundSheetRecord::SetSheetName(const std::u16string& name) {
    Data = MakeBody(GetOptionFlags(), name, GetOffset());
    // The new body holds the whole name; an old continuation left here would be saved after it.
    Continue.reset();
}

} // namespace sorvelin::engine
