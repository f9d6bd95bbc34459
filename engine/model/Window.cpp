/*
 * Keeps a sheet's window settings as records of the xls file: view options, page layout view, zoom
 * and panes, with the selection of each pane beside them. Getters and setters work on the record
 * bytes, and a missing record stands for defaults. TWindow keeps the parts in step, for instance
 * when a freeze changes option bits, pane record and selection together. TotalSize has to match
 * what SaveToStream writes, so both skip the same records. SaveToPxl writes a reduced form for
 * Pocket Excel.
 */
#include "engine/model/Window.h"

#include <algorithm>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/PxlStream.h"

namespace sorvelin::engine {

namespace {

constexpr std::uint16_t FrozenBit = 0x8;
constexpr std::uint16_t FrozenNoSplitBit = 0x100;
constexpr std::uint16_t PageBreakPreviewBit = 0x800;

// Zero means that no magnification is stored and passes through; other values are held to 10 to
// 400, so 5 gives 10 and 500 gives 400.
std::int32_t ClampMagnification(std::int32_t value) {
    return value == 0 ? 0 : std::clamp(value, 10, 400);
}

template <class T> std::unique_ptr<T> CopyRecord(const std::unique_ptr<T>& record) {
    if (!record) return nullptr;
    return std::make_unique<T>(record->Id, record->Data);
}

// The 4 bytes are the header, the id and the size as two words. A missing record counts 0,
// matching WriteRecord, which writes nothing for it.
std::int32_t RecordSize(const TxBaseRecord* record) {
    return record ? 4 + record->DataSize() : 0;
}

void WriteRecord(IDataStream& stream, const TxBaseRecord* record) {
    if (!record) return;
    stream.WriteHeader(static_cast<std::uint16_t>(record->Id), static_cast<std::uint16_t>(record->DataSize()));
    stream.Write(record->Data, record->DataSize());
}

} // namespace

// ---- records ----

std::unique_ptr<TWindow2Record> TWindow2Record::CreateDefault(bool chart) {
    // Gridlines, headers, zeros, automatic gridline colour, outline symbols.
    TBytes data = chart ? TBytes{0xB6, 0x04, 0, 0, 0, 0, 0x40, 0, 0, 0}
                        : TBytes{0xB6, 0x04, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return std::make_unique<TWindow2Record>(RecordId, std::move(data));
}

void TWindow2Record::SetOption(std::uint16_t bit, bool value) {
    SetOptions(static_cast<std::uint16_t>(value ? GetOptions() | bit : GetOptions() & ~bit));
}

// Clamping comes before the cast, or row 70000 would wrap to 4464 instead of stopping at 65535.
void TWindow2Record::SetFirstRow(std::int32_t row) {
    SetWord(2, static_cast<std::uint16_t>(std::clamp(row, 0, 0xFFFF)));
}
void TWindow2Record::SetFirstCol(std::int32_t col) {
    SetWord(4, static_cast<std::uint16_t>(std::clamp(col, 0, 0xFFFF)));
}

void TWindow2Record::SetPageBreakPreviewMagnification(std::int32_t value) {
    // The word at offset 10 needs a record of at least 12 bytes; on a shorter one, such as the
    // 10-byte chart default, the value is dropped without an error.
    if (DataSize() >= 12) SetWord(10, static_cast<std::uint16_t>(ClampMagnification(value)));
}

void TWindow2Record::SetNormalMagnification(std::int32_t value) {
    if (DataSize() >= 14) SetWord(12, static_cast<std::uint16_t>(ClampMagnification(value)));
}

std::unique_ptr<TPaneRecord> TPaneRecord::CreateEmpty() {
    return std::make_unique<TPaneRecord>(RecordId, TBytes(10, 0));
}

// Pane 3 is top left, 1 top right, 2 bottom left and 0 bottom right. The right panes need a split
// in x and the lower ones a split in y.
bool TPaneRecord::PaneExists(std::int32_t pane, std::int32_t x, std::int32_t y) {
    switch (pane) {
    case 3:
        return true;
    case 1:
        return x > 0;
    case 2:
        return y > 0;
    case 0:
        return x > 0 && y > 0;
    default:
        return false;
    }
}

std::int32_t TPaneRecord::PaneOfSplits(std::int32_t x, std::int32_t y) {
    if (x > 0 && y > 0) return 0;
    if (y > 0) return 2;
    if (x > 0) return 1;
    return 3;
}

// An active pane that still exists is kept. If pane 0 was active and x drops to 0 while y is 2,
// pane 2 takes over.
void TPaneRecord::NormalizeActivePane() {
    if (!PaneExists(GetActivePane(), GetX(), GetY())) SetActivePane(PaneOfSplits(GetX(), GetY()));
}

std::unique_ptr<TSCLRecord> TSCLRecord::CreateWithZoom(std::int32_t zoom) {
    auto record = std::make_unique<TSCLRecord>(RecordId, TBytes(4, 0));
    record->SetZoom(zoom);
    return record;
}

std::int32_t TSCLRecord::GetZoom() const {
    const std::int32_t den = GetWord(2);
    if (den == 0) return 100;
    // Nearest whole percent, halves to even: 2/3 is 67, not 66.
    const std::int32_t scaled = GetWord(0) * 100;
    std::int32_t zoom = scaled / den;
    // Comparing twice the remainder with the denominator avoids fractions. 3/8 gives 37 rest 4, a
    // tie on an odd number, so 38; 1/8 gives 12 rest 4, a tie on an even one, so it stays 12.
    const std::int32_t twiceRest = 2 * (scaled % den);
    if (twiceRest > den || (twiceRest == den && zoom % 2 != 0)) ++zoom;
    return zoom;
}

// Stores the percentage over 100. Unlike for a magnification, 0 has no special meaning here and
// becomes 10, so SetSheetView replaces it before calling.
void TSCLRecord::SetZoom(std::int32_t zoom) {
    SetWord(0, static_cast<std::uint16_t>(std::clamp(zoom, 10, 400)));
    SetWord(2, 100);
}

std::unique_ptr<TPlvRecord> TPlvRecord::Create(std::int32_t magnification, bool pageLayout, bool ruler,
                                               bool whitespace) {
    TBytes data(16, 0);
    data[0] = 0x8B;
    data[1] = 0x08;
    auto record = std::make_unique<TPlvRecord>(RecordId, std::move(data));
    record->SetMagnification(magnification);
    record->SetFlags(pageLayout, ruler, whitespace);
    return record;
}

void TPlvRecord::SetMagnification(std::int32_t value) {
    SetWord(12, static_cast<std::uint16_t>(ClampMagnification(value)));
}

void TPlvRecord::SetFlags(bool pageLayout, bool ruler, bool whitespace) {
    // Only the lowest three bits are rebuilt; the others stay as they were. Page layout with ruler
    // and white space gives 3, and hiding the white space makes it 7.
    std::uint16_t flags = GetWord(14) & ~7;
    if (pageLayout) flags |= 1;
    if (ruler) flags |= 2;
    if (!whitespace) flags |= 4; // stored as "white space hidden"
    SetWord(14, flags);
}

// ---- selection ----

std::unique_ptr<TSheetSelection> TSheetSelection::Clone() const {
    auto result = std::make_unique<TSheetSelection>();
    for (std::size_t i = 0; i < FPanes.size(); ++i)
        if (FPanes[i]) result->FPanes[i] = std::make_unique<TPaneSelection>(*FPanes[i]);
    return result;
}

// The pane number is at 0, the active row at 1, the active column at 3, the active range index at
// 5, the range count at 7, then come 6 bytes for each range. Two ranges therefore need 21 bytes.
// Both size checks come before the entry is touched, so a bad record leaves the selection as it
// was.
void TSheetSelection::LoadSelection(const TxBaseRecord& record) {
    if (record.DataSize() < 9) RaiseFileInvalid();
    const std::int32_t pane = record.Data[0];
    if (pane > 3) return;
    const std::size_t count = record.GetWord(7);
    if (static_cast<std::size_t>(record.DataSize()) < 9 + 6 * count) RaiseFileInvalid();
    auto& entry = FPanes[static_cast<std::size_t>(pane)];
    if (!entry) entry = std::make_unique<TPaneSelection>();
    entry->ActiveRow = record.GetWord(1);
    entry->ActiveCol = record.GetWord(3);
    entry->ActiveRangeIndex = record.GetWord(5);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 9 + 6 * i;
        // Ranges are appended, not replaced, because a long selection is spread over several
        // records for the same pane; the active cell is taken from the last of them.
        entry->Ranges.push_back(TXlsCellRange::Create(record.GetWord(at), record.Data[at + 4],
                                                      ExpandMaxRow(record.GetWord(at + 2)),
                                                      ExpandMaxCol(record.Data[at + 5])));
    }
}

void TSheetSelection::SetPaneSelection(std::int32_t pane, const std::vector<TXlsCellRange>& ranges,
                                       std::int32_t activeRow, std::int32_t activeCol, std::int32_t activeRangeIndex) {
    if (pane < 0 || pane > 3) return;
    auto& entry = FPanes[static_cast<std::size_t>(pane)];
    if (!entry) entry = std::make_unique<TPaneSelection>();
    // An empty list leaves the pane's earlier selection in place; a new entry stays without
    // ranges, and PaneIsWritten then skips it.
    if (ranges.empty()) return;
    entry->ActiveRow = activeRow < 0 ? ranges[0].Top : activeRow;
    entry->ActiveCol = activeCol < 0 ? ranges[0].Left : activeCol;
    entry->ActiveRangeIndex = activeRangeIndex;
    entry->Ranges = ranges;
}

const TPaneSelection* TSheetSelection::Pane(std::int32_t pane) const {
    return pane >= 0 && pane <= 3 ? FPanes[static_cast<std::size_t>(pane)].get() : nullptr;
}

std::vector<TXlsCellRange> TSheetSelection::GetPaneSelection(std::int32_t pane) const {
    const TPaneSelection* entry = Pane(pane);
    return entry ? entry->Ranges : std::vector<TXlsCellRange>{};
}

TCellAddress TSheetSelection::GetActiveCell(std::int32_t pane) const {
    const TPaneSelection* entry = Pane(pane);
    return entry ? TCellAddress::Create(entry->ActiveRow + 1, entry->ActiveCol + 1) : TCellAddress{};
}

std::int32_t TSheetSelection::GetActiveRangeIndex(std::int32_t pane) const {
    const TPaneSelection* entry = Pane(pane);
    return entry ? entry->ActiveRangeIndex : 0;
}

// Decides for both SaveToStream and TotalSize. A frozen window writes at most one pane, the one
// its splits lead to: with x 0 and y 1 that is pane 2. A split window writes the panes that exist
// and have ranges, an undivided one pane 3 alone.
bool TSheetSelection::PaneIsWritten(std::int32_t pane, const TWindow2Record* window2,
                                    const TPaneRecord* paneRecord) const {
    const TPaneSelection* entry = Pane(pane);
    if (!entry || !window2 || entry->Ranges.empty()) return false;
    if (window2->GetFrozen())
        return paneRecord && pane == TPaneRecord::PaneOfSplits(paneRecord->GetX(), paneRecord->GetY());
    if (paneRecord) return TPaneRecord::PaneExists(pane, paneRecord->GetX(), paneRecord->GetY());
    return pane == 3;
}

namespace {
constexpr std::array<std::int32_t, 4> PaneOrder{3, 1, 2, 0};

std::int32_t ClipSelectionRow(std::int32_t row) {
    return std::clamp(row, 0, static_cast<std::int32_t>(MaxXlsRowIndex));
}

std::int32_t ClipSelectionCol(std::int32_t col) {
    return std::clamp(col, 0, static_cast<std::int32_t>(MaxXlsColIndex));
}
} // namespace

void TSheetSelection::SaveToStream(IDataStream& stream, const TSaveData&, const TWindow2Record* window2,
                                   const TPaneRecord* pane) const {
    for (std::int32_t p : PaneOrder) {
        if (!PaneIsWritten(p, window2, pane)) continue;
        const TPaneSelection& entry = *Pane(p);
        const std::size_t total = entry.Ranges.size();
        // Long lists are cut into records of at most RangesPerRecord ranges. Each repeats the
        // pane, the active cell and the active range index, but its count covers its own ranges
        // only.
        for (std::size_t start = 0; start < total; start += RangesPerRecord) {
            const std::size_t n = std::min<std::size_t>(RangesPerRecord, total - start);
            stream.WriteHeader(SelectionId, static_cast<std::uint16_t>(9 + 6 * n));
            // A selection past the xls sheet (from an xlsx file) is clipped to its last row and
            // column: the file saves, and every range keeps its place in the list.
            stream.WriteByte(static_cast<std::uint8_t>(p));
            stream.WriteRow(ClipSelectionRow(entry.ActiveRow));
            stream.WriteCol(ClipSelectionCol(entry.ActiveCol));
            stream.WriteWord(static_cast<std::uint16_t>(entry.ActiveRangeIndex));
            stream.WriteWord(static_cast<std::uint16_t>(n));
            for (std::size_t i = start; i < start + n; ++i) {
                const TXlsCellRange& r = entry.Ranges[i];
                stream.WriteWord(static_cast<std::uint16_t>(ClipSelectionRow(r.Top)));
                stream.WriteWord(static_cast<std::uint16_t>(ClipSelectionRow(r.Bottom)));
                // Columns take one byte here, so clipping has to come before the cast: column 300
                // would otherwise wrap to 44.
                stream.WriteByte(static_cast<std::uint8_t>(ClipSelectionCol(r.Left)));
                stream.WriteByte(static_cast<std::uint8_t>(ClipSelectionCol(r.Right)));
            }
        }
    }
}

std::int64_t TSheetSelection::TotalSize(const TSaveData&, const TWindow2Record* window2,
                                        const TPaneRecord* pane) const {
    std::int64_t size = 0;
    for (std::int32_t p : PaneOrder) {
        if (!PaneIsWritten(p, window2, pane)) continue;
        const std::int64_t total = static_cast<std::int64_t>(Pane(p)->Ranges.size());
        // Rounds up to whole records: RangesPerRecord + 1 ranges need two. Each record costs a
        // 4-byte header and 9 fixed bytes, and each range 6 bytes wherever it falls.
        const std::int64_t records = (total + RangesPerRecord - 1) / RangesPerRecord;
        size += records * (4 + 9) + 6 * total;
    }
    return size;
}

// Splitting moves the top left pane's selection to the bottom right pane, and joining moves it
// back. The source is left empty, whatever the target held is lost, and panes 1 and 2 lose theirs.
void TSheetSelection::SplitOrJoin(bool split) {
    if (split) {
        FPanes[0] = std::move(FPanes[3]);
    } else {
        FPanes[3] = std::move(FPanes[0]);
    }
    FPanes[1].reset();
    FPanes[2].reset();
}

// ---- window ----

TWindow::TWindow() : FSelection(std::make_unique<TSheetSelection>()) {}
TWindow::~TWindow() = default;

std::unique_ptr<TWindow> TWindow::Clone() const {
    auto result = std::make_unique<TWindow>();
    result->FWindow2 = CopyRecord(FWindow2);
    result->FPlv = CopyRecord(FPlv);
    result->FScl = CopyRecord(FScl);
    result->FPane = CopyRecord(FPane);
    result->FSelection = FSelection->Clone();
    return result;
}

void TWindow::EnsureWindow2(std::int32_t sheetKind) {
    if (!FWindow2) FWindow2 = TWindow2Record::CreateDefault(sheetKind == 1);
}

TWindow2Record& TWindow::Window2OrCreate() {
    // Makes a sheet's record, so for a chart EnsureWindow2 has to be called with kind 1 before any
    // setter gets here.
    EnsureWindow2(0);
    return *FWindow2;
}

// Moves only the options and pane records; zoom, page layout and selection stay with their
// windows. A record missing in other also clears the one here.
void TWindow::TakeRecordsFrom(TWindow& other) {
    FWindow2 = std::move(other.FWindow2);
    FPane = std::move(other.FPane);
}

void TWindow::TakeSelectionFrom(TWindow& other) {
    FSelection = std::move(other.FSelection);
    // Other methods use FSelection without a null test, so the giver gets a new empty one.
    other.FSelection = std::make_unique<TSheetSelection>();
}

void TWindow2Record::SaveToPxl(TPxlStream& stream, const TPxlSaveData&) {
    stream.WriteByte(62);
    stream.WriteWord(std::min(GetFirstRow(), PxlMaxRow));
    stream.WriteByte(static_cast<std::uint8_t>(std::min(GetFirstCol(), PxlMaxCol)));
    // Frozen panes (0x08) and frozen without a split (0x100).
    stream.WriteWord(GetOptions() & 0x108);
}

void TPaneRecord::SaveToPxl(TPxlStream& stream, const TPxlSaveData&) {
    stream.WriteByte(65);
    stream.WriteWord(GetX());
    stream.WriteWord(GetY());
    stream.WriteWord(GetFirstVisibleRow());
    stream.WriteWord(GetFirstVisibleCol());
    stream.WriteByte(static_cast<std::uint8_t>(GetActivePane()));
}

void TSheetSelection::SaveToPxl(TPxlStream& stream, std::int32_t pane) const {
    const TPaneSelection* entry = Pane(pane);
    // A sheet without a selection shows A1 selected.
    static const TPaneSelection NoSelection;
    if (!entry) entry = &NoSelection;
    // An active cell outside the Pocket Excel limits writes no selection at all.
    if (entry->ActiveRow < 0 || entry->ActiveRow > PxlMaxRow || entry->ActiveCol < 0 || entry->ActiveCol > PxlMaxCol)
        return;
    // A range Pocket Excel cannot hold shrinks to the active cell.
    TXlsCellRange range = TXlsCellRange::Create(entry->ActiveRow, entry->ActiveCol, entry->ActiveRow, entry->ActiveCol);
    if (!entry->Ranges.empty()) {
        const TXlsCellRange& first = entry->Ranges.front();
        if (first.Top >= 0 && first.Left >= 0 && first.Top <= first.Bottom && first.Left <= first.Right &&
            first.Bottom <= PxlMaxRow && first.Right <= PxlMaxCol)
            range = first;
    }
    stream.WriteByte(29);
    stream.WriteWord(range.Top);
    stream.WriteByte(static_cast<std::uint8_t>(range.Left));
    stream.WriteWord(range.Bottom);
    stream.WriteByte(static_cast<std::uint8_t>(range.Right));
    stream.WriteWord(entry->ActiveRow);
    stream.WriteByte(static_cast<std::uint8_t>(entry->ActiveCol));
}

void TWindow::SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const {
    if (FWindow2)
        FWindow2->SaveToPxl(stream, saveData);
    else
        TWindow2Record::CreateDefault(false)->SaveToPxl(stream, saveData);
    if (FPane) FPane->SaveToPxl(stream, saveData);
    FSelection->SaveToPxl(stream, GetActivePane());
}

// The records go out in this fixed order. A dialog sheet leaves out page layout and zoom, and
// TotalSize has to leave out the same two.
void TWindow::SaveToStream(IDataStream& stream, const TSaveData& saveData, bool dialogSheet) const {
    WriteRecord(stream, FWindow2.get());
    if (!dialogSheet) {
        WriteRecord(stream, FPlv.get());
        WriteRecord(stream, FScl.get());
    }
    WriteRecord(stream, FPane.get());
    FSelection->SaveToStream(stream, saveData, FWindow2.get(), FPane.get());
}

std::int64_t TWindow::TotalSize(const TSaveData& saveData, bool dialogSheet) const {
    std::int64_t size = RecordSize(FWindow2.get()) + RecordSize(FPane.get());
    if (!dialogSheet) size += RecordSize(FPlv.get()) + RecordSize(FScl.get());
    return size + FSelection->TotalSize(saveData, FWindow2.get(), FPane.get());
}

void TWindow::EnsurePane(bool needed) {
    if (needed && !FPane) FPane = TPaneRecord::CreateEmpty();
    if (!needed) FPane.reset();
}

void TWindow::FreezePanes(std::int32_t rows, std::int32_t cols) {
    const bool frozen = rows > 0 || cols > 0;
    TWindow2Record& w2 = Window2OrCreate();
    w2.SetOption(FrozenBit, frozen);
    w2.SetOption(FrozenNoSplitBit, frozen);
    // This test has to run before EnsurePane, since a missing pane record is the sign that the
    // window was undivided. Changing the size of an existing freeze moves no selection.
    if (!FPane && frozen)
        FSelection->SplitOrJoin(true);
    else if (FPane && !frozen)
        FSelection->SplitOrJoin(false);
    EnsurePane(frozen);
    if (!FPane) return;
    FPane->SetY(rows);
    // The scrolling part must not begin inside the frozen rows. Freezing 2 rows and no columns
    // gives a first visible row of at least 2 and a first visible column of at least 1.
    FPane->SetFirstVisibleRow(std::max(FPane->GetFirstVisibleRow(), std::max(rows, 1)));
    FPane->SetX(cols);
    FPane->SetFirstVisibleCol(std::max(FPane->GetFirstVisibleCol(), std::max(cols, 1)));
    FPane->NormalizeActivePane();
}

void TWindow::SplitWindow(std::int32_t x, std::int32_t y) {
    TWindow2Record& w2 = Window2OrCreate();
    w2.SetOption(FrozenBit, false);
    w2.SetOption(FrozenNoSplitBit, false);
    // With x and y both 0 the pane record is removed and the window is undivided again.
    EnsurePane(x > 0 || y > 0);
    if (!FPane) return;
    FPane->SetY(y);
    FPane->SetX(x);
    if (FPane->GetFirstVisibleRow() <= 0) FPane->SetFirstVisibleRow(1);
    if (FPane->GetFirstVisibleCol() <= 0) FPane->SetFirstVisibleCol(1);
    FPane->NormalizeActivePane();
}

// Y, the number of frozen rows, goes in the row place and X in the column place. A split that is
// not frozen gives 0, 0.
TCellAddress TWindow::GetFrozenPanes() const {
    if (FPane && FWindow2 && FWindow2->GetFrozen()) return TCellAddress::Create(FPane->GetY(), FPane->GetX());
    return TCellAddress::Create(0, 0);
}

void TWindow::GetSplitWindow(std::int32_t& x, std::int32_t& y) const {
    x = y = 0;
    if (FPane && !(FWindow2 && FWindow2->GetFrozen())) {
        x = FPane->GetX();
        y = FPane->GetY();
    }
}

// Worked out from the freeze, not read from the pane record; a split or undivided window answers
// 3.
std::int32_t TWindow::GetActivePane() const {
    if (FPane && FWindow2 && FWindow2->GetFrozen()) return TPaneRecord::PaneOfSplits(FPane->GetX(), FPane->GetY());
    return 3;
}

// Panes side by side share a first row, and panes one above the other a first column. The upper
// panes' row and the left panes' column are in the options record, the lower row and right column
// in the pane record. Without a pane record, setting pane 0 stores no position.
void TWindow::SetFirstVisibleCell(std::int32_t pane, std::int32_t row, std::int32_t col) {
    TWindow2Record& w2 = Window2OrCreate();
    if (pane == 3 || pane == 1) w2.SetFirstRow(row);
    if (pane == 3 || pane == 2) w2.SetFirstCol(col);
    if (FPane) {
        if (pane == 2 || pane == 0) FPane->SetFirstVisibleRow(row);
        if (pane == 1 || pane == 0) FPane->SetFirstVisibleCol(col);
    }
}

// A coordinate whose record is missing stays 0: pane 1 without a pane record has the window's row
// and column 0.
TCellAddress TWindow::GetFirstVisibleCell(std::int32_t pane) const {
    std::int32_t row = 0, col = 0;
    if (FWindow2) {
        if (pane == 3 || pane == 1) row = FWindow2->GetFirstRow();
        if (pane == 3 || pane == 2) col = FWindow2->GetFirstCol();
    }
    if (FPane) {
        if (pane == 2 || pane == 0) row = FPane->GetFirstVisibleRow();
        if (pane == 1 || pane == 0) col = FPane->GetFirstVisibleCol();
    }
    return TCellAddress::Create(row, col);
}

std::int32_t TWindow::GetZoom() const {
    return FScl ? FScl->GetZoom() : 100;
}

TSheetViewType TWindow::GetViewType() const {
    // The preview bit is tested first and wins if the page layout flag is set too, so SetSheetView
    // has to clear it for the other views.
    if (FWindow2 && FWindow2->GetOption(PageBreakPreviewBit)) return TSheetViewType::PageBreakPreview;
    if (FPlv && FPlv->GetPageLayout()) return TSheetViewType::PageLayout;
    return TSheetViewType::Normal;
}

// The zoom record holds the current zoom and each view has a magnification of its own, so only the
// current view's one is changed with it.
void TWindow::SetZoom(std::int32_t zoom) {
    if (!FScl) FScl = TSCLRecord::CreateWithZoom(100);
    FScl->SetZoom(zoom);
    switch (GetViewType()) {
    case TSheetViewType::Normal:
        Window2OrCreate().SetNormalMagnification(zoom);
        break;
    case TSheetViewType::PageLayout:
        if (FPlv) FPlv->SetMagnification(zoom);
        break;
    case TSheetViewType::PageBreakPreview:
        Window2OrCreate().SetPageBreakPreviewMagnification(zoom);
        break;
    }
}

TSheetView TWindow::GetSheetView() const {
    TSheetView view;
    view.ViewType = GetViewType();
    view.WhitespaceVisible = FPlv ? FPlv->GetWhitespaceVisible() : true;
    view.RulerVisible = FPlv ? FPlv->GetRulerVisible() : true;
    view.PageLayoutMagnification = FPlv ? FPlv->GetMagnification() : 0;
    view.NormalMagnification = FWindow2 ? FWindow2->GetNormalMagnification() : 0;
    view.PageBreakPreviewMagnification = FWindow2 ? FWindow2->GetPageBreakPreviewMagnification() : 0;
    return view;
}

void TWindow::SetSheetView(const TSheetView& view) {
    const bool pageLayout = view.ViewType == TSheetViewType::PageLayout;
    if (FPlv) {
        FPlv->SetMagnification(view.PageLayoutMagnification);
        FPlv->SetFlags(pageLayout, view.RulerVisible, view.WhitespaceVisible);
    } else {
        FPlv = TPlvRecord::Create(view.PageLayoutMagnification, pageLayout, view.RulerVisible, view.WhitespaceVisible);
    }
    TWindow2Record& w2 = Window2OrCreate();
    w2.SetNormalMagnification(view.NormalMagnification);
    w2.SetPageBreakPreviewMagnification(view.PageBreakPreviewMagnification);
    if (!FScl) FScl = TSCLRecord::CreateWithZoom(100);
    // All three magnifications are passed to their records, but the zoom follows the chosen view.
    // A 0 becomes zoom 100, or 60 in page break preview: choosing the preview with 0 leaves its
    // magnification at 0 and sets the zoom to 60.
    switch (view.ViewType) {
    case TSheetViewType::Normal:
        w2.SetOption(PageBreakPreviewBit, false);
        FScl->SetZoom(view.NormalMagnification == 0 ? 100 : view.NormalMagnification);
        break;
    case TSheetViewType::PageLayout:
        w2.SetOption(PageBreakPreviewBit, false);
        FScl->SetZoom(view.PageLayoutMagnification == 0 ? 100 : view.PageLayoutMagnification);
        break;
    case TSheetViewType::PageBreakPreview:
        w2.SetOption(PageBreakPreviewBit, true);
        FScl->SetZoom(view.PageBreakPreviewMagnification == 0 ? 60 : view.PageBreakPreviewMagnification);
        break;
    }
}

void TWindow::SetSelected(bool value) {
    Window2OrCreate().SetSelected(value);
}

} // namespace sorvelin::engine
