/*
 * Recognises pictures by their leading bytes and rewrites those a workbook cannot hold. Detection
 * runs through one signature table, which also serves to find a picture inside an OLE wrapper.
 * PrepareImageForStore decides from the given type whether ConvertImageToPng has to decode and
 * encode the data. The DIB functions move bitmaps between file and bare layouts by reading header
 * fields through checked readers that raise the file-invalid error, whereas the EXIF readers
 * return false so that a damaged orientation just counts as Normal.
 */
#include "engine/foundation/ImageUtils.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ImageDecode.h"

namespace sorvelin::engine::ImageUtils {

namespace {

struct TSignature {
    // Distance from the start of the picture to the signature, not from the start of the data: 40
    // for EMF, 0 for the others.
    std::int64_t Offset;
    std::vector<std::uint8_t> Bytes;
    TXlsImgType Type;
};

// Tried from top to bottom, and the first match wins. EMF stands first, so data with its mark at
// byte 40 is EMF whatever its first bytes are.
const std::vector<TSignature>& Signatures() {
    static const std::vector<TSignature> table = {
        {40, {0x20, 0x45, 0x4D, 0x46}, TXlsImgType::Emf},
        {0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, TXlsImgType::Png},
        {0, {0xFF, 0xD8, 0xFF}, TXlsImgType::Jpeg},
        {0, {0xD7, 0xCD, 0xC6, 0x9A}, TXlsImgType::Wmf},
        {0, {0x42, 0x4D}, TXlsImgType::Bmp},
        {0, {0x4D, 0x4D, 0x00, 0x2A}, TXlsImgType::Tiff},
        {0, {0x49, 0x49, 0x2A, 0x00}, TXlsImgType::Tiff},
        {0, {0x47, 0x49, 0x46}, TXlsImgType::Gif},
    };
    return table;
}

std::int64_t Size(const TImageBytes& data) {
    return static_cast<std::int64_t>(data.size());
}

std::uint32_t ReadUInt32At(const TImageBytes& data, std::int64_t offset) {
    if (offset < 0 || offset + 4 > Size(data)) RaiseFileInvalid();
    const auto at = static_cast<std::size_t>(offset);
    return BytesToUInt32(data, at);
}

// EXIF values in either byte order; false when the bytes are not inside the data.
bool ReadTiffWord(const TImageBytes& data, std::int64_t at, bool bigEndian, std::uint32_t& value) {
    if (at < 0 || at + 2 > Size(data)) return false;
    const auto i = static_cast<std::size_t>(at);
    value = bigEndian ? (data[i] << 8) | data[i + 1] : BytesToUInt16(data, i);
    return true;
}

// The byte order decides which word comes first. The bytes 00 00 00 08 read big-endian give high 0
// and low 8; 08 00 00 00 read little-endian give low 8 first and then high 0. Both yield 8, and
// value is left alone on failure.
bool ReadTiffLong(const TImageBytes& data, std::int64_t at, bool bigEndian, std::uint32_t& value) {
    std::uint32_t high = 0, low = 0;
    if (!ReadTiffWord(data, at, bigEndian, bigEndian ? high : low)) return false;
    if (!ReadTiffWord(data, at + 2, bigEndian, bigEndian ? low : high)) return false;
    value = (high << 16) | low;
    return true;
}

// t is the position of the TIFF header inside the JPEG, and the directory offset stored there
// counts from t, not from the start of the file. Each check that fails gives Normal, so a broken
// EXIF block never stops the picture from being used.
TJpegOrientation ReadTiffOrientation(const TImageBytes& data, std::int64_t t) {
    if (Size(data) < t + 9) return TJpegOrientation::Normal;
    bool bigEndian;
    if (data[static_cast<std::size_t>(t)] == 'M' && data[static_cast<std::size_t>(t + 1)] == 'M')
        bigEndian = true;
    else if (data[static_cast<std::size_t>(t)] == 'I' && data[static_cast<std::size_t>(t + 1)] == 'I')
        bigEndian = false;
    else
        return TJpegOrientation::Normal;
    std::uint32_t magic = 0, offset = 0;
    if (!ReadTiffWord(data, t + 2, bigEndian, magic) || magic != 42) return TJpegOrientation::Normal;
    if (!ReadTiffLong(data, t + 4, bigEndian, offset)) return TJpegOrientation::Normal;
    const std::int64_t directory = t + offset;
    if (directory < 0 || directory + 4 >= Size(data)) return TJpegOrientation::Normal;
    std::uint32_t count = 0;
    if (!ReadTiffWord(data, directory, bigEndian, count)) return TJpegOrientation::Normal;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t entry = directory + 2 + 12 * static_cast<std::int64_t>(i);
        // An entry takes 12 bytes and one more must follow it. After this check the reads below
        // stay inside the data, which is why their results are not looked at.
        if (Size(data) - entry < 13) return TJpegOrientation::Normal;
        std::uint32_t tag = 0, type = 0, valueCount = 0, value = 0;
        ReadTiffWord(data, entry, bigEndian, tag);
        if (tag != 274) continue;
        ReadTiffWord(data, entry + 2, bigEndian, type);
        if (type != 3) return TJpegOrientation::Normal;
        ReadTiffLong(data, entry + 4, bigEndian, valueCount);
        if (valueCount != 1) return TJpegOrientation::Normal;
        // A single 16-bit value sits in the first two bytes of the 4-byte value field in either
        // byte order, so a word is read and not a long. Big-endian 00 06 00 00 gives 6, which
        // becomes Rotate90.
        ReadTiffWord(data, entry + 8, bigEndian, value);
        return ExifOrientationToJpegOrientation(static_cast<std::int32_t>(value));
    }
    return TJpegOrientation::Normal;
}

// Entries of the colour table between a DIB header and its pixels.
std::int64_t ColorTableEntries(std::int32_t bitCount) {
    // One bit gives 2 entries and eight bits give 256. Deeper bitmaps have no table unless their
    // header names a colour count, which DibToBmpFile looks at separately.
    if (bitCount >= 1 && bitCount <= 8) return std::int64_t{1} << bitCount;
    return 0;
}

} // namespace

bool BytesMatchAt(const TImageBytes& data, const std::vector<std::uint8_t>& signature, std::int64_t offset) {
    if (data.empty() || offset < 0) return false;
    const std::int64_t length = static_cast<std::int64_t>(signature.size());
    // Subtracting keeps a large offset from overflowing. The 3-byte JPEG signature at offset 0
    // thus needs at least 4 bytes of data.
    if (Size(data) - offset <= length) return false;
    return std::equal(signature.begin(), signature.end(), data.begin() + offset);
}

TXlsImgType DetectImageTypeAt(const TImageBytes& data, std::int64_t offset) {
    for (const TSignature& s : Signatures())
        if (BytesMatchAt(data, s.Bytes, offset + s.Offset)) return s.Type;
    return TXlsImgType::Unknown;
}

TXlsImgType DetectImageType(const TImageBytes& data) {
    return DetectImageTypeAt(data, 0);
}

TImageBytes StripOleObjectHeader(const TImageBytes& data) {
    if (data.size() < 4 || data[0] != 0x15 || data[1] != 0x1C) return data;
    // The wrapper's word at byte 2 says roughly where the picture begins, and the search starts
    // one byte before it: a word of 32 starts it at 31. A word of 0 gives -1, which the loop
    // skips.
    const std::int64_t start = static_cast<std::int64_t>(ReadUInt16At(data, 2)) - 1;
    // At most 512 positions are tried. When the start lies past the end the limit is negative, the
    // loop does not run and the data comes back unchanged.
    const std::int64_t limit = std::min<std::int64_t>(512, Size(data) - start);
    for (std::int64_t n = 0; n < limit; ++n) {
        if (start + n < 0) continue;
        if (DetectImageTypeAt(data, start + n) != TXlsImgType::Unknown)
            return TImageBytes(data.begin() + start + n, data.end());
    }
    return data;
}

TJpegOrientation ExifOrientationToJpegOrientation(std::int32_t value) {
    if (value < 2 || value > 8) return TJpegOrientation::Normal;
    // The enum follows the EXIF order but starts at 0, so 6 becomes 5, Rotate90. The value 1 and
    // values out of range were answered with Normal above.
    return static_cast<TJpegOrientation>(value - 1);
}

TJpegOrientation GetJpegOrientation(const TImageBytes& data) {
    static const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF};
    static const std::vector<std::uint8_t> exif = {0x45, 0x78, 0x69, 0x66, 0x00, 0x00};
    if (!BytesMatchAt(data, jpeg, 0)) return TJpegOrientation::Normal;
    // Segments start after the two-byte start marker. Each has 0xFF, a type byte and a big-endian
    // length that counts its own two bytes.
    std::int64_t position = 2;
    while (position + 1 < Size(data) && data[static_cast<std::size_t>(position)] == 0xFF) {
        const std::int64_t typeAt = position + 1;
        const std::uint8_t type = data[static_cast<std::size_t>(typeAt)];
        // The Exif mark starts 4 bytes into the segment and is 6 bytes long, so the TIFF header
        // begins at position + 10.
        if (type == 0xE1 && BytesMatchAt(data, exif, typeAt + 3)) return ReadTiffOrientation(data, position + 10);
        // Types from 0xE0 up are stepped over; a lower one ends the search, as the Exif segment is
        // expected before the tables and the picture data.
        if (type < 0xE0) return TJpegOrientation::Normal;
        if (typeAt + 2 >= Size(data)) return TJpegOrientation::Normal;
        const std::int64_t length =
            (data[static_cast<std::size_t>(typeAt + 1)] << 8) | data[static_cast<std::size_t>(typeAt + 2)];
        // With a segment at 2 and a length of 16, typeAt is 3 and the next segment is at 20. Even
        // a length of 0 moves on by two bytes, so the loop ends.
        position = typeAt + 1 + length;
    }
    return TJpegOrientation::Normal;
}

void ConvertImageToPng(const TImageBytes& data, TXlsImgType& imageType, TImageBytes& result) {
    TDecodedImage image;
    if (!DecodeImage(data, image)) Raise(TEngineError::InvalidImage);
    TImageBytes png;
    if (!EncodePng(image, png)) Raise(TEngineError::InvalidImageFormat);
    // Both outputs are set after decoding and encoding have succeeded, so an error leaves the
    // caller's type and result untouched.
    result = std::move(png);
    imageType = TXlsImgType::Png;
}

void PrepareImageForStore(TImageBytes& data, TXlsImgType& imageType, bool keepShallowBitmaps) {
    // The trigger is the one extra type to convert. It is Bmp when no bitmaps are kept; otherwise
    // Unknown, which is converted anyway, until the next line finds a bitmap deeper than 24 bits.
    // EMF, WMF, JPEG, PNG and PICT pass through unchanged.
    TXlsImgType trigger = keepShallowBitmaps ? TXlsImgType::Unknown : TXlsImgType::Bmp;
    if (keepShallowBitmaps && imageType == TXlsImgType::Bmp && IsDeepBitmap(data, 0)) trigger = TXlsImgType::Bmp;
    if (imageType == TXlsImgType::Unknown || imageType == TXlsImgType::Gif || imageType == TXlsImgType::Tiff ||
        imageType == trigger) {
        TImageBytes converted;
        ConvertImageToPng(data, imageType, converted);
        data = std::move(converted);
    }
    if (imageType == TXlsImgType::Unknown || imageType == TXlsImgType::Gif || imageType == TXlsImgType::Tiff)
        Raise(TEngineError::InvalidImage);
}

std::uint16_t ReadUInt16At(const TImageBytes& data, std::int64_t offset) {
    if (offset < 0 || offset + 2 > Size(data)) RaiseFileInvalid();
    const auto at = static_cast<std::size_t>(offset);
    return BytesToUInt16(data, at);
}

std::int32_t GetDibBitCount(const TImageBytes& data, std::int64_t offset) {
    std::int64_t header = offset;
    // Accepts a whole BMP file as well as a bare DIB: the letters BM mean a 14-byte file header to
    // step over.
    if (offset >= 0 && offset + 2 <= Size(data) && data[static_cast<std::size_t>(offset)] == 0x42 &&
        data[static_cast<std::size_t>(offset + 1)] == 0x4D)
        header += 14;
    // A 12-byte core header has its bit count at 10, longer headers at 14. For a BMP file with a
    // 40-byte header the word read is therefore at 28.
    return ReadUInt16At(data, header) > 12 ? ReadUInt16At(data, header + 14) : ReadUInt16At(data, header + 10);
}

bool IsDeepBitmap(const TImageBytes& data, std::int64_t offset) {
    return GetDibBitCount(data, offset) > 24;
}

// The result must not be the same buffer as data, because it is cleared and resized before the DIB
// is copied into it.
void DibToBmpFile(const TImageBytes& data, std::int64_t offset, TImageBytes& result) {
    if (offset < 0 || offset > Size(data)) RaiseFileInvalid();
    const std::int64_t headerSize = ReadUInt32At(data, offset);
    const std::int32_t bitCount = GetDibBitCount(data, offset);
    // Colour entries take 3 bytes after a core header and 4 after a longer one.
    const std::int64_t entrySize = headerSize > 12 ? 4 : 3;
    std::int64_t entries = ColorTableEntries(bitCount);
    // A header that names how many colours it uses has that many entries.
    if (headerSize > 12 && offset + 36 <= Size(data)) {
        const std::int64_t used = ReadUInt32At(data, offset + 32);
        if (used > 0) entries = used;
    }
    // BI_BITFIELDS keeps its three masks after a 40-byte header.
    std::int64_t masks = 0;
    if (headerSize == 40 && (bitCount == 16 || bitCount == 32) && ReadUInt32At(data, offset + 16) == 3) masks = 12;
    const std::int64_t length = Size(data) - offset + 14;
    result.assign(static_cast<std::size_t>(length), 0);
    result[0] = 0x42;
    result[1] = 0x4D;
    auto put32 = [&](std::size_t at, std::uint64_t v) {
        for (std::size_t i = 0; i < 4; ++i)
            result[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(2, static_cast<std::uint64_t>(length));
    // Where the pixels start, counted from the start of the file. An 8-bit DIB with a 40-byte
    // header and no colour count gives 14 + 40 + 256 * 4 = 1078; a 16-bit one with masks gives 14
    // + 40 + 12 = 66.
    put32(10, static_cast<std::uint64_t>(14 + headerSize + entries * entrySize + masks));
    std::copy(data.begin() + offset, data.end(), result.begin() + 14);
}

bool BmpFileToCoreDib(const TImageBytes& data, TImageBytes& out) {
    const std::int32_t headerSize = ReadUInt16At(data, 14);
    if (headerSize < 12) return false;
    if (headerSize == 12) {
        // The header already has the core layout, so dropping the 14-byte file header is enough.
        out.insert(out.end(), data.begin() + 14, data.end());
        return true;
    }
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(12, 4);
    const auto width = static_cast<std::int32_t>(ReadUInt32At(data, 18));
    const auto height = static_cast<std::int32_t>(ReadUInt32At(data, 22));
    // A core header keeps each size in 16 bits. Negative heights, which mark rows stored top to
    // bottom, are refused too.
    if (width < 0 || width >= 32767 || height < 0 || height >= 32767) return false;
    put(static_cast<std::uint32_t>(width), 2);
    put(static_cast<std::uint32_t>(height), 2);
    // Planes and bit count are neighbouring 16-bit fields in both layouts, so one 4-byte copy
    // moves them together.
    put(ReadUInt32At(data, 26), 4);
    const std::int64_t pixels = 14 + static_cast<std::int64_t>(headerSize);
    if (pixels > Size(data)) RaiseFileInvalid();
    out.insert(out.end(), data.begin() + pixels, data.end());
    return true;
}

} // namespace sorvelin::engine::ImageUtils
