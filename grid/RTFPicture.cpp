/*
 * Turns a bitmap into the hexadecimal metafile text that an RTF document embeds. RTFPictureGroup
 * drives the work: it limits the size, shrinks the pixels with ResampleBitmap when needed, has
 * BitmapToBMP lay out a 24-bit file image, and writes that image without its file header inside a
 * stretch-bitmap record. AddPicture appends the result to the engine's body. The functions share
 * no state, and a bitmap with too few pixels for its extent is caught before its pixels are read.
 */
#include "grid/RTFPicture.h"

#include <algorithm>
#include <array>

#include "grid/RTFEngine.h"
#include "platform/TextCodec.h"

namespace sorvelin::grid {

using platform::TBitmap;

namespace {
// Surplus pixels are accepted, too few are not, because the loops below index by Width and Height.
// The product is formed in size_t, as two large sides would overflow int32_t.
bool Consistent(const TBitmap& b) {
    return !b.Empty() && b.Pixels.size() >= static_cast<size_t>(b.Width) * static_cast<size_t>(b.Height);
}

struct TWeight {
    int32_t Index;
    double Weight;
};

// For every target index, the source indexes it covers and their shares (summing to 1).
std::vector<std::vector<TWeight>> Weights(int32_t srcSize, int32_t dstSize) {
    std::vector<std::vector<TWeight>> out(static_cast<size_t>(dstSize));
    const double scale = static_cast<double>(srcSize) / dstSize;
    for (int32_t i = 0; i < dstSize; ++i) {
        // Shrinking 5 to 2 gives scale 2.5: target 0 spans 0 to 2.5 and takes sources 0, 1 and 2
        // with shares 0.4, 0.4 and 0.2; target 1 takes 2, 3 and 4 with 0.2, 0.4 and 0.4.
        const double from = i * scale, to = (i + 1) * scale;
        const int32_t first = static_cast<int32_t>(from);
        // The small subtraction keeps out the next source pixel when the span ends exactly on a
        // boundary, and the minimum guards the last index against rounding.
        const int32_t last = std::min(srcSize - 1, static_cast<int32_t>(to - 1e-9));
        for (int32_t j = first; j <= last; ++j) {
            const double covered = std::min<double>(to, j + 1) - std::max<double>(from, j);
            if (covered > 0) out[static_cast<size_t>(i)].push_back({j, covered / scale});
        }
    }
    return out;
}

std::u16string RTFPictureNum(int64_t v) {
    return platform::AsciiToUtf16(std::to_string(v));
}

// Little-endian bytes of a number as upper-case hexadecimal digits.
void AppendHex(std::u16string& out, uint32_t value, int bytes) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    for (int i = 0; i < bytes; ++i) {
        // The lowest byte comes first: 150 written as two bytes gives "9600".
        const uint32_t b = (value >> (8 * i)) & 0xFF;
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
}

// round(n x 25.3), halves to even, without floating-point error.
int64_t PictureExtent(int32_t pixels) {
    // Counting in tenths keeps ties exact: 5 pixels make 1265, a tie that stays at the even 126,
    // while 15 make 3795 and go up from 379 to 380.
    const int64_t tenths = int64_t{pixels} * 253;
    int64_t q = tenths / 10;
    const int64_t r = tenths % 10;
    if (r > 5 || (r == 5 && (q % 2) != 0)) ++q;
    return q;
}

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}
} // namespace

TBitmap ResampleBitmap(const TBitmap& src, int32_t width, int32_t height) {
    TBitmap dst;
    if (!Consistent(src) || width <= 0 || height <= 0) return dst;
    dst.Width = width;
    dst.Height = height;
    dst.Pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    const auto xs = Weights(src.Width, width);
    const auto ys = Weights(src.Height, height);
    // One source row at a time, scaled across first; a source row feeds at most a few target rows.
    std::vector<std::array<double, 4>> row(static_cast<size_t>(width)), acc(static_cast<size_t>(width));
    int32_t cachedRow = -1;
    for (int32_t y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), std::array<double, 4>{});
        for (const auto& wy : ys[static_cast<size_t>(y)]) {
            // Neighbouring target rows can share the source row on their border (row 2 when 5 rows
            // become 2). Indexes ascend, so remembering one scaled row is enough to avoid scaling
            // it twice.
            if (wy.Index != cachedRow) {
                for (int32_t x = 0; x < width; ++x) {
                    std::array<double, 4> sum{};
                    for (const auto& wx : xs[static_cast<size_t>(x)]) {
                        const uint32_t p = src.Pixel(wx.Index, wy.Index);
                        for (int ch = 0; ch < 4; ++ch)
                            sum[ch] += ((p >> (8 * ch)) & 0xFF) * wx.Weight;
                    }
                    row[static_cast<size_t>(x)] = sum;
                }
                cachedRow = wy.Index;
            }
            for (int32_t x = 0; x < width; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    acc[static_cast<size_t>(x)][ch] += row[static_cast<size_t>(x)][ch] * wy.Weight;
        }
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = 0;
            for (int ch = 0; ch < 4; ++ch) {
                // Adding 0.5 makes the cast below round to nearest; the clamp comes after it, so
                // that 255.5 cannot spill into the next channel's bits.
                const double v = std::clamp(acc[static_cast<size_t>(x)][ch] + 0.5, 0.0, 255.0);
                p |= static_cast<uint32_t>(v) << (8 * ch);
            }
            dst.Pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = p;
        }
    }
    return dst;
}

TBitmap DrawIntoBitmap(const TBitmap& src, int32_t width, int32_t height) {
    TBitmap dst;
    if (width <= 0 || height <= 0) return dst;
    dst.Width = width;
    dst.Height = height;
    dst.Pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFFFFu);
    // Unlike ResampleBitmap, an unusable source still gives a white bitmap of the requested size.
    if (!Consistent(src)) return dst;
    for (int32_t y = 0; y < std::min(height, src.Height); ++y)
        for (int32_t x = 0; x < std::min(width, src.Width); ++x)
            dst.Pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = src.Pixel(x, y);
    return dst;
}

std::vector<uint8_t> BitmapToBMP(const TBitmap& bmp) {
    if (!Consistent(bmp)) return {};
    // Rounds the row up to a multiple of 4 bytes: 5 pixels take 15 bytes and get a stride of 16.
    // The padding and the header fields not set below stay zero from the vector's construction.
    const size_t stride = (static_cast<size_t>(bmp.Width) * 3 + 3) & ~size_t{3};
    const size_t bits = stride * static_cast<size_t>(bmp.Height);
    std::vector<uint8_t> v(54 + bits, 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 2, static_cast<uint32_t>(v.size()));
    Put32(v, 10, 54);
    Put32(v, 14, 40);
    Put32(v, 18, static_cast<uint32_t>(bmp.Width));
    Put32(v, 22, static_cast<uint32_t>(bmp.Height));
    Put16(v, 26, 1);
    Put16(v, 28, 24);
    Put32(v, 34, static_cast<uint32_t>(bits));
    for (int32_t y = 0; y < bmp.Height; ++y) {
        // Rows are stored bottom-up, so y = 0 lands in the last stride; starting from the stride
        // also steps over the padding.
        uint8_t* out = v.data() + 54 + stride * static_cast<size_t>(bmp.Height - 1 - y);
        for (int32_t x = 0; x < bmp.Width; ++x) {
            const uint32_t p = bmp.Pixel(x, y);
            // Adding 127 before dividing by 255 rounds to nearest: a black pixel with alpha 128
            // becomes 127, and an opaque one keeps its exact value.
            const uint32_t a = p >> 24;
            for (int ch = 0; ch < 3; ++ch) { // B, G, R
                const uint32_t c = (p >> (8 * ch)) & 0xFF;
                *out++ = static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
            }
        }
    }
    return v;
}

std::u16string RTFPictureGroup(const TBitmap& pic) {
    if (!Consistent(pic)) return {};
    // The proportions are not kept when one side exceeds the limit: 300 x 100 becomes 150 x 100.
    const int32_t w = std::min(pic.Width, kRTFPictureMaxSide);
    const int32_t h = std::min(pic.Height, kRTFPictureMaxSide);
    const TBitmap bitmap = (w == pic.Width && h == pic.Height) ? pic : ResampleBitmap(pic, w, h);
    const std::vector<uint8_t> bmp = BitmapToBMP(bitmap);
    if (bmp.empty()) return {};

    std::u16string s = u"{\\sb0\\li0\\sl0\\slmult0 {\\pict\\wmetafile8\\picw" + RTFPictureNum(PictureExtent(w)) +
                       u"\\pich" + RTFPictureNum(PictureExtent(h)) + u"\\picbmp\\picbpp4\r\n";
    const uint32_t fileSize = static_cast<uint32_t>(bmp.size());
    // Sizes are in 16-bit words. The bitmap without its 14-byte file header has fileSize / 2 - 7
    // words and the record's own fields take 14 more. fileSize is even because the stride is a
    // multiple of 4.
    const uint32_t record = fileSize / 2 + 7; // words of the stretch-bitmap record
    const auto hw = [&](std::u16string& out) {
        AppendHex(out, static_cast<uint32_t>(h), 2);
        AppendHex(out, static_cast<uint32_t>(w), 2);
    };
    s += u"010009000003";
    // The other 36 words are the 9-word header, 24 words of small records before the bitmap and
    // the 3-word end record, so a change to those strings must change this number too. A 10 x 10
    // picture has 374 bytes, a record of 194 words and a total of 230.
    AppendHex(s, record + 36, 4);
    s += u"0000";
    AppendHex(s, record, 4);
    s += u"0000050000000b0200000000050000000c02";
    hw(s);
    s += u"05000000090200000000050000000102ffffff000400000007010300";
    AppendHex(s, record, 4);
    s += u"430f2000cc000000";
    hw(s);
    s += u"00000000";
    hw(s);
    s += u"00000000\r\n";
    // The device-independent bitmap: the BMP image after its file header, 64 bytes a line.
    for (size_t i = 14; i < bmp.size(); i += 64) {
        for (size_t j = i; j < std::min(bmp.size(), i + 64); ++j)
            AppendHex(s, bmp[j], 1);
        s += u"\r\n";
    }
    s += u"030000000000}}\r\n";
    return s;
}

std::u16string TRTFEngine::AddPicture(const TBitmap* pic) {
    if (!pic) return {};
    // The group goes into the body as it is; escaping it like text would destroy its control
    // words. An unusable bitmap yields an empty group and leaves the body unchanged.
    std::u16string group = RTFPictureGroup(*pic);
    FText += group;
    return group;
}

} // namespace sorvelin::grid
