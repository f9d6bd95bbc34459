/*
 * Builds, copies and reads a body of four 32-bit colours stored low byte first, which
 * CreateDefault writes and GetColor reassembles.
 */
#include "engine/drawing/EscherSplitMenuRecord.h"

namespace sorvelin::engine {

std::unique_ptr<TEscherSplitMenuRecord> TEscherSplitMenuRecord::CreateDefault(TEscherContainerRecord* parent,
                                                                              TEscherDwgCache* dwgCache,
                                                                              TEscherDwgGroupCache* dwgGroupCache) {
    // Instance 4 sits above a zero version nibble, and 16 is the body length for four colours.
    auto record = std::make_unique<TEscherSplitMenuRecord>(MakeEscherHeader(4 << 4, RecType, 16), parent, dwgCache,
                                                           dwgGroupCache, true);
    record->SetLoadedAll();
    const std::uint32_t colors[] = {0x0800000D, 0x0800000C, 0x08000017, 0x100000F7};
    // Writes in place without resizing, so the body must already have its 16 bytes. The first
    // colour is stored as 0D 00 00 08.
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t i = 0; i < 4; ++i)
            record->FData[4 * c + i] = static_cast<std::uint8_t>(colors[c] >> (8 * i));
    return record;
}

std::unique_ptr<TEscherRecord> TEscherSplitMenuRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherSplitMenuRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    copy->FData = FData;
    return copy;
}

std::uint32_t TEscherSplitMenuRecord::GetColor(std::int32_t index) const {
    const std::size_t at = 4 * static_cast<std::size_t>(index);
    // Colour 3 needs all 16 bytes; a negative index is refused because its offset would wrap.
    if (index < 0 || FData.size() < at + 4) return 0;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(FData[at + i]) << (8 * i);
    return value;
}

} // namespace sorvelin::engine
