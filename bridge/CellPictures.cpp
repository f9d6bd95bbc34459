#include "bridge/CellPictures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "engine/api/Pictures.h"

namespace sorvelin::bridge {

namespace {

// A declared size is checked before any buffer is made for it.
bool SizeAllowed(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxCellPicturePixels;
}

platform::TBitmap FromRgba(uint32_t width, uint32_t height, const uint8_t* rgba) {
    platform::TBitmap bitmap;
    bitmap.Width = static_cast<int32_t>(width);
    bitmap.Height = static_cast<int32_t>(height);
    const size_t n = static_cast<size_t>(width) * height;
    bitmap.Pixels.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = rgba + 4 * i;
        bitmap.Pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return bitmap;
}

bool DecodePng(const std::vector<uint8_t>& data, platform::TBitmap& bitmap) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
    if (!SizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    bitmap = FromRgba(image.width, image.height, rgba.data());
    return true;
}

// Everything libjpeg touches lives in the caller, so that a longjmp out of the decoder skips no
// C++ destructor.
struct TJpegState {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    jpeg_decompress_struct Info;
};

void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<TJpegState*>(info->err)->Jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}

// Reads the header; false for damaged data or a size past the limit. The rows go into rgb after.
bool JpegHeader(TJpegState& s, const std::vector<uint8_t>& data) {
    s.Info.err = jpeg_std_error(&s.Base);
    s.Base.error_exit = OnJpegError;
    s.Base.emit_message = OnJpegMessage;
    if (setjmp(s.Jump)) return false;
    jpeg_create_decompress(&s.Info);
    jpeg_mem_src(&s.Info, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&s.Info, TRUE) != JPEG_HEADER_OK) return false;
    s.Info.out_color_space = JCS_RGB;
    return SizeAllowed(s.Info.image_width, s.Info.image_height);
}

bool JpegRows(TJpegState& s, uint8_t* rgb) {
    if (setjmp(s.Jump)) return false;
    jpeg_start_decompress(&s.Info);
    if (s.Info.output_components != 3) return false;
    const size_t stride = static_cast<size_t>(s.Info.output_width) * 3;
    while (s.Info.output_scanline < s.Info.output_height) {
        JSAMPROW row = rgb + stride * s.Info.output_scanline;
        jpeg_read_scanlines(&s.Info, &row, 1);
    }
    jpeg_finish_decompress(&s.Info);
    return true;
}

bool DecodeJpeg(const std::vector<uint8_t>& data, platform::TBitmap& bitmap) {
    TJpegState s;
    std::memset(&s, 0, sizeof s);
    bool ok = JpegHeader(s, data);
    std::vector<uint8_t> rgb;
    if (ok) {
        rgb.resize(static_cast<size_t>(s.Info.image_width) * s.Info.image_height * 3);
        ok = JpegRows(s, rgb.data()) && s.Info.output_width == s.Info.image_width &&
             s.Info.output_height == s.Info.image_height;
    }
    const uint32_t width = s.Info.image_width, height = s.Info.image_height;
    jpeg_destroy_decompress(&s.Info);
    if (!ok) return false;
    bitmap.Width = static_cast<int32_t>(width);
    bitmap.Height = static_cast<int32_t>(height);
    bitmap.Pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < bitmap.Pixels.size(); ++i)
        bitmap.Pixels[i] = 0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return true;
}

} // namespace

std::vector<uint8_t> EncodeBitmapAsPng(const platform::TBitmap& bitmap) {
    std::vector<uint8_t> png;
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
    if (!engine::EncodePng(image, png)) png.clear();
    return png;
}

bool DecodePicture(const std::vector<uint8_t>& data, int32_t typeCode, platform::TBitmap& bitmap) {
    if (data.empty()) return false;
    switch (typeCode) {
    case 2:
        return DecodeJpeg(data, bitmap);
    case 3:
        return DecodePng(data, bitmap);
    case 4: {
        engine::TDecodedImage image;
        if (!engine::DecodeBmp(data, image) || !SizeAllowed(image.Width, image.Height)) return false;
        bitmap = FromRgba(image.Width, image.Height, image.Rgba.data());
        return true;
    }
    default:
        return false;
    }
}

platform::TBitmap StretchBitmap(const platform::TBitmap& source, int32_t width, int32_t height) {
    platform::TBitmap out;
    out.Width = std::max(width, 1);
    out.Height = std::max(height, 1);
    if (static_cast<uint64_t>(out.Width) * static_cast<uint64_t>(out.Height) > kMaxCellPicturePixels) return {};
    out.Pixels.assign(static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height), 0xFFFFFFFFu);
    if (source.Empty()) return out;
    for (int32_t y = 0; y < out.Height; ++y) {
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * source.Height / out.Height);
        for (int32_t x = 0; x < out.Width; ++x) {
            const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * source.Width / out.Width);
            out.Pixels[static_cast<size_t>(y) * out.Width + x] = source.Pixel(sx, sy);
        }
    }
    return out;
}

} // namespace sorvelin::bridge
