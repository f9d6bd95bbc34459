/*
 * Passes pointers to a sheet's row lists from the loading thread to a reading thread while the
 * load runs. Begin captures the formats, Start sizes the chunk table, Publish stores row pointers
 * and then raises the published count, and End closes the run; Wait blocks on that count and Row
 * looks the pointers up. FMutex guards the count and the ended, spoiled and cancelled flags, while
 * FReadMutex keeps Spoil waiting for as long as a TReading lives.
 */
#include "engine/model/SheetRowsRead.h"

#include <algorithm>

#include "engine/formats/FormatRecord.h"
#include "engine/formats/XFRecord.h"
#include "engine/formats/XFRecordList.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/model/CellList.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {
thread_local TSheetRowsRead* CurrentWatch = nullptr;
} // namespace

TSheetRowsRead::~TSheetRowsRead() = default;

// Scopes nest: the destructor puts back the watch that was current before, so they must end in
// reverse order on the thread that made them.
TSheetRowsRead::TScope::TScope(TSheetRowsRead& watch) : FPrevious(CurrentWatch) {
    CurrentWatch = &watch;
}

TSheetRowsRead::TScope::~TScope() {
    CurrentWatch = FPrevious;
}

TSheetRowsRead* TSheetRowsRead::Current() {
    return CurrentWatch;
}

void TSheetRowsRead::Begin(std::int32_t sheet, const TWorkbookGlobals& globals, bool resultsStand) {
    // The cell formats are complete before any sheet is read, and no sheet adds one: their
    // number formats are taken now, for the reading side to use without the workbook.
    std::vector<std::u16string> formats;
    const TXFRecordList& list = globals.GetCellXF();
    formats.reserve(static_cast<std::size_t>(list.Count()));
    for (std::int32_t xf = 0; xf < list.Count(); ++xf)
        formats.push_back(globals.GetFormats().GetFormatString(list.GetItem(xf)->FormatIndex()));
    std::lock_guard lock(FMutex);
    // The first sheet wins; a later Begin leaves the captured formats and flags alone.
    if (FSheet >= 0) return;
    FFormats = std::move(formats);
    FSheet = sheet;
    FDates1904 = globals.GetDates1904();
    FResultsStand = resultsStand;
}

void TSheetRowsRead::Start(bool hideZeros) {
    if (FBegan || FSheet < 0) {
        // A second sheetData for the sheet: what was published may change.
        Spoil();
        return;
    }
    std::lock_guard lock(FMutex);
    // Rounds up to whole chunks: a last row index of 65535 gives 69631 / 4096 = 16. The table
    // isn't resized afterwards, so Row can index it without a lock.
    FChunks.resize(static_cast<std::size_t>((MaxRowIndex() + ChunkRows) / ChunkRows));
    FHideZeros = hideZeros;
    FBegan = true;
}

void TSheetRowsRead::Publish(const TCellList& cells, std::int32_t upTo, bool force) {
    upTo = std::clamp(upTo, 0, MaxRowIndex() + 1);
    if (!FBegan || upTo <= FStored) return;
    if (!force && upTo - FStored < PublishStep) return;
    for (; FStored < upTo; ++FStored) {
        auto& chunk = FChunks[static_cast<std::size_t>(FStored / ChunkRows)];
        if (!chunk) {
            chunk = std::make_unique<const TCellAndRowRecordList*[]>(ChunkRows);
            std::fill_n(chunk.get(), ChunkRows, nullptr);
        }
        chunk[FStored % ChunkRows] = cells.GetRowList(FStored);
    }
    // The pointers are stored before the count rises under the lock, so a reader that sees the
    // count in Wait also sees them.
    std::lock_guard lock(FMutex);
    FPublished = FStored;
    FChanged.notify_all();
}

void TSheetRowsRead::Spoil() {
    // Not while rows are read: they are about to change.
    std::lock_guard reading(FReadMutex);
    // FReadMutex is taken before FMutex, the same order as a TReading that calls Valid; the
    // reverse could deadlock.
    std::lock_guard lock(FMutex);
    FSpoiled = true;
    FChanged.notify_all();
}

void TSheetRowsRead::End() {
    std::lock_guard lock(FMutex);
    FEnded = true;
    FChanged.notify_all();
}

std::int32_t TSheetRowsRead::Wait(std::int32_t from, bool& more) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return FEnded || FSpoiled || FCancelled || FPublished > from; });
    if (FSpoiled || FCancelled) {
        more = false;
        return 0;
    }
    more = !FEnded;
    return FPublished;
}

TSheetRowsRead::TReading::TReading(TSheetRowsRead& watch) : FWatch(watch), FLock(watch.FReadMutex) {}

bool TSheetRowsRead::TReading::Valid() const {
    std::lock_guard lock(FWatch.FMutex);
    return !FWatch.FSpoiled && !FWatch.FCancelled;
}

const TCellAndRowRecordList* TSheetRowsRead::Row(std::int32_t row) const {
    return FChunks[static_cast<std::size_t>(row / ChunkRows)][row % ChunkRows];
}

void TSheetRowsRead::Cancel() {
    std::lock_guard lock(FMutex);
    FCancelled = true;
    FChanged.notify_all();
}

const std::u16string& TSheetRowsRead::NumberFormat(std::int32_t xf) const {
    if (FFormats.empty()) return FNoFormat;
    // An index out of range falls back to format 0.
    if (xf < 0 || xf >= static_cast<std::int32_t>(FFormats.size())) xf = 0;
    return FFormats[static_cast<std::size_t>(xf)];
}

bool TSheetRowsRead::Spoiled() const {
    std::lock_guard lock(FMutex);
    return FSpoiled;
}

} // namespace sorvelin::engine
