// Custom table styles, tables and data connections of the workbook through the
// workbook object: thin checks over the lists the model keeps.
#include <utility>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/drawing/TXO.h"
#include "engine/features/XlsxPivot.h"
#include "engine/features/XlsxTable.h"
#include "engine/features/XlsxTableList.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/StringComparers.h"
#include "engine/foundation/TableDefinition.h"
#include "engine/foundation/XlsxTableStyleRecord.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/XlsxDataConnections.h"

namespace sorvelin::engine {

namespace {

TXlsxTableStyleRecordList& TableStyles(TXlsFile& file) {
    // The open check sits here, so the style methods need none of their own. In calls that also
    // pass FImpl->Workbook() as an argument it still comes first, since C++17 evaluates the object
    // of a call before its arguments.
    file.CheckWorkbookOpen();
    return TXlsFileInside::Workbook(file).Globals().GetXlsxTableStyles();
}

std::int32_t CheckedStyle(TXlsFile& file, std::int32_t index) {
    // Takes a position counted from 1 and returns it counted from 0. With no styles the range is 1
    // to 0, which no index can meet.
    TExcelFile::CheckRange(index, 1, TableStyles(file).Count(), TArgumentId::Index);
    return index - 1;
}

// The tables of a sheet; null when it has none.
TXlsxTableList* SheetTables(const TSheet& sheet) {
    // The cast also gives null for a null pointer, so a sheet without tables needs no separate
    // test. The result points into the sheet and holds only as long as its TSheetTables does.
    auto* tables = dynamic_cast<TSheetTables*>(sheet.Tables());
    return tables ? &tables->Tables : nullptr;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    // Used by the search over the sheets in GetTableSheet. RegisteredTable goes by the comparison
    // of the workbook's cache instead.
    return GetOrdinalComparer().Equals(a, b);
}

// A table name may not be a defined name of the workbook either.
TTableNameChecker DefinedNameChecker(TWorkbookGlobals& globals) {
    // The lambda keeps a pointer to the name list and not to the local variable, so it may be used
    // after this function returns, but only while the globals exist.
    TNameRecordList* names = &globals.Names();
    return [names](std::u16string_view name) { return names->IndexOfName(-1, name) >= 0; };
}

// The table registered under the name; null when none.
TXlsxTable* RegisteredTable(TXlsFile& file, std::u16string_view name) {
    file.CheckWorkbookOpen();
    // Tables is cast without a test, so whatever is stored in the globals there has to be a
    // TWorkbookTables. It is null until something creates it, as AddTable does through
    // EnsureWorkbookTables.
    const auto* book = static_cast<const TWorkbookTables*>(TXlsFileInside::Workbook(file).Globals().Tables.get());
    return book ? book->Cache.TryGet(name) : nullptr;
}

} // namespace

// ---- custom table styles ----

std::int32_t TXlsFile::GetTableStyleCount() {
    return TableStyles(*this).Count();
}

std::shared_ptr<TCustomTableStyle> TXlsFile::GetTableStyle(const std::u16string& name) {
    return TableStyles(*this).GetCustomStyle(name, FImpl->Workbook().Globals());
}

bool TXlsFile::HasTableStyle(const std::u16string& name) {
    return TableStyles(*this).HasStyle(name);
}

std::shared_ptr<TCustomTableStyle> TXlsFile::GetTableStyleByIndex(std::int32_t index) {
    // The index is checked and turned into a position from 0 before the style is read, so a bad
    // index raises here.
    const std::int32_t i = CheckedStyle(*this, index);
    return TableStyles(*this).GetCustomStyleAt(i, FImpl->Workbook().Globals());
}

void TXlsFile::SetTableStyle(const ICustomTableStyle& style) {
    TableStyles(*this).SetCustomStyle(style, FImpl->Workbook().Globals());
}

void TXlsFile::RenameTableStyle(const std::u16string& oldName, const std::u16string& newName) {
    TableStyles(*this).Rename(oldName, newName);
}

void TXlsFile::DeleteTableStyleByIndex(std::int32_t index) {
    const std::int32_t i = CheckedStyle(*this, index);
    TableStyles(*this).DeleteAt(i);
}

void TXlsFile::DeleteTableStyle(const std::u16string& name) {
    TableStyles(*this).DeleteByName(name);
}

void TXlsFile::ClearTableStyles() {
    TableStyles(*this).Clear();
}

// ---- tables ----

std::int32_t TXlsFile::GetTableCount() {
    const TXlsxTableList* tables = SheetTables(ActiveSheetOf(*this));
    return tables ? tables->Count() : 0;
}

std::int32_t TXlsFile::GetTableCountInWorkbook() {
    CheckWorkbookOpen();
    // Adds up the tables of each sheet; sheets without a table list add nothing.
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < FImpl->Workbook().Sheets().Count(); ++i)
        if (const TXlsxTableList* tables = SheetTables(FImpl->Workbook().Sheets().GetItem(i))) count += tables->Count();
    return count;
}

bool TXlsFile::HasTable(const std::u16string& name) {
    // Works because sheets count from 1, which leaves 0 free to mean that no sheet has the table.
    return GetTableSheet(name) > 0;
}

std::int32_t TXlsFile::GetTableSheet(const std::u16string& name) {
    // Searches the sheets in order and compares display names, so the cost grows with the number
    // of tables. Returns the sheet counted from 1, or 0 when the name is not found.
    CheckWorkbookOpen();
    for (std::int32_t i = 0; i < FImpl->Workbook().Sheets().Count(); ++i) {
        const TXlsxTableList* tables = SheetTables(FImpl->Workbook().Sheets().GetItem(i));
        if (!tables) continue;
        for (std::int32_t k = 0; k < tables->Count(); ++k)
            if (SameName(tables->GetItem(k).DisplayName, name)) return i + 1;
    }
    return 0;
}

std::u16string TXlsFile::GetTableNameAt(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    CheckWorkbookOpen();
    CheckSheetIndex(sheet);
    CheckRowAndCol(row, col);
    const TXlsxTableList* tables = SheetTables(FImpl->Workbook().Sheets().GetItem(sheet - 1));
    // The table list counts cells from 0, so row 1, column 1 is asked for as 0, 0. A sheet without
    // tables gives an empty name.
    return tables ? tables->GetTableNameAtCell(row - 1, col - 1) : std::u16string();
}

std::shared_ptr<TTableDefinition> TXlsFile::GetTable(std::int32_t index) {
    const TXlsxTableList* tables = SheetTables(ActiveSheetOf(*this));
    // Without a table list no index can be right, so this raises, whereas GetTableByName and
    // GetTableAt answer a failed search with null.
    if (!tables) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return tables->GetItem(index - 1).ToTableDefinition();
}

TXlsCellRange TXlsFile::GetTableRange(std::int32_t index) {
    // The range is copied out before the temporary definition is released.
    return GetTable(index)->Range;
}

std::shared_ptr<TTableDefinition> TXlsFile::GetTableByName(const std::u16string& name) {
    // Asks the workbook's cache and not the sheets, so the active sheet plays no part.
    const TXlsxTable* table = RegisteredTable(*this, name);
    return table ? table->ToTableDefinition() : nullptr;
}

std::shared_ptr<TTableDefinition> TXlsFile::GetTableAt(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    CheckWorkbookOpen();
    CheckSheetIndex(sheet);
    CheckRowAndCol(row, col);
    const TXlsxTableList* tables = SheetTables(FImpl->Workbook().Sheets().GetItem(sheet - 1));
    const TXlsxTable* table = tables ? tables->GetTableAtCell(row - 1, col - 1) : nullptr;
    return table ? table->ToTableDefinition() : nullptr;
}

void TXlsFile::AddTable(const TTableDefinition& definition) {
    TSheet& sheet = ActiveSheetOf(*this);
    TWorkbookGlobals& globals = FImpl->Workbook().Globals();
    TWorkbookTables& book = EnsureWorkbookTables(globals.Tables);
    // The sheet gets its table list with its first table. The list is tied to the workbook's
    // tables, whose cache the rename and delete methods reach through it.
    if (!sheet.Tables()) sheet.SetTables(std::make_unique<TSheetTables>(&book));
    auto* tables = dynamic_cast<TSheetTables*>(sheet.Tables());
    if (!tables) Raise(TEngineError::InternalError);
    std::unique_ptr<TXlsxTable> table =
        TXlsxTable::CreateFromDefinition(definition, book.Cache.NextId(), sheet.GetGuid(), sheet.Cells());
    // Registered before it joins the sheet, so that a refused name leaves no table behind.
    book.Cache.Add(*table, DefinedNameChecker(globals));
    // Only the pointer moves and the table stays where it is in memory, so the object the cache
    // was given is the one the sheet now owns.
    tables->Tables.Add(std::move(table));
}

void TXlsFile::SetTable(const TTableDefinition& definition) {
    // The table is found by the name in the definition, so this method cannot rename it;
    // RenameTable does that. The table has to be both in the cache and on a sheet, otherwise
    // TableNotFound is raised and nothing changes.
    TXlsxTable* table = RegisteredTable(*this, definition.Name);
    const std::int32_t sheet = table ? GetTableSheet(definition.Name) : 0;
    if (sheet == 0) Raise(TEngineError::TableNotFound, {definition.Name});
    // The columns are named from the header cells of the sheet the table lies on.
    table->UpdateFromDefinition(definition, FImpl->Workbook().Sheets().GetItem(sheet - 1).Cells());
}

std::u16string TXlsFile::RenameTable(const std::u16string& oldName, const std::u16string& newName) {
    const std::int32_t sheet = GetTableSheet(oldName);
    if (sheet == 0) Raise(TEngineError::TableNotFound, {oldName});
    // Comes after the search, so a missing table raises even when both names are equal. The
    // comparison is exact: a new name that differs only in case goes on to the rename.
    if (oldName == newName) return newName;
    // The pointer is not tested because GetTableSheet found the table through the same cast on
    // this sheet.
    auto* tables = dynamic_cast<TSheetTables*>(FImpl->Workbook().Sheets().GetItem(sheet - 1).Tables());
    std::u16string given = newName;
    // Rename may change given, so the name that was asked for must not be used from here on. It
    // also gets the cache, because the table is registered there under its old name.
    tables->Tables.Rename(oldName, given, DefinedNameChecker(FImpl->Workbook().Globals()), tables->Workbook->Cache);
    // Formulas follow the name the table ended up with.
    for (std::int32_t i = 0; i < FImpl->Workbook().Sheets().Count(); ++i) {
        // Each sheet is visited, not just the one with the table, since a formula on any sheet can
        // refer to it.
        TSheet& each = FImpl->Workbook().Sheets().GetItem(i);
        each.RenameSheetRefs(oldName, given);
        // The objects' links and macros as well.
        if (const auto* drawing = dynamic_cast<const TDrawing*>(each.Drawing()))
            drawing->ForEachClientData([&](TBaseClientData& data) {
                // Two kinds of object data are handled: text objects rename for themselves, while
                // other objects do it through the formulas of their record. Formulas without
                // tokens are left out, having nothing to rename.
                if (auto* text = dynamic_cast<TTXO*>(&data)) {
                    text->RenameTable(oldName, given);
                } else if (auto* obj = dynamic_cast<TMsObj*>(&data); obj && obj->ObjRecord()) {
                    obj->ObjRecord()->ForEachFormula([&](TObjFormula& formula) {
                        if (formula.HasTokens()) formula.Tokens().RenameTable(oldName, given);
                    });
                }
            });
    }
    // So do the table references names keep for saving; the cells they cover stay the same.
    TNameRecordList& names = FImpl->Workbook().Globals().Names();
    for (std::int32_t i = 0; i < names.GetCount(); ++i) {
        TNameRecord* name = names.GetItem(i);
        if (!name || !name->GetTableTokens()) continue;
        // The rename is done on a copy, which then replaces the tokens of the name.
        std::unique_ptr<TParsedTokenList> kept = name->GetTableTokens()->Clone(false, nullptr);
        kept->RenameTable(oldName, given);
        name->SetTableTokens(std::move(kept));
    }
    // May differ from newName, so callers should go on with the returned name.
    return given;
}

void TXlsFile::DeleteTable(const std::u16string& name) {
    const std::int32_t sheet = GetTableSheet(name);
    if (sheet == 0) Raise(TEngineError::TableNotFound, {name});
    auto* tables = dynamic_cast<TSheetTables*>(FImpl->Workbook().Sheets().GetItem(sheet - 1).Tables());
    // Names keep their table references for saving; those to this table become the cells it covers
    // (what the name's formula already holds), so that no saved name refers to a table that is gone.
    // Worked out while the table is there, applied once it is deleted.
    TNameRecordList& names = FImpl->Workbook().Globals().Names();
    // Holds plain pointers to the name records, so the name list must not be rebuilt or shortened
    // before the last loop has used them.
    std::vector<std::pair<TNameRecord*, std::unique_ptr<TParsedTokenList>>> changed;
    for (std::int32_t i = 0; i < names.GetCount(); ++i) {
        TNameRecord* record = names.GetItem(i);
        if (record && record->GetTableTokens())
            changed.emplace_back(record, StructRefsAsRanges(FImpl->FormulaWorkbook(), *record->GetTableTokens(), name));
    }
    // Cell formulas that name the table take the cells it covers too.
    for (std::int32_t i = 0; i < FImpl->Workbook().Sheets().Count(); ++i)
        FImpl->Workbook().Sheets().GetItem(i).Cells().ReplaceDeletedTableRefs(FImpl->FormulaWorkbook(), name);
    Recalculation().SetNeedsRecalc(true);
    // Has to follow the replacements above, which need the table to know the cells it covers. The
    // cache is passed along so that the table leaves the registry as well.
    tables->Tables.DeleteByName(name, tables->Workbook->Cache);
    // A name that referred only to the deleted table has no table references left and drops its
    // kept tokens, leaving its own formula. One that also refers to a second table keeps the
    // changed tokens for that reference.
    for (auto& [record, kept] : changed)
        record->SetTableTokens(HasStructRefs(*kept) ? std::move(kept) : nullptr);
}

void TXlsFile::ClearTables() {
    auto* tables = dynamic_cast<TSheetTables*>(ActiveSheetOf(*this).Tables());
    // Takes the tables out of the workbook's cache as well as off the active sheet, so that
    // RegisteredTable does not find them any more.
    if (tables) tables->Tables.ClearAndUnregister(tables->Workbook->Cache);
}

std::int32_t TXlsFile::GetPivotTableCount() {
    TSheet& sheet = ActiveSheetOf(*this);
    const auto* tables = dynamic_cast<const TSheetTables*>(sheet.Tables());
    // Pivot tables are kept in two places, the sheet's pivot views and the list beside its tables,
    // and the count is the sum: 2 in the first and 1 in the second give 3.
    return sheet.PivotViews().PivotTableCount() + (tables ? tables->PivotTables.Count() : 0);
}

// ---- data connections ----

std::shared_ptr<IDataConnections> TXlsFile::GetDataConnections() {
    CheckWorkbookOpen();
    // The connections are kept in their saved form and read from it at each call. Reading and
    // writing both follow the strict setting of the workbook object at the time of the call.
    return TXlsxDataConnectionLoader::Load(FImpl->Workbook().Globals().KeptConnections, GetStrictOpenXml());
}

void TXlsFile::SetDataConnections(const IDataConnections* connections) {
    CheckWorkbookOpen();
    // Replaces the kept connections as a whole and does not merge with what was there, so a caller
    // that wants to add one has to pass the others too.
    FImpl->Workbook().Globals().KeptConnections = TXlsxDataConnectionWriter::Save(connections, GetStrictOpenXml());
}

} // namespace sorvelin::engine
