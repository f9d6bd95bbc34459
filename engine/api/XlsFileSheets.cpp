// Sheet operations of the workbook object: finding, inserting, copying,
// clearing and deleting sheets, manual page breaks and keep-together levels.
#include <algorithm>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/drawing/Drawing.h"
#include "engine/formulas/ArrangeScopes.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/Stream.h"
#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/DataValidation.h"
#include "engine/model/DeletedRanges.h"
#include "engine/model/HLinkList.h"
#include "engine/model/NoteRecord.h"
#include "engine/model/PageBreakList.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/SheetKeptDrawing.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/XlsRecordLoader.h"

namespace sorvelin::engine {

namespace {

// Page-break positions: 0 up to one past the last row (column).
void CheckBreakRow(std::int32_t row) {
    // Both ends are accepted: 0 passes, and so does MaxRowCount() itself. Negative rows and rows
    // above that limit raise InvalidRowIndex, with the row in the message.
    if (row < 0 || row > MaxRowCount()) Raise(TEngineError::InvalidRowIndex, {row});
}

void CheckBreakCol(std::int32_t col) {
    if (col < 0 || col > MaxColCount()) Raise(TEngineError::InvalidColumnIndex, {col});
}

// Remembers the active sheet of a workbook object and restores it, also when a step fails.
class TActiveSheetKeeper {
public:
    // Keeps the index and not the sheet, so after an insertion or deletion the same number may
    // stand for another sheet.
    explicit TActiveSheetKeeper(TXlsFile& file) : FFile(file), FSheet(file.GetActiveSheetIndex()) {}
    // The index is cut to the sheets that are left: with 5 remembered and 3 sheets remaining,
    // sheet 3 becomes active. The catch is needed because a destructor is noexcept by default, and
    // an exception leaving it would end the program, even while another error is being passed up.
    ~TActiveSheetKeeper() {
        try {
            FFile.SetActiveSheetIndex(std::min(FSheet, TXlsFileInside::Workbook(FFile).Sheets().Count()));
        } catch (const Exception&) {
            // The workbook is left as the failed step left it.
        }
    }
    // A copied keeper would restore the index a second time at the end of its own life.
    TActiveSheetKeeper(const TActiveSheetKeeper&) = delete;
    TActiveSheetKeeper& operator=(const TActiveSheetKeeper&) = delete;

private:
    // Held by reference, so the workbook object has to outlive the keeper.
    TXlsFile& FFile;
    std::int32_t FSheet;
};

// Null means the copy stays within this workbook, whether no source was given or the source is the
// workbook itself. A source of another class than TXlsFile raises. CopySheetsFromFile, which needs
// a second workbook, turns the null into an error.
TXlsFile* OtherFile(TXlsFile& self, TExcelFile* source) {
    if (!source || source == &self) return nullptr;
    auto* file = dynamic_cast<TXlsFile*>(source);
    if (!file) Raise(TEngineError::WorkbookNull);
    return file;
}

// A sheet's objects about to be dropped give up their pictures, so that a picture no other sheet shows leaves
// the workbook's blip store.
void ReleaseObjects(TSheet& sheet) {
    // dynamic_cast gives null for a null pointer, so a sheet without drawing or header images is
    // passed over without a test of its own.
    for (ISheetDrawing* objects : {sheet.Drawing(), sheet.HeaderImages()})
        if (auto* drawing = dynamic_cast<TDrawing*>(objects)) drawing->Clear();
}

// The copy of a sheet from another workbook is made without cells and objects, and the range copy
// brings the cells. The objects and what lies over the cells then come from the source sheet as a
// whole, as a copy within the workbook takes them: they replace what the range copy brought (which
// leaves out objects fixed in place, header pictures and the notes' authors).
void CopyObjectsOfSheet(const TSheet& from, TSheet& dest, const TSheetInfo& info, TWorkbookGlobals& destGlobals) {
    // Has to come before SetDrawing and SetHeaderImages, which put other objects in place of the
    // ones whose pictures are given up here.
    ReleaseObjects(dest);
    // Clone gets the copy's info and the target's globals, because the objects move to a workbook
    // with its own globals. A source without a drawing leaves the target without one.
    dest.SetDrawing(from.Drawing() ? from.Drawing()->Clone(&info, &destGlobals) : nullptr);
    dest.SetHeaderImages(from.HeaderImages() ? from.HeaderImages()->Clone(&info, &destGlobals) : nullptr);
    // The range copy may already have filled these three lists, so they are emptied before the
    // source's entries are copied in. Without this, entries could be there twice.
    dest.Notes().Clear();
    dest.HLinks().Clear();
    dest.DataValidations().Clear();
    dest.Notes().CopyFrom(from.Notes());
    // Needs the cloned drawing and the copied notes both in place, since it ties the notes of the
    // copy to the objects of its new drawing.
    dest.Notes().LinkToDrawing(dest.Drawing(), &from, 0, true);
    dest.SetConditionalFormats(from.ConditionalFormats() ? from.ConditionalFormats()->CloneFor(&info) : nullptr);
    dest.HLinks().CopyFrom(from.HLinks(), &info);
    dest.DataValidations().CopyFrom(from.DataValidations(), &info);
}

} // namespace

// ---- finding sheets ----

std::int32_t TXlsFile::GetSheetIndex(const std::u16string& name, bool raiseWhenMissing) {
    // The globals count sheets from 0 and callers from 1, so index 0 is returned as 1. A missing
    // name raises or gives -1, depending on raiseWhenMissing; GetSheetIndexFromGuid reports a
    // missing sheet as 0 instead.
    CheckWorkbookOpen();
    const std::int32_t index = FImpl->BoundGlobals().GetSheetIndex(name);
    if (index < 0 && raiseWhenMissing) Raise(TEngineError::SheetDoesNotExist, {name});
    return index < 0 ? -1 : index + 1;
}

std::int32_t TXlsFile::GetSheetIndexFromGuid(const TGuid& guid) {
    // Goes through the sheets in order and returns the first match, counted from 1. No match gives
    // 0, which is not a valid sheet number.
    CheckWorkbookOpen();
    TSheetList& sheets = FImpl->Workbook().Sheets();
    for (std::int32_t i = 0; i < sheets.Count(); ++i)
        if (sheets.GetItem(i).GetGuid() == guid) return i + 1;
    return 0;
}

std::int32_t TXlsFile::GetSheetVisibility(std::int32_t sheet) {
    CheckWorkbookOpen();
    return FImpl->BoundGlobals().GetSheetVisible(sheet - 1);
}

std::int32_t TXlsFile::GetSheetType(std::int32_t sheet) {
    CheckWorkbookOpen();
    return FImpl->Workbook().Sheets().GetItem(sheet - 1).GetSheetType();
}

bool TXlsFile::GetSheetSelected(std::int32_t sheet) {
    return SheetOf(*this, sheet).GetSelected();
}

void TXlsFile::SetSheetSelected(std::int32_t sheet, bool selected) {
    SheetOf(*this, sheet).SetSelected(selected);
}

void TXlsFile::GetExternalReferenceInfo(std::int32_t externSheet, bool& isExternal, std::u16string& fileName,
                                        std::u16string& firstSheet, std::u16string& lastSheet) {
    // Only hands the request on; the three names and the flag are filled in by the formula
    // workbook.
    CheckWorkbookOpen();
    FImpl->FormulaWorkbook()->GetExternalReferenceInfo(externSheet, isExternal, fileName, firstSheet, lastSheet);
}

// ---- inserting, copying and deleting sheets ----

void TXlsFile::TImpl::InsertEmptySheetsAt(std::int32_t position, std::int32_t count, bool arrangeNames) {
    // Position counts from 0. The globals get their entries first, then the names are arranged,
    // and the sheets themselves come last. A caller that passes false for arrangeNames has to call
    // InsertSheetsAndCopyNames for the new sheet itself, as ReplaceSheetWithCopy does.
    TWorkbookGlobals& globals = BoundGlobals();
    globals.InsertSheets(position, 0, count, FormatMessage(TEngineError::DefaultSheetName));
    if (arrangeNames) {
        TSheetInfo info;
        globals.Names().InsertSheetsAndCopyNames(-1, position, true, info, count);
    }
    // New sheets are the first sheet of the empty workbook of the version the workbook was saved with, so
    // they have its default row height and column width.
    const TExcelFileFormat version = File.GetLastSavedVersion();
    for (std::int32_t i = 0; i < count; ++i) {
        // The template is opened anew for each sheet, as each pass reads its own stream from the
        // header on. The loader works with the function cache of this workbook, and sheet i lands
        // at position + i.
        std::unique_ptr<TMemoryStream> empty = OpenEmptyWorkbookTemplate(version);
        std::unique_ptr<TOle2File> ole = TOle2File::Create(*empty);
        ole->SelectStream(u"Workbook");
        TXlsRecordLoader loader(*ole, nullptr);
        loader.FunctionCache = &FWorkbook->FunctionCache();
        loader.ReadHeader();
        FWorkbook->Sheets().Insert(position + i, TWorkSheet::CreateFromTemplate(&globals, loader));
    }
}

void TXlsFile::TImpl::ReplaceSheetWithCopy(TXlsFile& source, std::int32_t copyFrom, std::int32_t position) {
    // Expects an empty sheet already standing at position, with its names not yet arranged. It
    // copies the names, swaps the sheet for a clone without cells, brings the cells by a range
    // copy, and then takes objects and kept drawing from the source. The active sheet is changed
    // on the way, so callers hold a TActiveSheetKeeper.
    TWorkbookGlobals& globals = BoundGlobals();
    TSheet& from = TXlsFileInside::Workbook(source).Sheets().GetItem(copyFrom - 1);
    TSheetInfo info(position, copyFrom - 1, position, &TXlsFileInside::Workbook(source).Globals(), &globals, &from,
                    nullptr, File.SheetCopyOption);
    globals.Names().InsertSheetsAndCopyNames(copyFrom - 1, position, false, info, 1);
    info.DestSheet = nullptr;
    FWorkbook->Sheets().SetItem(position, from.CloneWithoutCells(info));
    // CopyRangeFromWorkbook is given no target sheet, so the copy has to be the active one before
    // the call.
    File.SetActiveSheetIndex(position + 1);
    CopyRangeFromWorkbook(source, copyFrom, TXlsCellRange::Create(1, 1, MaxRowCount(), MaxColCount()), 1, 1, 0,
                          TRangeCopyMode::All);
    // Fetched by position only now, after SetItem has put the clone there.
    TSheet& copy = FWorkbook->Sheets().GetItem(position);
    CopyObjectsOfSheet(from, copy, info, globals);
    CopyXlsxKeptDrawing(from, copy, &info);
}

void TXlsFile::InsertAndCopySheets(std::int32_t copyFrom, std::int32_t before, std::int32_t count,
                                   TExcelFile* sourceFile) {
    // With copyFrom 0 the new sheets are empty; otherwise each one is a copy of that sheet. They
    // go in front of sheet before, and sheetCount + 1 appends them at the end. All arguments are
    // checked before anything in the workbook changes.
    CheckWorkbookOpen();
    TXlsFile* source = OtherFile(*this, sourceFile);
    const std::int32_t sheetCount = GetSheetCount();
    CheckRange(copyFrom, 0, source ? source->GetSheetCount() : sheetCount, TArgumentId::SheetFrom);
    CheckRange(before, 1, sheetCount + 1, TArgumentId::SheetDest);
    CheckRange(count, 1, 65531 - sheetCount, TArgumentId::SheetCount);
    Recalculation().SetNeedsRecalc(true);
    TWorkbookGlobals& globals = FImpl->BoundGlobals();

    if (!source) {
        const std::int32_t position = before - 1;
        if (copyFrom == 0) {
            FImpl->InsertEmptySheetsAt(position, count, true);
        } else {
            // Taken by its old index before anything is inserted. The clones below read through
            // this reference, so the shift of the source's index does not touch them, but the
            // sheet object itself must stay in place while the list grows.
            const TSheet& original = FImpl->Workbook().Sheets().GetItem(copyFrom - 1);
            globals.InsertSheets(position, globals.GetSheetOptions(copyFrom - 1), count,
                                 FormatMessage(TEngineError::DefaultSheetName));
            // The source moves behind the inserted sheets when it was at or after them.
            const std::int32_t moved = copyFrom - 1 >= position ? copyFrom - 1 + count : copyFrom - 1;
            // Worked example: copying sheet 3 before sheet 2 twice gives position 1 and source
            // index 2. As 2 is not below 1, the source is found at index 4 afterwards. Copying
            // sheet 1 to the same place leaves it at index 0.
            TSheetInfo info(position, moved, position, &globals, &globals, nullptr, nullptr, SheetCopyOption);
            globals.Names().InsertSheetsAndCopyNames(moved, position, true, info, count);
            for (std::int32_t i = 0; i < count; ++i) {
                // Each copy gets an info of its own, because its target position differs from that
                // of the copy before it.
                TSheetInfo cloneInfo(position + i, moved, position + i, &globals, &globals,
                                     const_cast<TSheet*>(&original), nullptr, SheetCopyOption);
                FImpl->Workbook().Sheets().Insert(position + i, original.Clone(cloneInfo));
                // Charts and other objects of the copy that plot the original's cells plot the copy's.
                const TSheetCopyRefs copyRefs;
                FImpl->Workbook().Sheets().GetItem(position + i).AdjustRefsForInsertedSheets(&cloneInfo);
            }
        }
        // Holds the active index between 1 and the new sheet count, so an index below 1 becomes 1.
        SetActiveSheetIndex(std::min(std::max(FImpl->ActiveSheetIndex(), 1), GetSheetCount()));
        return;
    }

    // From another workbook the sheets are made one at a time. With before 2 and count 3 the
    // positions are 1, 2 and 3, so the copies stand side by side.
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t position = before + i - 1;
        // Names are left alone here, because both ways on from this point arrange them: the empty
        // sheet a few lines below, the copied one in ReplaceSheetWithCopy. Doing it here too would
        // arrange them twice.
        FImpl->InsertEmptySheetsAt(position, 1, false);
        // Lives for one pass of the loop, so the active index is put back before the next sheet is
        // inserted, also when the pass ends with continue.
        TActiveSheetKeeper keeper(*this);
        SetActiveSheetIndex(position + 1);
        if (copyFrom == 0) {
            TSheetInfo info;
            globals.Names().InsertSheetsAndCopyNames(-1, position, true, info, 1);
            continue;
        }
        FImpl->ReplaceSheetWithCopy(*source, copyFrom, position);
    }
}

void TXlsFile::CopySheetsFromFile(std::span<const std::int32_t> sheets, std::int32_t before, TExcelFile* sourceFile) {
    // Copies several sheets in the order of the list, in three passes: make a slot for each, give
    // the slots their final names, then fill them. An empty list changes nothing, but a missing
    // source, or this workbook as its own source, raises even then.
    CheckWorkbookOpen();
    TXlsFile* source = OtherFile(*this, sourceFile);
    if (!source) Raise(TEngineError::WorkbookNull);
    if (sheets.empty()) return;
    const std::int32_t sourceCount = source->GetSheetCount();
    for (std::int32_t n : sheets)
        CheckRange(n, 1, sourceCount, TArgumentId::SheetFrom);
    const std::int32_t sheetCount = GetSheetCount();
    CheckRange(before, 1, sheetCount + 1, TArgumentId::SheetDest);
    CheckRange(sheetCount + static_cast<std::int32_t>(sheets.size()), 1, MaxColCount(), TArgumentId::SheetCount);
    Recalculation().SetNeedsRecalc(true);
    // Created after the checks, so a refused call does not touch either active sheet. Both
    // workbooks get their index back at the end, also when a copy fails halfway.
    TActiveSheetKeeper keepThis(*this);
    TActiveSheetKeeper keepSource(*source);
    TWorkbookGlobals& globals = FImpl->BoundGlobals();

    const auto n = static_cast<std::int32_t>(sheets.size());
    for (std::int32_t i = 0; i < n; ++i) {
        FImpl->InsertEmptySheetsAt(before - 1 + i, 1, false);
        // A temporary name, made distinct by i, stands in for the default one until all slots
        // exist.
        globals.SetSheetName(before - 1 + i, u"#&#&__#$$$$$_" + IntToStrPlain(i));
    }
    // Final names first, so formulas between the copied sheets find each other.
    for (std::int32_t i = 0; i < n; ++i)
        globals.SetSheetName(before - 1 + i, source->GetSheetName(sheets[static_cast<std::size_t>(i)]));
    for (std::int32_t i = 0; i < n; ++i) {
        // The slots are already there, and filling one replaces the sheet at its position without
        // moving the others. With before 3, entry 0 of the list goes to position 2 and entry 1 to
        // position 3.
        const std::int32_t position = before - 1 + i;
        const std::int32_t copyFrom = sheets[static_cast<std::size_t>(i)];
        FImpl->ReplaceSheetWithCopy(*source, copyFrom, position);
    }
}

void TXlsFile::ClearSheet() {
    TSheet& sheet = ActiveSheetOf(*this);
    Recalculation().SetNeedsRecalc(true);
    // The old sheet gives up its pictures while it is still in the workbook; the empty one built
    // from it then takes over its slot, so the number and position of sheets stay the same.
    ReleaseObjects(sheet);
    std::unique_ptr<TSheet> fresh = sheet.RecreateEmpty();
    fresh->EnsureRequiredRecords();
    FImpl->Workbook().Sheets().SetItem(FImpl->ActiveSheetIndex() - 1, std::move(fresh));
    SetActiveSheetIndex(FImpl->ActiveSheetIndex());
}

void TXlsFile::DeleteSheets(std::int32_t count) {
    CheckActiveSheet();
    TWorkbookGlobals& globals = FImpl->BoundGlobals();
    // Compared before the count is cut to the sheets that follow: in a workbook of 3 sheets a
    // count of 3 is refused even when the last sheet is active.
    if (count >= globals.GetSheetCount()) Raise(TEngineError::NoVisibleSheets);
    if (count <= 0) return;
    Recalculation().SetNeedsRecalc(true);
    const std::int32_t position = FImpl->ActiveSheetIndex() - 1;
    // Deletion runs from the active sheet towards the end. With 5 sheets, sheet 4 active and a
    // count of 3, position is 3 and only 2 sheets go.
    count = std::min(count, globals.GetSheetCount() - position);

    // Names that formulas outside the deleted sheets use stay, as book-level names.
    TNameRecordList& names = globals.Names();
    // Sized by the names as they are before the deletion. References have to be flagged while the
    // sheets and their names still exist, since DeleteSheets asks for the flags by name index.
    TDeletedRanges deleted(names.GetCount(), &names, &globals.References());
    deleted.Tables = globals.Tables.get();
    FlagReferencedNames(FImpl->Workbook(), deleted, position, count);
    const std::vector<std::int32_t> removed =
        globals.DeleteSheets(position, count, [&](std::int32_t i) { return deleted.IsReferenced(i); });
    for (std::int32_t i = position; i < position + count; ++i)
        ReleaseObjects(FImpl->Workbook().Sheets().GetItem(i));
    FImpl->Workbook().Sheets().DeleteSheets(position, count);
    // Removing names shifts the indexes of those behind them, so what refers to names by index is
    // renumbered. If no name was removed, the indexes still hold.
    if (!removed.empty()) {
        for (std::int32_t index : removed)
            deleted.AddDeletedName(index);
        RenumberNames(FImpl->Workbook(), deleted);
    }
    // If the deletion reached the end, the old index may lie past it: with 5 sheets, sheet 4
    // active and 2 deleted, sheet 3 becomes active.
    SetActiveSheetIndex(std::min(FImpl->ActiveSheetIndex(), globals.GetSheetCount()));
}

// ---- page breaks ----

bool TXlsFile::HasHPageBreak(std::int32_t row) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckBreakRow(row);
    return sheet.SheetGlobals().HPageBreaks().HasBreak(row);
}

bool TXlsFile::HasVPageBreak(std::int32_t col) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckBreakCol(col);
    return sheet.SheetGlobals().VPageBreaks().HasBreak(col);
}

void TXlsFile::InsertHPageBreak(std::int32_t row, bool keepPosition) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckBreakRow(row);
    sheet.SheetGlobals().HPageBreaks().AddBreak(row, keepPosition);
}

void TXlsFile::InsertVPageBreak(std::int32_t col, bool keepPosition) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckBreakCol(col);
    sheet.SheetGlobals().VPageBreaks().AddBreak(col, keepPosition);
}

void TXlsFile::DeleteHPageBreak(std::int32_t row) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckBreakRow(row);
    sheet.SheetGlobals().HPageBreaks().RemoveBreak(row);
}

void TXlsFile::DeleteVPageBreak(std::int32_t col) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckBreakCol(col);
    sheet.SheetGlobals().VPageBreaks().RemoveBreak(col);
}

void TXlsFile::ClearPageBreaks() {
    TSheet& sheet = ActiveSheetOf(*this);
    sheet.SheetGlobals().HPageBreaks().Clear();
    sheet.SheetGlobals().VPageBreaks().Clear();
}

// ---- keep-together levels ----

void TXlsFile::KeepRowsTogether(std::int32_t firstRow, std::int32_t lastRow, std::int32_t level, bool replace) {
    TSheet& sheet = ActiveSheetOf(*this);
    // Column 1 only fills the second argument, so that the check is about the row. The column
    // methods below do the reverse with row 1.
    CheckRowAndCol(firstRow, 1);
    CheckRowAndCol(lastRow, 1);
    // The upper limit is the largest 32-bit integer, so in effect only negative levels are
    // refused.
    CheckRange(level, 0, 2147483647, TArgumentId::Level);
    sheet.Cells().SetKeepRowsTogether(firstRow - 1, lastRow - 2, level, replace);
}

void TXlsFile::KeepColsTogether(std::int32_t firstCol, std::int32_t lastCol, std::int32_t level, bool replace) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRowAndCol(1, firstCol);
    CheckRowAndCol(1, lastCol);
    CheckRange(level, 0, 2147483647, TArgumentId::Level);
    sheet.Columns().KeepColsTogether(firstCol - 1, lastCol - 1, level, replace);
}

std::int32_t TXlsFile::GetKeepRowsTogether(std::int32_t row) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRowAndCol(row, 1);
    return sheet.Cells().GetKeepRowsTogether(row - 1);
}

std::int32_t TXlsFile::GetKeepColsTogether(std::int32_t col) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRowAndCol(1, col);
    return sheet.Columns().GetKeepColsTogether(col - 1);
}

bool TXlsFile::HasKeepRowsTogether() {
    return ActiveSheetOf(*this).Cells().HasKeepRowsTogether();
}

bool TXlsFile::HasKeepColsTogether() {
    return ActiveSheetOf(*this).Columns().HasKeepColsTogether();
}

void TXlsFile::DumpKeepRowsTogetherLevels(std::int32_t col, std::int32_t xf) {
    // The row count is read once before the loop, so rows the loop itself may add do not lengthen
    // it. Whatever column col holds in these rows is overwritten.
    const std::int32_t rows = ActiveSheetOf(*this).Cells().GetCount();
    for (std::int32_t row = 1; row <= rows; ++row)
        SetCellInteger(row, col, GetKeepRowsTogether(row), xf);
}

void TXlsFile::DumpKeepColsTogetherLevels(std::int32_t row, std::int32_t xf) {
    TSheet& sheet = ActiveSheetOf(*this);
    // Columns can have settings without cells and cells without settings, so the larger count is
    // used: 5 columns with cells and 8 with settings give 8 values.
    const std::int32_t cols = std::max(sheet.Cells().GetColCount(), sheet.Columns().GetColCount());
    for (std::int32_t col = 1; col <= cols; ++col)
        SetCellInteger(row, col, GetKeepColsTogether(col), xf);
}

} // namespace sorvelin::engine
