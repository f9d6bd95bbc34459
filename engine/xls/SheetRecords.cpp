#include "engine/xls/SheetRecords.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/MergedCellList.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t BitmapFirstPiece = 8220;
constexpr std::int32_t BitmapContinuePiece = 8212;

} // namespace

std::unique_ptr<TSheetExtRecord> TSheetExtRecord::CreateFromBody(const TBytes& body) {
    if (body.size() < 20) RaiseFileInvalid();
    auto record = std::make_unique<TSheetExtRecord>();
    const std::uint8_t index = body[16] & 0x7F;
    record->FColor = TExcelColor::FromBiff8Index(index);
    if (body.size() >= 40 && (body[20] & 0x7F) == index) {
        record->FColor = TExcelColor::ReadFullColorAt(body, 24, 32, -1, false, 28, 28);
        record->CondFmtCalc = (body[20] >> 7) & 1;
        record->NotPublished = body[21] & 1;
    }
    return record;
}

std::unique_ptr<TSheetExtRecord> TSheetExtRecord::CreateWithColor(const TExcelColor& color) {
    auto record = std::make_unique<TSheetExtRecord>();
    record->FColor = color;
    return record;
}

TRecordPtr TSheetExtRecord::ShallowClone() const {
    auto copy = std::make_unique<TSheetExtRecord>();
    copy->FColor = FColor;
    copy->CondFmtCalc = CondFmtCalc;
    copy->NotPublished = NotPublished;
    return TRecordPtr(copy.release());
}

void TSheetExtRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t) {
    std::uint32_t type = 0, value = 0;
    switch (FColor.ColorType) {
    case TColorType::Automatic:
        break;
    case TColorType::RGB: {
        const auto rgb = static_cast<std::uint32_t>(FColor.RGB);
        type = 2;
        value = ((rgb >> 16) & 0xFF) | (((rgb >> 8) & 0xFF) << 8) | ((rgb & 0xFF) << 16) | 0xFF000000u;
        break;
    }
    case TColorType::Theme:
        type = 3;
        value = static_cast<std::uint32_t>(FColor.Theme);
        break;
    case TColorType::Indexed:
        type = 1;
        value = static_cast<std::uint32_t>(
            TExcelColor::ToBiff8Index(FColor, saveData.ValueWorkbook, TAutomaticColor::None));
        break;
    default:
        RaiseFileInvalid();
    }
    std::int32_t index = TExcelColor::ToBiff8Index(FColor, saveData.ValueWorkbook, TAutomaticColor::None);
    if (index < 8 || index >= 64) index = 127;
    stream.WriteHeader(RecordId, 40);
    stream.WriteWord(RecordId);
    for (int i = 0; i < 10; ++i)
        stream.WriteByte(0);
    stream.WriteCardinal(40);
    stream.WriteCardinal(static_cast<std::uint32_t>(index));
    stream.WriteCardinal(static_cast<std::uint32_t>(index) | (static_cast<std::uint32_t>(CondFmtCalc & 1) << 7) |
                         (static_cast<std::uint32_t>(NotPublished & 1) << 8));
    stream.WriteCardinal(type);
    stream.WriteCardinal(value);
    std::uint8_t tint[8];
    std::memcpy(tint, &FColor.Tint, 8);
    stream.WriteMem(tint, 8);
}

void LoadMergedCells(const TxBaseRecord& record, TMergedCellList& list) {
    const TxBaseRecord* link = &record;
    std::int32_t position = 0;
    std::uint8_t countBytes[2];
    ReadMem(link, position, countBytes, 2);
    const std::int32_t count = countBytes[0] | (countBytes[1] << 8);
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t r[8];
        ReadMem(link, position, r, 8);
        list.AddMerged(
            TXlsCellRange::Create(r[0] | (r[1] << 8), r[4] | (r[5] << 8), r[2] | (r[3] << 8), r[6] | (r[7] << 8)));
    }
}

TGuid TAutoFilter12Record::GetViewGuid() const {
    TGuid guid;
    if (DataSize() < 60) return guid;
    guid.D1 = GetCardinal(44);
    guid.D2 = GetWord(48);
    guid.D3 = GetWord(50);
    std::copy_n(Data.begin() + 52, 8, guid.D4.begin());
    return guid;
}

std::unique_ptr<TBgPicRecord> TBgPicRecord::CreateFromBody(const TxBaseRecord& record) {
    if (record.Data.size() < 8) RaiseFileInvalid();
    const std::uint64_t size = static_cast<std::uint64_t>(record.GetCardinal(4)) + 8;
    // The chain bounds what can be read; a larger size claims data the file has not.
    std::uint64_t available = record.Data.size();
    for (const TContinueRecord* c = record.Continue.get(); c; c = c->Continue.get())
        available += c->Data.size();
    if (size > available) RaiseFileInvalid();
    TBytes bytes(static_cast<std::size_t>(size));
    const TxBaseRecord* link = &record;
    std::int32_t position = 0;
    ReadMem(link, position, bytes.data(), bytes.size());
    return std::make_unique<TBgPicRecord>(std::move(bytes));
}

void TBgPicRecord::SaveToStream(IDataStream& stream, const TSaveData&, std::int32_t) {
    const std::int32_t length = static_cast<std::int32_t>(FBytes.size());
    if (length == 0) return;
    std::int32_t piece = std::min(length, BitmapFirstPiece);
    stream.WriteHeader(RecordId, static_cast<std::uint16_t>(piece));
    stream.WriteFrom(FBytes, 0, piece);
    for (std::int32_t at = piece; at < length; at += piece) {
        piece = std::min(length - at, BitmapContinuePiece);
        stream.WriteHeader(0x003C, static_cast<std::uint16_t>(piece));
        stream.WriteFrom(FBytes, at, piece);
    }
}

std::int32_t TBgPicRecord::TotalSize() {
    const std::int32_t length = static_cast<std::int32_t>(FBytes.size());
    if (length == 0) return 0;
    const std::int32_t continues = length >= BitmapFirstPiece + 1 ? (length - 8221) / BitmapContinuePiece + 1 : 0;
    return length + 4 + 4 * continues;
}

} // namespace sorvelin::engine
