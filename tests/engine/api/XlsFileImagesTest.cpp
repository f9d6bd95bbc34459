// Pictures, form controls and header and footer pictures added, read, changed
// and removed through the workbook object, saved to xls and read back by the
// engine and by LibreOffice.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/ImageDecode.h"
#include "engine/drawing/ImageProperties.h"
#include "engine/drawing/ImageUtils.h"
#include "engine/drawing/ObjectProperties.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/GraphicsFactory.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "tests/engine/api/SavedFileCheck.h"
#include "tests/engine/api/XlsFileFixture.h"
#include "tests/support/Oracles.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::TempFolder;

namespace {

// Puts pictures, form controls, header pictures, AutoFilter arrows and fitted comment boxes into a
// workbook through TXlsFile and checks what comes back. Several tests save to xls, open the file
// in a second workbook and, where LibreOffice is needed, pass it to ReadBack, whose script output
// is compared as text. At and Cells make the anchors, and SheetDrawing reaches the drawing behind
// the first sheet. The public calls count objects, images, rows and columns from 1 and the drawing
// counts from 0, so the same object appears under two numbers. This helper loads a fixture picture
// as raw bytes; a file that cannot be read gives an empty vector.
std::vector<std::uint8_t> Picture(const char* name) {
    std::ifstream in(std::filesystem::path(SORVELIN_FIXTURES) / "engine/images" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the script through the shell and returns all it prints. Its error output is merged in, so a
// failed script shows its message in the comparison. If the command cannot be started, the text is
// empty and the caller's check fails.
std::string ReadBack(const std::filesystem::path& file, const char* mode = "") {
    const std::string command = std::string(sorvelin::testing::kPython3) + " " + SORVELIN_SOURCE_DIR +
                                "/tests/engine/api/images_read_back.py '" + file.string() + "' " + mode + " 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        // A line longer than the buffer arrives in several pieces, and appending them puts it
        // together again.
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The anchor begins at the given cell and ends two rows down and one column right, without offsets
// inside the cells: At(4, 1) runs from row 4, column 1 to row 6, column 2. The name is optional.
TImageProperties At(std::int32_t row, std::int32_t col, const std::u16string& name = u"") {
    TImageProperties properties;
    properties.SetAnchor(TClientAnchor::Create(0, row, 0, col, 0, row + 2, 0, col + 1, 0));
    properties.ShapeName = name;
    return properties;
}

// Controls get a flatter and wider box than pictures: Cells(5, 2) runs from row 5, column 2 to row
// 6, column 4.
TClientAnchor Cells(std::int32_t row, std::int32_t col) {
    return TClientAnchor::Create(0, row, 0, col, 0, row + 1, 0, col + 2, 0);
}

// Gives access to values the public calls do not return in raw form, such as stored shape options.
// The reference belongs to the workbook and must not outlive it. The first sheet must have a
// TDrawing, as the result of the cast is used directly.
TDrawing& SheetDrawing(TXlsFile& file) {
    return *dynamic_cast<TDrawing*>(file.Workbook().Sheets().GetItem(0).Drawing());
}

} // namespace

// Every format goes in (a camera JPEG turned, GIF and 32-bit BMP as PNG, empty data as the placeholder
// bitmap), and the saved xls shows the five pictures where they were put, with the PNG's bytes unchanged.
TEST(XlsFileImages, PicturesOfEveryFormatSaveToXls) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    // Kept in a variable because the same bytes are compared again after the save and reload.
    const std::vector<std::uint8_t> png = Picture("picture.png");
    // The pictures start at rows 1, 4, 7, 10 and 13. Each ends two rows further down, so they do
    // not overlap and the start row tells them apart in the script's output.
    file.AddImageBytes(png, At(1, 1, u"Png"));
    file.AddImageBytes(Picture("exif6.jpg"), At(4, 1));
    file.AddImageBytes(Picture("picture.gif"), At(7, 1));
    file.AddImageBytes(Picture("picture32.bmp"), At(10, 1));
    file.AddImage({}, TXlsImgType::Bmp, At(13, 1));
    ASSERT_EQ(file.GetImageCount(), 5);

    // The types in the order of adding: the GIF and the BMP come back as PNG, while the empty
    // picture stays a Bmp.
    const TXlsImgType expected[] = {TXlsImgType::Png, TXlsImgType::Jpeg, TXlsImgType::Png, TXlsImgType::Png,
                                    TXlsImgType::Bmp};
    for (std::int32_t i = 1; i <= 5; ++i) {
        TXlsImgType type{};
        EXPECT_FALSE(file.GetImageData(i, type).empty());
        EXPECT_EQ(type, expected[i - 1]) << i;
    }
    // EXIF orientation 6: a quarter turn of the frame, no flip.
    TDrawing& drawing = SheetDrawing(file);
    // Index 1 counts from 0 here, so this is the second picture, the JPEG with the orientation
    // tag.
    EXPECT_DOUBLE_EQ(drawing.FindObjectOptions(1, u"")->GetRotation(), 90.0);
    EXPECT_EQ(dynamic_cast<TEscherSpContainerRecord*>(drawing.FindObject(1, u""))->Sp()->GetFlags() & 0xC0, 0u);
    TXlsImgType type{};

    const std::filesystem::path saved = folder.Path / "pictures.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    ASSERT_EQ(reopened.GetImageCount(), 5);
    EXPECT_EQ(reopened.GetImageData(1, type), png);
    EXPECT_EQ(reopened.GetImageName(1), u"Png");
    // The second picture was placed with At(4, 1), so its anchor must still start at row 4 after
    // the reload.
    EXPECT_EQ(reopened.GetImageProperties(2)->GetAnchor().Row1, 4);

    // The checks search the output for single lines, so the order in which the script lists the
    // pictures does not matter.
    const std::string seen = ReadBack(saved);
    EXPECT_NE(seen.find("picture 1 1 c5a63097a593\n"), std::string::npos) << seen;
    for (const char* row : {"picture 4 1", "picture 7 1", "picture 10 1", "picture 13 1"})
        EXPECT_NE(seen.find(row), std::string::npos) << row << "\n" << seen;
}

TEST(XlsFileImages, BadArgumentsRaiseTheirErrors) {
    TXlsFile closed;
    ExpectEngineError<EDevuRerCoreException>([&] { closed.GetImageCount(); }, 2, u"There is no open file.");
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    TXlsImgType type{};
    // With exactly one picture the valid range in the message below becomes 1 - 1.
    file.AddImageBytes(Picture("picture.png"), At(1, 1, u"One"));
    ExpectEngineError<EDevuRerCoreException>(
        [&] { file.GetImageData(0, type); }, 5,
        u"Invalid value for parameter \"ImageIndex\": 0 is not on the range 1 - 1");
    ExpectEngineError<EDevuRerCoreException>(
        [&] {
            file.AddImageBytes({1, 2, 3, 4, 5, 6}, At(1, 1));
        },
        47, u"Image is invalid.");
    // An anchor made by the default constructor counts as missing, which the message calls null.
    ExpectEngineError<EDevuRerCoreException>([&] { file.AddCheckBox(TClientAnchor(), TRichString(u"x"), 0, u""); }, 169,
                                             u"The parameter \"anchor\" cannot be null.");
    // A path that names nothing.
    ExpectEngineError<EDevuRerXlsAdapterException>([&] { file.GetObjectName(1, u"@Two"); }, 58,
                                                   u"Can't find the ObjectPath \"@Two\". ");
}

// Names, paths, shape ids, anchors (1-based here), options and removal of what was added.
TEST(XlsFileImages, ObjectsAreFoundChangedAndRemoved) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    file.AddImageBytes(Picture("picture.png"), At(1, 1, u"First"));
    file.AddCheckBox(Cells(5, 2), TRichString(u"Tick"), 0, u"Box");
    file.AddImageBytes(Picture("picture.jpg"), At(8, 1, u"Second"));
    EXPECT_EQ(file.GetObjectCount(), 3);
    EXPECT_EQ(file.GetImageCount(), 2);
    // The objects are First, Box and Second. The second image is therefore object 3, and object 2
    // is no image, which gives 0.
    EXPECT_EQ(file.ImageIndexToObjectIndex(2), 3);
    EXPECT_EQ(file.ObjectIndexToImageIndex(2), 0);
    EXPECT_EQ(file.GetObjectPathByName(u"Box"), u"@Box");
    EXPECT_EQ(file.GetObjectName(2, u""), u"Box");
    // Goes from an object to its shape id and back again. An id that no object has gives 0 and no
    // error.
    EXPECT_EQ(file.ObjectIndexFromShapeId(file.GetObjectShapeId(3)), 3);
    EXPECT_EQ(file.ObjectIndexFromShapeId(99999), 0);

    const TClientAnchor anchor = file.GetObjectAnchor(2);
    EXPECT_EQ(anchor.Row1, 5);
    EXPECT_EQ(anchor.Col1, 2);
    file.SetObjectAnchor(2, u"", TClientAnchor::Create(0, 20, 0, 4, 0, 21, 0, 6, 0));
    EXPECT_EQ(file.GetObjectAnchor(2).Row1, 20);
    // Object 2 at row 20 is index 1 at row 19 in the drawing, because the public call shifts both
    // the index and the anchor by one.
    EXPECT_EQ(SheetDrawing(file).GetObjectAnchor(1, u"").Row1, 19);

    file.SetObjectShapeOptionDouble(1, u"", 0x0004, 1.5);
    // Fractions are stored in 16.16 fixed point: 1.5 times 65536 is 98304.
    EXPECT_EQ(SheetDrawing(file).FindObjectOptions(0, u"")->GetUInt(0x0004, 0), 98304u);
    file.SetObjectShapeOptionBool(1, u"", 0x03BF, 1, true);
    // Setting bit 1 must set two bits: 0x2 for the value, and 0x20000, sixteen places higher, to
    // mark the value as used.
    EXPECT_EQ(SheetDrawing(file).FindObjectOptions(0, u"")->GetUInt(0x03BF, 0) & 0x20002u, 0x20002u);

    // Deleting an image moves the later ones up, so Second becomes image 1. Box is now object 1,
    // so DeleteObject(1) removes it and leaves Second alone.
    file.DeleteImage(1);
    EXPECT_EQ(file.GetImageCount(), 1);
    EXPECT_EQ(file.GetImageName(1), u"Second");
    file.DeleteObject(1);
    EXPECT_EQ(file.GetObjectCount(), 1);
}

// Every form control saves to xls with its kind, name and state, and LibreOffice reads them all.
TEST(XlsFileImages, FormControlsSaveToXls) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    // The Add calls return the index of the new object, 1 for the first control and 9 for the
    // last.
    EXPECT_EQ(file.AddCheckBox(Cells(1, 1), TRichString(u"Ticked"), 1, u"Check"), 1);
    file.AddRadioButton(Cells(3, 1), TRichString(u"Radio"), u"Radio");
    file.AddGroupBox(Cells(5, 1), TRichString(u"Group"), u"Group");
    file.AddButton(Cells(7, 1), TRichString(u"Press"), u"Button");
    file.AddLabel(Cells(9, 1), TRichString(u"Label"), u"Label");
    file.AddListBox(Cells(11, 1), u"List");
    file.AddComboBox(Cells(13, 1), u"Combo");
    file.AddSpinButton(Cells(15, 1), u"Spin");
    EXPECT_EQ(file.AddScrollBar(Cells(17, 1), u"Scroll"), 9);
    // Object 8 is the spin button, the eighth control added.
    file.SetObjectSpinValue(8, u"", 7);

    const std::filesystem::path saved = folder.Path / "controls.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    ASSERT_EQ(reopened.GetObjectCount(), 9);
    // Names and types are parallel lists in the order the controls were added, so a new control
    // needs an entry in both at the same place.
    const char16_t* names[] = {u"Check", u"Radio", u"Group", u"Button", u"Label",
                               u"List",  u"Combo", u"Spin",  u"Scroll"};
    const std::int32_t types[] = {11, 12, 19, 7, 14, 18, 20, 16, 17};
    TDrawing& drawing = SheetDrawing(reopened);
    for (std::int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(reopened.GetObjectName(i + 1), names[i]);
        // The drawing counts from 0, so it takes i where the public call above takes i + 1.
        EXPECT_EQ(drawing.ObjectType(i), types[i]);
    }
    EXPECT_EQ(reopened.GetCheckBoxState(1), 1);
    EXPECT_EQ(reopened.GetObjectSpinValue(8), 7);

    // A combo box is a drop-down list box there; spin buttons and scroll bars are value ranges.
    EXPECT_EQ(ReadBack(saved, "controls"), "control button\ncontrol checkbox\ncontrol fixed-text\ncontrol frame\n"
                                           "control listbox\ncontrol listbox\ncontrol radio\n"
                                           "control value-range\ncontrol value-range\n");
}

// A header picture whose drawing passes one HFPicture record is split over more and reads back whole.
TEST(XlsFileImages, LargeHeaderPictureReloads) {
    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    // Noise hardly compresses, so a small image of 64 by 64 pixels, 16384 bytes of colour data,
    // still gives a PNG large enough for the split.
    TDecodedImage noise;
    noise.Width = noise.Height = 64;
    // A fixed seed makes the same picture on every run. The multiplication wraps around at 32
    // bits, which is well defined for unsigned numbers.
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < 64 * 64 * 4; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after a few
        // steps and would compress.
        noise.Rgba.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(EncodePng(noise, png));
    // Guards the premise of the test: a picture of 16420 bytes or less might not be split often
    // enough to prove anything.
    ASSERT_GT(png.size(), 8210u * 2);

    THeaderOrFooterImageProperties properties;
    properties.SetHeaderAnchor(THeaderOrFooterAnchor::Create(100, 50));
    const std::vector<std::uint8_t> none;
    // Empty data for a section without a picture must do nothing, not even create the sheet's
    // container for header images.
    file.SetHeaderOrFooterImage(0, 0, properties, TXlsImgType::Png, &none);
    EXPECT_EQ(file.Workbook().Sheets().GetItem(0).HeaderImages(), nullptr);
    file.SetHeaderOrFooterImage(0, 1, properties, TXlsImgType::Png, &png);
    // The second picture goes to another pair of numbers with the same bytes, so both have to be
    // found again separately after the reload.
    file.SetHeaderOrFooterImage(1, 3, properties, TXlsImgType::Png, &png);

    const std::filesystem::path saved = folder.Path / "header.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    std::vector<std::uint8_t> data;
    EXPECT_EQ(reopened.GetHeaderOrFooterImage(0, 1, data), TXlsImgType::Png);
    EXPECT_EQ(data, png);
    // Cleared so that the bytes of the first read cannot satisfy the second comparison.
    data.clear();
    EXPECT_EQ(reopened.GetHeaderOrFooterImage(1, 3, data), TXlsImgType::Png);
    EXPECT_EQ(data, png);
    EXPECT_EQ(reopened.GetHeaderOrFooterImageProperties(0, 1)->GetHeaderAnchor(),
              THeaderOrFooterAnchor::Create(100, 50));
    // A section that was given no picture has no properties either, and the answer is a null
    // pointer.
    EXPECT_EQ(reopened.GetHeaderOrFooterImageProperties(0, 2), nullptr);
    // Empty data removes the section's picture.
    reopened.SetHeaderOrFooterImage(0, 1, properties, TXlsImgType::Png, &none);
    data.clear();
    EXPECT_EQ(reopened.GetHeaderOrFooterImage(0, 1, data), TXlsImgType::Unknown);
}

// An AutoFilter shows one drop-down arrow per header column; they go with the filter.
TEST(XlsFileImages, AutoFilterArrowsFollowTheFilter) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    file.AddImageBytes(Picture("picture.png"), At(10, 1));
    file.SetAutoFilter(2, 1, 3);
    // The picture is object 1, and the filter on row 2, columns 1 to 3, adds three arrows as
    // objects 2 to 4.
    ASSERT_EQ(file.GetObjectCount(), 4);
    // The last arrow belongs to column 3. It sits in the header row and ends where column 4
    // begins.
    const TClientAnchor arrow = file.GetObjectAnchor(4);
    EXPECT_EQ(arrow.Row1, 2);
    EXPECT_EQ(arrow.Col1, 3);
    EXPECT_EQ(arrow.Col2, 4);
    // A new filter replaces the old one together with its arrows: one picture and two arrows make
    // 3, where added arrows would make 6.
    file.SetAutoFilter(2, 1, 2);
    EXPECT_EQ(file.GetObjectCount(), 3);
    file.RemoveAutoFilter();
    // Only the arrows are removed; the picture that was there before the filter stays.
    EXPECT_EQ(file.GetObjectCount(), 1);
    EXPECT_EQ(file.GetImageCount(), 1);
}

// A picture that is not linked to cells shows no range; the numbers are checked as for the picture itself.
TEST(XlsFileImages, LinkedRangeOfPlainPictureIsEmpty) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    // With no picture at all there is no range to name, so this is error 6 with its own text. Once
    // a picture exists, a wrong number gives error 5 with the range.
    ExpectEngineError<EDevuRerCoreException>(
        [&] { file.GetImageLinkedRange(1); }, 6,
        u"Invalid value for parameter \"ImageIndex\": 1 There are no elements in the list.");
    file.AddImageBytes(Picture("picture.png"), At(1, 1, u"One"));
    EXPECT_EQ(file.GetImageLinkedRange(1), u"");
    EXPECT_EQ(file.GetImageLinkedRangeByPath(1, u""), u"");
    // The name in the path finds the picture, so the index 0, which would be refused alone, is not
    // used.
    EXPECT_EQ(file.GetImageLinkedRangeByPath(0, u"@One"), u"");
    ExpectEngineError<EDevuRerCoreException>(
        [&] { file.GetImageLinkedRange(2); }, 5,
        u"Invalid value for parameter \"ImageIndex\": 2 is not on the range 1 - 1");
}

// A fitted comment box starts where it was asked to, grows with the text's width and lines, and a
// fixed aspect ratio wraps one long line into a narrower, taller box.
TEST(XlsFileComments, AutofitCommentFollowsTheText) {
    // Fitting a box means measuring text, which needs a graphics factory. One that was already set
    // is kept, and one set here stays for the tests that run later in the same process.
    if (!HasGraphicsFactory()) SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    // The box starts in row 3, column 2, with offsets that are not zero, so the checks below would
    // notice a start that was moved to the cell's corner.
    const TClientAnchor start = TClientAnchor::Create(0, 3, 10, 2, 20, 4, 0, 3, 0);
    const std::u16string longLine(120, u'w');
    const TClientAnchor small = file.AutofitComment(TRichString(u"ok"), 0, 1.6, 1.2, start);
    const TClientAnchor wide = file.AutofitComment(TRichString(longLine), 0, 1.6, 1.2, start);
    const TClientAnchor tall =
        file.AutofitComment(TRichString(u"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl"), 0, 1.6, 1.2, start);
    // The ratio of 1 asks for a square box, where the 0 in the calls above leaves the shape free.
    const TClientAnchor square = file.AutofitComment(TRichString(longLine), 1, 1, 1, start);
    for (const TClientAnchor& box : {small, wide, tall, square}) {
        EXPECT_EQ(box.Row1, 3);
        EXPECT_EQ(box.Col1, 2);
        EXPECT_EQ(box.GetDx1(), start.GetDx1());
    }
    // The margin of three columns shows real growth with the text, not a difference from rounding.
    EXPECT_GT(wide.Col2, small.Col2 + 3);
    // Both texts are one line, so without a fixed ratio the long one may widen the box but not
    // heighten it.
    EXPECT_EQ(wide.Row2, small.Row2);
    EXPECT_GT(tall.Row2, small.Row2 + 3);
    EXPECT_LT(square.Col2, wide.Col2);
    EXPECT_GT(square.Row2, wide.Row2);

    // The fitted box is the one the comment keeps.
    ICommentProperties properties = file.CreateStandardCommentProperties(4, 3);
    properties->SetAnchor(wide);
    // The comment is set with a plain pointer, and the properties object remains with the test.
    file.SetComment(4, 3, TRichString(longLine), u"me", properties.get());
    EXPECT_EQ(file.GetCommentProperties(4, 3)->GetAnchor().Col2, wide.Col2);
    TXlsFile closed;
    ExpectEngineError<EDevuRerCoreException>([&] { closed.AutofitComment(TRichString(u"x"), 0, 1, 1, start); }, 2,
                                             u"There is no open file.");
}
