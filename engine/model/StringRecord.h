#pragma once
// STRING: the text result of the formula record before it. Read as it came,
// never kept; a text result is written afresh from the cached value, cut into
// a STRING and CONTINUE records when it is longer than one record holds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

class TStringRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    static std::unique_ptr<TStringRecord> CreateFromBody(std::int32_t id, std::unique_ptr<TContinueRecord>& chain,
                                                         TBytes body) {
        return std::make_unique<TStringRecord>(id, chain, std::move(body));
    }

    // The text, read across the continuation chain (RecordReadError when it runs past it).
    std::u16string GetText() const;

    // Never copied and never written: the formula writes its own.
    TRecordPtr DoCopyTo(const TSheetInfo*) override { return TRecordPtr(); }
    void SaveToStream(IDataStream&, const TSaveData&, std::int32_t) override {}
    std::int32_t TotalSize() override { return 0; }
    std::int32_t TotalSizeNoHeaders() override { return 0; }
};

// The STRING record of a text result as complete records (header included):
// the first with id 0x0207, the rest CONTINUE records that each start with the
// string's option byte again.
class TStringRecordData {
public:
    explicit TStringRecordData(const std::u16string& text);

    const std::vector<TBytes>& Pieces() const { return FPieces; }
    void SaveToStream(IDataStream& stream) const;
    std::int32_t TotalSize() const;

private:
    std::vector<TBytes> FPieces;
};

} // namespace sorvelin::engine
