/*
 * Each record class is a typed view on the raw bytes of one BIFF record: its accessors read and
 * write at fixed offsets, so setting a property edits the very bytes the record holds. TWindow
 * owns one record of each kind together with a selection object. A loader hands records in through
 * the Set methods, while sheet code works through calls such as FreezePanes, SetZoom and
 * SetSheetView. When the selection is sized or saved it is given the WINDOW2 and PANE records,
 * since the panes in use depend on them.
 */
#pragma once
// A sheet's window state: display options and first visible cell (WINDOW2),
// zoom (SCL), page-layout view (PLV), frozen or split panes (PANE) and the
// selected ranges of each pane (SELECTION).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/SheetView.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class IDataStream;
struct TSaveData;

class TWindow2Record : public TxBaseRecord {
public:
    static constexpr std::uint16_t RecordId = 0x23E;
    using TxBaseRecord::TxBaseRecord;
    // A new worksheet window, or the short form of a chart sheet.
    static std::unique_ptr<TWindow2Record> CreateDefault(bool chart);

    std::uint16_t GetOptions() const { return GetWord(0); }
    void SetOptions(std::uint16_t value) { SetWord(0, value); }
    // The argument is a mask, not a bit number: 0x8 tests bit 3. If a mask has several bits, one
    // of them being set is enough for true.
    bool GetOption(std::uint16_t bit) const { return (GetOptions() & bit) != 0; }
    void SetOption(std::uint16_t bit, bool value);
    bool GetFrozen() const { return GetOption(0x8); }
    bool GetSelected() const { return GetOption(0x200); }
    void SetSelected(bool value) { SetOption(0x200, value); }
    std::int32_t GetFirstRow() const { return GetWord(2); }
    void SetFirstRow(std::int32_t row);
    std::int32_t GetFirstCol() const { return GetWord(4); }
    void SetFirstCol(std::int32_t col);
    // Magnifications: 0 is the default, anything else is kept within 10..400.
    std::int32_t GetPageBreakPreviewMagnification() const { return DataSize() >= 12 ? GetWord(10) : 0; }
    void SetPageBreakPreviewMagnification(std::int32_t value);
    // The word lies in bytes 12 and 13, so the record must have at least 14 bytes to hold it. A
    // shorter record reads as 0, the default, instead of reading past its end.
    std::int32_t GetNormalMagnification() const { return DataSize() >= 14 ? GetWord(12) : 0; }
    void SetNormalMagnification(std::int32_t value);
    // First visible cell and the frozen flags.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;
};

class TPaneRecord : public TxBaseRecord {
public:
    static constexpr std::uint16_t RecordId = 0x41;
    using TxBaseRecord::TxBaseRecord;
    static std::unique_ptr<TPaneRecord> CreateEmpty();

    std::int32_t GetX() const { return GetWord(0); }
    // The cast keeps the low 16 bits, here and in the setters below: 65536 would be stored as 0.
    // Callers have to keep the value within 0..65535.
    void SetX(std::int32_t value) { SetWord(0, static_cast<std::uint16_t>(value)); }
    std::int32_t GetY() const { return GetWord(2); }
    void SetY(std::int32_t value) { SetWord(2, static_cast<std::uint16_t>(value)); }
    std::int32_t GetFirstVisibleRow() const { return GetWord(4); }
    void SetFirstVisibleRow(std::int32_t value) { SetWord(4, static_cast<std::uint16_t>(value)); }
    std::int32_t GetFirstVisibleCol() const { return GetWord(6); }
    void SetFirstVisibleCol(std::int32_t value) { SetWord(6, static_cast<std::uint16_t>(value)); }
    // A record too short to have byte 8 reads as pane 3, the top-left pane, which is the one that
    // exists without any split.
    std::int32_t GetActivePane() const { return Data.size() > 8 ? Data[8] : 3; }
    void SetActivePane(std::int32_t pane) { Data.at(8) = static_cast<std::uint8_t>(pane); }
    // The active pane becomes one of the panes the splits make.
    void NormalizeActivePane();

    static bool PaneExists(std::int32_t pane, std::int32_t x, std::int32_t y);
    static std::int32_t PaneOfSplits(std::int32_t x, std::int32_t y);
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;
};

class TSCLRecord : public TxBaseRecord {
public:
    static constexpr std::uint16_t RecordId = 0xA0;
    using TxBaseRecord::TxBaseRecord;
    static std::unique_ptr<TSCLRecord> CreateWithZoom(std::int32_t zoom);
    std::int32_t GetZoom() const;
    void SetZoom(std::int32_t zoom);
};

// The fields start at offset 12 because a future-record header takes the first twelve bytes.
class TPlvRecord : public TxBaseRecord {
public:
    static constexpr std::uint16_t RecordId = 0x88B;
    using TxBaseRecord::TxBaseRecord;
    static std::unique_ptr<TPlvRecord> Create(std::int32_t magnification, bool pageLayout, bool ruler, bool whitespace);
    std::int32_t GetMagnification() const { return GetWord(12); }
    void SetMagnification(std::int32_t value);
    bool GetPageLayout() const { return (GetWord(14) & 1) != 0; }
    bool GetRulerVisible() const { return (GetWord(14) & 2) != 0; }
    // This bit is stored the other way round: set means hidden. A flags word of 3 gives page
    // layout, ruler and whitespace all on, and 7 turns only the whitespace off. SetFlags takes the
    // positive sense, so the inversion has to stay in both places.
    bool GetWhitespaceVisible() const { return (GetWord(14) & 4) == 0; }
    void SetFlags(bool pageLayout, bool ruler, bool whitespace);
};

class TPaneSelection : public TDevuRerObject {
public:
    std::int32_t ActiveRow = 0;
    std::int32_t ActiveCol = 0;
    std::int32_t ActiveRangeIndex = 0;
    std::vector<TXlsCellRange> Ranges;
};

class TSheetSelection : public TDevuRerObject {
public:
    static constexpr std::uint16_t SelectionId = 0x1D;
    // At six bytes a range, 1367 ranges take 8202 bytes, which together with the nine fixed bytes
    // stays below the 8224-byte limit of a BIFF8 record. A longer list needs further records.
    static constexpr std::int32_t RangesPerRecord = 1367;

    std::unique_ptr<TSheetSelection> Clone() const;
    void LoadSelection(const TxBaseRecord& record);
    void SetPaneSelection(std::int32_t pane, const std::vector<TXlsCellRange>& ranges, std::int32_t activeRow,
                          std::int32_t activeCol, std::int32_t activeRangeIndex);
    std::vector<TXlsCellRange> GetPaneSelection(std::int32_t pane) const;
    // 1-based; the empty address without a selection.
    TCellAddress GetActiveCell(std::int32_t pane) const;
    std::int32_t GetActiveRangeIndex(std::int32_t pane) const;
    const TPaneSelection* Pane(std::int32_t pane) const;

    void SaveToStream(IDataStream& stream, const TSaveData& saveData, const TWindow2Record* window2,
                      const TPaneRecord* pane) const;
    std::int64_t TotalSize(const TSaveData& saveData, const TWindow2Record* window2, const TPaneRecord* pane) const;
    // The selection of a pane, when its active cell lies within Pocket Excel's rows and columns.
    void SaveToPxl(TPxlStream& stream, std::int32_t pane) const;
    // split: the top-left selection moves to pane 0; join: pane 0's moves back to pane 3.
    void SplitOrJoin(bool split);

private:
    bool PaneIsWritten(std::int32_t pane, const TWindow2Record* window2, const TPaneRecord* paneRecord) const;
    // Indexed by pane number, 0 to 3; a null entry means that pane has no selection. The unique
    // pointers rule out plain copying, which is why Clone exists.
    std::array<std::unique_ptr<TPaneSelection>, 4> FPanes;
};

class TWindow : public TDevuRerObject {
public:
    TWindow();
    ~TWindow() override;
    std::unique_ptr<TWindow> Clone() const;

    void EnsureWindow2(std::int32_t sheetKind);
    // The record getters lend a pointer that may be null. The matching Set method destroys the
    // record held before, so a pointer taken earlier must not be used after it.
    TWindow2Record* Window2() const { return FWindow2.get(); }
    TPaneRecord* Pane() const { return FPane.get(); }
    TSCLRecord* Scl() const { return FScl.get(); }
    TPlvRecord* Plv() const { return FPlv.get(); }
    // Dereferenced without a test, so FSelection must not become null; a window that gives its
    // selection away has to keep an empty one.
    TSheetSelection& Selection() { return *FSelection; }
    const TSheetSelection& Selection() const { return *FSelection; }
    // The loader hands the records it read; each replaces the one held.
    void SetWindow2(std::unique_ptr<TWindow2Record> record) { FWindow2 = std::move(record); }
    void SetPane(std::unique_ptr<TPaneRecord> record) { FPane = std::move(record); }
    void SetScl(std::unique_ptr<TSCLRecord> record) { FScl = std::move(record); }
    void SetPlv(std::unique_ptr<TPlvRecord> record) { FPlv = std::move(record); }
    void TakeRecordsFrom(TWindow& other);
    // The other window is left with an empty selection.
    void TakeSelectionFrom(TWindow& other);

    void SaveToStream(IDataStream& stream, const TSaveData& saveData, bool dialogSheet) const;
    // Sheet offsets are fixed from sizes before anything is written. This must therefore count
    // exactly the bytes SaveToStream writes for the same arguments, or the offsets of later sheets
    // would be wrong.
    std::int64_t TotalSize(const TSaveData& saveData, bool dialogSheet) const;
    // WINDOW2, PANE when present, then the selection.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const;

    // What the sheet offers on its window.
    void FreezePanes(std::int32_t rows, std::int32_t cols);
    void SplitWindow(std::int32_t x, std::int32_t y);
    TCellAddress GetFrozenPanes() const; // (rows, columns)
    void GetSplitWindow(std::int32_t& x, std::int32_t& y) const;
    std::int32_t GetActivePane() const;
    void EnsurePane(bool needed);
    void SetFirstVisibleCell(std::int32_t pane, std::int32_t row, std::int32_t col);
    TCellAddress GetFirstVisibleCell(std::int32_t pane) const;
    std::int32_t GetZoom() const;
    void SetZoom(std::int32_t zoom);
    TSheetViewType GetViewType() const;
    TSheetView GetSheetView() const;
    void SetSheetView(const TSheetView& view);
    // A window without a WINDOW2 record counts as not selected.
    bool GetSelected() const { return FWindow2 && FWindow2->GetSelected(); }
    void SetSelected(bool value);

private:
    TWindow2Record& Window2OrCreate();

    std::unique_ptr<TWindow2Record> FWindow2;
    std::unique_ptr<TPlvRecord> FPlv;
    std::unique_ptr<TSCLRecord> FScl;
    std::unique_ptr<TPaneRecord> FPane;
    std::unique_ptr<TSheetSelection> FSelection;
};

} // namespace sorvelin::engine
