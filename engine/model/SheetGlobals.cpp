/*
 * Holds a worksheet's print flags, outline gutters, default row height, options, sync cell and
 * page breaks, and writes them as one run of records. A change of outline level only sets a flag
 * on the gutter record; the sizes are worked out when the sheet is saved, just before the first
 * record goes out. The size calculation mirrors the save step by step, so a record added to one
 * has to be added to the other.
 */
#include "engine/model/SheetGlobals.h"

#include <algorithm>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/foundation/PxlStream.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/PageBreakList.h"
#include "engine/model/ProtectionRecords.h"

namespace sorvelin::engine {

// Both words are little-endian: bytes 5, 1 give row 5 + 256 = 261. Bytes after the fourth are
// ignored.
std::unique_ptr<TSyncRecord> TSyncRecord::CreateFromBody(const TBytes& body) {
    if (body.size() < 4) RaiseFileInvalid();
    return std::make_unique<TSyncRecord>(body[0] | (body[1] << 8), body[2] | (body[3] << 8));
}

// Both checks come before the header, so a cell outside the grid raises before any part of this
// record is written.
void TSyncRecord::SaveToStream(IDataStream& stream, const TSaveData&, std::int32_t) {
    CheckXlsRow(Row);
    CheckXlsCol(Col);
    stream.WriteHeader(RecordId, 4);
    stream.WriteRow(Row);
    stream.WriteCol(Col);
}

namespace {

// Level 0 or below gives no gutter at all, not the 1 level and 29 the formula would yield. Level 2
// gives 3 levels and 3 * 12 + 17 = 53; level 7 gives 8 and 113, where deeper levels stay.
void LevelToGutter(std::int32_t level, std::int32_t& levels, std::int32_t& gutter) {
    if (level <= 0) {
        levels = gutter = 0;
    } else if (level > 7) {
        levels = 8;
        gutter = 113;
    } else {
        levels = level + 1;
        gutter = (level + 1) * 12 + 17;
    }
}

// An absent record counts as 0, matching the save, which skips it.
std::int64_t SheetGlobalsSizeOf(TBaseRecord* record) {
    return record ? record->TotalSize() : 0;
}

} // namespace

std::unique_ptr<TGutsRecord> TGutsRecord::CreateEmpty() {
    return std::make_unique<TGutsRecord>(RecordId, TBytes(8, 0));
}

void TGutsRecord::SetRowLevel(std::int32_t level) {
    std::int32_t levels, gutter;
    LevelToGutter(level, levels, gutter);
    // A record read with a short body is padded with zeros first, so the writes at offsets 0 and 4
    // stay inside it.
    if (Data.size() < 8) Data.resize(8, 0);
    SetWord(0, static_cast<std::uint16_t>(gutter));
    SetWord(4, static_cast<std::uint16_t>(levels));
}

// Columns use the words at 2 and 6, leaving the row words at 0 and 4 untouched.
void TGutsRecord::SetColLevel(std::int32_t level) {
    std::int32_t levels, gutter;
    LevelToGutter(level, levels, gutter);
    if (Data.size() < 8) Data.resize(8, 0);
    SetWord(2, static_cast<std::uint16_t>(gutter));
    SetWord(6, static_cast<std::uint16_t>(levels));
}

// The body is an options word of 0 followed by the height, 255 with its low byte first.
std::unique_ptr<TDefaultRowHeightRecord> TDefaultRowHeightRecord::CreateDefault() {
    return std::make_unique<TDefaultRowHeightRecord>(RecordId, TBytes{0, 0, 255, 0});
}

void TDefaultRowHeightRecord::SetOptions(std::int32_t value) {
    if (Data.size() < 4) Data.resize(4, 0);
    SetWord(0, static_cast<std::uint16_t>(value));
}

// Only the height is taken from the record; the word before it is 0 whatever the options are.
void TDefaultRowHeightRecord::SaveToPxl(TPxlStream& stream, const TPxlSaveData&) {
    stream.WriteByte(37);
    stream.WriteWord(0);
    stream.WriteWord(GetHeight());
}

void TSheetGlobals::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const {
    if (FDefaultRowHeight) {
        FDefaultRowHeight->SaveToPxl(stream, saveData);
        return;
    }
    // The default record is a temporary, so saving does not add one to the sheet.
    TDefaultRowHeightRecord::CreateDefault()->SaveToPxl(stream, saveData);
}

void TDefaultRowHeightRecord::SetHeight(std::int32_t value) {
    if (Data.size() < 4) Data.resize(4, 0);
    SetWord(2, static_cast<std::uint16_t>(value));
}

TSheetGlobals::TSheetGlobals()
    : FHPageBreaks(std::make_unique<THPageBreakList>()), FVPageBreaks(std::make_unique<TVPageBreakList>()) {}

TSheetGlobals::~TSheetGlobals() = default;

std::unique_ptr<TSheetGlobals> TSheetGlobals::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TSheetGlobals>();
    copy->PrintHeaders = PrintHeaders;
    copy->PrintGridLines = PrintGridLines;
    copy->GridSet = GridSet;
    copy->SheetOptions = SheetOptions;
    if (FGuts) {
        copy->FGuts = std::make_unique<TGutsRecord>(FGuts->Id, FGuts->Data);
        // A new record starts with the flag set; copying it keeps already computed gutters from
        // being recalculated in the clone.
        copy->FGuts->Recompute = FGuts->Recompute;
    }
    if (FDefaultRowHeight)
        copy->FDefaultRowHeight =
            std::make_unique<TDefaultRowHeightRecord>(FDefaultRowHeight->Id, FDefaultRowHeight->Data);
    if (FSync) copy->FSync = std::make_unique<TSyncRecord>(FSync->Row, FSync->Col);
    copy->FLpr = TBaseRecord::CopyTo(FLpr.get(), sheetInfo);
    copy->FHPageBreaks->CopyFrom(FHPageBreaks.get());
    copy->FVPageBreaks->CopyFrom(FVPageBreaks.get());
    return copy;
}

void TSheetGlobals::EnsureRequiredRecords() {
    // The new record has its recompute flag set, so the next update fills in the zeros.
    if (!FGuts) FGuts = TGutsRecord::CreateEmpty();
    if (!FDefaultRowHeight) FDefaultRowHeight = TDefaultRowHeightRecord::CreateDefault();
}

std::int32_t TSheetGlobals::GetDefaultRowHeight(const TDvrFont& defaultFont, bool automatic) const {
    if (!FDefaultRowHeight) return 255;
    const std::int32_t options = FDefaultRowHeight->GetOptions();
    // Bit 2 is tested first and wins: options 3 give 0. Bit 1 makes the stored height hold even
    // when automatic is asked for.
    if (options & 2) return 0;
    if (!automatic || (options & 1)) return FDefaultRowHeight->GetHeight();
    return ExcelMetrics::DefaultRowHeightForFont(defaultFont);
}

void TSheetGlobals::GutsChanged() {
    // Without a record there is nowhere to keep the flag, and the update would return early.
    if (!FGuts) FGuts = TGutsRecord::CreateEmpty();
    FGuts->Recompute = true;
}

void TSheetGlobals::UpdateGuts(std::int32_t rowLevel, const TColInfoList& columns) {
    if (!FGuts || !FGuts->Recompute) return;
    FGuts->SetRowLevel(rowLevel);
    columns.UpdateGutsColLevel(*FGuts);
    // Cleared last, so later saves reuse these values until an outline level changes again.
    FGuts->Recompute = false;
}

void TSheetGlobals::SaveToStream(std::int32_t rowLevel, const TColInfoList& columns, IDataStream& stream,
                                 const TSaveData& saveData, const TXlsCellRange& range) {
    // Has to run before the gutter record is written below, or stale levels would be saved.
    UpdateGuts(rowLevel, columns);
    WritePrintHeaders(stream, PrintHeaders);
    WritePrintGridLines(stream, PrintGridLines);
    WriteGridSetRecord(stream, GridSet);
    if (FGuts) FGuts->SaveToStream(stream, saveData, 0);
    if (FDefaultRowHeight) FDefaultRowHeight->SaveToStream(stream, saveData, 0);
    WriteWsBool(stream, SheetOptions);
    if (FSync) FSync->SaveToStream(stream, saveData, 0);
    if (FLpr) FLpr->SaveToStream(stream, saveData, 0);
    FHPageBreaks->SaveToStream(stream, saveData, range);
    FVPageBreaks->SaveToStream(stream, saveData, range);
}

std::int64_t TSheetGlobals::TotalRangeSize(const TXlsCellRange& range) const {
    // The 18 bytes are the three flag records that are always written: headings, gridlines and
    // grid set, 6 each. The range must be the one given to the save, as the page break sizes
    // depend on it.
    return 18 + SheetGlobalsSizeOf(FGuts.get()) + SheetGlobalsSizeOf(FDefaultRowHeight.get()) + WsBoolSize() +
           SheetGlobalsSizeOf(FSync.get()) + SheetGlobalsSizeOf(FLpr.get()) + FHPageBreaks->TotalSize(range) +
           FVPageBreaks->TotalSize(range);
}

} // namespace sorvelin::engine
