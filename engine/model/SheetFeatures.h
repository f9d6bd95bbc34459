#pragma once
// Sheet features the model keeps as read and writes back in place: custom
// views, sort and filter state, pivot views, scenarios, query tables, data
// connections; the workbook's calculation options; the sheet-option records.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/Guid.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/BaseRecordList.h"

namespace sorvelin::engine {

class IDataStream;
class TAutoFilter;
class TPageSetup;
class TSheetSelection;
class THPageBreakList;
class TVPageBreakList;
class TFutureStorage;
struct TSaveData;
struct TSheetInfo;

// ---- sheet-option records ----

struct TSheetOptions {
    bool ShowAutoBreaks = true;
    bool Dialog = false;
    bool ApplyStyles = false;
    bool RowSumsBelow = true;
    bool ColSumsRight = true;
    bool FitToPage = false;
    bool ShowOutlineSymbols = true;
    bool SyncHoriz = false;
    bool SyncVert = false;
    bool AltExprEval = false;
    bool AltFormulaEntry = false;
    friend bool operator==(const TSheetOptions&, const TSheetOptions&) = default;
};

void WritePrintGridLines(IDataStream& stream, bool value);
void WritePrintHeaders(IDataStream& stream, bool value);
// The file-invalid error for a body shorter than 2 bytes.
TSheetOptions DecodeWsBool(std::span<const std::uint8_t> body);
std::uint16_t EncodeWsBool(const TSheetOptions& options);
void WriteWsBool(IDataStream& stream, const TSheetOptions& options);
constexpr std::int32_t WsBoolSize() {
    return 6;
}
void WriteChartUnits(IDataStream& stream, std::int32_t value);

// ---- calculation options ----

class TCalcOptions : public TDevuRerObject {
public:
    std::int32_t CalcMode = 1;
    std::int32_t CalcCount = 100;
    bool RefMode = true;
    bool Iteration = false;
    double MaxChange = 0.001;
    bool SaveRecalc = true;

    void SaveToStream(IDataStream& stream) const;
    static constexpr std::int64_t TotalSize() { return 42; }
};

// ---- AutoFilter records ----

// AUTOFILTER12: the settings of one AutoFilter column beyond what AUTOFILTER holds. It stays as
// read; these tell which AutoFilter it belongs to.
class TAutoFilter12Record : public TxBaseRecord {
public:
    static constexpr std::uint16_t RecordId = 0x087E;
    using TxBaseRecord::TxBaseRecord;
    // Of a sheet's or a custom view's AutoFilter, not of a table (its list id is all ones).
    bool IsViewFilter() const { return DataSize() >= 60 && GetCardinal(40) == 0xFFFFFFFF; }
    // The custom view it belongs to; the empty GUID for the sheet's own AutoFilter.
    TGuid GetViewGuid() const;
};

// ---- custom views ----

class TCustomView : public TDevuRerObject {
public:
    static constexpr std::uint16_t UserSViewBeginId = 0x1AA;
    static constexpr std::uint16_t UserSViewEndId = 0x1AB;

    explicit TCustomView(std::unique_ptr<TxBaseRecord> beginRecord);
    ~TCustomView() override;
    std::unique_ptr<TCustomView> Clone(const TSheetInfo* sheetInfo) const;

    // The first 16 body bytes of USERSVIEWBEGIN; the empty GUID when shorter.
    TGuid Guid() const;
    TxBaseRecord& BeginRecord() const { return *FBeginRecord; }
    TSheetSelection& Selection() const { return *FSelection; }
    THPageBreakList& HPageBreaks() const { return *FHPageBreaks; }
    TVPageBreakList& VPageBreaks() const { return *FVPageBreaks; }
    TPageSetup& PageSetup() const { return *FPageSetup; }
    TAutoFilter& AutoFilter() const { return *FAutoFilter; }

    void SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) const;
    std::int64_t TotalSize(const TXlsCellRange& range) const;

private:
    std::unique_ptr<TxBaseRecord> FBeginRecord;
    std::unique_ptr<TSheetSelection> FSelection;
    std::unique_ptr<THPageBreakList> FHPageBreaks;
    std::unique_ptr<TVPageBreakList> FVPageBreaks;
    std::unique_ptr<TPageSetup> FPageSetup;
    std::unique_ptr<TAutoFilter> FAutoFilter;
};

class TCustomViewList : public TDevuRerObject {
public:
    TCustomViewList();
    ~TCustomViewList() override;

    TCustomView& AddFromRecord(std::unique_ptr<TxBaseRecord> beginRecord);
    bool TryGetView(const TGuid& guid, TCustomView*& view) const;
    std::unique_ptr<TCustomViewList> Clone(const TSheetInfo* sheetInfo) const;
    std::int32_t GetCount() const { return static_cast<std::int32_t>(FViews.size()); }
    TCustomView& GetView(std::int32_t index) const { return *FViews.at(static_cast<std::size_t>(index)); }

    void SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) const;
    std::int64_t TotalSize(const TXlsCellRange& range) const;

private:
    struct TGuidLess {
        bool operator()(const TGuid& a, const TGuid& b) const;
    };
    std::vector<std::unique_ptr<TCustomView>> FViews;
    std::map<TGuid, TCustomView*, TGuidLess> FViewsByGuid;
};

// ---- sort and filter ----

class TSortAndFilter : public TDevuRerObject {
public:
    static constexpr std::uint16_t FilterModeId = 0x9B;

    std::shared_ptr<TBaseRecord> Sort;
    std::shared_ptr<TBaseRecord> SortData;
    bool FilterMode = false;
    std::shared_ptr<TBaseRecord> DropDownObjIds;

    TSortAndFilter();
    ~TSortAndFilter() override;
    TAutoFilter& AutoFilter() const { return *FAutoFilter; }

    std::unique_ptr<TSortAndFilter> ShallowCopy() const;
    std::unique_ptr<TSortAndFilter> Clone(const TSheetInfo* sheetInfo) const;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, bool isMacroSheet) const;
    std::int64_t TotalSize(bool isMacroSheet) const;
    void EnsureRequiredRecords() {}

private:
    std::shared_ptr<TAutoFilter> FAutoFilter;
};

// ---- record holders ----

// A list of records kept in file order.
class TRecordHolder : public TDevuRerObject {
public:
    TRecordHolder();
    ~TRecordHolder() override;
    TMiscRecordList& Records() const { return *FRecords; }
    std::int64_t RecordsSize() const { return FRecords->TotalSize(); }

protected:
    void CopyRecordsFrom(const TRecordHolder& source, const TSheetInfo* sheetInfo);
    std::unique_ptr<TMiscRecordList> FRecords;
};

class TPivotViewList : public TRecordHolder {
public:
    std::unique_ptr<TPivotViewList> Clone(const TSheetInfo* sheetInfo) const;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) const {
        FRecords->SaveToStream(stream, saveData);
    }
    std::int64_t TotalSize() const { return RecordsSize(); }
    std::int32_t PivotTableCount() const;
};

class TQueryTableList : public TRecordHolder {
public:
    std::unique_ptr<TQueryTableList> Clone(const TSheetInfo* sheetInfo) const;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) const {
        FRecords->SaveToStream(stream, saveData);
    }
    std::int64_t TotalSize() const { return RecordsSize(); }
};

class TScenarios : public TRecordHolder {
public:
    TRecordPtr ScenMan;
    std::unique_ptr<TScenarios> Clone(const TSheetInfo* sheetInfo) const;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) const;
    std::int64_t TotalSize() const;
};

class TDConn : public TRecordHolder {
public:
    TRecordPtr DCon;
    std::unique_ptr<TDConn> Clone(const TSheetInfo* sheetInfo) const;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) const;
    std::int64_t TotalSize() const;
};

// ---- xlsx table AutoFilter ----

// The criteria of one AutoFilter column as an xlsx file gives them (its "filterColumn" element):
// kept as read for writing back, and taken apart for what an xls file holds of them.
class TXlsxFilterColumn : public TDevuRerObject {
public:
    enum class TKind : std::uint8_t { None, Values, Custom, Top10, Dynamic, Other };
    // Comparison codes as an xls AutoFilter writes them.
    enum TOperator : std::uint8_t { Less = 1, Equal = 2, LessEqual = 3, Greater = 4, NotEqual = 5, GreaterEqual = 6 };
    struct TCondition {
        std::uint8_t Operator = Equal;
        std::u16string Value;
    };

    // The column inside the filter's range, 0 for its first.
    std::int32_t ColId = 0;
    // The element as read.
    std::u16string Xml;
    TKind Kind = TKind::None;
    // Values: the texts shown that pass, and whether empty cells pass too.
    std::vector<std::u16string> Values;
    bool Blank = false;
    // Custom: one or two conditions, both needed when And is set.
    std::vector<TCondition> Conditions;
    bool And = false;
    // Top10: the first or last TopCount items (or percent), with the threshold the file found.
    bool Top = true;
    bool Percent = false;
    double TopCount = 10;
    bool HasFilterValue = false;
    double FilterValue = 0;
    // Dynamic: the kind ("aboveAverage", "thisMonth" ...) and the bounds the file found for it.
    std::u16string DynamicType;
    bool HasDynamicValue = false, HasDynamicMax = false;
    double DynamicValue = 0, DynamicMax = 0;

    // Whether the column hides anything.
    bool HasCriteria() const { return Kind != TKind::None; }
    // The body of the xls AUTOFILTER record for this column at the given position inside the filter;
    // empty when the criteria need more than that record holds (more than two values, a colour or
    // an icon, a period without its bounds).
    std::vector<std::uint8_t> AutoFilterRecordData(std::int32_t entry) const;
    // The criteria of an xls AUTOFILTER record's body, the column at its entry; none when the body is
    // damaged or compares with nothing.
    static std::unique_ptr<TXlsxFilterColumn> FromAutoFilterRecord(std::span<const std::uint8_t> data);
};
constexpr std::int32_t AutoFilterRecordId = 0x009E;

// Where a filter column's criteria go when columns are inserted (count > 0) or deleted (count < 0) at `at`:
// the id counted from the filter's new left column `newLeft`, or -1 when the column went with the deleted
// ones or lies outside the filter's new width. `oldLeft` is the filter's first column before the edit.
std::int64_t MovedFilterColumnId(std::int32_t colId, std::int32_t oldLeft, std::int32_t newLeft, std::int32_t width,
                                 std::int32_t at, std::int64_t count);
// The columns' ids moved so, the criteria of columns that went dropped.
void MoveFilterColumns(std::vector<std::unique_ptr<TXlsxFilterColumn>>& columns, std::int32_t oldLeft,
                       const TXlsCellRange& newRange, std::int32_t at, std::int64_t count);

class TXlsxSortState : public TDevuRerObject {
public:
    // The sortState element as read; its ranges hold only while the table stays where it was.
    std::u16string Xml;
};

class TXlsxAutoFilter : public TDevuRerObject {
public:
    // 0-based; not valid when the element had no usable "ref".
    TXlsCellRange Range;
    std::vector<std::unique_ptr<TXlsxFilterColumn>> FilterColumns;
    std::unique_ptr<TXlsxSortState> SortState;
    // Child elements kept as read.
    std::unique_ptr<TFutureStorage> FutureStorage;

    TXlsxAutoFilter();
    ~TXlsxAutoFilter() override;
    // A copy whose range is moved by the offsets.
    std::unique_ptr<TXlsxAutoFilter> CloneOffset(std::int32_t rows, std::int32_t cols) const;
};

} // namespace sorvelin::engine
