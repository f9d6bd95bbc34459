// Custom table styles, tables and data connections of the workbook through the
// workbook object: thin checks over the lists the model keeps.
#include "engine/api/XlsFileSheetAccess.h"
#include "engine/features/XlsxPivot.h"
#include "engine/features/XlsxTable.h"
#include "engine/features/XlsxTableList.h"
#include "engine/formats/XlsxTableStyleRecord.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/StringComparers.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/XlsxDataConnections.h"

namespace sorvelin::engine {

namespace {

TXlsxTableStyleRecordList& TableStyles(TXlsFile& file) {
    file.CheckWorkbookOpen();
    return file.Workbook().Globals().GetXlsxTableStyles();
}

std::int32_t CheckedStyle(TXlsFile& file, std::int32_t index) {
    TExcelFile::CheckRange(index, 1, TableStyles(file).Count(), TArgumentId::Index);
    return index - 1;
}

// The tables of a sheet; null when it has none.
TXlsxTableList* SheetTables(const TSheet& sheet) {
    auto* tables = dynamic_cast<TSheetTables*>(sheet.Tables());
    return tables ? &tables->Tables : nullptr;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    return GetOrdinalComparer().Equals(a, b);
}

} // namespace

// ---- custom table styles ----

std::int32_t TXlsFile::GetTableStyleCount() {
    return TableStyles(*this).Count();
}

std::shared_ptr<TCustomTableStyle> TXlsFile::GetTableStyle(const std::u16string& name) {
    return TableStyles(*this).GetCustomStyle(name, Workbook().Globals());
}

bool TXlsFile::HasTableStyle(const std::u16string& name) {
    return TableStyles(*this).HasStyle(name);
}

std::shared_ptr<TCustomTableStyle> TXlsFile::GetTableStyleByIndex(std::int32_t index) {
    const std::int32_t i = CheckedStyle(*this, index);
    return TableStyles(*this).GetCustomStyleAt(i, Workbook().Globals());
}

void TXlsFile::SetTableStyle(const ICustomTableStyle& style) {
    TableStyles(*this).SetCustomStyle(style, Workbook().Globals());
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
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < FWorkbook->Sheets().Count(); ++i)
        if (const TXlsxTableList* tables = SheetTables(FWorkbook->Sheets().GetItem(i))) count += tables->Count();
    return count;
}

bool TXlsFile::HasTable(const std::u16string& name) {
    return GetTableSheet(name) > 0;
}

std::int32_t TXlsFile::GetTableSheet(const std::u16string& name) {
    CheckWorkbookOpen();
    for (std::int32_t i = 0; i < FWorkbook->Sheets().Count(); ++i) {
        const TXlsxTableList* tables = SheetTables(FWorkbook->Sheets().GetItem(i));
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
    const TXlsxTableList* tables = SheetTables(FWorkbook->Sheets().GetItem(sheet - 1));
    return tables ? tables->GetTableNameAtCell(row - 1, col - 1) : std::u16string();
}

void TXlsFile::DeleteTable(const std::u16string& name) {
    const std::int32_t sheet = GetTableSheet(name);
    if (sheet == 0) RaiseCoreError(16, {name});
    auto* tables = dynamic_cast<TSheetTables*>(FWorkbook->Sheets().GetItem(sheet - 1).Tables());
    tables->Tables.DeleteByName(name, tables->Workbook->Cache);
}

void TXlsFile::ClearTables() {
    auto* tables = dynamic_cast<TSheetTables*>(ActiveSheetOf(*this).Tables());
    if (tables) tables->Tables.ClearAndUnregister(tables->Workbook->Cache);
}

std::int32_t TXlsFile::GetPivotTableCount() {
    TSheet& sheet = ActiveSheetOf(*this);
    const auto* tables = dynamic_cast<const TSheetTables*>(sheet.Tables());
    return sheet.PivotViews().PivotTableCount() + (tables ? tables->PivotTables.Count() : 0);
}

// ---- data connections ----

std::shared_ptr<IDataConnections> TXlsFile::GetDataConnections() {
    CheckWorkbookOpen();
    return TXlsxDataConnectionLoader::Load(Workbook().Globals().KeptConnections, GetStrictOpenXml());
}

void TXlsFile::SetDataConnections(const IDataConnections* connections) {
    CheckWorkbookOpen();
    Workbook().Globals().KeptConnections = TXlsxDataConnectionWriter::Save(connections, GetStrictOpenXml());
}

} // namespace sorvelin::engine
