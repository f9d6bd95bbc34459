#pragma once
// Cell pictures between the grid's plain bitmaps and a workbook's picture bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

namespace sorvelin::engine {
enum class TXlsImgType : std::int32_t;
}

namespace sorvelin::bridge {

// The largest picture a cell holds, in pixels (a 4096 x 4096 square): larger ones are refused.
constexpr uint64_t kMaxCellPicturePixels = uint64_t(1) << 24;

// The bitmap as PNG bytes (its alpha kept); empty for an empty bitmap.
std::vector<uint8_t> EncodeBitmapAsPng(const platform::TBitmap& bitmap);

// Decodes a JPEG, PNG or bitmap workbook picture into a bitmap. False for another type, for damaged
// data or for a picture past the limit.
bool DecodePicture(const std::vector<uint8_t>& data, engine::TXlsImgType type, platform::TBitmap& bitmap);

// The picture drawn over a bitmap of the given size (nearest pixel); sizes below 1 count as 1. An
// empty bitmap for a size past the limit.
platform::TBitmap StretchBitmap(const platform::TBitmap& source, int32_t width, int32_t height);

} // namespace sorvelin::bridge
