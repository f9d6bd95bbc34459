/*
 * Turns BMP, GIF, TIFF, PNG and JPEG bytes into rows of RGBA pixels, top row first and four bytes
 * a pixel, and writes such pixels back as PNG. DecodeImage picks the BMP, GIF or TIFF decoder from
 * the detected type, while the PNG and JPEG decoders are called directly. A decoder takes the size
 * from the headers, puts it to SizeAllowed and only then has Allocate make the pixels. The limit
 * and the running pixel count are per thread, and a TDecodePixelLimit object lowers the limit
 * while it lives and reports what was counted since it began.
 */
#include "engine/foundation/ImageDecode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/ImageUtils.h"

namespace sorvelin::engine {

namespace {

// Both values belong to the thread, so a limit set on one thread does not touch decoding on
// another.
thread_local std::uint64_t DecodePixelLimit = ImageUtils::MaxDecodedPixels;
thread_local std::uint64_t DecodedPixels = 0;

// Judges one picture at a time; the running total plays no part. The sizes passed in have at most
// 32 significant bits each, so the 64-bit product cannot wrap round and slip under the limit.
bool SizeAllowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height <= DecodePixelLimit;
}

// Every pixel starts as transparent black, which the GIF decoder relies on for places its frame
// does not paint. The count is not taken back when decoding fails later.
void Allocate(TDecodedImage& image, std::uint32_t width, std::uint32_t height) {
    DecodedPixels += static_cast<std::uint64_t>(width) * height;
    image.Width = width;
    image.Height = height;
    image.Rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
}

// The value of a masked channel scaled to 8 bits.
std::uint8_t MaskedChannel(std::uint32_t pixel, std::uint32_t mask) {
    // A zero mask has no lowest set bit, so the shift loop below would never end on it.
    if (mask == 0) return 0;
    std::uint32_t shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const std::uint32_t bits = mask >> shift;
    // The 64-bit type is needed because a 32-bit wide channel times 255 exceeds 32 bits. With mask
    // 0x7C00 the shift is 10 and the maximum 31, so a channel value of 31 gives 255 and 16 gives
    // 16 * 255 / 31 = 131.
    const std::uint64_t value = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>(value * 255 / bits);
}

} // namespace

// ---- BMP: uncompressed and bit-field bitmaps of 1 to 32 bits ----

bool DecodeBmp(const std::vector<std::uint8_t>& data, TDecodedImage& image) {
    // The 14-byte file header and the smallest info header, 12 bytes, must be present before any
    // field is read.
    if (data.size() < 14 + 12 || data[0] != 'B' || data[1] != 'M') return false;
    const std::uint32_t pixelOffset = BytesToUInt32(data, 10);
    const std::uint32_t headerSize = BytesToUInt32(data, 14);
    // The subtraction cannot wrap after the size check above. From here on all bytes up to 14 +
    // headerSize are known to exist, which covers the fixed header fields read below.
    if (headerSize < 12 || headerSize > data.size() - 14) return false;
    std::int64_t width, height;
    std::uint32_t bits, compression = 0, colorsUsed = 0;
    // The 12-byte header stores 16-bit sizes and has no compression or colour count, so those two
    // keep their zero defaults.
    if (headerSize == 12) {
        width = BytesToUInt16(data, 18);
        height = static_cast<std::int16_t>(BytesToUInt16(data, 20));
        bits = BytesToUInt16(data, 24);
    } else {
        if (headerSize < 40) return false;
        width = static_cast<std::int32_t>(BytesToUInt32(data, 18));
        height = static_cast<std::int32_t>(BytesToUInt32(data, 22));
        bits = BytesToUInt16(data, 28);
        compression = BytesToUInt32(data, 30);
        colorsUsed = BytesToUInt32(data, 46);
    }
    // A negative height marks rows stored top first. The 64-bit type lets even the lowest 32-bit
    // value be negated.
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || !SizeAllowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // Run-length and embedded formats are refused; value 3 means the channels are given by bit
    // masks, which makes sense for 16 and 32 bits only.
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) return false;

    // Channel masks: the defaults of plain bitmaps, else those the header or the bytes after it give.
    std::uint32_t red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF, alpha = 0;
    if (bits == 16) {
        red = 0x7C00;
        green = 0x03E0;
        blue = 0x001F;
    }
    if (compression == 3) {
        // Headers of 52 bytes or more hold the masks themselves at offset 54; with a shorter one
        // they follow the header. For the 40-byte header both rules give 54.
        const std::size_t at = headerSize >= 52 ? 54 : 14 + headerSize;
        if (at + 12 > data.size()) return false;
        red = BytesToUInt32(data, at);
        green = BytesToUInt32(data, at + 4);
        blue = BytesToUInt32(data, at + 8);
        // The alpha mask is the fourth one, at offset 66, and only a header of at least 56 bytes
        // reaches that far (14 + 56 = 70).
        if (headerSize >= 56) alpha = BytesToUInt32(data, 54 + 12);
    }

    std::vector<std::uint8_t> palette;
    if (bits <= 8) {
        const std::size_t entrySize = headerSize == 12 ? 3 : 4;
        std::size_t entries = std::size_t{1} << bits;
        // A count of zero means the full palette, and a count above what the bit depth can address
        // is cut to that.
        if (colorsUsed > 0 && colorsUsed < entries) entries = colorsUsed;
        const std::size_t at = 14 + headerSize;
        if (at + entries * entrySize > data.size()) return false;
        // The table has 256 entries whatever the file supplies, so an index beyond the stored
        // entries stays within it and gives transparent black.
        palette.assign(256 * 4, 0);
        for (std::size_t i = 0; i < entries; ++i) {
            // Entries are stored blue, green, red; the output wants red first.
            palette[4 * i] = data[at + i * entrySize + 2];
            palette[4 * i + 1] = data[at + i * entrySize + 1];
            palette[4 * i + 2] = data[at + i * entrySize];
            palette[4 * i + 3] = 255;
        }
    }

    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 words, so 12 bytes of which 9 hold pixels.
    const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
    // Checking the whole pixel block once here lets the loops below read rows without further
    // bounds tests. Testing the offset first keeps the subtraction from wrapping.
    if (pixelOffset > data.size() || stride * static_cast<std::uint64_t>(height) > data.size() - pixelOffset)
        return false;
    Allocate(image, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = data.data() + pixelOffset + stride * static_cast<std::uint64_t>(y);
        // Bottom-up files store the last row first: with height 3, stored row 0 goes to output row
        // 2.
        const std::int64_t target = topDown ? y : height - 1 - y;
        std::uint8_t* out = image.Rgba.data() + static_cast<std::size_t>(target) * image.Width * 4;
        for (std::int64_t x = 0; x < width; ++x, out += 4) {
            if (bits <= 8) {
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
                // Pixels fill a byte from its high bits down. With 4 bits, x = 0 shifts by 4 and
                // takes the high half, x = 1 shifts by 0 and takes the low half; with 1 bit, x =
                // 10 reads byte 1 shifted by 5.
                const std::uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                std::memcpy(out, palette.data() + 4 * index, 4);
            } else if (bits == 24) {
                out[0] = row[3 * x + 2];
                out[1] = row[3 * x + 1];
                out[2] = row[3 * x];
                out[3] = 255;
            } else {
                const std::uint8_t* p = row + (bits / 8) * x;
                const std::uint32_t pixel =
                    bits == 16 ? LoadLittleEndian<std::uint16_t>(p) : LoadLittleEndian<std::uint32_t>(p);
                out[0] = MaskedChannel(pixel, red);
                out[1] = MaskedChannel(pixel, green);
                out[2] = MaskedChannel(pixel, blue);
                // The fourth byte of a plain 32-bit bitmap is unused; only a named alpha mask is alpha.
                out[3] = alpha ? MaskedChannel(pixel, alpha) : 255;
            }
        }
    }
    return true;
}

// ---- GIF: the first frame on the logical screen ----

namespace {

// A read cursor over the caller's bytes, shared by the GIF and TIFF callbacks. It does not own the
// vector, which must outlive the library handle using it.
struct TMemoryReader {
    const std::vector<std::uint8_t>* Data;
    std::size_t Position;
};

// Hands out at most what is left and returns the count copied; a count below the request tells
// giflib that the data ended. Position therefore never passes the end.
int ReadGifBytes(GifFileType* gif, GifByteType* buffer, int count) {
    auto* reader = static_cast<TMemoryReader*>(gif->UserData);
    const std::size_t available = reader->Data->size() - reader->Position;
    const std::size_t n = std::min<std::size_t>(available, static_cast<std::size_t>(std::max(count, 0)));
    std::memcpy(buffer, reader->Data->data() + reader->Position, n);
    reader->Position += n;
    return static_cast<int>(n);
}

struct TGifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

} // namespace

// Taking the smaller value means a nested object can tighten the limit but not loosen it: inside a
// limit of 1000, asking for 5000 leaves 1000, asking for 200 gives 200.
TDecodePixelLimit::TDecodePixelLimit(std::uint64_t maxPixels)
    : FPreviousLimit(DecodePixelLimit), FPreviousDecoded(DecodedPixels) {
    DecodePixelLimit = std::min(DecodePixelLimit, maxPixels);
}

// Puts back the limit only; the pixel count runs on, so an enclosing object's Decoded includes
// what was decoded inside this one. Nested objects must end in reverse order, on the thread that
// made them.
TDecodePixelLimit::~TDecodePixelLimit() {
    DecodePixelLimit = FPreviousLimit;
}

// The difference from the count at construction: if that was 500 and a 10 x 20 picture was
// allocated since, the result is 700 - 500 = 200.
std::uint64_t TDecodePixelLimit::Decoded() const {
    return DecodedPixels - FPreviousDecoded;
}

// Walks the records up to the first image, paints that one and stops, so later animation frames
// are not read. Reaching the end record first means there is no picture and gives false.
bool DecodeGif(const std::vector<std::uint8_t>& data, TDecodedImage& image) {
    TMemoryReader reader{&data, 0};
    int error = 0;
    std::unique_ptr<GifFileType, TGifCloser> gif(DGifOpen(&reader, ReadGifBytes, &error));
    if (!gif) return false;
    if (!SizeAllowed(gif->SWidth, gif->SHeight)) return false;
    // -1 matches no palette index, so without a graphics control block nothing is treated as
    // transparent.
    std::int32_t transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return false;
        if (type == TERMINATE_RECORD_TYPE) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(gif.get(), &code, &extension) == GIF_ERROR) return false;
            while (extension) {
                // The first byte of an extension block is its length and the data follows it; the
                // control block needs 4 bytes. It precedes the image it applies to, so its index
                // is known by the time the pixels are painted.
                if (code == GRAPHICS_EXT_FUNC_CODE && extension[0] >= 4) {
                    GraphicsControlBlock block;
                    if (DGifExtensionToGCB(extension[0], extension + 1, &block) == GIF_OK)
                        transparent = block.TransparentColor;
                }
                if (DGifGetExtensionNext(gif.get(), &extension) == GIF_ERROR) return false;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return false;
        const GifImageDesc& desc = gif->Image;
        // The frame's own colour table takes precedence over the one of the screen.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map || desc.Width <= 0 || desc.Height <= 0) return false;
        // The frame size is separate from the screen size checked earlier and governs the line
        // buffer and the row list, so it is checked too.
        if (!SizeAllowed(static_cast<std::uint64_t>(desc.Width), static_cast<std::uint64_t>(desc.Height))) return false;
        Allocate(image, static_cast<std::uint32_t>(gif->SWidth), static_cast<std::uint32_t>(gif->SHeight));
        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        // Interlaced frames store every 8th row, then every 8th from 4, every 4th from 2, every 2nd from 1.
        std::vector<std::int32_t> order;
        // Maps the sequence of stored lines to frame rows. An interlaced frame of height 10 gives
        // 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        order.reserve(static_cast<std::size_t>(desc.Height));
        if (desc.Interlace) {
            const std::int32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (std::int32_t y = starts[pass]; y < desc.Height; y += steps[pass])
                    order.push_back(y);
        } else {
            for (std::int32_t y = 0; y < desc.Height; ++y)
                order.push_back(y);
        }
        for (std::int32_t y : order) {
            // The line is read before the row is tested because the pixel data is one continuous
            // stream; skipping the read for a row off the screen would shift all that follow.
            if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return false;
            const std::int64_t row = static_cast<std::int64_t>(desc.Top) + y;
            if (row < 0 || row >= gif->SHeight) continue;
            for (std::int32_t x = 0; x < desc.Width; ++x) {
                const std::int64_t column = static_cast<std::int64_t>(desc.Left) + x;
                if (column < 0 || column >= gif->SWidth) continue;
                const GifPixelType index = line[static_cast<std::size_t>(x)];
                // Transparent pixels and indexes outside the colour table leave the transparent
                // black from Allocate.
                if (index == transparent || index >= map->ColorCount) continue;
                std::uint8_t* out =
                    image.Rgba.data() +
                    (static_cast<std::size_t>(row) * image.Width + static_cast<std::size_t>(column)) * 4;
                out[0] = map->Colors[index].Red;
                out[1] = map->Colors[index].Green;
                out[2] = map->Colors[index].Blue;
                out[3] = 255;
            }
        }
        return true;
    }
}

// ---- TIFF: the first directory through the library's RGBA reader ----

namespace {

// Same contract as the GIF reader: a short count at the end of the data, and zero for a negative
// size.
tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* reader = static_cast<TMemoryReader*>(handle);
    const std::size_t available = reader->Data->size() - std::min(reader->Position, reader->Data->size());
    const std::size_t n = std::min<std::size_t>(available, static_cast<std::size_t>(std::max<tmsize_t>(size, 0)));
    std::memcpy(buffer, reader->Data->data() + reader->Position, n);
    reader->Position += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) {
    return 0;
}
// The offset is unsigned, so a backward move relies on wrap-around: from 100, an offset of -10
// arrives as 2^64 - 10 and the sum is 90. A target past the end is refused and leaves Position as
// it was; the end itself is allowed.
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* reader = static_cast<TMemoryReader*>(handle);
    std::uint64_t base = whence == SEEK_CUR ? reader->Position : whence == SEEK_END ? reader->Data->size() : 0;
    const std::uint64_t target = base + offset;
    if (target > reader->Data->size()) return static_cast<toff_t>(-1);
    reader->Position = static_cast<std::size_t>(target);
    return target;
}
int TiffClose(thandle_t) {
    return 0;
}
toff_t TiffSize(thandle_t handle) {
    return static_cast<TMemoryReader*>(handle)->Data->size();
}
// Zero says the data cannot be mapped, so the library goes through TiffRead.
int TiffMap(thandle_t, void**, toff_t*) {
    return 0;
}
void TiffUnmap(thandle_t, void*, toff_t) {}

struct TTiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Whether the file's bytes can hold the samples its size names, compressed as it says: a few
// hundred bytes never stand for a picture of hundreds of megabytes (which the reader would fill
// with nothing, at that cost). Uncompressed samples are all there; packed runs give at most 64
// bytes for one; other schemes (a blank fax page, a run of one colour) are given a wide margin.
bool TiffFitsItsData(TIFF* tiff, std::uint32_t width, std::uint32_t height, std::size_t size) {
    std::uint16_t samples = 1, bits = 1, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    // The lower bound of 1 keeps a declared zero for samples or bits from making the needed size
    // zero, which would let any dimensions pass.
    const std::uint64_t pixelBits = std::clamp<std::uint64_t>(std::uint64_t(samples) * bits, 1, 256);
    const std::uint64_t sampleBytes = (std::uint64_t(width) * height * pixelBits + 7) / 8;
    const std::uint64_t expansion = compression == COMPRESSION_NONE       ? 1
                                    : compression == COMPRESSION_PACKBITS ? 64
                                                                          : 4096;
    // For 1000 x 1000 pixels of 3 samples with 8 bits, sampleBytes is 3,000,000: the file must
    // have that many bytes uncompressed, 46,875 with packed runs, or 733 with another scheme.
    return sampleBytes <= std::uint64_t(size) * expansion;
}

} // namespace

bool DecodeTiff(const std::vector<std::uint8_t>& data, TDecodedImage& image) {
    // The handlers are global to the library, so they are set once, on the first call; the static
    // initialiser runs once even when threads arrive together.
    static const bool quiet = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)quiet;
    TMemoryReader reader{&data, 0};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // The library's own buffers (strips, tiles) stay within what a picture of the limit needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options,
                                        static_cast<tmsize_t>(std::max<std::uint64_t>(DecodePixelLimit, 1) * 4));
    std::unique_ptr<TIFF, TTiffCloser> tiff(TIFFClientOpenExt("picture", "rm", &reader, TiffRead, TiffWrite, TiffSeek,
                                                              TiffClose, TiffSize, TiffMap, TiffUnmap, options));
    TIFFOpenOptionsFree(options);
    if (!tiff) return false;
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return false;
    // The order counts: the size test comes first, so the data test multiplies only dimensions
    // already within the limit, and both precede the raster allocation.
    if (!SizeAllowed(width, height) || !TiffFitsItsData(tiff.get(), width, height, data.size())) return false;
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff.get(), message)) return false;
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
    // Top-left orientation makes the first raster element the top-left pixel, matching the output.
    // The final 0 asks the library to go on after a read error, so a damaged strip need not lose
    // the whole picture.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) return false;
    Allocate(image, width, height);
    for (std::size_t i = 0; i < raster.size(); ++i) {
        std::uint8_t* out = image.Rgba.data() + 4 * i;
        // The raster packs a pixel into one 32-bit value; the library's macros take the channels
        // out independently of the machine's byte order.
        out[0] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
        out[1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
        out[2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
        out[3] = static_cast<std::uint8_t>(TIFFGetA(raster[i]));
    }
    return true;
}

// ---- PNG and JPEG, for the places that need a bitmap of them ----

bool DecodePng(const std::vector<std::uint8_t>& data, TDecodedImage& image) {
    // libpng's simplified interface needs a zeroed structure with the version set before the first
    // call.
    png_image info;
    std::memset(&info, 0, sizeof info);
    info.version = PNG_IMAGE_VERSION;
    if (data.empty() || !png_image_begin_read_from_memory(&info, data.data(), data.size())) return false;
    // The header has been read but no pixels yet, so a refused size costs no pixel buffer. The
    // reader state must be freed here because the finishing call that would release it is not
    // reached.
    if (!SizeAllowed(info.width, info.height)) {
        png_image_free(&info);
        return false;
    }
    info.format = PNG_FORMAT_RGBA;
    Allocate(image, info.width, info.height);
    // A row stride of 0 means tightly packed rows, which is how Allocate sizes the buffer. On
    // failure the picture is reset so that no half-read pixels remain.
    if (!png_image_finish_read(&info, nullptr, image.Rgba.data(), 0, nullptr)) {
        png_image_free(&info);
        image = TDecodedImage();
        return false;
    }
    return true;
}

namespace {

// Lives in the caller, so that nothing the decoder changes is a local of the function
// that calls setjmp when it jumps back.
struct TJpegErrors {
    // Must stay the first member: OnJpegError gets a pointer to this base and casts it to the
    // whole structure.
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    jpeg_decompress_struct Info;
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// jump lands in the setjmp branch of JpegPass.
void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<TJpegErrors*>(info->err)->Jump, 1);
}

// Drops warnings and trace messages, so damage that libjpeg can recover from does not stop the
// decoding.
void OnJpegMessage(j_common_ptr, int) {}

// Everything libjpeg touches lives here, so that a longjmp out of it skips no C++ destructor.
// The pixels go to a buffer the caller sized from the header read in the first call.
bool JpegPass(const std::vector<std::uint8_t>& data, TJpegErrors& err, std::uint8_t* rgb, std::uint32_t& width,
              std::uint32_t& height) {
    jpeg_decompress_struct& info = err.Info;
    // Fills in the default handlers, so the two replacements must come after it.
    info.err = jpeg_std_error(&err.Base);
    err.Base.error_exit = OnJpegError;
    err.Base.emit_message = OnJpegMessage;
    // Set before the decoder is created, because creation can already raise an error. The branch
    // runs after a jump and releases what the decoder had allocated.
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Without a buffer this is the header pass: it reports the size and stops. With a buffer,
    // width and height are inputs and must match what the decoder delivers.
    if (!rgb) {
        width = info.image_width;
        height = info.image_height;
        jpeg_destroy_decompress(&info);
        return true;
    }
    // Has to stand between reading the header, which chooses a default, and starting the decoder.
    // A colour space the library cannot convert to RGB raises an error and ends as false.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The buffer holds exactly width * height * 3 bytes, so any other output shape would write
    // outside it.
    if (info.output_width != width || info.output_height != height || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        // output_scanline advances as lines are read, so it gives both the target row and the end
        // of the loop.
        JSAMPROW row = rgb + static_cast<std::size_t>(info.output_scanline) * width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

// Runs JpegPass twice, first for the size and then for the pixels, so the buffer is allocated out
// here where a longjmp cannot skip its destructor. The picture is allocated only after both passes
// succeed; a failure leaves it and the pixel count untouched.
bool DecodeJpeg(const std::vector<std::uint8_t>& data, TDecodedImage& image) {
    if (data.size() < 4) return false;
    auto err = std::make_unique<TJpegErrors>();
    std::uint32_t width = 0, height = 0;
    if (!JpegPass(data, *err, nullptr, width, height) || !SizeAllowed(width, height)) return false;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 0);
    // The second pass starts from a new zeroed structure instead of the state left by the first.
    err = std::make_unique<TJpegErrors>();
    if (!JpegPass(data, *err, rgb.data(), width, height)) return false;
    Allocate(image, width, height);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
        std::memcpy(image.Rgba.data() + 4 * i, rgb.data() + 3 * i, 3);
        image.Rgba[4 * i + 3] = 255;
    }
    return true;
}

// PNG and JPEG data fall to the default and give false; their decoders have to be called by name.
bool DecodeImage(const std::vector<std::uint8_t>& data, TDecodedImage& image) {
    switch (ImageUtils::DetectImageType(data)) {
    case TXlsImgType::Bmp:
        return DecodeBmp(data, image);
    case TXlsImgType::Gif:
        return DecodeGif(data, image);
    case TXlsImgType::Tiff:
        return DecodeTiff(data, image);
    default:
        return false;
    }
}

bool EncodePng(const TDecodedImage& image, std::vector<std::uint8_t>& png) {
    // The writer takes the buffer size on trust from the dimensions, so pixels that do not match
    // them are refused, as is an empty picture.
    if (image.Width == 0 || image.Height == 0 ||
        image.Rgba.size() != static_cast<std::size_t>(image.Width) * image.Height * 4)
        return false;
    png_image info;
    std::memset(&info, 0, sizeof info);
    info.version = PNG_IMAGE_VERSION;
    info.width = image.Width;
    info.height = image.Height;
    info.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // This call only measures; the next one writes into a buffer of that size and puts the bytes
    // actually written in size, to which the vector is then trimmed.
    if (!png_image_write_get_memory_size(info, size, 0, image.Rgba.data(), 0, nullptr)) return false;
    png.resize(size);
    if (!png_image_write_to_memory(&info, png.data(), &size, 0, image.Rgba.data(), 0, nullptr)) return false;
    png.resize(size);
    return true;
}

} // namespace sorvelin::engine
