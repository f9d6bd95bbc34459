/*
 * Keeps two parts of a sheet in step with their stored records: the cached cells of a chart's
 * series, and the autofilter. TSeriesData takes records one by one through LoadRecord; an SIINDEX
 * record opens a cache, and the cell records after it go there until another kind of record closes
 * it. TAutoFilter holds filter columns as objects, plus the raw records that those objects cannot
 * reproduce byte for byte. On saving, raw records are written as kept and the remaining columns
 * are encoded afresh. In both classes TotalSize has to count exactly what SaveToStream writes.
 */
#include "engine/model/SeriesData.h"

#include <algorithm>

#include "engine/formats/LabelRecord.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberRecord.h"
#include "engine/model/SheetFeatures.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t DimensionsId = 0x0200;
constexpr std::int32_t MulRKId = 0x00BD;
constexpr std::int32_t MulBlankId = 0x00BE;
constexpr std::int32_t ChartRKId = 0x027E;

// Takes 64 bits so that callers can add 1 to a 32-bit bound without overflow; negative values
// become 0.
std::uint32_t Clamp(std::int64_t value, std::int64_t max) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, max));
}

} // namespace

// ---- TChartSIIndexRecord ----

bool TChartSIIndexRecord::IsChartCacheCellId(std::int32_t id) {
    // The multi-cell MULRK and MULBLANK are left out because LoadRecord splits them into RK and
    // BLANK cells first.
    return id == BlankRecordId || id == NumberRecordId || id == LabelRecordId || id == BoolErrRecordId ||
           id == ChartRKId;
}

void TChartSIIndexRecord::LoadCell(std::int32_t id, std::span<const std::uint8_t> body) {
    // Row, column and XF take 6 bytes. A number adds 8, an RK value 4, a blank nothing, and LABEL
    // and BOOLERR need at least 2 more.
    const std::size_t least = id == NumberRecordId ? 14 : id == ChartRKId ? 10 : id == BlankRecordId ? 6 : 8;
    if (body.size() < least) RaiseFileInvalid();
    const std::int32_t row = BytesToUInt16(body, 0);
    const std::int32_t col = BytesToUInt16(body, 2);
    const std::int32_t xf = BytesToUInt16(body, 4);
    // Cache columns run from 0 to 255; a higher one makes the file invalid.
    if (col > 0xFF) RaiseFileInvalid();
    TCell cell;
    switch (id) {
    case NumberRecordId:
        cell = TCell::CreateNumber(col, xf, BytesToDouble(body, 6));
        break;
    case ChartRKId:
        cell = TCell::CreateInline(col, xf, BytesToUInt32(body, 6));
        break;
    case BlankRecordId:
        cell = TCell::CreateBlank(col, xf);
        break;
    case LabelRecordId:
        // A LABEL keeps its whole body; its count and text are read when the value is asked for.
        cell = TCell::Create(col, xf, std::make_unique<TLabelRecord>(TBytes(body.begin(), body.end())));
        break;
    // What is left is taken as BOOLERR, so the id must have passed IsChartCacheCellId or be set by
    // the caller.
    default:
        cell = TCell::Create(col, xf, TBoolErrRecord::CreateFromData(body));
        break;
    }
    FCells.AddCell(cell, row);
}

// The column is 0-based here. Cells to its right move one to the left: with cells in 0, 1 and 2,
// deleting 1 leaves 0 and 1.
void TChartSIIndexRecord::DeleteSeriesColumn(std::int32_t col) {
    for (std::int32_t r = 0; r < FCells.GetCount(); ++r) {
        TBaseRowColRecordList* row = FCells.TryGetRow(r);
        if (!row) continue;
        // After the delete, index points at the cell that followed the deleted one, so the loop
        // shifts exactly the cells beyond it.
        std::int32_t index = 0;
        if (row->Find(col, index)) row->Delete(index);
        for (std::int32_t i = index; i < row->Count(); ++i)
            row->DecColAt(i);
    }
}

// Copies the cells too, unlike ShallowClone, which carries over the index alone.
TRecordPtr TChartSIIndexRecord::DoCopyTo(const TSheetInfo* sheetInfo) {
    auto copy = std::make_unique<TChartSIIndexRecord>(FIndex);
    copy->FCells.CopyFrom(FCells, sheetInfo);
    return TRecordPtr(copy.release());
}

TRecordPtr TChartSIIndexRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TChartSIIndexRecord>(FIndex).release());
}

void TChartSIIndexRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t) {
    stream.WriteHeader(SIIndexRecordId, 2);
    stream.WriteWord(static_cast<std::uint16_t>(FIndex));
    FCells.SaveToStream(stream, saveData, TXlsCellRange::CreateNull());
}

std::int32_t TChartSIIndexRecord::TotalSize() {
    // The 4-byte header and 2-byte index of the SIINDEX record, then its cells.
    return 6 + static_cast<std::int32_t>(FCells.TotalSize());
}

// ---- TSeriesData ----

TChartSIIndexRecord& TSeriesData::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FSIIndexes[static_cast<std::size_t>(index)];
}

// Takes ownership and leaves FCellsOpen as it is.
void TSeriesData::AddSIIndex(std::unique_ptr<TChartSIIndexRecord> record) {
    FSIIndexes.push_back(std::move(record));
}

// True means the record was absorbed here; false leaves it to the caller to keep.
bool TSeriesData::LoadRecord(const TxBaseRecord& record) {
    const std::int32_t id = record.Id;
    const TBytes& body = record.Data;
    // A record continued over CONTINUE records is no cell of a cache: it stays as read.
    if (FCellsOpen && !record.Continue && !FSIIndexes.empty()) {
        if (TChartSIIndexRecord::IsChartCacheCellId(id)) {
            FSIIndexes.back()->LoadCell(id, body);
            return true;
        }
        if (id == MulRKId || id == MulBlankId) {
            // A run of cells is taken cell by cell, as RK or BLANK records.
            const bool rk = id == MulRKId;
            const std::size_t each = rk ? 6 : 2;
            // Row, first column and last column take 6 bytes around the entries. An entry is XF
            // plus RK value (6 bytes) or XF alone (2), so a MULRK body of 18 bytes holds two
            // cells.
            if (body.size() < 6 || (body.size() - 6) % each != 0) RaiseFileInvalid();
            const std::size_t count = (body.size() - 6) / each;
            const std::int32_t first = BytesToUInt16(body, 2);
            for (std::size_t i = 0; i < count; ++i) {
                const std::int32_t col = first + static_cast<std::int32_t>(i);
                // Rebuilds a single-cell body: the shared row, this cell's column, then its entry.
                // For the second RK cell the entry is bytes 10 to 15, giving the 10 bytes LoadCell
                // expects. The column limit is checked there for each cell.
                TBytes cell{body[0], body[1], static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(col >> 8)};
                cell.insert(cell.end(), body.begin() + static_cast<std::ptrdiff_t>(4 + i * each),
                            body.begin() + static_cast<std::ptrdiff_t>(4 + (i + 1) * each));
                FSIIndexes.back()->LoadCell(rk ? ChartRKId : BlankRecordId, cell);
            }
            return true;
        }
    }
    // Any record that gets this far ends the run of cells, so later cell records are refused until
    // the next SIINDEX.
    FCellsOpen = false;
    if (record.Continue) return false;
    // Only the first DIMENSIONS, met before any SIINDEX, is taken; another one is handed back to
    // the caller.
    if (id == DimensionsId && Dimensions.IsNull() && FSIIndexes.empty()) {
        if (body.size() < 14) RaiseFileInvalid();
        // First row, last row + 1, first column, last column + 1.
        const std::int64_t top = std::min<std::uint32_t>(BytesToUInt32(body, 0), 0x10000);
        const std::int64_t end = std::min<std::uint32_t>(BytesToUInt32(body, 4), 0x10000);
        // The stored ends are one past the last, while the range is inclusive: ends of 5 and 3
        // become Bottom 4 and Right 2. SaveToStream adds the 1 back.
        Dimensions = TXlsCellRange::Create(static_cast<std::int32_t>(top), BytesToUInt16(body, 8),
                                           static_cast<std::int32_t>(end) - 1, BytesToUInt16(body, 10) - 1);
        return true;
    }
    if (id == SIIndexRecordId) {
        if (body.size() < 2) RaiseFileInvalid();
        FSIIndexes.push_back(std::make_unique<TChartSIIndexRecord>(BytesToUInt16(body, 0)));
        FCellsOpen = true;
        return true;
    }
    return false;
}

// Here n is 1-based and the caches count columns from 0. The column goes from every cache, so that
// they stay aligned.
void TSeriesData::DeleteSeriesColumn(std::int32_t n) {
    for (auto& record : FSIIndexes)
        record->DeleteSeriesColumn(n - 1);
}

void TSeriesData::EnsureRequired() {
    if (Dimensions.IsNull()) Dimensions = TXlsCellRange::CreateZero();
    // With three or more caches present, their indexes are not looked at. Otherwise the missing
    // ones among 1 to 3 are added empty at the end, so a lone 2 gives the order 2, 1, 3.
    if (FSIIndexes.size() >= 3) return;
    for (std::int32_t index = 1; index <= 3; ++index)
        if (std::none_of(FSIIndexes.begin(), FSIIndexes.end(), [&](const auto& r) { return r->Index() == index; }))
            FSIIndexes.push_back(std::make_unique<TChartSIIndexRecord>(index));
}

std::unique_ptr<TSeriesData> TSeriesData::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TSeriesData>();
    copy->Dimensions = Dimensions;
    for (const auto& record : FSIIndexes) {
        // DoCopyTo returns the base record type, but it builds a TChartSIIndexRecord, which makes
        // the cast below valid.
        TRecordPtr cells = record->DoCopyTo(sheetInfo);
        copy->FSIIndexes.push_back(
            std::unique_ptr<TChartSIIndexRecord>(static_cast<TChartSIIndexRecord*>(cells.release())));
    }
    return copy;
}

void TSeriesData::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    if (!Dimensions.IsNull()) {
        stream.WriteHeader(DimensionsId, 14);
        // Rows take 4 bytes each and columns 2, with a closing zero word: 14 in all. The clamps
        // hold the ends to 65536 rows and 256 columns.
        stream.WriteCardinal(Clamp(Dimensions.Top, 0xFFFF));
        stream.WriteCardinal(Clamp(static_cast<std::int64_t>(Dimensions.Bottom) + 1, 0x10000));
        stream.WriteWord(static_cast<std::uint16_t>(Clamp(Dimensions.Left, 255)));
        stream.WriteWord(static_cast<std::uint16_t>(Clamp(static_cast<std::int64_t>(Dimensions.Right) + 1, 256)));
        stream.WriteWord(0);
    }
    for (auto& record : FSIIndexes)
        record->SaveToStream(stream, saveData, 0);
}

std::int64_t TSeriesData::TotalSize() {
    // 18 is the 4-byte header plus the 14-byte body of DIMENSIONS, which is written only when the
    // range is set.
    std::int64_t size = Dimensions.IsNull() ? 0 : 18;
    for (auto& record : FSIIndexes)
        size += record->TotalSize();
    return size;
}

// ---- TAutoFilter ----

TAutoFilter::TAutoFilter() = default;
TAutoFilter::~TAutoFilter() = default;

bool TAutoFilter::HasColumnCriteria() const {
    return std::any_of(FilterColumns.begin(), FilterColumns.end(), [](const auto& c) { return c->HasCriteria(); });
}

// Appends to the target without clearing it, so the target should have no columns yet. Each column
// is duplicated, so later edits do not reach the source.
void TAutoFilter::CopyColumnsTo(TAutoFilter& copy) const {
    copy.DropDownCount = DropDownCount;
    copy.XlsxKept = XlsxKept;
    for (const auto& column : FilterColumns)
        copy.FilterColumns.push_back(std::make_unique<TXlsxFilterColumn>(*column));
}

namespace {

// The AUTOFILTER record's column entry; -1 for a record too short to hold one.
std::int32_t AutoFilterRecordEntry(const TBaseRecord* record) {
    const auto* raw = dynamic_cast<const TxBaseRecord*>(record);
    return raw && raw->DataSize() >= 2 ? raw->GetWord(0) : -1;
}

} // namespace

void TAutoFilter::LoadFilterRecord(TRecordPtr record) {
    const auto* raw = dynamic_cast<const TxBaseRecord*>(record.get());
    std::unique_ptr<TXlsxFilterColumn> column = raw ? TXlsxFilterColumn::FromAutoFilterRecord(raw->Data) : nullptr;
    if (column) {
        // The column is encoded again and compared with the bytes read. If they agree the raw
        // record is dropped, since ColumnRecords can produce it; if not, or if the record is
        // continued, both are kept and the raw one is what gets saved.
        const bool same = !raw->Continue && column->AutoFilterRecordData(column->ColId) == raw->Data;
        FilterColumns.push_back(std::move(column));
        if (same) return;
    }
    FFilters->Add(std::move(record));
}

void TAutoFilter::MoveColumns(std::int32_t oldLeft, const TXlsCellRange& newRange, std::int32_t at,
                              std::int64_t count) {
    MoveFilterColumns(FilterColumns, oldLeft, newRange, at, count);
    const std::int32_t width = newRange.Right - newRange.Left + 1;
    // Runs backwards because deleting an entry moves those after it.
    for (std::int32_t i = FFilters->GetCount() - 1; i >= 0; --i) {
        auto* raw = dynamic_cast<TxBaseRecord*>(FFilters->GetItem(i));
        if (!raw || raw->Id != AutoFilterRecordId) continue;
        const std::int64_t id =
            MovedFilterColumnId(AutoFilterRecordEntry(raw), oldLeft, newRange.Left, width, at, count);
        // A negative id means the column has no place in the new range. Otherwise the id in the
        // raw record is rewritten to follow the moved FilterColumns, as ColumnRecords matches the
        // two by that number.
        if (id < 0)
            FFilters->Delete(i);
        else
            raw->SetWord(0, static_cast<std::uint16_t>(id));
    }
}

std::vector<std::vector<std::uint8_t>> TAutoFilter::ColumnRecords() const {
    std::vector<std::vector<std::uint8_t>> records;
    // A column the file's own record keeps is written as that record.
    std::vector<std::int32_t> kept;
    for (std::int32_t i = 0; i < FFilters->GetCount(); ++i)
        kept.push_back(AutoFilterRecordEntry(FFilters->GetItem(i)));
    for (const auto& column : FilterColumns) {
        // A known DropDownCount bounds the ids: with 3, columns 0 to 2 are written. Zero sets no
        // upper limit.
        if (!column->HasCriteria() || column->ColId < 0 || (DropDownCount > 0 && column->ColId >= DropDownCount))
            continue;
        if (std::find(kept.begin(), kept.end(), column->ColId) != kept.end()) continue;
        std::vector<std::uint8_t> data = column->AutoFilterRecordData(column->ColId);
        // A column that yields no data is left out of the stored records.
        if (!data.empty()) records.push_back(std::move(data));
    }
    return records;
}

std::unique_ptr<TAutoFilter> TAutoFilter::Clone(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TAutoFilter>();
    CopyColumnsTo(*copy);
    copy->FFilters->CopyFrom(FFilters.get(), sheetInfo);
    copy->FFilters12->CopyFrom(FFilters12.get(), sheetInfo);
    return copy;
}

// The columns are duplicated but both record lists are shared, so a change to the raw records
// through one object, as MoveColumns makes, shows in the other. Clone copies the lists as well.
std::unique_ptr<TAutoFilter> TAutoFilter::ShallowCopy() const {
    auto copy = std::make_unique<TAutoFilter>();
    CopyColumnsTo(*copy);
    copy->FFilters = FFilters;
    copy->FFilters12 = FFilters12;
    return copy;
}

void TAutoFilter::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    if (DropDownCount > 0) {
        stream.WriteHeader(AutoFilterInfoRecordId, 2);
        stream.WriteWord(static_cast<std::uint16_t>(DropDownCount));
    }
    // Kept records go first, then the ones made from columns, and the FFilters12 list last.
    FFilters->SaveToStream(stream, saveData);
    for (const std::vector<std::uint8_t>& data : ColumnRecords()) {
        stream.WriteHeader(AutoFilterRecordId, static_cast<std::uint16_t>(data.size()));
        stream.WriteMem(data.data(), static_cast<std::int32_t>(data.size()));
    }
    FFilters12->SaveToStream(stream, saveData);
}

std::int64_t TAutoFilter::TotalSize() {
    std::int64_t size = (DropDownCount > 0 ? 6 : 0) + FFilters->TotalSize() + FFilters12->TotalSize();
    // Builds the same records as SaveToStream and adds a 4-byte header for each; the 6 above is
    // the AUTOFILTERINFO header plus its count word.
    for (const std::vector<std::uint8_t>& data : ColumnRecords())
        size += 4 + static_cast<std::int64_t>(data.size());
    return size;
}

} // namespace sorvelin::engine
