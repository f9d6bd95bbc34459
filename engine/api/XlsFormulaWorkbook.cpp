/*
 * Answers what formula code asks of a workbook, such as its sheets, tables, names, functions and
 * outside references, mostly by passing the question to the file's globals. Sheet numbers are
 * 1-based at this surface and 0-based in the model, so most methods shift by one on the way. Text
 * naming a sheet or book becomes a reference index in TryGetExternSheetIndexFromText, and the
 * externSheet methods take such an index back. That step can add references, so looking something
 * up may change the workbook. Try methods report problems in a TParseFault, which the plain
 * sheet-text methods raise.
 */
#include "engine/api/inside/XlsFormulaWorkbook.h"
#include "engine/api/inside/XlsFileInside.h"

#include "engine/features/XlsxTableList.h"
#include "engine/formulas/FormulaConvertInternalToBiff8.h"
#include "engine/formulas/FormulaConvertTextFault.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/XlsNamedRange.h"
#include "engine/model/References.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"
#include "engine/model/Workbook.h"

namespace sorvelin::engine {

// Finds the table by name in the workbook-wide cache, then its sheet by comparing GUIDs. It can
// return a table and still leave sheet at 0, when no sheet has that GUID, so callers test both.
TXlsxTable* TXlsFormulaWorkbook::FindTable(std::u16string_view name, std::int32_t& sheet) {
    sheet = 0;
    TWorkbook& workbook = TXlsFileInside::Workbook(*FFile);
    if (!workbook.Globals().Tables) return nullptr;
    // The cast is unchecked and relies on the globals' Tables being a TWorkbookTables whenever it
    // is set.
    auto& tables = static_cast<TWorkbookTables&>(*workbook.Globals().Tables);
    TXlsxTable* table = tables.Cache.TryGet(name);
    if (!table) return nullptr;
    for (std::int32_t i = 0; i < workbook.Sheets().Count(); ++i)
        if (workbook.Sheets().GetItem(i).GetGuid() == table->SheetGuid) {
            sheet = i + 1;
            break;
        }
    return table;
}

// Returns null when the table is not known or no sheet holds it. The pointer belongs to this
// object and the caller must not delete it.
ITableDefinition* TXlsFormulaWorkbook::GetTableByName(std::u16string_view name) {
    std::int32_t sheet = 0;
    const TXlsxTable* table = FindTable(name, sheet);
    if (!table || sheet < 1) return nullptr;
    std::shared_ptr<TTableDefinition> fresh = table->ToTableDefinition();
    TXlsFile* file = FFile;
    // Header text is read from the sheet when asked for, not copied now. The function keeps the
    // file pointer and today's sheet number, so it needs the file to stay alive; the next call for
    // this table renews the number.
    fresh->HeaderText = [file, sheet](std::int32_t row, std::int32_t col) {
        TUIColor color;
        return file->GetFormattedCellTextOnSheet(sheet, row, col, color);
    };
    // Definitions are kept by lower-case name and an existing one is overwritten in place. A
    // pointer handed out earlier for the same table therefore stays good and shows the newer data;
    // replacing the shared pointer would leave it dangling.
    std::shared_ptr<TTableDefinition>& kept = FTableDefinitions[ToLowerInv(name)];
    if (kept)
        *kept = *fresh;
    else
        kept = std::move(fresh);
    return kept.get();
}

bool TXlsFormulaWorkbook::HasTable(std::u16string_view name) {
    std::int32_t sheet = 0;
    // A table that no sheet holds counts as missing, just as in GetTableByName.
    return FindTable(name, sheet) != nullptr && sheet > 0;
}

std::int32_t TXlsFormulaWorkbook::GetTableSheetIndex(std::u16string_view name) {
    std::int32_t sheet = 0;
    // FindTable sets sheet before the second test reads it, as && works from left to right.
    // Without a table or a sheet the answer is -1, not 0.
    return FindTable(name, sheet) && sheet > 0 ? sheet : -1;
}

std::u16string TXlsFormulaWorkbook::GetTableNameAtCell(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    TWorkbook& workbook = TXlsFileInside::Workbook(*FFile);
    // A sheet number out of range gives an empty name, not an error, the same answer as for a cell
    // outside any table.
    if (sheet < 1 || sheet > workbook.Sheets().Count()) return {};
    const auto* tables = dynamic_cast<const TSheetTables*>(workbook.Sheets().GetItem(sheet - 1).Tables());
    return tables ? tables->Tables.GetTableNameAtCell(row - 1, col - 1) : std::u16string();
}

bool TXlsFormulaWorkbook::GetDates1904() {
    return TXlsFileInside::Workbook(*FFile).Globals().GetDates1904();
}

std::int32_t TXlsFormulaWorkbook::GetSheetIndex(std::u16string_view name, bool raiseIfMissing) {
    const std::int32_t index = TXlsFileInside::Workbook(*FFile).Globals().GetSheetIndex(name);
    // The globals count sheets from 0 and use a negative number for a missing one. The first sheet
    // comes back as 1, and a missing one as -1 unless the caller asked for an error.
    if (index < 0 && raiseIfMissing) Raise(TEngineError::SheetDoesNotExist, {name});
    return index < 0 ? -1 : index + 1;
}

std::u16string TXlsFormulaWorkbook::GetSheetName(std::int32_t sheetIndex) {
    return FFile->GetSheetName(sheetIndex);
}

std::int32_t TXlsFormulaWorkbook::GetExternSheetIndexForLocalSheet(std::int32_t sheet) {
    TWorkbookGlobals& globals = TXlsFileInside::Workbook(*FFile).Globals();
    // 65535 stands for the book itself.
    const std::int32_t local = sheet == 65535 ? 0xFFFE : sheet - 1;
    // First and last are the same because one sheet is meant: sheet 3 becomes the pair 2, 2. The
    // reference is added when the workbook does not have it yet.
    return globals.References().GetOrAddLocalSheetRef(globals.GetSheetCount(), local, local);
}

void TXlsFormulaWorkbook::GetExternalReferenceInfo(std::int32_t externSheet, bool& isExternal, std::u16string& fileName,
                                                   std::u16string& firstSheet, std::u16string& lastSheet) {
    TWorkbookGlobals& globals = TXlsFileInside::Workbook(*FFile).Globals();
    std::int32_t first = 0, last = 0;
    // Two lookups fill the results: this one tells the file and whether it is external, and the
    // next turns the same reference into sheet names. The sheet numbers are not needed here.
    globals.References().GetSheetRef(externSheet, first, last, fileName, isExternal);
    globals.References().GetSheetRefNames(externSheet, &globals, firstSheet, lastSheet);
}

IFormulaWorkbook* TXlsFormulaWorkbook::GetLinkedFile(std::u16string_view fileName) {
    TXlsFile* other = FFile->GetLinkedFile(fileName);
    // Null means that the file is not linked. Otherwise the caller gets the other file's own
    // formula workbook, so its questions are answered from that file.
    return other ? TXlsFileInside::CellWorkbook(*other).GetFormulaWorkbook() : nullptr;
}

void TXlsFormulaWorkbook::AddUnsupportedFormula(std::int32_t kind, std::u16string_view name) {
    FFile->Recalculation().AddUnsupportedFormula(kind, name);
}

std::int32_t TXlsFormulaWorkbook::GetFormulaReferenceStyle() {
    return TXlsFileInside::CellWorkbook(*FFile).GetFormulaReferenceStyle();
}

bool TXlsFormulaWorkbook::GetParserAddsUnknownNames() {
    return FFile->GetAllowUnknownNamesInFormulas();
}

INameRecordList* TXlsFormulaWorkbook::GetNamedRangesInterface() {
    return &TXlsFileInside::Workbook(*FFile).Globals().Names();
}

// Stores the name's formula as BIFF8 bytes made from the tokens. With no tokens, or an empty list,
// the name is added with empty bytes and a size of 0. A sheetIndex of 0 is passed on as -1, which
// is no sheet's index.
std::int32_t TXlsFormulaWorkbook::AddNamedRangeFromTokens(std::u16string_view name, std::int32_t sheetIndex,
                                                          std::int32_t options, const TParsedTokenList* tokens) {
    TBytes bytes;
    std::int32_t tokenSize = 0;
    if (tokens && tokens->Count() > 0)
        TFormulaConvertInternalToBiff8::Convert(this, *tokens, static_cast<std::int32_t>(TFormulaType::Name), bytes,
                                                tokenSize);
    return TXlsFileInside::Workbook(*FFile).Globals().Names().AddName(std::u16string(name), sheetIndex - 1, options,
                                                                      bytes, tokenSize);
}

std::optional<std::int32_t>
TXlsFormulaWorkbook::TryAddNamedRangeFromTokens(std::u16string_view name, std::int32_t sheetIndex, std::int32_t options,
                                                const TParsedTokenList* tokens, TParseFault& fault) {
    TWorkbookGlobals& globals = TXlsFileInside::Workbook(*FFile).Globals();
    // What the name list refuses to add, asked before adding: a name that is a table's, or no valid name.
    if (globals.Names().IndexOfName(sheetIndex - 1, name) < 0) {
        bool builtIn = false;
        const bool valid = TXlsNamedRange::IsValidName(std::u16string(name), builtIn);
        // Changes the local options, so a built-in name also reaches the add at the end with this
        // flag set.
        if (builtIn) options |= TNameOptions::BuiltIn;
        // Tested before validity, so a name that is both a table's and invalid is reported as a
        // table name.
        if (globals.Tables && globals.Tables->ContainsTable(name)) {
            fault = TParseFault(TEngineError::NameIsTableName, {name});
            return std::nullopt;
        }
        // Names whose options mark them as procedures may break the naming rules.
        if (!valid && !IsNameProc(options)) {
            fault = TParseFault(TEngineError::NamedRangeNameInvalid, {name});
            return std::nullopt;
        }
    }
    return AddNamedRangeFromTokens(name, sheetIndex, options, tokens);
}

const TUserDefinedFunctionContainer* TXlsFormulaWorkbook::FindUserDefinedFunction(std::u16string_view name) {
    return FFile->Recalculation().FindUserDefinedFunction(name);
}

const TUserDefinedFunctionContainer* TXlsFormulaWorkbook::FindUserDefinedFunctionForParser(std::u16string_view name) {
    return FFile->Recalculation().FindUserDefinedFunctionForParser(name);
}

std::int32_t TXlsFormulaWorkbook::EnsureLocalFunctionName(std::u16string_view name, bool isFuture) {
    return TXlsFileInside::Workbook(*FFile).Globals().Names().GetOrAddFunctionName(std::u16string(name), !isFuture);
}

void TXlsFormulaWorkbook::EnsureExternalFunctionName(std::u16string_view name, std::int32_t& externSheet,
                                                     std::int32_t& nameIndex) {
    TXlsFileInside::Workbook(*FFile).Globals().References().GetAddInFunctionRef(std::u16string(name), externSheet,
                                                                                nameIndex);
}

// Same as the Try form below, but a failure is raised, so the index is always set when it is read.
std::int32_t TXlsFormulaWorkbook::GetExternSheetIndexForSheet(std::u16string_view sheetText, bool loading, bool option2,
                                                              bool option1) {
    TParseFault fault;
    const std::optional<std::int32_t> index =
        TryGetExternSheetIndexForSheet(sheetText, loading, option2, option1, fault);
    if (!index) fault.Raise();
    return *index;
}

std::optional<std::int32_t> TXlsFormulaWorkbook::TryGetExternSheetIndexForSheet(std::u16string_view sheetText,
                                                                                bool loading, bool option2,
                                                                                bool option1, TParseFault& fault) {
    // These results are asked for only because the call needs somewhere to put them; callers of
    // this form want just the index. Ranges of sheets are allowed.
    std::int32_t sheet = -1;
    bool isLocal = false;
    return TryGetExternSheetIndexFromText(sheetText, true, sheet, isLocal, true, option2, option1, loading, fault);
}

std::int32_t TXlsFormulaWorkbook::GetExternSheetIndexFromText(std::u16string_view text, bool allowRanges,
                                                              std::int32_t& sheet, bool& isLocal, bool add,
                                                              bool option2, bool option1, bool loading) {
    // The fault stays local and is raised here, so parser code that must not throw calls the Try
    // form directly.
    TParseFault fault;
    const std::optional<std::int32_t> index =
        TryGetExternSheetIndexFromText(text, allowRanges, sheet, isLocal, add, option2, option1, loading, fault);
    if (!index) fault.Raise();
    return *index;
}

// "Sheet1", "Sheet1:Sheet3", or a book in brackets before them: "[Book.xlsx]Data",
// "[1]Data" while a file is read (its n-th external book; 0 is this workbook).
std::optional<std::int32_t> TXlsFormulaWorkbook::TryGetExternSheetIndexFromText(std::u16string_view text,
                                                                                bool allowRanges, std::int32_t& sheet,
                                                                                bool& isLocal, bool, bool option2,
                                                                                bool option1, bool loading,
                                                                                TParseFault& fault) {
    // Set before anything else, so they hold "no local sheet" on each path that fails or ends in
    // an external book.
    sheet = -1;
    isLocal = false;
    TWorkbookGlobals& globals = TXlsFileInside::Workbook(*FFile).Globals();
    TReferences& references = globals.References();
    // Takes the last closing bracket, so one inside the file name stays part of it: [a]b.xlsx]Data
    // names the book a]b.xlsx.
    const std::size_t close = text.rfind(u']');
    if (close != std::u16string_view::npos) {
        // The bracket opens the file name, after the folders when there are any:
        // "[Book.xlsx]Data" or "C:\dir\[Book.xlsx]Data".
        std::u16string bookText(text.substr(0, close));
        const std::size_t folderEnd = bookText.rfind(u'\\');
        // Looks for the opening bracket only after the last backslash, so a bracket in a folder
        // name is not taken for it. Only that bracket is removed: C:\dir\[Book.xlsx]Data gives the
        // book C:\dir\Book.xlsx and the sheet Data.
        const std::size_t open = bookText.find(u'[', folderEnd == std::u16string::npos ? 0 : folderEnd + 1);
        if (open != std::u16string::npos) bookText.erase(open, 1);
        const std::u16string_view book = TrimText(bookText);
        const std::u16string_view sheets = text.substr(close + 1);
        // Empty brackets name no book, so the sheet after them is looked up in this workbook.
        if (!book.empty()) {
            std::int32_t number = -1;
            // A number stands for a book only while loading and without option1. In other cases
            // [1]Data means a book whose name is 1.
            const bool numbered = loading && !option1 && TryStrToIntInv(book, number) && number >= 0;
            // "[0]" alone names this workbook itself ("[0]!Macro1").
            if (numbered && number == 0 && sheets.empty()) {
                isLocal = true;
                return references.GetOrAddLocalSheetRef(globals.GetSheetCount(), 0xFFFE, 0xFFFE);
            }
            // [0]Data is a sheet of this workbook, so it skips the external part and goes on below
            // with just the sheet text.
            if (!(numbered && number == 0)) {
                const std::size_t colon = sheets.find(u':');
                const std::u16string first(sheets.substr(0, colon));
                const std::u16string last(colon == std::u16string_view::npos ? first : sheets.substr(colon + 1));
                // Last holds all that follows the first colon, so a second colon there means three
                // parts, as in A:B:C, and is refused. When ranges are not allowed, both ends must
                // be the same sheet.
                if (last.find(u':') != std::u16string::npos || (!allowRanges && first != last)) {
                    fault = TParseFault(TEngineError::InvalidCell, {std::u16string(sheets)});
                    return std::nullopt;
                }
                // A book given by name is found or added by that name. One given by number is
                // taken from the list of books the workbook already has.
                if (!numbered) return references.GetOrAddExternalSheetRef(std::u16string(book), first, last);
                return references.GetOrAddSheetRefForSupBook(&TXlsFileInside::CellWorkbook(*FFile),
                                                             references.GetSupBookOfNumber(number), first, last);
            }
        }
        text = sheets;
    }
    // By now text holds only sheet names of this workbook, as any book part has been cut off.
    const std::size_t colon = text.find(u':');
    if (colon != std::u16string_view::npos && !allowRanges) {
        fault = TParseFault(TEngineError::InvalidCell, {text});
        return std::nullopt;
    }
    // With no colon, substr takes the whole text and last equals first, so a single sheet is
    // treated as a range of one.
    const std::u16string_view first = text.substr(0, colon);
    const std::u16string_view last = colon == std::u16string_view::npos ? first : text.substr(colon + 1);
    const std::int32_t i1 = GetSheetIndex(first, false);
    // The second name is not looked up when the first is missing, and the fault below names the
    // first one that failed.
    const std::int32_t i2 = i1 < 0 ? -1 : GetSheetIndex(last, false);
    if (i1 < 0 || i2 < 0) {
        fault = TParseFault(TEngineError::SheetDoesNotExist, {i1 < 0 ? first : last});
        return std::nullopt;
    }
    isLocal = true;
    // Unlike the 1-based sheet numbers elsewhere in this class, this result counts from 0 and
    // gives only the first sheet of a range. If Sheet1 to Sheet3 are the first three sheets,
    // Sheet1:Sheet3 sets sheet to 0 and refers to 0 through 2.
    sheet = i1 - 1;
    return references.GetOrAddLocalSheetRef(globals.GetSheetCount(), i1 - 1, i2 - 1);
}

std::int32_t TXlsFormulaWorkbook::GetExternalBookIndex(std::int32_t externSheet, std::u16string_view name) {
    TReferences& references = TXlsFileInside::Workbook(*FFile).Globals().References();
    // An index that is no reference gives -1 and adds nothing. For a real one the external name is
    // added when it is not there yet.
    if (externSheet < 0 || externSheet >= references.GetExternRefCount()) return -1;
    return references.GetOrAddExternalName(externSheet, std::u16string(name));
}

std::optional<std::int32_t> TXlsFormulaWorkbook::TryGetExternalBookIndex(std::int32_t externSheet,
                                                                         std::u16string_view name, TParseFault& fault) {
    // The longest name an external book's name record holds.
    const TReferences& references = TXlsFileInside::Workbook(*FFile).Globals().References();
    // The length matters only when the name would really be stored. With a bad externSheet there
    // is no fault, and the result is the -1 of GetExternalBookIndex.
    if (externSheet >= 0 && externSheet < references.GetExternRefCount() && name.size() > 255) {
        fault = TParseFault(TEngineError::InvalidString, {});
        return std::nullopt;
    }
    return GetExternalBookIndex(externSheet, name);
}

std::int32_t TXlsFormulaWorkbook::GetExternalBookNumber(std::int32_t externSheet) {
    const TReferences& references = TXlsFileInside::Workbook(*FFile).Globals().References();
    // A bad index gives 0 here, not -1 as in GetExternalBookIndex.
    if (externSheet < 0 || externSheet >= references.GetExternRefCount()) return 0;
    return references.GetExternalBookNumber(references.GetRefSupBook(externSheet));
}

std::u16string TXlsFormulaWorkbook::GetExternalNameText(std::int32_t externSheet, std::int32_t nameIndex) {
    TWorkbookGlobals& globals = TXlsFileInside::Workbook(*FFile).Globals();
    // Name indexes count from 0 for callers and from 1 in the reference list, both here and in
    // GetExternalNameSheet.
    return globals.References().GetNameText(externSheet, nameIndex + 1, true, &globals);
}

std::u16string TXlsFormulaWorkbook::GetExternalNameSheet(std::int32_t externSheet, std::int32_t nameIndex) {
    TWorkbookGlobals& globals = TXlsFileInside::Workbook(*FFile).Globals();
    return globals.References().GetNameSheetName(externSheet, nameIndex + 1, &globals);
}

std::int32_t TXlsFormulaWorkbook::ExternSheetCount() {
    // The upper bound for an externSheet value: valid ones run from 0 to one less than this.
    return TXlsFileInside::Workbook(*FFile).Globals().References().GetExternRefCount();
}

} // namespace sorvelin::engine
