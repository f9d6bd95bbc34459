#pragma once
// Reads what a sheet part links beside its cells: its table parts (with their
// query tables), its own query tables, its pivot table parts and timelines; and
// the workbook's pivot cache definitions.
#include <cstdint>
#include <string>
#include <vector>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TOpenXmlReader;
class TSheet;
class TWorkbookGlobals;

struct TXlsxPivotCacheEntry {
    std::int64_t CacheId = -1;
    std::u16string RelationshipId;
    bool KeepAlways = false; // listed in an extension list of the workbook part
};

// The reader is on the workbook's pivotCaches element or one of its children lists.
void ReadXlsxPivotCacheList(TOpenXmlReader& reader, std::vector<TXlsxPivotCacheEntry>& entries);
// Each listed cache definition, opened from the workbook part, into the workbook's caches.
void ReadXlsxPivotCaches(TOpenXmlReader& reader, TWorkbookGlobals& globals,
                         const std::vector<TXlsxPivotCacheEntry>& entries);

// The sheet part is open; tableParts holds the ids its tablePart elements gave. formulas parses the
// table formulas (null: they are not kept); sheetIndex is 1-based.
void ReadXlsxSheetTables(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals,
                         const std::vector<std::u16string>& tableParts, IFormulaWorkbook* formulas,
                         std::int32_t sheetIndex);

// One table part's XML read into a table of the sheet (for the fuzz target and tests):
// the reader's current part is the table part.
void ReadXlsxTablePart(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals, IFormulaWorkbook* formulas,
                       std::int32_t sheetIndex);

} // namespace sorvelin::engine
