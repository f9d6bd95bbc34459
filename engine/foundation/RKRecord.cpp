/*
 * Packs doubles into 32-bit RK values, unpacks them, and implements the cell record that holds
 * one. Encoding tries the number itself, then the number times 100, and accepts a candidate only
 * if DecodeRK returns the original bits.
 */
#include "engine/foundation/RKRecord.h"

#include "engine/foundation/PxlStream.h"

#include <bit>
#include <cmath>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

// The range of a signed 30-bit integer, which leaves the two low bits free for the flags.
constexpr std::int32_t MinRKInt = -(1 << 29);
constexpr std::int32_t MaxRKInt = (1 << 29) - 1;

bool TryForm(double x, bool scaled, double wanted, std::uint32_t& rk) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    std::uint32_t candidate = 0;
    bool found = false;
    // With the low 34 bits zero, the top 30 hold the whole double. 1048577 fails this but fits the
    // integer form as 0x400006.
    if ((bits & 0x3FFFFFFFFull) == 0) {
        candidate = static_cast<std::uint32_t>(bits >> 32);
        found = true;
    } else if (x == std::floor(x) && x >= MinRKInt && x <= MaxRKInt) {
        candidate = (static_cast<std::uint32_t>(static_cast<std::int32_t>(x)) << 2) | 2u;
        found = true;
    }
    if (!found) return false;
    if (scaled) candidate |= 1u;
    // The scaled forms divide by 100 on reading, which may not give the number back.
    if (std::bit_cast<std::uint64_t>(DecodeRK(candidate)) != std::bit_cast<std::uint64_t>(wanted)) return false;
    rk = candidate;
    return true;
}

} // namespace

bool TryEncodeRK(double value, std::uint32_t& rk) {
    // Infinity would otherwise pass as a double form, and the limit keeps value * 100 finite.
    if (!std::isfinite(value) || std::fabs(value) > 1e300) return false;
    // 0.1 fails unscaled, then 10 is stored as 0x40240001, which decodes to 10 / 100.
    return TryForm(value, false, value, rk) || TryForm(value * 100, true, value, rk);
}

bool CanStoreAsRK(double value) {
    std::uint32_t rk = 0;
    return TryEncodeRK(value, rk);
}

double DecodeRK(std::uint32_t rk) {
    double result;
    // Bit 1 marks an integer, whose signed shift keeps negatives negative; bit 0 asks for the
    // division by 100.
    if (rk & 2u)
        result = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    else
        result = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
    if (rk & 1u) result /= 100;
    return result;
}

std::unique_ptr<TRKRecord> TRKRecord::CreateWithValue(double value) {
    std::uint32_t rk = 0;
    if (!TryEncodeRK(value, rk)) Raise(TEngineError::InvalidCellValue, {value});
    return std::make_unique<TRKRecord>(rk);
}

std::unique_ptr<TRKRecord> TRKRecord::CreateFromData(std::span<const std::uint8_t> data) {
    // The RK takes four bytes from offset 6, so ten are needed.
    if (data.size() < 10) RaiseFileInvalid();
    return std::make_unique<TRKRecord>(BytesToUInt32(data, 6));
}

void TRKRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    stream.WriteCardinal(FRK);
}

void TRKRecord::GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const {
    kind = TCellValueKind::Number;
    errorCode = 255;
    number = GetNumber();
}

void TRKRecord::SaveToPxl(TPxlStream& stream, const TPxlSaveData&) {
    stream.WriteDouble(GetNumber());
}

} // namespace sorvelin::engine
