#pragma once
// A sheet's tab colour as the SHEETEXT record holds it. Both file formats read
// it into this record and write it from it; the API reads and sets it.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/ExcelColor.h"

namespace sorvelin::engine {

class TSheetExtRecord : public TBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x0862;
    // FileInvalid for a body too short for the index.
    static std::unique_ptr<TSheetExtRecord> CreateFromBody(const TBytes& body);
    static std::unique_ptr<TSheetExtRecord> CreateWithColor(const TExcelColor& color);

    TExcelColor GetColor() const { return FColor; }
    void SetColor(const TExcelColor& color) { FColor = color; }
    std::uint8_t CondFmtCalc = 1;
    std::uint8_t NotPublished = 0;

    TRecordPtr DoCopyTo(const TSheetInfo*) override { return ShallowClone(); }
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return RecordId; }
    // Always the 40-byte form; a colour of no known type raises FileInvalid.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return 44; }
    std::int32_t TotalSizeNoHeaders() override { return 40; }

private:
    TExcelColor FColor;
};

} // namespace sorvelin::engine
