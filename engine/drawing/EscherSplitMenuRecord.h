#pragma once
// The split menu colours of a drawing group (0xF11E, instance 4): the fill,
// line, shadow and 3-D colours last picked, four 32-bit colours.
#include <cstdint>
#include <memory>

#include "engine/drawing/EscherRecord.h"

namespace sorvelin::engine {

class TEscherSplitMenuRecord : public TEscherDataRecord {
public:
    static constexpr std::uint16_t RecType = 0xF11E;

    using TEscherDataRecord::TEscherDataRecord;
    // The colours a new workbook starts with.
    static std::unique_ptr<TEscherSplitMenuRecord>
    CreateDefault(TEscherContainerRecord* parent, TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache);
    std::unique_ptr<TEscherRecord> DoCopy() const override;
    // Colour 0..3; 0 past the body.
    std::uint32_t GetColor(std::int32_t index) const;
};

} // namespace sorvelin::engine
