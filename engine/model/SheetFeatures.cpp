#include "engine/model/SheetFeatures.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FutureStorage.h"
#include "engine/model/PageBreakList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/ProtectionRecords.h"
#include "engine/model/SeriesData.h"
#include "engine/model/Window.h"

namespace sorvelin::engine {

namespace {

void WriteBoolRecord(IDataStream& stream, std::uint16_t id, bool value) {
    stream.WriteHeader(id, 2);
    stream.WriteWord(value ? 1 : 0);
}

std::shared_ptr<TBaseRecord> CopyShared(const std::shared_ptr<TBaseRecord>& record, const TSheetInfo* sheetInfo) {
    if (!record) return nullptr;
    return std::shared_ptr<TBaseRecord>(TBaseRecord::CopyTo(record.get(), sheetInfo));
}

std::int64_t SheetFeaturesSizeOf(TBaseRecord* record) {
    return record ? record->TotalSize() : 0;
}

void SheetFeaturesSave(IDataStream& stream, const TSaveData& saveData, TBaseRecord* record) {
    if (record) record->SaveToStream(stream, saveData, 0);
}

} // namespace

// ---- sheet-option records ----

void WritePrintGridLines(IDataStream& stream, bool value) {
    WriteBoolRecord(stream, 0x2B, value);
}
void WritePrintHeaders(IDataStream& stream, bool value) {
    WriteBoolRecord(stream, 0x2A, value);
}

TSheetOptions DecodeWsBool(std::span<const std::uint8_t> body) {
    if (body.size() < 2) throw ERangeError();
    const std::uint16_t w = static_cast<std::uint16_t>(body[0] | (body[1] << 8));
    auto bit = [w](int n) { return (w & (1u << n)) != 0; };
    TSheetOptions o;
    o.ShowAutoBreaks = bit(0);
    o.Dialog = bit(4);
    o.ApplyStyles = bit(5);
    o.RowSumsBelow = bit(6);
    o.ColSumsRight = bit(7);
    o.FitToPage = bit(8);
    o.ShowOutlineSymbols = bit(10) || bit(11);
    o.SyncHoriz = bit(12);
    o.SyncVert = bit(13);
    o.AltExprEval = bit(14);
    o.AltFormulaEntry = bit(15);
    return o;
}

std::uint16_t EncodeWsBool(const TSheetOptions& o) {
    std::uint16_t w = 0;
    auto set = [&w](bool value, int n) {
        if (value) w = static_cast<std::uint16_t>(w | (1u << n));
    };
    set(o.ShowAutoBreaks, 0);
    set(o.Dialog, 4);
    set(o.ApplyStyles, 5);
    set(o.RowSumsBelow, 6);
    set(o.ColSumsRight, 7);
    set(o.FitToPage, 8);
    set(o.ShowOutlineSymbols, 10);
    set(o.SyncHoriz, 12);
    set(o.SyncVert, 13);
    set(o.AltExprEval, 14);
    set(o.AltFormulaEntry, 15);
    return w;
}

void WriteWsBool(IDataStream& stream, const TSheetOptions& options) {
    stream.WriteHeader(0x81, 2);
    stream.WriteWord(EncodeWsBool(options));
}

void WriteChartUnits(IDataStream& stream, std::int32_t value) {
    stream.WriteHeader(0x1001, 2);
    stream.WriteWord(static_cast<std::uint16_t>(value));
}

// ---- calculation options ----

void TCalcOptions::SaveToStream(IDataStream& stream) const {
    WriteCalcModeRecord(stream, static_cast<std::uint16_t>(CalcMode));
    WriteCalcCountRecord(stream, static_cast<std::uint16_t>(CalcCount));
    WriteRefModeRecord(stream, RefMode);
    WriteIterationRecord(stream, Iteration);
    WriteDeltaRecord(stream, MaxChange);
    WriteSaveRecalcRecord(stream, SaveRecalc);
}

// ---- custom views ----

TCustomView::TCustomView(std::unique_ptr<TxBaseRecord> beginRecord)
    : FBeginRecord(std::move(beginRecord)), FSelection(std::make_unique<TSheetSelection>()),
      FHPageBreaks(std::make_unique<THPageBreakList>()), FVPageBreaks(std::make_unique<TVPageBreakList>()),
      FPageSetup(std::make_unique<TPageSetup>()), FAutoFilter(std::make_unique<TAutoFilter>()) {}

TCustomView::~TCustomView() = default;

TGuid TAutoFilter12Record::GetViewGuid() const {
    TGuid guid;
    if (DataSize() < 60) return guid;
    guid.D1 = GetCardinal(44);
    guid.D2 = GetWord(48);
    guid.D3 = GetWord(50);
    std::copy_n(Data.begin() + 52, 8, guid.D4.begin());
    return guid;
}

TGuid TCustomView::Guid() const {
    TGuid guid;
    if (FBeginRecord->DataSize() < 16) return guid;
    guid.D1 = FBeginRecord->GetCardinal(0);
    guid.D2 = FBeginRecord->GetWord(4);
    guid.D3 = FBeginRecord->GetWord(6);
    std::copy_n(FBeginRecord->Data.begin() + 8, 8, guid.D4.begin());
    return guid;
}

std::unique_ptr<TCustomView> TCustomView::Clone(const TSheetInfo* sheetInfo) const {
    auto view = std::make_unique<TCustomView>(std::make_unique<TxBaseRecord>(FBeginRecord->Id, FBeginRecord->Data));
    view->FSelection = FSelection->Clone();
    view->FHPageBreaks->CopyFrom(FHPageBreaks.get());
    view->FVPageBreaks->CopyFrom(FVPageBreaks.get());
    view->FPageSetup = FPageSetup->Clone();
    view->FAutoFilter = FAutoFilter->Clone(sheetInfo);
    return view;
}

void TCustomView::SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) const {
    FBeginRecord->SaveToStream(stream, saveData, 0);
    FSelection->SaveToStream(stream, saveData, nullptr, nullptr);
    FHPageBreaks->SaveToStream(stream, saveData, range);
    FVPageBreaks->SaveToStream(stream, saveData, range);
    FPageSetup->SaveToStream(stream, saveData, Guid());
    FAutoFilter->SaveToStream(stream, saveData);
    stream.WriteHeader(UserSViewEndId, 2);
    stream.WriteWord(1);
}

std::int64_t TCustomView::TotalSize(const TXlsCellRange& range) const {
    return static_cast<std::int64_t>(FBeginRecord->TotalSize()) + FSelection->TotalSize(TSaveData(), nullptr, nullptr) +
           FHPageBreaks->TotalSize(range) + FVPageBreaks->TotalSize(range) + FPageSetup->TotalSize() +
           FAutoFilter->TotalSize() + 6;
}

bool TCustomViewList::TGuidLess::operator()(const TGuid& a, const TGuid& b) const {
    return std::tie(a.D1, a.D2, a.D3, a.D4) < std::tie(b.D1, b.D2, b.D3, b.D4);
}

TCustomViewList::TCustomViewList() {
    FViews.reserve(4);
}
TCustomViewList::~TCustomViewList() = default;

TCustomView& TCustomViewList::AddFromRecord(std::unique_ptr<TxBaseRecord> beginRecord) {
    FViews.push_back(std::make_unique<TCustomView>(std::move(beginRecord)));
    TCustomView& view = *FViews.back();
    FViewsByGuid[view.Guid()] = &view;
    return view;
}

bool TCustomViewList::TryGetView(const TGuid& guid, TCustomView*& view) const {
    const auto it = FViewsByGuid.find(guid);
    view = it == FViewsByGuid.end() ? nullptr : it->second;
    return view != nullptr;
}

std::unique_ptr<TCustomViewList> TCustomViewList::Clone(const TSheetInfo* sheetInfo) const {
    auto list = std::make_unique<TCustomViewList>();
    for (const auto& view : FViews) {
        list->FViews.push_back(view->Clone(sheetInfo));
        list->FViewsByGuid[list->FViews.back()->Guid()] = list->FViews.back().get();
    }
    return list;
}

void TCustomViewList::SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range) const {
    for (const auto& view : FViews)
        view->SaveToStream(stream, saveData, range);
}

std::int64_t TCustomViewList::TotalSize(const TXlsCellRange& range) const {
    std::int64_t size = 0;
    for (const auto& view : FViews)
        size += view->TotalSize(range);
    return size;
}

// ---- sort and filter ----

TSortAndFilter::TSortAndFilter() : FAutoFilter(std::make_shared<TAutoFilter>()) {}
TSortAndFilter::~TSortAndFilter() = default;

std::unique_ptr<TSortAndFilter> TSortAndFilter::ShallowCopy() const {
    return std::make_unique<TSortAndFilter>(*this);
}

std::unique_ptr<TSortAndFilter> TSortAndFilter::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = ShallowCopy();
    copy->Sort = CopyShared(Sort, sheetInfo);
    copy->SortData = CopyShared(SortData, sheetInfo);
    copy->DropDownObjIds = CopyShared(DropDownObjIds, sheetInfo);
    copy->FAutoFilter = FAutoFilter->Clone(sheetInfo);
    return copy;
}

void TSortAndFilter::SaveToStream(IDataStream& stream, const TSaveData& saveData, bool isMacroSheet) const {
    SheetFeaturesSave(stream, saveData, Sort.get());
    SheetFeaturesSave(stream, saveData, SortData.get());
    if (FilterMode && !isMacroSheet) stream.WriteHeader(FilterModeId, 0);
    SheetFeaturesSave(stream, saveData, DropDownObjIds.get());
    FAutoFilter->SaveToStream(stream, saveData);
}

std::int64_t TSortAndFilter::TotalSize(bool isMacroSheet) const {
    return SheetFeaturesSizeOf(Sort.get()) + SheetFeaturesSizeOf(SortData.get()) +
           (FilterMode && !isMacroSheet ? 4 : 0) + SheetFeaturesSizeOf(DropDownObjIds.get()) + FAutoFilter->TotalSize();
}

// ---- record holders ----

TRecordHolder::TRecordHolder() : FRecords(std::make_unique<TMiscRecordList>()) {}
TRecordHolder::~TRecordHolder() = default;

void TRecordHolder::CopyRecordsFrom(const TRecordHolder& source, const TSheetInfo* sheetInfo) {
    FRecords->CopyFrom(source.FRecords.get(), sheetInfo);
}

std::unique_ptr<TPivotViewList> TPivotViewList::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TPivotViewList>();
    copy->CopyRecordsFrom(*this, sheetInfo);
    return copy;
}

std::int32_t TPivotViewList::PivotTableCount() const {
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < FRecords->GetCount(); ++i)
        if (const TBaseRecord* r = FRecords->GetItem(i); r && r->GetId() == 0xB0) ++n;
    return n;
}

std::unique_ptr<TQueryTableList> TQueryTableList::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TQueryTableList>();
    copy->CopyRecordsFrom(*this, sheetInfo);
    return copy;
}

std::unique_ptr<TScenarios> TScenarios::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TScenarios>();
    copy->ScenMan = TBaseRecord::CopyTo(ScenMan.get(), sheetInfo);
    copy->CopyRecordsFrom(*this, sheetInfo);
    return copy;
}

void TScenarios::SaveToStream(IDataStream& stream, const TSaveData& saveData) const {
    SheetFeaturesSave(stream, saveData, ScenMan.get());
    FRecords->SaveToStream(stream, saveData);
}

std::int64_t TScenarios::TotalSize() const {
    return SheetFeaturesSizeOf(ScenMan.get()) + RecordsSize();
}

std::unique_ptr<TDConn> TDConn::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TDConn>();
    copy->DCon = TBaseRecord::CopyTo(DCon.get(), sheetInfo);
    copy->CopyRecordsFrom(*this, sheetInfo);
    return copy;
}

void TDConn::SaveToStream(IDataStream& stream, const TSaveData& saveData) const {
    if (!DCon) return;
    SheetFeaturesSave(stream, saveData, DCon.get());
    FRecords->SaveToStream(stream, saveData);
}

std::int64_t TDConn::TotalSize() const {
    return DCon ? SheetFeaturesSizeOf(DCon.get()) + RecordsSize() : 0;
}

// ---- xlsx table AutoFilter ----

TXlsxAutoFilter::TXlsxAutoFilter() = default;
TXlsxAutoFilter::~TXlsxAutoFilter() = default;

std::unique_ptr<TXlsxAutoFilter> TXlsxAutoFilter::CloneOffset(std::int32_t rows, std::int32_t cols) const {
    auto copy = std::make_unique<TXlsxAutoFilter>();
    if (Range.Valid) copy->Range = Range.OffsetTo(Range.Top + rows, Range.Left + cols);
    for (std::size_t i = 0; i < FilterColumns.size(); ++i)
        copy->FilterColumns.push_back(std::make_unique<TXlsxFilterColumn>());
    if (SortState) copy->SortState = std::make_unique<TXlsxSortState>();
    if (FutureStorage) copy->FutureStorage = FutureStorage->Clone();
    return copy;
}

} // namespace sorvelin::engine
