/*
 * Loads tables, pivot tables, timelines and slicers of a sheet, together with the workbook caches
 * they rest on. Pivot caches take two steps: the lists are first gathered as entries, and the
 * parts are opened from them later. They must be loaded before the sheets, because a pivot table
 * looks up its cache by id while it is read. One forward-moving reader serves all functions, so
 * attributes are taken before children and an opened part is left again before the next one. Much
 * of what is not parsed into fields is held as XML text.
 */
#include "engine/xlsx/XlsxTableReader.h"

#include "engine/features/XlsxTableList.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/TextUtils.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/KeptXml.h"
#include "engine/xlsx/OpenXmlAttributes.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/XlsxFilterColumn.h"
#include "engine/xlsx/XlsxWorkbookReader.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view TimelineRel = u"http://schemas.microsoft.com/office/2011/relationships/timeline";
constexpr std::u16string_view SlicerRel = u"http://schemas.microsoft.com/office/2007/relationships/slicer";
// Slicer parts and slicer cache parts are opened with this namespace for the 2010 and the 2013
// lists alike; timeline caches use X15Ns.
constexpr std::u16string_view TableReaderX14Ns = u"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
constexpr std::u16string_view X15Ns = u"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";

// An absent or unknown type gives 0, the same as an ordinary worksheet table.
std::int32_t ParseTableType(std::u16string_view text) {
    if (text == u"xml") return 1;
    if (text == u"queryTable") return 2;
    return 0;
}

// The result is the place in the array plus one, so "sum" gives 1, "average" 4 and "custom" 9.
// Reordering the names would change the stored numbers. Absent or unknown text gives 0.
std::int32_t ParseTotalsRowFunction(std::u16string_view text) {
    static constexpr std::u16string_view names[] = {u"sum",       u"min",    u"max", u"average", u"count",
                                                    u"countNums", u"stdDev", u"var", u"custom"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (text == names[i]) return static_cast<std::int32_t>(i) + 1;
    return 0;
}

// Parses one table element. The reader and the formula workbook are borrowed and must outlive the
// object; the workbook may be null, in which case the column formulas are not loaded.
class TTablePartReader {
public:
    TTablePartReader(TOpenXmlReader& reader, IFormulaWorkbook* formulas, std::int32_t sheetIndex)
        : FReader(reader), FFormulas(formulas), FSheetIndex(sheetIndex) {}

    // The reader must stand on the table element. All attributes are read before the children,
    // both because the reader then moves on and because ReadFormula needs the range and the header
    // row count to be settled.
    std::unique_ptr<TXlsxTable> ReadTable(const TGuid& sheetGuid) {
        TOpenXmlReader& r = FReader;
        auto table = std::make_unique<TXlsxTable>();
        table->SheetGuid = sheetGuid;
        table->Id = r.GetAttributeInt(u"id", -1);
        table->Name = r.GetAttribute(u"name");
        table->DisplayName = r.GetAttribute(u"displayName");
        table->Comment = r.GetAttribute(u"comment");
        if (r.HasAttribute(u"ref")) {
            const TXlsCellRange range = r.GetAttributeRange(u"ref", false);
            // The limits are zero-based: row 1048575 and column 16383 are the last ones of an xlsx
            // sheet. A reversed or oversized reference is not applied, and the table keeps the
            // range it was created with.
            if (range.Valid && range.Top >= 0 && range.Left >= 0 && range.Top <= range.Bottom &&
                range.Left <= range.Right && range.Bottom <= 1048575 && range.Right <= 16383)
                table->SetRange(range);
        }
        table->TableType = ParseTableType(r.GetAttribute(u"tableType"));
        table->HeaderRowCount = r.GetAttributeInt(u"headerRowCount", 1);
        table->InsertRow = r.GetAttributeBool(u"insertRow", false);
        table->InsertRowShift = r.GetAttributeBool(u"insertRowShift", false);
        table->TotalsRowCount = r.GetAttributeInt(u"totalsRowCount", 0);
        table->TotalsRowShown = r.GetAttributeBool(u"totalsRowShown", true);
        table->Published = r.GetAttributeBool(u"published", false);
        table->HeaderRowDxfId = r.GetAttributeInt(u"headerRowDxfId", -1);
        table->DataDxfId = r.GetAttributeInt(u"dataDxfId", -1);
        table->TotalsRowDxfId = r.GetAttributeInt(u"totalsRowDxfId", -1);
        table->HeaderRowBorderDxfId = r.GetAttributeInt(u"headerRowBorderDxfId", -1);
        table->TableBorderDxfId = r.GetAttributeInt(u"tableBorderDxfId", -1);
        table->TotalsRowBorderDxfId = r.GetAttributeInt(u"totalsRowBorderDxfId", -1);
        table->HeaderRowCellStyle = r.GetAttribute(u"headerRowCellStyle");
        table->DataCellStyle = r.GetAttribute(u"dataCellStyle");
        table->TotalsRowCellStyle = r.GetAttribute(u"totalsRowCellStyle");
        table->ConnectionId = r.GetAttributeInt(u"connectionId", -1);
        // Counts outside the table's height would put header and totals rows outside it.
        const std::int32_t height = table->LastRow - table->FirstRow + 1;
        // For rows 0 to 4 the height is 5. A headerRowCount of 9 becomes 1, and a totalsRowCount
        // of 5 then exceeds the 4 rows left and becomes 0. The header is settled first because the
        // totals check subtracts it.
        if (table->HeaderRowCount < 0 || table->HeaderRowCount > height) table->HeaderRowCount = std::min(1, height);
        if (table->TotalsRowCount < 0 || table->TotalsRowCount > height - table->HeaderRowCount)
            table->TotalsRowCount = 0;
        ForEachKnownChild(r, [&] {
            // This test comes before the name tests, so a foreign element that happens to share a
            // name such as tableColumns is kept as text instead of being parsed.
            if (!r.InDefaultNamespace()) {
                AddToFutureStorage(table->FutureStorage, CreateFutureStorageRecord(r.ReadOuterXml()));
                return true;
            }
            const std::u16string& local = r.GetLocalName();
            if (local == u"autoFilter") {
                ReadAutoFilter(*table);
            } else if (local == u"sortState") {
                // The sort state is not taken apart; its whole element is stored as XML text.
                table->SortState = std::make_unique<TXlsxSortState>();
                table->SortState->Xml = r.ReadOuterXml();
            } else if (local == u"tableColumns") {
                ReadColumns(*table);
            } else if (local == u"tableStyleInfo") {
                auto info = std::make_unique<TTableStyleInfo>();
                info->Name = r.GetAttribute(u"name");
                info->ShowFirstColumn = r.GetAttributeBool(u"showFirstColumn", false);
                info->ShowLastColumn = r.GetAttributeBool(u"showLastColumn", false);
                info->ShowRowStripes = r.GetAttributeBool(u"showRowStripes", false);
                info->ShowColumnStripes = r.GetAttributeBool(u"showColumnStripes", false);
                table->StyleInfo = std::move(info);
                // The element's content is in its attributes, so once they are copied the reader
                // just steps past it.
                r.SkipTag();
            } else {
                AddToFutureStorage(table->FutureStorage, CreateFutureStorageRecord(r.ReadOuterXml()));
            }
            return true;
        });
        return table;
    }

private:
    // A filter needs a valid range. Without one, filter stays null, the children are declined and
    // the table ends up with no AutoFilter.
    void ReadAutoFilter(TXlsxTable& table) {
        TOpenXmlReader& r = FReader;
        std::unique_ptr<TXlsxAutoFilter> filter;
        if (r.HasAttribute(u"ref")) {
            const TXlsCellRange range = r.GetAttributeRange(u"ref", false);
            if (range.Valid) {
                filter = std::make_unique<TXlsxAutoFilter>();
                filter->Range = range;
            }
        }
        ForEachKnownChild(r, [&] {
            const std::u16string& local = r.GetLocalName();
            // A sortState inside the filter is not stored, unlike one that stands directly under
            // the table.
            if (!filter || local == u"sortState") return false;
            if (local == u"filterColumn") {
                // The element is first taken out as text, so ReadXlsxFilterColumn works on its own
                // copy and the reader here is already past the element.
                filter->FilterColumns.push_back(ReadXlsxFilterColumn(r.ReadOuterXml()));
                return true;
            }
            AddToFutureStorage(filter->FutureStorage, CreateFutureStorageRecord(r.ReadOuterXml()));
            return true;
        });
        table.AutoFilter = std::move(filter);
    }

    // Columns are added in file order, each one after its children have been read. Children of
    // tableColumns with another name are declined.
    void ReadColumns(TXlsxTable& table) {
        TOpenXmlReader& r = FReader;
        ForEachKnownChild(r, [&] {
            if (!r.IsTag(u"tableColumn")) return false;
            auto column = std::make_unique<TXlsxTableColumn>();
            column->Id = r.GetAttributeInt(u"id", 0);
            column->UniqueName = r.GetAttribute(u"uniqueName");
            column->Name = r.GetAttribute(u"name");
            column->TotalsRowFunction = ParseTotalsRowFunction(r.GetAttribute(u"totalsRowFunction"));
            column->TotalsRowLabel = r.GetAttribute(u"totalsRowLabel");
            // For the ids here -1 stands for an absent attribute, since 0 is a usable number for
            // them.
            column->QueryTableFieldId = r.GetAttributeInt(u"queryTableFieldId", -1);
            column->HeaderRowDxfId = r.GetAttributeInt(u"headerRowDxfId", -1);
            column->DataDxfId = r.GetAttributeInt(u"dataDxfId", -1);
            column->TotalsRowDxfId = r.GetAttributeInt(u"totalsRowDxfId", -1);
            column->HeaderRowCellStyle = r.GetAttribute(u"headerRowCellStyle");
            column->DataCellStyle = r.GetAttribute(u"dataCellStyle");
            column->TotalsRowCellStyle = r.GetAttribute(u"totalsRowCellStyle");
            ForEachKnownChild(r, [&] {
                // The same precaution as for the table's own children: elements from other
                // namespaces stay with the column as text.
                if (!r.InDefaultNamespace()) {
                    AddToFutureStorage(column->FutureStorage, CreateFutureStorageRecord(r.ReadOuterXml()));
                    return true;
                }
                const std::u16string& local = r.GetLocalName();
                if (local == u"calculatedColumnFormula") {
                    // The formula may come back null, which leaves the column without one.
                    // ReadFormula consumes the element in either case.
                    column->CalculatedColumnFormula = ReadFormula(table);
                } else if (local == u"totalsRowFormula") {
                    column->TotalsRowFormula = ReadFormula(table);
                } else if (local == u"xmlColumnPr") {
                    auto prop = std::make_unique<TTableColumnXmlProp>();
                    prop->MapId = r.GetAttributeInt(u"mapId", 0);
                    prop->XPath = r.GetAttribute(u"xpath");
                    prop->Denormalized = r.GetAttributeBool(u"denormalized", false);
                    prop->XmlDataType = r.GetAttribute(u"xmlDataType");
                    // Anything inside xmlColumnPr is kept as text with the property, not with the
                    // column.
                    ForEachKnownChild(r, [&] {
                        AddToFutureStorage(prop->FutureStorage, CreateFutureStorageRecord(r.ReadOuterXml()));
                        return true;
                    });
                    column->XmlColumnPr = std::move(prop);
                } else {
                    AddToFutureStorage(column->FutureStorage, CreateFutureStorageRecord(r.ReadOuterXml()));
                }
                return true;
            });
            table.AddColumn(std::move(column));
            return true;
        });
    }

    // The array attribute has to be read first, because reading the element's text moves the
    // reader past it. Empty text or a missing formula workbook gives null.
    std::unique_ptr<TTableTotalFormula> ReadFormula(const TXlsxTable& table) {
        const bool isArray = FReader.GetAttributeBool(u"array", false);
        const std::u16string text = FReader.ReadElementText();
        if (text.empty() || !FFormulas) return nullptr;
        // The file stores the formula without its leading equals sign, which is added here for the
        // parser.
        auto parser = TFormulaConvertTextToInternal::CreateRelative(FFormulas, u"=" + text, true, FSheetIndex, false);
        // Relative references are taken from the first data row and the first column. For a table
        // at A1:C5 with one header row that is row 1, column 0, the cell A2. The max keeps a
        // negative header count from moving the start above the table.
        parser->SetStartCell(table.FirstRow + std::max(0, table.HeaderRowCount), table.FirstCol);
        parser->SetLoading(nullptr);
        parser->Parse();
        auto formula = std::make_unique<TTableTotalFormula>();
        formula->Formula = parser->ExtractTokens();
        formula->IsArray = isArray;
        return formula;
    }

    TOpenXmlReader& FReader;
    IFormulaWorkbook* FFormulas;
    std::int32_t FSheetIndex;
};

// Creates the sheet's tables on first use and links them to the workbook's tables, which are
// created too if needed. Callers ask for them only once there is something to store. The cast
// relies on Tables() holding a TSheetTables, the type set here.
TSheetTables& EnsureSheetTables(TSheet& sheet, TWorkbookGlobals& globals) {
    if (!sheet.Tables()) sheet.SetTables(std::make_unique<TSheetTables>(&EnsureWorkbookTables(globals.Tables)));
    return static_cast<TSheetTables&>(*sheet.Tables());
}

// The first element of the current part, as XML text.
std::u16string ReadWholePart(TOpenXmlReader& reader) {
    // Further root elements are skipped, but they still have to be consumed for the loop to move
    // on. An empty result means nothing was read, and the slicer and timeline callers drop such
    // parts.
    std::u16string xml;
    reader.ForEachRootElement([&] {
        if (xml.empty())
            xml = reader.ReadOuterXml();
        else
            reader.SkipTag();
    });
    return xml;
}

// Collects the root attributes so that they can be written back. The four names left out are
// matched by local name whatever their prefix, so the relationship id, which is valid only in the
// file it came from, is dropped as well.
std::vector<TPivotAttribute> RootAttributes(TOpenXmlReader& reader, bool cache) {
    std::vector<TPivotAttribute> attributes;
    for (const TXlsxAttribute& a : reader.GetAttributes()) {
        // Removing invalid here also prevents a duplicate, since a cache gets its own invalid="1"
        // at the front of the list below.
        if (a.LocalName == u"id" || a.LocalName == u"invalid" || a.LocalName == u"refreshOnLoad" ||
            a.LocalName == u"upgradeOnRefresh")
            continue;
        attributes.push_back({a.Prefix, a.LocalName, a.NamespaceUri, a.Value});
    }
    // A cache the engine writes is marked for a refresh: its records are not kept.
    if (cache) attributes.insert(attributes.begin(), TPivotAttribute{u"", u"invalid", u"", u"1"});
    return attributes;
}

// ref, name and sheet of a worksheetSource or rangeSet element.
void ReadSourceAttributes(TOpenXmlReader& r, TWorksheetSource& source) {
    // A reference that is not valid or has a negative start is not stored, and the source keeps
    // the Ref it was created with. Name and sheet are taken regardless.
    if (r.HasAttribute(u"ref")) {
        const TXlsCellRange range = r.GetAttributeRange(u"ref", false);
        if (range.Valid && range.Top >= 0 && range.Left >= 0) source.Ref = range;
    }
    source.Name = r.GetAttribute(u"name");
    source.Sheet = r.GetAttribute(u"sheet");
}

// Pages are kept as one piece of XML, while each rangeSet is parsed so that its source range is
// held as a range. Other children are skipped.
std::unique_ptr<TConsolidation> ReadConsolidation(TOpenXmlReader& r) {
    auto consolidation = std::make_unique<TConsolidation>();
    consolidation->AutoPage = r.GetAttributeBool(u"autoPage", false);
    ForEachKnownChild(r, [&] {
        if (r.IsTag(u"pages")) {
            consolidation->Pages = r.ReadOuterXml();
        } else if (r.IsTag(u"rangeSets")) {
            ForEachKnownChild(r, [&] {
                if (r.IsTag(u"rangeSet")) {
                    TRangeSet set;
                    // Attributes i1 to i4 fill Items 0 to 3. They are read as 64-bit numbers so
                    // that a value beyond the 32-bit range can be recognised: 4294967295 becomes
                    // -1, as does an absent attribute.
                    for (int i = 0; i < 4; ++i) {
                        const std::int64_t item = r.GetAttributeInt64(u"i" + IntToStrInv(i + 1), -1);
                        set.Items[i] = item >= 0 && item <= INT32_MAX ? static_cast<std::int32_t>(item) : -1;
                    }
                    ReadSourceAttributes(r, set.Source);
                    consolidation->RangeSets.push_back(std::move(set));
                }
                // Runs for a parsed rangeSet too, since reading its attributes does not move the
                // reader past the element.
                r.SkipTag();
                return true;
            });
        } else {
            r.SkipTag();
        }
        return true;
    });
    return consolidation;
}

// Only worksheet and consolidation sources are taken apart. The caller sends external sources
// elsewhere, and other children are kept as XML with the source.
std::unique_ptr<TCacheSourceRecord> ReadCacheSource(TOpenXmlReader& r) {
    auto source = std::make_unique<TCacheSourceRecord>();
    source->SourceType = r.GetAttribute(u"type");
    source->ConnectionId = r.GetAttributeInt64(u"connectionId", -1);
    ForEachKnownChild(r, [&] {
        if (r.IsTag(u"worksheetSource")) {
            auto ws = std::make_unique<TWorksheetSource>();
            ReadSourceAttributes(r, *ws);
            source->WorksheetSource = std::move(ws);
            // ReadSourceAttributes leaves the reader on the element, so it must be skipped here,
            // whereas ReadConsolidation goes through its element by itself.
            r.SkipTag();
        } else if (r.IsTag(u"consolidation")) {
            source->Consolidation = ReadConsolidation(r);
        } else {
            AddToFutureStorage(source->KeptElements, CreateFutureStorageRecord(r.ReadOuterXml()));
        }
        return true;
    });
    return source;
}

// Children become records in document order, parsed and raw ones in a single list, so the sequence
// of the definition is preserved. A root element with another name is skipped and leaves the cache
// without attributes.
void ReadPivotCacheDefinition(TOpenXmlReader& r, TXlsxPivotCache& cache) {
    r.ForEachRootElement([&] {
        if (!r.IsTag(u"pivotCacheDefinition")) {
            r.SkipTag();
            return;
        }
        cache.HasAttributes = true;
        cache.Attributes = RootAttributes(r, true);
        ForEachKnownChild(r, [&] {
            // An external cacheSource takes the other branch and stays as text, like all children
            // other than cacheSource.
            if (r.IsTag(u"cacheSource") && r.GetAttribute(u"type") != u"external") {
                cache.Records.push_back(ReadCacheSource(r));
            } else {
                cache.Records.push_back(std::make_unique<TXlsxPivotRecord>(RemoveAlternateContent(r.ReadOuterXml())));
            }
            return true;
        });
    });
}

// Works like ReadPivotCacheDefinition, but in addition ties the table to its cache. The caches
// list must therefore be filled already.
void ReadPivotTableDefinition(TOpenXmlReader& r, TXlsxPivotTable& table, const TXlsxPivotCacheList& caches) {
    r.ForEachRootElement([&] {
        if (!r.IsTag(u"pivotTableDefinition")) {
            r.SkipTag();
            return;
        }
        table.HasAttributes = true;
        table.Attributes = RootAttributes(r, false);
        const std::int64_t cacheId = r.GetAttributeInt64(u"cacheId", -1);
        // A missing or negative id leaves the table's Cache as it was. The cacheId attribute
        // itself also remains among the kept root attributes.
        if (cacheId >= 0) table.Cache = caches.GetCacheById(cacheId);
        ForEachKnownChild(r, [&] {
            if (r.IsTag(u"location")) {
                auto location = std::make_unique<TXlsxPivotLocationRecord>();
                const TXlsCellRange range = r.GetAttributeRange(u"ref", false);
                // As with the other ranges, an invalid reference is not stored, yet the location
                // record is still added so that its place in the sequence is not lost.
                if (range.Valid && range.Top >= 0 && range.Left >= 0) location->Ref = range;
                location->FirstHeaderRow = r.GetAttributeInt(u"firstHeaderRow", 0);
                location->FirstDataRow = r.GetAttributeInt(u"firstDataRow", 0);
                location->FirstDataCol = r.GetAttributeInt(u"firstDataCol", 0);
                location->RowPageCount = r.GetAttributeInt(u"rowPageCount", 0);
                location->ColPageCount = r.GetAttributeInt(u"colPageCount", 0);
                table.Records.push_back(std::move(location));
                r.SkipTag();
            } else {
                table.Records.push_back(std::make_unique<TXlsxPivotRecord>(RemoveAlternateContent(r.ReadOuterXml())));
            }
            return true;
        });
    });
}

} // namespace

// Only gathers entries; ReadXlsxPivotCaches opens the parts later. It is called once for each
// list, and the main list has to come before the timeline list for the matching below to find its
// entries.
void ReadXlsxPivotCacheList(TOpenXmlReader& reader, std::vector<TXlsxPivotCacheEntry>& entries,
                            TXlsxPivotCacheListKind list, bool forTimelines) {
    ForEachKnownChild(reader, [&] {
        if (reader.GetLocalName() != u"pivotCache") return false;
        TXlsxPivotCacheEntry entry;
        entry.CacheId = reader.GetAttributeInt64(u"cacheId", -1);
        entry.RelationshipId = reader.GetRelAttribute(u"id");
        entry.List = list;
        entry.InPivotCaches = !forTimelines;
        entry.ForTimelines = forTimelines;
        // A timeline may use a cache that the main list already names. With rId5 in both lists,
        // the first entry just gets its ForTimelines flag and no second one is added, so the part
        // is not read twice. Entries of the extension lists are not matched.
        if (forTimelines && !entry.RelationshipId.empty())
            for (TXlsxPivotCacheEntry& known : entries)
                if (known.List == TXlsxPivotCacheListKind::Main && known.RelationshipId == entry.RelationshipId) {
                    known.ForTimelines = true;
                    return false;
                }
        entries.push_back(std::move(entry));
        return false;
    });
}

void ReadXlsxPivotCaches(TOpenXmlReader& reader, TWorkbookGlobals& globals,
                         const std::vector<TXlsxPivotCacheEntry>& entries) {
    // Returning early avoids creating workbook tables for a workbook without pivot caches.
    if (entries.empty()) return;
    TWorkbookTables& tables = EnsureWorkbookTables(globals.Tables);
    // Strict and transitional files use different main namespaces, so the one to open with depends
    // on the file.
    const std::u16string& mainNs = GetOpenXmlNamespaces(reader.IsStrict()).MainNs;
    for (const TXlsxPivotCacheEntry& entry : entries) {
        // A list entry whose part the package lacks names nothing to keep.
        if (entry.RelationshipId.empty() || !reader.OpenWorkbookPartByIdIfPresent(entry.RelationshipId, mainNs))
            continue;
        auto cache = std::make_unique<TXlsxPivotCache>();
        cache->CacheId = entry.CacheId;
        // The flags are copied from the entry before the part is read, because the definition
        // itself does not say which list named it.
        cache->Loaded = true;
        cache->InPivotCaches = entry.InPivotCaches;
        cache->ForTimelines = entry.ForTimelines;
        // Timelines and the extension lists use caches no pivot table may name: kept all the same.
        cache->KeepAlways = entry.ForTimelines || entry.List != TXlsxPivotCacheListKind::Main;
        ReadPivotCacheDefinition(reader, *cache);
        reader.ClosePart();
        // The kind of the entry picks the list. Pivot tables look up their cache only in the list
        // for the main kind, so a cache put in another list would not be found by them.
        TXlsxPivotCacheList& list = entry.List == TXlsxPivotCacheListKind::Ext2010   ? tables.PivotCaches2010
                                    : entry.List == TXlsxPivotCacheListKind::Ext2013 ? tables.PivotCaches2013
                                                                                     : tables.PivotCaches;
        list.Add(std::move(cache));
    }
}

void ReadXlsxSlicerAndTimelineCaches(TOpenXmlReader& reader, TWorkbookGlobals& globals, const TXlsxWorkbookInfo& info) {
    // As with the pivot caches, nothing is created when the workbook names none of these parts.
    if (info.SlicerCacheIds2010.empty() && info.SlicerCacheIds2013.empty() && info.TimelineCacheIds.empty()) return;
    TWorkbookTables& tables = EnsureWorkbookTables(globals.Tables);
    // One routine serves all three lists. A part that cannot be opened or gives no text is passed
    // over, so the kept list may be shorter than the list of ids. The text is read before the part
    // is closed.
    const auto read = [&](const std::vector<std::u16string>& ids, std::u16string_view ns,
                          std::vector<std::u16string>& kept) {
        for (const std::u16string& id : ids) {
            if (!reader.OpenWorkbookPartByIdIfPresent(id, ns)) continue;
            std::u16string xml = ReadWholePart(reader);
            reader.ClosePart();
            if (!xml.empty()) kept.push_back(std::move(xml));
        }
    };
    read(info.SlicerCacheIds2010, TableReaderX14Ns, tables.SlicerCaches2010);
    read(info.SlicerCacheIds2013, TableReaderX14Ns, tables.SlicerCaches2013);
    read(info.TimelineCacheIds, X15Ns, tables.TimelineCaches);
}

// The reader must already be inside the table part, and the caller leaves it afterwards. Root
// elements other than table are skipped.
void ReadXlsxTablePart(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals, IFormulaWorkbook* formulas,
                       std::int32_t sheetIndex) {
    TSheetTables& tables = EnsureSheetTables(sheet, globals);
    reader.ForEachRootElement([&] {
        if (!reader.IsTag(u"table")) {
            reader.SkipTag();
            return;
        }
        std::unique_ptr<TXlsxTable> table = TTablePartReader(reader, formulas, sheetIndex).ReadTable(sheet.GetGuid());
        // The query table the part links, when it links exactly one.
        const std::vector<std::u16string> queries =
            reader.GetRelationshipIds(GetOpenXmlNamespaces(reader.IsStrict()).QueryTableRel);
        // The relationships asked for are those of the table part, which is still the current one.
        // With none or several query tables linked, the table gets no QueryTable.
        if (queries.size() == 1 &&
            reader.OpenChildPartIfPresent(queries[0], GetOpenXmlNamespaces(reader.IsStrict()).MainNs)) {
            table->QueryTable = std::make_unique<TXlsxQueryTable>(ReadWholePart(reader));
            // Returns from the query table to the table part, so that the root loop goes on where
            // it was.
            reader.PopState();
        }
        // The reference is taken before ownership moves to the sheet's list. The table itself
        // stays where it is in memory, so the reference can still be used for the cache
        // afterwards.
        TXlsxTable& added = *table;
        tables.Tables.Add(std::move(table));
        // The cache is given a way to ask whether a defined name already exists, since table names
        // and defined names share one space in a workbook.
        TNameRecordList* names = &globals.Names();
        tables.Workbook->Cache.Add(added,
                                   [names](std::u16string_view name) { return names->IndexOfName(-1, name) >= 0; });
    });
}

// Expects the reader inside the sheet's part and the pivot caches already loaded. Tables come by
// the ids the sheet lists; pivot tables, timelines and slicers are found through the part's
// relationships.
void ReadXlsxSheetTables(TOpenXmlReader& reader, TSheet& sheet, TWorkbookGlobals& globals,
                         const std::vector<std::u16string>& tableParts, const TFutureStorage* keptExtensions,
                         IFormulaWorkbook* formulas, std::int32_t sheetIndex) {
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(reader.IsStrict());
    for (const std::u16string& id : tableParts) {
        // An empty id or a part that cannot be opened is passed over, and the remaining tables are
        // still read.
        if (id.empty() || !reader.OpenChildPartIfPresent(id, ns.MainNs)) continue;
        ReadXlsxTablePart(reader, sheet, globals, formulas, sheetIndex);
        reader.PopState();
    }
    for (const std::u16string& id : reader.GetRelationshipIds(ns.PivotTableRel)) {
        if (!reader.OpenChildPartIfPresent(id, ns.MainNs)) continue;
        // Asked for only after a part has opened, so a sheet with no such part does not get empty
        // tables.
        TSheetTables& tables = EnsureSheetTables(sheet, globals);
        ReadPivotTableDefinition(reader, tables.PivotTables.AddNew(), tables.Workbook->PivotCaches);
        reader.PopState();
    }
    for (const std::u16string& id : reader.GetRelationshipIds(TimelineRel)) {
        if (!reader.OpenChildPartIfPresent(id, u"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main"))
            continue;
        std::u16string xml = ReadWholePart(reader);
        // The part is left before the text is stored, and in any case before the next relationship
        // id is opened, because those ids belong to the sheet's part.
        reader.PopState();
        if (!xml.empty()) EnsureSheetTables(sheet, globals).Timelines.Add(std::make_unique<TTimeline>(std::move(xml)));
    }
    // A slicer belongs to the 2013 list when that extension names it, else to the 2010 list.
    std::u16string list2013;
    // The text of all kept extensions that mention the 2013 slicer list is joined for the search
    // below. With no extensions it stays empty, and all slicers then go to the 2010 list.
    if (keptExtensions)
        for (std::size_t i = 0; i < keptExtensions->Count(); ++i)
            if (keptExtensions->Item(i).Xml.find(XlsxSlicerList2013Uri) != std::u16string::npos)
                list2013 += keptExtensions->Item(i).Xml;
    for (const std::u16string& id : reader.GetRelationshipIds(SlicerRel)) {
        if (!reader.OpenChildPartIfPresent(id, TableReaderX14Ns)) continue;
        std::u16string xml = ReadWholePart(reader);
        reader.PopState();
        if (xml.empty()) continue;
        TSheetTables& tables = EnsureSheetTables(sheet, globals);
        // The id is searched for with its quotation marks, so rId1 is not found in "rId12".
        const bool in2013 = list2013.find(u"\"" + id + u"\"") != std::u16string::npos;
        (in2013 ? tables.Slicers2013 : tables.Slicers2010).push_back(std::move(xml));
    }
}

} // namespace sorvelin::engine
