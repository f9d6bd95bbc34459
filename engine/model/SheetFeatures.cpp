/*
 * Writes, measures and copies what a sheet carries beside its cells: option records, custom views,
 * sort and filter state and lists of records. Where a type has both SaveToStream and TotalSize,
 * the two cover the same parts under the same conditions, so they must change together. For a
 * filter column, AutoFilterRecordData reduces the criteria to at most two operands and lays out
 * flags, operands and texts; FromAutoFilterRecord reads that layout back. MoveFilterColumns
 * renumbers the columns of a filter after sheet columns are inserted or deleted.
 */
#include "engine/model/SheetFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/NumberText.h"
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

// A null record stays null. Otherwise the copy gets an owner of its own, which is how
// TSortAndFilter::Clone ends the sharing that ShallowCopy leaves.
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

// Bits without a field here (1 to 3 and 9) are dropped, so decoding and encoding again clears
// them. A body longer than two bytes is accepted and its rest ignored.
TSheetOptions DecodeWsBool(std::span<const std::uint8_t> body) {
    if (body.size() < 2) RaiseFileInvalid();
    const std::uint16_t w = static_cast<std::uint16_t>(body[0] | (body[1] << 8));
    auto bit = [w](int n) { return (w & (1u << n)) != 0; };
    TSheetOptions o;
    o.ShowAutoBreaks = bit(0);
    o.Dialog = bit(4);
    o.ApplyStyles = bit(5);
    o.RowSumsBelow = bit(6);
    o.ColSumsRight = bit(7);
    o.FitToPage = bit(8);
    // Either bit turns the symbols on, while EncodeWsBool sets only bit 10: 0x0800 comes back as
    // 0x0400.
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

// The GUID fills bytes 44 to 59: four bytes, two words, then eight bytes copied as they stand.
// Shorter data gives a default GUID rather than an error.
TGuid TAutoFilter12Record::GetViewGuid() const {
    TGuid guid;
    if (DataSize() < 60) return guid;
    guid.D1 = GetCardinal(44);
    guid.D2 = GetWord(48);
    guid.D3 = GetWord(50);
    std::copy_n(Data.begin() + 52, 8, guid.D4.begin());
    return guid;
}

// The GUID is read from the first 16 bytes of the begin record on each call, so the view keeps no
// second copy that could fall out of step. A shorter record gives a default GUID.
TGuid TCustomView::Guid() const {
    TGuid guid;
    if (FBeginRecord->DataSize() < 16) return guid;
    guid.D1 = FBeginRecord->GetCardinal(0);
    guid.D2 = FBeginRecord->GetWord(4);
    guid.D3 = FBeginRecord->GetWord(6);
    std::copy_n(FBeginRecord->Data.begin() + 8, 8, guid.D4.begin());
    return guid;
}

// The begin record is rebuilt from its id and data, so the copy has the same GUID as the source.
// The constructor has already made empty page break lists, and these are filled in place while the
// other parts are replaced.
std::unique_ptr<TCustomView> TCustomView::Clone(const TSheetInfo* sheetInfo) const {
    auto view = std::make_unique<TCustomView>(std::make_unique<TxBaseRecord>(FBeginRecord->Id, FBeginRecord->Data));
    view->FSelection = FSelection->Clone();
    view->FHPageBreaks->CopyFrom(FHPageBreaks.get());
    view->FVPageBreaks->CopyFrom(FVPageBreaks.get());
    view->FPageSetup = FPageSetup->Clone();
    view->FAutoFilter = FAutoFilter->Clone(sheetInfo);
    return view;
}

// The begin record and the closing record bracket the view's parts, and the page setup also gets
// the view's GUID. The range reaches only the page breaks.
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

// The 6 at the end is the closing record: a 4-byte header and a 2-byte body.
std::int64_t TCustomView::TotalSize(const TXlsCellRange& range) const {
    return static_cast<std::int64_t>(FBeginRecord->TotalSize()) + FSelection->TotalSize(TSaveData(), nullptr, nullptr) +
           FHPageBreaks->TotalSize(range) + FVPageBreaks->TotalSize(range) + FPageSetup->TotalSize() +
           FAutoFilter->TotalSize() + 6;
}

// Compares field by field from D1 to D4, so two GUIDs are equivalent as keys only when all four
// fields are equal.
bool TCustomViewList::TGuidLess::operator()(const TGuid& a, const TGuid& b) const {
    return std::tie(a.D1, a.D2, a.D3, a.D4) < std::tie(b.D1, b.D2, b.D3, b.D4);
}

TCustomViewList::TCustomViewList() {
    FViews.reserve(4);
}
TCustomViewList::~TCustomViewList() = default;

// The lookup holds plain pointers to views owned by FViews; each view has its own heap object, so
// the pointers survive the vector's growth. With a repeated GUID both views stay in the list and
// are saved, but the lookup finds the later one. The key is taken here once, so a begin record
// changed afterwards would leave it stale.
TCustomView& TCustomViewList::AddFromRecord(std::unique_ptr<TxBaseRecord> beginRecord) {
    FViews.push_back(std::make_unique<TCustomView>(std::move(beginRecord)));
    TCustomView& view = *FViews.back();
    FViewsByGuid[view.Guid()] = &view;
    return view;
}

// The view is set to null when the GUID is unknown, so the caller's old pointer never survives a
// failed lookup.
bool TCustomViewList::TryGetView(const TGuid& guid, TCustomView*& view) const {
    const auto it = FViewsByGuid.find(guid);
    view = it == FViewsByGuid.end() ? nullptr : it->second;
    return view != nullptr;
}

// The lookup is built anew from the copies; copying the map would leave it pointing at the source
// list's views.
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

// The copy shares the sort, sort data, drop-down and AutoFilter objects with this one, so a change
// made inside any of them shows in both. Use Clone for an independent copy.
std::unique_ptr<TSortAndFilter> TSortAndFilter::ShallowCopy() const {
    return std::make_unique<TSortAndFilter>(*this);
}

// Starting from the shallow copy brings plain fields such as FilterMode along; the four shared
// objects are then replaced by copies made for the destination sheet.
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
    // The record is a bare header with no body, which is the 4 that TotalSize adds under the same
    // condition.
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

// A pivot table is counted by its record of id 0xB0; the list's other records and null entries are
// passed over.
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

// The held records are written even when ScenMan is null, unlike TDConn, which writes nothing
// without its DCon.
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
    // Without DCon the held records are not written either, and TotalSize returns 0 to match.
    if (!DCon) return;
    SheetFeaturesSave(stream, saveData, DCon.get());
    FRecords->SaveToStream(stream, saveData);
}

std::int64_t TDConn::TotalSize() const {
    return DCon ? SheetFeaturesSizeOf(DCon.get()) + RecordsSize() : 0;
}

// ---- xlsx table AutoFilter ----

namespace {

// One comparison of an AUTOFILTER record: its 10-byte operand and the text that follows the
// record's two operands when it compares with a text.
struct TAutoFilterOperand {
    // Byte 0 is the operand type and byte 1 the comparison. A text operand keeps its length in
    // byte 6, while a number read from a file starts at byte 2.
    std::array<std::uint8_t, 10> Bytes{};
    std::u16string Text;
    // Kept apart from Text because an empty text still writes its width byte after the operands,
    // whereas a blanks operand writes nothing there.
    bool HasText = false;
};

// Values of an operand's first byte. The two blanks types carry no text, so the reader must not
// look for one after the operands.
constexpr std::uint8_t AutoFilterTextType = 6, AutoFilterBlanksType = 0x0C, AutoFilterNonBlanksType = 0x0E;

// False for a text longer than the record's one-byte length holds.
bool AutoFilterTextOperand(std::uint8_t op, const std::u16string& text, TAutoFilterOperand& operand) {
    // The length counts UTF-16 units, not bytes: 255 wide characters still fit, although they take
    // 510 bytes in the record.
    if (text.size() > 255) return false;
    // Clears whatever the caller's operand held, so that bytes not set below are zero.
    operand = TAutoFilterOperand();
    operand.Bytes[0] = AutoFilterTextType;
    operand.Bytes[1] = op;
    operand.Bytes[6] = static_cast<std::uint8_t>(text.size());
    operand.Bytes[7] = 1;
    operand.Text = text;
    operand.HasText = true;
    return true;
}

// A number compares as its text, as other readers of the record write and read it.
TAutoFilterOperand AutoFilterNumberOperand(std::uint8_t op, double value) {
    TAutoFilterOperand operand;
    AutoFilterTextOperand(op, DoubleToStrInv(value), operand);
    return operand;
}

// HasText stays false, so AutoFilterRecordData adds neither a text nor the equal-text flag for
// this operand.
TAutoFilterOperand AutoFilterBlanksOperand() {
    TAutoFilterOperand operand;
    operand.Bytes[0] = AutoFilterBlanksType;
    operand.Bytes[1] = TXlsxFilterColumn::Equal;
    return operand;
}

// The days [from, to) of a period relative to today ("thisMonth", "lastWeek" ...) that a file gave
// without the bounds it found; false for a period of every year ("Q1", "M3") or one not of dates.
bool AutoFilterPeriodBounds(std::u16string_view type, double& from, double& to) {
    const double today = Today();
    int year = 0, month = 0, day = 0;
    if (!TryDecodeDate(static_cast<std::int64_t>(today), year, month, day)) return false;
    // Weeks start on Sunday.
    const double sunday = today - (DayOfWeek(today) - 1);
    // Fills both bounds with first days of months; the end is the first day after the period, so
    // it is compared with "less than".
    const auto months = [&](int first, int count) {
        // Months counted from January of this year, any sign.
        const auto start = [&](int m, double& date) {
            // Plain division rounds toward zero and would keep month -1 in this year, so negative
            // months are rounded down by hand. For m = -1, (11 + 1) / 12 gives 1, so the year is
            // the last one and the month is -1 + 12 + 1 = 12, December.
            const int y = year + (m >= 0 ? m / 12 : -((11 - m) / 12));
            return TryEncodeDate(y, m - (y - year) * 12 + 1, 1, date);
        };
        return start(first, from) && start(first + count, to);
    };
    // The quarter's first month, counted from 0: May gives (5 - 1) / 3 * 3 = 3, April. In February
    // the last quarter starts at 0 - 3, October of the year before.
    const int quarter = (month - 1) / 3 * 3;
    if (type == u"today" || type == u"yesterday" || type == u"tomorrow") {
        from = today + (type == u"yesterday" ? -1 : type == u"tomorrow" ? 1 : 0);
        to = from + 1;
        return true;
    }
    if (type == u"thisWeek" || type == u"lastWeek" || type == u"nextWeek") {
        from = sunday + (type == u"lastWeek" ? -7 : type == u"nextWeek" ? 7 : 0);
        to = from + 7;
        return true;
    }
    if (type == u"thisMonth") return months(month - 1, 1);
    if (type == u"lastMonth") return months(month - 2, 1);
    if (type == u"nextMonth") return months(month, 1);
    if (type == u"thisQuarter") return months(quarter, 3);
    if (type == u"lastQuarter") return months(quarter - 3, 3);
    if (type == u"nextQuarter") return months(quarter + 3, 3);
    if (type == u"thisYear") return months(0, 12);
    if (type == u"lastYear") return months(-12, 12);
    if (type == u"nextYear") return months(12, 12);
    if (type == u"yearToDate") {
        // The end is excluded, so tomorrow is needed for today to count.
        to = today + 1;
        return TryEncodeDate(year, 1, 1, from);
    }
    return false;
}

// The operands of a column's criteria (at most two) and whether either must hold (else both).
bool AutoFilterOperandsOf(const TXlsxFilterColumn& column, std::vector<TAutoFilterOperand>& operands, bool& either) {
    using TKind = TXlsxFilterColumn::TKind;
    // Joining by "or" is the default; criteria that form a range, and custom conditions joined by
    // "and", change it below.
    either = true;
    switch (column.Kind) {
    case TKind::Values: {
        // Ticked blanks take up one of the two operands, so two values with blanks are already too
        // many and the column gets no record.
        if (column.Values.size() + (column.Blank ? 1 : 0) > 2) return false;
        for (const std::u16string& value : column.Values) {
            TAutoFilterOperand operand;
            if (!AutoFilterTextOperand(TXlsxFilterColumn::Equal, value, operand)) return false;
            operands.push_back(std::move(operand));
        }
        if (column.Blank) operands.push_back(AutoFilterBlanksOperand());
        // A list with nothing ticked has no operand to hold it, so it fails instead of giving a
        // record without conditions.
        return !operands.empty();
    }
    case TKind::Custom:
        if (column.Conditions.empty() || column.Conditions.size() > 2) return false;
        for (const TXlsxFilterColumn::TCondition& condition : column.Conditions) {
            TAutoFilterOperand operand;
            if (!AutoFilterTextOperand(condition.Operator, condition.Value, operand)) return false;
            operands.push_back(std::move(operand));
        }
        either = !column.And;
        return true;
    case TKind::Top10:
        // The count is in the flags; the threshold found is what the rows were filtered on.
        if (column.HasFilterValue)
            operands.push_back(AutoFilterNumberOperand(
                column.Top ? TXlsxFilterColumn::GreaterEqual : TXlsxFilterColumn::LessEqual, column.FilterValue));
        // Succeeds even without a threshold, since the flags alone tell the direction, the count
        // and whether it is a percentage.
        return true;
    case TKind::Dynamic:
        // What an xls filter holds of these: the bounds the file found for them, else those of today.
        if (!column.HasDynamicValue) {
            double from = 0, to = 0;
            // An average filter without its stored value ends here too: its type names no period,
            // so no bounds are found and the column gives no record.
            if (!AutoFilterPeriodBounds(column.DynamicType, from, to)) return false;
            operands.push_back(AutoFilterNumberOperand(TXlsxFilterColumn::GreaterEqual, from));
            operands.push_back(AutoFilterNumberOperand(TXlsxFilterColumn::Less, to));
            // Both bounds must hold; joined by "or", the pair would let every number through.
            either = false;
            return true;
        }
        if (column.DynamicType == u"aboveAverage") {
            operands.push_back(AutoFilterNumberOperand(TXlsxFilterColumn::Greater, column.DynamicValue));
        } else if (column.DynamicType == u"belowAverage") {
            operands.push_back(AutoFilterNumberOperand(TXlsxFilterColumn::Less, column.DynamicValue));
        } else {
            // A stored start without its end does not bound a period, so it is refused rather than
            // written as an open range.
            if (!column.HasDynamicMax) return false;
            operands.push_back(AutoFilterNumberOperand(TXlsxFilterColumn::GreaterEqual, column.DynamicValue));
            operands.push_back(AutoFilterNumberOperand(TXlsxFilterColumn::Less, column.DynamicMax));
            either = false;
        }
        return true;
    default:
        return false;
    }
}

// The number of an RK or IEEE AUTOFILTER operand; false for other operands.
bool AutoFilterOperandNumber(const std::uint8_t* bytes, double& number) {
    if (bytes[0] == 4) {
        std::memcpy(&number, bytes + 2, 8);
        // Infinities and NaN are refused, so callers get only numbers that have a usable text.
        return std::isfinite(number);
    }
    if (bytes[0] != 2) return false;
    // In an RK number bit 0 means divide by 100 and bit 1 means the upper 30 bits are a signed
    // integer; otherwise they are the top bits of a double. For example 0xC0E7 is 49383: shifted
    // right by 2 it gives 12345, and bit 0 makes it 123.45.
    const std::uint32_t rk = LoadLittleEndian<std::uint32_t>(bytes + 2);
    if (rk & 2) {
        // The shift is done on the signed value so that a negative integer keeps its sign.
        number = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t high = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&number, &high, 8);
    }
    if (rk & 1) number /= 100;
    return true;
}

// The text an AUTOFILTER operand compares with: a number as its text, a Boolean or error as a cell
// shows it; false for an operand of neither kind.
bool AutoFilterOperandValue(const std::uint8_t* bytes, std::u16string& value) {
    double number = 0;
    if (AutoFilterOperandNumber(bytes, number)) {
        value = DoubleToStrInv(number);
        return true;
    }
    if (bytes[0] != 8) return false;
    // Byte 2 tells an error from a Boolean, and byte 3 is the error code or the truth value. An
    // error code with an empty text makes the operand unreadable.
    value = bytes[2] ? GetErrorText(bytes[3]) : std::u16string(bytes[3] ? u"TRUE" : u"FALSE");
    return !value.empty();
}

} // namespace

// Builds the record's body without its header. The result is empty when the entry does not fit 16
// bits or the criteria do not fit two operands, so callers must check for that.
std::vector<std::uint8_t> TXlsxFilterColumn::AutoFilterRecordData(std::int32_t entry) const {
    std::vector<TAutoFilterOperand> operands;
    bool either = true;
    if (entry < 0 || entry > 0xFFFF || !AutoFilterOperandsOf(*this, operands, either)) return {};
    // Bit 0 joins by "or", bits 2 and 3 mark the first and second operand as texts compared equal,
    // and bits 4 and up describe a top 10 filter. Two ticked texts give 1 + 4 + 8 = 13.
    std::uint16_t flags = either ? 1 : 0;
    for (std::size_t i = 0; i < operands.size(); ++i)
        if (operands[i].HasText && operands[i].Bytes[1] == Equal) flags |= static_cast<std::uint16_t>(4 << i);
    if (Kind == TKind::Top10) {
        // Counts run from 1 to 500.
        const double count = std::clamp(TopCount, 1.0, 500.0);
        flags |= 0x10 | (Top ? 0x20 : 0) | (Percent ? 0x40 : 0);
        // The count takes the nine bits from bit 7, and 500 still fits them; any fraction is cut
        // off. The top 10 items give 10 << 7 = 0x500, and with the flags 0x30 and the "or" bit the
        // result is 0x531.
        flags |= static_cast<std::uint16_t>(static_cast<std::uint16_t>(count) << 7);
    }
    std::vector<std::uint8_t> data;
    data.push_back(static_cast<std::uint8_t>(entry));
    data.push_back(static_cast<std::uint8_t>(entry >> 8));
    data.push_back(static_cast<std::uint8_t>(flags));
    data.push_back(static_cast<std::uint8_t>(flags >> 8));
    // Both 10-byte slots are always written, so the texts start at byte 24 whatever the number of
    // operands. An unused slot is all zeros, and the reader skips it by its type 0.
    for (std::size_t i = 0; i < 2; ++i) {
        const std::array<std::uint8_t, 10> none{};
        const auto& bytes = i < operands.size() ? operands[i].Bytes : none;
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    for (const TAutoFilterOperand& operand : operands) {
        if (!operand.HasText) continue;
        // Compressed when every character fits one byte.
        const bool wide = std::any_of(operand.Text.begin(), operand.Text.end(), [](char16_t c) { return c > 0xFF; });
        // Only the width goes before the characters; their number is already in byte 6 of the
        // operand.
        data.push_back(wide ? 1 : 0);
        for (char16_t c : operand.Text) {
            data.push_back(static_cast<std::uint8_t>(c));
            if (wide) data.push_back(static_cast<std::uint8_t>(c >> 8));
        }
    }
    return data;
}

// Returns null when the data is cut short, or an operand has an unknown comparison or type, or no
// operand compares at all. A top 10 filter is settled by its flag before the operands' comparisons
// are looked at.
std::unique_ptr<TXlsxFilterColumn> TXlsxFilterColumn::FromAutoFilterRecord(std::span<const std::uint8_t> data) {
    constexpr std::size_t operandsEnd = 24;
    if (data.size() < operandsEnd) return nullptr;
    auto column = std::make_unique<TXlsxFilterColumn>();
    column->ColId = data[0] | (data[1] << 8);
    const std::uint16_t flags = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
    // The texts follow the two operands, in their order.
    std::array<std::u16string, 2> texts;
    std::size_t at = operandsEnd;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::uint8_t* operand = data.data() + 4 + 10 * i;
        // Only text operands have a text behind the slots, so others must not move the position,
        // or the second text would be read from the wrong place.
        if (operand[0] != AutoFilterTextType) continue;
        const std::size_t count = operand[6];
        if (at >= data.size()) return nullptr;
        const bool wide = (data[at++] & 1) != 0;
        // Checks the whole text against the bytes left before reading: with 5 bytes left, a wide
        // text of 3 characters fails because 5 / 2 is 2.
        if ((data.size() - at) / (wide ? 2 : 1) < count) return nullptr;
        for (std::size_t c = 0; c < count; ++c, at += wide ? 2 : 1)
            texts[i].push_back(wide ? static_cast<char16_t>(LoadLittleEndian<std::uint16_t>(data.data() + at))
                                    : data[at]);
    }
    if (flags & 0x10) {
        column->Kind = TKind::Top10;
        column->Top = (flags & 0x20) != 0;
        column->Percent = (flags & 0x40) != 0;
        column->TopCount = flags >> 7;
        // The threshold comes from the first operand alone and counts only when it is an RK or
        // IEEE number; FilterValue has meaning only when this is true.
        column->HasFilterValue = AutoFilterOperandNumber(data.data() + 4, column->FilterValue);
        return column;
    }
    // A condition per operand that compares; texts compared equal without wildcards, or ticked in a list, and
    // blanks are values.
    bool values = true;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::uint8_t* operand = data.data() + 4 + 10 * i;
        const std::uint8_t type = operand[0], op = operand[1];
        if (type == 0) continue;
        if (op < Less || op > GreaterEqual) return nullptr;
        TCondition condition;
        condition.Operator = op;
        if (type == AutoFilterTextType) {
            condition.Value = texts[i];
            // One operand that is not a plain value turns the whole column into custom conditions.
            // "a*" compared equal is a pattern, unless its flag says it was ticked in a list.
            values = values && op == Equal &&
                     ((flags & (4 << i)) != 0 || condition.Value.find_first_of(u"*?~") == std::u16string::npos);
        } else if (type == AutoFilterBlanksType || type == AutoFilterNonBlanksType) {
            // Cells other than blank compare unequal with a space, as the xlsx filter says it.
            condition.Value = type == AutoFilterBlanksType ? u"" : u" ";
            values = values && type == AutoFilterBlanksType && op == Equal;
            column->Blank = column->Blank || type == AutoFilterBlanksType;
        } else if (!AutoFilterOperandValue(operand, condition.Value)) {
            return nullptr;
        } else {
            // Numbers, Booleans and errors are kept as custom conditions, with their comparison,
            // even when compared equal.
            values = false;
        }
        column->Conditions.push_back(std::move(condition));
    }
    if (column->Conditions.empty()) return nullptr;
    // Zero in the two low bits means "and". It matters only with two conditions, so a single
    // ticked value with no join bits still becomes a value list.
    column->And = (flags & 3) == 0 && column->Conditions.size() == 2;
    if (values && !column->And) {
        column->Kind = TKind::Values;
        // A blanks operand left an empty text here and has already set Blank, so it is not listed
        // as a value.
        for (const TCondition& condition : column->Conditions)
            if (!condition.Value.empty()) column->Values.push_back(condition.Value);
        column->Conditions.clear();
    } else {
        column->Kind = TKind::Custom;
        // In a custom filter the conditions themselves carry the blanks, so the flag set while
        // reading them is taken back.
        column->Blank = false;
    }
    return column;
}

// Turns the id into a sheet column, moves it with the edit, then measures it from the range's new
// left edge. A negative count deletes that many columns from "at" on. The result is -1 for a
// column that was deleted, lies outside the new range or had a negative id.
std::int64_t MovedFilterColumnId(std::int32_t colId, std::int32_t oldLeft, std::int32_t newLeft, std::int32_t width,
                                 std::int32_t at, std::int64_t count) {
    if (colId < 0) return -1;
    // The last deleted column, used only with a negative count: deleting 2 at column 5 gives 5 + 2
    // - 1 = 6. A filter column at 7 then moves to 5, and with the range still starting at 3 its id
    // goes from 4 to 2.
    const std::int64_t deletedEnd = at - count - 1;
    const std::int64_t column = static_cast<std::int64_t>(oldLeft) + colId;
    if (count < 0 && column >= at && column <= deletedEnd) return -1;
    std::int64_t moved = column;
    if ((count > 0 && column >= at) || (count < 0 && column > deletedEnd)) moved = column + count;
    // The new left edge must already include the edit: when a column inserted before the range
    // moves both by one, the id stays the same.
    const std::int64_t id = moved - newLeft;
    return id < 0 || id >= width ? -1 : id;
}

// Takes the left edge from before the edit but the range from after it. Columns that no longer
// have a place are erased together with their criteria.
void MoveFilterColumns(std::vector<std::unique_ptr<TXlsxFilterColumn>>& columns, std::int32_t oldLeft,
                       const TXlsCellRange& newRange, std::int32_t at, std::int64_t count) {
    const std::int32_t width = newRange.Right - newRange.Left + 1;
    for (auto it = columns.begin(); it != columns.end();) {
        const std::int64_t id = MovedFilterColumnId((*it)->ColId, oldLeft, newRange.Left, width, at, count);
        if (id < 0) {
            // Erasing returns the next element, so the iterator must not be advanced again.
            it = columns.erase(it);
            continue;
        }
        (*it)->ColId = static_cast<std::int32_t>(id);
        ++it;
    }
}

TXlsxAutoFilter::TXlsxAutoFilter() = default;
TXlsxAutoFilter::~TXlsxAutoFilter() = default;

std::unique_ptr<TXlsxAutoFilter> TXlsxAutoFilter::CloneOffset(std::int32_t rows, std::int32_t cols) const {
    auto copy = std::make_unique<TXlsxAutoFilter>();
    // A range that is not valid is left at its default instead of being shifted.
    if (Range.Valid) copy->Range = Range.OffsetTo(Range.Top + rows, Range.Left + cols);
    // The column ids count from the range's left edge, so they stay right when the range is
    // shifted; each column is copied so that the two filters can be edited apart.
    for (const auto& column : FilterColumns)
        copy->FilterColumns.push_back(std::make_unique<TXlsxFilterColumn>(*column));
    if (SortState) copy->SortState = std::make_unique<TXlsxSortState>();
    if (FutureStorage) copy->FutureStorage = FutureStorage->Clone();
    return copy;
}

} // namespace sorvelin::engine
