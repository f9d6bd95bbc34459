/*
 * Turns 32-bit pixels with alpha into a JPEG byte vector through libjpeg. The public encoder
 * checks the bitmap and owns the row buffer, error state and output pointer, then lends them to an
 * inner function that makes the libjpeg calls. A libjpeg error jumps back into that function,
 * which reports false, and the caller turns this into an exception. Saving to a file encodes first
 * and opens the file afterwards.
 */
#include "platform/JpegWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>

namespace sorvelin::platform {

namespace {

// Lives in the caller, outside the function that calls setjmp, so that nothing the
// encoder changes is a local of that function when it jumps back.
struct TErrorManager {
    // Must stay the first member: OnError gets a pointer to this base and casts it to the whole
    // struct.
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    jpeg_compress_struct Info;
};

// libjpeg requires that this handler does not return. The text is formatted before the jump, while
// the encoder's state is still there to describe the error.
void OnError(j_common_ptr info) {
    auto* err = reinterpret_cast<TErrorManager*>(info->err);
    err->Base.format_message(info, err->Message);
    std::longjmp(err->Jump, 1);
}

// Replaces libjpeg's default handler, so warnings and trace messages are dropped.
void OnMessage(j_common_ptr, int) {}

// Everything libjpeg touches lives here, so that a longjmp out of it skips no C++ destructor.
bool Encode(const TBitmap& bmp, int quality, unsigned char** out, unsigned long* outSize, unsigned char* row,
            TErrorManager& err) {
    jpeg_compress_struct& info = err.Info;
    info.err = jpeg_std_error(&err.Base);
    err.Base.error_exit = OnError;
    err.Base.emit_message = OnMessage;
    // Returns 0 when first called and 1 when OnError jumps here. It has to be set before the first
    // libjpeg call that can fail.
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(bmp.Width);
    info.image_height = static_cast<JDIMENSION>(bmp.Height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space set above, and they reset the quality, so the
    // quality call has to follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const uint32_t* src = bmp.Pixels.data();
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop. The one row buffer
    // is refilled for each line.
    while (info.next_scanline < info.image_height) {
        for (int32_t x = 0; x < bmp.Width; ++x) {
            const uint32_t p = *src++;
            // Alpha is the top byte, then red, green and blue. For 0x80FF0000, alpha is 128: red
            // stays 255, while green and blue become (0 + 255 * 127 + 127) / 255 = 127.
            const uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Over white: c * a + 255 * (255 - a), rounded.
            row[3 * x + 0] = static_cast<unsigned char>((r * a + 255 * (255 - a) + 127) / 255);
            row[3 * x + 1] = static_cast<unsigned char>((g * a + 255 * (255 - a) + 127) / 255);
            row[3 * x + 2] = static_cast<unsigned char>((b * a + 255 * (255 - a) + 127) / 255);
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap, int quality) {
    if (bitmap.Empty()) throw std::runtime_error("Cannot write an empty picture as JPEG");
    if (bitmap.Width > JPEG_MAX_DIMENSION || bitmap.Height > JPEG_MAX_DIMENSION)
        throw std::runtime_error("Picture too large for JPEG");
    // Encode walks the pixels with a bare pointer, so the count has to match exactly.
    if (bitmap.Pixels.size() != static_cast<size_t>(bitmap.Width) * static_cast<size_t>(bitmap.Height))
        throw std::runtime_error("Picture data does not match its size");
    std::vector<unsigned char> row(static_cast<size_t>(bitmap.Width) * 3);
    // Zeroed, so cleanup finds null pointers if the encoder fails while being created.
    TErrorManager err{};
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool ok = Encode(bitmap, std::clamp(quality, 1, 100), &out, &outSize, row.data(), err);
    std::vector<uint8_t> result;
    if (ok && out) result.assign(out, out + outSize);
    // libjpeg allocates this buffer with malloc, so it is released with free and not delete.
    std::free(out);
    if (!ok) throw std::runtime_error(std::string("JPEG encoding failed: ") + err.Message);
    return result;
}

void SaveJpegToFile(const TBitmap& bitmap, const std::string& utf8Path, int quality) {
    const std::vector<uint8_t> bytes = EncodeJpeg(bitmap, quality);
    std::ofstream f(utf8Path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("Cannot create file " + utf8Path);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the check below also catches a write that fails only
    // now.
    f.close();
    if (!f) throw std::runtime_error("Cannot write file " + utf8Path);
}

} // namespace sorvelin::platform
