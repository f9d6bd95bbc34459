// The property table of an Office Art shape (OPT) read from arbitrary bytes:
// the first two bytes give the number of entries, the rest is the body. What
// parses must write back a body of the size it announces, which parses into
// the same values; its fill, line, shadow, colours and free-form outline read as objects and go back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShadow.h"
#include "engine/drawing/ShapeVertices.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ShapeProperties.h"

using namespace sorvelin::engine;

namespace {
void Check(bool condition) {
    if (!condition) std::abort();
}

std::unique_ptr<TEscherOPTRecord> Parse(std::uint32_t count, std::vector<std::uint8_t> body) {
    auto record = std::make_unique<TEscherOPTRecord>(
        MakeEscherHeader(((count & 0xFFF) << 4) | 3, EscherOPTRecordType, body.size()), nullptr, nullptr, nullptr);
    record->LoadFromBytes(std::move(body));
    return record;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t count = data[0] | (data[1] << 8);
    try {
        auto record = Parse(count, std::vector<std::uint8_t>(data + 2, data + size));
        const std::vector<std::uint8_t> saved = record->Serialize();
        Check(static_cast<std::int64_t>(saved.size()) + 8 == record->TotalSize());
        auto again = Parse(static_cast<std::uint32_t>(record->Count()), saved);
        Check(again->Serialize() == saved);
        for (std::int32_t id : record->Ids()) {
            record->GetString(id);
            record->GetBool(id, 0xFFFF, true);
        }
        record->GetHyperlink();
        const IShapeFill fill = record->GetShapeFill(nullptr, true);
        const IShapeLine line = record->GetShapeLine(nullptr, true, 2, true, true);
        record->GetBlipTransforms();
        if (const IShapeGeom outline = CustomGeometryFromVertexOptions(*record)) Check(outline->GetPaths().size() == 1);
        for (std::int32_t id : {0x0181, 0x0183, 0x01C0, 0x0201})
            if (record->Find(id) && record->Find(id)->IsNumber()) record->GetColor(id, 0, true, nullptr, 0.5);
        // What was read goes back as properties of another record.
        auto copy = Parse(0, {});
        copy->SetFill(nullptr, fill, true, 0);
        if (line) copy->SetLine(nullptr, line, 0);
        // The shadow read as an outer shadow goes back as the copy's shadow.
        if (TOuterShadow shadow; GetOuterShadowOptions(*record, nullptr, shadow)) {
            Check(shadow.Distance >= 0 && shadow.Direction >= 0 && shadow.Direction <= 360);
            SetOuterShadowOptions(*copy, shadow, nullptr);
        }
        Check(static_cast<std::int64_t>(copy->Serialize().size()) + 8 == copy->TotalSize());
    } catch (const Exception&) {
    }
    return 0;
}
