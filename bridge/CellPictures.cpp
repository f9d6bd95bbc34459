/*
 * Converts between packed 32-bit pixels (alpha in the top byte, then red, green, blue) and the
 * engine's R, G, B, A bytes, so that pictures can be written as PNG and read from JPEG, PNG or
 * BMP. The channel shifts of the two directions mirror each other and have to change together.
 * Stretching works on packed pixels alone and shares only the pixel limit with decoding.
 */
#include "bridge/CellPictures.h"

#include <algorithm>

#include "engine/foundation/ImageDecode.h"
#include "engine/foundation/ImageUtils.h"

namespace sorvelin::bridge {

namespace {

// Reads four bytes per pixel unchecked, so the caller must first match the buffer's size to the
// dimensions. The bytes 11 22 33 FF (hex) become 0xFF112233.
platform::TBitmap FromRgba(const engine::TDecodedImage& image) {
    platform::TBitmap bitmap;
    bitmap.Width = static_cast<int32_t>(image.Width);
    bitmap.Height = static_cast<int32_t>(image.Height);
    const size_t n = static_cast<size_t>(image.Width) * image.Height;
    bitmap.Pixels.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = image.Rgba.data() + 4 * i;
        bitmap.Pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return bitmap;
}

} // namespace

std::vector<uint8_t> EncodeBitmapAsPng(const platform::TBitmap& bitmap) {
    std::vector<uint8_t> png;
    // A pixel count at odds with the dimensions would give the encoder a buffer that does not fit
    // them.
    if (bitmap.Empty() ||
        bitmap.Pixels.size() != static_cast<size_t>(bitmap.Width) * static_cast<size_t>(bitmap.Height))
        return png;
    engine::TDecodedImage image;
    image.Width = static_cast<uint32_t>(bitmap.Width);
    image.Height = static_cast<uint32_t>(bitmap.Height);
    image.Rgba.resize(bitmap.Pixels.size() * 4);
    for (size_t i = 0; i < bitmap.Pixels.size(); ++i) {
        const uint32_t p = bitmap.Pixels[i];
        uint8_t* out = image.Rgba.data() + 4 * i;
        out[0] = static_cast<uint8_t>(p >> 16);
        out[1] = static_cast<uint8_t>(p >> 8);
        out[2] = static_cast<uint8_t>(p);
        out[3] = static_cast<uint8_t>(p >> 24);
    }
    // Bytes left by a failed encoding are dropped, so failure reads as an empty result.
    if (!engine::EncodePng(image, png)) png.clear();
    return png;
}

bool DecodePicture(const std::vector<uint8_t>& data, engine::TXlsImgType type, platform::TBitmap& bitmap) {
    if (data.empty()) return false;
    // The engine's decoders, held to what a cell shows: a declared size past it is refused before
    // any buffer is made for it.
    const engine::TDecodePixelLimit limit(kMaxCellPicturePixels);
    engine::TDecodedImage image;
    bool decoded = false;
    switch (type) {
    case engine::TXlsImgType::Jpeg:
        decoded = engine::DecodeJpeg(data, image);
        break;
    case engine::TXlsImgType::Png:
        decoded = engine::DecodePng(data, image);
        break;
    case engine::TXlsImgType::Bmp:
        decoded = engine::DecodeBmp(data, image);
        break;
    default:
        return false;
    }
    // FromRgba relies on this size check. Until it passes, the caller's bitmap is left untouched.
    if (!decoded || image.Rgba.size() != static_cast<size_t>(image.Width) * image.Height * 4) return false;
    bitmap = FromRgba(image);
    return true;
}

platform::TBitmap StretchBitmap(const platform::TBitmap& source, int32_t width, int32_t height) {
    platform::TBitmap out;
    out.Width = std::max(width, 1);
    out.Height = std::max(height, 1);
    if (static_cast<uint64_t>(out.Width) * static_cast<uint64_t>(out.Height) > kMaxCellPicturePixels) return {};
    // Opaque white, which is what an empty source leaves as the result.
    out.Pixels.assign(static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height), 0xFFFFFFFFu);
    if (source.Empty()) return out;
    for (int32_t y = 0; y < out.Height; ++y) {
        // Multiplied in 64 bits, then rounded down, so the index stays below the source height: 2
        // rows stretched to 4 read rows 0, 0, 1, 1.
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * source.Height / out.Height);
        for (int32_t x = 0; x < out.Width; ++x) {
            const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * source.Width / out.Width);
            out.Pixels[static_cast<size_t>(y) * out.Width + x] = source.Pixel(sx, sy);
        }
    }
    return out;
}

} // namespace sorvelin::bridge
