// The parts a sheet links beside its cells: table parts (with their query
// tables), pivot table parts and timelines; and the workbook's pivot cache
// definitions with the list of them in the workbook part.
#include <algorithm>

#include "engine/features/XlsxPivot.h"
#include "engine/features/XlsxTableList.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/TextUtils.h"
#include "engine/model/CellList.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetList.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxFilterColumn.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "engine/xlsx/XlsxTableReader.h"
#include "engine/xlsx/XmlWriter.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view TableContentType =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
constexpr std::u16string_view QueryTableContentType =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.queryTable+xml";
constexpr std::u16string_view PivotTableContentType =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml";
constexpr std::u16string_view PivotCacheContentType =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml";
constexpr std::u16string_view TimelineContentType = u"application/vnd.ms-excel.timeline+xml";
// The timeline and slicer relationship types are fixed here, while those of tables, query tables,
// pivot tables and pivot caches come from FNamespaces.
constexpr std::u16string_view TableWriterTimelineRel =
    u"http://schemas.microsoft.com/office/2011/relationships/timeline";
constexpr std::u16string_view TimelineCacheContentType = u"application/vnd.ms-excel.timelineCache+xml";
constexpr std::u16string_view TimelineCacheRel =
    u"http://schemas.microsoft.com/office/2011/relationships/timelineCache";
constexpr std::u16string_view SlicerContentType = u"application/vnd.ms-excel.slicer+xml";
constexpr std::u16string_view TableWriterSlicerRel = u"http://schemas.microsoft.com/office/2007/relationships/slicer";
constexpr std::u16string_view SlicerCacheContentType = u"application/vnd.ms-excel.slicerCache+xml";
constexpr std::u16string_view SlicerCacheRel = u"http://schemas.microsoft.com/office/2007/relationships/slicerCache";
constexpr std::u16string_view TableWriterX14Ns = u"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
constexpr std::u16string_view TableWriterX15Ns = u"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";

// Null both for a sheet without tables and for one whose tables object is of another type, so
// callers test the result before use. The const covers the container only: WriteTableSubParts
// still gets a changeable table from it.
const TSheetTables* SheetTablesOf(TSheet& sheet) {
    return dynamic_cast<const TSheetTables*>(sheet.Tables());
}

// Codes count from 1: 1 gives sum, 9 gives custom. Zero and anything else outside 1 to 9 gives the
// empty text, so the array is not read out of bounds.
std::u16string TotalsRowFunctionText(std::int32_t function) {
    static constexpr std::u16string_view names[] = {u"sum",       u"min",    u"max", u"average", u"count",
                                                    u"countNums", u"stdDev", u"var", u"custom"};
    return function >= 1 && function <= 9 ? std::u16string(names[function - 1]) : std::u16string();
}

std::u16string TableTypeText(std::int32_t type) {
    return type == 1 ? u"xml" : type == 2 ? u"queryTable" : u"";
}

// Column names follow the header cells: a header text that names one column is taken, others keep the
// stored name (a save must not fail on a header the user emptied).
void RefreshColumnNames(TXlsxTable& table, TCellList& cells) {
    // Without a header row there are no cells to take names from, and the cells map to columns by
    // position, so the counts must agree: a table from column 2 to column 4 needs exactly 3
    // columns.
    if (table.HeaderRowCount < 1 || table.Columns.Count() != table.LastCol - table.FirstCol + 1) return;
    std::vector<std::u16string> names;
    for (std::int32_t c = table.FirstCol; c <= table.LastCol; ++c) {
        std::int32_t xf = 0;
        TCellValue value;
        cells.GetValue(table.FirstRow, c, -1, xf, value);
        // A header cell holding a number, a date or nothing counts as empty here, which ends the
        // refresh below.
        names.push_back(value.IsString() ? value.AsStringValue().Value() : std::u16string());
    }
    // All or nothing: one empty header, or two that compare equal, leaves the stored names of the
    // whole table as they were. The names are therefore checked completely before the first one is
    // assigned.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) return;
        for (std::size_t j = 0; j < i; ++j)
            if (StringEquals(names[i], names[j], 5)) return;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        table.Columns.GetItem(static_cast<std::int32_t>(i)).Name = names[i];
}

// Copies the root attributes kept from reading, with two exceptions. Namespace declarations,
// prefixed or default, are left out, and an unprefixed cacheId takes its value from GetId()
// instead of the kept text, so it follows the id the object has now.
void WriteRootAttributes(TOpenXmlWriter& w, const TXlsxPivot& pivot) {
    for (const TPivotAttribute& a : pivot.Attributes) {
        if (a.Prefix == u"xmlns" || (a.Prefix.empty() && a.LocalName == u"xmlns")) continue;
        if (a.LocalName == u"cacheId" && a.NamespaceUri.empty()) {
            w.WriteAttributeInt64(u"cacheId", pivot.GetId());
            continue;
        }
        if (a.NamespaceUri.empty())
            w.WriteAttributeEx(a.LocalName, a.Value, false);
        else
            w.WriteAttributeFull(a.Prefix, a.NamespaceUri, a.Value, a.LocalName);
    }
}

// The worksheet source of a cache or of a consolidation's range set.
void WritePivotSourceAttributes(TXmlWriter& xml, const TWorksheetSource& source) {
    // Each attribute appears only if its value is there, so a source given by a defined name alone
    // has a name but no ref or sheet.
    if (source.Ref.Valid) xml.WriteAttributeString(u"ref", XlsxRangeToText(source.Ref, false));
    if (!source.Name.empty()) xml.WriteAttributeString(u"name", source.Name);
    if (!source.Sheet.empty()) xml.WriteAttributeString(u"sheet", source.Sheet);
}

// Rebuilds the cacheSource element from its parsed fields. The children go out in a fixed order:
// worksheetSource, consolidation, then the elements that were kept as text.
void WritePivotCacheSource(TXmlWriter& xml, const TCacheSourceRecord& record) {
    xml.WriteStartElement(u"cacheSource");
    xml.WriteAttributeString(u"type", record.SourceType);
    if (record.ConnectionId > 0) xml.WriteAttributeString(u"connectionId", IntToStrInv(record.ConnectionId));
    xml.WriteRaw(u"");
    if (record.WorksheetSource) {
        xml.WriteStartElement(u"worksheetSource");
        WritePivotSourceAttributes(xml, *record.WorksheetSource);
        xml.WriteEndElement();
    }
    if (const TConsolidation* consolidation = record.Consolidation.get()) {
        xml.WriteStartElement(u"consolidation");
        xml.WriteAttributeString(u"autoPage", consolidation->AutoPage ? u"1" : u"0");
        // Pages is already XML text and goes in unescaped. It has to stand before rangeSets, as
        // the schema orders the children of consolidation.
        xml.WriteRaw(consolidation->Pages);
        if (!consolidation->RangeSets.empty()) {
            xml.WriteStartElement(u"rangeSets");
            xml.WriteAttributeString(u"count", IntToStrInv(static_cast<std::int64_t>(consolidation->RangeSets.size())));
            for (const TRangeSet& set : consolidation->RangeSets) {
                xml.WriteStartElement(u"rangeSet");
                // The array counts from 0 and the attributes from 1, so Items[0] = 2 becomes
                // i1="2". A negative entry means the attribute is absent, while 0 is a real index
                // and is written.
                for (int i = 0; i < 4; ++i)
                    if (set.Items[i] >= 0)
                        xml.WriteAttributeString(u"i" + IntToStrInv(i + 1), IntToStrInv(set.Items[i]));
                WritePivotSourceAttributes(xml, set.Source);
                xml.WriteEndElement();
            }
            xml.WriteEndElement();
        }
        xml.WriteEndElement();
    }
    if (record.KeptElements)
        for (std::size_t i = 0; i < record.KeptElements->Count(); ++i)
            xml.WriteRaw(record.KeptElements->Item(i).Xml);
    xml.WriteEndElement();
}

// The ref and the three first-row and first-column offsets are written even when they are 0; the
// two page counts are left out at 0, which is what their absence means in the format.
void WritePivotLocation(TXmlWriter& xml, const TXlsxPivotLocationRecord& record) {
    xml.WriteStartElement(u"location");
    xml.WriteAttributeString(u"ref", XlsxRangeToText(record.Ref, false));
    xml.WriteAttributeString(u"firstHeaderRow", IntToStrInv(record.FirstHeaderRow));
    xml.WriteAttributeString(u"firstDataRow", IntToStrInv(record.FirstDataRow));
    xml.WriteAttributeString(u"firstDataCol", IntToStrInv(record.FirstDataCol));
    if (record.RowPageCount != 0) xml.WriteAttributeString(u"rowPageCount", IntToStrInv(record.RowPageCount));
    if (record.ColPageCount != 0) xml.WriteAttributeString(u"colPageCount", IntToStrInv(record.ColPageCount));
    xml.WriteEndElement();
}

// Shared by pivot tables and cache definitions. The attributes must follow the root's start at
// once, because none can be added after the first child record.
void WritePivot(TOpenXmlWriter& w, const TXlsxPivot& pivot, std::u16string_view root, bool cache) {
    w.WriteStartPartRoot(root, true);
    WriteRootAttributes(w, pivot);
    // A cache definition asks the application that opens the file to refresh it, so the pivot data
    // is rebuilt from the source. Pivot tables do not get these attributes.
    if (cache) {
        w.WriteAttribute(u"refreshOnLoad", u"1");
        w.WriteAttribute(u"upgradeOnRefresh", u"1");
    }
    // The parsed records from their fields, the others as they were read; empty elements end in "/>".
    TXmlWriter& xml = w.ElementWriter();
    // The setting belongs to the writer, which goes on to write other parts, so it is switched off
    // again once the records are done.
    xml.SetCompactEmptyElements(true);
    // Records keep their stored order, which is the order of the elements in the part. Only cache
    // sources and locations are rebuilt from fields; a change to any other kind of record must be
    // made in its Xml to reach the file.
    for (const auto& record : pivot.Records) {
        if (const auto* source = dynamic_cast<const TCacheSourceRecord*>(record.get()))
            WritePivotCacheSource(xml, *source);
        else if (const auto* location = dynamic_cast<const TXlsxPivotLocationRecord*>(record.get()))
            WritePivotLocation(xml, *location);
        else
            xml.WriteRaw(record->Xml);
    }
    xml.SetCompactEmptyElements(false);
    w.WriteEndPartRoot();
}

} // namespace

// Writes just the references inside the sheet part; the table parts follow in WriteTableSubParts.
// Both walk the same list and take the next number for each table, so WriteTableSubParts has to
// start from the counter value this method started from. With a counter of 2 and three tables,
// both use 3, 4 and 5.
void TXlsxRecordWriter::WriteTableParts(TSheet& sheet, std::int32_t& relationshipCounter) {
    const TSheetTables* tables = SheetTablesOf(sheet);
    if (!tables || tables->Tables.Count() == 0) return;
    TOpenXmlWriter& w = Writer();
    w.WriteStartElementEx(u"tableParts", false);
    w.WriteAttributeInt(u"count", tables->Tables.Count());
    for (std::int32_t i = 0; i < tables->Tables.Count(); ++i) {
        w.WriteStartElementEx(u"tablePart", false);
        w.WriteRelationshipIdAttribute(u"id", ++relationshipCounter);
        w.WriteEndElement();
    }
    w.WriteEndElement();
}

// Creates the parts behind the ids that the sheet's XML already names. The order of tables, pivot
// tables, timelines, 2010 slicers and 2013 slicers is a contract with WriteTableParts and
// WriteSheetSlicerAndTimelineLists: moving a loop, or skipping an item in one place only, makes
// ids point at the wrong parts.
void TXlsxRecordWriter::WriteTableSubParts(TSheet& sheet, std::u16string_view sheetPart,
                                           std::int32_t& relationshipCounter) {
    const TSheetTables* tables = SheetTablesOf(sheet);
    if (!tables) return;
    TOpenXmlWriter& w = Writer();
    for (std::int32_t i = 0; i < tables->Tables.Count(); ++i) {
        TXlsxTable& table = tables->Tables.GetItem(i);
        // Must come before WriteTable, which writes the column names. It changes the workbook's
        // own table, so the new names remain after the save.
        RefreshColumnNames(table, sheet.Cells());
        // Part numbers come from a counter of the writer that goes on from sheet to sheet, which
        // keeps the names distinct in the package. The relationship number counts separately,
        // within the sheet part.
        const std::u16string name = u"/xl/tables/table" + IntToStrInv(++FTableCounter) + u".xml";
        w.CreatePart(name, TableContentType);
        w.AddRelationshipToCurrentPart(sheetPart, FNamespaces->TableRel, ++relationshipCounter);
        WriteTable(table);
        if (table.QueryTable) {
            // The query table hangs on the table part, not on the sheet, so it takes number 1
            // among the table's relationships and leaves the sheet's counter alone.
            const std::u16string query = u"/xl/queryTables/queryTable" + IntToStrInv(++FQueryTableCounter) + u".xml";
            w.CreatePart(query, QueryTableContentType);
            w.AddRelationshipToCurrentPart(name, FNamespaces->QueryTableRel, 1);
            w.WriteStartDocument(true);
            w.WriteRaw(table.QueryTable->Xml);
        }
    }
    for (std::int32_t i = 0; i < tables->PivotTables.Count(); ++i) {
        const TXlsxPivotTable& pivot = tables->PivotTables.GetItem(i);
        // Tests the same condition as WrittenPivotTables. A skipped pivot table uses up neither a
        // part number nor a relationship number, and the ids of the timelines and slicers after it
        // rely on that.
        if (!pivot.HasAttributes || !pivot.Cache) continue;
        const std::u16string name = u"/xl/pivotTables/pivotTable" + IntToStrInv(++FPivotTableCounter) + u".xml";
        w.CreatePart(name, PivotTableContentType);
        w.AddRelationshipToCurrentPart(sheetPart, FNamespaces->PivotTableRel, ++relationshipCounter);
        // The table links its cache definition.
        const auto at = FPivotCacheParts.find(pivot.Cache);
        if (at != FPivotCacheParts.end())
            w.AddRelationship(name, u"../pivotCache/" + at->second.substr(at->second.rfind(u'/') + 1),
                              w.GetRelationshipId(1), FNamespaces->PivotCacheDefinitionRel, TTargetMode::Internal);
        WritePivot(w, pivot, u"pivotTableDefinition", false);
    }
    for (std::int32_t i = 0; i < tables->Timelines.Count(); ++i) {
        const std::u16string name = u"/xl/timelines/timeline" + IntToStrInv(++FTimelineCounter) + u".xml";
        w.CreatePart(name, TimelineContentType);
        w.AddRelationshipToCurrentPart(sheetPart, TableWriterTimelineRel, ++relationshipCounter);
        w.WriteStartDocument(true);
        w.WriteRaw(tables->Timelines.GetItem(i).Xml);
    }
    // The two slicer lists share one part counter and one run of relationship numbers, the 2010
    // list first.
    for (const auto* list : {&tables->Slicers2010, &tables->Slicers2013})
        for (const std::u16string& xml : *list) {
            const std::u16string name = u"/xl/slicers/slicer" + IntToStrInv(++FSlicerCounter) + u".xml";
            w.CreatePart(name, SlicerContentType);
            w.AddRelationshipToCurrentPart(sheetPart, TableWriterSlicerRel, ++relationshipCounter);
            w.WriteStartDocument(true);
            w.WriteRaw(xml);
        }
}

namespace {

// Pivot tables that get a part: those with their root and a cache.
std::int32_t WrittenPivotTables(const TSheetTables& tables) {
    // The condition has to stay the same as the skip in WriteTableSubParts, since the count
    // predicts how many relationship numbers the pivot tables take there.
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < tables.PivotTables.Count(); ++i) {
        const TXlsxPivotTable& pivot = tables.PivotTables.GetItem(i);
        if (pivot.HasAttributes && pivot.Cache) ++count;
    }
    return count;
}

// An "ext" element declaring its prefix, with the prefix as the writer's default inside.
template <class F>
void WriteExt(TOpenXmlWriter& w, std::u16string_view uri, std::u16string_view prefix, std::u16string_view ns,
              F&& body) {
    // The body may change the default prefix and leave it so, as the 2013 slicer lists do. The
    // caller's prefix is saved here and put back after the body, so the next sibling starts from
    // the right one.
    const std::u16string outer = w.DefaultPrefix();
    w.WriteStartElementEx(u"ext", false);
    w.WriteAttributeFull(u"xmlns", u"", ns, prefix);
    w.WriteAttribute(u"uri", uri);
    w.SetDefaultPrefix(std::u16string(prefix));
    body();
    w.SetDefaultPrefix(outer);
    w.WriteEndElement();
}

// A list element holding one element per relationship id, first to first + count - 1.
void WriteLinkList(TOpenXmlWriter& w, std::u16string_view list, std::u16string_view item, std::int32_t first,
                   std::size_t count, bool declareX14) {
    // The ids are consecutive: first 7 and count 3 give 7, 8 and 9. The caller must pass the
    // number at which the matching parts are linked. declareX14 is for a list inside an extension
    // that declares only x15.
    w.WriteStartElementEx(list, false);
    if (declareX14) w.WriteAttributeFull(u"xmlns", u"", TableWriterX14Ns, u"x14");
    for (std::size_t k = 0; k < count; ++k) {
        w.WriteStartElementEx(item, false);
        w.WriteRelationshipIdAttribute(u"id", first + static_cast<std::int32_t>(k));
        w.WriteEndElement();
    }
    w.WriteEndElement();
}

} // namespace

// Tests the same three lists that WriteSheetSlicerAndTimelineLists writes from, so a true result
// means that method has at least one extension to write.
bool TXlsxRecordWriter::HasSlicersOrTimelines(TSheet& sheet) const {
    const TSheetTables* tables = SheetTablesOf(sheet);
    return tables && (tables->Timelines.Count() > 0 || !tables->Slicers2010.empty() || !tables->Slicers2013.empty());
}

// The counter is taken by value because this only predicts numbers that WriteTableSubParts hands
// out later. It must already include the sheet's tables, which are not added here, so it is the
// value WriteTableParts leaves behind.
void TXlsxRecordWriter::WriteSheetSlicerAndTimelineLists(TSheet& sheet, std::int32_t relationshipCounter) {
    const TSheetTables* tables = SheetTablesOf(sheet);
    if (!tables) return;
    TOpenXmlWriter& w = Writer();
    // The numbers WriteTableSubParts gives: pivot tables, timelines, then the slicers of both lists.
    const std::int32_t timelines = relationshipCounter + WrittenPivotTables(*tables) + 1;
    // With a counter of 4, two written pivot tables, one timeline and two 2010 slicers, the
    // timeline has id 7, the 2010 slicers 8 and 9, and the 2013 slicers start at 10.
    const std::int32_t slicers2010 = timelines + tables->Timelines.Count();
    const std::int32_t slicers2013 = slicers2010 + static_cast<std::int32_t>(tables->Slicers2010.size());
    if (!tables->Slicers2010.empty())
        WriteExt(w, XlsxSlicerList2010Uri, u"x14", TableWriterX14Ns,
                 [&] { WriteLinkList(w, u"slicerList", u"slicer", slicers2010, tables->Slicers2010.size(), false); });
    if (!tables->Slicers2013.empty())
        WriteExt(w, XlsxSlicerList2013Uri, u"x15", TableWriterX15Ns, [&] {
            // The 2013 extension is an x15 one, but its slicerList and slicer elements belong to
            // x14. The default prefix is switched before the list starts, and the list declares
            // x14 itself.
            w.SetDefaultPrefix(u"x14");
            WriteLinkList(w, u"slicerList", u"slicer", slicers2013, tables->Slicers2013.size(), true);
        });
    if (tables->Timelines.Count() > 0)
        WriteExt(w, XlsxTimelineRefsUri, u"x15", TableWriterX15Ns, [&] {
            // Timelines have lower ids than the slicers although their extension comes last; the
            // ids follow the order of the parts, not that of the extensions.
            WriteLinkList(w, u"timelineRefs", u"timelineRef", timelines,
                          static_cast<std::size_t>(tables->Timelines.Count()), false);
        });
}

// k counts from 0 over the 2010 and 2013 slicer caches together. If the XML maps part has number
// 10, then 11 stays free and the first slicer cache gets 12.
std::int32_t TXlsxRecordWriter::SlicerCacheRelationship(std::int32_t k) const {
    // The number after the XML maps part stays free.
    return XmlMapsRelationship() + 2 + k;
}

std::int32_t TXlsxRecordWriter::TimelineCacheRelationship(std::int32_t k) const {
    // After the slicer caches of both lists, again leaving one number free.
    const auto* tables = dynamic_cast<const TWorkbookTables*>(FWorkbook->Globals().Tables.get());
    const std::size_t slicers = tables ? tables->SlicerCaches2010.size() + tables->SlicerCaches2013.size() : 0;
    // With the first slicer cache at 12 and three of them in all, 12 to 14 are taken, 15 stays
    // free and timeline cache 0 gets 16. Without workbook tables the slicer count is 0.
    return SlicerCacheRelationship(static_cast<std::int32_t>(slicers)) + 1 + k;
}

// Creates the cache parts that WriteWorkbookExtLst refers to. Both work out the ids through
// SlicerCacheRelationship and TimelineCacheRelationship, so neither depends on running before the
// other, provided the cache lists do not change in between.
void TXlsxRecordWriter::WriteSlicerAndTimelineCacheParts() {
    const auto* tables = dynamic_cast<const TWorkbookTables*>(Globals().Tables.get());
    if (!tables) return;
    TOpenXmlWriter& w = Writer();
    std::int32_t k = 0, slicer = 0, timeline = 0;
    for (const auto* list : {&tables->SlicerCaches2010, &tables->SlicerCaches2013})
        for (const std::u16string& xml : *list) {
            w.CreatePart(u"/xl/slicerCaches/slicerCache" + IntToStrInv(++slicer) + u".xml", SlicerCacheContentType);
            // k runs on from the 2010 list into the 2013 list without a restart, as the 2013 ids
            // in WriteWorkbookExtLst expect.
            w.AddRelationshipToCurrentPart(WorkbookPartName(), SlicerCacheRel, SlicerCacheRelationship(k++));
            w.WriteStartDocument(true);
            w.WriteRaw(xml);
        }
    for (const std::u16string& xml : tables->TimelineCaches) {
        w.CreatePart(u"/xl/timelineCaches/timelineCache" + IntToStrInv(++timeline) + u".xml", TimelineCacheContentType);
        // The counter was already raised for the part name, so one is taken off to get the 0-based
        // index.
        w.AddRelationshipToCurrentPart(WorkbookPartName(), TimelineCacheRel, TimelineCacheRelationship(timeline - 1));
        w.WriteStartDocument(true);
        w.WriteRaw(xml);
    }
}

// Puts together the workbook's extLst from the pivot, slicer and timeline caches and the
// extensions kept as text. PreparePivotCaches must have run, because only caches with an entry in
// FPivotCacheParts are listed.
void TXlsxRecordWriter::WriteWorkbookExtLst() {
    const auto* tables = dynamic_cast<const TWorkbookTables*>(Globals().Tables.get());
    const std::u16string& kept = Globals().KeptWorkbookExtensions;
    const std::size_t slicers2010 = tables ? tables->SlicerCaches2010.size() : 0;
    const std::size_t slicers2013 = tables ? tables->SlicerCaches2013.size() : 0;
    const std::size_t timelines = tables ? tables->TimelineCaches.size() : 0;
    // True once one cache of the list has a part and, for timelines, also has the flag. A list
    // whose caches were all passed over thus gets no extension, rather than an empty element.
    const auto written = [&](const TXlsxPivotCacheList& list, bool forTimelines) {
        for (std::int32_t i = 0; i < list.Count(); ++i)
            if (FPivotCacheParts.count(&list.GetItem(i)) && (!forTimelines || list.GetItem(i).ForTimelines))
                return true;
        return false;
    };
    const bool pivots2010 = tables && written(tables->PivotCaches2010, false);
    const bool pivots2013 = tables && written(tables->PivotCaches2013, false);
    // Caches used by timelines have no list of their own; they are flagged entries of the main
    // list, which is why that list is searched.
    const bool timelinePivots = tables && written(tables->PivotCaches, true);
    // With nothing to list and nothing kept, the extLst element is left out altogether.
    if (kept.empty() && slicers2010 + slicers2013 + timelines == 0 && !pivots2010 && !pivots2013 && !timelinePivots)
        return;
    TOpenXmlWriter& w = Writer();
    w.WriteStartElementEx(u"extLst", false);
    const std::int32_t first = SlicerCacheRelationship(0);
    if (pivots2010)
        WriteExt(w, XlsxPivotCaches2010Uri, u"x14", TableWriterX14Ns, [&] {
            w.WriteStartElementEx(u"pivotCaches", false);
            // The 2010 and 2013 lists are written whole, whatever their flags say; the timelines'
            // list below picks by flag.
            WritePivotCacheItems(tables->PivotCaches2010, true, false);
            w.WriteEndElement();
        });
    if (slicers2010 > 0)
        WriteExt(w, XlsxSlicerCaches2010Uri, u"x14", TableWriterX14Ns,
                 [&] { WriteLinkList(w, u"slicerCaches", u"slicerCache", first, slicers2010, false); });
    if (pivots2013)
        WriteExt(w, XlsxPivotCaches2013Uri, u"x15", TableWriterX15Ns, [&] {
            w.WriteStartElementEx(u"pivotCaches", false);
            WritePivotCacheItems(tables->PivotCaches2013, true, false);
            w.WriteEndElement();
        });
    if (timelinePivots)
        WriteExt(w, XlsxTimelinePivotCachesUri, u"x15", TableWriterX15Ns, [&] {
            w.WriteStartElementEx(u"timelineCachePivotCaches", false);
            WritePivotCacheItems(tables->PivotCaches, false, true);
            w.WriteEndElement();
        });
    if (timelines > 0)
        WriteExt(w, XlsxTimelineCacheRefsUri, u"x15", TableWriterX15Ns, [&] {
            WriteLinkList(w, u"timelineCacheRefs", u"timelineCacheRef", TimelineCacheRelationship(0), timelines, false);
        });
    if (slicers2013 > 0)
        WriteExt(w, XlsxSlicerCaches2013Uri, u"x15", TableWriterX15Ns, [&] {
            // Here the list element is in x15 and only its items are in x14, so the prefix changes
            // after the list has started. WriteLinkList writes list and items under one prefix, so
            // it does not fit this case.
            w.WriteStartElementEx(u"slicerCaches", false);
            w.WriteAttributeFull(u"xmlns", u"", TableWriterX14Ns, u"x14");
            w.SetDefaultPrefix(u"x14");
            for (std::size_t k = 0; k < slicers2013; ++k) {
                w.WriteStartElementEx(u"slicerCache", false);
                // Continues behind the 2010 caches: with first at 12 and two 2010 caches, the 2013
                // ones start at 14.
                w.WriteRelationshipIdAttribute(u"id", first + static_cast<std::int32_t>(slicers2010 + k));
                w.WriteEndElement();
            }
            w.WriteEndElement();
        });
    if (!kept.empty()) w.WriteRaw(kept);
    w.WriteEndElement();
}

// Writes the whole table part. The children follow the order the table schema demands: autoFilter,
// sortState, tableColumns, tableStyleInfo, then extensions. The last argument of the Def calls is
// the attribute's default, such as one header row, no totals row, or -1 for a format id that is
// not set.
void TXlsxRecordWriter::WriteTable(TXlsxTable& table) {
    TOpenXmlWriter& w = Writer();
    w.WriteStartPartRoot(u"table", false);
    w.WriteAttributeIntDef(u"id", table.Id, -1);
    w.WriteAttribute(u"name", table.Name);
    w.WriteAttributeEx(u"displayName", table.DisplayName, false);
    w.WriteAttribute(u"comment", table.Comment);
    w.WriteAttributeRange(u"ref", table.GetRange(), false);
    w.WriteAttribute(u"tableType", TableTypeText(table.TableType));
    w.WriteAttributeIntDef(u"headerRowCount", table.HeaderRowCount, 1);
    w.WriteAttributeBoolDef(u"insertRow", table.InsertRow, false);
    w.WriteAttributeBoolDef(u"insertRowShift", table.InsertRowShift, false);
    w.WriteAttributeIntDef(u"totalsRowCount", table.TotalsRowCount, 0);
    w.WriteAttributeBoolDef(u"totalsRowShown", table.TotalsRowShown, true);
    w.WriteAttributeBoolDef(u"published", table.Published, false);
    w.WriteAttributeIntDef(u"headerRowDxfId", table.HeaderRowDxfId, -1);
    w.WriteAttributeIntDef(u"dataDxfId", table.DataDxfId, -1);
    w.WriteAttributeIntDef(u"totalsRowDxfId", table.TotalsRowDxfId, -1);
    w.WriteAttributeIntDef(u"headerRowBorderDxfId", table.HeaderRowBorderDxfId, -1);
    w.WriteAttributeIntDef(u"tableBorderDxfId", table.TableBorderDxfId, -1);
    w.WriteAttributeIntDef(u"totalsRowBorderDxfId", table.TotalsRowBorderDxfId, -1);
    w.WriteAttribute(u"headerRowCellStyle", table.HeaderRowCellStyle);
    w.WriteAttribute(u"dataCellStyle", table.DataCellStyle);
    w.WriteAttribute(u"totalsRowCellStyle", table.TotalsRowCellStyle);
    w.WriteAttributeIntDef(u"connectionId", table.ConnectionId, -1);
    // A filter without a valid range is left out whole, along with its column criteria, as there
    // is no ref to give it.
    if (table.AutoFilter && table.AutoFilter->Range.Valid) {
        w.WriteStartElementEx(u"autoFilter", false);
        w.WriteAttributeRange(u"ref", table.AutoFilter->Range, false);
        for (const auto& column : table.AutoFilter->FilterColumns)
            WriteXlsxFilterColumn(w, *column);
        w.WriteFutureStorage(table.AutoFilter->FutureStorage.get());
        w.WriteEndElement();
    }
    // The sort state is kept as XML text and goes out unchanged, so its references are those the
    // text holds.
    if (table.SortState && !table.SortState->Xml.empty()) w.WriteRaw(table.SortState->Xml);
    w.WriteStartElementEx(u"tableColumns", false);
    w.WriteAttributeInt(u"count", table.Columns.Count());
    for (std::int32_t i = 0; i < table.Columns.Count(); ++i) {
        const TXlsxTableColumn& column = table.Columns.GetItem(i);
        w.WriteStartElementEx(u"tableColumn", false);
        w.WriteAttributeInt(u"id", column.Id);
        w.WriteAttribute(u"uniqueName", column.UniqueName);
        w.WriteAttributeEx(u"name", column.Name, false);
        w.WriteAttribute(u"totalsRowFunction", TotalsRowFunctionText(column.TotalsRowFunction));
        w.WriteAttribute(u"totalsRowLabel", column.TotalsRowLabel);
        w.WriteAttributeIntDef(u"queryTableFieldId", column.QueryTableFieldId, -1);
        w.WriteAttributeIntDef(u"headerRowDxfId", column.HeaderRowDxfId, -1);
        w.WriteAttributeIntDef(u"dataDxfId", column.DataDxfId, -1);
        w.WriteAttributeIntDef(u"totalsRowDxfId", column.TotalsRowDxfId, -1);
        w.WriteAttribute(u"headerRowCellStyle", column.HeaderRowCellStyle);
        w.WriteAttribute(u"dataCellStyle", column.DataCellStyle);
        w.WriteAttribute(u"totalsRowCellStyle", column.TotalsRowCellStyle);
        // The formulas come before xmlColumnPr, and the column's extensions after it, as the
        // schema orders them.
        WriteTableFormula(u"calculatedColumnFormula", column.CalculatedColumnFormula.get(), table);
        WriteTableFormula(u"totalsRowFormula", column.TotalsRowFormula.get(), table);
        if (column.XmlColumnPr) {
            const TTableColumnXmlProp& p = *column.XmlColumnPr;
            w.WriteStartElementEx(u"xmlColumnPr", false);
            w.WriteAttributeIntDef(u"mapId", p.MapId, 0);
            w.WriteAttribute(u"xpath", p.XPath);
            w.WriteAttributeBoolDef(u"denormalized", p.Denormalized, false);
            w.WriteAttribute(u"xmlDataType", p.XmlDataType);
            w.WriteFutureStorage(p.FutureStorage.get());
            w.WriteEndElement();
        }
        w.WriteFutureStorage(column.FutureStorage.get());
        w.WriteEndElement();
    }
    w.WriteEndElement();
    if (table.StyleInfo) {
        const TTableStyleInfo& s = *table.StyleInfo;
        w.WriteStartElementEx(u"tableStyleInfo", false);
        w.WriteAttribute(u"name", s.Name);
        w.WriteAttributeBool(u"showFirstColumn", s.ShowFirstColumn);
        w.WriteAttributeBool(u"showLastColumn", s.ShowLastColumn);
        w.WriteAttributeBool(u"showRowStripes", s.ShowRowStripes);
        w.WriteAttributeBool(u"showColumnStripes", s.ShowColumnStripes);
        w.WriteEndElement();
    }
    w.WriteFutureStorage(table.FutureStorage.get());
    w.WriteEndPartRoot();
}

// Writes nothing for a missing or empty formula, so the caller can pass both formulas of a column
// without testing them.
void TXlsxRecordWriter::WriteTableFormula(std::u16string_view element, const TTableTotalFormula* formula,
                                          const TXlsxTable& table) {
    if (!formula || formula->IsEmpty()) return;
    TOpenXmlWriter& w = Writer();
    // The text is made for the first row below the header and the table's first column: a table
    // from row 5 with one header row gives row 6, without a header row 5. A negative header count
    // is taken as 0.
    const std::u16string text = TFormulaConvertInternalToText::AsString(
        *formula->Formula, table.FirstRow + std::max(0, table.HeaderRowCount), table.FirstCol, nullptr,
        FormulaWorkbook(), 0, true, false, false, true, 0);
    w.WriteStartElementEx(element, false);
    w.WriteAttributeBoolDef(u"array", formula->IsArray, false);
    // Formulas are stored in the file without the leading equals sign, so =SUM(A1) is written as
    // SUM(A1). The length test comes first, so an empty text is not indexed.
    w.WriteText(text.size() > 0 && text[0] == u'=' ? std::u16string_view(text).substr(1) : std::u16string_view(text));
    w.WriteEndElement();
}

// ---- pivot caches ----

void TXlsxRecordWriter::PreparePivotCaches() {
    // Decides which caches get a part and in what order; the other pivot methods here look up this
    // result and must run after it. Clearing both containers first keeps entries of an earlier
    // save from lingering.
    FPivotCacheParts.clear();
    FPivotCacheOrder.clear();
    auto* tables = dynamic_cast<TWorkbookTables*>(Globals().Tables.get());
    if (!tables) return;
    TSheetList& sheets = Workbook().Sheets();
    // The pivot tables of every sheet are prepared before the purge of the main list, and the
    // addresses are collected after it. Those addresses are the keys for the rest of the save, so
    // the cache lists must not change until the parts are written.
    for (std::int32_t i = 0; i < sheets.Count(); ++i)
        if (auto* sheetTables = dynamic_cast<TSheetTables*>(sheets.GetItem(i).Tables()))
            sheetTables->PivotTables.PrepareForSave();
    tables->PivotCaches.PurgeUnused();
    // Flagged again for this save: PurgeUnused cleared the flags of the caches it kept.
    for (const TXlsxPivotCacheList* list : {&tables->PivotCaches, &tables->PivotCaches2010, &tables->PivotCaches2013})
        for (std::int32_t i = 0; i < list->Count(); ++i) {
            const TXlsxPivotCache& cache = list->GetItem(i);
            // A cache whose root was not read, or whose id is negative, gets no part, and so no
            // list item and no link from a pivot table.
            if (!cache.HasAttributes || cache.CacheId < 0) continue;
            FPivotCacheOrder.push_back(&cache);
            // The size is taken after the push, so position 0 is named pivotCacheDefinition1.xml.
            // The numbers run on through the three lists.
            FPivotCacheParts[&cache] = u"/xl/pivotCache/pivotCacheDefinition" +
                                       IntToStrInv(static_cast<std::int64_t>(FPivotCacheOrder.size())) + u".xml";
        }
}

// position is the 0-based index in FPivotCacheOrder. If two custom data parts take 8 and 9,
// position 0 gets 10 and position 1 gets 11.
std::int32_t TXlsxRecordWriter::PivotCacheRelationship(std::int32_t position) const {
    // Right after the custom XML items and the custom data parts.
    return CustomXmlRelationship(CustomXmlCount()) + CustomDataCount() + position;
}

// With all set, both flags are ignored; otherwise forTimelines chooses the flag that lets a cache
// in. A cache with both flags is listed twice, in pivotCaches and in the timelines' list, with the
// same id and relationship.
void TXlsxRecordWriter::WritePivotCacheItems(const TXlsxPivotCacheList& list, bool all, bool forTimelines) {
    TOpenXmlWriter& w = Writer();
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        const TXlsxPivotCache& cache = list.GetItem(i);
        if (!all && !(forTimelines ? cache.ForTimelines : cache.InPivotCaches)) continue;
        const auto at = std::find(FPivotCacheOrder.begin(), FPivotCacheOrder.end(), &cache);
        // Caches that PreparePivotCaches passed over have no part, so an item for them would refer
        // to a relationship that is not written.
        if (at == FPivotCacheOrder.end()) continue;
        // The items of every list are in the main namespace.
        w.WriteStartElementNs(u"pivotCache", u"", u"", false);
        w.WriteAttributeInt64(u"cacheId", cache.CacheId);
        // The id depends on the place in the order shared by all lists, not on the index in this
        // one; WritePivotCacheParts links the part with the same position.
        w.WriteRelationshipIdAttribute(
            u"id", PivotCacheRelationship(static_cast<std::int32_t>(at - FPivotCacheOrder.begin())));
        w.WriteEndElement();
    }
}

void TXlsxRecordWriter::WritePivotCacheList() {
    auto* tables = dynamic_cast<TWorkbookTables*>(Globals().Tables.get());
    if (!tables) return;
    // Looks ahead with the same two conditions WritePivotCacheItems applies, so the pivotCaches
    // element is started only when it will have at least one item.
    bool any = false;
    for (std::int32_t i = 0; i < tables->PivotCaches.Count(); ++i)
        if (tables->PivotCaches.GetItem(i).InPivotCaches && FPivotCacheParts.count(&tables->PivotCaches.GetItem(i)))
            any = true;
    if (!any) return;
    TOpenXmlWriter& w = Writer();
    w.WriteStartElementEx(u"pivotCaches", false);
    WritePivotCacheItems(tables->PivotCaches, false, false);
    w.WriteEndElement();
}

void TXlsxRecordWriter::WritePivotCacheParts() {
    TOpenXmlWriter& w = Writer();
    // Going through FPivotCacheOrder by position gives each part the relationship number its list
    // items already use. The at() lookup finds every cache, since both containers are filled
    // together.
    for (std::size_t position = 0; position < FPivotCacheOrder.size(); ++position) {
        const TXlsxPivotCache& cache = *FPivotCacheOrder[position];
        w.CreatePart(FPivotCacheParts.at(&cache), PivotCacheContentType);
        w.AddRelationshipToCurrentPart(WorkbookPartName(), FNamespaces->PivotCacheDefinitionRel,
                                       PivotCacheRelationship(static_cast<std::int32_t>(position)));
        WritePivot(w, cache, u"pivotCacheDefinition", true);
    }
}

} // namespace sorvelin::engine
