#pragma once
// Reads what a sheet part links beside its cells: its table parts (with their
// query tables), its own query tables, its pivot table parts and timelines; and
// the workbook's pivot cache definitions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TOpenXmlReader;
class TFutureStorage;
class TSheet;
class TWorkbookGlobals;
struct TXlsxWorkbookInfo;

// Extensions of the workbook part's extLst that name slicer and timeline cache parts.
inline constexpr std::u16string_view XlsxSlicerCaches2010Uri = u"{BBE1A952-AA13-448e-AADC-164F8A28A991}";
inline constexpr std::u16string_view XlsxSlicerCaches2013Uri = u"{46BE6895-7355-4a93-B00E-2C351335B9C9}";
inline constexpr std::u16string_view XlsxTimelineCacheRefsUri = u"{D0CA8CA8-9F24-4464-BF8E-62219DCF47F9}";
// Extensions of a sheet part's extLst that name its slicer and timeline parts.
inline constexpr std::u16string_view XlsxSlicerList2010Uri = u"{A8765BA9-456A-4dab-B4F3-ACF838C121DE}";
inline constexpr std::u16string_view XlsxSlicerList2013Uri = u"{3A4CF648-6AED-40f4-86FF-DC5316D8AED3}";
inline constexpr std::u16string_view XlsxTimelineRefsUri = u"{7E03D99C-DC04-49d9-9315-930204A7B6E9}";

// Extensions of the workbook part's extLst that list pivot caches.
inline constexpr std::u16string_view XlsxPivotCaches2010Uri = u"{876F7934-8845-4945-9796-88D515C7AA90}";
inline constexpr std::u16string_view XlsxPivotCaches2013Uri = u"{841E416B-1EF1-43b6-AB56-02D37102CBD5}";
inline constexpr std::u16string_view XlsxTimelinePivotCachesUri = u"{A2CB5862-8E78-49c6-8D9D-AF26E26ADB89}";

// Which of the workbook's cache lists a listed cache goes to.
enum class TXlsxPivotCacheListKind { Main, Ext2010, Ext2013 };

struct TXlsxPivotCacheEntry {
    std::int64_t CacheId = -1;
    std::u16string RelationshipId;
    TXlsxPivotCacheListKind List = TXlsxPivotCacheListKind::Main;
    bool InPivotCaches = true; // listed in the workbook's pivotCaches element
    bool ForTimelines = false; // listed in the extLst's list of the caches timelines use
};

// The reader is on the workbook's pivotCaches element or one of the extLst's lists of caches; each
// pivotCache child is added as listed there. A cache the timelines' list names again (same
// relationship) is one cache with both flags.
void ReadXlsxPivotCacheList(TOpenXmlReader& reader, std::vector<TXlsxPivotCacheEntry>& entries,
                            TXlsxPivotCacheListKind list = TXlsxPivotCacheListKind::Main, bool forTimelines = false);
// Each listed cache definition, opened from the workbook part, into the workbook's caches.
void ReadXlsxPivotCaches(TOpenXmlReader& reader, TWorkbookGlobals& globals,
                         const std::vector<TXlsxPivotCacheEntry>& entries);
// The slicer and timeline cache parts the workbook's extLst names, kept as their XML.
void ReadXlsxSlicerAndTimelineCaches(TOpenXmlReader& reader, TWorkbookGlobals& globals, const TXlsxWorkbookInfo& info);

// The sheet part is open; tableParts holds the ids its tablePart elements gave; keptExtensions
// the extensions of its extLst kept as text (they say which slicer list names a slicer part).
// formulas parses the table formulas (null: they are not kept); sheetIndex is 1-based.
void ReadXlsxSheetTables(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals,
                         const std::vector<std::u16string>& tableParts, const TFutureStorage* keptExtensions,
                         IFormulaWorkbook* formulas, std::int32_t sheetIndex);

// One table part's XML read into a table of the sheet (for the fuzz target and tests):
// the reader's current part is the table part.
void ReadXlsxTablePart(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals, IFormulaWorkbook* formulas,
                       std::int32_t sheetIndex);

} // namespace sorvelin::engine
