// Conditional-format records of an xls sheet from damaged bytes: CONDFMT,
// CONDFMT12, CF, CF12 and CFEX bodies fed to the sheet's loader as a file
// would, the formats then moved by sheet edits and saved again. Reading raises
// an engine error or stores what it read; the bytes a save announces are the
// bytes it writes.
//
// Input: records of one kind byte (0..4: CONDFMT, CONDFMT12, CF, CF12, CFEX),
// a 16-bit length and the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/features/CondFmtRecords.h"
#include "engine/features/ConditionalFormatList.h"
#include "engine/formats/DXFRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineStartup.h"
#include "engine/xls/EncryptionData.h"
#include "tests/support/FormulaWorkbookStub.h"

using namespace sorvelin::engine;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

class TCountingStream : public IDataStream {
public:
    std::int64_t Count = 0;
    void WriteHeader(std::uint16_t, std::uint16_t) override { Count += 4; }
    void WriteRow(std::int32_t) override { Count += 2; }
    void WriteCol(std::int32_t) override { Count += 2; }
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

struct TFuzzBook : test::TFormulaWorkbookStub {
    TFuzzBook() { Sheets = {u"Sheet1", u"Sheet2"}; }
};

constexpr std::uint16_t Ids[] = {TCondFmtRecordId::CondFmt, TCondFmtRecordId::CondFmt12, TCondFmtRecordId::CF,
                                 TCondFmtRecordId::CF12, TCondFmtRecordId::CFEx};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = (InitializeEngine(), true);
    (void)started;
    TFuzzBook book;
    TConditionalFormatDXFList list;
    TDXFRecordList dxfs;
    TFormatRecordList formats;
    {
        TXlsConditionalFormatLoader loader(list, &book, &book.Cache, &formats, nullptr);
        std::size_t pos = 0;
        while (pos + 3 <= size) {
            const std::uint8_t kind = data[pos];
            const std::size_t n = std::min<std::size_t>(data[pos + 1] | (data[pos + 2] << 8), size - pos - 3);
            try {
                // The high bit puts the second half of the body in a CONTINUE record.
                const std::size_t head = (kind & 0x80) ? n / 2 : n;
                std::unique_ptr<TContinueRecord> chain;
                if (head < n)
                    chain =
                        std::make_unique<TContinueRecord>(0x003C, TBytes(data + pos + 3 + head, data + pos + 3 + n));
                loader.OnRecord(Ids[kind % 5], chain, TBytes(data + pos + 3, data + pos + 3 + head));
            } catch (const Exception&) {
                // A damaged record raises the engine's error and adds nothing.
            }
            pos += 3 + n;
        }
        loader.Finish(dxfs);
    }
    try {
        list.InsertAndCopyRange(TXlsCellRange::Create(2, 1, 4, 3), 6, 1, 1, 0, 0, 2, nullptr);
        list.DeleteRange(TXlsCellRange::Create(0, 0, 1, 16383), 1, 0, nullptr);
        list.NormalizePriorities();
    } catch (const Exception&) {
    }
    try {
        const std::int64_t announced =
            SaveConditionalFormats(list, nullptr, nullptr, &book, &dxfs, TXlsCellRange::CreateNull());
        TCountingStream out;
        const std::int64_t written =
            SaveConditionalFormats(list, &out, nullptr, &book, &dxfs, TXlsCellRange::CreateNull());
        Check(announced == written && written == out.Count);
    } catch (const Exception&) {
        // Rules a record cannot hold or ranges past the xls grid are refused.
    }
    return 0;
}
