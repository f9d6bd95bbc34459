/*
 * Turns the source and destination roles of a sheet edit into the form the formula arrangers take,
 * and carries formulas, defined names and differential formats over to the destination workbook.
 * CopyFormulaFor clones a formula and has the clone's sheets arranged with the result of
 * ArrangeSheetInfoOf. The TSheetInfo methods look up or create the destination's counterpart of a
 * sheet reference or name and return its index. Missing globals or workbook objects are answered
 * with null, -1 or the value passed in.
 */
#include "engine/model/FormulaSheetInfo.h"

#include "engine/formats/DXFRecord.h"
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/StringComparers.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

TArrangeSheetInfo ArrangeSheetInfoOf(const TSheetInfo* sheetInfo) {
    TArrangeSheetInfo info;
    if (!sheetInfo) return info;
    info.InsSheet = sheetInfo->InsSheet;
    info.FormulaSheet = sheetInfo->SourceFormulaSheet;
    info.DestSheet = sheetInfo->DestFormulaSheet;
    info.DestWorkbook = FormulaWorkbookOf(sheetInfo->DestGlobals);
    // The info borrows pointers into the globals and, below, the sheet info itself, so it must not
    // outlive either.
    if (TWorkbookGlobals* source = sheetInfo->SourceGlobals) {
        info.SourceReferences = &source->References();
        info.SourceNames = &source->Names();
        info.SourceSheetCount = source->GetSheetCount();
    }
    if (TWorkbookGlobals* dest = sheetInfo->DestGlobals) {
        info.DestReferences = &dest->References();
        info.DestSheetCount = dest->GetSheetCount();
        // Set only when both workbooks are known and differ. Otherwise CopyTarget keeps its
        // default.
        if (sheetInfo->IsCrossWorkbook() && sheetInfo->SourceGlobals) info.CopyTarget = sheetInfo;
    }
    // Two missing sheets do not count as the same sheet, hence the null test first.
    info.SameSheetData = sheetInfo->SourceSheet && sheetInfo->SourceSheet == sheetInfo->DestSheet;
    if (sheetInfo->DestSheet && sheetInfo->DestSheet->Tables())
        info.DestTables = sheetInfo->DestSheet->Tables()->CopiedTables();
    return info;
}

std::int32_t TSheetInfo::CopyExternSheet(std::int32_t externSheet) const {
    return DestGlobals ? DestGlobals->References().CopyRef(externSheet, *this) : -1;
}

std::int32_t TSheetInfo::CopyExternName(std::int32_t externSheet, std::int32_t& nameIndex) const {
    // Without a destination the reference comes back unchanged and nameIndex is left alone, unlike
    // CopyExternSheet, which answers -1.
    return DestGlobals ? DestGlobals->References().CopyExternNameRef(externSheet, nameIndex, *this) : externSheet;
}

// Takes a zero-based index but returns a one-based one: a name found or added at position 4 of the
// destination gives 5, and -1 means it could not be copied. The caller's arrange runs on the
// parsed formula before it is written back in the destination's terms.
std::int32_t TSheetInfo::CopyName(std::int32_t sourceIndex,
                                  const std::function<void(TParsedTokenList&)>& arrange) const {
    if (!SourceGlobals || !DestGlobals) return -1;
    TNameRecordList& source = SourceGlobals->Names();
    TNameRecordList& dest = DestGlobals->Names();
    if (sourceIndex < 0 || sourceIndex >= source.GetCount() || !source.GetItem(sourceIndex)) return -1;
    const TNameRecord& name = *source.GetItem(sourceIndex);
    const std::u16string& text = name.GetName();
    // A name of that text local to the destination sheet, the last one first.
    for (std::int32_t i = dest.GetCount() - 1; i >= 0; --i)
        if (const TNameRecord* r = dest.GetItem(i);
            r && r->GetScope() == DestFormulaSheet && GetOrdinalComparer().Equals(r->GetName(), text))
            return i + 1;
    // Add-in function names and names without formula stay book-level.
    const bool staysGlobal = name.GetScope() < 0 && (name.IsFunction() || name.GetTokenSize() == 0);
    const std::int32_t scope = staysGlobal ? -1 : DestFormulaSheet;
    // The loop above matches the destination sheet's scope only, so this lookup is what finds a
    // book-level name. A match is reused by its text, without comparing formulas.
    if (const std::int32_t existing = dest.IndexOfName(scope, text); existing >= 0) return existing + 1;

    IFormulaWorkbook* from = FormulaWorkbookOf(SourceGlobals);
    IFormulaWorkbook* into = FormulaWorkbookOf(DestGlobals);
    const TBytes bytes = name.GetFormulaBytes();
    if (name.GetTokenSize() > 0 && (!from || !into)) return -1; // its references could not be mapped
    // Added first with its stored formula, so a formula naming itself finds it.
    dest.Add(TNameRecordList::TItemPtr(
        TNameRecord::Create(text, scope, name.GetOptions(), bytes, name.GetTokenSize()).release()));
    // Taken before arrange runs: if that call appends further names, the count no longer points at
    // this one.
    const std::int32_t index = dest.GetCount() - 1;
    if (name.GetTokenSize() > 0) {
        // The bytes are read against the source workbook, whose references they hold, while
        // function tokens come from the destination's cache.
        auto tokens = TFormulaConvertBiff8ToInternal::ParseRelative(from, &into->GetFunctionCache(), false,
                                                                    name.GetTokenSize(), 0, bytes);
        arrange(*tokens);
        TBytes data;
        std::int32_t tokenSize = 0;
        TFormulaConvertInternalToBiff8::Convert(into, *tokens, static_cast<std::int32_t>(TFormulaType::Name), data,
                                                tokenSize);
        // Replaces the provisional record in its own slot, so an index already handed out for this
        // name stays valid.
        dest.SetItem(index, TNameRecordList::TItemPtr(
                                TNameRecord::Create(text, scope, name.GetOptions(), data, tokenSize).release()));
    }
    return index + 1;
}

IFormulaWorkbook* FormulaWorkbookOf(const TWorkbookGlobals* globals) {
    ICellWorkbook* workbook = globals ? globals->GetWorkbookObject() : nullptr;
    return workbook ? workbook->GetFormulaWorkbook() : nullptr;
}

TFunctionCache* CopyFunctionCacheOf(const TSheetInfo* sheetInfo) {
    if (!sheetInfo || !sheetInfo->IsCrossWorkbook()) return nullptr;
    IFormulaWorkbook* dest = FormulaWorkbookOf(sheetInfo->DestGlobals);
    return dest ? &dest->GetFunctionCache() : nullptr;
}

std::unique_ptr<TParsedTokenList> CopyFormulaFor(const TParsedTokenList* formula, const TSheetInfo* sheetInfo) {
    if (!formula) return nullptr;
    TFunctionCache* cache = CopyFunctionCacheOf(sheetInfo);
    // Without a cache the clone keeps sharing its function tokens. The arranging below changes the
    // clone, not the caller's formula.
    std::unique_ptr<TParsedTokenList> copy = formula->Clone(cache != nullptr, cache);
    if (sheetInfo) TTokenManipulator::ArrangeSheetsOnly(*copy, ArrangeSheetInfoOf(sheetInfo));
    return copy;
}

std::int32_t MapDxfIndex(const TSheetInfo* sheetInfo, std::int32_t sourceIndex) {
    if (sourceIndex < 0) return -1;
    if (!sheetInfo || !sheetInfo->IsCrossWorkbook() || !sheetInfo->SourceGlobals || !sheetInfo->DestGlobals)
        return sourceIndex;
    TDXFRecordList& source = sheetInfo->SourceGlobals->GetDXF();
    if (sourceIndex >= source.Count()) return -1;
    auto dxf = std::make_unique<TDXFRecord>(*source.GetItem(sourceIndex));
    bool existed = false;
    // The index returned serves whether the format was added or an equal one was there, so existed
    // is not looked at.
    return sheetInfo->DestGlobals->GetDXF().AddUnique(dxf, existed);
}

} // namespace sorvelin::engine
