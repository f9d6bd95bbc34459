// The BIFF8 record reader over a damaged workbook stream. The input becomes the
// "Workbook" stream of a compound file; its records are read with their
// continuation chains and handed to the record classes a loader would build:
// BOF, BOUNDSHEET, FILEPASS, the strings of a shared string table, FORMULA,
// STRING, ARRAY and TABLE, and the cell records, which go into one sheet's cell store. Every record read must write
// back its own bytes, and the cell store must write exactly the bytes it announces.
// The same stream then goes through the record dispatch into a workbook's
// globals and sheets; what was kept must write the bytes it announces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/NumberRecord.h"
#include "engine/foundation/RKRecord.h"
#include "engine/foundation/Stream.h"
#include "engine/model/BoundSheetRecord.h"
#include "engine/model/CellList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/MulRKRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/StringRecord.h"
#include "engine/model/Workbook.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/FilePassRecord.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/XlsRecordLoader.h"
#include "tests/support/BiffStreamSupport.h"

using namespace sorvelin::engine;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

class TCountingStream : public IDataStream {
public:
    std::int64_t Count = 0;
    void WriteHeader(std::uint16_t, std::uint16_t) override { Count += 4; }
    void WriteRow(std::int32_t row) override {
        CheckXlsRow(row);
        Count += 2;
    }
    void WriteCol(std::int32_t col) override {
        CheckXlsCol(col);
        Count += 2;
    }
    void WriteColByte(std::int32_t) override { Count += 1; }
    void WriteByte(std::uint8_t) override { Count += 1; }
    void WriteWord(std::uint16_t) override { Count += 2; }
    void WriteCardinal(std::uint32_t) override { Count += 4; }
    void WriteInt(std::int32_t) override { Count += 4; }
    void WriteMem(const void*, std::int32_t count) override { Count += count; }
    void Write(std::span<const std::uint8_t>, std::int32_t count) override { Count += count; }
    void WriteFrom(std::span<const std::uint8_t>, std::int32_t, std::int32_t count) override { Count += count; }
    void WriteRaw(std::span<const std::uint8_t>, std::int32_t count) override { Count += count; }
    void WriteRawFrom(std::span<const std::uint8_t>, std::int32_t, std::int32_t count) override { Count += count; }
    std::int64_t Position() override { return Count; }
    std::u16string FileName() override { return {}; }
    TEncryptionData& Encryption() override { return FEncryption; }

private:
    TEncryptionData FEncryption{nullptr};
};

// The strings of a shared string table, read across the chain.
void ReadStrings(const TxBaseRecord& sst) {
    if (sst.Data.size() < 8) return;
    const std::uint32_t count = sst.GetCardinal(4);
    const TxBaseRecord* record = &sst;
    std::int32_t position = 8;
    for (std::uint32_t i = 0; i < count && i < 100000; ++i) {
        TExcelString s;
        TExcelString::Load(2, record, position, s);
    }
}

void Handle(TXlsRecordLoader& loader, TCellList& cells, std::unique_ptr<TxBaseRecord> rec) {
    TRCX cell;
    cell.Row = rec->Data.size() >= 3 ? rec->Data[0] | (rec->Data[1] << 8) : 0;
    TXlsRecordLoader::ReadCellLocation(&cell, rec->Data);
    const bool placed = rec->Data.size() >= 6 && cell.Col <= 16383;
    switch (rec->Id) {
    case 0x0809:
        TBOFRecord(rec->Id, rec->Data).GetLastSavedVersion();
        break;
    case 0x0085: {
        TBoundSheetRecord sheet(rec->Id, rec->Continue, rec->Data);
        sheet.GetSheetName();
        break;
    }
    case 0x002F: {
        TFilePassRecord pass(rec->Id, rec->Data);
        loader.ApplyFilePass(pass);
        break;
    }
    case 0x00FC:
        ReadStrings(*rec);
        break;
    case 0x0006: {
        auto formula = TFormulaRecord::CreateFromBody(rec->Data);
        TCountingStream out;
        formula->SaveToStream(out, TSaveData(), 0);
        Check(out.Count + 10 == formula->TotalSize());
        break;
    }
    case 0x0207: {
        TStringRecord text(rec->Id, rec->Continue, rec->Data);
        const TStringRecordData data(text.GetText());
        TCountingStream out;
        data.SaveToStream(out);
        Check(out.Count == data.TotalSize());
        break;
    }
    case 0x0221: {
        auto array = TArrayRecord::CreateFromBody(rec->Id, rec->Data);
        TCountingStream out;
        array->SaveToStream(out, TSaveData(), 0);
        Check(out.Count == array->TotalSize());
        break;
    }
    case 0x0236: {
        auto table = TTableRecord::CreateFromBody(rec->Id, rec->Data);
        TCountingStream out;
        table->SaveToStream(out, TSaveData(), 0);
        Check(out.Count == table->TotalSize());
        break;
    }
    case 0x0203:
        if (placed)
            cells.AddRecord(
                TCell::Create(cell.Col, cell.XF, TRecordPtr(TNumberRecord::CreateFromData(rec->Data).release())),
                cell.Row);
        break;
    case 0x027E:
        if (placed)
            cells.AddRecord(
                TCell::Create(cell.Col, cell.XF, TRecordPtr(TRKRecord::CreateFromData(rec->Data).release())), cell.Row);
        break;
    case 0x0205:
        if (placed)
            cells.AddRecord(
                TCell::Create(cell.Col, cell.XF, TRecordPtr(TBoolErrRecord::CreateFromData(rec->Data).release())),
                cell.Row);
        break;
    case 0x0201:
        if (placed) cells.AddRecord(TCell::CreateBlank(cell.Col, cell.XF), cell.Row);
        break;
    case 0x00BD:
        cells.AddMultipleCells(*TMulRKRecord::CreateFromData(rec->Data), nullptr);
        break;
    case 0x00BE:
        cells.AddMultipleCells(*TMulBlankRecord::CreateFromData(rec->Data), nullptr);
        break;
    default:
        break;
    }
}

// The stream loaded into a workbook model through the record dispatch; every
// sheet's cells write the size they announce.
void Dispatched(const sorvelin::testing::biff::Bytes& workbook) {
    TMemoryStream memory(sorvelin::testing::biff::CompoundFileWith(workbook));
    auto file = TOle2File::Create(memory);
    file->SelectStream(u"Workbook");
    TXlsRecordLoader loader(*file, nullptr);
    TWorkbook book(nullptr, nullptr);
    try {
        if (loader.Eof()) return;
        book.LoadBiff(loader);
    } catch (const Exception&) {
    }
    try {
        for (std::int32_t i = 0; i < book.Sheets().Count(); ++i) {
            TCellList& cells = book.Sheets().GetItem(i).Cells();
            TCountingStream out;
            cells.SaveToStream(out, TSaveData(), TXlsCellRange::CreateNull());
            Check(out.Count == cells.TotalSize());
        }
    } catch (const Exception&) {
        // Values the file format cannot hold raise while writing; sizes were checked before.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 200000) return 0;
    const sorvelin::testing::biff::Bytes workbook(data, data + size);
    TMemoryStream memory(sorvelin::testing::biff::CompoundFileWith(workbook));
    auto file = TOle2File::Create(memory);
    file->SelectStream(u"Workbook");
    TXlsRecordLoader loader(*file, nullptr);
    TWorkbookGlobals globals;
    TCellList cells(&globals);
    try {
        if (loader.Eof()) return 0;
        loader.ReadHeader();
        std::int64_t consumed = 0;
        while (consumed + 4 <= file->Size()) {
            auto rec = loader.LoadRawRecord();
            consumed += rec->TotalSize();
            // Written back, a record gives the bytes it was read from.
            TCountingStream out;
            rec->SaveToStream(out, TSaveData(), 0);
            Check(out.Count == rec->TotalSize());
            try {
                Handle(loader, cells, std::move(rec));
            } catch (const Exception&) {
            }
        }
    } catch (const Exception&) {
    }
    for (const TXlsCellRange& range : {TXlsCellRange::CreateNull(), TXlsCellRange::Create(2, 1, 300, 40)}) {
        try {
            const std::int64_t expected = range.IsNull() ? cells.TotalSize() : cells.TotalRangeSize(range);
            TCountingStream out;
            cells.SaveToStream(out, TSaveData(), range);
            Check(out.Count == expected);
        } catch (const EDevuRerException& e) {
            if (!IsAdapterError(e.Error())) throw;
            Check(e.Error() == TEngineError::TooManyRows || e.Error() == TEngineError::TooManyColumns ||
                  e.Error() == TEngineError::TooManyCellFormats);
        }
    }
    Dispatched(workbook);
    return 0;
}
