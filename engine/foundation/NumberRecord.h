#pragma once
// Cell records of numbers that have no RK form, booleans and error codes, and
// the one blank record every formatted empty cell shares.
#include <cstdint>

#include "engine/foundation/CellRecord.h"

namespace sorvelin::engine {

constexpr std::int32_t NumberRecordId = 0x0203;
constexpr std::int32_t BoolErrRecordId = 0x0205;
constexpr std::int32_t BlankRecordId = 0x0201;
// The error code a number that cannot be stored (NaN, infinite) is saved as.
constexpr std::uint8_t NumErrorCode = 0x24;

// NUMBER: the cell part, then an IEEE double.
class TNumberRecord : public TCellRecord {
public:
    explicit TNumberRecord(double value) : FValue(value) {}
    static std::unique_ptr<TNumberRecord> CreateWithValue(double value) {
        return std::make_unique<TNumberRecord>(value);
    }
    // FileInvalid when the body is short.
    static std::unique_ptr<TNumberRecord> CreateFromData(std::span<const std::uint8_t> data);

    TRecordPtr ShallowClone() const override { return TRecordPtr(std::make_unique<TNumberRecord>(FValue).release()); }
    std::int32_t GetId() const override { return NumberRecordId; }
    // NaN and infinities, which a file cannot hold; the cell store writes them as #NUM!.
    bool IsInvalidNumber() const override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSizeNoHeaders() override { return GetDataSize() + 8; }
    std::int32_t GetPxlType() const override { return 3; }
    // The 8-byte double.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;
    std::int32_t InlineKind() const override;

    std::int32_t CellKind() const override { return TCellKind::Number; }
    TCellValue GetValue(IValueWorkbook* fontContext) const override { return TCellValue(FValue); }
    void GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const override;

    double GetNumber() const { return FValue; }

private:
    double FValue;
};

// BOOLERR: the cell part, the value byte and a flag byte (0 boolean, 1 error).
class TBoolErrRecord : public TCellRecord {
public:
    TBoolErrRecord(std::uint8_t value, bool isError) : FValue(value), FIsError(isError) {}
    static std::unique_ptr<TBoolErrRecord> CreateBoolean(bool value) {
        return std::make_unique<TBoolErrRecord>(value ? 1 : 0, false);
    }
    static std::unique_ptr<TBoolErrRecord> CreateError(std::int32_t code) {
        return std::make_unique<TBoolErrRecord>(static_cast<std::uint8_t>(code), true);
    }
    // FileInvalid when the body is short.
    static std::unique_ptr<TBoolErrRecord> CreateFromData(std::span<const std::uint8_t> data);

    TRecordPtr ShallowClone() const override {
        return TRecordPtr(std::make_unique<TBoolErrRecord>(FValue, FIsError).release());
    }
    std::int32_t GetId() const override { return BoolErrRecordId; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSizeNoHeaders() override { return GetDataSize() + 2; }
    std::int32_t GetPxlType() const override { return 5; }
    // The value byte and the error flag.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;

    std::int32_t CellKind() const override { return TCellKind::BoolErr; }
    TCellValue GetValue(IValueWorkbook* fontContext) const override;
    void GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const override;

    bool IsError() const { return FIsError; }
    std::uint8_t GetRawValue() const { return FValue; }

private:
    std::uint8_t FValue;
    bool FIsError;
};

// BLANK: only the cell part. Every blank cell slot refers to the one shared
// instance, which outlives them and which no cell owns; a copy is a record of
// its own, which a cell slot trades for the shared one.
class TBlankRecord : public TCellRecord {
public:
    static TBlankRecord& Shared();

    TRecordPtr ShallowClone() const override { return TRecordPtr(std::make_unique<TBlankRecord>().release()); }
    std::int32_t GetId() const override { return BlankRecordId; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override {}
    std::int32_t GetPxlType() const override { return 1; }
    std::int32_t InlineKind() const override { return TInlineKind::Blank; }
    std::int32_t CellKind() const override { return TCellKind::Blank; }
};

} // namespace sorvelin::engine
