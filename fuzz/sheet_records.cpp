// Sheet-level records from damaged bytes: COLINFO, SELECTION, HEADER, FOOTER,
// HEADERFOOTER, DVAL, DV, MERGEDCELLS, WSBOOL and FEATHDR bodies read the way a
// loader would, the rules' formulas moved by sheet edits, then header and footer
// texts converted to HTML. Reading either raises
// an engine error or stores what it read; everything then saves, and every
// size announced must equal the bytes written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/DataValidation.h"
#include "engine/model/FeatHdrRecord.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/PageSetup.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/Window.h"
#include "engine/xls/EncryptionData.h"

using namespace sorvelin::engine;

namespace {

void Check(bool condition) {
    // Aborts instead of throwing, so that a failed check cannot be swallowed by the catch blocks
    // that forgive engine errors.
    if (!condition) std::abort();
}

// An output stream that stores nothing and only adds up how many bytes a save would have written,
// for Sized to compare with the announced size.
class TCountingStream : public IDataStream {
public:
    std::int64_t Count = 0;
    void WriteHeader(std::uint16_t, std::uint16_t) override { Count += 4; }
    // Rows and columns are checked against the grid before they are counted, so a save past its
    // edge ends in an engine error that Sized accepts.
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
    // The count argument alone is added; the span is neither read nor compared with it.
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

// Holds what one input has loaded so far. Records of the same kind land in the same object, so a
// later one meets whatever an earlier one left there, even one that failed partway.
struct TSheetParts {
    TColInfoList Columns{nullptr, true};
    TWindow Window;
    TPageSetup PageSetup;
    TDataValidationList Validations;
    TMergedCellList Merged;
    std::u16string Text;
};

// The kind is taken modulo 9, so every byte value picks a case: 17 gives 8, which falls to the
// default and becomes header text.
void ReadRecord(TSheetParts& s, std::uint8_t kind, std::span<const std::uint8_t> body) {
    const TxBaseRecord record(0, TBytes(body.begin(), body.end()));
    switch (kind % 9) {
    case 0:
        s.Columns.LoadColInfo(record, nullptr);
        break;
    case 1:
        s.Window.Selection().LoadSelection(record);
        break;
    case 2:
        s.PageSetup.LoadHeader(record);
        break;
    case 3:
        s.PageSetup.LoadHeaderFooter(record);
        break;
    case 4:
        s.Validations.LoadDval(record);
        break;
    case 5:
        s.Validations.LoadDv(record, nullptr, nullptr);
        break;
    case 6: {
        TRangeValuesList ranges(513, false, true, false, false);
        const TxBaseRecord* r = &record;
        std::int32_t position = 0;
        ranges.LoadFromStream(r, position);
        for (std::int32_t i = 0; i < ranges.GetCount(); ++i) {
            const TExcelRange& x = ranges.GetRange(i);
            s.Merged.Add(std::make_unique<TMergedCell>(x.FirstRow, x.FirstCol, x.LastRow, x.LastCol));
        }
        break;
    }
    case 7: {
        DecodeWsBool(body);
        // The same bytes serve two records in turn; if decoding them as WSBOOL throws, the FEATHDR
        // part does not run. The header lives only within this case and is not among the parts
        // saved later.
        auto header = CreateFeatHdrRecord(0x867, TBytes(body.begin(), body.end()));
        if (auto* protection = dynamic_cast<TSheetProtectRecord*>(header.get())) {
            Check(protection->Data.size() >= TSheetProtectRecord::BodySize);
            protection->SetFlag(3, !protection->GetFlag(3));
        }
        break;
    }
    default:
        // Two bytes make one character, low byte first, and an odd last byte is dropped: 41 00 42
        // adds just "A". Writing the bound as i + 1 keeps an empty body from wrapping below zero.
        for (std::size_t i = 0; i + 1 < body.size(); i += 2)
            s.Text += static_cast<char16_t>(body[i] | (body[i + 1] << 8));
        break;
    }
}

// The caller works out the expected size before this try is entered, so an error raised while
// measuring is not handled here. Sizes are compared only when the save runs to its end.
template <class F> void Sized(std::int64_t expected, F&& save) {
    try {
        TCountingStream out;
        save(out);
        Check(out.Count == expected);
    } catch (const EDevuRerException& e) {
        // Other engine errors go on to the caller; only the validations' call below has a handler
        // for them.
        if (!IsAdapterError(e.Error())) throw;
        // Past the xls grid, header text too long, or a rule without its formulas.
        const TEngineError error = e.Error();
        Check(error == TEngineError::TooManyRows || error == TEngineError::TooManyColumns ||
              error == TEngineError::HeaderFooterTooLong || error == TEngineError::TooManyCellFormats ||
              error == TEngineError::ValidationFormula1Null || error == TEngineError::ValidationFormula2Null);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TSheetParts s;
    std::size_t pos = 0;
    while (pos + 3 <= size) {
        const std::uint8_t kind = data[pos];
        // The length is cut to the bytes that remain: in a 10-byte input, a first record claiming
        // 65535 gets 7, and the position moves to 10, ending the loop.
        const std::size_t n = std::min<std::size_t>(data[pos + 1] | (data[pos + 2] << 8), size - pos - 3);
        try {
            ReadRecord(s, kind, std::span(data + pos + 3, n));
        } catch (const Exception&) {
        }
        // Stands outside the try, so a record that failed is stepped over as well.
        pos += 3 + n;
    }

    // The rules' formulas follow edits of the sheet.
    try {
        // One try covers both edits: if the deletion throws, the move is skipped.
        s.Validations.DeleteRange(TXlsCellRange::Create(3, 0, 5, 255), 1, 0, nullptr);
        s.Validations.MoveRange(TXlsCellRange::Create(0, 0, 9, 3), 20, 5, nullptr);
    } catch (const Exception&) {
    }

    const TXlsCellRange whole = TXlsCellRange::CreateNull();
    const TXlsCellRange part = TXlsCellRange::Create(1, 2, 400, 30);
    for (const TXlsCellRange& range : {whole, part}) {
        Sized(s.Columns.TotalRangeSize(range),
              [&](IDataStream& out) { s.Columns.SaveToStream(out, TSaveData(), range); });
        Sized(s.Merged.TotalSize(range), [&](IDataStream& out) { s.Merged.SaveToStream(out, range); });
        // Measuring is inside the try too, because formulas from damaged bytes may already fail
        // there. A size mismatch still aborts.
        try {
            const std::int64_t expected = s.Validations.TotalSize(range, nullptr);
            Sized(expected, [&](IDataStream& out) { s.Validations.SaveToStream(out, TSaveData(), range, nullptr); });
        } catch (const Exception&) {
            // Formulas read from the bytes that cannot be written back.
        }
    }
    // No record kind above loads a WINDOW2, so it is ensured here, ahead of both measuring and
    // saving, which have to see the same state.
    s.Window.EnsureWindow2(0);
    Sized(s.Window.TotalSize(TSaveData(), false),
          [&](IDataStream& out) { s.Window.SaveToStream(out, TSaveData(), false); });
    Sized(s.PageSetup.TotalSize(), [&](IDataStream& out) { s.PageSetup.SaveToStream(out, TSaveData(), TGuid{}); });
    // The answers are dropped; the lookups only have to survive damaged merges, including at cells
    // beyond the range saved above.
    for (std::int32_t row : {0, 7, 1000})
        for (std::int32_t col : {0, 3, 200})
            (void)s.Merged.CellMergedBounds(row, col);
    try {
        THeaderFooterContext context;
        context.SheetName = u"Sheet1";
        context.FileName = u"book.xls";
        (void)HeaderFooterSectionToHtml(context, s.Text, u"", 1, 2, THtmlVersion::XHtml, nullptr);
    } catch (const Exception&) {
    }
    return 0;
}
