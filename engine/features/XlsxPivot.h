#pragma once
// Pivot caches, pivot tables and timelines of xlsx files, kept so that a saved
// workbook still holds them. Their elements stay XML text; parsed are only what
// must follow the workbook's changes: the cache id that links a table to its
// cache, the table's location and the worksheet source of a cache, which the
// xlsx writer writes from their fields.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class TDeletedRanges;
class TNameRecordList;

// An attribute of a kept root element, as read.
struct TPivotAttribute {
    std::u16string Prefix;
    std::u16string LocalName;
    std::u16string NamespaceUri;
    std::u16string Value;
};

// Where cells change: the block (0-based), the sheet's name and whether it is the sheet that holds the
// pivot table being arranged.
struct TPivotChange {
    TXlsCellRange Block;
    std::u16string SheetName;
    bool OwnSheet = false;
};

// One child element of a cache or table definition.
class TXlsxPivotRecord : public TFutureStorageRecord {
public:
    explicit TXlsxPivotRecord(std::u16string xml) : TFutureStorageRecord(std::move(xml)) {}
    virtual std::unique_ptr<TXlsxPivotRecord> ClonePivot() const { return std::make_unique<TXlsxPivotRecord>(Xml); }
    // TooManyRows and TooManyColumns when a range would leave the grid.
    virtual void ArrangeInsertRange(const TPivotChange& change, std::int32_t rowCount, std::int32_t colCount) {}
    virtual void ArrangeMoveRange(const TPivotChange& change, std::int32_t row, std::int32_t col) {}
    virtual void RenameName(std::u16string_view oldName, std::u16string_view newName) {}
    virtual void RenameSheet(std::u16string_view oldName, std::u16string_view newName) {}
    virtual void UpdateDeletedRanges(TDeletedRanges& deleted) {}
};

class TWorksheetSource {
public:
    TXlsCellRange Ref = TXlsCellRange::CreateNull(); // 0-based
    std::u16string Name;
    std::u16string Sheet;
};

// One range set of a consolidation: its page-field items (-1 when absent) and its source.
class TRangeSet {
public:
    std::int32_t Items[4] = {-1, -1, -1, -1};
    TWorksheetSource Source;
};

// Data taken from several ranges.
class TConsolidation {
public:
    std::u16string Pages; // the pages element as read, or empty
    std::vector<TRangeSet> RangeSets;
    bool AutoPage = false;
};

class TCacheSourceRecord : public TXlsxPivotRecord {
public:
    TCacheSourceRecord() : TXlsxPivotRecord(u"") {}
    std::u16string SourceType;
    std::int64_t ConnectionId = -1;
    std::unique_ptr<TWorksheetSource> WorksheetSource;
    std::unique_ptr<TConsolidation> Consolidation;
    // Other children, written back as they were.
    std::unique_ptr<TFutureStorage> KeptElements;

    std::unique_ptr<TXlsxPivotRecord> ClonePivot() const override;
    void ArrangeInsertRange(const TPivotChange& change, std::int32_t rowCount, std::int32_t colCount) override;
    void ArrangeMoveRange(const TPivotChange& change, std::int32_t row, std::int32_t col) override;
    void RenameName(std::u16string_view oldName, std::u16string_view newName) override;
    void RenameSheet(std::u16string_view oldName, std::u16string_view newName) override;
    void UpdateDeletedRanges(TDeletedRanges& deleted) override;

private:
    // The worksheet source and the sources of the range sets.
    template <typename F> void ForEachSource(F&& f);
};

class TXlsxPivotLocationRecord : public TXlsxPivotRecord {
public:
    TXlsxPivotLocationRecord() : TXlsxPivotRecord(u"") {}
    TXlsCellRange Ref = TXlsCellRange::CreateZero(); // 0-based
    std::int32_t FirstHeaderRow = 0, FirstDataRow = 0, FirstDataCol = 0, RowPageCount = 0, ColPageCount = 0;

    std::unique_ptr<TXlsxPivotRecord> ClonePivot() const override;
    void ArrangeInsertRange(const TPivotChange& change, std::int32_t rowCount, std::int32_t colCount) override;
    void ArrangeMoveRange(const TPivotChange& change, std::int32_t row, std::int32_t col) override;
};

// What caches and tables share: the root's attributes and the children in document order.
class TXlsxPivot : public TDevuRerObject {
public:
    // Not written at all while none were read.
    bool HasAttributes = false;
    std::vector<TPivotAttribute> Attributes;
    std::vector<std::unique_ptr<TXlsxPivotRecord>> Records;

    virtual std::int64_t GetId() const = 0;
    void CopyInto(TXlsxPivot& copy) const;
};

class TXlsxPivotCache : public TXlsxPivot {
public:
    std::int64_t CacheId = -1; // from the workbook's list of caches
    bool Used = false;
    bool Loaded = false;
    bool KeepAlways = false;
    // Where the workbook part lists the cache: its pivotCaches element, the extLst's list of the
    // caches timelines use (a cache of the main list may be in both).
    bool InPivotCaches = true;
    bool ForTimelines = false;

    std::int64_t GetId() const override { return CacheId; }
    std::unique_ptr<TXlsxPivotCache> Clone() const;
};

class TXlsxPivotTable : public TXlsxPivot {
public:
    TXlsxPivotCache* Cache = nullptr; // not owned; null when the cache id named none

    std::int64_t GetId() const override { return Cache ? Cache->CacheId : -1; }
    std::unique_ptr<TXlsxPivotTable> Clone() const;
};

class TXlsxPivotCacheList : public TDevuRerObject {
public:
    void Add(std::unique_ptr<TXlsxPivotCache> cache);
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    TXlsxPivotCache& GetItem(std::int32_t index) const { return *FItems.at(static_cast<std::size_t>(index)); }
    TXlsxPivotCache* GetCacheById(std::int64_t id) const;
    // Drops the caches no kept table uses and none of the file's extension lists asked to keep.
    void PurgeUnused();
    void ArrangeInsertRange(const TPivotChange& change, std::int32_t rowCount, std::int32_t colCount);
    void ArrangeMoveRange(const TPivotChange& change, std::int32_t row, std::int32_t col);
    void RenameName(std::u16string_view oldName, std::u16string_view newName);
    void RenameSheet(std::u16string_view oldName, std::u16string_view newName);
    void UpdateDeletedRanges(TDeletedRanges& deleted);

private:
    std::vector<std::unique_ptr<TXlsxPivotCache>> FItems;
    std::map<std::int64_t, TXlsxPivotCache*> FById;
};

class TXlsxPivotTableList : public TDevuRerObject {
public:
    TXlsxPivotTable& AddNew();
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    TXlsxPivotTable& GetItem(std::int32_t index) const { return *FItems.at(static_cast<std::size_t>(index)); }
    // Tables without cache are dropped; the caches of the others are flagged as used.
    void PrepareForSave();
    void ArrangeInsertRange(const TPivotChange& change, std::int32_t rowCount, std::int32_t colCount);
    void ArrangeMoveRange(const TPivotChange& change, std::int32_t row, std::int32_t col);
    void RenameName(std::u16string_view oldName, std::u16string_view newName);
    void CopyTo(TXlsxPivotTableList& destination) const;

private:
    std::vector<std::unique_ptr<TXlsxPivotTable>> FItems;
};

class TTimeline : public TDevuRerObject {
public:
    explicit TTimeline(std::u16string xml) : Xml(std::move(xml)) {}
    std::u16string Xml; // the whole timeline part
};

class TTimelineList : public TDevuRerObject {
public:
    TTimelineList() { FItems.reserve(4); }
    void Add(std::unique_ptr<TTimeline> timeline) { FItems.push_back(std::move(timeline)); }
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // IndexOutOfBounds ("Index out of bounds") outside the list.
    TTimeline& GetItem(std::int32_t index) const;

private:
    std::vector<std::unique_ptr<TTimeline>> FItems;
};

} // namespace sorvelin::engine
