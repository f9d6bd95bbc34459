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
