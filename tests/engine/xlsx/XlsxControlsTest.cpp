// Form controls of xlsx sheets: the "controls" element, the control-properties
// parts and the VML shapes load into the sheet drawing and are written back
// from it, also for controls that came from an xls file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/FileStream.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XlsxControls.h"
#include "engine/xlsx/XlsxPackageParts.h"
#include "engine/xlsx/XlsxVml.h"
#include "tests/support/Oracles.h"
#include "tests/support/PackageParts.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

namespace sorvelin::engine {
using sorvelin::engine::test::PartText;

namespace {

namespace fs = std::filesystem;

const fs::path Fixtures = fs::path(SORVELIN_SOURCE_DIR) / "tests/fixtures/engine";

fs::path SaveXlsx(TXlsFile& file, const fs::path& path) {
    file.SetUseRIdPrefix(true);
    file.SaveFileDefault(ToUtf16(path.string()));
    return path;
}

// The objects of the active sheet as "type text link state", 1-based, in order.
std::string Controls(TXlsFile& file) {
    std::string out;
    for (std::int32_t i = 1; i <= file.GetObjectCount(); ++i) {
        const auto properties = file.GetObjectProperties(i);
        out += std::to_string(properties ? properties->ObjectType : -1) + " '" + ToUtf8(file.GetObjectText(i).Value()) +
               "' '" + ToUtf8(file.GetObjectLinkedCell(i)) + "' " + std::to_string(file.GetCheckBoxState(i)) + "\n";
    }
    return out;
}

std::vector<std::string> Sorted(const std::string& lines) {
    std::vector<std::string> result;
    for (std::size_t from = 0, end; (end = lines.find('\n', from)) != std::string::npos; from = end + 1)
        result.push_back(lines.substr(from, end - from));
    std::sort(result.begin(), result.end());
    return result;
}

// LibreOffice's xlsx of a check box linked to A1 (checked) and a button: its VML shapes carry no
// shape ids, so they join the control elements in order; the link is only in the properties part.
TEST(XlsxControls, LibreOfficeControlsLoadAndSaveWithTheirPropertiesParts) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((Fixtures / "xlsx/controls_lo.xlsx").string()));
    const std::string expected = "11 'Tick me' 'Sheet1!$A$1' 1\n7 'Press' '' 2\n";
    ASSERT_EQ(Controls(file), expected);

    test::TempFolder folder;
    const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
    const std::string sheet = PartText(saved, u"/xl/worksheets/sheet1.xml");
    // No DrawingML twin of the controls stays behind: the sheet has no drawing part left.
    EXPECT_EQ(sheet.find("<drawing "), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<legacyDrawing r:id=\"rId1\" />"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<mc:Choice Requires=\"x14\"><controls>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("r:id=\"rId2\" name=\"Tick me\""), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("r:id=\"rId3\" name=\"Button 2\""), std::string::npos) << sheet;
    const std::string first = PartText(saved, u"/xl/ctrlProps/ctrlProp1.xml");
    EXPECT_NE(first.find("objectType=\"CheckBox\" checked=\"Checked\" fmlaLink=\"Sheet1!$A$1\" noThreeD=\"1\""),
              std::string::npos)
        << first;
    const std::string vml = PartText(saved, u"/xl/drawings/vmlDrawing1.vml");
    EXPECT_NE(vml.find("<x:Checked>1</x:Checked><x:FmlaLink>Sheet1!$A$1</x:FmlaLink>"), std::string::npos) << vml;
    // The caption in a font run of the workbook's font, as Excel writes it.
    EXPECT_NE(
        vml.find("<div style=\"text-align:center\"><font face=\"Sans\" size=\"200\" color=\"#000000\">Press</font>"
                 "</div>"),
        std::string::npos)
        << vml;

    TXlsFile again;
    again.OpenFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(Controls(again), expected);

    if (sorvelin::testing::HaveOracle("python3-openpyxl") && sorvelin::testing::HaveOracle("python3-lxml")) {
        const std::string listed = sorvelin::testing::PythonReadBack("XlsxControlsTest/CtrlPropsProgram.py", saved);
        EXPECT_NE(listed.find(" CheckBox Checked Sheet1!$A$1\n"), std::string::npos) << listed;
        EXPECT_NE(listed.find(" Button None None\n"), std::string::npos) << listed;
    }
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        // LibreOffice reads the saved controls as form controls, the check box linked and ticked.
        std::string fods;
        ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xlsx", fods));
        const std::size_t box = fods.find("<form:checkbox ");
        ASSERT_NE(box, std::string::npos) << fods.substr(0, 2000);
        const std::string tag = fods.substr(box, fods.find('>', box) - box);
        EXPECT_NE(tag.find("form:linked-cell=\"Sheet1.A1\""), std::string::npos) << tag;
        EXPECT_NE(tag.find("form:current-state=\"checked\""), std::string::npos) << tag;
        // LibreOffice names the button after its shape's number, which the drawing gives out anew.
        EXPECT_NE(fods.find("<form:button form:name=\"Button "), std::string::npos) << fods.substr(box, 3000);
    }
}

// An xls check box (LibreOffice's, linked to H1) goes into xlsx as a control with its
// properties part and VML shape, and comes back from it.
TEST(XlsxControls, AnXlsCheckBoxIsSavedAsAnXlsxControl) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((Fixtures / "drawing/lo_checkbox.xls").string()));
    const std::string before = Controls(file);
    ASSERT_EQ(before.rfind("11 'Tick' '$H$1' ", 0), 0u) << before;
    test::TempFolder folder;
    const fs::path saved = SaveXlsx(file, folder.Path / "checkbox.xlsx");
    EXPECT_NE(PartText(saved, u"/xl/ctrlProps/ctrlProp1.xml").find("objectType=\"CheckBox\""), std::string::npos);
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(saved.string()));
    // The controls come after the pictures of the drawing part now, as they lie above them.
    EXPECT_EQ(Sorted(Controls(again)), Sorted(before));
    if (sorvelin::testing::HaveOracle("python3-openpyxl") && sorvelin::testing::HaveOracle("python3-lxml")) {
        const std::string listed = sorvelin::testing::PythonReadBack("XlsxControlsTest/CtrlPropsProgram.py", saved);
        EXPECT_NE(listed.find(" CheckBox "), std::string::npos) << listed;
        EXPECT_NE(listed.find(" $H$1\n"), std::string::npos) << listed;
    }
}

// Controls made through the workbook object keep their kinds, names, scroll settings, input ranges
// and links through xlsx.
TEST(XlsxControls, ControlsOfEveryKindRoundTrip) {
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    auto at = [](std::int32_t row) { return TClientAnchor::Create(2, row, 0, 2, 0, row + 1, 0, 4, 0); };
    file.AddCheckBox(at(1), TRichString(u"Box"), 2, u"Mixed box");
    file.AddRadioButton(at(3), TRichString(u"Radio"), u"Option 1");
    file.AddListBox(at(5), u"List 1");
    file.SetObjectInputRange(3, u"", u"$A$1:$A$4");
    file.AddScrollBar(at(7), u"Scroll 1");
    file.SetObjectLinkedCell(4, u"", u"$B$2");
    file.SetObjectSpinValue(4, u"", 7);
    file.AddButton(at(9), TRichString(u"Two\nlines"), u"Button 1");
    test::TempFolder folder;
    const fs::path saved = SaveXlsx(file, folder.Path / "kinds.xlsx");
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(Controls(again), Controls(file));
    EXPECT_EQ(again.GetObjectInputRange(3), u"$A$1:$A$4");
    EXPECT_EQ(again.GetObjectSpinValue(4), 7);
    EXPECT_EQ(again.GetObjectName(2), u"Option 1");
    const std::string scroll = PartText(saved, u"/xl/ctrlProps/ctrlProp4.xml");
    EXPECT_NE(scroll.find("objectType=\"Scroll\""), std::string::npos) << scroll;
    EXPECT_NE(scroll.find("fmlaLink=\"$B$2\""), std::string::npos) << scroll;
    EXPECT_NE(scroll.find("val=\"7\""), std::string::npos) << scroll;
}

// OLE objects (an embedded workbook, a package shown as an icon) and an ActiveX button keep their
// elements, their embedded and ActiveX parts, their preview pictures and their VML shapes: an outside
// reader finds every part through the relationships, with the bytes it had; so does an Excel file
// of the older form (no compatibility blocks, no properties) from the corpus.
TEST(XlsxControls, OleObjectsAndActiveXControlsKeepTheirParts) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    std::vector<fs::path> files = {Fixtures / "xlsx/ole_objects.xlsx"};
    if (const fs::path excel = fs::path(SORVELIN_CORPUS) / "files/poi__WithEmbeded.xlsx"; fs::exists(excel))
        files.push_back(excel);
    for (const fs::path& source : files) {
        SCOPED_TRACE(source.string());
        const std::string before = sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectPartsProgram.py", source);
        ASSERT_NE(before.find("\noleObject "), std::string::npos) << before;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        test::TempFolder folder;
        const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectPartsProgram.py", saved), before);
        // Saved once more from what was saved: nothing is lost on the way either.
        TXlsFile again;
        again.OpenFileDefault(ToUtf16(saved.string()));
        const fs::path twice = SaveXlsx(again, folder.Path / "twice.xlsx");
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectPartsProgram.py", twice), before);
        if (sorvelin::testing::HaveOracle("xmllint")) {
            const std::string vml = PartText(saved, u"/xl/drawings/vmlDrawing1.vml");
            std::ofstream(folder.Path / "part.vml", std::ios::binary) << vml;
            EXPECT_EQ(sorvelin::testing::RunProgram(
                          {sorvelin::testing::kXmllint, "--noout", (folder.Path / "part.vml").string()}),
                      "");
        }
    }
    test::TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((Fixtures / "xlsx/ole_objects.xlsx").string()));
    // The form control beside them still loads as one.
    EXPECT_EQ(Controls(file), "11 'Tick' '' 1\n");
    const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
    const std::string sheet = PartText(saved, u"/xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<oleObject progId=\"Package\" dvAspect=\"DVASPECT_ICON\" shapeId=\""), std::string::npos)
        << sheet;
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        // LibreOffice opens the file and shows the objects by their preview pictures, as it does the original's.
        std::string fods;
        ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xlsx", fods));
        EXPECT_NE(fods.find("with objects"), std::string::npos) << fods.substr(0, 2000);
        const std::size_t pictures = test::Occurrences(fods, "<draw:image draw:mime-type=\"image/png\"");
        EXPECT_EQ(pictures, 3u);
    }
}

// The stand-ins a spreadsheet program puts in the drawing part for its OLE objects and controls (Python's file made
// so, and the corpus's files of that program) name their objects' shapes as each save numbers them: a check box
// added takes the id of a control, whose own goes to another object; the stand-in of an object whose cells are
// deleted goes with it, the others follow their objects' cells. Saved twice; LibreOffice opens the file.
TEST(XlsxControls, StandInsOfObjectsNameTheirShapesAsSaved) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder folder;
    const fs::path source = Fixtures / "xlsx/object_placeholders.xlsx";
    ASSERT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/StandInsProgram.py", source), "sheet1.xml 4 4 ok\n");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    // The stand-ins are no objects of the sheet's: the rectangle and the form control are.
    EXPECT_EQ(file.GetObjectCount(), 2);
    file.AddCheckBox(TClientAnchor::Create(TDvrAnchorType::MoveAndResize, 20, 0, 1, 0, 21, 0, 2, 0),
                     TRichString(u"Added"), 1, u"");
    const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/StandInsProgram.py", saved), "sheet1.xml 5 4 ok\n");
    const std::string sheet = PartText(saved, u"/xl/worksheets/sheet1.xml");
    EXPECT_EQ(sheet.find("progId=\"Package\" dvAspect=\"DVASPECT_ICON\" shapeId=\"1026\""), std::string::npos) << sheet;

    TXlsFile again;
    again.OpenFileDefault(ToUtf16(saved.string()));
    // Two rows above everything, then the icon's rows deleted.
    again.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 1, 1, 2, 0, nullptr, 0, false);
    again.DeleteRange(TXlsCellRange::Create(13, 1, 16, 1), 2);
    const fs::path twice = SaveXlsx(again, folder.Path / "twice.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/StandInsProgram.py", twice), "sheet1.xml 4 3 ok\n");
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        std::string fods;
        EXPECT_TRUE(test::LibreOfficeFods(folder.Path, "twice.xlsx", fods));
    }

    for (const char* name : {"poi__58325_db.xlsx", "poi__mv-calculator-final-2-20-2013.xlsm"}) {
        const fs::path excel = fs::path(SORVELIN_CORPUS) / "files" / name;
        if (!fs::exists(excel)) continue;
        SCOPED_TRACE(name);
        const std::string expected = sorvelin::testing::PythonReadBack("XlsxControlsTest/StandInsProgram.py", excel);
        TXlsFile corpus;
        corpus.OpenFileDefault(ToUtf16(excel.string()));
        const fs::path first = SaveXlsx(corpus, folder.Path / (std::string("first_") + name));
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/StandInsProgram.py", first), expected);
        TXlsFile reread;
        reread.OpenFileDefault(ToUtf16(first.string()));
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/StandInsProgram.py",
                                                    SaveXlsx(reread, folder.Path / (std::string("second_") + name))),
                  expected);
    }
}

// Kept OLE objects and ActiveX controls follow inserted, deleted and moved rows and columns as the
// drawing's objects do, in their properties and in their VML shapes alike; one whose cells are
// deleted goes, with its parts.
TEST(XlsxControls, KeptObjectsFollowInsertedDeletedAndMovedCells) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder folder;
    const fs::path source = Fixtures / "xlsx/ole_objects.xlsx";
    ASSERT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectAnchorsProgram.py", source),
              "Excel.Sheet.12 3,1 6,8 vml 3,1 6,8\n"
              "Package 3,10 4,13 vml 3,10 4,13\n"
              "CommandButton1 8,1 10,3 vml 8,1 10,3\n");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    // Two rows above everything, then the icon's rows (now 13 to 16) deleted, then column B deleted.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 1, 1, 2, 0, nullptr, 0, false);
    file.DeleteRange(TXlsCellRange::Create(13, 1, 16, 1), 2);
    file.DeleteRange(TXlsCellRange::Create(1, 2, 1, 2), 3);
    const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectAnchorsProgram.py", saved),
              "Excel.Sheet.12 2,3 5,10 vml 2,3 5,10\n"
              "CommandButton1 7,3 9,5 vml 7,3 9,5\n");
    EXPECT_EQ(PartText(saved, u"/xl/embeddings/oleObject1.bin"), "");
    // The button's cells moved ten rows down take it with them.
    TXlsFile moved;
    moved.OpenFileDefault(ToUtf16(saved.string()));
    moved.MoveRange(TXlsCellRange::Create(4, 8, 6, 10), 14, 8, 0, false);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectAnchorsProgram.py",
                                                SaveXlsx(moved, folder.Path / "moved.xlsx")),
              "Excel.Sheet.12 2,3 5,10 vml 2,3 5,10\n"
              "CommandButton1 7,13 9,15 vml 7,13 9,15\n");
}

// Kept OLE objects and ActiveX controls of files Excel wrote, their anchors rewritten as other programs may
// write them (cells in the default namespace or under a prefix of their own, spaces and line breaks inside
// the tags and around the numbers, a comment holding an anchor's text, the anchor under another prefix with
// its attributes in single quotes, the VML client data under a prefix of its own), follow inserted rows:
// lxml reads the file, its save and the save after the rows went in, and finds every anchor two rows down.
TEST(XlsxControls, KeptObjectAnchorsFollowRowsWhateverTheirMarkup) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    struct TCase {
        const char* Name;
        const char* Rewritten;
        const char* FromFile; // how the objects moved from the file read
        const char* FromSave; // and from its save before the edit
    };
    const TCase cases[] = {
        // Three objects shown as icons, with properties and VML shapes (and one more shape on the second sheet).
        {"poi__58325_db.xlsx", "rewritten: 3 properties, 4 vml\n", "3: properties moved 2,0, vml moved 2,0\n",
         "3: properties moved 2,0, vml moved 2,0\n"},
        // Forty ActiveX check boxes of the older form, without properties; 27 of their shapes lie in a group that
        // places them, without an anchor of their own, and are saved each with its anchor.
        {"poi__45540_form_Footer.xlsx", "rewritten: 0 properties, 13 vml\n",
         "27: properties none, vml added\n13: properties none, vml moved 2,0\n",
         "40: properties none, vml moved 2,0\n"},
    };
    for (const TCase& c : cases) {
        const fs::path excel = fs::path(SORVELIN_CORPUS) / "files" / c.Name;
        if (!fs::exists(excel)) continue;
        SCOPED_TRACE(c.Name);
        test::TempFolder folder;
        const fs::path source = folder.Path / "rewritten.xlsx";
        ASSERT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/RewriteObjectAnchorMarkup.py", excel, source),
                  c.Rewritten);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        file.SetActiveSheetIndex(1);
        const fs::path plain = SaveXlsx(file, folder.Path / "plain.xlsx");
        file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 1, 1, 2, 0, nullptr, 0, false);
        const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectAnchorMoves.py", source, saved),
                  c.FromFile);
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectAnchorMoves.py", plain, saved), c.FromSave);
    }
}

// Copying cells copies the kept OLE objects and ActiveX controls lying on them, as the drawing's objects
// are copied: inserted copies, copies onto other cells, none when objects are left out; each copy is
// saved as an object of its own (its shape id, its parts).
TEST(XlsxControls, KeptObjectsAreCopiedWithTheirCells) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    const std::string originals = "Excel.Sheet.12 3,1 6,8 vml 3,1 6,8\n"
                                  "Package 3,10 4,13 vml 3,10 4,13\n";
    const std::string button = "CommandButton1 8,1 10,3 vml 8,1 10,3\n";
    struct TCase {
        std::int32_t DestRow, Count, InsertMode, CopyMode;
        std::string Anchors, Ids;
    };
    const TCase cases[] = {
        // Rows 2 to 15 inserted twice below themselves.
        {16, 2, 2, 0,
         originals +
             "Excel.Sheet.12 3,15 6,22 vml 3,15 6,22\nPackage 3,24 4,27 vml 3,24 4,27\n"
             "Excel.Sheet.12 3,29 6,36 vml 3,29 6,36\nPackage 3,38 4,41 vml 3,38 4,41\n" +
             button + "CommandButton1 8,15 10,17 vml 8,15 10,17\nCommandButton1 8,29 10,31 vml 8,29 10,31\n",
         "9 objects 9 ids 9 parts\n"},
        // Copied over the cells from row 31 on, nothing shifted.
        {31, 1, 0, 0,
         originals + "Excel.Sheet.12 3,30 6,37 vml 3,30 6,37\nPackage 3,39 4,42 vml 3,39 4,42\n" + button +
             "CommandButton1 8,30 10,32 vml 8,30 10,32\n",
         "6 objects 6 ids 6 parts\n"},
        {16, 1, 2, 3, originals + button, "3 objects 3 ids 3 parts\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.DestRow * 10 + c.CopyMode);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16((Fixtures / "xlsx/ole_objects.xlsx").string()));
        file.InsertAndCopyRange(TXlsCellRange::Create(2, 1, 15, 20), c.DestRow, 1, c.Count, c.InsertMode, c.CopyMode,
                                nullptr, 0, false);
        test::TempFolder folder;
        const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectAnchorsProgram.py", saved), c.Anchors);
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectIdsProgram.py", saved), c.Ids);
    }
}

// Copies over cells clear the destination of the kept OLE objects and ActiveX controls lying wholly in it, and
// a block copied over itself brings only its own objects, not the copies an earlier copy put inside it.
TEST(XlsxControls, CopiesOverCellsReplaceTheKeptObjectsThere) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    const std::string spreadsheet = "Excel.Sheet.12 3,1 6,8 vml 3,1 6,8\n";
    const std::string button = "CommandButton1 8,1 10,3 vml 8,1 10,3\n";
    struct TCase {
        const char* Name;
        TXlsCellRange Block;
        std::int32_t DestRow, Count;
        std::string Anchors, Ids;
    };
    const TCase cases[] = {
        // Empty cells over columns A to E: the icon (D11:E14) goes, the objects reaching further right stay.
        {"empty", TXlsCellRange::Create(40, 1, 60, 5), 1, 1, spreadsheet + button, "2 objects 2 ids 2 parts\n"},
        // Rows 2 to 15 twice from row 4 on: the icon, inside the cleared rows, gives way to its copies.
        {"itself", TXlsCellRange::Create(2, 1, 15, 20), 4, 2,
         spreadsheet +
             "Excel.Sheet.12 3,3 6,10 vml 3,3 6,10\nPackage 3,12 4,15 vml 3,12 4,15\n"
             "Excel.Sheet.12 3,17 6,24 vml 3,17 6,24\nPackage 3,26 4,29 vml 3,26 4,29\n" +
             button + "CommandButton1 8,3 10,5 vml 8,3 10,5\nCommandButton1 8,17 10,19 vml 8,17 10,19\n",
         "8 objects 8 ids 8 parts\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16((Fixtures / "xlsx/ole_objects.xlsx").string()));
        file.InsertAndCopyRange(c.Block, c.DestRow, 1, c.Count, 0, 0, nullptr, 0, false);
        test::TempFolder folder;
        const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectAnchorsProgram.py", saved), c.Anchors);
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectIdsProgram.py", saved), c.Ids);
    }
}

// The anchor rules on kept text: a shape that moves and sizes shrinks when rows inside it go and goes
// with its last cell; one that only moves keeps its size; one that does neither stays. An anchor that
// does not read is left as it is.
TEST(XlsxControls, KeptAnchorTextFollowsTheDrawingsRules) {
    auto vml = [](const std::u16string& flags, const std::u16string& anchor) {
        return u"<v:shape id=\"_x0000_s1025\"><x:ClientData ObjectType=\"Pict\">" + flags + u"<x:Anchor>" + anchor +
               u"</x:Anchor></x:ClientData></v:shape>";
    };
    auto properties = [](const std::u16string& attributes, std::int32_t row1, std::int32_t row2,
                         const std::u16string& rowOff2 = u"4") {
        return u"<objectPr><anchor" + attributes + u"><from><xdr:col>1</xdr:col><xdr:colOff>5</xdr:colOff><xdr:row>" +
               IntToStrInv(row1) + u"</xdr:row><xdr:rowOff>7</xdr:rowOff></from><to><xdr:col>3</xdr:col>" +
               u"<xdr:colOff>9</xdr:colOff><xdr:row>" + IntToStrInv(row2) + u"</xdr:row><xdr:rowOff>" + rowOff2 +
               u"</xdr:rowOff></to></anchor></objectPr>";
    };
    const std::u16string sized = u"1, 15, 2, 10, 3, 15, 6, 4";
    const std::u16string moveOnly = u"<x:MoveWithCells>False</x:MoveWithCells><x:SizeWithCells/>";
    const std::u16string fixed = u"<x:MoveWithCells/>";
    auto rows = [](std::int32_t top, std::int32_t bottom) {
        return TXlsCellRange::Create(top, 0, bottom, MaxColIndex());
    };
    struct TCase {
        std::u16string Xml;
        bool Vml;
        TXlsCellRange Range;
        std::int32_t Count;
        std::u16string Expected;
    };
    const TCase cases[] = {
        {vml(u"", sized), true, rows(0, 1), 1, vml(u"", u"1, 15, 4, 10, 3, 15, 8, 4")},
        {vml(u"", sized), true, rows(3, 4), -1, vml(u"", u"1, 15, 2, 10, 3, 15, 4, 4")},
        {vml(u"", sized), true, rows(5, 9), -1, vml(u"", u"1, 15, 2, 10, 3, 15, 5, 0")},
        {vml(u"", sized), true, rows(2, 6), -1, u""},
        {vml(moveOnly, sized), true, rows(0, 1), 1, vml(moveOnly, u"1, 15, 4, 10, 3, 15, 8, 4")},
        {vml(moveOnly, sized), true, rows(5, 9), -1, vml(moveOnly, sized)},
        {vml(fixed, sized), true, rows(0, 1), 1, vml(fixed, sized)},
        {vml(fixed, sized), true, rows(2, 6), -1, vml(fixed, sized)},
        {vml(u"", u"1, 15, 2, 10, 3, 15, 6"), true, rows(0, 1), 1, vml(u"", u"1, 15, 2, 10, 3, 15, 6")},
        {properties(u" moveWithCells=\"1\" sizeWithCells=\"1\"", 2, 6), false, rows(5, 9), -1,
         properties(u" moveWithCells=\"1\" sizeWithCells=\"1\"", 2, 5, u"0")},
        {properties(u" moveWithCells=\"1\"", 2, 6), false, rows(0, 0), 3, properties(u" moveWithCells=\"1\"", 5, 9)},
        {properties(u"", 2, 6), false, rows(0, 0), 3, properties(u"", 2, 6)},
        {properties(u" moveWithCells=\"1\"", 2, 6), false, rows(2, 6), -1, u""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(ToUtf8(c.Xml) + " " + std::to_string(c.Count));
        EXPECT_EQ(ToUtf8(ArrangeKeptObjectAnchor(c.Xml, c.Vml, c.Range, c.Count, 0)), ToUtf8(c.Expected));
    }
    // The column offsets of a deleted far column go to 0 with it, as the row ones do.
    EXPECT_EQ(
        ToUtf8(ArrangeKeptObjectAnchor(vml(u"", sized), true, TXlsCellRange::Create(0, 2, MaxRowIndex(), 4), 0, -1)),
        ToUtf8(vml(u"", u"1, 15, 2, 10, 2, 0, 6, 4")));
    // Moved cells take what lies inside them; what lies where they land goes.
    const TXlsCellRange block = TXlsCellRange::Create(2, 1, 6, 3);
    EXPECT_EQ(ToUtf8(MoveKeptObjectAnchor(vml(u"", sized), true, block, 12, 4)),
              ToUtf8(vml(u"", u"4, 15, 12, 10, 6, 15, 16, 4")));
    EXPECT_EQ(MoveKeptObjectAnchor(vml(u"", sized), true, TXlsCellRange::Create(20, 1, 24, 3), 2, 1), u"");
    EXPECT_EQ(MoveKeptObjectAnchor(vml(fixed, sized), true, block, 12, 4), vml(fixed, sized));
}

// A VML shape whose picture part the package lacks, and one whose picture id the part does not relate,
// are missing parts: the first fails the load under the missing-part action, and without it neither
// shape is kept (written back, it would name a picture that is not there).
TEST(XlsxControls, KeptShapesWithMissingPicturesAreReported) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder folder;
    const fs::path broken = folder.Path / "broken.xlsx";
    sorvelin::testing::PythonReadBack("XlsxControlsTest/KeptShapesWithMissingPicturesAreReported.py",
                                      Fixtures / "xlsx/ole_objects.xlsx", broken.string());
    ASSERT_TRUE(fs::exists(broken));
    TXlsFile strict;
    try {
        strict.OpenFileDefault(ToUtf16(broken.string()));
        FAIL() << "no error";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::PartMissing);
        EXPECT_NE(ToUtf8(e.Message()).find("/xl/media/gone.png"), std::string::npos) << ToUtf8(e.Message());
    }
    TXlsFile lenient;
    lenient.ErrorActions = 0;
    lenient.OpenFileDefault(ToUtf16(broken.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectAnchorsProgram.py",
                                                SaveXlsx(lenient, folder.Path / "saved.xlsx")),
              "Excel.Sheet.12 3,1 6,8 no shape\n"
              "Package 3,10 4,13 no shape\n"
              "CommandButton1 8,1 10,3 vml 8,1 10,3\n");
}

// The OLE objects an xls file embeds (storages beside the workbook stream, shown by their preview
// pictures) are saved as xlsx OLE objects: the storage as a compound file of its own, the preview,
// the anchor and a VML shape; the drawing part does not hold them as pictures too.
TEST(XlsxControls, OleObjectsAnXlsEmbedsBecomeXlsxOleObjects) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-olefile");
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"poi__WithEmbeddedObjects.xls",
         "sheet1.xml Word.Document.8 oleObject application/vnd.openxmlformats-officedocument.oleObject MBD001805CB "
         "image image/x-emf anchor shape image\n"
         "sheet1.xml Word.Document.8 oleObject application/vnd.openxmlformats-officedocument.oleObject MBD001805CA "
         "image image/x-emf anchor shape image\n"
         "drawing pictures 0\n"
         "media each once\n"},
        {"poi__excel_with_embeded.xls",
         "sheet1.xml Word.Document.8 oleObject application/vnd.openxmlformats-officedocument.oleObject MBD0000A3B7 "
         "image image/x-emf anchor shape image\n"
         "sheet1.xml PowerPoint.Show.8 oleObject application/vnd.openxmlformats-officedocument.oleObject MBD0000A3B6 "
         "image image/x-emf anchor shape image\n"
         "sheet1.xml Excel.Sheet.8 oleObject application/vnd.openxmlformats-officedocument.oleObject MBD0000A3B5 image "
         "image/x-emf anchor shape image\n"
         "sheet1.xml Excel.Sheet.8 oleObject application/vnd.openxmlformats-officedocument.oleObject MBD0000A3B4 image "
         "image/x-emf anchor shape image\n"
         "sheet1.xml PowerPoint.Show.8 oleObject application/vnd.openxmlformats-officedocument.oleObject MBD0000A3B3 "
         "image image/x-emf anchor shape image\n"
         "sheet1.xml Word.Document.8 oleObject application/vnd.openxmlformats-officedocument.oleObject MBD0000A3B2 "
         "image image/x-emf anchor shape image\n"
         "drawing pictures 0\n"
         "media each once\n"},
        {"poi__angelo.edu_content_files_19555-nsse-2011-multiyear-benchmark.xls",
         "sheet2.xml Word.Document.12 package application/vnd.openxmlformats-officedocument.wordprocessingml.document "
         "MBD00004772 package image image/x-emf anchor shape image\n"
         "sheet4.xml Word.Document.12 package application/vnd.openxmlformats-officedocument.wordprocessingml.document "
         "MBD00004771 package image image/x-emf anchor shape image\n"
         "sheet6.xml Word.Document.12 package application/vnd.openxmlformats-officedocument.wordprocessingml.document "
         "MBD00004770 package image image/x-emf anchor shape image\n"
         "drawing pictures 9\n"
         "media each once\n"},
    };
    for (const auto& [name, expected] : cases) {
        const fs::path source = corpus / name;
        if (!fs::exists(source)) GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        test::TempFolder folder;
        const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsObjectsProgram.py", source.string(), saved.string()),
            expected);
        // Every link of the drawing and VML parts holds, the previews beside the drawing's own pictures.
        const std::string links = sorvelin::testing::RunProgram(
            {sorvelin::testing::kPython3, (Fixtures / "drawing/media_links.py").string(), saved.string()});
        EXPECT_EQ(links.rfind("media ", 0), 0u) << links;
        if (name == cases.front().first && sorvelin::testing::HaveOracle("soffice-calc")) {
            // LibreOffice opens the file and shows each object once, by its preview picture (as it shows the OLE
            // objects of packages other programs write).
            std::string fods;
            ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xlsx", fods));
            const std::size_t frames = test::Occurrences(fods, "<draw:frame");
            EXPECT_EQ(frames, 2u) << fods.substr(0, 3000);
        }
        // The workbook still saves as xls with its objects, as it was read.
        file.SaveFileDefault(ToUtf16((folder.Path / "again.xls").string()));
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsxControlsTest/OleObjectsAnXlsEmbedsBecomeXlsxOleObjects.py",
                                              folder.Path / "again.xls"),
            sorvelin::testing::PythonReadBack("XlsxControlsTest/OleObjectsAnXlsEmbedsBecomeXlsxOleObjects.py", source));
    }
}

// ShownObjectsProgram's lines for what LibreOffice shows of the xls file (copied into the folder) and of
// "saved.xlsx" in the folder; "no conversion" when it cannot convert either.
std::string ShownBySourceAndSaved(const fs::path& folder, const fs::path& source) {
    fs::copy_file(source, folder / "source.xls");
    std::string fods;
    if (!test::LibreOfficeFods(folder, "source.xls", fods) || !test::LibreOfficeFods(folder, "saved.xlsx", fods))
        return "no conversion";
    return sorvelin::testing::PythonReadBack("XlsxControlsTest/ShownObjectsProgram.py",
                                             (folder / "lo/source.fods").string(), (folder / "lo/saved.fods").string());
}

// LibreOffice's xls with two embedded objects inside groups (one in a group with a rectangle, one in a group
// with an ellipse that is grouped again with a rectangle): saved as xlsx, each object is an OLE object of its
// own with its storage, preview, anchor and VML shape placed where its groups put it, and each group holds a
// hidden shape naming that VML shape in the object's place. LibreOffice shows both objects where the xls has
// them, and the groups' other shapes.
TEST(XlsxControls, OleObjectsInsideGroupsOfAnXlsBecomeXlsxOleObjects) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-olefile");
    const fs::path source = Fixtures / "drawing/lo_grouped_ole.xls";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    test::TempFolder folder;
    const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
    const auto objects = [&](const fs::path& package) {
        return sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsObjectsProgram.py", source.string(),
                                                 package.string());
    };
    // The first object's storage names no program.
    const std::string expected =
        "sheet1.xml None oleObject application/vnd.openxmlformats-officedocument.oleObject MBDCBA84064 image "
        "image/x-emf anchor shape image\n"
        "sheet1.xml Word.Document.8 oleObject application/vnd.openxmlformats-officedocument.oleObject MBDCBA864B4 "
        "image image/x-emf anchor shape image\n"
        "drawing pictures 0\n"
        "media each once\n";
    EXPECT_EQ(objects(saved), expected);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/GroupedObjectsProgram.py", saved),
              "group(sp hidden object)\n"
              "group(group(hidden object sp) sp)\n"
              "None [2, 6, 4, 13] [2, 6, 4, 13] where its groups place it\n"
              "Word.Document.8 [1, 22, 3, 27] [1, 22, 3, 27] where its groups place it\n");
    EXPECT_EQ(sorvelin::testing::RunProgram(
                  {sorvelin::testing::kPython3, (Fixtures / "drawing/media_links.py").string(), saved.string()}),
              "media 2\n");

    // Read back and saved again, the objects and their groups stay as they were.
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(saved.string()));
    const fs::path again = SaveXlsx(back, folder.Path / "again.xlsx");
    EXPECT_EQ(objects(again), expected);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/GroupedObjectsProgram.py", again),
              sorvelin::testing::PythonReadBack("XlsxControlsTest/GroupedObjectsProgram.py", saved));

    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    EXPECT_EQ(ShownBySourceAndSaved(folder.Path, source), "objects 2 2 shapes 3 3\nnear\nnear\n");
}

// LibreOffice's xls with form controls inside groups (a check box in a group with a rectangle, a button in a
// group with an ellipse that is grouped again with a rectangle): saved as xlsx, each group keeps its shapes and
// holds a hidden shape naming its control's VML shape; the controls have their VML shapes and properties parts
// where their groups put them. Read back and saved again, the groups are the same. LibreOffice shows the
// controls and the shapes of both packages as it shows those of the xls.
TEST(XlsxControls, FormControlsInsideGroupsOfAnXlsStayInTheirGroups) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    const fs::path source = Fixtures / "drawing/lo_grouped_controls.xls";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    test::TempFolder folder;
    const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
    const std::string expected = sorvelin::testing::PythonReadBack("XlsxControlsTest/GroupedControlsProgram.py", saved);
    EXPECT_EQ(expected, "group(hidden Checkbox sp)\n"
                        "group(group(hidden Button sp) sp)\n"
                        "CheckBox Checkbox [2, 6, 4, 8] same cells\n"
                        "Button Button [1, 22, 3, 24] same cells\n");

    TXlsFile back;
    back.OpenFileDefault(ToUtf16(saved.string()));
    const fs::path again = SaveXlsx(back, folder.Path / "again.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/GroupedControlsProgram.py", again), expected);

    // A group that holds nothing but a control's hidden shape stays as read and names the control by the id
    // it gets.
    const fs::path lone = folder.Path / "lone.xlsx";
    sorvelin::testing::PythonReadBack("XlsxControlsTest/LoneControlGroupProgram.py", saved.string(), lone.string());
    TXlsFile loneBack;
    loneBack.OpenFileDefault(ToUtf16(lone.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/GroupedControlsProgram.py",
                                                SaveXlsx(loneBack, folder.Path / "lone_again.xlsx")),
              "group(hidden Checkbox)\n"
              "group(group(hidden Button sp) sp)\n"
              "CheckBox Checkbox [2, 6, 4, 8] same cells\n"
              "Button Button [1, 22, 3, 24] same cells\n");

    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    fs::copy_file(source, folder.Path / "source.xls");
    std::string fods;
    for (const char* name : {"source.xls", "saved.xlsx", "again.xlsx"})
        ASSERT_TRUE(test::LibreOfficeFods(folder.Path, name, fods)) << name;
    const auto shown = [&](const char* name) {
        return sorvelin::testing::PythonReadBack("XlsxControlsTest/ShownControlsProgram.py", folder.Path / "lo" / name);
    };
    EXPECT_EQ(shown("source.fods"), "controls 2 shapes 3 groups 3\n");
    EXPECT_EQ(shown("saved.fods"), shown("source.fods"));
    EXPECT_EQ(shown("again.fods"), shown("source.fods"));
}

// LibreOffice's xls files with form controls and with OLE objects inside groups, saved as xlsx, read back and
// saved as xls: each control or object is a member of the group it was in, placed in the group's box where the
// first xls placed it, and the controls keep their captions and the linked cell given to one on the way.
// LibreOffice shows the controls, objects, shapes and groups of the last xls as it shows those of the first.
TEST(XlsxControls, ObjectsInsideGroupsOfAnXlsxStayInTheirGroupsInXls) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    for (const char* name : {"lo_grouped_controls.xls", "lo_grouped_ole.xls"}) {
        SCOPED_TRACE(name);
        const fs::path source = Fixtures / "drawing" / name;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        test::TempFolder folder;
        const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
        TXlsFile back;
        back.OpenFileDefault(ToUtf16(saved.string()));
        // The check box takes a linked cell.
        for (std::int32_t i = 1; i <= back.GetObjectCount(); ++i)
            if (back.GetObjectText(i).Value() == u"Tick") back.SetObjectLinkedCell(i, u"", u"$B$2");
        const fs::path xls = folder.Path / "back.xls";
        back.SaveFileDefault(ToUtf16(xls.string()));
        const std::string shown = sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsGroupsProgram.py", xls);

        EXPECT_EQ(shown, sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsGroupsProgram.py", source));
        EXPECT_NE(shown.find("group"), std::string::npos) << shown;
        // The workbook read from the package is as it was: saved again as xlsx, its groups are the same.
        const fs::path again = SaveXlsx(back, folder.Path / "again.xlsx");
        if (name == std::string("lo_grouped_controls.xls")) {
            EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/GroupedControlsProgram.py", again),
                      sorvelin::testing::PythonReadBack("XlsxControlsTest/GroupedControlsProgram.py", saved));
            // Read back from the xls, the members are the controls with their captions and linked cells.
            TXlsFile last;
            last.OpenFileDefault(ToUtf16(xls.string()));
            std::string members;
            for (const std::u16string path : {u"\\1\\1", u"\\2\\1\\1"})
                members += ToUtf8(last.GetObjectText(1, path).Value()) + " '" +
                           ToUtf8(last.GetObjectLinkedCell(1, path)) + "'\n";
            EXPECT_EQ(members, "Tick '$B$2'\nPress ''\n");
            // A group that holds nothing but the check box's hidden shape is kept as read, which an xls cannot
            // hold: the check box stands on its own there, the other group keeps its button.
            const fs::path lone = folder.Path / "lone.xlsx";
            sorvelin::testing::PythonReadBack("XlsxControlsTest/LoneControlGroupProgram.py", saved.string(),
                                              lone.string());
            TXlsFile loneBack;
            loneBack.OpenFileDefault(ToUtf16(lone.string()));
            loneBack.SaveFileDefault(ToUtf16((folder.Path / "lone.xls").string()));
            EXPECT_EQ(
                sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsGroupsProgram.py", folder.Path / "lone.xls"),
                "group(group(Button sp) sp)\nCheckBox\nButton 0.00 0.45 0.57 1.00\nCheckBox no member\n");
        } else {
            EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/GroupedObjectsProgram.py", again),
                      sorvelin::testing::PythonReadBack("XlsxControlsTest/GroupedObjectsProgram.py", saved));
            EXPECT_EQ(
                sorvelin::testing::PythonReadBack("XlsxControlsTest/OleObjectsAnXlsEmbedsBecomeXlsxOleObjects.py", xls),
                sorvelin::testing::PythonReadBack("XlsxControlsTest/OleObjectsAnXlsEmbedsBecomeXlsxOleObjects.py",
                                                  source));
        }

        if (!sorvelin::testing::HaveOracle("soffice-calc")) continue;
        fs::copy_file(source, folder.Path / "source.xls");
        std::string fods;
        for (const char* doc : {"source.xls", "back.xls"})
            ASSERT_TRUE(test::LibreOfficeFods(folder.Path, doc, fods)) << doc;
        const fs::path first = folder.Path / "lo/source.fods", last = folder.Path / "lo/back.fods";
        if (name == std::string("lo_grouped_controls.xls")) {
            EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ShownControlsProgram.py", last),
                      "controls 2 shapes 3 groups 3\n");
            EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ShownControlCaptionsProgram.py", first),
                      "Tick None in a group\nPress None in a group\n");
            EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ShownControlCaptionsProgram.py", last),
                      "Tick Sheet1.B2 in a group\nPress None in a group\n");
        } else {
            EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ShownObjectsProgram.py", first.string(),
                                                        last.string()),
                      "objects 2 2 shapes 3 3\nnear\nnear\n");
        }
    }
}

// The ActiveX controls of an xls file (their data in its controls stream, shown by their preview pictures)
// are saved as xlsx ActiveX controls: a control part naming the class, the data as its binary part, the
// properties with the preview and anchor, and a VML shape showing the same preview; LibreOffice shows them
// as the controls they are.
TEST(XlsxControls, ActiveXControlsOfAnXlsBecomeXlsxControls) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-olefile");
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    const std::string checkBox = "control application/vnd.ms-office.activeX+xml {8BD21D40-EC42-11CE-9E0D-00AA006002F3} "
                                 "persistStreamInit activeXControlBinary application/vnd.ms-office.activeX data image "
                                 "image/x-emf anchor shape same picture\n";
    const struct {
        const char* Name;
        std::size_t Controls;
    } cases[] = {{"poi__46515.xls", 1}, {"poi__37376.xls", 10}};
    for (const auto& c : cases) {
        const fs::path source = corpus / c.Name;
        if (!fs::exists(source)) GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        test::TempFolder folder;
        const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
        const auto read = [&](const fs::path& package) {
            return Sorted(sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsControlsProgram.py", source.string(),
                                                            package.string()));
        };
        std::vector<std::string> lines = read(saved);
        // Read back and saved again, the package keeps its controls as they are.
        TXlsFile back;
        back.OpenFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(read(SaveXlsx(back, folder.Path / "again.xlsx")), lines);
        ASSERT_EQ(lines.size(), c.Controls + 1) << ::testing::PrintToString(lines);
        // Each preview once, the control's properties and its shape sharing it.
        const std::string media = lines.front();
        ASSERT_EQ(media.substr(0, 6), "media ");
        const std::size_t count = std::stoul(media.substr(6));
        EXPECT_EQ(media, "media " + std::to_string(count) + " different " + std::to_string(count));
        lines.erase(lines.begin());
        for (const std::string& line : lines) {
            const std::size_t name = line.find(" CheckBox");
            ASSERT_NE(name, std::string::npos) << line;
            EXPECT_EQ(line.substr(line.find(' ', name + 1) + 1) + "\n", checkBox);
        }

        if (!sorvelin::testing::HaveOracle("soffice-calc")) continue;
        std::string fods;
        ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xlsx", fods));
        const std::size_t boxes = test::Occurrences(fods, "<form:checkbox");
        EXPECT_EQ(boxes, c.Controls) << fods.substr(0, 3000);
    }
}

// An xls file whose OLE objects lack their storages, or whose ActiveX controls lack the stream of their data,
// saved as xlsx: each object is a picture of the drawing showing its preview at its place, and no sheet names
// an OLE object or control. LibreOffice shows the pictures.
TEST(XlsxControls, ObjectsAnXlsHoldsWithoutTheirDataBecomePictures) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    // The file with the named entry of its compound file renamed, so that the object's data is not found.
    const struct {
        const char* Name;
        std::u16string Entry;
        const char* Expected;
        std::size_t Shown;
    } cases[] = {
        {"poi__46515.xls", u"Ctls", "CheckBox1 2 True\nobjects 0\n", 1},
        {"poi__WithEmbeddedObjects.xls", u"MBD", "Picture 1025 2 True\nPicture 1026 7 True\nobjects 0\n", 2},
    };
    for (const auto& c : cases) {
        const fs::path source = fs::path(SORVELIN_CORPUS) / "files" / c.Name;
        if (!fs::exists(source)) GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(c.Name);
        std::ifstream in(source, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        std::string from;
        for (const char16_t ch : c.Entry)
            from += {static_cast<char>(ch), '\0'};
        std::string to = from;
        to[0] = 'Q';
        std::size_t renamed = 0;
        for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1), ++renamed)
            bytes.replace(at, from.size(), to);
        ASSERT_GT(renamed, 0u);
        test::TempFolder folder;
        const fs::path damaged = folder.Path / "damaged.xls";
        std::ofstream(damaged, std::ios::binary) << bytes;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(damaged.string()));
        const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
        EXPECT_EQ(sorvelin::testing::PythonReadBack(
                      "XlsxControlsTest/ObjectsAnXlsHoldsWithoutTheirDataBecomePictures.py", saved),
                  c.Expected);
        if (!sorvelin::testing::HaveOracle("soffice-calc")) continue;
        std::string fods;
        ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xlsx", fods));
        EXPECT_EQ(test::Occurrences(fods, "<draw:frame"), c.Shown) << fods.substr(0, 3000);
    }
}

// Saved in the Strict namespaces, the objects an xls file embeds (LibreOffice's, one on the sheet, two inside
// groups) are OLE objects of the package with their storages, previews and anchors as in a transitional save,
// related by the Strict types and with no VML part: each object's shape id names its preview picture in the
// drawing part. LibreOffice shows each object where the xls has it.
TEST(XlsxControls, StrictSavesKeepTheObjectsAnXlsEmbeds) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-olefile");
    const struct {
        const char* Name;
        const char* Expected;
        const char* Shown;
    } cases[] = {
        {"lo_linked_controls.xls",
         "sheet1.xml None oleObject application/vnd.openxmlformats-officedocument.oleObject MBDDD06B424 image "
         "image/x-emf anchor picture\n"
         "drawing pictures 1\n",
         // The file's two form controls are shapes of the drawing part in a Strict package, which LibreOffice
         // shows as such.
         "objects 1 1 shapes 0 2\nnear\n"},
        {"lo_grouped_ole.xls",
         "sheet1.xml None oleObject application/vnd.openxmlformats-officedocument.oleObject MBDCBA84064 image "
         "image/x-emf anchor picture\n"
         "sheet1.xml Word.Document.8 oleObject application/vnd.openxmlformats-officedocument.oleObject MBDCBA864B4 "
         "image image/x-emf anchor picture\n"
         "drawing pictures 2\n",
         "objects 2 2 shapes 3 3\nnear\nnear\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path source = Fixtures / "drawing" / c.Name;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        file.SetStrictOpenXml(true);
        test::TempFolder folder;
        const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
        // Each preview is both the drawing's picture and the object's, held by one media part.
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsObjectsProgram.py", source.string(), saved.string()),
            std::string(c.Expected) + "media each once\n");
        EXPECT_EQ(PartText(saved, u"/xl/drawings/vmlDrawing1.vml"), "");
        const std::string rels = PartText(saved, u"/xl/worksheets/_rels/sheet1.xml.rels");
        EXPECT_NE(rels.find("http://purl.oclc.org/ooxml/officeDocument/relationships/oleObject"), std::string::npos);
        EXPECT_EQ(rels.find("http://schemas.openxmlformats.org/officeDocument/"), std::string::npos) << rels;
        const std::string sheet = PartText(saved, u"/xl/worksheets/sheet1.xml");
        EXPECT_EQ(sheet.find("http://schemas.openxmlformats.org/drawingml/"), std::string::npos) << sheet;

        if (!sorvelin::testing::HaveOracle("soffice-calc")) continue;
        EXPECT_EQ(ShownBySourceAndSaved(folder.Path, source), c.Shown);
    }
}

// The OLE objects and controls a package keeps, saved in the other dialect, are written in that one: their
// relationship types, the namespaces their properties declare and those of their anchors. Strict and back.
TEST(XlsxControls, KeptObjectsTakeTheDialectOfTheSave) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    const auto expected = [](const std::string& d) {
        const std::string object = "oleObject " + d + " " + d + " objectPr image " + d + " " + d + "\n";
        return object + object + "control " + d + " " + d + " controlPr no image " + d + "\n" + "control " + d + " " +
               d + " controlPr image " + d + " " + d + "\n";
    };
    test::TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((Fixtures / "xlsx/ole_objects.xlsx").string()));
    file.SetStrictOpenXml(true);
    const fs::path strict = SaveXlsx(file, folder.Path / "strict.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/KeptObjectsTakeTheDialectOfTheSave.py", strict),
              expected("strict"));
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(strict.string()));
    back.SetStrictOpenXml(false);
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/KeptObjectsTakeTheDialectOfTheSave.py",
                                                SaveXlsx(back, folder.Path / "transitional.xlsx")),
              expected("transitional"));
}

// The cells that xls controls are tied to reach the package: LibreOffice's form controls (a check box linked
// to B5, a list box linked to B7 listing D1:D3) in their properties parts and VML shapes, and an ActiveX check
// box (the corpus's, linked to B3 by a script) in its properties and VML shape. LibreOffice reads the links
// back from the saved file.
TEST(XlsxControls, CellsXlsControlsAreLinkedToReachThePackage) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    const fs::path activeX = fs::path(SORVELIN_CORPUS) / "files/poi__46515.xls";
    if (!fs::exists(activeX)) GTEST_SKIP() << "no corpus";
    const struct {
        const char* Name;
        std::string Controls;
        std::vector<std::pair<std::u16string, std::string>> Parts;
        std::vector<std::string> Shown;
    } cases[] = {
        {"lo_linked_controls.xls",
         "11 '$B$5' ''\n18 '$B$7' '$D$1:$D$3'\n8 '' ''\n",
         {{u"/xl/ctrlProps/ctrlProp1.xml", "objectType=\"CheckBox\" checked=\"Mixed\" fmlaLink=\"$B$5\""},
          {u"/xl/ctrlProps/ctrlProp2.xml", "objectType=\"List\" dx=\"15\" fmlaLink=\"$B$7\" fmlaRange=\"$D$1:$D$3\""},
          {u"/xl/drawings/vmlDrawing1.vml", "<x:FmlaLink>$B$5</x:FmlaLink>"},
          {u"/xl/drawings/vmlDrawing1.vml", "<x:FmlaLink>$B$7</x:FmlaLink>"},
          {u"/xl/drawings/vmlDrawing1.vml", "<x:FmlaRange>$D$1:$D$3</x:FmlaRange>"}},
         {"form:linked-cell=\"Sheet1.B5\"", "form:linked-cell=\"Sheet1.B7\"",
          "form:source-cell-range=\"Sheet1.D1:Sheet1.D3\""}},
        {"activex.xls",
         "8 '$B$3' ''\n",
         {{u"/xl/worksheets/sheet1.xml", "altText=\"CheckBox1\" linkedCell=\"$B$3\""},
          {u"/xl/drawings/vmlDrawing1.vml", "<x:FmlaLink>$B$3</x:FmlaLink><x:CF>Pict</x:CF>"}},
         {"form:linked-cell=\"&apos;PK Parameters&apos;.B3\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempFolder folder;
        fs::path source = Fixtures / "drawing" / c.Name;
        if (c.Name == std::string("activex.xls")) {
            source = folder.Path / c.Name;
            sorvelin::testing::RunProgram({sorvelin::testing::kPython3,
                                           (Fixtures / "drawing/make_activex_linked.py").string(), activeX.string(),
                                           source.string()});
        }
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        std::string controls;
        for (std::int32_t i = 1; i <= file.GetObjectCount(); ++i)
            controls += std::to_string(file.GetObjectProperties(i)->ObjectType) + " '" +
                        ToUtf8(file.GetObjectLinkedCell(i)) + "' '" + ToUtf8(file.GetObjectInputRange(i)) + "'\n";
        EXPECT_EQ(controls, c.Controls);
        const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
        for (const auto& [part, text] : c.Parts) {
            const std::string xml = PartText(saved, part);
            EXPECT_NE(xml.find(text), std::string::npos) << text << "\n" << xml;
        }
        if (sorvelin::testing::HaveOracle("python3-lxml")) {
            // An outside reader finds the links where the package relates them.
            const std::string links = sorvelin::testing::PythonReadBack("XlsxControlsTest/ControlLinks.py", saved);
            EXPECT_EQ(links, c.Name == std::string("activex.xls") ? "control $B$3 None\n"
                                                                  : "CheckBox $B$5 None\nList $B$7 $D$1:$D$3\n");
        }
        if (!sorvelin::testing::HaveOracle("soffice-calc")) continue;
        std::string fods;
        ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xlsx", fods));
        for (const std::string& shown : c.Shown)
            EXPECT_NE(fods.find(shown), std::string::npos) << shown;
    }
}

// Objects on host-control shapes inside groups (LibreOffice's grouped objects with that shape type): with
// their data they are OLE objects of the package, the groups holding hidden shapes in their places; without
// it (their storages gone) they are the groups' pictures. Either way the groups and their other shapes are
// written, and LibreOffice shows every object and shape where the xls has them.
TEST(XlsxControls, GroupedObjectsOnHostShapesKeepTheirGroups) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    const fs::path source = Fixtures / "drawing/lo_grouped_ole.xls";
    std::ifstream in(source, std::ios::binary);
    const std::string original(std::istreambuf_iterator<char>(in), {});
    // The shape records of the picture frames become host-control shapes (type 75 to 201 in the record's
    // instance); the storages' names lose their prefix, so that no object finds its data.
    const auto replaced = [](std::string bytes, const std::string& from, const std::string& to) {
        for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
            bytes.replace(at, from.size(), to);
        return bytes;
    };
    const std::string hosts = replaced(original, "\xB2\x04\x0A\xF0", "\x92\x0C\x0A\xF0");
    ASSERT_NE(hosts, original);
    const struct {
        std::string Bytes;
        const char* Expected;
    } cases[] = {
        {hosts, "group(sp hidden)\ngroup(group(hidden sp) sp)\nobjects 2\n"},
        {replaced(hosts, std::string("M\0B\0D\0", 6), std::string("Q\0B\0D\0", 6)),
         "group(sp pic)\ngroup(group(pic sp) sp)\nobjects 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        test::TempFolder folder;
        const fs::path xls = folder.Path / "patched.xls";
        std::ofstream(xls, std::ios::binary) << c.Bytes;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(xls.string()));
        const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsxControlsTest/GroupedObjectsOnHostShapesKeepTheirGroups.py", saved),
            c.Expected);
        if (!sorvelin::testing::HaveOracle("soffice-calc")) continue;
        EXPECT_EQ(ShownBySourceAndSaved(folder.Path, source), "objects 2 2 shapes 3 3\nnear\nnear\n");
    }
}

// The OLE objects an xlsx package embeds are saved in an xls file as the objects it embeds: each
// a storage beside the workbook stream holding the embedded compound file, or the embedded package
// under its program's class, and a picture shape naming it. The save leaves the workbook as it was.
TEST(XlsxControls, XlsxOleObjectsBecomeXlsEmbeddedObjects) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-olefile");
    struct TCase {
        fs::path Source;
        std::string Expected;
        // Objects the xls file holds beyond the workbook's own (controls too), and those LibreOffice
        // shows as embedded objects.
        std::int32_t Added, LibreOfficeObjects;
    };
    std::vector<TCase> cases = {
        {Fixtures / "xlsx/ole_objects.xlsx",
         // The package object's data is no compound file: its storage holds it as native data.
         "1025 Excel.Sheet.12 package True\n1026 Package native 0003000C-0000-0000-C000-000000000046\n2 storages\n"
         "'with objects'\n",
         3, 2}};
    if (const fs::path excel = fs::path(SORVELIN_CORPUS) / "files/poi__WithEmbeded.xlsx"; fs::exists(excel))
        cases.push_back({excel,
                         "1025 Worksheet storage\n1026 Package storage\n2 storages\n"
                         "'This is a simple excel document, with two embeded files in it'\n",
                         2, 2});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Source.string());
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(c.Source.string()));
        const std::int32_t objects = file.GetObjectCount();
        test::TempFolder folder;
        const fs::path xls = folder.Path / "saved.xls";
        file.SaveFileDefault(ToUtf16(xls.string()));
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsxObjectsInXlsProgram.py", c.Source.string(),
                                                    xls.string()),
                  c.Expected);
        // Read back here, each object is a picture shape whose OBJ names its storage.
        TXlsFile back;
        back.OpenFileDefault(ToUtf16(xls.string()));
        EXPECT_EQ(back.GetObjectCount(), objects + c.Added);
        if (c.Source == cases.front().Source) {
            // Saved as xlsx again, the package object's data comes back in its native stream.
            const fs::path backXlsx = SaveXlsx(back, folder.Path / "back.xlsx");
            EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsxOleObjectsBecomeXlsEmbeddedObjects.py",
                                                        c.Source.string(), backXlsx.string()),
                      "True\n");
        }
        // The workbook is as it was: no shapes were left behind, and it still saves its objects to xlsx.
        EXPECT_EQ(file.GetObjectCount(), objects);
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectPartsProgram.py",
                                                    SaveXlsx(file, folder.Path / "saved.xlsx")),
                  sorvelin::testing::PythonReadBack("XlsxControlsTest/ObjectPartsProgram.py", c.Source));
        if (sorvelin::testing::HaveOracle("soffice-calc")) {
            // LibreOffice opens the xls file and finds the objects as embedded objects.
            std::string fods;
            ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xls", fods));
            const std::int32_t found = static_cast<std::int32_t>(test::Occurrences(fods, "<draw:object"));
            EXPECT_EQ(found, c.LibreOfficeObjects) << fods.substr(0, 3000);
        }
    }
}

// An xlsx package's ActiveX controls are saved in an xls file as its controls: data kept in a
// stream goes into the controls stream at the place its OBJ record gives, data kept in a storage
// into a storage of its own, each with its class name (and linked cell); a control whose properties
// are written out in its part has no data an xls file holds and shows as its preview picture. Read
// back, the xls file's controls go to a package again with the data they had.
TEST(XlsxControls, XlsxActiveXControlsBecomeXlsControls) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-olefile");
    const fs::path source = Fixtures / "xlsx/activex_controls.xlsx";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    const std::int32_t objects = file.GetObjectCount();
    test::TempFolder folder;
    const fs::path xls = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsxControlsInXlsProgram.py", source.string(),
                                                xls.string()),
              "Forms.CommandButton.1 storage same data not linked\n"
              "Forms.CommandButton.1 stream same data linked\n"
              "'with controls'\n");
    // The workbook is as it was, and saved twice the controls stream does not grow.
    EXPECT_EQ(file.GetObjectCount(), objects);
    const fs::path twice = folder.Path / "twice.xls";
    file.SaveFileDefault(ToUtf16(twice.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsxActiveXControlsBecomeXlsControls.py", twice),
              sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsxActiveXControlsBecomeXlsControls.py", xls));

    TXlsFile back;
    back.OpenFileDefault(ToUtf16(xls.string()));
    const fs::path again = SaveXlsx(back, folder.Path / "again.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsxControlsAgainProgram.py", source.string(),
                                                again.string()),
              "CommandButton1 persistStreamInit same data\n"
              "CommandButton2 persistStorage same data\n");
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        std::string fods;
        ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xls", fods));
        // LibreOffice shows the control kept in the stream as the button it is (with its caption), the
        // one kept in a storage as its picture, and the check box as the picture it is now.
        EXPECT_EQ(test::Occurrences(fods, "<form:button"), 1u) << fods.substr(0, 3000);
        EXPECT_NE(fods.find("form:label=\"Press\""), std::string::npos);
        EXPECT_EQ(test::Occurrences(fods, "<draw:image"), 2u);
        EXPECT_NE(fods.find("draw:name=\"CheckBox2\""), std::string::npos);
    }
}

// An xlsx package's OLE object linked to a document outside it is saved in an xls file as a linked
// object: its picture formula names the item of the external book that leads to the document (an
// OLE link), and the object shows its preview; read back, the file has the object.
TEST(XlsxControls, XlsxLinkedObjectsBecomeXlsLinkedObjects) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-olefile");
    const fs::path source = Fixtures / "xlsx/linked_object.xlsx";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    const std::int32_t objects = file.GetObjectCount();
    test::TempFolder folder;
    const fs::path xls = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsLinksProgram.py", xls),
              "'with a link'\nbook linked.docx\nname ole\n"
              "picture formula 0x59 object no dde\n");
    EXPECT_EQ(file.GetObjectCount(), objects);
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(back.GetObjectCount(), objects + 1);
}

// An OLE object whose link names an external book the workbook does not have cannot be a linked
// object of an xls file: it is saved as the picture it shows, where it lay.
TEST(XlsxControls, UnreadableLinksKeepTheirPictureInXls) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-olefile");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((Fixtures / "xlsx/linked_object_unread.xlsx").string()));
    test::TempFolder folder;
    const fs::path xls = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));
    // The workbook keeps its external book; the object is a plain picture.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/XlsLinksProgram.py", xls),
              "'with a link'\nbook linked.docx\nname ole\npicture\n");
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(xls.string()));
    ASSERT_EQ(back.GetObjectCount(), 1);
    const TClientAnchor anchor = back.GetObjectAnchor(1);
    EXPECT_EQ(std::vector<std::int32_t>({anchor.Row1, anchor.Col1, anchor.Row2, anchor.Col2}),
              std::vector<std::int32_t>({2, 3, 7, 6}));
}

namespace {

// The first group of a flat ODF document, from its start tag to its end tag (groups inside it aside).
std::string OnlyGroup(const std::string& fods) {
    const std::size_t group = fods.find("<draw:g");
    if (group == std::string::npos) return {};
    return fods.substr(group, fods.find("</draw:g>", group) - group);
}

} // namespace

// The check boxes of a workbook another program wrote keep their settings as text only: saved as
// xls, each one that has a place on the sheet shows as its preview picture under its own name. The
// file keeps no control data it could not write (no controls stream), xlrd reads it, and
// LibreOffice shows the pictures. The 27 a group of the legacy drawing holds are members of a group
// in xls, as the members of a group of the drawing part are (before, they stood on their own).
TEST(XlsxControls, PropertyBagControlsOfAFileShowAsPictures) {
    SORVELIN_NEED_ORACLE("python3-xlrd");
    SORVELIN_NEED_ORACLE("python3-olefile");
    const fs::path source = fs::path(SORVELIN_CORPUS) / "files" / "poi__45540_form_Footer.xlsx";
    if (!fs::exists(source)) GTEST_SKIP() << "no corpus";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    test::TempFolder folder;
    const fs::path xls = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));
    // Pictures without picture formula (the logo and the check boxes), objects with one, and
    // whether there is a controls stream.
    // 27 of the 40 boxes lie in a group of the legacy drawing: they are placed where the group puts them.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/PropertyBagControlsOfAFileShowAsPictures.py", xls),
              "41 0 False\n");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/GroupMembersProgram.py", xls), "27\n");
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        std::string fods;
        ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xls", fods));
        EXPECT_EQ(test::Occurrences(fods, "draw:name=\"CheckBox"), 40u);
        for (const char* name : {"draw:name=\"CheckBox28\"", "draw:name=\"CheckBox44\"", "draw:name=\"CheckBox67\""})
            EXPECT_NE(fods.find(name), std::string::npos) << name;
        // LibreOffice shows the group with its members.
        EXPECT_EQ(test::Occurrences(fods, "<draw:g"), 1u);
        EXPECT_EQ(test::Occurrences(OnlyGroup(fods), "draw:name=\"CheckBox"), 27u);
    }
}

// Two xlsxwriter buttons put into a group of the legacy drawing: saved as xls, they are the members of one
// group, which LibreOffice shows with both; saved as xlsx, both are written on their own, where the group put
// them.
TEST(XlsxControls, FormControlsOfALegacyGroupAreAGroupInXls) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((Fixtures / "xlsx/legacy_group_buttons.xlsx").string()));
    ASSERT_EQ(file.GetObjectCount(), 2);
    test::TempFolder folder;
    const fs::path xls = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/GroupMembersProgram.py", xls), "2\n");
    // The save leaves the workbook as it was.
    EXPECT_EQ(file.GetObjectCount(), 2);
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        std::string fods;
        ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xls", fods));
        EXPECT_EQ(test::Occurrences(fods, "<draw:g"), 1u);
        EXPECT_EQ(test::Occurrences(OnlyGroup(fods), "<draw:control"), 2u);
    }
    const fs::path xlsx = folder.Path / "saved.xlsx";
    file.SaveFileWithFormat(ToUtf16(xlsx.string()), TFileFormats::Xlsx, u'\t');
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/FormControlsOfALegacyGroupAreAGroupInXls.py", xlsx),
              "0 ['1, 0, 1, 0, 2, 0, 2, 0', '1, 0, 5, 0, 2, 0, 6, 0']\n");
}

// The check boxes of a workbook another program wrote, 27 of them inside a group of its legacy drawing and
// with no anchor of their own: saved as xlsx again every one keeps its shape, anchored where its group put
// it, and LibreOffice opens the file.
TEST(XlsxControls, ShapesInsideALegacyGroupKeepTheirPlaces) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    const fs::path source = fs::path(SORVELIN_CORPUS) / "files" / "poi__45540_form_Footer.xlsx";
    if (!fs::exists(source)) GTEST_SKIP() << "no corpus";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    test::TempFolder folder;
    const fs::path saved = folder.Path / "saved.xlsx";
    file.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsxControlsTest/VmlPlacesProgram.py", source.string(), saved.string()),
        "40 40\n");
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        std::string fods;
        EXPECT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xlsx", fods));
    }
}

// A Strict file has no VML part: its controls are written with their properties parts and anchors, related
// by the Strict relationship type, and each with a shape of the drawing part under the id its entry names,
// showing its caption where its anchor puts it; they load back from them.
TEST(XlsxControls, StrictFilesKeepTheirControls) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((Fixtures / "xlsx/controls_lo.xlsx").string()));
    file.SetStrictOpenXml(true);
    test::TempFolder folder;
    const fs::path saved = SaveXlsx(file, folder.Path / "strict.xlsx");
    EXPECT_EQ(PartText(saved, u"/xl/drawings/vmlDrawing1.vml"), "");
    const std::string rels = PartText(saved, u"/xl/worksheets/_rels/sheet1.xml.rels");
    EXPECT_NE(rels.find("http://purl.oclc.org/ooxml/officeDocument/relationships/ctrlProp"), std::string::npos) << rels;
    if (sorvelin::testing::HaveOracle("python3-lxml")) {
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/StrictFilesKeepTheirControls.py", saved),
                  "Tick me Tick me 1,1 2,2 | 1,1 2,2\nButton 2 Press 1,4 2,5 | 1,4 2,5\n");
    }
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(saved.string()));
    EXPECT_TRUE(again.GetStrictOpenXml());
    // Kinds, links, states and captions; the shapes are the controls'.
    ASSERT_EQ(again.GetObjectCount(), 2);
    EXPECT_EQ(again.GetObjectProperties(1)->ObjectType, 11);
    EXPECT_EQ(again.GetObjectLinkedCell(1), u"Sheet1!$A$1");
    EXPECT_EQ(again.GetCheckBoxState(1), 1);
    EXPECT_EQ(again.GetObjectText(1).Value(), u"Tick me");
    EXPECT_EQ(again.GetObjectProperties(2)->ObjectType, 7);
    EXPECT_EQ(again.GetObjectText(2).Value(), u"Press");
}

// Saved in the Strict namespaces, which have no legacy drawing, every form control, OLE object and ActiveX
// control has a shape of the drawing part under the id its entry names: a control shows its caption, an object
// its preview (one media part for the drawing and the object), and those a group held stay in it. Objects an
// xls embeds and objects read from a package alike; read back, the sheet has the same objects, and saved again
// the same shapes. LibreOffice opens the packages.
TEST(XlsxControls, StrictSavesGiveEveryControlAndObjectItsShape) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    const char* const GroupedControls = "control Check Box 1: sp in a group 'Tick'\n"
                                        "control Push Button 1: sp in a group 'Press'\n"
                                        "repeated ids []\n";
    const char* const Objects = "oleObject Excel.Sheet.12: pic preview stored once\n"
                                "oleObject Package: pic preview stored once\n"
                                "control Check Box 4: sp 'Tick'\n"
                                "control CommandButton1: pic preview stored once\n"
                                "repeated ids []\n";
    const struct {
        const char* Name;
        bool ThroughXlsx; // read back from a transitional save first
        const char* Expected;
    } cases[] = {
        {"drawing/lo_grouped_controls.xls", false, GroupedControls},
        {"drawing/lo_grouped_controls.xls", true, GroupedControls},
        {"drawing/lo_grouped_ole.xls", true,
         "oleObject : pic in a group preview stored once\n"
         "oleObject Word.Document.8: pic in a group preview stored once\n"
         "repeated ids []\n"},
        // Two OLE objects, an ActiveX control and a form control, with stand-ins in the drawing part and without.
        {"xlsx/object_placeholders.xlsx", false, Objects},
        {"xlsx/ole_objects.xlsx", false, Objects},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + (c.ThroughXlsx ? " through xlsx" : ""));
        test::TempFolder folder;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16((Fixtures / c.Name).string()));
        // A package read back holds the objects as a transitional one does (the controls of an xls group stand
        // on their own there, the group keeping their places).
        TXlsFile transitional;
        transitional.OpenFileDefault(ToUtf16(SaveXlsx(file, folder.Path / "transitional.xlsx").string()));
        const std::string objects = Controls(transitional);
        if (c.ThroughXlsx) file.OpenFileDefault(ToUtf16((folder.Path / "transitional.xlsx").string()));
        file.SetStrictOpenXml(true);
        const fs::path saved = SaveXlsx(file, folder.Path / "saved.xlsx");
        const std::string shapes = sorvelin::testing::PythonReadBack(
            "XlsxControlsTest/StrictSavesGiveEveryControlAndObjectItsShape.py", saved);
        EXPECT_EQ(shapes, c.Expected);

        TXlsFile back;
        back.OpenFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(Controls(back), objects);
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/StrictSavesGiveEveryControlAndObjectItsShape.py",
                                                    SaveXlsx(back, folder.Path / "again.xlsx")),
                  shapes);

        if (!sorvelin::testing::HaveOracle("soffice-calc")) continue;
        std::string fods;
        EXPECT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xlsx", fods));
    }
}

// Excel's form controls (the corpus calculator, saved on a screen of 120 dpi) saved as xlsx: every control keeps
// the anchor it was read with (its legacy shape's pixels are that screen's, a quarter wider than ours) and its
// macro; the hidden shapes standing for them keep their captions, and so do the legacy shapes, in a font run as
// Excel writes them, so that LibreOffice shows all nine captions.
TEST(XlsxControls, ExcelControlsKeepTheirPlacesMacrosAndCaptions) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    const fs::path excel = fs::path(SORVELIN_CORPUS) / "files" / "poi__mv-calculator-final-2-20-2013.xlsm";
    if (!fs::exists(excel)) GTEST_SKIP() << "no corpus";
    test::TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(excel.string()));
    const fs::path saved = SaveXlsx(file, folder.Path / "calculator.xlsx");
    const char* const captions = "['All', 'All', 'All', 'All', 'All', 'All', 'All', 'All', 'Calculate']";
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/ExcelControlsKeepTheirPlaces.py", excel, saved),
              std::string("controls 163/163 macros 54/54 moved 0\ntwins ") + captions + " | " + captions + "\nvml " +
                  captions + " | " + captions + "\n");
    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    std::string fods;
    ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "calculator.xlsx", fods));
    EXPECT_EQ(test::Occurrences(fods, "form:label=\"All\""), 8u);
    EXPECT_EQ(test::Occurrences(fods, "form:label=\"Calculate\""), 1u);
}

// An xlsxwriter button saved in the Strict namespaces, which have no legacy drawing: its shape in the drawing part
// is named as a button and runs its macro, as the control element says.
TEST(XlsxControls, StrictButtonsStayButtons) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    test::TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((Fixtures / "xlsx/button_macros.xlsx").string()));
    file.SetStrictOpenXml(true);
    const fs::path saved = SaveXlsx(file, folder.Path / "strict.xlsx");
    EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxControlsTest/StrictButtonsStayButtons.py", saved),
              "1025 Button 1025 [0]!say_hello Hello | Button [0]!say_hello\n"
              "1026 Button 1026 Plain_Name Plain | Button Plain_Name\n"
              "1027 Button 1027 Sheet1!Local_One Local | Button Sheet1!Local_One\n"
              "1028 Button 1028 [1]!Ext_Macro External | Button [1]!Ext_Macro\n");
}

// The selection of multi-select list boxes is kept in the model: it comes back from xlsx and from an
// xls saved in between; items past the list are dropped (the second box names 2 and 9 of three).
TEST(XlsxControls, ListBoxSelectionsAreKept) {
    test::TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((Fixtures / "xlsx/list_boxes.xlsx").string()));
    const fs::path xlsx = SaveXlsx(file, folder.Path / "lists.xlsx");
    const fs::path xls = folder.Path / "lists.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));
    TXlsFile fromXls;
    fromXls.OpenFileDefault(ToUtf16(xls.string()));
    const fs::path again = SaveXlsx(fromXls, folder.Path / "again.xlsx");
    for (const fs::path& saved : {xlsx, again}) {
        SCOPED_TRACE(saved.string());
        const std::string first = PartText(saved, u"/xl/ctrlProps/ctrlProp1.xml");
        EXPECT_NE(first.find(" multiSel=\"3, 1\""), std::string::npos) << first;
        EXPECT_NE(first.find(" sel=\"0\" seltype=\"multi\""), std::string::npos) << first;
        const std::string second = PartText(saved, u"/xl/ctrlProps/ctrlProp2.xml");
        EXPECT_NE(second.find(" multiSel=\"2\""), std::string::npos) << second;
        const std::string vml = PartText(saved, u"/xl/drawings/vmlDrawing1.vml");
        EXPECT_NE(vml.find("<x:SelType>Multi</x:SelType><x:MultiSel>3, 1</x:MultiSel>"), std::string::npos) << vml;
    }
}

// Buttons' macros in the forms files write them: "[0]!say_hello" (xlsxwriter's way of naming a macro of
// this workbook), a plain name, a sheet's name and a macro of the one external link ("[1]!Ext_Macro").
// Saved as xlsx, and as xls and back, each keeps its text and the workbook keeps its one link.
TEST(XlsxControls, ButtonMacrosKeepTheirFormsAndAddNoExternalLinks) {
    const char* const expected[] = {"[0]!say_hello", "Plain_Name", "Sheet1!Local_One", "[1]!Ext_Macro"};
    auto macros = [](TXlsFile& file) {
        std::vector<std::string> out;
        for (std::int32_t i = 1; i <= file.GetObjectCount(); ++i)
            out.push_back(ToUtf8(file.GetObjectMacro(i)));
        return out;
    };
    test::TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((Fixtures / "xlsx/button_macros.xlsx").string()));
    const std::vector<std::string> read = macros(file);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(file.GetExternalReferenceCount(), 1);
    const fs::path xlsx = SaveXlsx(file, folder.Path / "saved.xlsx");
    const fs::path xls = folder.Path / "saved.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));
    TXlsFile fromXls;
    fromXls.OpenFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(macros(fromXls), read);
    EXPECT_EQ(fromXls.GetExternalReferenceCount(), 1);
    const fs::path again = SaveXlsx(fromXls, folder.Path / "again.xlsx");
    for (const fs::path& saved : {xlsx, again}) {
        SCOPED_TRACE(saved.string());
        EXPECT_TRUE(PartText(saved, u"/xl/externalLinks/externalLink2.xml").empty());
        const std::string vml = PartText(saved, u"/xl/drawings/vmlDrawing1.vml");
        for (const char* macro : expected)
            EXPECT_NE(vml.find("<x:FmlaMacro>" + std::string(macro) + "</x:FmlaMacro>"), std::string::npos) << vml;
        TXlsFile reloaded;
        reloaded.OpenFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(macros(reloaded), read);
        EXPECT_EQ(reloaded.GetExternalReferenceCount(), 1);
    }
    if (sorvelin::testing::HaveOracle("python3-lxml")) {
        const std::string listed = sorvelin::testing::PythonReadBack(
            "XlsxControlsTest/ButtonMacrosKeepTheirFormsAndAddNoExternalLinks.py", xlsx);
        EXPECT_EQ(listed, "['xl/externalLinks/externalLink1.xml', 'xl/externalLinks/_rels/externalLink1.xml.rels']\n"
                          "['[0]!say_hello', 'Plain_Name', 'Sheet1!Local_One', '[1]!Ext_Macro']\n");
    }
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        std::string fods;
        ASSERT_TRUE(test::LibreOfficeFods(folder.Path, "saved.xlsx", fods));
        EXPECT_NE(fods.find("<form:button "), std::string::npos) << fods.substr(0, 2000);
    }
}

// The names that buttons' macros bring are saved in xls as Excel saves the name of a Visual Basic macro:
// visible, a procedure of Visual Basic in the "User Defined" group, with no formula. Names the macros do
// not bring (the built-in ones xlsxwriter writes) keep their flags.
TEST(XlsxControls, MacroNamesOfButtonsAreMacrosInXls) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    test::TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((Fixtures / "xlsx/button_macros.xlsx").string()));
    const fs::path xls = folder.Path / "macros.xls";
    file.SaveFileDefault(ToUtf16(xls.string()));
    const std::string names =
        sorvelin::testing::PythonReadBack("XlsxControlsTest/MacroNamesOfButtonsAreMacrosInXls.py", xls);
    EXPECT_EQ(names, "0x38c say_hello 0 0\n0x38c Plain_Name 0 0\n0x38c Local_One 1 0\n");
}

// What a properties part says, attribute by attribute; values that do not parse say nothing, and an
// object type this engine has no control for gives none.
TEST(XlsxControls, PropertiesPartsAreReadAsTheirAttributesSay) {
    struct TCase {
        const char* Xml;
        std::int32_t Type, Checked, Val, Min, Max;
        const char* Link;
    };
    const TCase cases[] = {
        {"<formControlPr xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
         "objectType=\"CheckBox\" "
         "checked=\"Mixed\" fmlaLink=\"$C$3\"/>",
         11, 2, -1, -1, -1, "$C$3"},
        {"<formControlPr xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" objectType=\"Label\" "
         "fmlaTxbx=\"$D$1\"/>",
         14, -1, -1, -1, -1, "$D$1"},
        {"<formControlPr xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" objectType=\"Spin\" "
         "val=\"x\" min=\"2\" max=\"9\" checked=\"Sideways\"/>",
         16, -1, -1, 2, 9, ""},
        {"<formControlPr xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
         "objectType=\"EditBox\"/>",
         -1, -1, -1, -1, -1, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Xml);
        TMemoryStream out;
        TPackageWriter package(out);
        auto part = package.CreatePart(u"/xl/ctrlProps/ctrlProp1.xml", CtrlPropContentType);
        const std::string xml = c.Xml;
        part->Stream().WriteBuffer(xml.data(), xml.size());
        part.reset();
        package.Finish();
        TMemoryStream in(out.Data());
        auto reader = TOpenXmlReader::CreateFromPackage(in, false, TMissingPartOptions(), u"", false);
        reader->OpenPart(u"/xl/ctrlProps/ctrlProp1.xml", X14MainNs);
        TXlsxFormControlPr pr;
        ReadXlsxFormControlPr(*reader, pr);
        EXPECT_EQ(pr.ObjectType, c.Type);
        EXPECT_EQ(pr.Checked, c.Checked);
        EXPECT_EQ(pr.Val, c.Val);
        EXPECT_EQ(pr.Min, c.Min);
        EXPECT_EQ(pr.Max, c.Max);
        EXPECT_EQ(ToUtf8(pr.FmlaLink), c.Link);
    }
}

// Every shape of the legacy drawings of a package has an id of its own, in a cluster of 1,024 ids that its
// part names and no other part does, and each OLE object or ActiveX control of a sheet names a shape of its
// sheet's part. Sheets copied within the workbook or into another share their kept objects, and a drawing
// made after reading (a note on a new sheet) draws ids the kept objects were read with.
TEST(XlsxControls, KeptObjectsOfCopiedSheetsTakeShapeIdsOfTheirOwn) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    const std::pair<const char*, std::function<void(TXlsFile&, TXlsFile&)>> edits[] = {
        {"copied within the workbook", [](TXlsFile& file, TXlsFile&) { file.InsertAndCopySheets(1, 2, 1, nullptr); }},
        {"copied into another workbook twice",
         [](TXlsFile& file, TXlsFile& other) {
             const std::int32_t sheets[] = {1};
             other.NewFileDefault();
             other.CopySheetsFromFile(sheets, 1, &file);
             other.InsertAndCopySheets(1, 1, 1, &file);
         }},
        {"a note on a new sheet",
         [](TXlsFile& file, TXlsFile&) {
             file.InsertAndCopySheets(0, 2, 1, nullptr);
             file.SetActiveSheetIndex(2);
             file.SetCommentText(2, 2, u"note", u"me");
         }},
    };
    // The notes, form controls and kept objects of each case's sheets.
    const std::pair<const char*, const char*> files[] = {{"ole_objects.xlsx", "shapes 8 parts 2\n"},
                                                         {"activex_controls.xlsx", "shapes 6 parts 2\n"}};
    const char* const third[] = {"shapes 5 parts 2\n", "shapes 4 parts 2\n"};
    test::TempFolder folder;
    for (std::size_t f = 0; f < std::size(files); ++f)
        for (std::size_t e = 0; e < std::size(edits); ++e) {
            SCOPED_TRACE(std::string(files[f].first) + ", " + edits[e].first);
            TXlsFile file, other;
            file.OpenFileDefault(ToUtf16((Fixtures / "xlsx" / files[f].first).string()));
            edits[e].second(file, other);
            const bool intoOther = e == 1;
            const fs::path saved = SaveXlsx(intoOther ? other : file,
                                            folder.Path / (std::to_string(f) + "_" + std::to_string(e) + ".xlsx"));
            EXPECT_EQ(sorvelin::testing::PythonReadBack(
                          "XlsxControlsTest/KeptObjectsOfCopiedSheetsTakeShapeIdsOfTheirOwn.py", saved),
                      e == 2 ? third[f] : files[f].second);
            // Read again, each sheet keeps its objects.
            TXlsFile reread;
            reread.OpenFileDefault(ToUtf16(saved.string()));
            TXlsFile& edited = intoOther ? other : file;
            for (std::int32_t sheet = 1; sheet <= edited.GetSheetCount(); ++sheet) {
                edited.SetActiveSheetIndex(sheet);
                reread.SetActiveSheetIndex(sheet);
                EXPECT_EQ(reread.GetObjectCount(), edited.GetObjectCount()) << sheet;
            }
        }
}

} // namespace
} // namespace sorvelin::engine
