// A picture the drawing stores (an Office Art picture record) written out as
// the picture file it came from.
#include <zlib.h>

#include <algorithm>
#include <array>

#include "engine/api/XlsFile.h"
#include "engine/drawing/ImageUtils.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Stream.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t Emf = 0, Wmf = 1, Jpeg = 2, Dib = 4, Tiff = 6;
constexpr std::size_t RecordHeader = 8;
constexpr std::size_t MetafileHeader = 34;

std::uint32_t Le(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | b[at + static_cast<std::size_t>(i)];
    return value;
}

// The zlib stream inflated, growing up to 100 times its size once past 100 MB; the damaged-file
// error for a broken stream or one that would grow further.
std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> data) {
    const std::size_t limit = std::max<std::size_t>(std::size_t{100} << 20, data.size() * 100);
    std::vector<std::uint8_t> out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) RaiseAdapterError(4);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    std::array<std::uint8_t, 16384> buffer{};
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = buffer.size() - z.avail_out;
        if ((result != Z_OK && result != Z_STREAM_END) || (result == Z_OK && produced == 0 && z.avail_in == 0) ||
            out.size() + produced > limit) {
            inflateEnd(&z);
            RaiseAdapterError(4);
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(produced));
    }
    inflateEnd(&z);
    return out;
}

void Write(TStream& stream, std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), bytes.size());
}

} // namespace

void TXlsFile::WritePictureData(std::span<const std::uint8_t> body, std::int32_t position, std::int32_t kind,
                                TStream& stream) {
    if (kind < Emf || kind > Tiff || position < 0) RaiseAdapterError(4);
    const auto need = [&body](std::size_t end) {
        if (end > body.size()) RaiseAdapterError(4);
    };
    const std::size_t at = static_cast<std::size_t>(position);
    need(at + RecordHeader);
    // The identifiers: one of 16 bytes (and a tag byte for bitmaps), a second one for the instances
    // that carry two.
    const std::uint32_t instance = Le(body, at, 2) & 0xFFF0;
    static constexpr std::array<std::uint32_t, 7> TwoIds = {0x3D50, 0x2170, 0x46B0, 0x6E10, 0x7A90, 0x5430, 0x6E50};
    const bool twoIds = instance == TwoIds[static_cast<std::size_t>(kind)] || (kind == Jpeg && instance == 0x6E30);
    std::size_t start = at + RecordHeader + (kind >= Jpeg && kind <= Dib ? 17 : 16) + (twoIds ? 16 : 0);
    need(start);

    if (kind == Dib) {
        const TImageBytes dib(body.begin() + static_cast<std::ptrdiff_t>(start), body.end());
        if (dib.size() < 16) RaiseAdapterError(4);
        TImageBytes bmp;
        ImageUtils::DibToBmpFile(dib, 0, bmp);
        Write(stream, bmp);
        return;
    }
    if (kind != Emf && kind != Wmf) {
        Write(stream, body.subspan(start));
        return;
    }

    need(start + MetafileHeader);
    const std::span<const std::uint8_t> header = body.subspan(start, MetafileHeader);
    const std::span<const std::uint8_t> data = body.subspan(start + MetafileHeader);
    if (kind == Wmf) {
        // The placeable header a metafile file starts with: its bounds from the stored rectangle.
        std::array<std::uint8_t, 22> placeable{};
        const auto put = [&placeable](std::size_t offset, std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                placeable[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        };
        put(0, 0x9AC6CDD7, 4);
        for (std::size_t i = 0; i < 4; ++i)
            put(6 + 2 * i, Le(header, 4 + 4 * i, 2), 2);
        put(14, 96, 2);
        std::uint32_t checksum = 0;
        for (std::size_t i = 0; i < 10; ++i)
            checksum ^= Le(placeable, 2 * i, 2);
        put(20, checksum, 2);
        Write(stream, placeable);
    }
    if (header[32] == 0)
        Write(stream, Inflate(data));
    else
        Write(stream, data);
}

} // namespace sorvelin::engine
