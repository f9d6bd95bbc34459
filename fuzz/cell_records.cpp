// Cell, row and range records from damaged bytes. A stream of records (an id
// byte, a 16-bit length, the body) is read into one sheet's cell store the way
// a loader would: NUMBER, RK, BOOLERR, BLANK, MULRK, MULBLANK and ROW bodies,
// page-break records and cell range lists, which then follow a few edits. Reading either raises an engine
// error or stores cells; the store then saves, and every size it announced
// must equal the bytes it wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberRecord.h"
#include "engine/foundation/RKRecord.h"
#include "engine/model/CellList.h"
#include "engine/model/MulRKRecord.h"
#include "engine/model/PageBreakList.h"
#include "engine/model/RangeValuesList.h"
#include "engine/model/RowRecord.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/EncryptionData.h"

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

// Row and column of a cell body; the column checked against the grid as a loader must.
bool CellPlace(std::span<const std::uint8_t> body, std::int32_t& row, std::int32_t& col, std::int32_t& xf) {
    if (body.size() < 6) return false;
    row = body[0] | (body[1] << 8);
    col = body[2] | (body[3] << 8);
    xf = body[4] | (body[5] << 8);
    return col <= 16383;
}

void ReadRecord(TCellList& cells, THPageBreakList& breaks, TRangeValuesList& ranges, std::uint8_t kind,
                std::span<const std::uint8_t> body) {
    std::int32_t row = 0, col = 0, xf = 0;
    switch (kind % 9) {
    case 0:
        if (CellPlace(body, row, col, xf))
            cells.AddRecord(TCell::Create(col, xf, TRecordPtr(TNumberRecord::CreateFromData(body).release())), row);
        break;
    case 1:
        if (CellPlace(body, row, col, xf))
            cells.AddRecord(TCell::Create(col, xf, TRecordPtr(TRKRecord::CreateFromData(body).release())), row);
        break;
    case 2:
        if (CellPlace(body, row, col, xf))
            cells.AddRecord(TCell::Create(col, xf, TRecordPtr(TBoolErrRecord::CreateFromData(body).release())), row);
        break;
    case 3:
        if (CellPlace(body, row, col, xf)) cells.AddRecord(TCell::CreateBlank(col, xf), row);
        break;
    case 4: {
        auto mulrk = TMulRKRecord::CreateFromData(body);
        cells.AddMultipleCells(*mulrk, nullptr);
        break;
    }
    case 5: {
        auto mulblank = TMulBlankRecord::CreateFromData(body);
        cells.AddMultipleCells(*mulblank, nullptr);
        break;
    }
    case 6:
        if (body.size() >= 2) cells.AddRowRecord(body[0] | (body[1] << 8), TRowRecord::CreateFromData(body, nullptr));
        break;
    case 7:
        breaks.LoadFromRecord(TxBaseRecord(0x1B, TBytes(body.begin(), body.end())));
        break;
    default: {
        const TxBaseRecord record(0xE5, TBytes(body.begin(), body.end()));
        const TxBaseRecord* r = &record;
        std::int32_t position = 0;
        ranges.LoadFromStream(r, position);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TWorkbookGlobals globals;
    TCellList cells(&globals);
    THPageBreakList breaks;
    TRangeValuesList ranges(513, false, (size & 1) != 0, false, false);
    std::size_t pos = 0;
    while (pos + 3 <= size) {
        const std::uint8_t kind = data[pos];
        const std::size_t n = std::min<std::size_t>(data[pos + 1] | (data[pos + 2] << 8), size - pos - 3);
        try {
            ReadRecord(cells, breaks, ranges, kind, std::span(data + pos + 3, n));
        } catch (const Exception&) {
        }
        pos += 3 + n;
    }

    // Sizes announced must equal the bytes written, for the whole sheet and a part of it.
    for (const TXlsCellRange& range : {TXlsCellRange::CreateNull(), TXlsCellRange::Create(2, 1, 300, 40)}) {
        try {
            const std::int64_t expected = range.IsNull() ? cells.TotalSize() : cells.TotalRangeSize(range);
            TCountingStream out;
            cells.SaveToStream(out, TSaveData(), range);
            Check(out.Count == expected);
        } catch (const EDevuRerException& e) {
            if (!IsAdapterError(e.Error())) throw;
            // Rows or columns past the xls grid, or a cell format past its limit.
            Check(e.Error() == TEngineError::TooManyRows || e.Error() == TEngineError::TooManyColumns ||
                  e.Error() == TEngineError::TooManyCellFormats);
        }
    }
    try {
        TCountingStream out;
        const std::int64_t expected = breaks.TotalSize(TXlsCellRange::CreateNull());
        breaks.SaveToStream(out, TSaveData(), TXlsCellRange::CreateNull());
        Check(out.Count == expected);
    } catch (const EDevuRerException& e) {
        if (!IsAdapterError(e.Error())) throw;
        Check(e.Error() == TEngineError::TooManyRows || e.Error() == TEngineError::TooManyColumns);
    }
    // Range lists follow edits of whatever they read.
    try {
        ranges.ArrangeInsertRange(TXlsCellRange::Create(5, 0, 9, 20), -1, 0, nullptr);
        ranges.ArrangeInsertRange(TXlsCellRange::Create(0, 3, 1048575, 4), 0, 1, nullptr);
    } catch (const EDevuRerException& e) {
        if (!IsAdapterError(e.Error())) throw;
    }
    return 0;
}
