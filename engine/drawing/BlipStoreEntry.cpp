#include "engine/drawing/BlipStoreEntry.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string>

#include <openssl/evp.h>
#include <zlib.h>

#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ImageDecode.h"
#include "engine/foundation/ImageUtils.h"

namespace sorvelin::engine {

namespace {

std::uint32_t SignExtended16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(BytesToUInt16(b, at))));
}

constexpr std::uint32_t PlaceableWmfMagic = 0x9AC6CDD7;
constexpr std::size_t PlaceableWmfHeaderSize = 22;

// Whether a blip record of this image type carries a second identifier: its instance is the type's
// signature plus one. Kinds without a signature of their own (PICT, TIFF and others stored as "other")
// accept any of them.
bool HasSecondUid(std::int32_t imageType, std::uint32_t instance) {
    static constexpr std::uint32_t TwoUids[] = {0x3D5, 0x217, 0x46B, 0x6E1, 0x7A9, 0x543, 0x6E5};
    if (imageType == 2 && instance == 0x6E3) return true; // a CMYK JPEG
    if (imageType >= 0 && imageType <= 6) return instance == TwoUids[imageType];
    return std::find(std::begin(TwoUids), std::end(TwoUids), instance) != std::end(TwoUids) || instance == 0x6E3;
}

// Inflates a metafile's zlib stream: its two header bytes are skipped and its checksum is not
// read. The output grows chunk by chunk as the data yields it, never to a size the file claims,
// and stops at a bound far above any real metafile so a hostile stream cannot grow without end.
void InflateMetafile(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    const auto fail = [](const char* message) {
        const std::string text = message ? message : "data error";
        throw EDevuRerException(
            TEngineError::DecompressionFailed,
            FormatMessage(TEngineError::DecompressionFailed, {std::u16string(text.begin(), text.end())}));
    };
    if (data.size() < 2) fail("incomplete stream");
    data = data.subspan(2);
    const std::size_t limit = std::max<std::size_t>(std::size_t{100} << 20, data.size() * 100);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Raise(TEngineError::InternalError);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max()));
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
            const std::string message = z.msg ? z.msg : (produced > limit ? "stream too large" : "data error");
            inflateEnd(&z);
            fail(message.c_str());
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
        Raise(TEngineError::InternalError);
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
        Raise(TEngineError::InternalError);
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
    case 6:
    case 7:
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
    if (imageType == 1 && data.size() >= PlaceableWmfHeaderSize && BytesToUInt32(data, 0) == PlaceableWmfMagic)
        entry->SetWmfHeader(std::vector<std::uint8_t>(data.begin(), data.begin() + PlaceableWmfHeaderSize));
    return entry;
}

std::int32_t BlipRecordImageType(std::uint32_t recordType) {
    // A CMYK JPEG has a record of its own; a Mac PICT is the one kind the writer never makes.
    if (recordType == 0xF02A) return 2;
    if (recordType == 0xF01C) return 5;
    if (recordType == 0xF029) return 6;
    for (std::int32_t imageType = 0; imageType <= 4; ++imageType)
        if (static_cast<std::uint32_t>(ImageTypeToBlipRecordType(imageType)) == recordType) return imageType;
    return -1;
}

std::vector<std::uint8_t> ConvertedStorePicture(const TEscherBSERecord& entry) {
    const std::vector<std::uint8_t>& body = entry.Data();
    if (body.size() < TEscherBSERecord::HeaderSize) RaiseFileInvalid();
    const std::size_t blip = TEscherBSERecord::HeaderSize + body[33];
    if (blip >= body.size()) Raise(TEngineError::InvalidImage);
    std::vector<std::uint8_t> kept;
    SaveBlipRecordToStream(body.data() + blip, body.size() - blip, 6, kept);
    TXlsImgType type = ImageUtils::DetectImageType(kept);
    std::vector<std::uint8_t> png;
    const TDecodePixelLimit limit(entry.GetConvertPixels());
    ImageUtils::ConvertImageToPng(kept, type, png);
    return png;
}

TStorePicturesForXls::TStorePicturesForXls(TEscherBStoreRecord* store) {
    try {
        for (std::int32_t i = 0; store && i < store->Count(); ++i) {
            TEscherBSERecord* entry = store->GetEntry(i);
            if (!entry || entry->GetConvertPixels() == 0 || entry->Data().size() < TEscherBSERecord::HeaderSize)
                continue;
            TSwapped swapped{entry, {}, 0};
            try {
                const std::unique_ptr<TEscherBSERecord> made =
                    CreateBlipStoreEntry(ConvertedStorePicture(*entry), 3, nullptr, nullptr);
                swapped.Body = std::move(made->Data());
                swapped.VerInstance = made->GetVerInstance();
            } catch (const Exception& e) {
                if (TraceEnabled())
                    TraceError(std::make_unique<TSaveLeftOutError>(
                        u"A picture cannot be converted for the xls file and is left out: " + e.Message(), u"picture"));
                // An entry without a picture: the shapes showing it keep their place and show nothing.
                swapped.Body.assign(entry->Data().begin(), entry->Data().begin() + TEscherBSERecord::HeaderSize);
                swapped.Body[0] = swapped.Body[1] = 0;
                std::fill(swapped.Body.begin() + 20, swapped.Body.begin() + 24, 0);
                std::fill(swapped.Body.begin() + 28, swapped.Body.end(), 0);
                swapped.VerInstance = 2;
            }
            // The holders stay those of the entry.
            std::copy(entry->Data().begin() + 24, entry->Data().begin() + 28, swapped.Body.begin() + 24);
            entry->SwapBody(swapped.Body, swapped.VerInstance);
            FSwapped.push_back(std::move(swapped));
        }
    } catch (...) {
        // Out of memory on the way: the entries swapped so far get their own bodies back.
        Restore();
        throw;
    }
}

void TStorePicturesForXls::Restore() noexcept {
    for (auto it = FSwapped.rbegin(); it != FSwapped.rend(); ++it)
        it->Entry->SwapBody(it->Body, it->VerInstance);
    FSwapped.clear();
}

TStorePicturesForXls::~TStorePicturesForXls() {
    Restore();
}

std::int32_t SaveBlipToStream(const TEscherBSERecord& entry, std::vector<std::uint8_t>& out) {
    // A picture kept as a GIF or TIFF is given as PNG, which every caller can hold; one that does not
    // convert within its bound gives nothing.
    if (entry.GetConvertPixels() > 0) {
        try {
            std::vector<std::uint8_t> png = ConvertedStorePicture(entry);
            out.insert(out.end(), png.begin(), png.end());
            return static_cast<std::int32_t>(TXlsImgType::Png);
        } catch (const Exception& e) {
            TraceDropped(u"picture", u"picture store", e);
            return static_cast<std::int32_t>(TXlsImgType::Unknown);
        }
    }
    const std::vector<std::uint8_t>& body = entry.Data();
    if (body.size() < TEscherBSERecord::HeaderSize) RaiseFileInvalid();
    std::int32_t imageType = entry.GetImageType();
    const std::size_t blip = TEscherBSERecord::HeaderSize + body[33];
    if (blip >= body.size()) return imageType;
    if (blip + 4 <= body.size()) {
        const std::int32_t recorded = BlipRecordImageType(body[blip + 2] | (body[blip + 3] << 8));
        if (recorded >= 0) imageType = recorded;
    }
    SaveBlipRecordToStream(body.data() + blip, body.size() - blip, imageType, out, entry.GetWmfHeader());
    return imageType;
}

void SaveBlipRecordToStream(const std::uint8_t* record, std::size_t size, std::int32_t imageType,
                            std::vector<std::uint8_t>& out, std::span<const std::uint8_t> wmfHeader) {
    // The record's own length must lie within the bytes present.
    const std::span<const std::uint8_t> bytes(record, size);
    const std::uint32_t instance = BytesToUInt16(bytes, 0) >> 4;
    const std::size_t length = BytesToUInt32(bytes, 4);
    if (length > size - 8) RaiseFileInvalid();
    const std::span<const std::uint8_t> body = bytes.subspan(8, length);
    const bool bitmap = imageType == 2 || imageType == 3 || imageType == 4 || imageType == 6 || imageType == 7;
    const std::size_t at = (bitmap ? 17 : 16) + (HasSecondUid(imageType, instance) ? 16 : 0);
    if (at > body.size()) RaiseFileInvalid();
    const std::span<const std::uint8_t> data = body.subspan(at);

    if (imageType == 4) {
        std::vector<std::uint8_t> file;
        ImageUtils::DibToBmpFile(std::vector<std::uint8_t>(data.begin(), data.end()), 0, file);
        out.insert(out.end(), file.begin(), file.end());
        return;
    }
    if (imageType != 0 && imageType != 1 && imageType != 5) {
        out.insert(out.end(), data.begin(), data.end());
        return;
    }
    // A metafile: 34 header bytes (size, bounds, extent, saved size, compression, filter) before its
    // data. The saved size must be there; the size it inflates to is only a claim.
    if (data.size() < 34) RaiseFileInvalid();
    const std::span<const std::uint8_t> metafile = data.subspan(34);
    if (BytesToUInt32(data, 28) > metafile.size()) RaiseFileInvalid();
    std::vector<std::uint8_t> file;
    if (imageType == 1) {
        AppendUInt32(file, PlaceableWmfMagic);
        AppendUInt16(file, 0);
        for (std::size_t i = 0; i < 4; ++i)
            AppendUInt16(file, BytesToUInt16(data, 4 + 4 * i));
        AppendUInt16(file, 96);
        AppendUInt32(file, 0);
        std::uint16_t checksum = 0;
        for (std::size_t i = 0; i < 10; ++i)
            checksum ^= BytesToUInt16(file, 2 * i);
        AppendUInt16(file, checksum);
        // The header the picture came with, while it is the one for these bounds.
        if (wmfHeader.size() == PlaceableWmfHeaderSize && BytesToUInt32(wmfHeader, 0) == PlaceableWmfMagic &&
            std::equal(wmfHeader.begin() + 6, wmfHeader.begin() + 14, file.begin() + 6))
            std::copy(wmfHeader.begin(), wmfHeader.end(), file.begin());
    }
    // Deflated when the compression byte is 0; any other value stores the metafile as it is.
    if (data[32] == 0)
        InflateMetafile(metafile, file);
    else
        file.insert(file.end(), metafile.begin(), metafile.end());
    out.insert(out.end(), file.begin(), file.end());
}

} // namespace sorvelin::engine
