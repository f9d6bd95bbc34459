// Picture bytes: their type by signature, the orientation a JPEG declares, the
// database wrapper, bitmaps between their file and DIB layouts, and GIF, TIFF
// and bitmaps converted to PNG with the same pixels as Pillow reads them (the
// pictures come from Pillow, tests/fixtures/engine/images/make_images.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ImageUtils.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;

namespace {

std::filesystem::path Picture(const std::string& name) {
    return std::filesystem::path(SORVELIN_FIXTURES) / "engine/images" / name;
}

// A file that cannot be opened gives no bytes rather than an error, so a missing fixture shows up
// only in the checks that follow.
TImageBytes Load(const std::string& name) {
    std::ifstream in(Picture(name), std::ios::binary);
    return TImageBytes(std::istreambuf_iterator<char>(in), {});
}

std::string Compare(const std::filesystem::path& a, const std::filesystem::path& b) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, Picture("compare_png.py").string(), a.string(), b.string()});
}

TImageBytes Bytes(std::initializer_list<int> values) {
    TImageBytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// A DIB with a 40-byte header of the given size and bit count, no pixels.
TImageBytes Dib(std::int32_t width, std::int32_t bits) {
    // Fields of the bitmap info header, low byte first: size at 0, width at 4, height at 8, planes
    // at 12, bit count at 14. A width of 40000 is 0x9C40 and gives the bytes 40 9C 00 00.
    TImageBytes dib(40, 0);
    dib[0] = 40;
    for (int i = 0; i < 4; ++i)
        dib[4 + i] = static_cast<std::uint8_t>(width >> (8 * i));
    dib[8] = 1;
    dib[12] = 1;
    dib[14] = static_cast<std::uint8_t>(bits);
    return dib;
}

} // namespace

TEST(ImageUtils, DetectsTypesBySignature) {
    struct TCase {
        std::string File;
        TXlsImgType Type;
    } files[] = {{"picture.png", TXlsImgType::Png},       {"picture.jpg", TXlsImgType::Jpeg},
                 {"picture.gif", TXlsImgType::Gif},       {"picture.tif", TXlsImgType::Tiff},
                 {"picture24.bmp", TXlsImgType::Bmp},     {"picture32.bmp", TXlsImgType::Bmp},
                 {"compare_png.py", TXlsImgType::Unknown}};
    for (const TCase& c : files)
        EXPECT_EQ(ImageUtils::DetectImageType(Load(c.File)), c.Type) << c.File;

    const TImageBytes png = Bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
    EXPECT_EQ(ImageUtils::DetectImageType(png), TXlsImgType::Unknown); // nothing after the signature
    TImageBytes longer = png;
    longer.push_back(0);
    EXPECT_EQ(ImageUtils::DetectImageType(longer), TXlsImgType::Png);
    // MM marks a big-endian TIFF and II a little-endian one, so the number 42 follows as 00 2A or
    // as 2A 00.
    EXPECT_EQ(ImageUtils::DetectImageType(Bytes({0x4D, 0x4D, 0, 0x2A, 0})), TXlsImgType::Tiff);
    EXPECT_EQ(ImageUtils::DetectImageType(Bytes({0x49, 0x49, 0x2A, 0, 0})), TXlsImgType::Tiff);
    EXPECT_EQ(ImageUtils::DetectImageType({}), TXlsImgType::Unknown);
    // The mark of an EMF sits at offset 40 and not at the start; the 0xFF filler matches no
    // signature that is looked for at the start.
    TImageBytes emf(60, 0xFF);
    emf[40] = 0x20, emf[41] = 0x45, emf[42] = 0x4D, emf[43] = 0x46;
    EXPECT_EQ(ImageUtils::DetectImageType(emf), TXlsImgType::Emf);
    // A metafile without its placeable header is not recognised.
    EXPECT_EQ(ImageUtils::DetectImageType(Bytes({1, 0, 9, 0, 0, 3, 0})), TXlsImgType::Unknown);
    EXPECT_EQ(ImageUtils::DetectImageType(Bytes({0xD7, 0xCD, 0xC6, 0x9A, 0})), TXlsImgType::Wmf);
}

// EXIF numbers the orientations 1 to 8 while TJpegOrientation starts at 0, hence value - 1. A
// value outside that range gives Normal.
TEST(ImageUtils, JpegOrientationFromExif) {
    for (int value = 1; value <= 8; ++value)
        EXPECT_EQ(ImageUtils::GetJpegOrientation(Load("exif" + std::to_string(value) + ".jpg")),
                  static_cast<TJpegOrientation>(value - 1))
            << value;
    EXPECT_EQ(ImageUtils::GetJpegOrientation(Load("picture.jpg")), TJpegOrientation::Normal);

    // The orientation 6 picture with its value changed to 9, and cut short inside its directory.
    TImageBytes six = Load("exif6.jpg");
    // The directory entry in big-endian form: tag 0x0112, type 3 (a 16-bit number), count 1, value
    // 6. Index 9 is the low byte of the value, which is overwritten below.
    const TImageBytes tag = Bytes({0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06});
    const auto at = std::search(six.begin(), six.end(), tag.begin(), tag.end());
    ASSERT_NE(at, six.end());
    at[9] = 9;
    EXPECT_EQ(ImageUtils::GetJpegOrientation(six), TJpegOrientation::Normal);
    // Lengths go 0, 7, 14 and on, so the data ends at many different places, the empty input
    // included.
    for (std::size_t cut = 0; cut < six.size(); cut += 7)
        EXPECT_EQ(ImageUtils::GetJpegOrientation(TImageBytes(six.begin(), six.begin() + cut)),
                  TJpegOrientation::Normal);
    // A quantisation table before the EXIF segment ends the search.
    TImageBytes table = Bytes({0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 0, 0});
    const TImageBytes exif = Load("exif6.jpg");
    // The first two bytes of the file are skipped because table already begins with the FF D8
    // start marker.
    table.insert(table.end(), exif.begin() + 2, exif.end());
    EXPECT_EQ(ImageUtils::GetJpegOrientation(table), TJpegOrientation::Normal);
}

// The picture lies at offset 10 + gap. At 40 it is found and what precedes it is removed; at 610
// it is too far in and the input comes back unchanged, as does input of only two bytes.
TEST(ImageUtils, DatabaseWrapper) {
    const TImageBytes png = Load("picture.png");
    for (int gap : {30, 600}) {
        TImageBytes wrapped = Bytes({0x15, 0x1C, 11, 0});
        wrapped.resize(10 + gap, 0);
        wrapped.insert(wrapped.end(), png.begin(), png.end());
        const TImageBytes result = ImageUtils::StripOleObjectHeader(wrapped);
        EXPECT_EQ(result == png, gap == 30) << gap;
        EXPECT_EQ(result == wrapped, gap == 600) << gap;
    }
    EXPECT_EQ(ImageUtils::StripOleObjectHeader(Bytes({0x15, 0x1C})), Bytes({0x15, 0x1C}));
}

TEST(ImageUtils, BitmapLayouts) {
    TImageBytes bmp;
    ImageUtils::DibToBmpFile(Dib(4, 8), 0, bmp);
    // Bytes 10 and 11 hold the low half of the offset to the pixels: 14 for the file header, 40
    // for the info header and, at 8 bits, 256 palette entries of 4 bytes, 1078 in total. At 24
    // bits there is no palette, which leaves 54.
    EXPECT_EQ(bmp[10] | (bmp[11] << 8), 1078);
    ImageUtils::DibToBmpFile(Dib(4, 24), 0, bmp);
    EXPECT_EQ(bmp[10] | (bmp[11] << 8), 54);
    EXPECT_EQ(bmp.size(), 54u);
    EXPECT_ENGINE_ERROR(ImageUtils::DibToBmpFile(Bytes({40, 0}), 0, bmp), TEngineError::FileInvalid);

    TImageBytes stream;
    // A 14-byte file header is put before a bare DIB 40000 pixels wide. The conversion turns it
    // down by returning false, not by throwing.
    TImageBytes wide = TImageBytes{0x42, 0x4D};
    wide.resize(14, 0);
    const TImageBytes dib = Dib(40000, 24);
    wide.insert(wide.end(), dib.begin(), dib.end());
    EXPECT_FALSE(ImageUtils::BmpFileToCoreDib(wide, stream));
    EXPECT_TRUE(ImageUtils::BmpFileToCoreDib(Load("picture24.bmp"), stream));

    EXPECT_TRUE(ImageUtils::IsDeepBitmap(Load("picture32.bmp"), 0));
    EXPECT_FALSE(ImageUtils::IsDeepBitmap(Load("picture24.bmp"), 0));
}

// The 32-bit bitmap, GIF and TIFF become PNG even with KeepShallow set, and a 24-bit bitmap stays
// a bitmap only with it. JPEG is kept even without it.
TEST(ImageUtils, PreparingForStoreConvertsWhatTheWorkbookCannotHold) {
    struct TCase {
        std::string File;
        bool KeepShallow;
        TXlsImgType Stored;
    } cases[] = {{"picture32.bmp", true, TXlsImgType::Png},  {"picture24.bmp", true, TXlsImgType::Bmp},
                 {"picture24.bmp", false, TXlsImgType::Png}, {"picture32.bmp", false, TXlsImgType::Png},
                 {"picture.gif", true, TXlsImgType::Png},    {"picture.tif", true, TXlsImgType::Png},
                 {"picture.jpg", false, TXlsImgType::Jpeg}};
    for (const TCase& c : cases) {
        TImageBytes data = Load(c.File);
        TXlsImgType type = ImageUtils::DetectImageType(data);
        // data and type are both updated in place, so the new bytes are detected again below to
        // show that the two still agree.
        ImageUtils::PrepareImageForStore(data, type, c.KeepShallow);
        EXPECT_EQ(type, c.Stored) << c.File;
        EXPECT_EQ(ImageUtils::DetectImageType(data), c.Stored) << c.File;
    }
    TImageBytes junk = Bytes({1, 2, 3, 4, 5});
    TXlsImgType type = TXlsImgType::Unknown;
    try {
        ImageUtils::PrepareImageForStore(junk, type, true);
        // FAIL returns from the test, so the last check is reached only after the expected
        // exception. It shows that a refused picture is left untouched.
        FAIL() << "no error";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::InvalidImage);
    }
    EXPECT_EQ(junk, Bytes({1, 2, 3, 4, 5}));
}

TEST(ImageUtils, ConvertedPicturesHaveTheSamePixels) {
    SORVELIN_NEED_ORACLE("python3-PIL");
    TempFolder folder;
    for (const std::string name : {"picture.gif", "picture.tif", "picture32.bmp", "picture24.bmp", "picture8.bmp"}) {
        TImageBytes png;
        TXlsImgType type = TXlsImgType::Unknown;
        // type goes in as Unknown, so the format has to be found from the bytes.
        ImageUtils::ConvertImageToPng(Load(name), type, png);
        EXPECT_EQ(type, TXlsImgType::Png);
        const std::filesystem::path saved = folder.Path / (name + ".png");
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before Compare reads it.
        std::ofstream(saved, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        EXPECT_EQ(Compare(Picture(name), saved), "same\n") << name;
    }
}

TEST(ImageUtils, DamagedPicturesFailWithoutHugeAllocations) {
    // Declared sizes far beyond the bytes there are.
    TImageBytes bmp = Load("picture24.bmp");
    // Width starts at 18 and height at 22, low byte first: 60 EA is 0xEA60, or 60000. The pixel
    // data keeps its old length.
    bmp[18] = 0x60, bmp[19] = 0xEA, bmp[22] = 0x60, bmp[23] = 0xEA; // 60000 x 60000
    TImageBytes gif = Load("picture.gif");
    gif[6] = 0xFF, gif[7] = 0xFF, gif[8] = 0xFF, gif[9] = 0xFF; // a 65535 x 65535 screen
    TImageBytes tif = Load("picture.tif");
    for (const TImageBytes& data :
         {bmp, gif, TImageBytes(tif.begin(), tif.begin() + 40), TImageBytes(gif.begin(), gif.begin() + 20)}) {
        TImageBytes png;
        TXlsImgType type = TXlsImgType::Unknown;
        EXPECT_ENGINE_ERROR(ImageUtils::ConvertImageToPng(data, type, png), TEngineError::InvalidImage);
        // A failed conversion must leave type alone, or the caller could take the bytes for a PNG.
        EXPECT_EQ(type, TXlsImgType::Unknown);
    }
}

// A TIFF of a few hundred bytes that names a 12000 x 12000 picture in one uncompressed strip: the
// bytes cannot hold it, so it is refused before anything of that size is made (the decoder once
// filled a raster of 576 MB, and more for the strip, from it).
TEST(ImageUtils, ATiffNamingMorePixelsThanItsBytesHoldIsRefusedAtOnce) {
    TImageBytes tif = Load("picture.tif");
    const auto setLong = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            tif[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // The directory at 8 (Pillow's): width, length, and rows per strip as 32-bit values.
    setLong(8 + 2 + 0 * 12 + 8, 12000);
    // An entry takes 12 bytes after the 2-byte count, with its value 8 bytes in. Entry 1 thus has
    // its value at 8 + 2 + 12 + 8 = 30, and entry 7 at 102.
    setLong(8 + 2 + 1 * 12 + 8, 12000);
    setLong(8 + 2 + 7 * 12 + 8, 12000);
    // The conversion runs in a child process, so peak memory is measured for it alone. The exit
    // code is 0 for the expected error, 1 for another engine error and 2 if the conversion went
    // through.
    const auto outcome = sorvelin::testing::RunBounded(
        [&] {
            TImageBytes png;
            TXlsImgType type = TXlsImgType::Unknown;
            try {
                ImageUtils::ConvertImageToPng(tif, type, png);
            } catch (const EDevuRerException& e) {
                return e.Error() == TEngineError::InvalidImage ? 0 : 1;
            }
            return 2;
        },
        4096, 60);
    EXPECT_TRUE(outcome.InTime);
    EXPECT_EQ(outcome.ExitCode, 0);
    // 12000 x 12000 pixels at 4 bytes each take 576 MB, so a peak below 150 shows that no such
    // raster was filled.
    EXPECT_LT(outcome.MaxRssMb, 150);
}
