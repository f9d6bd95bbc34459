#pragma once
// Helpers of the record tests: records read back from the bytes a memory
// stream took, and a workbook whose palette is a real palette
// record.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/formats/PaletteRecord.h"
#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/xls/EncryptionData.h"
#include "tests/support/MemoryDataStream.h"
#include "tests/support/ValueTestHelpers.h"

namespace sorvelin::engine::test {

struct TRawRecord {
    uint16_t Id;
    size_t Offset; // of the header in the stream
    TBytes Body;
};

inline std::vector<TRawRecord> SplitRecords(const TBytes& bytes) {
    std::vector<TRawRecord> records;
    size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        const uint16_t id = bytes[pos] | (bytes[pos + 1] << 8);
        const size_t size = bytes[pos + 2] | (bytes[pos + 3] << 8);
        records.push_back({id, pos, TBytes(bytes.begin() + pos + 4, bytes.begin() + pos + 4 + size)});
        pos += 4 + size;
    }
    return records;
}

// The first record with the CONTINUE records that follow it as its chain.
template <class T> std::unique_ptr<T> ChainFrom(const std::vector<TRawRecord>& records, size_t first) {
    std::unique_ptr<TContinueRecord> none;
    auto head = std::make_unique<T>(records[first].Id, none, records[first].Body);
    TxBaseRecord* tail = head.get();
    for (size_t i = first + 1; i < records.size() && records[i].Id == 0x003C; ++i) {
        tail->AddContinue(std::make_unique<TContinueRecord>(records[i].Id, records[i].Body));
        tail = tail->Continue.get();
    }
    return head;
}

// A workbook with its own palette record.
class TPaletteBookStub : public TFontTableStub {
public:
    std::unique_ptr<TPaletteRecord> Palette = CreateDefaultPalette();

    TUIColor GetColorPalette(int32_t index) override {
        if (index < 1 || index > 56)
            Raise(TEngineError::PropertyIndexOutOfRange, {index, u"Palette Color Index", 1, 56});
        return Palette->GetColor(index - 1);
    }
    int32_t PaletteVersion() override { return Palette->Version(); }
};

} // namespace sorvelin::engine::test
