/*
 * Converts cell records of numbers and of booleans or errors between record bytes, two kinds of
 * output stream and the values used in calculation. Reading skips the first six bytes of the data,
 * and the save methods write only the value part after them. A boolean and an error share one
 * byte, told apart by a flag stored next to it.
 */
#include "engine/foundation/NumberRecord.h"

#include "engine/foundation/PxlStream.h"

#include <bit>
#include <cmath>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

std::unique_ptr<TNumberRecord> TNumberRecord::CreateFromData(std::span<const std::uint8_t> data) {
    // Six leading bytes plus an eight-byte double make 14; checking first keeps the read at offset
    // 6 inside the data.
    if (data.size() < 14) RaiseFileInvalid();
    return std::make_unique<TNumberRecord>(BytesToDouble(data, 6));
}

bool TNumberRecord::IsInvalidNumber() const {
    return !std::isfinite(FValue);
}

std::int32_t TNumberRecord::InlineKind() const {
    return IsInvalidNumber() ? TInlineKind::Object : TInlineKind::Number;
}

void TNumberRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    // The bit pattern is written unchanged, so NaN and infinities are stored as they are.
    const auto bytes = UInt64ToBytes(std::bit_cast<std::uint64_t>(FValue));
    stream.Write(bytes, static_cast<std::int32_t>(bytes.size()));
}

void TNumberRecord::GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const {
    kind = TCellValueKind::Number;
    // Both record types give 255 as the code when the kind is not an error.
    errorCode = 255;
    number = FValue;
}

std::unique_ptr<TBoolErrRecord> TBoolErrRecord::CreateFromData(std::span<const std::uint8_t> data) {
    if (data.size() < 8) RaiseFileInvalid();
    return std::make_unique<TBoolErrRecord>(data[6], data[7] != 0);
}

void TBoolErrRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    stream.WriteByte(FValue);
    stream.WriteByte(FIsError ? 1 : 0);
}

TCellValue TBoolErrRecord::GetValue(IValueWorkbook* fontContext) const {
    return FIsError ? TCellValue::CreateError(FValue) : TCellValue(FValue != 0);
}

void TBoolErrRecord::GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const {
    if (FIsError) {
        kind = TCellValueKind::Error;
        errorCode = FValue;
        number = 0;
    } else {
        kind = TCellValueKind::Boolean;
        errorCode = 255;
        number = FValue != 0 ? 1 : 0;
    }
}

TBlankRecord& TBlankRecord::Shared() {
    // Built on the first call and then handed to every caller by reference, so a change made
    // through it is seen by all of them.
    static TBlankRecord blank;
    return blank;
}

void TNumberRecord::SaveToPxl(TPxlStream& stream, const TPxlSaveData&) {
    stream.WriteDouble(FValue);
}

void TBoolErrRecord::SaveToPxl(TPxlStream& stream, const TPxlSaveData&) {
    stream.WriteByte(FValue);
    stream.WriteByte(FIsError ? 1 : 0);
}

} // namespace sorvelin::engine
