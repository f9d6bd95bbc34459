#pragma once
// The workbook window (WINDOW1) and synchronised scrolling (SYNC). The sheet's
// own view records (WINDOW2, SCL, PLV, PANE, SELECTION) live with its window
// in the model.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

class TXlsWindow1Record : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x3D;
    using TxBaseRecord::TxBaseRecord;
    static std::unique_ptr<TXlsWindow1Record> CreateDefault();

    std::int32_t GetLeft() const { return static_cast<std::int16_t>(Word(0)); }
    void SetLeft(std::int32_t value) { SetAt(0, value); }
    std::int32_t GetTop() const { return static_cast<std::int16_t>(Word(2)); }
    void SetTop(std::int32_t value) { SetAt(2, value); }
    // Width and height read as at least 1.
    std::int32_t GetWidth() const { return std::max<std::int32_t>(1, Word(4)); }
    void SetWidth(std::int32_t value) { SetAt(4, value); }
    std::int32_t GetHeight() const { return std::max<std::int32_t>(1, Word(6)); }
    void SetHeight(std::int32_t value) { SetAt(6, value); }
    std::int32_t GetOptions() const { return Word(8); }
    void SetOptions(std::int32_t value) { SetAt(8, value); }
    std::int32_t GetActiveSheet() const { return Word(10); }
    // The active sheet becomes n, the first visible tab 0 and one sheet is selected.
    void SetActiveSheet(std::int32_t sheet);
    std::int32_t GetFirstVisibleTab() const { return Word(12); }
    void SetFirstVisibleTab(std::int32_t value) { SetAt(12, value); }
    std::int32_t GetTabRatio() const { return Word(16); }
    void SetTabRatio(std::int32_t value) { SetAt(16, value); }

    TRecordPtr ShallowClone() const override;
    TRecordPtr DoCopyTo(const TSheetInfo*) override { return ShallowClone(); }
    // Width and height below 1 are written as 1 and the options' high byte as
    // 0; a repeatable save with option bit 2 leaves the record out.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return 4 + 18; }
    std::int32_t TotalSizeNoHeaders() override { return 18; }

private:
    std::int32_t Word(std::size_t offset) const { return offset + 2 <= Data.size() ? GetWord(offset) : 0; }
    void SetAt(std::size_t offset, std::int32_t value);
};

class TSyncRecord : public TBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x97;
    TSyncRecord(std::int32_t row, std::int32_t col) : Row(row), Col(col) {}
    // Adapter message 4 for a body shorter than 4 bytes.
    static std::unique_ptr<TSyncRecord> CreateFromBody(const TBytes& body);
    std::int32_t Row;
    std::int32_t Col;

    TRecordPtr DoCopyTo(const TSheetInfo*) override { return ShallowClone(); }
    TRecordPtr ShallowClone() const override { return TRecordPtr(new TSyncRecord(Row, Col)); }
    std::int32_t GetId() const override { return RecordId; }
    // Row and column beyond the xls grid raise the limit messages.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return 8; }
    std::int32_t TotalSizeNoHeaders() override { return 4; }
};

} // namespace sorvelin::engine
