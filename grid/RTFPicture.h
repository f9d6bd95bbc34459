#pragma once
// Pictures for RTF: a small resampler over platform bitmaps, the BMP image of a
// bitmap, and the picture group that wraps it in a metafile as hexadecimal text.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace sorvelin::grid {

// Largest side of an embedded picture, in pixels.
inline constexpr int32_t kRTFPictureMaxSide = 150;

// The bitmap scaled to width x height by area averaging (each target pixel is the
// mean of the source area it covers). A bitmap whose pixel count does not match
// its extent gives an empty one.
platform::TBitmap ResampleBitmap(const platform::TBitmap& src, int32_t width, int32_t height);

// A width x height bitmap, white, with src drawn at (0, 0) and clipped.
platform::TBitmap DrawIntoBitmap(const platform::TBitmap& src, int32_t width, int32_t height);

// The BMP file image of a bitmap: 14-byte file header, 40-byte info header, 24-bit
// rows bottom-up padded to 4 bytes; translucent pixels are blended over white.
std::vector<uint8_t> BitmapToBMP(const platform::TBitmap& bmp);

// The picture group for a bitmap, each side limited to 150 pixels (the sides are
// limited separately); empty for an empty or inconsistent bitmap.
std::u16string RTFPictureGroup(const platform::TBitmap& pic);

} // namespace sorvelin::grid
