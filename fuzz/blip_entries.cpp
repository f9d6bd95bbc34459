// Blip-store entries from damaged files: a picture is written out of any
// entry body, or an engine error is raised (a range error for a blip record
// past the entry, the decompression error for damaged metafile data), without
// a huge allocation. The first byte also picks a picture kind to store the
// rest as: JPEG, PNG and EMF pictures come back out byte for byte. The bytes
// also go in as a picture fill's own blip record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/drawing/BlipStoreEntry.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ShapeProperties.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TEscherBSERecord entry(MakeEscherHeader(2, 0xF007, size), nullptr, nullptr, nullptr);
    entry.Data().assign(data, data + size);
    try {
        std::vector<std::uint8_t> out;
        SaveBlipToStream(entry, out);
    } catch (const Exception&) {
    }
    TShapeProperties filled;
    filled.ShapeOptions->SetValue(TShapeOption::fillBlip,
                                  TShapeOptionValue::CreateByteArray(std::vector<std::uint8_t>(data, data + size)));
    try {
        std::vector<std::uint8_t> picture;
        double width = 0, height = 0;
        filled.GetFillPicture(nullptr, picture, width, height);
    } catch (const Exception&) {
    }
    if (size < 1) return 0;
    const std::int32_t kind = data[0] % 5;
    const std::vector<std::uint8_t> picture(data + 1, data + size);
    std::unique_ptr<TEscherBSERecord> stored = CreateBlipStoreEntry(picture, kind, nullptr, nullptr);
    std::vector<std::uint8_t> back;
    std::int32_t type = kind;
    try {
        type = SaveBlipToStream(*stored, back);
    } catch (const Exception&) {
        // A bitmap stored from bytes that are none has no header to rebuild the file from: the file
        // is damaged.
        if (kind != 4) std::abort();
    }
    if (type != kind) std::abort();
    if ((kind == 0 || kind == 2 || kind == 3) && back != picture) std::abort();
    return 0;
}
