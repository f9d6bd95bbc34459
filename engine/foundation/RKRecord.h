#pragma once
// RK values: a number squeezed into 32 bits, either the top 30 bits of a
// double whose other bits are zero or a 30-bit signed integer, optionally
// scaled by 100. Most numbers typed into a sheet fit, and a cell holding one
// keeps it inline in its row slot instead of in a record object.
#include <cstdint>

#include "engine/foundation/CellRecord.h"

namespace sorvelin::engine {

constexpr std::int32_t RKRecordId = 0x027E;

// True when the number has an RK form that reads back as exactly the number.
bool CanStoreAsRK(double value);
// The RK form; false when there is none (rk unchanged).
bool TryEncodeRK(double value, std::uint32_t& rk);
double DecodeRK(std::uint32_t rk);

class TRKRecord : public TCellRecord {
public:
    explicit TRKRecord(std::uint32_t rk) : FRK(rk) {}
    // Raises InvalidCellValue when the number has no RK form.
    static std::unique_ptr<TRKRecord> CreateWithValue(double value);
    // From a stored RK body (row, column, XF, RK); FileInvalid when short.
    static std::unique_ptr<TRKRecord> CreateFromData(std::span<const std::uint8_t> data);

    TRecordPtr ShallowClone() const override { return TRecordPtr(std::make_unique<TRKRecord>(FRK).release()); }
    std::int32_t GetId() const override { return RKRecordId; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSizeNoHeaders() override { return GetDataSize() + 4; }
    std::int32_t GetPxlType() const override { return 3; }
    // The decoded number as an 8-byte double.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;
    std::int32_t InlineKind() const override { return TInlineKind::RK; }

    std::int32_t CellKind() const override { return TCellKind::Number; }
    TCellValue GetValue(IValueWorkbook* fontContext) const override { return TCellValue(GetNumber()); }
    void GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const override;

    std::uint32_t GetRK() const { return FRK; }
    double GetNumber() const { return DecodeRK(FRK); }

private:
    std::uint32_t FRK;
};

} // namespace sorvelin::engine
