#pragma once
// The sheet-level records a worksheet writes after its calculation settings:
// print headings and gridlines, outline gutters, default row height, sheet
// options and manual page breaks.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DvrFont.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/SheetFeatures.h"

namespace sorvelin::engine {

class IDataStream;
class TColInfoList;
class THPageBreakList;
class TVPageBreakList;
struct TSaveData;
struct TSheetInfo;

// SYNC: the top-left cell of synchronised scrolling (0-based row and column).
class TSyncRecord : public TBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x97;
    TSyncRecord(std::int32_t row, std::int32_t col) : Row(row), Col(col) {}
    // FileInvalid for a body shorter than 4 bytes.
    static std::unique_ptr<TSyncRecord> CreateFromBody(const TBytes& body);
    std::int32_t Row;
    std::int32_t Col;

    TRecordPtr DoCopyTo(const TSheetInfo*) override { return ShallowClone(); }
    TRecordPtr ShallowClone() const override { return TRecordPtr(new TSyncRecord(Row, Col)); }
    std::int32_t GetId() const override { return RecordId; }
    // A row or column beyond the xls grid raises TooManyRows or TooManyColumns.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return 8; }
    std::int32_t TotalSizeNoHeaders() override { return 4; }
};

// GUTS: gutter sizes and outline levels of rows and columns.
class TGutsRecord : public TxBaseRecord {
public:
    static constexpr std::uint16_t RecordId = 0x80;
    // Set when an outline level changed through the sheet; the levels are recomputed before a save.
    bool Recompute = true;

    using TxBaseRecord::TxBaseRecord;
    static std::unique_ptr<TGutsRecord> CreateEmpty();
    // The largest outline level L: L + 1 levels and a gutter of (L + 1) x 12 + 17, at most 8 and 113.
    void SetRowLevel(std::int32_t level);
    void SetColLevel(std::int32_t level);
    std::int32_t GetRowLevels() const { return GetWord(4); }
    std::int32_t GetColLevels() const { return GetWord(6); }
};

class TDefaultRowHeightRecord : public TxBaseRecord {
public:
    static constexpr std::uint16_t RecordId = 0x225;
    using TxBaseRecord::TxBaseRecord;
    static std::unique_ptr<TDefaultRowHeightRecord> CreateDefault();
    std::int32_t GetOptions() const { return DataSize() >= 2 ? GetWord(0) : 0; }
    void SetOptions(std::int32_t value);
    std::int32_t GetHeight() const { return DataSize() >= 4 ? GetWord(2) : 255; }
    void SetHeight(std::int32_t value);
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;
};

class TSheetGlobals : public TDevuRerObject {
public:
    bool PrintHeaders = false;
    bool PrintGridLines = false;
    bool GridSet = true;
    TSheetOptions SheetOptions;

    TSheetGlobals();
    ~TSheetGlobals() override;
    std::unique_ptr<TSheetGlobals> Clone(const TSheetInfo* sheetInfo) const;
    void EnsureRequiredRecords();

    TGutsRecord* Guts() const { return FGuts.get(); }
    void SetGuts(std::unique_ptr<TGutsRecord> record) { FGuts = std::move(record); }
    TDefaultRowHeightRecord* DefaultRowHeight() const { return FDefaultRowHeight.get(); }
    void SetDefaultRowHeightRecord(std::unique_ptr<TDefaultRowHeightRecord> record) {
        FDefaultRowHeight = std::move(record);
    }
    void MoveDefaultRowHeightFrom(TSheetGlobals& other) { FDefaultRowHeight = std::move(other.FDefaultRowHeight); }
    void SetSync(std::unique_ptr<TSyncRecord> record) { FSync = std::move(record); }
    const TSyncRecord* Sync() const { return FSync.get(); }
    void SetLpr(TRecordPtr record) { FLpr = std::move(record); }
    THPageBreakList& HPageBreaks() const { return *FHPageBreaks; }
    TVPageBreakList& VPageBreaks() const { return *FVPageBreaks; }

    // Rows without a ROW record: 255 without the record, 0 when rows are
    // hidden by default, else the stored height or, when automatic, the
    // height that follows the default font.
    std::int32_t GetDefaultRowHeight(const TDvrFont& defaultFont, bool automatic) const;
    // Marks the gutters for recomputation (an outline level changed).
    void GutsChanged();
    // rowLevel: the largest row outline level of the cells.
    void UpdateGuts(std::int32_t rowLevel, const TColInfoList& columns);

    void SaveToStream(std::int32_t rowLevel, const TColInfoList& columns, IDataStream& stream,
                      const TSaveData& saveData, const TXlsCellRange& range);
    std::int64_t TotalRangeSize(const TXlsCellRange& range) const;
    // Pocket Excel keeps only the default row height; a sheet without one writes 255 twips.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const;

private:
    std::unique_ptr<TGutsRecord> FGuts;
    std::unique_ptr<TDefaultRowHeightRecord> FDefaultRowHeight;
    std::unique_ptr<TSyncRecord> FSync;
    TRecordPtr FLpr;
    std::unique_ptr<THPageBreakList> FHPageBreaks;
    std::unique_ptr<TVPageBreakList> FVPageBreaks;
};

} // namespace sorvelin::engine
