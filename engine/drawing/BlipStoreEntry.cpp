#include "engine/drawing/BlipStoreEntry.h"

#include <algorithm>
#include <string>

#include <openssl/evp.h>
#include <zlib.h>

#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/ImageUtils.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

namespace {

std::uint32_t SignExtended16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(BytesToUInt16(b, at))));
}

constexpr std::uint32_t PlaceableWmfMagic = 0x9AC6CDD7;
constexpr std::size_t PlaceableWmfHeaderSize = 22;

// The blip instances that carry a second identifier after the first.
bool HasSecondUid(std::uint32_t instance) {
    switch (instance) {
    case 0x3D5: // EMF
    case 0x217: // WMF
    case 0x46B: // JPEG
    case 0x6E3: // JPEG, CMYK
    case 0x6E1: // PNG
    case 0x7A9: // DIB
    case 0x543: // PICT
    case 0x6E5: // TIFF
        return true;
    default:
        return false;
    }
}

// Inflates the zlib stream; metafiles stay far below the bound, which keeps a hostile stream from
// growing without end.
void InflateInto(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    const std::size_t limit = std::max<std::size_t>(std::size_t{100} << 20, size * 100);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) RaiseCoreError(0);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    std::uint8_t chunk[4192];
    std::size_t produced = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = sizeof chunk - z.avail_out;
        produced += got;
        if (result < 0 || produced > limit || (got == 0 && result != Z_STREAM_END)) {
            const std::string message = z.msg ? z.msg : "data error";
            inflateEnd(&z);
            throw EReadError(u"Decompression error: " + std::u16string(message.begin(), message.end()));
        }
        out.insert(out.end(), chunk, chunk + got);
    }
    inflateEnd(&z);
}

} // namespace

std::array<std::uint8_t, 16> Md5Digest(const std::vector<std::uint8_t>& bytes) {
    std::array<std::uint8_t, 16> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 || length != 16)
        RaiseCoreError(0);
    return digest;
}

void WriteBitmapBlipData(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out) {
    out.push_back(0xFF);
    out.insert(out.end(), data.begin(), data.end());
}

void WriteDibBlipData(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out) {
    out.push_back(0xFF);
    // A BMP file is stored as its DIB, without the 14-byte file header.
    const bool fileHeader = data.size() >= 14 && data[0] == 'B' && data[1] == 'M';
    out.insert(out.end(), data.begin() + (fileHeader ? 14 : 0), data.end());
}

void WriteMetafileBlipData(const std::vector<std::uint8_t>& data, std::int32_t imageType,
                           std::vector<std::uint8_t>& out) {
    const bool placeable =
        imageType == 1 && data.size() >= PlaceableWmfHeaderSize && BytesToUInt32(data, 0) == PlaceableWmfMagic;
    const std::size_t skip = placeable ? PlaceableWmfHeaderSize : 0;
    // The size the reader inflates to: the metafile as compressed, without a placeable header.
    AppendUInt32(out, static_cast<std::uint32_t>(data.size() - skip));
    std::uint32_t bounds[4] = {0, 0, 0, 0};
    std::uint32_t cx = 0, cy = 0;
    if (imageType == 1) {
        if (placeable)
            for (std::size_t i = 0; i < 4; ++i)
                bounds[i] = SignExtended16(data, 6 + 2 * i);
        cx = cy = 0x00FFF018;
    } else if (data.size() >= 40) {
        // The EMF header: bounds at 8, the frame (0.01 mm) at 24.
        for (std::size_t i = 0; i < 4; ++i)
            bounds[i] = BytesToUInt32(data, 8 + 4 * i);
        const auto frame = [&](std::size_t at) {
            return static_cast<std::int64_t>(static_cast<std::int32_t>(BytesToUInt32(data, at)));
        };
        cx = static_cast<std::uint32_t>((frame(32) - frame(24)) * 360);
        cy = static_cast<std::uint32_t>((frame(36) - frame(28)) * 360);
    }
    for (std::uint32_t b : bounds)
        AppendUInt32(out, b);
    AppendUInt32(out, cx);
    AppendUInt32(out, cy);
    const std::size_t placeholder = out.size();
    out.insert(out.end(), {0, 0, 0, 0, 0, 0xFE});
    uLongf size = compressBound(static_cast<uLong>(data.size() - skip));
    std::vector<std::uint8_t> compressed(size);
    if (compress2(compressed.data(), &size, data.data() + skip, static_cast<uLong>(data.size() - skip),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        RaiseCoreError(0);
    out.insert(out.end(), compressed.begin(), compressed.begin() + static_cast<std::ptrdiff_t>(size));
    PutUInt32(out, placeholder, static_cast<std::uint32_t>(size));
}

std::unique_ptr<TEscherBSERecord> CreateBlipStoreEntry(const std::vector<std::uint8_t>& data, std::int32_t imageType,
                                                       TEscherDwgGroupCache* dwgGroupCache, TEscherDwgCache* dwgCache) {
    const std::array<std::uint8_t, 16> digest = Md5Digest(data);
    // The blip goes straight after the entry's header and its own record header: a picture may be large.
    std::vector<std::uint8_t> body;
    body.reserve(TEscherBSERecord::HeaderSize + 8 + digest.size() + 1 + data.size());
    body.resize(TEscherBSERecord::HeaderSize + 8);
    const std::size_t blipStart = body.size();
    body.insert(body.end(), digest.begin(), digest.end());
    switch (imageType) {
    case 2:
    case 3:
        WriteBitmapBlipData(data, body);
        break;
    case 4:
        WriteDibBlipData(data, body);
        break;
    default:
        WriteMetafileBlipData(data, imageType, body);
        break;
    }
    const std::size_t blipSize = body.size() - blipStart;
    const std::int32_t blipType = ImageTypeToBlipType(imageType);
    const std::uint32_t blipRecordSize = static_cast<std::uint32_t>(blipSize + 8);
    body[0] = static_cast<std::uint8_t>(blipType);
    body[1] = 4;
    std::copy(digest.begin(), digest.end(), body.begin() + 2);
    body[18] = 0xFF;
    PutUInt32(body, 20, blipRecordSize);
    // The blip's record header, in the 8 bytes left for it.
    const std::uint32_t signature = static_cast<std::uint32_t>(ImageTypeToBlipSignature(imageType));
    const std::uint32_t recordType = static_cast<std::uint32_t>(ImageTypeToBlipRecordType(imageType));
    std::size_t at = TEscherBSERecord::HeaderSize;
    body[at++] = static_cast<std::uint8_t>(signature << 4);
    body[at++] = static_cast<std::uint8_t>(signature >> 4);
    body[at++] = static_cast<std::uint8_t>(recordType);
    body[at++] = static_cast<std::uint8_t>(recordType >> 8);
    PutUInt32(body, at, static_cast<std::uint32_t>(blipSize));
    auto entry = std::make_unique<TEscherBSERecord>(MakeEscherHeader(2 | (blipType << 4), 0xF007, body.size()), nullptr,
                                                    dwgCache, dwgGroupCache);
    entry->Data() = std::move(body);
    entry->SetLoadedAll();
    return entry;
}

std::int32_t SaveBlipToStream(const TEscherBSERecord& entry, std::vector<std::uint8_t>& out) {
    const std::vector<std::uint8_t>& body = entry.Data();
    if (body.size() < TEscherBSERecord::HeaderSize) throw ERangeError();
    const std::int32_t imageType = entry.GetImageType();
    const std::size_t blip = TEscherBSERecord::HeaderSize + body[33];
    if (blip >= body.size()) return imageType;
    SaveBlipRecordToStream(body.data() + blip, body.size() - blip, imageType, out);
    return imageType;
}

void SaveBlipRecordToStream(const std::uint8_t* record, std::size_t size, std::int32_t imageType,
                            std::vector<std::uint8_t>& out) {
    if (size < 8) throw ERangeError();
    const std::vector<std::uint8_t> header(record, record + 8);
    const std::uint32_t instance = BytesToUInt16(header, 0) >> 4;
    const std::size_t length = BytesToUInt32(header, 4);
    if (length > size - 8) throw ERangeError();
    const std::uint8_t* body = record + 8;
    const bool bitmap = imageType == 2 || imageType == 3 || imageType == 4;
    std::size_t at = (bitmap ? 17 : 16) + (HasSecondUid(instance) ? 16 : 0);
    const std::size_t end = length;
    if (at > end) throw ERangeError();

    if (imageType == 4) {
        std::vector<std::uint8_t> dib(body + at, body + end);
        std::vector<std::uint8_t> file;
        ImageUtils::DibToBmpFile(dib, 0, file);
        out.insert(out.end(), file.begin(), file.end());
        return;
    }
    if (imageType != 0 && imageType != 1) {
        out.insert(out.end(), body + at, body + end);
        return;
    }
    // A metafile: 34 header bytes (size, bounds, extent, saved size, compression, filter) before its data.
    const std::vector<std::uint8_t> data(body, body + end);
    if (imageType == 1) {
        std::vector<std::uint8_t> placeable;
        AppendUInt32(placeable, PlaceableWmfMagic);
        AppendUInt16(placeable, 0);
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t field = at + 4 + 4 * i;
            const std::uint16_t fallback = i < 2 ? 0 : 4095;
            AppendUInt16(placeable, field + 4 <= end ? BytesToUInt16(data, field) : fallback);
        }
        AppendUInt16(placeable, 96);
        AppendUInt32(placeable, 0);
        std::uint16_t checksum = 0;
        for (std::size_t i = 0; i < 10; ++i)
            checksum ^= BytesToUInt16(placeable, 2 * i);
        AppendUInt16(placeable, checksum);
        out.insert(out.end(), placeable.begin(), placeable.end());
    }
    if (at + 34 > end) throw ERangeError();
    const bool compressed = data[at + 32] == 0;
    at += 34;
    if (compressed)
        InflateInto(data.data() + at, end - at, out);
    else
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
}

} // namespace sorvelin::engine
