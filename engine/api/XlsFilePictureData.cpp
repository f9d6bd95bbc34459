// A picture the drawing stores (an Office Art picture record) written out as
// the picture file it came from.
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/BlipStoreEntry.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Stream.h"

namespace sorvelin::engine {

void TXlsFile::WritePictureData(std::span<const std::uint8_t> body, std::int32_t position, std::int32_t kind,
                                TStream& stream) {
    if (kind < 0 || kind > 6 || position < 0 || static_cast<std::size_t>(position) > body.size()) RaiseFileInvalid();
    // Decoded whole first, so a damaged record writes nothing.
    std::vector<std::uint8_t> file;
    const std::size_t at = static_cast<std::size_t>(position);
    SaveBlipRecordToStream(body.data() + at, body.size() - at, kind, file);
    if (!file.empty()) stream.WriteBuffer(file.data(), file.size());
}

} // namespace sorvelin::engine
