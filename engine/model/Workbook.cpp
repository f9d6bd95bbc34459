/*
 * Keeps a workbook's shared globals and its list of sheets in step while the workbook is loaded,
 * saved and edited. Loading reads the globals substream and then the sheet substreams, optionally
 * feeding the cells of chosen sheets to a virtual reader. Saving first prepares the sheets, then
 * computes sizes to fix the sheet offsets, and only then writes, globals before sheets. Range
 * edits check their arguments, then adjust the edited sheet, the formulas of the other sheets and
 * the tables. Removing names takes two walks over the formulas, one to find the names in use and
 * one to renumber them.
 */
#include "engine/model/Workbook.h"

#include <algorithm>
#include <vector>

#include "engine/formats/ThemeRecord.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/Autofit.h"
#include "engine/model/BaseRecordLoader.h"
#include "engine/model/CellList.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/DeletedRanges.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/HLinkList.h"
#include "engine/model/ModelCalculation.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/NoteRecord.h"
#include "engine/model/VirtualReader.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t GlobalsSubstream = 0x0005;
constexpr std::int32_t WorksheetSubstream = 0x0010;
constexpr std::int32_t MacroSheetSubstream = 0x0040;
constexpr std::int32_t ChartSubstream = 0x0020;
// The value GetSheetVisible gives for a visible sheet. CheckVisibleSheets treats every other value
// as hidden.
constexpr std::int32_t VisibleSheet = 2;

// Folds only a to z, so names that differ in the case of an accented letter stay different. The
// text comes in by value, and the caller's string is not changed.
std::u16string WorkbookUpperAscii(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return text;
}

} // namespace

TWorkbook::TWorkbook(TExcelFile* workbookObject, TFileProps* documentProperties)
    : FWorkbookObject(workbookObject), FDocumentProperties(documentProperties) {
    Clear();
}

TWorkbook::~TWorkbook() {
    // Sheets first: their cells hold entries of the globals' string table.
    FSheets.reset();
    FGlobals.reset();
}

// Leaves new, empty globals and an empty sheet list rather than null pointers, as the other
// methods dereference both without a test. The function cache and the virtual reader are not
// touched.
void TWorkbook::Clear() {
    // Sheets first: their cells hold entries of the globals' string table.
    FSheets.reset();
    FGlobals = std::make_unique<TWorkbookGlobals>();
    FSheets = std::make_unique<TSheetList>();
    FLoaded = false;
}

// Created on first use. Parsed tokens may belong to this cache, so it has to live as long as they
// do; CopySheetsFrom therefore moves the cache object over instead of dropping it, and the next
// call here would create a new one.
TFunctionCache& TWorkbook::FunctionCache() {
    if (!FFunctionCache) FFunctionCache = std::make_unique<TFunctionCache>();
    return *FFunctionCache;
}

// ---- loading ----

void TWorkbook::LoadBiff(TBinRecordLoader& loader) {
    FLoaded = false;
    // A cache the caller already put on the loader is kept. Otherwise the workbook lends its own,
    // so the tokens read depend on this workbook's lifetime.
    if (!loader.FunctionCache) loader.FunctionCache = &FunctionCache();
    // Cells take their string entries by index while the sheets load; the
    // references are counted once at the end, also when the load fails.
    struct TEndIndexList {
        TSST& SST;
        ~TEndIndexList() { SST.ClearIndexList(); }
    } endIndexList{FGlobals->GetSST()};
    LoadRecords(loader);
    FinishLoad(loader);
}

std::unique_ptr<TSheet> TWorkbook::CreateSheetOfKind(std::int32_t substreamType, TBaseRecordLoader* loader) {
    TWorkbookGlobals* globals = FGlobals.get();
    if (substreamType == WorksheetSubstream) return std::make_unique<TWorkSheet>(globals, false, false, NewSheetGuid());
    if (substreamType == MacroSheetSubstream)
        return std::make_unique<TMacroSheet>(globals, false, false, NewSheetGuid());
    // Only a chart substream read through a loader gets this far, and the loader may return null.
    // Both a null result and a call without a loader fall through to the unsupported sheet below.
    if (substreamType == ChartSubstream && loader)
        if (std::unique_ptr<TSheet> chart = loader->CreateChartSheet(globals)) return chart;
    // Chart sheets, VBA module sheets and anything else are kept as read.
    return std::make_unique<TDvrUnsupportedSheet>(globals, false, false, NewSheetGuid());
}

void TWorkbook::LoadRecords(TBinRecordLoader& loader) {
    loader.ReadHeader();
    // Each turn of the loop handles one substream, starting at its BOF. A single EOF record
    // between substreams is passed over, and any other record there makes the file invalid. The
    // loop ends at the end of the stream, at a record id of 0, when all listed sheets are present,
    // or when the virtual reader wants no more.
    bool globalsRead = false;
    TVirtualReader* reader = FVirtualReader;
    // Whether the stream stands at the start of the next sheet in order: after the globals and
    // after a sheet read to its end. A sheet chosen in order is read from there, as a full load
    // reads it, whatever its BOUNDSHEET offset says.
    bool atNextSheet = true;
    // Sheets the virtual reading does not read are there, empty.
    const auto addEmptySheets = [&](std::int32_t upTo) {
        // Pads the list until it holds upTo sheets, so that a sheet's index in FSheets keeps
        // matching its index in the globals. With one sheet present and sheet 4 chosen, indexes 1,
        // 2 and 3 are filled and the chosen sheet is then added at index 4.
        while (FSheets->Count() < upTo) {
            std::unique_ptr<TSheet> sheet = CreateSheetOfKind(WorksheetSubstream);
            sheet->EnsureRequiredRecords();
            FSheets->Add(std::move(sheet));
        }
    };
    while (!loader.Eof() && loader.RecordHeader.Id != 0) {
        if (reader && globalsRead) {
            reader->Clear();
            const std::int32_t listed = FGlobals->GetSheetCount();
            // An empty next name means that no further sheet is wanted. The remaining listed
            // sheets are still added, empty, so that both lists end with the same count.
            if (reader->Finished() || reader->NextSheet().empty()) {
                addEmptySheets(listed);
                break;
            }
            std::int32_t chosen = -1;
            for (std::int32_t i = 0; i < listed && chosen < 0; ++i)
                if (FGlobals->GetSheetName(i) == reader->NextSheet()) chosen = i;
            // The virtual reader can only go forward, since sheets are appended in order. A name
            // that matches no listed sheet leaves chosen at -1, which is below every count and so
            // raises this same error.
            if (chosen < FSheets->Count()) Raise(TEngineError::SheetAlreadyProcessed, {reader->NextSheet()});
            // Seeking is needed when sheets are skipped, or when the previous sheet was left
            // before its end and the stream stands somewhere inside it.
            if (chosen > FSheets->Count() || !atNextSheet) {
                addEmptySheets(chosen);
                loader.SeekToSheet(FGlobals->GetSheetStreamOffset(chosen));
                // A sheet's stream offset that points at anything but its BOF would be read again and again.
                if (loader.RecordHeader.Id != TBOFRecord::RecordId) RaiseFileInvalid();
            }
        }
        const std::int32_t id = loader.RecordHeader.Id;
        std::unique_ptr<TBOFRecord> bof = loader.LoadBOF();
        if (id == TBOFRecord::RecordId) {
            if (!bof) RaiseFileInvalid();
            // The new sheet is not in the list yet, so the count is the index it will get. The
            // globals use -1 instead.
            loader.SheetIndex = FSheets->Count();
            const std::int32_t type = bof->GetSubstreamType();
            if (type == GlobalsSubstream) {
                if (globalsRead) RaiseFileInvalid();
                loader.SheetIndex = -1;
                FGlobals->LoadFromStream(loader, TRecordPtr(bof.release()));
                globalsRead = true;
                // Set before the sheets are read, so code called during their load already finds
                // it true. A failure before this point leaves it false.
                FLoaded = true;
                if (reader) reader->StartReading();
            } else {
                std::unique_ptr<TSheet> sheet = CreateSheetOfKind(type, &loader);
                TSheet& added = *sheet;
                FSheets->Add(std::move(sheet));
                // The sheet's cells stop going to the reader when its load ends, whichever way.
                struct TEndVirtual {
                    TCellList* Cells = nullptr;
                    ~TEndVirtual() {
                        if (Cells) Cells->SetVirtualReader(nullptr);
                    }
                } endVirtual;
                if (reader) {
                    // The sheet has already been added, so Count() is its 1-based position: the
                    // first sheet is announced as 1.
                    reader->BeginSheet(added.Cells(), FSheets->Count());
                    added.Cells().SetVirtualReader(reader);
                    endVirtual.Cells = &added.Cells();
                }
                added.LoadFromStream(loader, TRecordPtr(bof.release()));
                if (reader) {
                    // A sheet the reader stopped early leaves the stream in its middle. The next
                    // turn must then go by the stream offset even if the following sheet is the
                    // one wanted.
                    atNextSheet = !reader->ReadingStopped();
                    if (reader->Finished()) {
                        addEmptySheets(FGlobals->GetSheetCount());
                        break;
                    }
                    if (!reader->ReadingStopped()) reader->Flush(FSheets->Count());
                }
            }
        } else if (id != TEOFRecord::RecordId) {
            RaiseFileInvalid();
        }
        const std::int32_t listed = FGlobals->GetSheetCount();
        // Stops as soon as every listed sheet is there, so whatever follows the last one is not
        // parsed. With no sheets listed the test never holds, and reading goes on to the end of
        // the stream.
        if (listed > 0 && FSheets->Count() >= listed) break;
    }
    // A workbook without a sheet is damaged, globals or not.
    if (FSheets->Count() == 0) RaiseFileInvalid();
}

void TWorkbook::FinishLoad(TBinRecordLoader& loader) {
    loader.AfterLoad();
    FLoaded = true;
}

// ---- saving ----

void TWorkbook::InitSaveData(TSaveData& saveData) {
    saveData.Workbook = FWorkbookObject;
    // Both pointers are borrowed. Clear replaces the globals, so save data filled before it must
    // not be used afterwards.
    saveData.Globals = FGlobals.get();
    saveData.ValueWorkbook = FGlobals->GetWorkbook();
}

// Gives a code name to each sheet that lacks one, but only in a workbook with macros. The name
// comes from the sheet's own name, with its trailing number raised until no used name matches.
// With SHEET1 and SHEET2 taken, a sheet called Sheet1 gets Sheet3. Code names already present are
// not changed, even if two are alike.
void TWorkbook::EnsureUniqueCodeNames() {
    if (!FGlobals->HasMacros()) return;
    std::vector<std::u16string> used;
    if (!FGlobals->GetCodeName().empty()) used.push_back(WorkbookUpperAscii(FGlobals->GetCodeName()));
    for (std::int32_t i = 0; i < FSheets->Count(); ++i) {
        const std::u16string name = FSheets->GetItem(i).GetCodeName();
        if (!name.empty()) used.push_back(WorkbookUpperAscii(name));
    }
    // The binary searches below need this order, and each new name is inserted at its sorted place
    // to keep it.
    std::sort(used.begin(), used.end());
    for (std::int32_t i = 0; i < FSheets->Count(); ++i) {
        TSheet& sheet = FSheets->GetItem(i);
        if (!sheet.GetCodeName().empty() || i >= FGlobals->GetSheetCount()) continue;
        const std::u16string name = FGlobals->GetSheetName(i);
        // Ends as the position where the trailing digits begin. Sheet007 splits into Sheet and
        // 007; if that name is taken the next try is Sheet8, as the leading zeros are lost once
        // the number is counted on. A name made only of digits has an empty base.
        std::size_t digits = name.size();
        while (digits > 0 && name[digits - 1] >= u'0' && name[digits - 1] <= u'9')
            --digits;
        const std::u16string base = name.substr(0, digits);
        std::u16string numberText = name.substr(digits);
        // Long digit runs count on from their last 9 digits; the text stays as written.
        std::int64_t number = 0;
        // Nine digits keep the number far from overflow. Data123456789012 starts from 456789012,
        // so if the name is taken as written, the next candidate is Data456789013.
        for (std::size_t k = numberText.size() > 9 ? numberText.size() - 9 : 0; k < numberText.size(); ++k)
            number = number * 10 + (numberText[k] - u'0');
        std::u16string candidate = WorkbookUpperAscii(base + numberText);
        while (std::binary_search(used.begin(), used.end(), candidate)) {
            ++number;
            numberText = IntToStrInv(number);
            candidate = WorkbookUpperAscii(base + numberText);
        }
        sheet.SetCodeName(base + numberText);
        used.insert(std::lower_bound(used.begin(), used.end(), candidate), candidate);
    }
}

void TWorkbook::CheckVisibleSheets() {
    const std::int32_t count = std::min(FGlobals->GetSheetCount(), FSheets->Count());
    std::int32_t firstVisible = -1;
    // Walking from the last sheet to the first leaves the lowest visible index in firstVisible.
    // For hidden, visible, visible it ends as 1. A hidden sheet that is still selected raises an
    // error on the way.
    for (std::int32_t i = count - 1; i >= 0; --i) {
        if (FGlobals->GetSheetVisible(i) != VisibleSheet) {
            if (FSheets->GetItem(i).GetSelected()) Raise(TEngineError::SelectedSheetHidden);
        } else {
            firstVisible = i;
        }
    }
    if (firstVisible < 0) Raise(TEngineError::NoVisibleSheets);
    const std::int32_t tab = FGlobals->GetFirstVisibleTab();
    // Replaces a first tab that is out of range or hidden with the first visible sheet; a valid
    // one is kept.
    if (tab < 0 || tab >= count || FGlobals->GetSheetVisible(tab) != VisibleSheet)
        FGlobals->SetFirstVisibleTab(firstVisible);
}

void TWorkbook::PrepareSheetsForSave() {
    EnsureUniqueCodeNames();
    for (std::int32_t i = 0; i < FSheets->Count(); ++i) {
        TSheet& sheet = FSheets->GetItem(i);
        // The saved position is 1-based, unlike the index i.
        sheet.SetSavedPosition(i + 1);
        sheet.EnsureRequiredRecords();
        // Rows with cells need a ROW record to be written (files may leave them out).
        if (sheet.GetSheetType() != TSheetType::Unsupported) sheet.FixRowRecords();
        // Comment boxes go back beside their cells, wherever rows and columns moved them.
        sheet.Notes().RestoreBoxPositions(sheet.Drawing(), &sheet);
        if (ISheetConditionalFormats* formats = sheet.ConditionalFormats()) formats->NormalizePriorities();
    }
}

// The order matters: sheets are completed before the globals, and the visibility check comes last
// but still ahead of sizing and writing, so its errors are raised before any output. Without a
// theme package the theme record is not prepared.
void TWorkbook::PrepareToSave(IThemePackageIO* themePackage) {
    if (themePackage) FGlobals->ThemeRecord().PrepareForSave(themePackage);
    PrepareSheetsForSave();
    FGlobals->EnsureRequiredRecords(true);
    CheckVisibleSheets();
}

// Does more than measure: it also drops unused strings and stores each sheet's stream offset in
// the globals. With globals of 5000 bytes and sheets of 1200 and 800, the offsets become 5000 and
// 6200 and the result is 7000. Any later change to the globals or sheets makes the stored offsets
// stale, so this has to run directly before writing.
std::int64_t TWorkbook::TotalSize(const TSaveData& saveData) {
    // Comes first because the string table is part of the globals' size, which is the offset of
    // the first sheet.
    FGlobals->GetSST().RemoveUnused();
    if (FGlobals->GetSheetCount() != FSheets->Count()) RaiseFileInvalid();
    std::int64_t offset = FGlobals->TotalSize(saveData);
    for (std::int32_t i = 0; i < FSheets->Count(); ++i) {
        // BOUNDSHEET offsets are 32 bits: a larger stream cannot be addressed.
        if (offset > 0xFFFFFFFFLL) RaiseFileInvalid();
        FGlobals->SetSheetStreamOffset(i, static_cast<std::uint32_t>(offset));
        offset += FSheets->GetItem(i).TotalSize();
    }
    return offset;
}

void TWorkbook::SaveToStream(IDataStream& stream, TSaveData& saveData) {
    if (!saveData.Globals) saveData.Globals = FGlobals.get();
    PrepareToSave();
    // Called for the offsets it stores, not for its result. The globals are written ahead of the
    // sheets and contain those offsets, so they must be known by now.
    TotalSize(saveData);
    // An index of -1 writes the globals for the whole workbook; SaveSheetToStream passes a sheet
    // index instead.
    FGlobals->SaveSections(stream, saveData, -1);
    for (std::int32_t i = 0; i < FSheets->Count(); ++i)
        FSheets->GetItem(i).SaveToStream(stream, saveData);
}

std::int64_t TWorkbook::TotalRangeSize(std::int32_t sheet, const TXlsCellRange& range, const TSaveData& saveData) {
    CheckSheet(sheet);
    FGlobals->GetSST().RemoveUnused();
    const std::int64_t globals = FGlobals->TotalRangeSize(saveData, sheet);
    if (globals > 0xFFFFFFFFLL) RaiseFileInvalid();
    // Only this sheet follows the globals in the output, so its offset is simply their size,
    // whatever its position in the workbook.
    FGlobals->SetSheetStreamOffset(sheet, static_cast<std::uint32_t>(globals));
    return globals + FSheets->GetItem(sheet).TotalRangeSize(range);
}

void TWorkbook::SaveSheetToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range,
                                  std::int32_t sheet) {
    CheckSheet(sheet);
    if (!saveData.Globals) saveData.Globals = FGlobals.get();
    // Prepares all sheets, although one is written, because code names must be unique across the
    // workbook. CheckVisibleSheets does not run on this path.
    PrepareSheetsForSave();
    TotalRangeSize(sheet, range, saveData);
    FGlobals->SaveSections(stream, saveData, sheet);
    FSheets->GetItem(sheet).SaveRangeToStream(stream, saveData, range);
}

// ---- sheet queries and settings ----

bool TWorkbook::IsWorksheet(std::int32_t sheet) const {
    return dynamic_cast<TWorkSheet*>(&FSheets->GetItem(sheet)) != nullptr;
}

TWorkSheet& TWorkbook::GetWorkSheet(std::int32_t sheet) const {
    // Casting to a reference throws std::bad_cast when the sheet is of another kind, so ask
    // IsWorksheet first where the kind is not known.
    return dynamic_cast<TWorkSheet&>(FSheets->GetItem(sheet));
}

bool TWorkbook::FindSheet(std::u16string_view name, std::int32_t& index) const {
    index = FGlobals->GetSheetIndex(name);
    return index >= 0;
}

// Clears the selection everywhere first, so exactly one sheet ends up selected. The first tab goes
// back to 0 even if that sheet is hidden; CheckVisibleSheets moves it to a visible one when
// saving. The index must be valid, as it is not checked here.
void TWorkbook::SetActiveSheet(std::int32_t sheet) {
    for (std::int32_t i = 0; i < FSheets->Count(); ++i)
        FSheets->GetItem(i).SetSelected(false);
    FGlobals->SetFirstVisibleTab(0);
    FGlobals->SetActiveSheet(sheet);
    FSheets->GetItem(sheet).SetSelected(true);
}

// ---- sheet list changes ----

void TWorkbook::InsertAndCopySheets(bool copyNames, std::int32_t sourceIndex, TWorkbook* source, std::int32_t count,
                                    std::int32_t destIndex) {
    // A source index of -1 asks for empty sheets, for which another workbook has no meaning, so
    // the source becomes this one.
    if (!source || sourceIndex == -1) source = this;
    const std::int32_t sourceCount = source->FSheets->Count();
    if (sourceIndex >= sourceCount || sourceIndex < -1)
        Raise(TEngineError::SheetNumberInvalid, {sourceIndex, -1, sourceCount - 1});
    if (destIndex < 0 || destIndex > FSheets->Count())
        Raise(TEngineError::SheetNumberInvalid, {destIndex, 0, FSheets->Count()});
    if (count <= 0) return;
    // Fetched while sourceIndex still refers to the list as it was. The index may be shifted
    // below, but cloning goes on using this pointer.
    const TSheet* sourceSheet = sourceIndex >= 0 ? &source->FSheets->GetItem(sourceIndex) : nullptr;
    const std::uint16_t options = sourceSheet ? source->FGlobals->GetSheetOptions(sourceIndex) : 0;
    // Within one workbook the source index needs shifting: inserting 2 sheets at 1 moves a source
    // at 3 to 5. In another workbook the source stays where it is.
    const bool sameWorkbook = source == this;
    // The source moves behind the sheets inserted before it.
    if (sameWorkbook && sourceIndex >= destIndex) sourceIndex += count;

    // The globals get all the new entries at once, while FSheets grows by one in each turn. Until
    // the loop ends the two counts differ, so code called from it must not expect them to match.
    FGlobals->InsertSheets(destIndex, options, count, u"Sheet");
    TSheetInfo info(-1, sourceIndex, destIndex, source->FGlobals.get(), FGlobals.get(), nullptr, nullptr, false);
    for (std::int32_t i = 0; i < count; ++i) {
        info.DestFormulaSheet = destIndex + i;
        if (!sourceSheet) {
            FSheets->Insert(destIndex + i, TWorkSheet::CreateEmpty(FGlobals.get()));
            continue;
        }
        if (copyNames) FGlobals->Names().InsertSheetsAndCopyNames(sourceIndex, destIndex + i, sameWorkbook, info, 1);
        std::unique_ptr<TSheet> copy = TSheet::CloneOrNil(sourceSheet, info);
        TSheet& added = *copy;
        FSheets->Insert(destIndex + i, std::move(copy));
        added.AdjustRefsForInsertedSheets(&info);
        ++info.Counter;
    }
}

void TWorkbook::DeleteSheets(std::int32_t index, std::int32_t count) {
    const std::int32_t sheetCount = FSheets->Count();
    if (index < 0 || index > sheetCount) Raise(TEngineError::SheetNumberInvalid, {index, 0, sheetCount});
    // Trims the count to the sheets that exist: with 5 sheets, index 3 and count 10 delete 2. An
    // index equal to the sheet count passes the check above and deletes nothing.
    count = std::max(0, std::min(count, sheetCount - index));
    if (count == 0) return;
    // Which names the formulas of the sheets that stay use.
    const std::unique_ptr<TDeletedRanges> referenced = FindReferencedNames(index, count);
    const std::vector<std::int32_t> removed =
        FGlobals->DeleteSheets(index, count, [&](std::int32_t name) { return referenced->IsReferenced(name); });
    FSheets->DeleteSheets(index, count);
    // With no name removed, every stored name position is still right and the second walk over the
    // formulas can be skipped.
    if (removed.empty()) return;
    // Formulas that name later names follow the names removed.
    for (const std::int32_t position : removed)
        referenced->AddDeletedName(position);
    FollowDeletedNames(*referenced);
}

void TWorkbook::CopySheetsFrom(TWorkbook& other) {
    if (&other == this) return;
    FGlobals->TakeOver(*other.FGlobals);
    FSheets->CopyContentsFrom(*other.FSheets);
    // Formulas read without a workbook object hold tokens of the other's own cache.
    if (other.FFunctionCache) FTakenFunctionCaches.push_back(std::move(other.FFunctionCache));
}

// ---- defined names ----

std::unique_ptr<TDeletedRanges> TWorkbook::FindReferencedNames(std::int32_t firstSheet, std::int32_t count) {
    TNameRecordList& names = FGlobals->Names();
    // Sized by the names as they are now. Its positions are those from before any deletion, so it
    // has to be created before names are removed.
    auto deleted = std::make_unique<TDeletedRanges>(names.GetCount(), &names, &FGlobals->References());
    deleted->Tables = FGlobals->Tables.get();
    CollectNameReferences(firstSheet, count, *deleted);
    return deleted;
}

// Returns a new token list on every call, or null for a name that is empty, is a function or has
// an unreadable formula. Changing the tokens does not change the name; a caller has to convert
// them back to bytes and set those.
std::unique_ptr<TParsedTokenList> TWorkbook::ParseNameFormula(const TNameRecord& name) {
    if (name.GetTokenSize() == 0 || name.IsFunction()) return nullptr;
    ICellWorkbook* workbook = FGlobals->GetWorkbookObject();
    IFormulaWorkbook* formulas = workbook ? workbook->GetFormulaWorkbook() : nullptr;
    try {
        return TFormulaConvertBiff8ToInternal::ParseRelative(formulas, &FunctionCache(), false, name.GetTokenSize(), 0,
                                                             name.GetFormulaBytes());
    } catch (const EDevuRerException& e) {
        // Only engine messages count as an unreadable formula. Any other error goes on to the
        // caller.
        if (!IsEngineMessage(e.Error())) throw;
        // A formula that cannot be read refers to no name we could follow.
        return nullptr;
    }
}

void TWorkbook::CollectNameReferences(std::int32_t firstSheet, std::int32_t count, TDeletedRanges& deleted) {
    // In this walk UpdateDeletedNames and AdjustRefsForDeletedNames only record which names are
    // used; FollowDeletedNames runs the same calls with the flag on to change them.
    deleted.Updating = false;
    TNameRecordList& names = FGlobals->Names();
    // The callback is stored in deleted and refers to this workbook and its name list, so deleted
    // must not outlive either of them.
    deleted.ParseName = [this, &names](std::int32_t index) -> std::unique_ptr<TParsedTokenList> {
        const TNameRecord* name = index < names.GetCount() ? names.GetItem(index) : nullptr;
        return name ? ParseNameFormula(*name) : nullptr;
    };
    for (std::int32_t i = 0; i < FSheets->Count(); ++i)
        if (i < firstSheet || i >= firstSheet + count) FSheets->GetItem(i).AdjustRefsForDeletedNames(deleted);
    // Names use names too; those local to the sheets going away do not count.
    for (std::int32_t i = 0; i < std::min(names.GetCount(), deleted.NameCount()); ++i) {
        const TNameRecord* name = names.GetItem(i);
        if (!name || (name->GetScope() >= firstSheet && name->GetScope() < firstSheet + count)) continue;
        if (TParsedTokenList* tokens = deleted.NameFormula(i)) TTokenManipulator::UpdateDeletedNames(*tokens, deleted);
    }
}

void TWorkbook::FollowDeletedNames(TDeletedRanges& deleted) {
    // From here on the same calls rewrite name positions. The names must already be gone from the
    // list, since the loop below walks those that remain.
    deleted.Updating = true;
    for (std::int32_t i = 0; i < FSheets->Count(); ++i)
        FSheets->GetItem(i).AdjustRefsForDeletedNames(deleted);
    // The names that stay store the positions of the names they use as well.
    TNameRecordList& names = FGlobals->Names();
    ICellWorkbook* workbook = FGlobals->GetWorkbookObject();
    IFormulaWorkbook* formulas = workbook ? workbook->GetFormulaWorkbook() : nullptr;
    for (std::int32_t i = 0; i < names.GetCount(); ++i) {
        TNameRecord* name = names.GetItem(i);
        if (!name) continue;
        const std::unique_ptr<TParsedTokenList> tokens = ParseNameFormula(*name);
        if (!tokens) continue;
        // The name positions before the update, in token order. Comparing them afterwards shows
        // whether the formula changed, so unaffected names keep their bytes exactly as read.
        std::vector<std::int32_t> before;
        for (std::int32_t t = 0; t < tokens->Count(); ++t)
            if (const TNameToken* token = AsNameToken(tokens->GetToken(t))) before.push_back(token->NameIndex());
        if (before.empty()) continue;
        TTokenManipulator::UpdateDeletedNames(*tokens, deleted);
        bool moved = false;
        // Here n runs over the name tokens in step with before, which relies on the update keeping
        // their number and order. Once moved is true the right side is no longer evaluated and n
        // stands still, which does no harm because the answer is settled.
        for (std::int32_t t = 0, n = 0; t < tokens->Count(); ++t)
            if (const TNameToken* token = AsNameToken(tokens->GetToken(t)))
                moved = moved || token->NameIndex() != before[static_cast<std::size_t>(n++)];
        if (!moved) continue;
        TBytes data;
        std::int32_t tokenSize = 0;
        if (const TParsedTokenList* tableTokens = name->GetTableTokens()) {
            // The kept table references are what the name saves as: they follow the names too, and
            // setting the bytes would drop them.
            std::unique_ptr<TParsedTokenList> kept = tableTokens->Clone(false, nullptr);
            TTokenManipulator::UpdateDeletedNames(*kept, deleted);
            // The bytes come from a form with table references turned into ranges, while kept
            // itself retains the references for SetTableTokens.
            TFormulaConvertInternalToBiff8::Convert(formulas, *StructRefsAsRanges(formulas, *kept),
                                                    static_cast<std::int32_t>(TFormulaType::Name), data, tokenSize);
            name->SetFormula(data, tokenSize);
            name->SetTableTokens(std::move(kept));
            continue;
        }
        TFormulaConvertInternalToBiff8::Convert(formulas, *tokens, static_cast<std::int32_t>(TFormulaType::Name), data,
                                                tokenSize);
        name->SetFormula(data, tokenSize);
    }
}

// A name still in use is only emptied and keeps its position, so formulas that refer to it stay
// valid. An unused one is removed, and every later position drops by one: after deleting name 2, a
// formula that used name 4 must use 3.
void TWorkbook::DeleteName(std::int32_t index) {
    TNameRecordList& names = FGlobals->Names();
    if (index < 0 || index >= names.GetCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {index, u"Index", 0, names.GetCount() - 1});
    // The pair -1 and 0 describes an empty span of sheets, so no sheet and no local name is left
    // out of the search.
    const std::unique_ptr<TDeletedRanges> deleted = FindReferencedNames(-1, 0);
    if (deleted->IsReferenced(index)) {
        names.EmptyName(index);
        return;
    }
    // Formulas store later names by position: they move back by one.
    deleted->AddDeletedName(index);
    names.Delete(index);
    FollowDeletedNames(*deleted);
}

void TWorkbook::DeleteExternalNames() {
    TNameRecordList& names = FGlobals->Names();
    ICellWorkbook* workbook = FGlobals->GetWorkbookObject();
    IFormulaWorkbook* formulas = workbook ? workbook->GetFormulaWorkbook() : nullptr;
    // Runs backwards because DeleteName may remove the entry and move the later ones down. Those
    // have been visited already, so none is skipped.
    for (std::int32_t i = names.GetCount() - 1; i >= 0; --i) {
        const TNameRecord* name = names.GetItem(i);
        if (!name || name->GetTokenSize() == 0 || name->IsFunction()) continue;
        bool external = false;
        try {
            const TBytes bytes = name->GetFormulaBytes();
            const std::unique_ptr<TParsedTokenList> tokens = TFormulaConvertBiff8ToInternal::ParseRelative(
                formulas, &FunctionCache(), false, name->GetTokenSize(), 0, bytes);
            external = tokens && TTokenManipulator::HasExternalBookRefs(*tokens, &FGlobals->References());
        } catch (const EDevuRerException& e) {
            if (!IsEngineMessage(e.Error())) throw;
            // A formula that cannot be read is left as it is.
        }
        if (external) DeleteName(i);
    }
}

// ---- formulas ----

void TWorkbook::CalcAllSheets(const TCalcHooks& hooks) {
    std::vector<TCellList*> sheets;
    for (std::int32_t i = 0; i < FSheets->Count(); ++i)
        sheets.push_back(&FSheets->GetItem(i).Cells());
    // The cell lists and the filter areas are both added in sheet order, so one index selects the
    // same sheet in each. The calculation borrows the lists and lives only for this call.
    TModelCalculation calculation(*FGlobals, std::move(sheets));
    for (std::int32_t i = 0; i < FSheets->Count(); ++i)
        calculation.FilterAreas.push_back(FilteringAreas(FSheets->GetItem(i), i));
    calculation.CollectingUnsupported = hooks.CollectingUnsupported;
    calculation.OnUnsupported = hooks.OnUnsupported;
    calculation.OnCurrentCell = hooks.OnCurrentCell;
    calculation.LinkedBook = hooks.LinkedBook;
    calculation.RecalcAll();
}

void TWorkbook::ConvertFormulasToValues(std::int32_t sheet, bool onlyExternal) {
    CheckSheet(sheet);
    TCellList& cells = FSheets->GetItem(sheet).Cells();
    for (std::int32_t row = 0; row < cells.GetCount(); ++row) {
        const TCellAndRowRecordList* rowList = cells.GetRowList(row);
        // From the last cell: a cell set to a value leaves the ones before it in place.
        for (std::int32_t i = rowList ? rowList->Count() - 1 : -1; i >= 0; --i) {
            const TCell cell = rowList->GetCell(i);
            const TFormulaRecord* formula = cell.AsFormulaRecord();
            if (!formula) continue;
            // With onlyExternal set, a formula without parsed tokens is left alone, as nothing
            // shows that it refers to another workbook.
            if (onlyExternal && !(formula->GetTokens() && TTokenManipulator::HasExternalBookRefs(
                                                              *formula->GetTokens(), &FGlobals->References())))
                continue;
            // Takes the result the formula record already holds; nothing is recalculated here, so
            // a stale result becomes the permanent value.
            cells.SetValue(row, cell.GetCol(), cell.GetXF(), TCellValue::FromSingleFormulaValue(formula->GetResult()));
            // Fetched again because setting a value may change the row's list, and the loop must
            // not go on with an old pointer.
            rowList = cells.GetRowList(row);
        }
    }
}

// ---- rows and pictures ----

void TWorkbook::AutofitAllSheets(
    const std::function<std::unique_ptr<IAutofitMeasurer>(std::int32_t sheet)>& measurerFor,
    const TAutofitOptions& options) {
    for (std::int32_t i = 0; i < FSheets->Count(); ++i) {
        TCellList& cells = FSheets->GetItem(i).Cells();
        // The callback has to return a measurer for every sheet index, as the result is
        // dereferenced without a test.
        const std::unique_ptr<IAutofitMeasurer> measurer = measurerFor(i);
        AutofitRows(cells, *measurer, 0, cells.GetCount() - 1, 0, -1, options, false);
    }
}

std::int32_t TWorkbook::BlipCount() const {
    const IDrawingGroup* sheets = FGlobals->DrawingGroup();
    const IDrawingGroup* headers = FGlobals->HeaderImageGroup();
    return (sheets ? sheets->BlipCount() : 0) + (headers ? headers->BlipCount() : 0);
}

// ---- range operations ----

void TWorkbook::CheckSheet(std::int32_t sheet) const {
    if (sheet < 0 || sheet >= FSheets->Count())
        Raise(TEngineError::SheetNumberInvalid, {sheet, 0, FSheets->Count() - 1});
}

// The first argument is the sheet being edited, the second the one whose formulas are adjusted.
// They are equal for the edited sheet itself and differ for all others. Source and destination
// globals are the same, since range edits stay inside one workbook.
TSheetInfo TWorkbook::RangeSheetInfo(std::int32_t sheet, std::int32_t formulaSheet, bool option) {
    TSheet* formulas = &FSheets->GetItem(formulaSheet);
    return TSheetInfo(sheet, formulaSheet, formulaSheet, FGlobals.get(), FGlobals.get(), formulas, formulas, option);
}

namespace {

// The checks of one axis of an insertion: the error `message` with the
// axis' size when the range, the destination or the copies do not fit.
void CheckInsertAxis(std::int32_t first, std::int32_t last, std::int32_t dest, std::int32_t copies,
                     std::int32_t copyMode, std::int32_t maxIndex, TEngineError message) {
    // For rows 5 to 8 a destination of 7 is refused, as it would split the source while it is
    // being copied. Destinations 5 and 9 are accepted, and so is any with no copies or with copy
    // mode 2.
    const bool destInsideRange = copyMode != 2 && copies != 0 && first < dest && dest <= last;
    // The last index the copies reach: 3 copies of rows 2 to 4 placed at 10 end at 10 + 3 * 3 - 1
    // = 18. The sum is done in 64 bits so that large counts cannot wrap around and pass the limit
    // test.
    const std::int64_t end = static_cast<std::int64_t>(dest) +
                             static_cast<std::int64_t>(copies) * (static_cast<std::int64_t>(last) - first + 1) - 1;
    if (first > last || first < 0 || dest > maxIndex || destInsideRange || dest < 0 || end > maxIndex)
        Raise(message, {static_cast<std::int64_t>(maxIndex) + 1});
}

// Rows or columns inserted push the sheet's stored cells, notes and links on. One that would be pushed off the
// sheet fails the edit before anything changes, with the error the push itself raises. Cells shifted down push
// on only what lies in their own columns; whole rows push on every stored row.
void CheckNothingPushedOff(TSheet& sheet, const TXlsCellRange& inserted, bool wholeRows, std::int32_t destRow,
                           std::int32_t rowCount, std::int32_t colCount) {
    // The distance pushed is the number of copies times the height of the range; a negative count
    // pushes nothing.
    const std::int64_t rows = std::int64_t(std::max(rowCount, 0)) * inserted.RowCount();
    const std::int64_t cols = std::int64_t(std::max(colCount, 0)) * inserted.ColCount();
    const std::int64_t maxRow = MaxRowIndex(), maxCol = MaxColIndex();
    // Takes a 0-based last row but reports 1-based numbers. If the highest row index is 1048575, a
    // row at 1048570 pushed by 10 raises the error with 1048581 and 1048576.
    auto rowsOff = [&](std::int64_t last) {
        if (last + rows > maxRow) Raise(TEngineError::TooManyRows, {last + rows + 1, maxRow + 1});
    };
    auto colsOff = [&](std::int64_t last) {
        if (last + cols > maxCol) Raise(TEngineError::TooManyColumns, {last + cols + 1, maxCol + 1});
    };
    TCellList& cells = sheet.Cells();
    if (rows > 0 && wholeRows && cells.GetCount() > destRow) rowsOff(cells.GetCount() - 1);
    if (!wholeRows) cells.CheckShiftedCellsFit(destRow, inserted.Left, inserted.Right, rows);
    if (cols > 0) {
        const std::int32_t last = std::min(inserted.Bottom, cells.GetCount() - 1);
        // Only the last cell of each row needs testing, as it lies furthest right. If it is left
        // of the insertion, nothing in that row moves.
        for (std::int32_t row = std::max(inserted.Top, 0); row <= last; ++row)
            if (const TCellAndRowRecordList* list = cells.GetRowList(row); list && list->Count() > 0)
                if (const std::int32_t col = list->GetCell(list->Count() - 1).GetCol(); col >= inserted.Left)
                    colsOff(col);
    }
    const TNoteList& notes = sheet.Notes();
    for (std::int32_t i = 0; i < notes.Count(); ++i) {
        const TNoteRecord& note = notes.GetItem(i);
        if (rows > 0 && note.Row >= inserted.Top && inserted.HasCol(note.Col)) rowsOff(note.Row);
        if (cols > 0 && note.Col >= inserted.Left && inserted.HasRow(note.Row)) colsOff(note.Col);
    }
    const THLinkList& links = sheet.HLinks();
    for (std::int32_t i = 0; i < links.Count(); ++i) {
        const THLinkRecord& link = links.GetItem(i);
        // A link counts as pushed down only when its columns lie wholly inside the inserted ones.
        // One that starts above the insertion but reaches into it still counts, since its last row
        // moves.
        if (rows > 0 && link.FirstCol >= inserted.Left && link.LastCol <= inserted.Right &&
            link.LastRow >= inserted.Top)
            rowsOff(link.LastRow);
        if (cols > 0 && link.FirstRow >= inserted.Top && link.LastRow <= inserted.Bottom &&
            link.LastCol >= inserted.Left)
            colsOff(link.LastCol);
    }
}

} // namespace

// All checks come before the first change, so an insertion refused by them leaves the workbook as
// it was. Then the formulas of the other sheets are adjusted, then column formats, then the edited
// sheet and finally the tables. Insert modes 0 and 1 push no cells, so both the push check and the
// table update are skipped for them.
void TWorkbook::InsertAndCopyRange(std::int32_t sheet, const TXlsCellRange& range, std::int32_t destRow,
                                   std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                   std::int32_t copyMode, std::int32_t insertMode, bool option) {
    CheckInsertAxis(range.Top, range.Bottom, destRow, rowCount, copyMode, MaxRowIndex(),
                    TEngineError::InsertRowCountInvalid);
    CheckInsertAxis(range.Left, range.Right, destCol, colCount, copyMode, MaxColIndex(),
                    TEngineError::InsertColumnCountInvalid);
    CheckSheet(sheet);
    const TXlsCellRange inserted = range.OffsetForInsertMode(destRow, destCol, insertMode);
    if (insertMode != 0 && insertMode != 1)
        CheckNothingPushedOff(FSheets->GetItem(sheet), inserted, range.Left <= 0 && range.Right >= MaxColIndex(),
                              destRow, rowCount, colCount);
    for (std::int32_t i = 0; i < FSheets->Count(); ++i) {
        // Unsupported sheets are kept as read, so their references are not adjusted. The edited
        // sheet is left for its own call below.
        if (i == sheet || FSheets->GetItem(i).GetSheetType() == TSheetType::Unsupported) continue;
        const TSheetInfo other = RangeSheetInfo(sheet, i, option);
        FSheets->GetItem(i).AdjustRefsForInsert(inserted, rowCount, colCount, &other);
    }
    const TSheetInfo info = RangeSheetInfo(sheet, sheet, option);
    TSheet& edited = FSheets->GetItem(sheet);
    // Whole columns inserted take their column formats along; first, as objects that keep their size are
    // placed again on the widths the columns have after the edit.
    if (colCount > 0 && range.Top <= 0 && range.Bottom >= MaxRowIndex()) {
        edited.Columns().InsertColumns(inserted, colCount, &info);
        if (copyMode != TRangeCopyMode::None) {
            // The source columns moved right when the room opened before them.
            TXlsCellRange from = range;
            // With source columns 2 and 3, destination 1 and 2 copies, the room opened is 4
            // columns wide and the source now stands at 6 and 7. A source left of the destination
            // has not moved.
            if (range.Left >= destCol) {
                const std::int64_t shift = static_cast<std::int64_t>(colCount) * range.ColCount();
                from.Left += static_cast<std::int32_t>(shift);
                from.Right += static_cast<std::int32_t>(shift);
            }
            edited.Columns().CopyColumns(from, destCol, colCount, &info);
        }
    }
    // Receives the range as it was before the edit, not the shifted one used for the column
    // formats.
    edited.InsertAndCopyRange(range, destRow, destCol, rowCount, colCount, copyMode, insertMode, &info);
    if (FGlobals->Tables && insertMode != 0 && insertMode != 1)
        FGlobals->Tables->ArrangeInsertRange(FGlobals->GetSheetName(sheet), inserted, rowCount, colCount);
}

void TWorkbook::DeleteRange(std::int32_t sheet, const TXlsCellRange& range, bool clearAll, std::int32_t mode) {
    CheckSheet(sheet);
    TSheet& edited = FSheets->GetItem(sheet);
    // Modes 0 and 1 only clear the range. No cell moves, so references and tables need no change
    // and the method ends here.
    if (mode == 0 || mode == 1) {
        if (clearAll)
            edited.ClearRange(range);
        else
            edited.ClearRangeValues(range);
        return;
    }
    // Modes 2 and 4 close the gap by moving cells up, the others by moving them left. The count of
    // 1 means once the size of the range: deleting rows 3 to 5 passes -1 to AdjustRefsForInsert,
    // and what lay below moves up by 3.
    const bool up = mode == 2 || mode == 4;
    const std::int32_t rowCount = up ? 1 : 0;
    const std::int32_t colCount = up ? 0 : 1;
    for (std::int32_t i = 0; i < FSheets->Count(); ++i) {
        if (i == sheet || FSheets->GetItem(i).GetSheetType() == TSheetType::Unsupported) continue;
        const TSheetInfo other = RangeSheetInfo(sheet, i, false);
        FSheets->GetItem(i).AdjustRefsForInsert(range, -rowCount, -colCount, &other);
    }
    const TSheetInfo info = RangeSheetInfo(sheet, sheet, false);
    // Whole columns go first: objects that keep their size are placed again on the widths that stay.
    if (colCount > 0 && range.Top <= 0 && range.Bottom >= MaxRowIndex())
        edited.Columns().InsertColumns(range, -colCount, &info);
    edited.DeleteRange(range, rowCount, colCount, &info);
    if (FGlobals->Tables)
        FGlobals->Tables->ArrangeInsertRange(FGlobals->GetSheetName(sheet), range, -rowCount, -colCount);
}

void TWorkbook::MoveRange(std::int32_t sheet, const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                          bool moveReferences) {
    // The last row and column of the destination, in 64 bits so that a large start cannot
    // overflow. Rows 2 to 4 moved to 10 end at 12.
    const std::int64_t lastRow = static_cast<std::int64_t>(newRow) + range.Bottom - range.Top;
    const std::int64_t lastCol = static_cast<std::int64_t>(newCol) + range.Right - range.Left;
    if (range.Top > range.Bottom || range.Top < 0 || range.Left > range.Right || range.Left < 0 || newRow < 0 ||
        newCol < 0 || lastRow > MaxRowIndex() || lastCol > MaxColIndex())
        Raise(TEngineError::MoveRangeArguments);
    CheckSheet(sheet);
    const TSheetInfo info = RangeSheetInfo(sheet, sheet, moveReferences);
    FSheets->GetItem(sheet).MoveRange(range, newRow, newCol, &info, moveReferences);
    if (FGlobals->Tables) FGlobals->Tables->ArrangeMoveRange(FGlobals->GetSheetName(sheet), range, newRow, newCol);
    // Without moveReferences the formulas on the other sheets go on pointing at the old place. The
    // tables have been moved by then in either case.
    if (!moveReferences) return;
    for (std::int32_t i = 0; i < FSheets->Count(); ++i) {
        if (i == sheet || FSheets->GetItem(i).GetSheetType() == TSheetType::Unsupported) continue;
        const TSheetInfo other = RangeSheetInfo(sheet, i, true);
        FSheets->GetItem(i).AdjustRefsForMove(range, newRow, newCol, &other);
    }
}

} // namespace sorvelin::engine
