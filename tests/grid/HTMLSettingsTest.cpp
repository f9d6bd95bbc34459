/*
 * Checks the HTML export settings as a plain value (their defaults and what Assign copies) and the
 * JPEG encoder used for pictures. The encoder's output is decoded again with libjpeg, and sample
 * pixels are compared with the source bitmap. The decoding helper turns libjpeg's error callback
 * into a false return by way of setjmp and longjmp.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "grid/HTMLSettings.h"
#include "platform/JpegWriter.h"

using namespace sorvelin;
using grid::THTMLSettings;

TEST(HTMLSettings, DefaultsAsConstructed) {
    const THTMLSettings s;
    EXPECT_FALSE(s.AutoPreview);
    EXPECT_EQ(s.BorderSize, 1);
    EXPECT_EQ(s.CellSpacing, 0);
    EXPECT_EQ(s.CellPadding, 0);
    EXPECT_FALSE(s.ConvertSpecialChars);
    EXPECT_TRUE(s.ExportImages);
    EXPECT_EQ(s.ImageFolder, u"images");
    EXPECT_EQ(s.ImageBaseName, u"img");
    EXPECT_FALSE(s.NonBreakingText);
    EXPECT_TRUE(s.SaveColor);
    EXPECT_TRUE(s.SaveFonts);
    EXPECT_EQ(s.Width, 100);
    EXPECT_FALSE(s.XHTML);
    EXPECT_TRUE(s.ColWidths.empty());
    for (const std::u16string* t : {&s.FooterFile, &s.FooterText, &s.HeaderFile, &s.HeaderText, &s.PrefixTag,
                                    &s.SuffixTag, &s.Summary, &s.TableStyle})
        EXPECT_TRUE(t->empty());
}

TEST(HTMLSettings, AssignCopiesAllButImagesFlagAndColumnWidths) {
    // Each field gets a value other than its default, so a field that Assign forgot would keep the
    // default in dst and be noticed.
    THTMLSettings src;
    src.AutoPreview = true;
    src.BorderSize = 4;
    src.CellSpacing = 2;
    src.CellPadding = 3;
    src.ConvertSpecialChars = true;
    src.ExportImages = false;
    src.FooterFile = u"f.htm";
    src.FooterText = u"ft";
    src.HeaderFile = u"h.htm";
    src.HeaderText = u"ht";
    src.ImageFolder = u"pics";
    src.ImageBaseName = u"p";
    src.NonBreakingText = true;
    src.PrefixTag = u"<div>";
    src.SaveColor = false;
    src.SaveFonts = false;
    src.SuffixTag = u"</div>";
    src.Summary = u"sum";
    src.TableStyle = u"class=\"x\"";
    src.Width = 50;
    src.XHTML = true;
    src.ColWidths = {10, 20};

    THTMLSettings dst;
    // A width of its own shows that Assign neither copies the source's list nor clears the
    // target's.
    dst.ColWidths = {7};
    dst.Assign(src);
    // The source has false; true is what the constructor gave dst.
    EXPECT_TRUE(dst.ExportImages);
    EXPECT_EQ(dst.ColWidths, std::vector<int32_t>{7});
    // With the two exceptions put back, the copy equals the source field by field.
    dst.ExportImages = src.ExportImages;
    dst.ColWidths = src.ColWidths;
    EXPECT_EQ(dst.AutoPreview, src.AutoPreview);
    EXPECT_EQ(dst.BorderSize, 4);
    EXPECT_EQ(dst.CellSpacing, 2);
    EXPECT_EQ(dst.CellPadding, 3);
    EXPECT_TRUE(dst.ConvertSpecialChars);
    EXPECT_EQ(dst.FooterFile, u"f.htm");
    EXPECT_EQ(dst.FooterText, u"ft");
    EXPECT_EQ(dst.HeaderFile, u"h.htm");
    EXPECT_EQ(dst.HeaderText, u"ht");
    EXPECT_EQ(dst.ImageFolder, u"pics");
    EXPECT_EQ(dst.ImageBaseName, u"p");
    EXPECT_TRUE(dst.NonBreakingText);
    EXPECT_EQ(dst.PrefixTag, u"<div>");
    EXPECT_FALSE(dst.SaveColor);
    EXPECT_FALSE(dst.SaveFonts);
    EXPECT_EQ(dst.SuffixTag, u"</div>");
    EXPECT_EQ(dst.Summary, u"sum");
    EXPECT_EQ(dst.TableStyle, u"class=\"x\"");
    EXPECT_EQ(dst.Width, 50);
    EXPECT_TRUE(dst.XHTML);
}

namespace {

struct TDecodeError {
    // Must stay the first member: DecodeFail casts the pointer to this base back to the whole
    // struct, which works only while both share one address.
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
};

// libjpeg does not expect error_exit to return, and its default handler ends the process. The jump
// leads back into DecodeJpeg instead.
void DecodeFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<TDecodeError*>(info->err)->Jump, 1);
}

// Decodes with libjpeg into RGB triples; false when the data is not a JPEG.
bool DecodeJpeg(const std::vector<uint8_t>& data, int& w, int& h, std::vector<unsigned char>& rgb) {
    jpeg_decompress_struct info;
    TDecodeError err;
    info.err = jpeg_std_error(&err.Base);
    err.Base.error_exit = DecodeFail;
    // Returns 0 when first passed. An error in a later libjpeg call comes back here with 1, and
    // the decoder's memory is released before the failure is reported.
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // Has to stand between reading the header, which picks a default colour space, and starting
    // the decompression, which uses it.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    w = static_cast<int>(info.output_width);
    h = static_cast<int>(info.output_height);
    // The output size is known only after the start call. Three bytes per pixel: 16 x 8 gives 384.
    rgb.resize(static_cast<size_t>(w) * h * 3);
    while (info.output_scanline < info.output_height) {
        // Start of the next row to fill: with w = 16, scanline 2 begins at byte 96. The read call
        // advances output_scanline, which ends the loop.
        JSAMPROW row = rgb.data() + static_cast<size_t>(info.output_scanline) * w * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

TEST(HTMLImages, JpegDecodesToTheBitmapsSizeAndColours) {
    // Left half opaque red, right half fully transparent (which lands on white).
    platform::TBitmap bmp;
    bmp.Width = 16;
    bmp.Height = 8;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            bmp.Pixels.push_back(x < 8 ? 0xFFFF0000u : 0x00000000u);
    const std::vector<uint8_t> data = platform::EncodeJpeg(bmp);
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(DecodeJpeg(data, w, h, rgb));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    // Rows lie one after another with three bytes per pixel: px(2, 4, 0) reads byte (4 * 16 + 2) *
    // 3 = 198.
    auto px = [&](int x, int y, int ch) { return static_cast<int>(rgb[(static_cast<size_t>(y) * w + x) * 3 + ch]); };
    // Bounds instead of exact values, because JPEG is lossy; the sampled columns 2 and 13 keep
    // clear of the colour edge at 8.
    EXPECT_GT(px(2, 4, 0), 220);
    EXPECT_LT(px(2, 4, 1), 40);
    EXPECT_LT(px(2, 4, 2), 40);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_GT(px(13, 4, ch), 220);
}

TEST(HTMLImages, JpegRefusesBitmapsItCannotHold) {
    platform::TBitmap empty;
    EXPECT_THROW(platform::EncodeJpeg(empty), std::runtime_error);
    platform::TBitmap shortData;
    shortData.Width = 4;
    shortData.Height = 4;
    // A 4 x 4 bitmap needs 16 pixels, so encoding it would read past these three.
    shortData.Pixels.resize(3);
    EXPECT_THROW(platform::EncodeJpeg(shortData), std::runtime_error);
    platform::TBitmap wide;
    // JPEG stores each dimension in 16 bits, at most 65535. The pixel count matches the size, so
    // only the width can be the reason for the refusal.
    wide.Width = 70000;
    wide.Height = 1;
    wide.Pixels.resize(70000);
    EXPECT_THROW(platform::EncodeJpeg(wide), std::runtime_error);
}
