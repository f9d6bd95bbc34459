// Shared string table and string cell records from damaged bytes: loading an
// SST with its CONTINUE chain, reading every index, and writing the table
// back must either raise an engine error or give a table that reloads to the
// same strings. LABEL and RSTRING bodies are read from the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/api/ExcelFile.h"
#include "engine/formats/LabelRecord.h"
#include "engine/formats/SST.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/xls/EncryptionData.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

class TFontBook : public TExcelFile {
public:
    int32_t AddFont(const TDvrFont&) override { return 0; }
    TDvrFont GetFont(int32_t) override { return TDvrFont::InitDefault(); }
    std::u16string GetSheetName(int32_t) override { return std::u16string(); }
};

using TMemoryStream = sorvelin::engine::test::TMemoryDataStream;

// Bodies of an SST record and its CONTINUE records: each a 16-bit length and its bytes.
std::unique_ptr<TSSTRecord> ChainOf(const uint8_t* data, size_t size) {
    std::vector<TBytes> bodies;
    size_t pos = 0;
    while (pos + 2 <= size) {
        const size_t n = std::min<size_t>(data[pos] | (data[pos + 1] << 8), size - pos - 2);
        bodies.emplace_back(data + pos + 2, data + pos + 2 + n);
        pos += 2 + n;
    }
    if (bodies.empty()) return nullptr;
    std::unique_ptr<TContinueRecord> chain;
    for (size_t i = bodies.size(); i-- > 1;) {
        auto link = std::make_unique<TContinueRecord>(0x003C, chain, std::move(bodies[i]));
        chain = std::move(link);
    }
    return std::make_unique<TSSTRecord>(SSTRecordId, chain, std::move(bodies[0]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    ++data;
    --size;
    TFontBook book;

    try {
        const TBytes body(data, data + std::min<size_t>(size, 600));
        const TCellValue value =
            (options & 1) ? TRStringRecord(body).GetValue(&book) : TLabelRecord(body).GetValue(&book);
        Check(value.IsString());
    } catch (const Exception&) {
    }

    const std::unique_ptr<TSSTRecord> record = ChainOf(data, size);
    if (!record) return 0;
    TSST sst;
    std::vector<TSSTEntryRef> entries;
    try {
        sst.LoadFromSSTRecord(*record);
        for (int32_t i = 0;; ++i)
            entries.push_back(sst.GetEntry(i));
    } catch (const Exception&) {
    }
    if (entries.empty()) return 0;
    for (const TSSTEntryRef& e : entries)
        Check(e->GetValue(&book).IsString());
    sst.ClearIndexList();

    TMemoryStream out;
    TSaveData save;
    save.Repeatable = (options & 2) != 0;
    try {
        const int64_t expected = sst.TotalSize(save.Repeatable);
        sst.WriteSST(out, save);
        Check(expected == static_cast<int64_t>(out.Bytes.size()));
    } catch (const EDevuRerException& e) {
        if (!IsAdapterError(e.Error())) throw;
        Check(e.Error() == TEngineError::StringTooLong); // a text too long to save
        return 0;
    }

    // The written records reload to the same strings.
    std::vector<std::pair<uint16_t, TBytes>> records;
    for (size_t pos = 0; pos + 4 <= out.Bytes.size();) {
        const uint16_t id = out.Bytes[pos] | (out.Bytes[pos + 1] << 8);
        const size_t n = out.Bytes[pos + 2] | (out.Bytes[pos + 3] << 8);
        Check(n <= 8224 && pos + 4 + n <= out.Bytes.size());
        records.emplace_back(id, TBytes(out.Bytes.begin() + pos + 4, out.Bytes.begin() + pos + 4 + n));
        pos += 4 + n;
    }
    std::unique_ptr<TContinueRecord> chain;
    size_t last = 1;
    while (last < records.size() && records[last].first == 0x003C)
        ++last;
    for (size_t i = last; i-- > 1;) {
        auto link = std::make_unique<TContinueRecord>(0x003C, chain, records[i].second);
        chain = std::move(link);
    }
    TSSTRecord again(SSTRecordId, chain, records[0].second);
    TSST back;
    back.LoadFromSSTRecord(again);
    Check(back.Count() == sst.Count());
    for (const TSSTEntryRef& e : entries)
        Check(TExcelString::Equals(e->Value, back.GetEntry(e->SSTIndex)->Value));
    return 0;
}
