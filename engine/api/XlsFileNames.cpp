// Defined names of the workbook object: read, added, replaced and deleted as
// TXlsNamedRange records over the workbook's NAME records.
#include <algorithm>
#include <functional>

#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/features/XlsxTableList.h"
#include "engine/formulas/BaseRefToken.h"
#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/CellList.h"
#include "engine/model/DataValidation.h"
#include "engine/model/DeletedRanges.h"
#include "engine/model/ModelCalculation.h"
#include "engine/model/References.h"

namespace sorvelin::engine {

// Gathers into deleted the names that are in use, which callers then read back through
// IsReferenced. References held by the workbook come first, and the pivot caches add theirs to the
// same object, so a name used only by a pivot cache still counts. The skip arguments go to the
// workbook's own collection alone; the pivot step ignores them.
void FlagReferencedNames(TWorkbook& workbook, TDeletedRanges& deleted, std::int32_t firstSkipped,
                         std::int32_t skipCount) {
    workbook.CollectNameReferences(firstSkipped, skipCount, deleted);
    // Pivot caches may take their data from a name.
    if (auto* tables = dynamic_cast<TWorkbookTables*>(workbook.Globals().Tables.get()))
        tables->UpdateDeletedRanges(deleted);
}

void RenumberNames(TWorkbook& workbook, TDeletedRanges& deleted) {
    workbook.FollowDeletedNames(deleted);
}

namespace {} // namespace

// Takes a 1-based index, checked against the list's count. Name, scope, options and comment are
// filled for every record, while the rectangle and the formula text depend on what the record's
// formula parses to. The numbers handed out are 1-based, whereas the records and tokens count from
// 0.
TXlsNamedRange TXlsFile::GetNamedRange(std::int32_t index) {
    CheckWorkbookOpen();
    TNameRecordList& names = FImpl->BoundGlobals().Names();
    CheckRange(index, 1, names.GetCount(), TArgumentId::NamedRangeIndex);
    const TNameRecord& record = *names.GetItem(index - 1);
    TXlsNamedRange result;
    result.Name = record.GetName();
    // The record's scope is 0-based with -1 for a workbook-wide name, so -1 becomes 0 and the
    // third sheet, scope 2, becomes 3.
    result.NameSheetIndex = record.GetScope() + 1;
    result.OptionFlags = record.GetOptions();
    result.Comment = record.GetComment();
    const TBytes bytes = record.GetFormulaBytes();
    // A name without formula tokens, or one that stands for a function, has nothing to parse into
    // a range, so the sheet, rectangle and formula fields keep their defaults.
    if (record.GetTokenSize() == 0 || record.IsFunction()) return result;
    const std::unique_ptr<TParsedTokenList> tokens = TFormulaConvertBiff8ToInternal::ParseRelative(
        FImpl->FormulaWorkbook(), &FImpl->FormulaWorkbook()->GetFunctionCache(), false, record.GetTokenSize(), 0,
        bytes);

    // A plain rectangle: one 3-D reference to one sheet of this workbook.
    bool plain = false;
    // A union or a calculation parses to more than one token, so a single token is the
    // precondition for a rectangle; the other formulas are reported as text only.
    if (tokens->Count() == 1) {
        TBaseParsedToken* token = tokens->GetToken(0);
        const TReferences& refs = FImpl->BoundGlobals().References();
        std::int32_t first = -1, last = -1;
        if (const TRef3dToken* ref = AsRef3dToken(token); ref && !ref->IsRefError()) {
            if (refs.IsLocalSheetRef(ref->GetExternSheet())) {
                refs.GetLocalSheetRange(ref->GetExternSheet(), first, last);
                // A reference may span several sheets, which one SheetIndex can't express, so both
                // ends must be the same sheet. With first and last both 2, SheetIndex becomes 3;
                // with 0 and 2 the name isn't plain and keeps its text.
                if (first == last && first >= 0) {
                    plain = true;
                    result.SheetIndex = first + 1;
                    // A single cell is a rectangle whose edges coincide: row 0 and column 0 give
                    // Top and Bottom 1, Left and Right 1.
                    result.Top = result.Bottom = ref->Row() + 1;
                    result.Left = result.Right = ref->Col() + 1;
                }
            }
        } else if (const TArea3dToken* area = AsArea3dToken(token); area && !area->IsRefError()) {
            if (refs.IsLocalSheetRef(area->GetExternSheet())) {
                refs.GetLocalSheetRange(area->GetExternSheet(), first, last);
                if (first == last && first >= 0) {
                    plain = true;
                    result.SheetIndex = first + 1;
                    // Both corners move from 0-based to 1-based: rows 4 to 9 and columns 0 to 2
                    // become Top 5, Bottom 10, Left 1, Right 3.
                    result.Top = area->Row1() + 1;
                    result.Left = area->Col1() + 1;
                    result.Bottom = area->Row2() + 1;
                    result.Right = area->Col2() + 1;
                }
            }
        }
    }
    // Building the text is skipped only when NamesWithoutText is set and the rectangle already
    // tells everything. Any other formula gets its text regardless, because the result would
    // otherwise carry no trace of it.
    if (!(plain && NamesWithoutText)) result.RangeFormula = FImpl->GetFormulaText(*tokens, 0, 0, nullptr, 0);
    return result;
}

// Passes 0 as the sheet referred to, which switches off that filter, so the name is found wherever
// it points.
TXlsNamedRange TXlsFile::GetNamedRange(const std::u16string& name, std::int32_t localSheet) {
    return GetNamedRangeByNameOnSheet(name, 0, localSheet);
}

// An unknown name and a name that points to another sheet both come back as a default
// TXlsNamedRange, not as an error. A caller who must tell them apart should ask FindNamedRange
// first.
TXlsNamedRange TXlsFile::GetNamedRangeByNameOnSheet(const std::u16string& name, std::int32_t refersToSheet,
                                                    std::int32_t localSheet) {
    const std::int32_t index = FindNamedRange(name, localSheet);
    if (index < 0) return TXlsNamedRange();
    TXlsNamedRange result = GetNamedRange(index);
    if (refersToSheet > 0 && result.SheetIndex != refersToSheet) return TXlsNamedRange();
    return result;
}

// localSheet is 1-based with 0 for workbook-wide names, so 0 searches scope -1. The result is the
// 1-based index the other methods take, or -1 when the name isn't found.
std::int32_t TXlsFile::FindNamedRange(const std::u16string& name, std::int32_t localSheet) {
    const std::int32_t index = FImpl->BoundGlobals().Names().IndexOfName(localSheet - 1, name);
    return index < 0 ? -1 : index + 1;
}

namespace {

// The NAME record's formula bytes for the record given (1-based).
void NameFormulaBytes(IFormulaWorkbook& workbook, const TXlsNamedRange& range, TBytes& bytes, std::int32_t& tokenSize) {
    // Works on a copy, since the formula text and the scope are adjusted below for parsing only
    // and the caller's range must keep its own.
    TXlsNamedRange named = range;
    // Characters up to and including the space count as blank, and an empty text is blank too,
    // which keeps the access to the first character below within bounds.
    const bool blank =
        std::all_of(named.RangeFormula.begin(), named.RangeFormula.end(), [](char16_t c) { return c <= u' '; });
    // The parser is given a formula with its equals sign, so Sheet1!A1 becomes =Sheet1!A1, while
    // text that already starts with one is left as it is.
    if (!blank && named.RangeFormula[0] != u'=') named.RangeFormula.insert(0, 1, u'=');
    // Text of a workbook-wide name reads in the context of the first sheet.
    if (named.NameSheetIndex <= 0) named.NameSheetIndex = 1;
    const std::unique_ptr<TParsedTokenList> tokens = named.GetParsedFormula(workbook, 1);
    // Cleared before the conversion, so a formula without tokens yields no bytes and a size of 0,
    // the state GetNamedRange and GetNamedRangeTokens read as a name without a formula.
    tokenSize = 0;
    bytes.clear();
    if (tokens->Count() > 0)
        TFormulaConvertInternalToBiff8::Convert(&workbook, *tokens, static_cast<std::int32_t>(TFormulaType::Name),
                                                bytes, tokenSize);
}

} // namespace

// Goes through SetNamedRange, so the titles get the same name check, formula parsing and
// recalculation flag as any other name.
void TXlsFile::SetPrintTitles(const std::u16string& formula) {
    SetNamedRange(TXlsNamedRange::CreateFormula(GetBuiltInName(7), GetActiveSheetIndex(), 0x20, formula));
}

// Returns the 1-based index of the name. The formula is parsed and converted before the list is
// touched, so a formula that raises an error leaves the names and the recalculation flag as they
// were.
std::int32_t TXlsFile::SetNamedRange(const TXlsNamedRange& range) {
    CheckWorkbookOpen();
    TNameRecordList& names = FImpl->BoundGlobals().Names();
    const std::int32_t scope = range.NameSheetIndex - 1;
    bool builtIn = false;
    // An invalid name is refused only when it would be new in this scope and its flags don't mark
    // it as a procedure; a name already in the list can therefore be set again even if it fails
    // the check.
    const bool valid = TXlsNamedRange::IsValidName(range.Name, builtIn);
    // The checks the list makes, made before the formula is parsed.
    if (names.IndexOfName(scope, range.Name) < 0 && !valid && !IsNameProc(range.OptionFlags))
        Raise(TEngineError::NamedRangeNameInvalid, {range.Name});
    TBytes bytes;
    std::int32_t tokenSize = 0;
    NameFormulaBytes(*FImpl->FormulaWorkbook(), range, bytes, tokenSize);
    Recalculation().SetNeedsRecalc(true);
    const std::int32_t index = names.AddName(range.Name, scope, range.OptionFlags, bytes, tokenSize);
    names.GetItem(index)->SetComment(range.Comment);
    return index + 1;
}

// Changes the record at a 1-based index, including its name and scope. The check is stricter than
// in SetNamedRange: the new name must be valid even if it's the one the record already has.
void TXlsFile::ModifyNamedRange(std::int32_t index, const TXlsNamedRange& range) {
    CheckWorkbookOpen();
    TNameRecordList& names = FImpl->BoundGlobals().Names();
    bool builtIn = false;
    if (!TXlsNamedRange::IsValidName(range.Name, builtIn)) Raise(TEngineError::NamedRangeNameInvalid, {range.Name});
    // The error reports the 0-based position and bounds: index 6 in a list of 5 names is reported
    // as 5, outside 0 to 4.
    if (index < 1 || index > names.GetCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {index - 1, u"Index", 0, names.GetCount() - 1});
    TBytes bytes;
    std::int32_t tokenSize = 0;
    NameFormulaBytes(*FImpl->FormulaWorkbook(), range, bytes, tokenSize);
    // Copied before SetNameAt overwrites it, because the pivot caches below are found by the old
    // name. The comparison is exact, so a change of case alone also reaches them.
    const std::u16string oldName = names.GetItem(index - 1) ? names.GetItem(index - 1)->GetName() : std::u16string();
    names.SetNameAt(index - 1, range.Name, range.NameSheetIndex - 1, range.OptionFlags, bytes, tokenSize);
    names.GetItem(index - 1)->SetComment(range.Comment);
    // Pivot caches name the defined name their data comes from.
    if (auto* tables = dynamic_cast<TWorkbookTables*>(FImpl->BoundGlobals().Tables.get()))
        if (!oldName.empty() && oldName != range.Name) tables->RenameName(oldName, range.Name);
    Recalculation().SetNeedsRecalc(true);
}

// Either empties the record or hands the deletion to the workbook, depending on whether a pivot
// cache uses the name. Both ways leave the workbook marked for recalculation.
void TXlsFile::DeleteNamedRange(std::int32_t index) {
    CheckWorkbookOpen();
    TWorkbookGlobals& globals = FImpl->BoundGlobals();
    TNameRecordList& names = globals.Names();
    if (index < 1 || index > names.GetCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {index - 1, u"Index", 0, names.GetCount() - 1});
    Recalculation().SetNeedsRecalc(true);
    // A name a pivot cache takes its data from stays, emptied, as one formulas use does.
    if (auto* tables = dynamic_cast<TWorkbookTables*>(globals.Tables.get())) {
        // A fresh collector that only the pivot caches fill, so IsReferenced here answers for them
        // alone. Use by formulas isn't looked at in this method but left to the workbook's
        // DeleteName.
        TDeletedRanges deleted(names.GetCount(), &names, &globals.References());
        tables->UpdateDeletedRanges(deleted);
        if (deleted.IsReferenced(index - 1)) {
            // The record keeps its place, so the indexes of the names after it don't shift; the
            // return is needed to keep DeleteName from running as well.
            names.EmptyName(index - 1);
            return;
        }
    }
    FImpl->Workbook().DeleteName(index - 1);
}

// The caller tells four outcomes apart: null with notFound set for a bad index, null with
// functionName filled for a function, an empty list for a name without a formula, and otherwise
// the parsed tokens.
std::unique_ptr<TParsedTokenList> TXlsFile::GetNamedRangeTokens(std::int32_t index, std::u16string& functionName,
                                                                bool& notFound) {
    functionName.clear();
    TNameRecordList& names = FImpl->BoundGlobals().Names();
    notFound = index < 1 || index > names.GetCount();
    if (notFound) return nullptr;
    const TNameRecord& record = *names.GetItem(index - 1);
    if (record.IsFunction()) {
        functionName = record.GetName();
        return nullptr;
    }
    if (record.GetTokenSize() == 0) return std::make_unique<TParsedTokenList>();
    return TFormulaConvertBiff8ToInternal::ParseRelative(FImpl->FormulaWorkbook(),
                                                         &FImpl->FormulaWorkbook()->GetFunctionCache(), false,
                                                         record.GetTokenSize(), 0, record.GetFormulaBytes());
}

// Resolves a name reached through an extern sheet reference. Tokens come back only for names of
// this workbook; for another book the result is null and the external details carry the answer, so
// callers must look at IsExternal and notFound before treating null as a failure.
std::unique_ptr<TParsedTokenList> TXlsFile::GetExternalNamedRangeTokens(std::int32_t externSheet,
                                                                        std::int32_t nameIndex,
                                                                        TExternalNameInfo& external,
                                                                        std::u16string& functionName, bool& notFound) {
    external = TExternalNameInfo();
    functionName.clear();
    // Set up front so that each early return below reports a failure; only the local lookup and
    // the completed external one change it.
    notFound = true;
    if (!FImpl->Workbook().Loaded()) return nullptr;
    const TReferences& references = FImpl->BoundGlobals().References();
    if (externSheet < 0 || externSheet >= references.GetExternRefCount()) return nullptr;
    // For a reference to this workbook, nameIndex counts in its own name list, and the lookup sets
    // notFound itself.
    if (references.IsLocalSheetRef(externSheet)) return GetNamedRangeTokens(nameIndex, functionName, notFound);
    const std::int32_t book = references.GetRefSupBook(externSheet);
    if (book < 0 || book >= references.SupBooks().GetCount()) return nullptr;
    const TSupBookRecord& supBook = *references.SupBooks().GetItem(book);
    // nameIndex is 1-based within the names of that one book, not within this workbook's list.
    if (nameIndex < 1 || nameIndex > supBook.ExternNames().GetCount()) return nullptr;
    std::int32_t sheet = 0;
    references.GetExternNameInfo(externSheet, nameIndex, external.BookName, sheet, external.Name);
    external.SheetName = references.GetNameSheetName(externSheet, nameIndex, &FImpl->BoundGlobals());
    external.IsExternal = true;
    notFound = false;
    return nullptr;
}

// Calculates the name's formula as if it stood in the given cell, which matters for relative
// references. A workbook that isn't loaded gives #N/A, not an exception.
TCellValue TXlsFile::EvaluateNamedRange(std::int32_t index, std::int32_t sheet, std::int32_t row, std::int32_t col) {
    const TCellValue notAvailable = TCellValue::CreateError(42); // #N/A
    if (!FImpl->Workbook().Loaded()) return notAvailable;
    std::u16string functionName;
    bool notFound = false;
    const std::unique_ptr<TParsedTokenList> tokens = GetNamedRangeTokens(index, functionName, notFound);
    // A bad index, a function and a name without a formula all end here as #N/A; functionName and
    // notFound are not passed on.
    if (!tokens || tokens->Count() == 0) return notAvailable;
    TSheetList& sheets = FImpl->Workbook().Sheets();
    if (sheet < 1 || sheet > sheets.Count()) {
        // The sheet the name belongs to, else the active one.
        const std::int32_t scope = FImpl->BoundGlobals().Names().GetItem(index - 1)->GetScope();
        // With three sheets, scope 1 gives sheet 2. Scope -1, or one past the last sheet, falls to
        // the active sheet, held to at least 1.
        sheet = scope >= 0 && scope < sheets.Count() ? scope + 1 : std::max(FImpl->ActiveSheetIndex(), 1);
    }
    // One cell list per sheet in sheet order, so a position in this vector is the 0-based sheet
    // index.
    std::vector<TCellList*> cells;
    for (std::int32_t i = 0; i < sheets.Count(); ++i)
        cells.push_back(&sheets.GetItem(i).Cells());
    TModelCalculation calculation(FImpl->BoundGlobals(), std::move(cells));
    // Row and column are brought into the grid and then made 0-based, so row 0 and row 1 both
    // become 0, while the sheet is passed on 1-based.
    return calculation.EvaluateTokens(*tokens, sheet, std::clamp(row, 1, MaxRowCount()) - 1,
                                      std::clamp(col, 1, MaxColCount()) - 1);
}

// Runs the given edit over the formula of each name that has one and writes the result back to the
// same record, so names keep their index, scope and options. Functions and names without tokens
// are skipped.
void TXlsFile::ArrangeNames(const std::function<void(TParsedTokenList&)>& change) {
    TNameRecordList& names = FImpl->BoundGlobals().Names();
    for (std::int32_t i = 0; i < names.GetCount(); ++i) {
        TNameRecord* record = names.GetItem(i);
        if (!record || record->GetTokenSize() == 0 || record->IsFunction()) continue;
        if (const TParsedTokenList* tableTokens = record->GetTableTokens()) {
            // The other references of the formula follow the edit; the table
            // references follow their tables, whose cells become the bytes again.
            std::unique_ptr<TParsedTokenList> kept = tableTokens->Clone(false, nullptr);
            // The edit works on the clone, so the record keeps its old formula until the
            // conversion below has succeeded.
            change(*kept);
            TBytes changed;
            std::int32_t tokenSize = 0;
            TFormulaConvertInternalToBiff8::Convert(FImpl->FormulaWorkbook(),
                                                    *StructRefsAsRanges(FImpl->FormulaWorkbook(), *kept),
                                                    static_cast<std::int32_t>(TFormulaType::Name), changed, tokenSize);
            // Bytes and table tokens are stored together, so both forms of the formula reflect the
            // same edit.
            record->SetFormula(changed, tokenSize);
            record->SetTableTokens(std::move(kept));
            continue;
        }
        // Kept unchanged through the edit, to be compared with the converted bytes; a name the
        // edit doesn't affect isn't written.
        const TBytes bytes = record->GetFormulaBytes();
        std::unique_ptr<TParsedTokenList> tokens = TFormulaConvertBiff8ToInternal::ParseRelative(
            FImpl->FormulaWorkbook(), &FImpl->FormulaWorkbook()->GetFunctionCache(), false, record->GetTokenSize(), 0,
            bytes);
        change(*tokens);
        TBytes changed;
        std::int32_t tokenSize = 0;
        TFormulaConvertInternalToBiff8::Convert(FImpl->FormulaWorkbook(), *tokens,
                                                static_cast<std::int32_t>(TFormulaType::Name), changed, tokenSize);
        // In place: the shortcut, menu, description, help and status texts stay.
        if (changed != bytes) record->SetFormula(changed, tokenSize);
    }
}

// Element 0 answers for the name with index 1. TDeletedRanges serves here only to collect
// references; no name is deleted.
std::vector<bool> TXlsFile::GetUsedNamedRanges() {
    CheckWorkbookOpen();
    TWorkbookGlobals& globals = FImpl->BoundGlobals();
    TNameRecordList& names = globals.Names();
    TDeletedRanges deleted(names.GetCount(), &names, &globals.References());
    deleted.Tables = globals.Tables.get();
    FlagReferencedNames(FImpl->Workbook(), deleted);
    std::vector<bool> used(static_cast<std::size_t>(names.GetCount()));
    for (std::int32_t i = 0; i < names.GetCount(); ++i)
        used[static_cast<std::size_t>(i)] = deleted.IsReferenced(i);
    return used;
}

} // namespace sorvelin::engine
