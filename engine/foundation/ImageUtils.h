#pragma once
// What the engine learns from picture bytes alone: their format by the leading
// bytes, the picture inside a database OLE wrapper, the orientation a camera
// JPEG declares, bitmaps moved between the BMP file layout and the bare DIB
// layouts of binary workbooks, and pictures the workbook formats cannot hold
// (GIF, TIFF, deep bitmaps) converted to PNG.
#include <cstdint>
#include <vector>

namespace sorvelin::engine {

// The image type used throughout the engine.
enum class TXlsImgType : std::int32_t {
    Emf = 0,
    Wmf = 1,
    Jpeg = 2,
    Png = 3,
    Bmp = 4,
    Pict = 5,
    Tiff = 6,
    Gif = 7,
    Unknown = 8,
};

// The orientation a JPEG declares (EXIF tag 274 values 1..8 in this order).
enum class TJpegOrientation : std::int32_t {
    Normal = 0,
    FlipHorizontal = 1,
    Rotate180 = 2,
    FlipVertical = 3,
    Transpose = 4,
    Rotate90 = 5,
    Transverse = 6,
    Rotate270 = 7,
};

using TImageBytes = std::vector<std::uint8_t>;

namespace ImageUtils {

// Most pixels a picture may declare before it is decoded (a 16384 x 16384 picture).
constexpr std::uint64_t MaxDecodedPixels = 16384ull * 16384ull;

// The signature matches only with at least one byte after it.
bool BytesMatchAt(const TImageBytes& data, const std::vector<std::uint8_t>& signature, std::int64_t offset);
TXlsImgType DetectImageTypeAt(const TImageBytes& data, std::int64_t offset);
TXlsImgType DetectImageType(const TImageBytes& data);
// The picture inside a database OLE wrapper, or the data unchanged.
TImageBytes StripOleObjectHeader(const TImageBytes& data);
// Normal for anything that is not a JPEG or declares no usable orientation.
TJpegOrientation GetJpegOrientation(const TImageBytes& data);
TJpegOrientation ExifOrientationToJpegOrientation(std::int32_t value);
// Decodes a BMP, GIF or TIFF picture and encodes it as PNG; InvalidImage for data that does
// not decode, and nothing is changed then.
void ConvertImageToPng(const TImageBytes& data, TXlsImgType& imageType, TImageBytes& result);
// Converts what the workbook cannot hold (GIF, TIFF, unknown data, bitmaps unless shallow ones are
// kept) to PNG; InvalidImage when that fails.
void PrepareImageForStore(TImageBytes& data, TXlsImgType& imageType, bool keepShallowBitmaps);
// The file-invalid error when a header field lies outside the data.
bool IsDeepBitmap(const TImageBytes& data, std::int64_t offset);
std::int32_t GetDibBitCount(const TImageBytes& data, std::int64_t offset);
std::uint16_t ReadUInt16At(const TImageBytes& data, std::int64_t offset);
// A BMP file around the DIB that starts at the offset.
void DibToBmpFile(const TImageBytes& data, std::int64_t offset, TImageBytes& result);
// Appends the DIB of a BMP file with a core header; false for a header below 12 bytes or a size
// out of range (what was appended so far stays).
bool BmpFileToCoreDib(const TImageBytes& data, TImageBytes& out);

} // namespace ImageUtils

} // namespace sorvelin::engine
