// Pictures, form controls and header and footer pictures added, read, changed
// and removed through the workbook object, saved to xls and read back by the
// engine and by LibreOffice.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherRuleRecords.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/MsObj.h"
#include "engine/foundation/Blip.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/foundation/ImageDecode.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/ShapeGeom.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/PackageReader.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"
#include "tests/support/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::TempFolder;

namespace {

std::vector<std::uint8_t> Picture(const char* name) {
    std::ifstream in(std::filesystem::path(SORVELIN_FIXTURES) / "engine/images" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadBack(const std::filesystem::path& file, const char* mode = "") {
    std::vector<std::string> command = {sorvelin::testing::kPython3,
                                        SORVELIN_SOURCE_DIR "/tests/engine/drawing/images_read_back.py", file.string()};
    if (*mode) command.push_back(mode);
    return sorvelin::testing::RunProgram(command);
}

TImageProperties At(std::int32_t row, std::int32_t col, const std::u16string& name = u"") {
    TImageProperties properties;
    properties.SetAnchor(TClientAnchor::Create(0, row, 0, col, 0, row + 2, 0, col + 1, 0));
    properties.ShapeName = name;
    return properties;
}

TClientAnchor Cells(std::int32_t row, std::int32_t col) {
    return TClientAnchor::Create(0, row, 0, col, 0, row + 1, 0, col + 2, 0);
}

TDrawing& SheetDrawing(TXlsFile& file) {
    return *dynamic_cast<TDrawing*>(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Drawing());
}

} // namespace

// Every format goes in (a camera JPEG turned, GIF and 32-bit BMP as PNG, empty data as the placeholder
// bitmap), and the saved xls shows the five pictures where they were put, with the PNG's bytes unchanged.
TEST(XlsFileImages, PicturesOfEveryFormatSaveToXls) {
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    const std::vector<std::uint8_t> png = Picture("picture.png");
    file.AddImageBytes(png, At(1, 1, u"Png"));
    file.AddImageBytes(Picture("exif6.jpg"), At(4, 1));
    file.AddImageBytes(Picture("picture.gif"), At(7, 1));
    file.AddImageBytes(Picture("picture32.bmp"), At(10, 1));
    file.AddImage({}, TXlsImgType::Bmp, At(13, 1));
    ASSERT_EQ(file.GetImageCount(), 5);

    const TXlsImgType expected[] = {TXlsImgType::Png, TXlsImgType::Jpeg, TXlsImgType::Png, TXlsImgType::Png,
                                    TXlsImgType::Bmp};
    for (std::int32_t i = 1; i <= 5; ++i) {
        TXlsImgType type{};
        EXPECT_FALSE(file.GetImageData(i, type).empty());
        EXPECT_EQ(type, expected[i - 1]) << i;
    }
    // EXIF orientation 6: a quarter turn of the frame, no flip.
    TDrawing& drawing = SheetDrawing(file);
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
    EXPECT_EQ(reopened.GetImageProperties(2)->GetAnchor().Row1, 4);

    // The same five saved as xlsx: the engine, LibreOffice and openpyxl read them where they were put.
    const std::filesystem::path savedXlsx = folder.Path / "pictures.xlsx";
    file.SaveFileDefault(ToUtf16(savedXlsx.string()));
    TXlsFile reopenedXlsx;
    reopenedXlsx.OpenFileDefault(ToUtf16(savedXlsx.string()));
    ASSERT_EQ(reopenedXlsx.GetImageCount(), 5);
    EXPECT_EQ(reopenedXlsx.GetImageData(1, type), png);

    for (const auto& [path, mode] :
         {std::pair{saved, ""}, std::pair{savedXlsx, ""}, std::pair{savedXlsx, "openpyxl"}}) {
        if (*mode && !sorvelin::testing::HaveOracle("python3-openpyxl")) continue;
        const std::string seen = ReadBack(path, mode);
        // The reader counts rows and columns from 0.
        EXPECT_NE(seen.find("picture 0 0 c5a63097a593\n"), std::string::npos) << path << mode << "\n" << seen;
        for (const char* row : {"picture 3 0", "picture 6 0", "picture 9 0", "picture 12 0"})
            EXPECT_NE(seen.find(row), std::string::npos) << row << " " << path << mode << "\n" << seen;
    }
}

TEST(XlsFileImages, BadArgumentsRaiseTheirErrors) {
    TXlsFile closed;
    ExpectEngineError([&] { closed.GetImageCount(); }, TEngineError::NoOpenFile, u"There is no open file.");
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    TXlsImgType type{};
    file.AddImageBytes(Picture("picture.png"), At(1, 1, u"One"));
    ExpectEngineError([&] { file.GetImageData(0, type); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"ImageIndex\": 0 is not on the range 1 - 1");
    ExpectEngineError(
        [&] {
            file.AddImageBytes({1, 2, 3, 4, 5, 6}, At(1, 1));
        },
        TEngineError::InvalidImage, u"Image is invalid.");
    ExpectEngineError([&] { file.AddCheckBox(TClientAnchor(), TRichString(u"x"), 0, u""); },
                      TEngineError::ParameterNull, u"The parameter \"anchor\" cannot be null.");
    // A path that names nothing.
    ExpectEngineError([&] { file.GetObjectName(1, u"@Two"); }, TEngineError::ObjectPathNotFound,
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
    EXPECT_EQ(file.ImageIndexToObjectIndex(2), 3);
    EXPECT_EQ(file.ObjectIndexToImageIndex(2), 0);
    EXPECT_EQ(file.GetObjectPathByName(u"Box"), u"@Box");
    EXPECT_EQ(file.GetObjectName(2, u""), u"Box");
    EXPECT_EQ(file.ObjectIndexFromShapeId(file.GetObjectShapeId(3)), 3);
    EXPECT_EQ(file.ObjectIndexFromShapeId(99999), 0);

    const TClientAnchor anchor = file.GetObjectAnchor(2);
    EXPECT_EQ(anchor.Row1, 5);
    EXPECT_EQ(anchor.Col1, 2);
    file.SetObjectAnchor(2, u"", TClientAnchor::Create(0, 20, 0, 4, 0, 21, 0, 6, 0));
    EXPECT_EQ(file.GetObjectAnchor(2).Row1, 20);
    EXPECT_EQ(SheetDrawing(file).GetObjectAnchor(1, u"").Row1, 19);

    file.SetObjectShapeOptionDouble(1, u"", 0x0004, 1.5);
    EXPECT_EQ(SheetDrawing(file).FindObjectOptions(0, u"")->GetUInt(0x0004, 0), 98304u);
    file.SetObjectShapeOptionBool(1, u"", 0x03BF, 1, true);
    EXPECT_EQ(SheetDrawing(file).FindObjectOptions(0, u"")->GetUInt(0x03BF, 0) & 0x20002u, 0x20002u);

    // Found by its shape id; nothing for an id no shape has.
    const std::shared_ptr<TShapeProperties> byId = file.GetObjectPropertiesByShapeId(file.GetObjectShapeId(3));
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->Name, u"Second");
    EXPECT_EQ(byId->Anchor.Row1, 8);
    EXPECT_EQ(file.GetObjectPropertiesByShapeId(99999), nullptr);
    // The click hyperlink stays through an xls save; an empty link removes it.
    file.SetObjectShapeOptionHyperLink(3, u"", 0x0382,
                                       THyperLink::Create(0, u"https://example.com/", u"", u"", u"part"));
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "linked.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    const THyperLink link = SheetDrawing(reopened).FindObjectOptions(2, u"")->GetHyperlink();
    EXPECT_EQ(link.Address, u"https://example.com/");
    EXPECT_EQ(link.Location, u"part");
    file.SetObjectShapeOptionHyperLink(3, u"", 0x0382, THyperLink::CreateEmpty());
    EXPECT_EQ(SheetDrawing(file).FindObjectOptions(2, u"")->GetComplex(0x0382), nullptr);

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
    EXPECT_EQ(file.AddCheckBox(Cells(1, 1), TRichString(u"Ticked"), 1, u"Check"), 1);
    file.AddRadioButton(Cells(3, 1), TRichString(u"Radio"), u"Radio");
    file.AddGroupBox(Cells(5, 1), TRichString(u"Group"), u"Group");
    file.AddButton(Cells(7, 1), TRichString(u"Press"), u"Button");
    file.AddLabel(Cells(9, 1), TRichString(u"Label"), u"Label");
    file.AddListBox(Cells(11, 1), u"List");
    file.AddComboBox(Cells(13, 1), u"Combo");
    file.AddSpinButton(Cells(15, 1), u"Spin");
    EXPECT_EQ(file.AddScrollBar(Cells(17, 1), u"Scroll"), 9);
    file.SetObjectSpinValue(8, u"", 7);

    const std::filesystem::path saved = folder.Path / "controls.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    ASSERT_EQ(reopened.GetObjectCount(), 9);
    const char16_t* names[] = {u"Check", u"Radio", u"Group", u"Button", u"Label",
                               u"List",  u"Combo", u"Spin",  u"Scroll"};
    const std::int32_t types[] = {11, 12, 19, 7, 14, 18, 20, 16, 17};
    TDrawing& drawing = SheetDrawing(reopened);
    for (std::int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(reopened.GetObjectName(i + 1), names[i]);
        EXPECT_EQ(drawing.ObjectType(i), types[i]);
    }
    EXPECT_EQ(reopened.GetCheckBoxState(1), 1);
    EXPECT_EQ(reopened.GetObjectSpinValue(8), 7);

    // A combo box is a drop-down list box there; spin buttons and scroll bars are value ranges.
    EXPECT_EQ(ReadBack(saved, "controls"), "control button\ncontrol checkbox\ncontrol fixed-text\ncontrol frame\n"
                                           "control listbox\ncontrol listbox\ncontrol radio\n"
                                           "control value-range\ncontrol value-range\n");
}

// Controls' linked cells, list ranges and macros: set, read, cleared, kept for the objects that have them,
// moved by inserted rows (also when another sheet's rows move), saved to xls, and seen by LibreOffice.
TEST(XlsFileImages, ControlLinksFollowEditsAndSave) {
    TempFolder folder;
    TXlsFile file;
    file.NewFile(2, TExcelFileFormat::v2019);
    file.SetCellValue(2, 1, TCellValue(1.0), 0);
    file.AddCheckBox(Cells(1, 3), TRichString(u"Tick"), 1, u"Check");
    file.AddListBox(Cells(4, 3), u"List");
    file.AddScrollBar(Cells(8, 3), u"Scroll");
    file.AddButton(Cells(12, 3), TRichString(u"Run"), u"Button");
    file.AddLabel(Cells(14, 3), TRichString(u"Text"), u"Label");

    file.SetObjectLinkedCell(1, u"", u"$A$5");
    file.SetObjectLinkedCell(2, u"", u"A6");
    file.SetObjectInputRange(2, u"", u"$B$5:$B$9");
    file.SetObjectLinkedCell(3, u"", u"Sheet2!$C$3");
    file.SetObjectMacro(4, u"", u"$A$2");
    // A label holds neither a linked cell nor a list; a check box holds no list.
    file.SetObjectLinkedCell(5, u"", u"$A$1");
    file.SetObjectInputRange(1, u"", u"$A$1:$A$2");
    EXPECT_EQ(file.GetObjectLinkedCell(5), u"");
    EXPECT_EQ(file.GetObjectInputRange(1), u"");
    EXPECT_EQ(file.GetObjectMacro(3), u"");
    EXPECT_EQ(file.GetObjectLinkedCell(2), u"A6");
    file.SetObjectLinkedCell(2, u"", u"");
    EXPECT_EQ(file.GetObjectLinkedCell(2), u"");
    file.SetObjectLinkedCell(2, u"", u"$A$6");

    // Two rows above row 3 push every reference below it down; the one on the other sheet stays.
    file.InsertAndCopyRange(TXlsCellRange::Create(3, 1, 4, 1), 3, 1, 1, 2, 0, nullptr, 0, false);
    EXPECT_EQ(file.GetObjectLinkedCell(1), u"$A$7");
    EXPECT_EQ(file.GetObjectLinkedCell(2), u"$A$8");
    EXPECT_EQ(file.GetObjectInputRange(2), u"$B$7:$B$11");
    EXPECT_EQ(file.GetObjectLinkedCell(3), u"Sheet2!$C$3");
    EXPECT_EQ(file.GetObjectMacro(4), u"$A$2");
    // Rows inserted on the other sheet move the reference into it.
    file.SetActiveSheetIndex(2);
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 1, 2, 0, nullptr, 0, false);
    file.SetActiveSheetIndex(1);
    EXPECT_EQ(file.GetObjectLinkedCell(3), u"Sheet2!$C$4");
    // Deleting the two rows again pulls them back up.
    file.DeleteRange(TXlsCellRange::Create(3, 1, 4, 1), 2);
    EXPECT_EQ(file.GetObjectLinkedCell(1), u"$A$5");
    EXPECT_EQ(file.GetObjectInputRange(2), u"$B$5:$B$9");

    const std::filesystem::path saved = folder.Path / "links.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(reopened.GetObjectLinkedCell(1), u"$A$5");
    EXPECT_EQ(reopened.GetObjectLinkedCell(2), u"$A$6");
    EXPECT_EQ(reopened.GetObjectInputRange(2), u"$B$5:$B$9");
    EXPECT_EQ(reopened.GetObjectLinkedCell(3), u"Sheet2!$C$4");
    // The check box shows what its cell holds: nothing, so it is clear.
    EXPECT_EQ(reopened.GetCheckBoxState(1), 0);

    SORVELIN_NEED_ORACLE("soffice-calc");
    EXPECT_EQ(ReadBack(saved, "links"), "checkbox Sheet1.A5\nlistbox Sheet1.A6 Sheet1.B5:Sheet1.B9\n"
                                        "value-range Sheet2.C4\n");
}

// A control with a linked cell shows what the cell holds, and setting it writes the cell: check boxes
// (TRUE, FALSE, #N/A), option buttons (their place in the group; selecting one clears the others), lists
// and spinners (the number). The spinner and the drop-down are Gnumeric's; xlrd reads the cells of the saved
// file and LibreOffice shows the check box ticked.
TEST(XlsFileImages, ControlStatesFollowTheirLinkedCells) {
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((std::filesystem::path(SORVELIN_FIXTURES) / "engine/drawing/controls.xls").string()));
    std::int32_t xf = 0;
    auto cell = [&](std::int32_t row, std::int32_t col) { return file.GetCellValue(row, col, xf); };
    // The spinner is linked to H2 (20), the drop-down to H3 (2).
    EXPECT_EQ(file.GetObjectSpinValue(1), 20);
    EXPECT_EQ(file.GetObjectSelection(2), 2);
    file.SetCellValue(2, 8, TCellValue(33.9), 0);
    EXPECT_EQ(file.GetObjectSpinValue(1), 33);
    file.SetObjectSpinValue(1, u"", 12);
    EXPECT_EQ(cell(2, 8).AsNumber(), 12);
    file.SetObjectSelection(2, u"", 3);
    EXPECT_EQ(cell(3, 8).AsNumber(), 3);
    // A value the cell cannot give (text, a number not above 0) leaves the stored one; empty gives 0.
    for (const TCellValue& value : {TCellValue(u"x"), TCellValue(-4.0)}) {
        file.SetCellValue(3, 8, value, 0);
        EXPECT_EQ(file.GetObjectSelection(2), 3);
    }
    file.SetCellValue(3, 8, TCellValue(), 0);
    EXPECT_EQ(file.GetObjectSelection(2), 0);
    file.SetObjectSelection(2, u"", 3);

    const std::int32_t check = file.AddCheckBox(Cells(6, 1), TRichString(u"Tick"), 0, u"Check");
    file.SetObjectLinkedCell(check, u"", u"$A$5");
    const struct {
        std::int32_t State;
        TCellValue Written;
    } states[] = {{1, TCellValue(true)}, {2, TCellValue::CreateError(42)}, {0, TCellValue(false)}};
    for (const auto& s : states) {
        file.SetCheckBoxState(check, u"", s.State);
        EXPECT_EQ(cell(5, 1), s.Written) << s.State;
        EXPECT_EQ(file.GetCheckBoxState(check), s.State);
    }
    const struct {
        TCellValue Value;
        std::int32_t State;
    } reads[] = {{TCellValue(u"true"), 1}, {TCellValue(0.0), 0},      {TCellValue(7.0), 1},
                 {TCellValue(), 0},        {TCellValue(u"maybe"), 0}, {TCellValue::CreateError(7), 0}};
    for (const auto& r : reads) {
        file.SetCellValue(5, 1, r.Value, 0);
        EXPECT_EQ(file.GetCheckBoxState(check), r.State) << ToUtf8(r.Value.ToString());
    }
    file.SetCheckBoxState(check, u"", 1);

    // Three option buttons linked to A7.
    std::vector<std::int32_t> buttons;
    for (std::int32_t row : {8, 10, 12})
        buttons.push_back(file.AddRadioButton(Cells(row, 1), TRichString(u"Option"), u""));
    file.SetObjectLinkedCell(buttons[0], u"", u"$A$7");
    auto selected = [&] {
        std::string text;
        for (std::int32_t b : buttons)
            text += file.GetRadioButtonState(b) ? "1" : "0";
        return text;
    };
    file.SetRadioButtonState(buttons[1], u"", true);
    EXPECT_EQ(selected(), "010");
    EXPECT_EQ(cell(7, 1).AsNumber(), 2);
    file.SetCheckBoxState(buttons[0], u"", 1);
    EXPECT_EQ(selected(), "100");
    EXPECT_EQ(cell(7, 1).AsNumber(), 1);
    // Clearing a button that is not selected changes nothing; clearing the selected one leaves none.
    file.SetRadioButtonState(buttons[2], u"", false);
    EXPECT_EQ(selected(), "100");
    file.SetRadioButtonState(buttons[0], u"", false);
    EXPECT_EQ(selected(), "000");
    EXPECT_EQ(cell(7, 1).AsNumber(), 0);
    file.SetCellValue(7, 1, TCellValue(3.0), 0);
    EXPECT_EQ(selected(), "001");
    // Other objects are no option buttons.
    EXPECT_FALSE(file.GetRadioButtonState(check));
    file.SetCellValue(7, 1, TCellValue(), 0);
    file.SetRadioButtonState(buttons[1], u"", true);
    // Two buttons in a group box, linked to no cell: selecting the second clears the first.
    file.AddGroupBox(TClientAnchor::Create(0, 14, 0, 1, 0, 20, 0, 4, 0), TRichString(u"Box"), u"Box");
    const std::int32_t boxed = file.AddRadioButton(Cells(15, 2), TRichString(u"Boxed"), u"");
    file.AddRadioButton(Cells(17, 2), TRichString(u"Boxed"), u"");
    file.SetRadioButtonState(boxed, u"", true);
    file.SetCheckBoxState(boxed + 1, u"", 1);
    EXPECT_FALSE(file.GetRadioButtonState(boxed));
    EXPECT_TRUE(file.GetRadioButtonState(boxed + 1));
    EXPECT_EQ(selected(), "010");

    const std::filesystem::path saved = folder.Path / "states.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(reopened.GetObjectSpinValue(1), 12);
    EXPECT_EQ(reopened.GetObjectSelection(2), 3);
    EXPECT_EQ(reopened.GetCheckBoxState(check), 1);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(reopened.GetCheckBoxState(buttons[i]), i == 1 ? 1 : 0) << i;

    SORVELIN_NEED_ORACLE("python3-xlrd");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileImagesTest/ControlStatesFollowTheirLinkedCells.py", saved),
              "12.0 3.0 1 2.0\n");
    SORVELIN_NEED_ORACLE("soffice-calc");
    // LibreOffice shows the check box as its cell says (it reads no option button's own state).
    EXPECT_EQ(ReadBack(saved, "states").substr(0, 17), "checkbox checked\n");
}

// A list's input range lies on one sheet: a range over two sheets, written either way, is refused with
// both sheets' names and leaves the list as it was; a range on another sheet is kept.
TEST(XlsFileImages, InputRangeOverTwoSheetsIsRefused) {
    TXlsFile file;
    file.NewFile(3, TExcelFileFormat::v2019);
    file.AddListBox(Cells(4, 3), u"List");
    file.SetObjectInputRange(1, u"", u"Sheet2!$B$5:$B$9");
    EXPECT_EQ(file.GetObjectInputRange(1), u"Sheet2!$B$5:$B$9");
    const std::u16string message =
        u"This object doesn't support ranges spanning more than one sheet. Sheets Sheet1 and Sheet3 must be the same.";
    for (const char16_t* range : {u"Sheet1:Sheet3!$A$1:$A$4", u"Sheet1!$A$1:Sheet3!$A$4"}) {
        SCOPED_TRACE(ToUtf8(range));
        ExpectEngineError([&] { file.SetObjectInputRange(1, u"", range); }, TEngineError::RangeSpansSheets, message);
        EXPECT_EQ(file.GetObjectInputRange(1), u"Sheet2!$B$5:$B$9");
    }
    // Objects made from their descriptions check their ranges the same way.
    TObjectProperties list;
    list.SetAnchor(Cells(8, 3));
    list.ShapeProperties = CreateShapeProperties();
    list.ShapeProperties->ObjectType = 18;
    list.EnsureComboBoxProperties().ListRange = u"Sheet1:Sheet3!$A$1:$A$4";
    ExpectEngineError([&] { file.AddObject(list); }, TEngineError::RangeSpansSheets, message);
    EXPECT_EQ(file.GetObjectCount(), 1);
}

// Option buttons group by the group box that holds them: the three inside chain 1 -> 2 -> 3 -> 1 and share
// the first one's linked cell, wherever it was set; the one outside is alone. Before each save the linked
// cell's value picks the checked button; a deleted box leaves its buttons to the sheet's group.
TEST(XlsFileImages, OptionButtonsGroupAndFollowTheirLinkedCell) {
    TempFolder folder;
    TXlsFile file;
    file.NewFile(2, TExcelFileFormat::v2019);
    file.AddGroupBox(TClientAnchor::Create(0, 1, 0, 1, 0, 9, 0, 4, 0), TRichString(u"Box"), u"Box");
    for (std::int32_t row : {2, 4, 6, 12})
        file.AddRadioButton(Cells(row, 2), TRichString(u"Option"), u"");
    file.SetObjectLinkedCell(3, u"", u"$A$20");
    file.SetObjectLinkedCell(5, u"", u"Sheet2!$B$2");
    file.SetActiveSheetIndex(2);
    file.SetCellValue(2, 2, TCellValue(true), 0);
    file.SetActiveSheetIndex(1);
    EXPECT_EQ(file.GetObjectLinkedCell(2), u"$A$20");
    EXPECT_EQ(file.GetObjectLinkedCell(4), u"$A$20");

    // The check states of the four buttons, the first at object index first.
    auto states = [&](TXlsFile& book, std::int32_t first = 2) {
        std::string text;
        for (std::int32_t i = first; i < first + 4; ++i)
            text += std::to_string(book.GetCheckBoxState(i));
        return text;
    };
    const std::filesystem::path saved = folder.Path / "options.xls";
    // A value that selects no button leaves the selection the workbook keeps, which no save changes.
    const struct {
        TCellValue Value;
        const char* States;
    } cases[] = {
        {TCellValue(2.0), "0101"},
        {TCellValue(3.9), "0011"},
        {TCellValue(true), "1001"},
        {TCellValue(u"abc"), "0001"},
        {TCellValue::CreateError(7), "0001"},
        {TCellValue(u"2"), "0101"},
        {TCellValue(0.0), "0001"},
        {TCellValue(2.0), "0101"},
        {TCellValue::CreateError(42), "0001"},
        {TCellValue(3.0), "0011"},
        {TCellValue(), "0001"},
        {TCellValue(7.0), "0001"},
        {TCellValue(2.0), "0101"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        file.SetCellValue(20, 1, cases[i].Value, 0);
        std::filesystem::remove(saved);
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(states(file), cases[i].States) << "case " << i;
        TXlsFile written;
        written.OpenFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(states(written), cases[i].States) << "case " << i;
    }

    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(states(reopened), "0101");
    TDrawing& drawing = SheetDrawing(reopened);
    std::vector<TMsObj*> buttons;
    for (std::int32_t i = 1; i <= 4; ++i)
        buttons.push_back(drawing.ObjectData(i, u""));
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i]->GetFirstRadio(), i == 0);
        EXPECT_EQ(buttons[i]->GetNextRadioId(), buttons[(i + 1) % 3]->GetId());
        EXPECT_EQ(reopened.GetObjectLinkedCell(i + 2), u"$A$20");
    }
    EXPECT_TRUE(buttons[3]->GetFirstRadio());
    EXPECT_EQ(buttons[3]->GetNextRadioId(), buttons[3]->GetId());
    EXPECT_EQ(reopened.GetObjectLinkedCell(5), u"Sheet2!$B$2");

    SORVELIN_NEED_ORACLE("soffice-calc");
    // LibreOffice binds each button to the cell it finds in it (it takes the selection from the cell itself).
    EXPECT_EQ(ReadBack(saved, "links"), "radio Sheet1.A20\nradio Sheet1.A20\nradio Sheet1.A20\nradio Sheet2.B2\n");

    // Without the box the four make one group, led by the first: the last takes its cell.
    reopened.DeleteObject(1);
    const std::filesystem::path unboxed = folder.Path / "unboxed.xls";
    reopened.SaveFileDefault(ToUtf16(unboxed.string()));
    EXPECT_EQ(reopened.GetObjectLinkedCell(4), u"$A$20");
    EXPECT_EQ(states(reopened, 1), "0100");
    EXPECT_EQ(ReadBack(unboxed, "links"), "radio Sheet1.A20\nradio Sheet1.A20\nradio Sheet1.A20\nradio Sheet1.A20\n");
}

// Shapes, a group of two and a connector between two shapes, made from their description, read back the
// same here after an xls round trip, and LibreOffice draws them all.
TEST(XlsFileImages, ShapesGroupsAndConnectorsSaveToXls) {
    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    EXPECT_EQ(file.AddAutoShape(1, Cells(2, 2), TRichString(u"Box"), u"Rect"), 1);
    EXPECT_EQ(file.AddAutoShape(3, Cells(2, 6), TRichString(u""), u"Oval"), 2);
    const std::int64_t from = file.GetObjectShapeId(1), to = file.GetObjectShapeId(2);

    TObjectProperties connector;
    connector.SetAnchor(TClientAnchor::Create(0, 2, 0, 4, 0, 3, 0, 6, 0));
    connector.ShapeName = u"Line";
    connector.ShapeProperties = CreateShapeProperties();
    connector.ShapeProperties->ShapeType = 33; // bent connector
    connector.ShapeProperties->IsConnector = true;
    connector.ShapeProperties->FlipV = true;
    connector.ShapeProperties->StartConnection = {static_cast<std::int32_t>(from), 3};
    connector.ShapeProperties->EndConnection = {static_cast<std::int32_t>(to), 1};
    EXPECT_EQ(file.AddObject(connector), 3);

    TObjectProperties group;
    group.SetAnchor(TClientAnchor::Create(0, 8, 0, 2, 0, 12, 0, 6, 0));
    group.ShapeName = u"Pair";
    group.ChildExtent = TGroupPoint{1000, 1000};
    for (std::int32_t i = 0; i < 2; ++i) {
        auto member = TObjectProperties::Create();
        member->ShapeName = i == 0 ? u"Left" : u"Right";
        member->Offset = {i * 500, 0};
        member->Extent = {500, 1000};
        member->ShapeProperties = CreateShapeProperties();
        member->ShapeProperties->ShapeType = 1;
        group.Children.push_back(member);
    }
    EXPECT_EQ(file.AddObject(group), 4);
    file.SetObjectText(2, u"", TRichString(u"Round"));
    file.SetObjectText(1, u"", TRichString(u""));

    const std::filesystem::path saved = folder.Path / "shapes.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    ASSERT_EQ(reopened.GetObjectCount(), 4);
    EXPECT_EQ(reopened.GetObjectText(1).Value(), u"");
    EXPECT_EQ(reopened.GetObjectText(2).Value(), u"Round");

    const auto rect = reopened.GetObjectProperties(1);
    EXPECT_EQ(rect->ShapeType, 1);
    EXPECT_EQ(rect->Name, u"Rect");
    EXPECT_EQ(rect->Anchor.Row1, 2);
    EXPECT_EQ(rect->ObjectType, 30);
    const auto line = reopened.GetObjectProperties(3);
    EXPECT_TRUE(line->IsConnector);
    EXPECT_TRUE(line->FlipV);
    EXPECT_FALSE(line->FlipH);
    EXPECT_EQ(line->StartConnection, std::make_pair(static_cast<std::int32_t>(from), 3));
    EXPECT_EQ(line->EndConnection, std::make_pair(static_cast<std::int32_t>(to), 1));
    const auto pair = reopened.GetObjectProperties(4);
    EXPECT_EQ(pair->Name, u"Pair");
    EXPECT_EQ(pair->ObjectType, 0);
    ASSERT_EQ(pair->GetChildCount(), 2);
    EXPECT_EQ(pair->GetChild(2)->Name, u"Right");
    EXPECT_EQ(pair->Path, u"\\4");
    EXPECT_EQ(pair->GetChild(2)->Path, u"\\4\\2");
    EXPECT_EQ(reopened.GetObjectName(4, u"1"), u"Left");
    EXPECT_EQ(reopened.GetObjectName(0, u"\\4\\2"), u"Right");

    SORVELIN_NEED_ORACLE("soffice-calc");
    // The rectangle lost its text above.
    EXPECT_EQ(ReadBack(saved, "shapes"), "connector\ngroup 2\nshape \nshape Round\n");
}

// A connector copied with the shapes at its ends is tied to their copies, whether rows are inserted for the
// copy or it lands on cells of its own sheet; an end whose shape stays behind comes loose. The ties and
// the rules' ids (each its own) come back from the saved xls.
TEST(XlsFileImages, CopiedConnectorsFollowTheirCopiedShapes) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    file.AddAutoShape(1, Cells(2, 2), TRichString(u""), u"From");
    file.AddAutoShape(3, Cells(2, 6), TRichString(u""), u"To");
    TObjectProperties connector;
    connector.SetAnchor(TClientAnchor::Create(0, 2, 0, 4, 0, 3, 0, 6, 0));
    connector.ShapeProperties = CreateShapeProperties();
    connector.ShapeProperties->ShapeType = 33;
    connector.ShapeProperties->IsConnector = true;
    connector.ShapeProperties->StartConnection = {static_cast<std::int32_t>(file.GetObjectShapeId(1)), 3};
    connector.ShapeProperties->EndConnection = {static_cast<std::int32_t>(file.GetObjectShapeId(2)), 1};
    file.AddObject(connector);

    // Rows 1-5 inserted at 10 with a copy, then copied over rows 20-24, then columns A-F copied to column
    // J without the oval.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 5, 16384), 10, 1, 1, 2, 0, nullptr, 0, false);
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 5, 10), 20, 1, 1, 0, 0, nullptr, 0, false);
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 5, 6), 1, 10, 1, 1, 0, nullptr, 0, false);
    auto check = [](TXlsFile& f) {
        ASSERT_EQ(f.GetObjectCount(), 11);
        std::map<std::int64_t, std::shared_ptr<TShapeProperties>> byId;
        std::vector<std::shared_ptr<TShapeProperties>> lines;
        for (std::int32_t i = 1; i <= 11; ++i) {
            auto shape = f.GetObjectProperties(i);
            byId[f.GetObjectShapeId(i)] = shape;
            if (shape->IsConnector) lines.push_back(shape);
        }
        ASSERT_EQ(lines.size(), 4u);
        std::int32_t loose = 0;
        for (const auto& line : lines) {
            const auto& start = byId[line->StartConnection.first];
            ASSERT_TRUE(start);
            EXPECT_EQ(start->Name, u"From");
            EXPECT_EQ(start->Anchor.Row1, line->Anchor.Row1);
            EXPECT_EQ(start->Anchor.Col1, line->Anchor.Col1 - 2);
            EXPECT_EQ(line->StartConnection.second, 3);
            if (line->EndConnection.first == 0) {
                ++loose;
                continue;
            }
            const auto& end = byId[line->EndConnection.first];
            ASSERT_TRUE(end);
            EXPECT_EQ(end->Name, u"To");
            EXPECT_EQ(end->Anchor.Row1, line->Anchor.Row1);
        }
        EXPECT_EQ(loose, 1);
        const TEscherSolverContainerRecord* solver = SheetDrawing(f).Cache()->Solver;
        ASSERT_NE(solver, nullptr);
        ASSERT_EQ(solver->Children().Count(), 4);
        std::set<std::uint32_t> ids;
        for (std::int32_t i = 0; i < 4; ++i)
            ids.insert(static_cast<const TRuleRecord*>(solver->Children().GetItem(i))->GetRuleId());
        EXPECT_EQ(ids.size(), 4u);
    };
    check(file);
    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "connected.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    check(reopened);
    // A rule added to the file read takes an id of its own.
    connector.ShapeProperties->StartConnection = {static_cast<std::int32_t>(reopened.GetObjectShapeId(1)), 3};
    connector.ShapeProperties->EndConnection = {static_cast<std::int32_t>(reopened.GetObjectShapeId(2)), 1};
    reopened.AddObject(connector);
    const TEscherSolverContainerRecord* solver = SheetDrawing(reopened).Cache()->Solver;
    std::set<std::uint32_t> ids;
    for (std::int32_t i = 0; i < solver->Children().Count(); ++i)
        ids.insert(static_cast<const TRuleRecord*>(solver->Children().GetItem(i))->GetRuleId());
    EXPECT_EQ(ids.size(), 5u);
}

// A header picture whose drawing passes one HFPicture record is split over more and reads back whole.
TEST(XlsFileImages, LargeHeaderPictureReloads) {
    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    TDecodedImage noise;
    noise.Width = noise.Height = 64;
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < 64 * 64 * 4; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.Rgba.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(EncodePng(noise, png));
    ASSERT_GT(png.size(), 8210u * 2);

    THeaderOrFooterImageProperties properties;
    properties.SetHeaderAnchor(THeaderOrFooterAnchor::Create(100, 50));
    const std::vector<std::uint8_t> none;
    file.SetHeaderOrFooterImage(0, 0, properties, TXlsImgType::Png, &none);
    EXPECT_EQ(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).HeaderImages(), nullptr);
    file.SetHeaderOrFooterImage(0, 1, properties, TXlsImgType::Png, &png);
    file.SetHeaderOrFooterImage(1, 3, properties, TXlsImgType::Png, &png);

    const std::filesystem::path saved = folder.Path / "header.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    std::vector<std::uint8_t> data;
    EXPECT_EQ(reopened.GetHeaderOrFooterImage(0, 1, data), TXlsImgType::Png);
    EXPECT_EQ(data, png);
    data.clear();
    EXPECT_EQ(reopened.GetHeaderOrFooterImage(1, 3, data), TXlsImgType::Png);
    EXPECT_EQ(data, png);
    EXPECT_EQ(reopened.GetHeaderOrFooterImageProperties(0, 1)->GetHeaderAnchor(),
              THeaderOrFooterAnchor::Create(100, 50));
    EXPECT_EQ(reopened.GetHeaderOrFooterImageProperties(0, 2), nullptr);
    // Empty data removes the section's picture.
    reopened.SetHeaderOrFooterImage(0, 1, properties, TXlsImgType::Png, &none);
    data.clear();
    EXPECT_EQ(reopened.GetHeaderOrFooterImage(0, 1, data), TXlsImgType::Unknown);
}

// Two header pictures of one section, as a drawing made elsewhere may hold them: the later one is the section's,
// read, replaced and removed, also after a save; removing it leaves the earlier one in its place.
TEST(XlsFileImages, HeaderPictureOfASectionIsTheLastOfItsName) {
    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    TSheet& sheet = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0);
    THeaderOrFooterImageProperties properties;
    properties.SetHeaderAnchor(THeaderOrFooterAnchor::Create(40, 20));
    AddHeaderImageShape(sheet, sorvelin::engine::TXlsFileInside::Workbook(file).Globals(), Picture("picture.png"),
                        static_cast<std::int32_t>(TXlsImgType::Png), properties, u"LHFIRST");
    properties.SetHeaderAnchor(THeaderOrFooterAnchor::Create(80, 30));
    AddHeaderImageShape(sheet, sorvelin::engine::TXlsFileInside::Workbook(file).Globals(), Picture("picture.jpg"),
                        static_cast<std::int32_t>(TXlsImgType::Jpeg), properties, u"lhfirst");
    const std::filesystem::path saved = folder.Path / "twice.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));

    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    std::vector<std::uint8_t> data;
    EXPECT_EQ(reopened.GetHeaderOrFooterImage(1, 0, data), TXlsImgType::Jpeg);
    EXPECT_EQ(data, Picture("picture.jpg"));
    EXPECT_EQ(reopened.GetHeaderOrFooterImageProperties(1, 0)->GetHeaderAnchor(),
              THeaderOrFooterAnchor::Create(80, 30));
    properties.SetHeaderAnchor(THeaderOrFooterAnchor::Create(60, 60));
    const std::vector<std::uint8_t> gif = Picture("picture.gif");
    reopened.SetHeaderOrFooterImage(1, 0, properties, TXlsImgType::Gif, &gif);
    EXPECT_EQ(reopened.GetHeaderOrFooterImageProperties(1, 0)->GetHeaderAnchor(),
              THeaderOrFooterAnchor::Create(60, 60));
    const std::vector<std::uint8_t> none;
    reopened.SetHeaderOrFooterImage(1, 0, properties, TXlsImgType::Png, &none);
    data.clear();
    EXPECT_EQ(reopened.GetHeaderOrFooterImage(1, 0, data), TXlsImgType::Png);
    EXPECT_EQ(data, Picture("picture.png"));
    EXPECT_EQ(reopened.GetHeaderOrFooterImageProperties(1, 0)->GetHeaderAnchor(),
              THeaderOrFooterAnchor::Create(40, 20));
}

// An AutoFilter shows one drop-down arrow per header column; they go with the filter.
TEST(XlsFileImages, AutoFilterArrowsFollowTheFilter) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    file.AddImageBytes(Picture("picture.png"), At(10, 1));
    file.SetAutoFilter(2, 1, 3);
    ASSERT_EQ(file.GetObjectCount(), 4);
    const TClientAnchor arrow = file.GetObjectAnchor(4);
    EXPECT_EQ(arrow.Row1, 2);
    EXPECT_EQ(arrow.Col1, 3);
    EXPECT_EQ(arrow.Col2, 4);
    file.SetAutoFilter(2, 1, 2);
    EXPECT_EQ(file.GetObjectCount(), 3);
    file.RemoveAutoFilter();
    EXPECT_EQ(file.GetObjectCount(), 1);
    EXPECT_EQ(file.GetImageCount(), 1);
}

// A picture that is not linked to cells shows no range; the numbers are checked as for the picture itself.
TEST(XlsFileImages, LinkedRangeOfPlainPictureIsEmpty) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    ExpectEngineError([&] { file.GetImageLinkedRange(1); }, TEngineError::ParameterListEmpty,
                      u"Invalid value for parameter \"ImageIndex\": 1 There are no elements in the list.");
    file.AddImageBytes(Picture("picture.png"), At(1, 1, u"One"));
    EXPECT_EQ(file.GetImageLinkedRange(1), u"");
    EXPECT_EQ(file.GetImageLinkedRangeByPath(1, u""), u"");
    EXPECT_EQ(file.GetImageLinkedRangeByPath(0, u"@One"), u"");
    ExpectEngineError([&] { file.GetImageLinkedRange(2); }, TEngineError::ParameterOutOfRange,
                      u"Invalid value for parameter \"ImageIndex\": 2 is not on the range 1 - 1");
}

// A picture linked to cells follows inserted and deleted rows and columns of the sheet its range is
// on and keeps that range through an xls round trip; a range it cannot show is refused and adds nothing.
TEST(XlsFileImages, LinkedPictureShowsItsRange) {
    TempFolder folder;
    TXlsFile file;
    file.NewFile(2, TExcelFileFormat::v2019);
    const std::vector<std::uint8_t> png = Picture("picture.png");
    file.AddLinkedImage(png, TXlsImgType::Png, At(4, 4, u"Camera"), u"Sheet2!$A$1:$B$3");
    file.AddLinkedImage(png, TXlsImgType::Png, At(8, 4, u"Near"), u"$A$2");
    EXPECT_EQ(file.GetImageLinkedRange(1), u"Sheet2!$A$1:$B$3");
    EXPECT_EQ(file.GetImageLinkedRange(2), u"$A$2");
    for (const char16_t* bad : {u"SUM(A1:A2)", u"A1,B2"})
        ExpectEngineError([&] { file.AddLinkedImage(png, TXlsImgType::Png, At(12, 4, u"Bad"), bad); },
                          TEngineError::InvalidRange,
                          u"Invalid range: \"" + std::u16string(bad) + u"\". A valid range is for example A1:A2");
    ExpectEngineError(
        [&] { file.AddLinkedImage(png, TXlsImgType::Png, At(12, 4, u"Bad"), u"Sheet1:Sheet2!A1:B2"); },
        TEngineError::RangeSpansSheets,
        u"This object doesn't support ranges spanning more than one sheet. Sheets Sheet1 and Sheet2 must be the same.");
    EXPECT_EQ(file.GetImageCount(), 2);
    // Rows and columns inserted or deleted on either sheet move the ranges that lie past them.
    constexpr std::int32_t ShiftRowsDown = 2, ShiftColsRight = 3;
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 1, ShiftRowsDown, 0, nullptr, 0, false);
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1, 1), 1, 1, 2, ShiftColsRight, 0, nullptr, 0, false);
    EXPECT_EQ(file.GetImageLinkedRange(2), u"$C$3");
    EXPECT_EQ(file.GetImageLinkedRange(1), u"Sheet2!$A$1:$B$3");
    file.DeleteRange(TXlsCellRange::Create(1, 1, 1, 1), ShiftColsRight);
    EXPECT_EQ(file.GetImageLinkedRange(2), u"$B$3");
    file.SetActiveSheetIndex(2);
    file.InsertAndCopyRange(TXlsCellRange::Create(2, 1, 2, 1), 2, 1, 1, ShiftRowsDown, 0, nullptr, 0, false);
    file.DeleteRange(TXlsCellRange::Create(1, 1, 1, 1), ShiftColsRight);
    file.SetActiveSheetIndex(1);
    EXPECT_EQ(file.GetImageLinkedRange(1), u"Sheet2!$A$1:$A$4");
    EXPECT_EQ(file.GetImageLinkedRange(2), u"$B$3");

    const std::filesystem::path saved = folder.Path / "camera.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    ASSERT_EQ(reopened.GetImageCount(), 2);
    EXPECT_EQ(reopened.GetImageLinkedRange(1), u"Sheet2!$A$1:$A$4");
    EXPECT_EQ(reopened.GetImageLinkedRange(2), u"$B$3");
    TXlsImgType type{};
    EXPECT_EQ(reopened.GetImageData(1, type), png);
}

// A fitted comment box starts where it was asked to, grows with the text's width and lines, and a
// fixed aspect ratio wraps one long line into a narrower, taller box.
TEST(XlsFileComments, AutofitCommentFollowsTheText) {
    if (!HasGraphicsFactory()) SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    const TClientAnchor start = TClientAnchor::Create(0, 3, 10, 2, 20, 4, 0, 3, 0);
    const std::u16string longLine(120, u'w');
    const TClientAnchor small = file.AutofitComment(TRichString(u"ok"), 0, 1.6, 1.2, start);
    const TClientAnchor wide = file.AutofitComment(TRichString(longLine), 0, 1.6, 1.2, start);
    const TClientAnchor tall =
        file.AutofitComment(TRichString(u"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl"), 0, 1.6, 1.2, start);
    const TClientAnchor square = file.AutofitComment(TRichString(longLine), 1, 1, 1, start);
    for (const TClientAnchor& box : {small, wide, tall, square}) {
        EXPECT_EQ(box.Row1, 3);
        EXPECT_EQ(box.Col1, 2);
        EXPECT_EQ(box.GetDx1(), start.GetDx1());
    }
    EXPECT_GT(wide.Col2, small.Col2 + 3);
    EXPECT_EQ(wide.Row2, small.Row2);
    EXPECT_GT(tall.Row2, small.Row2 + 3);
    EXPECT_LT(square.Col2, wide.Col2);
    EXPECT_GT(square.Row2, wide.Row2);

    // The fitted box is the one the comment keeps.
    ICommentProperties properties = file.CreateStandardCommentProperties(4, 3);
    properties->SetAnchor(wide);
    file.SetComment(4, 3, TRichString(longLine), u"me", properties.get());
    EXPECT_EQ(file.GetCommentProperties(4, 3)->GetAnchor().Col2, wide.Col2);
    TXlsFile closed;
    ExpectEngineError([&] { closed.AutofitComment(TRichString(u"x"), 0, 1, 1, start); }, TEngineError::NoOpenFile,
                      u"There is no open file.");
}

namespace {

// A description of an object at the 1-based cells, of the OBJ type (-1: a shape of the shape type).
IObjectProperties Described(std::int32_t row, std::int32_t col, std::int32_t objectType, const std::u16string& name,
                            std::int32_t shapeType = 1) {
    IObjectProperties properties = TObjectProperties::CreateWithAnchor(Cells(row, col), name);
    properties->ShapeProperties = CreateShapeProperties();
    properties->ShapeProperties->ObjectType = objectType;
    properties->ShapeProperties->ShapeType = shapeType;
    return properties;
}

std::shared_ptr<TBlipFill> PictureFill(const std::vector<std::uint8_t>& bytes, TOptionalRelativeRect source = {}) {
    return std::make_shared<TBlipFill>(0, true, CreateBlip(TBlipCompression::None, u"image/png", u"red.png", bytes),
                                       nullptr, source);
}

} // namespace

// Objects described by their properties: controls with their state, list and links, a cropped picture from its
// picture fill and a group holding a picture and a shape; saved to xls, read back by the engine and LibreOffice.
TEST(XlsFileImages, ObjectsFromTheirDescriptionsSaveToXls) {
    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    const std::vector<std::uint8_t> png = Picture("picture.png");

    IObjectProperties check = Described(1, 3, 11, u"Check");
    check->CheckboxState = 1;
    check->LinkedCell = u"$A$1";
    check->Text = TDrawingRichString::FromString(u"Agree");
    EXPECT_EQ(file.AddObject(*check), 1);
    IObjectProperties combo = Described(3, 3, 20, u"Combo");
    combo->EnsureComboBoxProperties().ListRange = u"$A$2:$A$4";
    combo->ComboBoxProperties->Selection = 2;
    combo->LinkedCell = u"$B$1";
    file.AddObject(*combo);
    // An empty linked-cell text links nothing.
    IObjectProperties unlinked = Described(5, 3, 11, u"Unlinked");
    file.AddObject(*unlinked);

    IObjectProperties picture = Described(7, 3, -1, u"Picture");
    picture->ShapeProperties = nullptr;
    picture->BlipFill = PictureFill(png, TDrawingRelativeRect::Create(0.25, 0, 0, 0.5));
    EXPECT_EQ(file.AddObject(*picture), 4);

    IObjectProperties group = Described(10, 3, -1, u"Pair");
    group->ShapeProperties = nullptr;
    group->ChildExtent = TGroupPoint{1000, 1000};
    IObjectProperties inner = TObjectProperties::Create();
    inner->ShapeName = u"Inner";
    inner->Offset = {0, 0};
    inner->Extent = {500, 1000};
    inner->BlipFill = PictureFill(png);
    IObjectProperties oval = Described(0, 0, -1, u"Oval", 3);
    oval->SetAnchor(TClientAnchor());
    oval->Offset = {500, 0};
    oval->Extent = {500, 1000};
    group->Children = {inner, oval};
    EXPECT_EQ(file.AddObject(*group), 5);
    // A described anchor is needed at the top level.
    IObjectProperties nowhere = Described(1, 1, 11, u"Nowhere");
    nowhere->SetAnchor(TClientAnchor());
    ExpectEngineError([&] { file.AddObject(*nowhere); }, TEngineError::ParameterNull,
                      u"The parameter \"anchor\" cannot be null.");

    const std::filesystem::path saved = folder.Path / "described.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    ASSERT_EQ(reopened.GetObjectCount(), 5);
    EXPECT_EQ(reopened.GetCheckBoxState(1), 1);
    EXPECT_EQ(reopened.GetObjectLinkedCell(1), u"$A$1");
    EXPECT_EQ(reopened.GetObjectText(1).Value(), u"Agree");
    EXPECT_EQ(reopened.GetObjectInputRange(2), u"$A$2:$A$4");
    EXPECT_EQ(reopened.GetObjectLinkedCell(2), u"$B$1");
    EXPECT_EQ(reopened.GetObjectLinkedCell(3), u"");
    EXPECT_EQ(reopened.GetObjectName(4), u"Picture");
    TXlsImgType type{};
    ASSERT_GE(reopened.GetImageCount(), 1);
    EXPECT_EQ(reopened.GetImageData(1, type), png);
    EXPECT_EQ(reopened.GetImageProperties(1)->GetCropArea(), TCropArea::Create(0, 32768, 16384, 0));
    const auto pair = reopened.GetObjectProperties(5);
    ASSERT_EQ(pair->GetChildCount(), 2);
    EXPECT_EQ(pair->GetChild(1)->ShapeType, 75);
    EXPECT_EQ(pair->GetChild(2)->Name, u"Oval");

    // The controls and the picture save to xlsx too.
    const std::filesystem::path savedXlsx = folder.Path / "described.xlsx";
    file.SaveFileDefault(ToUtf16(savedXlsx.string()));
    TXlsFile fromXlsx;
    fromXlsx.OpenFileDefault(ToUtf16(savedXlsx.string()));
    // The drawing part comes before the controls there.
    std::int32_t checkAt = 0, comboAt = 0;
    for (std::int32_t i = 1; i <= fromXlsx.GetObjectCount(); ++i)
        (fromXlsx.GetObjectName(i) == u"Check" ? checkAt : fromXlsx.GetObjectName(i) == u"Combo" ? comboAt : i) = i;
    ASSERT_TRUE(checkAt && comboAt);
    EXPECT_EQ(fromXlsx.GetCheckBoxState(checkAt), 1);
    EXPECT_EQ(fromXlsx.GetObjectLinkedCell(checkAt), u"$A$1");
    EXPECT_EQ(fromXlsx.GetObjectInputRange(comboAt), u"$A$2:$A$4");
    ASSERT_GE(fromXlsx.GetImageCount(), 1);
    EXPECT_EQ(fromXlsx.GetImageData(1, type), png);

    SORVELIN_NEED_ORACLE("soffice-calc");
    EXPECT_EQ(ReadBack(saved, "links"), "checkbox Sheet1.A1\nlistbox Sheet1.B1 Sheet1.A2:Sheet1.A4\n");
    EXPECT_NE(ReadBack(saved).find("picture 6 2 c5a63097a593\n"), std::string::npos) << ReadBack(saved);
}

// An ActiveX control and an OLE object described by their properties get the OBJ records such objects
// have in xls: the control's class name, linked cell and list range in its picture formula, the
// object's program and its icon and auto-load options; with the parts that hold their data they are
// an ActiveX control and an embedded object, and a reopened file keeps their records as written.
TEST(XlsFileImages, ActiveXControlAndOleObjectFromTheirDescriptions) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    const std::vector<std::uint8_t> png = Picture("picture.png");
    const auto parts = std::make_shared<TPartsAndRelationships>();
    IObjectProperties control = Described(1, 3, 8, u"Control");
    control->ShapeProperties->IsActiveXControl = true;
    control->BlipFill = PictureFill(png);
    control->ProgId = u"Forms.ListBox.1";
    control->LinkedCell = u"$A$1";
    control->EnsureComboBoxProperties().ListRange = u"$B$1:$B$3";
    control->EmbeddedParts = parts;
    EXPECT_EQ(file.AddObject(*control), 1);
    IObjectProperties object = Described(5, 3, 8, u"Object");
    object->ShapeProperties->IsEmbeddedObject = true;
    object->BlipFill = PictureFill(png);
    object->ProgId = u"Package";
    object->DisplayAsIcon = true;
    object->AutoLoad = true;
    object->EmbeddedParts = parts;
    EXPECT_EQ(file.AddObject(*object), 2);
    EXPECT_TRUE(file.GetObjectProperties(1)->IsActiveXControl);
    EXPECT_FALSE(file.GetObjectProperties(1)->IsEmbeddedObject);
    EXPECT_TRUE(file.GetObjectProperties(2)->IsEmbeddedObject);
    EXPECT_EQ(file.GetObjectLinkedCell(1), u"$A$1");
    EXPECT_EQ(file.GetObjectInputRange(1), u"$B$1:$B$3");
    EXPECT_EQ(file.GetObjectName(2), u"Object");

    const std::filesystem::path saved = folder.Path / "embedded.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    const std::string records = ReadBack(saved, "objs");
    // Formula block, ptgTbl, ttb 3 and the class name's length in characters, then the name; the
    // control's place in its stream and key, its linked cell and list range; the object's storage number.
    EXPECT_EQ(records, "obj 8 2011 2 31 1e000500000000000200000000030f0000466f726d732e4c697374426f782e31"
                       "000000000000000000000000"
                       "0c00050000000000440000000000"
                       "100009000000000045000002000100010000\n"
                       "obj 8 6011 ffff 209 16000500000000000200000000030700005061636b616765"
                       "00000000\n");
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    ASSERT_EQ(reopened.GetObjectCount(), 2);
    const std::filesystem::path again = folder.Path / "again.xls";
    reopened.SaveFileDefault(ToUtf16(again.string()));
    EXPECT_EQ(ReadBack(again, "objs"), records);
    // LibreOffice opens the file and shows both objects at their cells, the OLE object with its picture.
    SORVELIN_NEED_ORACLE("soffice-calc");
    const std::string seen = ReadBack(saved);
    EXPECT_EQ(seen.rfind("picture 0 2 ", 0), 0u) << seen;
    EXPECT_NE(seen.find("\npicture 4 2 c5a63097a593\n"), std::string::npos) << seen;
    // A class name an OBJ record cannot hold adds nothing.
    control->ProgId = std::u16string(256, u'x');
    ExpectEngineError([&] { file.AddObject(*control); }, TEngineError::AdapterInternalError,
                      u"DevuRer: Internal Error");
    EXPECT_EQ(file.GetObjectCount(), 2);
}

// An ActiveX control and an OLE object made from their descriptions with the parts that hold their data save
// to xlsx as such: the control with its control part and binary part, the object with its data part (of the
// kind's name and type, as its parts give none), each with its preview and its VML shape; to xls with their
// data in the controls stream and in a storage. LibreOffice shows the control as the check box its data
// describes in both.
TEST(XlsFileImages, ActiveXControlAndOleObjectFromTheirDescriptionsSaveToXlsx) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    const std::vector<std::uint8_t> png = Picture("picture.png");
    // A check box's data: its class id, then what it saves.
    const std::string hex =
        "401dd28b42ecce119e0d00aa006002f3000240004001c080010000000400000001000080090000800d000080a701"
        "00008d010000314aff0e436865636b426f7831000000504b20506172616d6574657273e8ef0e00021800350000"
        "0005000080c300000000020000417269616c000000";
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        data.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n<ax:ocx "
        "ax:classid=\"{8BD21D40-EC42-11CE-9E0D-00AA006002F3}\" ax:persistence=\"persistStreamInit\" "
        "r:id=\"rId1\" xmlns:ax=\"http://schemas.microsoft.com/office/2006/activeX\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"/>";
    auto controlParts = std::make_shared<TPartsAndRelationships>();
    controlParts->Data = std::make_shared<const std::vector<std::uint8_t>>(xml.begin(), xml.end());
    controlParts->ContentType = u"application/vnd.ms-office.activeX+xml";
    controlParts->Relationship = {u"", u"../activeX/activeX1.xml",
                                  u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/control"};
    auto binary = std::make_unique<TPartsAndRelationships>();
    binary->Data = std::make_shared<const std::vector<std::uint8_t>>(data);
    binary->ContentType = u"application/vnd.ms-office.activeX";
    binary->Relationship = {u"rId1", u"activeX1.bin",
                            u"http://schemas.microsoft.com/office/2006/relationships/activeXControlBinary"};
    controlParts->AddChild(std::move(binary));
    IObjectProperties control = Described(1, 1, 8, u"Box");
    control->ShapeProperties->IsActiveXControl = true;
    control->BlipFill = PictureFill(png);
    control->ProgId = u"Forms.CheckBox.1";
    control->LinkedCell = u"$A$1";
    control->EmbeddedParts = controlParts;
    EXPECT_EQ(file.AddObject(*control), 1);
    const std::string objectBytes = "object data";
    auto objectParts = std::make_shared<TPartsAndRelationships>();
    objectParts->Data = std::make_shared<const std::vector<std::uint8_t>>(objectBytes.begin(), objectBytes.end());
    IObjectProperties object = Described(5, 3, 8, u"Object");
    object->ShapeProperties->IsEmbeddedObject = true;
    object->BlipFill = PictureFill(png);
    object->ProgId = u"Package";
    object->EmbeddedParts = objectParts;
    EXPECT_EQ(file.AddObject(*object), 2);

    const std::filesystem::path saved = folder.Path / "objects.xlsx";
    file.SaveFileDefault(ToUtf16(saved.string()));
    // The two previews are one picture: one media part.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileImagesTest/MadeObjectsProgram.py", saved),
              "oleObject Package oleObject application/vnd.openxmlformats-officedocument.oleObject object data "
              "unlinked image/png anchor shape same picture\n"
              "control Box control application/vnd.ms-office.activeX+xml {8BD21D40-EC42-11CE-9E0D-00AA006002F3} "
              "activeXControlBinary application/vnd.ms-office.activeX 112 $A$1 image/png anchor shape same picture\n"
              "media 1 different 1\n");
    // Saved as xls, the control's data goes into the controls stream, and the object's data (no compound
    // file) into a storage of its own as its native data.
    SORVELIN_NEED_ORACLE("python3-olefile");
    const std::filesystem::path xls = folder.Path / "objects.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack(
                  "XlsFileImagesTest/ActiveXControlAndOleObjectFromTheirDescriptionsSaveToXlsx.py", xls),
              hex + " 1 True\n");
    SORVELIN_NEED_ORACLE("soffice-calc");
    for (const char* name : {"objects.xlsx", "objects.xls"}) {
        std::string fods;
        ASSERT_TRUE(test::LibreOfficeFods(folder.Path, name, fods));
        EXPECT_NE(fods.find("<form:checkbox"), std::string::npos) << name << fods.substr(0, 3000);
    }
}

// An ActiveX control and an OLE object added without the parts that hold their data have nothing but their
// pictures to go in an xlsx: each is a picture of the drawing at its place, with its name and alternative
// text (an unnamed one named as an object), so the sheet shows what it showed. LibreOffice shows both.
TEST(XlsFileImages, ObjectsAddedWithoutTheirDataSaveToXlsxAsTheirPictures) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((std::filesystem::path(SORVELIN_FIXTURES) / "engine/xlsx/lo_book.xlsx").string()));
    const std::vector<std::uint8_t> png = Picture("picture.png");
    IObjectProperties control = Described(1, 3, 8, u"Box");
    control->ShapeProperties->IsActiveXControl = true;
    control->BlipFill = PictureFill(png);
    control->ProgId = u"Forms.CheckBox.1";
    control->AltText = u"A box to tick";
    EXPECT_EQ(file.AddObject(*control), 1);
    IObjectProperties object = Described(5, 2, 8, u"");
    object->ShapeProperties->IsEmbeddedObject = true;
    object->BlipFill = PictureFill(png);
    object->ProgId = u"Package";
    object->AltText = u"Data & more";
    EXPECT_EQ(file.AddObject(*object), 2);

    const std::filesystem::path saved = folder.Path / "objects.xlsx";
    file.SaveFileDefault(ToUtf16(saved.string()));
    // An unnamed object is named by its kind and its shape id.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileImagesTest/DrawingPicturesProgram.py", saved),
              "Box|A box to tick|2 0|4 1|image/png|bc1978a6251f\n"
              "Object 1026|Data & more|1 4|3 5|image/png|bc1978a6251f\n"
              "objects 0\n");
    // Read back, they are the pictures the file holds.
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(saved.string()));
    ASSERT_EQ(back.GetImageCount(), 2);
    TXlsImgType type{};
    EXPECT_EQ(back.GetImageData(2, type), png);
    std::int32_t xf = 0;
    EXPECT_EQ(back.GetCellValue(1, 1, xf).StringValueText(), u"Name");
    SORVELIN_NEED_ORACLE("soffice-calc");
    std::string fods;
    ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "objects.xlsx", fods));
    EXPECT_EQ(test::Occurrences(fods, "<draw:frame"), 2u) << fods.substr(0, 3000);
}

// An OLE object added with the part that holds its data (here a workbook package) is saved in xls with
// that data in the storage its OBJ record names: the package in its "Package" stream, under a
// description naming the program. LibreOffice finds the object there.
TEST(XlsFileImages, AddedOleObjectSavesItsDataInAStorage) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    const std::filesystem::path package = std::filesystem::path(SORVELIN_FIXTURES) / "engine/xlsx/ole_objects.xlsx";
    std::ifstream in(package, std::ios::binary);
    const auto parts = std::make_shared<TPartsAndRelationships>();
    parts->Data = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                    std::istreambuf_iterator<char>());
    IObjectProperties object = Described(2, 2, 8, u"Workbook");
    object->ShapeProperties->IsEmbeddedObject = true;
    object->BlipFill = PictureFill(Picture("picture.png"));
    object->ProgId = u"Excel.Sheet.12";
    object->EmbeddedParts = parts;
    file.AddObject(*object);
    const std::filesystem::path saved = folder.Path / "embedded.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileImagesTest/AddedOleObjectSavesItsDataInAStorage.py",
                                                saved.string(), package.string()),
              "1 True True 00020830-0000-0000-C000-000000000046\n");
    SORVELIN_NEED_ORACLE("soffice-calc");
    std::string fods;
    ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "embedded.xls", fods));
    EXPECT_NE(fods.find("<draw:object"), std::string::npos) << fods.substr(0, 3000);
}

// What an object's properties say of its text and geometry, for shapes an xlsx file brought and for a shape
// added here; changed texts save to xlsx and to xls. A plain text keeps the font the text started with; a
// check box's text without a font shows in Tahoma 8.
TEST(XlsFileImages, ObjectTextAndGeometryAreReadAndChanged) {
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(
        ToUtf16((std::filesystem::path(SORVELIN_FIXTURES) / "engine/drawing/lo_shapes.xlsx").string()));
    std::int32_t box = 0, start = 0, end = 0;
    for (std::int32_t i = 1; i <= file.GetObjectCount(); ++i) {
        const std::u16string name = file.GetObjectName(i);
        (name == u"Red box" ? box : name == u"Start" ? start : name == u"End" ? end : i) = i;
    }
    ASSERT_TRUE(box && start && end);
    const auto red = file.GetObjectProperties(box);
    EXPECT_EQ(red->Text.GetText(), u"First line\nSecond line");
    ASSERT_TRUE(red->Geometry);
    EXPECT_EQ(red->Geometry->GetName(), u"rect");
    EXPECT_EQ(file.GetObjectProperties(start)->Geometry->GetName(), u"ellipse");
    EXPECT_EQ(file.GetObjectProperties(end)->Geometry->GetName(), u"roundRect");

    file.SetObjectText(start, u"", TRichString(u"Changed"));
    EXPECT_EQ(file.GetObjectProperties(start)->Text.GetText(), u"Changed");
    const std::filesystem::path xlsx = folder.Path / "changed.xlsx";
    const std::filesystem::path xls = folder.Path / "changed.xls";
    file.SaveFileDefault(ToUtf16(xlsx.string()));
    file.SaveFileDefault(ToUtf16(xls.string()));
    TXlsFile fromXlsx;
    fromXlsx.OpenFileDefault(ToUtf16(xlsx.string()));
    EXPECT_EQ(fromXlsx.GetObjectText(start).Value(), u"Changed");

    // Fonts of a new text.
    TXlsFile added;
    added.NewFile(1, TExcelFileFormat::v2019);
    TDvrFont bold = TDvrFont::InitDefault();
    bold.Style = TDvrFontStyle::Bold;
    const TRTFRun run = TRTFRun::Create(0, bold);
    added.AddAutoShape(1, Cells(1, 1), TRichString::CreateWithRuns(u"Bold", std::span<const TRTFRun>(&run, 1)), u"");
    added.SetObjectText(1, u"", TRichString(u"Plain"));
    const TRichString kept = added.GetObjectText(1);
    ASSERT_GE(kept.RunCount(), 1);
    EXPECT_EQ(kept.GetRTFRun(0).FirstChar, 0);
    EXPECT_EQ(kept.GetRTFRun(0).Font.Style & TDvrFontStyle::Bold, TDvrFontStyle::Bold);
    added.AddCheckBox(Cells(4, 1), TRichString(u"Tick"), 0, u"");
    const TRichString tick = added.GetObjectText(2);
    ASSERT_GE(tick.RunCount(), 1);
    EXPECT_EQ(tick.GetRTFRun(0).Font.Name, u"Tahoma");
    EXPECT_EQ(tick.GetRTFRun(0).Font.Size20, 160);

    SORVELIN_NEED_ORACLE("soffice-calc");
    EXPECT_NE(ReadBack(xls, "shapes").find("shape Changed\n"), std::string::npos) << ReadBack(xls, "shapes");
}

// A described shape's text insets and anchoring, its click hyperlink and the adjust value an arrow needs stored
// reach the saved xls.
// A slicer or timeline from an xlsx drawing stands in a white, outlined shape that says what it is; the shape is
// not reported as shown, keeps the frame's content, and its text and colours save to xls.
TEST(XlsFileImages, SlicerAndTimelineStandInShapes) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    struct TCase {
        std::int32_t Kind;
        const char16_t* Starts;
    };
    const TCase cases[] = {{2, u"This shape represents a slicer. "},
                           {3, u"This shape represents a table slicer. "},
                           {4, u"Timeline: Works in Excel or higher."}};
    for (const TCase& c : cases) {
        IObjectProperties frame = Described(2 + 5 * c.Kind, 2, -1, u"Frame");
        frame->ObjectExtension = std::make_unique<TXlsxObjectExtension>(u"<sle:slicer name=\"S\"/>", c.Kind);
        file.AddObject(*frame);
    }
    IObjectProperties chart = Described(30, 2, -1, u"Web");
    chart->ObjectExtension = std::make_unique<TXlsxObjectExtension>(u"<we:webextension/>", 5);
    file.AddObject(*chart);
    ASSERT_EQ(file.GetObjectCount(), 4);
    for (std::int32_t i = 1; i <= 3; ++i) {
        EXPECT_TRUE(file.GetObjectText(i).Value().starts_with(cases[i - 1].Starts)) << i;
        EXPECT_FALSE(file.GetObjectProperties(i)->Visible) << i;
        const TMsObj* data = SheetDrawing(file).ObjectData(i - 1, u"");
        ASSERT_NE(data, nullptr);
        ASSERT_NE(data->GetExtension(), nullptr);
        EXPECT_EQ(data->GetExtension()->Kind, cases[i - 1].Kind);
    }
    EXPECT_EQ(file.GetObjectText(4).Value(), u"");
    EXPECT_TRUE(file.GetObjectProperties(4)->Visible);

    TempFolder folder;
    const std::filesystem::path saved = folder.Path / "standins.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    EXPECT_TRUE(reopened.GetObjectText(3).Value().starts_with(u"Timeline"));
    const TEscherOPTRecord* options = SheetDrawing(reopened).FindObjectOptions(0, u"");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetInt(0x0181, -1), 0xFFFFFF) << "white fill";
}

TEST(XlsFileImages, DescribedShapeSavesItsTextBodyAndLink) {
    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    IObjectProperties arrow = Described(2, 2, -1, u"Arrow", 13);
    arrow->BodyPr = std::make_unique<TBodyPr>();
    arrow->BodyPr->LeftInset = 0;
    arrow->BodyPr->TextAnchor = 1;
    arrow->HyperlinkClick.Target = u"https://example.com/page";
    file.AddObject(*arrow);
    const std::filesystem::path saved = folder.Path / "arrow.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    const TEscherOPTRecord* options = SheetDrawing(reopened).FindObjectOptions(0, u"");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetInt(0x0081, -1), 0);
    EXPECT_EQ(options->GetInt(0x0087, -1), 1);
    EXPECT_EQ(options->GetInt(327, -1), 10800);
    EXPECT_EQ(options->GetHyperlink().Address, u"https://example.com/page");
    // The description read back holds the link.
    EXPECT_EQ(reopened.GetObjectProperties(1)->ShapeOptions->GetHyperlink(TShapeOption::pihlShape, {}).Target,
              u"https://example.com/page");
}

// A DrawingML outer shadow goes to xls as the shape's Office Art shadow (its colour, opacity and the offset its
// distance and direction give), which LibreOffice shows; a shape without effects keeps none. The shadowed
// pictures of a workbook Excel wrote keep their shadows in xls too.
TEST(XlsFileImages, OuterShadowsSaveToXls) {
    TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    IObjectProperties shadowed = Described(2, 2, -1, u"Shadowed");
    shadowed->EffectProperties = TEffectProperties::CreateFromXml(
        u"<a:effectLst><a:outerShdw blurRad=\"50800\" dist=\"127000\" dir=\"2700000\" rotWithShape=\"0\">"
        u"<a:srgbClr val=\"FF0000\"><a:alpha val=\"60000\"/></a:srgbClr></a:outerShdw></a:effectLst>");
    file.AddObject(*shadowed);
    file.AddObject(*Described(8, 2, -1, u"Plain"));
    const std::filesystem::path saved = folder.Path / "shadows.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));

    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(saved.string()));
    const TEscherOPTRecord* shadow = SheetDrawing(reopened).FindObjectOptions(0, u"");
    EXPECT_EQ(shadow->GetUInt(0x023F, 0) & 0x00020002, 0x00020002u);
    EXPECT_EQ(shadow->GetInt(0x0205, 0), 89803);
    EXPECT_EQ(shadow->GetInt(0x0206, 0), 89803);
    EXPECT_EQ(shadow->GetUInt(0x0201, 0), 0x0000FFu);
    EXPECT_NEAR(shadow->GetFixed(0x0204, 1), 0.6, 1e-4);
    EXPECT_EQ(SheetDrawing(reopened).FindObjectOptions(1, u"")->GetUInt(0x023F, 0) & 0x00020002, 0u);

    SORVELIN_NEED_ORACLE("soffice-calc");
    // 89803 EMU are 0.098 inch.
    EXPECT_EQ(ReadBack(saved, "shadows"), "custom-shape visible 0.098in 0.098in #ff0000 60%\n"
                                          "custom-shape - - - #000000 -\n");

    const std::filesystem::path excel =
        std::filesystem::path(SORVELIN_CORPUS) / "files" / "poi__ConditionalFormattingSamples.xlsx";
    if (!std::filesystem::exists(excel)) GTEST_SKIP() << "corpus missing";
    TXlsFile pictures;
    pictures.OpenFileDefault(ToUtf16(excel.string()));
    const std::filesystem::path converted = folder.Path / "pictures.xls";
    pictures.SaveFileDefault(ToUtf16(converted.string()));
    // Its 17 pictures cast a centred black shadow of 40% opacity; its other pictures and shapes cast none.
    const std::string lines = ReadBack(converted, "shadows");
    EXPECT_EQ(test::Occurrences(lines, "frame visible 0in 0in #000000 40%\n"), 17u);
    EXPECT_EQ(test::Occurrences(lines, "visible"), 17u);
    // Saved as xlsx from the xls, they cast them again, of the same opacity (without their blur, which the xls
    // does not hold).
    TXlsFile fromXls;
    fromXls.OpenFileDefault(ToUtf16(converted.string()));
    const std::filesystem::path back = folder.Path / "back.xlsx";
    fromXls.SaveFileDefault(ToUtf16(back.string()));
    SORVELIN_NEED_ORACLE("python3-lxml");
    const std::string outer = ReadBack(back, "outer");
    EXPECT_EQ(test::Occurrences(outer, " 0 0 000000 40000\n"), 17u) << outer;
    EXPECT_EQ(test::Occurrences(outer, " -\n"), test::Occurrences(outer, "\n") - 17) << outer;
}

// The Office Art shadows of LibreOffice's xls shapes and picture go to xlsx as outer shadows: the offset as
// distance and direction, the colour with the opacity as alpha. LibreOffice shows them there as it shows them in
// the xls, and the xlsx saved as xls again holds the shadows of the first file.
TEST(XlsFileImages, XlsShadowsSaveToXlsx) {
    TempFolder folder;
    const std::filesystem::path source = std::filesystem::path(SORVELIN_FIXTURES) / "engine/drawing/lo_shadows.xls";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    const std::filesystem::path xlsx = folder.Path / "shadows.xlsx";
    file.SaveFileDefault(ToUtf16(xlsx.string()));

    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(xlsx.string()));
    const std::filesystem::path xls = folder.Path / "again.xls";
    reopened.SaveFileDefault(ToUtf16(xls.string()));
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(xls.string()));
    ASSERT_EQ(SheetDrawing(again).ObjectCount(), 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        const TEscherOPTRecord* before = SheetDrawing(file).FindObjectOptions(i, u"");
        const TEscherOPTRecord* after = SheetDrawing(again).FindObjectOptions(i, u"");
        ASSERT_TRUE(before && after);
        const bool shadow = before->GetBool(0x023F, 0x2, false);
        EXPECT_EQ(after->GetBool(0x023F, 0x2, false), shadow) << i;
        if (!shadow) continue;
        EXPECT_EQ(after->GetUInt(0x0201, 0), before->GetUInt(0x0201, 0)) << i;
        EXPECT_NEAR(after->GetFixed(0x0204, 1), before->GetFixed(0x0204, 1), 1e-4) << i;
        EXPECT_NEAR(after->GetInt(0x0205, 0), before->GetInt(0x0205, 0), 1) << i;
        EXPECT_NEAR(after->GetInt(0x0206, 0), before->GetInt(0x0206, 0), 1) << i;
    }

    SORVELIN_NEED_ORACLE("python3-lxml");
    // 0.2 cm right and 0.1 cm down; 0.1 cm left and 0.3 cm down; none; 0.15 cm right and down.
    EXPECT_EQ(ReadBack(xlsx, "outer"), "Blue shadow 80498 1593903 0000FF 60022\n"
                                       "Grey shadow 113842 6506097 808080 -\n"
                                       "No shadow -\n"
                                       "Red shadow 76368 2700000 FF0000 40033\n");
    SORVELIN_NEED_ORACLE("soffice-calc");
    // LibreOffice reads the distance in whole hundredths of a millimetre, so its offsets may lie that much short.
    const auto shown = [](const std::filesystem::path& file) {
        std::vector<std::vector<std::string>> lines;
        std::istringstream in(ReadBack(file, "shadows"));
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            lines.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
        }
        return lines;
    };
    const auto inXlsx = shown(xlsx), inXls = shown(source);
    ASSERT_EQ(inXlsx.size(), 4u);
    ASSERT_EQ(inXls.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(inXlsx[i].size(), 6u);
        ASSERT_EQ(inXls[i].size(), 6u);
        EXPECT_EQ(inXlsx[i][1], inXls[i][1]) << i;
        if (inXls[i][1] != "visible") continue;
        for (std::size_t offset : {2u, 3u})
            EXPECT_NEAR(std::stod(inXlsx[i][offset]), std::stod(inXls[i][offset]), 0.0006) << i;
        EXPECT_EQ(inXlsx[i][4], inXls[i][4]) << i;
        EXPECT_EQ(inXlsx[i][5], inXls[i][5]) << i;
    }
}

// An xlsx file's OLE objects and controls become pictures of the sheets' drawings only for the time of an xls
// save: the pictures they bring leave the blip store afterwards, so saving twice writes the same blip store,
// each picture counted by the shapes that show it.
TEST(XlsFileImages, ObjectsOfAnXlsxSavedAsXlsLeaveNoPicturesBehind) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    // The sheet of activex_controls.xlsx has no drawing of its own: the save makes one for its controls.
    const std::pair<const char*, const char*> cases[] = {{"ole_objects.xlsx", "shapes 5 drawings 1 1 1 1 \n"},
                                                         {"activex_controls.xlsx", "shapes 4 drawings 1 1 1 1 \n"}};
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16((std::filesystem::path(SORVELIN_FIXTURES) / "engine/xlsx" / name).string()));
        const std::int32_t before = sorvelin::engine::TXlsFileInside::Workbook(file).BlipCount();
        const auto first = folder.Path / (std::string("first_") + name + ".xls");
        const auto second = folder.Path / (std::string("second_") + name + ".xls");
        file.SaveFileDefault(ToUtf16(first.string()));
        EXPECT_EQ(sorvelin::engine::TXlsFileInside::Workbook(file).BlipCount(), before);
        file.SaveFileDefault(ToUtf16(second.string()));
        const std::string counts = sorvelin::testing::PythonReadBack(
            "XlsFileImagesTest/ObjectsOfAnXlsxSavedAsXlsLeaveNoPicturesBehind.py", first);
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsFileImagesTest/ObjectsOfAnXlsxSavedAsXlsLeaveNoPicturesBehind.py", second),
                  counts);
        EXPECT_EQ(counts, expected);
    }
}

// An xls whose ActiveX control has a damaged anchor (column 65535) opens and saves in both formats:
// the damaged object may be left out, but the save goes on and the sheets and the other objects
// come through, as outside readers see them.
TEST(XlsFileImages, DamagedActiveXAnchorStillSavesInBothFormats) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    const std::filesystem::path source =
        std::filesystem::path(SORVELIN_FIXTURES) / "engine/xls/activex_damaged_anchor.xls";
    TempFolder folder;
    TXlsFile original;
    original.OpenFileDefault(ToUtf16(source.string()));
    const std::int32_t sheets = original.GetSheetCount();
    ASSERT_EQ(sheets, 2);
    std::vector<std::int32_t> objects;
    for (std::int32_t sheet = 1; sheet <= sheets; ++sheet) {
        original.SetActiveSheetIndex(sheet);
        objects.push_back(original.GetObjectCount());
    }
    for (const char* name : {"saved.xls", "saved.xlsx"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path out = folder.Path / name;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        try {
            file.SaveFileDefault(ToUtf16(out.string()));
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        TXlsFile back;
        back.OpenFileDefault(ToUtf16(out.string()));
        ASSERT_EQ(back.GetSheetCount(), sheets);
        for (std::int32_t sheet = 1; sheet <= sheets; ++sheet) {
            back.SetActiveSheetIndex(sheet);
            original.SetActiveSheetIndex(sheet);
            EXPECT_EQ(back.GetSheetName(sheet), original.GetSheetName(sheet));
            // At most the damaged control is gone.
            EXPECT_GE(back.GetObjectCount(), objects[static_cast<std::size_t>(sheet - 1)] - 1);
        }
    }
    // Outside readers take both files whole.
    const std::string names = "PK Parameters,Structure\n";
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileImagesTest/DamagedActiveXAnchorStillSavesInBothFormats.py",
                                                (folder.Path / "saved.xlsx").string()),
              "PK Parameters,Structure\n");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsFileImagesTest/DamagedActiveXAnchorStillSavesInBothFormats_2.py",
                                                (folder.Path / "saved.xls").string()),
              "PK Parameters,Structure\n");
}
