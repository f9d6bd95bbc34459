/*
 * Unpacks a run of neighbouring cells from one record body: the constructor makes sure that body
 * length and column span agree, and GetNextCell then reads one entry per call and advances FNext
 * until it reaches FCount.
 */
#include "engine/model/MulRKRecord.h"

#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/RowRecord.h"

namespace sorvelin::engine {

TMulRecord::TMulRecord(std::span<const std::uint8_t> data, std::int32_t entrySize)
    : FData(data), FEntrySize(entrySize) {
    if (FData.size() < 6 || (FData.size() - 6) % static_cast<std::size_t>(entrySize) != 0) RaiseFileInvalid();
    FRow = BytesToUInt16(FData, 0);
    FFirstCol = BytesToUInt16(FData, 2);
    FCount = static_cast<std::int32_t>((FData.size() - 6) / static_cast<std::size_t>(entrySize));
    const std::int32_t lastCol = BytesToUInt16(FData, FData.size() - 2);
    // The span has to match the entry count: an 18-byte body with 6-byte entries holds (18 - 6) /
    // 6 = 2 cells, so a first column of 3 needs a last column of 4.
    if (FCount == 0 || lastCol - FFirstCol + 1 != FCount || lastCol > MaxColIndex()) RaiseFileInvalid();
}

bool TMulRecord::GetNextCell(const IXFMap* xfMap, TCell& cell) {
    if (FNext >= FCount) return false;
    const std::size_t offset = 4 + static_cast<std::size_t>(FNext) * static_cast<std::size_t>(FEntrySize);
    std::int32_t xf = BytesToUInt16(FData, offset);
    if (xfMap) xf = xfMap->GetCellXF(xf);
    cell = MakeCell(FFirstCol + FNext, xf, FNext);
    ++FNext;
    return true;
}

TCell TMulRKRecord::MakeCell(std::int32_t col, std::int32_t xf, std::int32_t index) const {
    const std::size_t offset = 6 + static_cast<std::size_t>(index) * 6;
    return TCell::CreateInline(col, xf, BytesToUInt32(FData, offset));
}

} // namespace sorvelin::engine
