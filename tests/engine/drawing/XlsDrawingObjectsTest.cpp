// Drawing objects of xls files under edits and conversions: block arrows between
// the formats, connector rules of deleted shapes, list box page steps, shape link
// tips; checked on files other programs wrote, read back by olefile and LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/ShapeOptionList.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
using sorvelin::testing::OfficeArtReadBack;
namespace fs = std::filesystem;

namespace {

const sorvelin::testing::TFixtureFolder DrawingFixture("engine/drawing");

// The lines of a read-back output split at blanks.
std::vector<std::vector<std::string>> Fields(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        if (!fields.empty()) lines.push_back(fields);
    }
    return lines;
}

// Each line's kind the same and its numbers near the expected ones: the value that depends on the
// arrow's size within headShare of it (sizes are measured from the cells, with this test's fixed font
// metrics here and LibreOffice's own fonts there), the other within 1. headColumn is 1 or 2.
void ExpectArrowsNear(const std::string& actual, const std::string& expected, std::size_t headColumn,
                      double headShare) {
    const auto got = Fields(actual);
    const auto want = Fields(expected);
    ASSERT_EQ(got.size(), want.size()) << actual;
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].size(), 3u) << actual;
        EXPECT_EQ(got[i][0], want[i][0]) << actual;
        for (std::size_t j = 1; j < 3; ++j) {
            const double a = std::stod(got[i][j]);
            const double e = std::stod(want[i][j]);
            EXPECT_LE(std::fabs(a - e), j == headColumn ? headShare * std::fabs(e) : 1.0)
                << "line " << i << ": " << actual;
        }
    }
}

// Shapes are measured against the cells with the fixed metrics of the tests.
void UseFixedMetrics() {
    if (!HasGraphicsFactory()) SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>());
}

std::int32_t ObjectNamed(TXlsFile& file, const std::u16string& name) {
    for (std::int32_t i = 1; i <= file.GetObjectCount(); ++i)
        if (file.GetObjectName(i) == name) return i;
    return -1;
}

} // namespace

// LibreOffice's block arrows (right, left and down) keep their shape both ways: its xlsx saved as
// xls holds the Office Art values LibreOffice's own xls holds, and LibreOffice reads them back as
// the DrawingML values of its xlsx; its xls saved as xlsx holds those DrawingML values.
TEST(XlsDrawingObjects, BlockArrowsKeepTheirShapeBetweenXlsxAndXls) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("soffice-calc");
    UseFixedMetrics();
    TempFolder folder;
    const std::string loXls = OfficeArtReadBack("arrows", {DrawingFixture("lo_arrows.xls")});
    const std::string loXlsx = OfficeArtReadBack("arrows", {DrawingFixture("lo_arrows.xlsx")});
    ASSERT_EQ(loXls, "13 12000 7000\n66 9000 6000\n67 15000 5000\n");
    ASSERT_EQ(loXlsx, "rightArrow 35185 108895\nleftArrow 44444 138937\ndownArrow 53704 69779\n");

    const fs::path asXls = folder.Path / "arrows.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(DrawingFixture("lo_arrows.xlsx").string()));
        file.SaveFileDefault(ToUtf16(asXls.string()));
    }
    // Saved as they were, the values would be 7600 and 23521 for the right arrow.
    ExpectArrowsNear(OfficeArtReadBack("arrows", {asXls}), loXls, 1, 0.25);
    ExpectArrowsNear(OfficeArtReadBack("arrows", {sorvelin::testing::LibreOfficeXlsx(folder.Path, "arrows.xls")}),
                     loXlsx, 2, 0.25);

    const fs::path asXlsx = folder.Path / "arrows.xlsx";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(DrawingFixture("lo_arrows.xls").string()));
    file.SaveFileDefault(ToUtf16(asXlsx.string()));
    // Taken as they were, the values would be 55555 and 32407 for the right arrow.
    ExpectArrowsNear(OfficeArtReadBack("arrows", {asXlsx}), loXlsx, 2, 0.25);
}

// Deleting a shape a connector of LibreOffice's file ends at unties that end; deleting the
// connector drops its rule. No saved rule names a shape that is gone.
TEST(XlsDrawingObjects, DeletedShapesLeaveNoConnectorRuleBehind) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const fs::path source = DrawingFixture("lo_shapes.xls");
    ASSERT_EQ(OfficeArtReadBack("rules", {source}), "1026 1027 1028\n");
    struct {
        const char* Name;
        std::vector<std::u16string> Deleted;
        const char* Expected;
    } cases[] = {
        {"start shape", {u"Start"}, "- 1027 1028\n"},
        {"both ends", {u"Start", u"End"}, "- - 1028\n"},
        {"connector", {u"Link"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        for (const std::u16string& name : c.Deleted) {
            const std::int32_t index = ObjectNamed(file, name);
            ASSERT_GT(index, 0);
            file.DeleteObject(index);
        }
        if (const std::int32_t link = ObjectNamed(file, u"Link"); link > 0) {
            const auto shape = file.GetObjectProperties(link);
            ASSERT_TRUE(shape);
            EXPECT_EQ(shape->StartConnection.first, 0);
        }
        const fs::path saved = folder.Path / (std::string(c.Name) + ".xls");
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(OfficeArtReadBack("rules", {saved}), c.Expected);
    }
}

// A list box's page step follows its height (one step per 193 twips): LibreOffice's box stretched
// over 8 rows of 255 twips pages by 10, over 3 rows by 3.
TEST(XlsDrawingObjects, ListBoxesPageByTheirHeight) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    UseFixedMetrics();
    TempFolder folder;
    const fs::path source = DrawingFixture("lo_linked_controls.xls");
    ASSERT_NE(OfficeArtReadBack("controls", {source}).find("18 sbs 0 0 0 1 5 0 15"), std::string::npos);
    struct {
        std::int32_t Rows;
        const char* Expected;
    } cases[] = {{8, "18 sbs 0 0 0 1 10 0 15"}, {3, "18 sbs 0 0 0 1 3 0 15"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rows);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        std::int32_t box = -1;
        for (std::int32_t i = 1; i <= file.GetObjectCount() && box < 0; ++i)
            if (const auto shape = file.GetObjectProperties(i); shape && shape->ObjectType == 18) box = i;
        ASSERT_GT(box, 0);
        // Rows 20 on have the default height.
        file.SetObjectAnchor(box, u"",
                             TClientAnchor::Create(TDvrAnchorType::MoveAndResize, 20, 0, 2, 0, 20 + c.Rows, 0, 4, 0));
        const fs::path saved = folder.Path / ("box" + std::to_string(c.Rows) + ".xls");
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_NE(OfficeArtReadBack("controls", {saved}).find(c.Expected), std::string::npos)
            << OfficeArtReadBack("controls", {saved});
    }
}

// The screen tip of a text box's link (xlsxwriter's file) goes into the xls as the tertiary
// option 909, and comes back with the link.
TEST(XlsDrawingObjects, ShapeLinkTipsReachTheXls) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const fs::path saved = folder.Path / "tips.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(DrawingFixture("hyperlinked_shapes.xlsx").string()));
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    // The tertiary table is not one of the property sets the read-back lists; its bytes are.
    const std::string tip = "S\\x00h\\x00a\\x00p\\x00e\\x00 \\x00t\\x00i\\x00p\\x00\\x00\\x00";
    EXPECT_NE(OfficeArtReadBack("tertiary", {saved}).find(tip), std::string::npos)
        << OfficeArtReadBack("tertiary", {saved});
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(saved.string()));
    bool found = false;
    for (std::int32_t i = 1; i <= file.GetObjectCount(); ++i)
        if (const auto shape = file.GetObjectProperties(i))
            found = found || shape->ShapeOptions->GetHyperlink(TShapeOption::pihlShape, {}).Tooltip == u"Shape tip";
    EXPECT_TRUE(found);
}

namespace {

// One object of a sheet: its kind and where it is anchored.
struct TPlacedObject {
    std::int32_t ShapeType = 0;
    std::int32_t ObjectType = 0;
    TClientAnchor Anchor;
};

std::vector<std::vector<TPlacedObject>> PlacedObjects(TXlsFile& file) {
    std::vector<std::vector<TPlacedObject>> sheets;
    for (std::int32_t s = 1; s <= file.GetSheetCount(); ++s) {
        file.SetActiveSheetIndex(s);
        std::vector<TPlacedObject>& objects = sheets.emplace_back();
        for (std::int32_t i = 1; i <= file.GetObjectCount(); ++i) {
            const auto shape = file.GetObjectProperties(i);
            objects.push_back({shape ? shape->ShapeType : -1, shape ? shape->ObjectType : -1, file.GetObjectAnchor(i)});
        }
    }
    return sheets;
}

std::string Describe(const TPlacedObject& o) {
    const TClientAnchor& a = o.Anchor;
    return std::to_string(o.ShapeType) + "/" + std::to_string(o.ObjectType) + " " + std::to_string(a.Row1) + ":" +
           std::to_string(a.Col1) + "-" + std::to_string(a.Row2) + ":" + std::to_string(a.Col2);
}

} // namespace

// Every corpus xls that holds drawing objects, given 3 rows inserted at row 2 (a copy of rows 2 to 4:
// objects wholly inside those rows are copied with them, as in poi__46515.xls and poi__45129.xls) and
// columns B:C deleted on every sheet, saved and opened again: each sheet keeps its objects, of the same
// kinds, and an object that lies below row 1 and right of column C, anchored to move with its cells, sits
// 3 rows lower and 2 columns further left, its offsets in its cells unchanged. The expected places are
// worked out from the original anchors (LibreOffice's headless conversion cannot make the edit);
// objects over the deleted columns, or that do not move and size with their cells, are counted but
// not placed; where objects were copied or went with the deleted columns, only the count is checked.
TEST(XlsDrawingObjects, CorpusObjectsFollowInsertedRowsAndDeletedColumns) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus";
    TempFolder folder;
    std::int32_t files = 0;
    std::int32_t placed = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".xls") continue;
        SCOPED_TRACE(entry.path().filename().string());
        TXlsFile file;
        std::vector<std::vector<TPlacedObject>> before;
        try {
            file.OpenFileDefault(ToUtf16(entry.path().string()));
            before = PlacedObjects(file);
        } catch (const Exception&) {
            continue; // Files the engine refuses are the loader's tests' business.
        }
        bool any = false;
        for (const auto& objects : before)
            any = any || !objects.empty();
        if (!any) continue;
        ++files;
        const fs::path saved = folder.Path / entry.path().filename();
        // Chart sheets have no cells to insert or delete.
        std::vector<bool> edited;
        for (std::int32_t s = 1; s <= file.GetSheetCount(); ++s) {
            file.SetActiveSheetIndex(s);
            try {
                file.InsertAndCopyRange(TXlsCellRange::Create(2, 1, 4, 1), 2, 1, 1, 2, 0, nullptr, 0, false);
                file.DeleteRange(TXlsCellRange::Create(1, 2, 1, 3), 3);
                edited.push_back(true);
            } catch (const Exception&) {
                edited.push_back(false);
            }
        }
        try {
            file.SaveFileDefault(ToUtf16(saved.string()));
        } catch (const Exception&) {
            continue; // cells pushed past the last row of the format
        }
        TXlsFile reopened;
        reopened.OpenFileDefault(ToUtf16(saved.string()));
        const auto after = PlacedObjects(reopened);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t s = 0; s < before.size(); ++s) {
            if (!edited[s]) continue;
            // Only objects wholly inside the deleted columns may go with them (and a drop-down arrow of the
            // AutoFilter standing in one of them: the filter loses that column, as on poi__32822.xls), and only
            // objects wholly inside the copied rows are copied; where some went or were copied (the count may
            // then stay the same, as on poi__37684-2.xls), the others are not paired with their new places.
            constexpr std::int32_t ComboBox = 20;
            const auto inside =
                static_cast<std::size_t>(std::count_if(before[s].begin(), before[s].end(), [](const TPlacedObject& o) {
                    return (o.Anchor.Col1 >= 2 && o.Anchor.Col2 <= 3) ||
                           (o.ObjectType == ComboBox && o.Anchor.Col1 >= 2 && o.Anchor.Col1 <= 3);
                }));
            const auto copied =
                static_cast<std::size_t>(std::count_if(before[s].begin(), before[s].end(), [](const TPlacedObject& o) {
                    return o.Anchor.Row1 >= 2 && o.Anchor.Row2 <= 4;
                }));
            if (after[s].size() != before[s].size() || inside > 0 || copied > 0) {
                // No object outside the deleted columns is lost, and none is made but copies.
                EXPECT_GE(after[s].size() + inside, before[s].size()) << "sheet " << s + 1;
                EXPECT_LE(after[s].size(), before[s].size() + copied) << "sheet " << s + 1;
                continue;
            }
            for (std::size_t i = 0; i < before[s].size(); ++i) {
                const TPlacedObject& was = before[s][i];
                const TPlacedObject& now = after[s][i];
                EXPECT_EQ(now.ShapeType, was.ShapeType) << Describe(was) << " -> " << Describe(now);
                EXPECT_EQ(now.ObjectType, was.ObjectType) << Describe(was) << " -> " << Describe(now);
                const TClientAnchor& a = was.Anchor;
                // Objects that keep their size or place are measured again from the cells.
                if (a.AnchorType != 0 || a.Row1 < 2 || a.Col1 < 4 || was.ObjectType == 25) continue;
                ++placed;
                const TClientAnchor& b = now.Anchor;
                EXPECT_EQ(b.Row1, a.Row1 + 3) << Describe(was) << " -> " << Describe(now);
                EXPECT_EQ(b.Col1, a.Col1 - 2) << Describe(was) << " -> " << Describe(now);
                EXPECT_EQ(b.GetDy1(), a.GetDy1()) << Describe(was) << " -> " << Describe(now);
                EXPECT_EQ(b.GetDx1(), a.GetDx1()) << Describe(was) << " -> " << Describe(now);
                EXPECT_EQ(b.Row2, a.Row2 + 3) << Describe(was) << " -> " << Describe(now);
                EXPECT_EQ(b.Col2, a.Col2 - 2) << Describe(was) << " -> " << Describe(now);
            }
        }
    }
    EXPECT_GT(files, 0);
    EXPECT_GT(placed, 0);
}

// A label whose text comes from a cell, added to LibreOffice's file: its link follows rows inserted
// above the cell and a move of the cell, as the saved TXO record shows.
TEST(XlsDrawingObjects, TextLinksFollowTheirCell) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(DrawingFixture("lo_shapes.xls").string()));
    TObjectProperties label;
    label.SetAnchor(TClientAnchor::Create(TDvrAnchorType::MoveAndResize, 20, 0, 2, 0, 22, 0, 4, 0));
    label.ShapeProperties = CreateShapeProperties();
    label.ShapeProperties->ObjectType = 14;
    label.TextLink = u"$A$5";
    ASSERT_GT(file.AddObject(label), 0);
    const fs::path saved = folder.Path / "label.xls";
    file.SaveFileDefault(ToUtf16(saved.string()));
    // LibreOffice's text boxes hold no link; the label comes last.
    ASSERT_EQ(OfficeArtReadBack("txolinks", {saved}), "none\nnone\nref 4 0\n");

    file.InsertAndCopyRange(TXlsCellRange::Create(2, 1, 4, 1), 2, 1, 1, 2, 0, nullptr, 0, false);
    const fs::path inserted = folder.Path / "inserted.xls";
    file.SaveFileDefault(ToUtf16(inserted.string()));
    EXPECT_EQ(OfficeArtReadBack("txolinks", {inserted}), "none\nnone\nref 7 0\n");
    file.MoveRange(TXlsCellRange::Create(8, 1, 8, 1), 10, 3, 0, false);
    const fs::path moved = folder.Path / "moved.xls";
    file.SaveFileDefault(ToUtf16(moved.string()));
    EXPECT_EQ(OfficeArtReadBack("txolinks", {moved}), "none\nnone\nref 9 2\n");
}

// The xlsx comment authors are the notes' saved ones: cut to 54 characters (two authors that agree
// that far become one), "a" for none, numbered at their first note, rows first. Read by openpyxl.
TEST(XlsDrawingObjects, CommentAuthorsAreNumberedAtTheirFirstNote) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "authors.xlsx";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(DrawingFixture("note_authors.xlsx").string()));
        ASSERT_EQ(file.GetCommentRowCount(), 4);
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    const std::string l54(54, 'L');
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsDrawingObjectsTest/CommentAuthorsAreNumberedAtTheirFirstNote.py", saved),
        "['Y', 'X', '" + l54 + "', 'a']\n[('A1', 'Y'), ('B1', 'X'), ('A2', 'Y'), ('C3', '" + l54 + "'), ('D3', '" +
            l54 + "'), ('E4', 'a')]\n");
}

namespace {

// The OBJ formulas and TXO links of a saved xls (olefile).
std::string XlsTextLinks(const fs::path& file) {
    return OfficeArtReadBack("links", {file});
}

// The text links of the saved xlsx's drawing parts, in part order.
std::string XlsxTextLinks(const fs::path& file) {
    return sorvelin::testing::PythonReadBack("XlsDrawingObjectsTest/XlsxTextLinks.py", file);
}

// The links of linked_text_boxes.xlsx's first sheet as the xls holds them, the sheet named; then the
// drop-down arrows (list data, no link) of the AutoFilter its two-column table gives the xls sheet.
std::string FirstSheetLinks(const std::string& sheet) {
    return "obj 04 [0]!Run\ntxo A1 1,234.50\ntxo Sheet2!B2 second\ntxo " + sheet + "!A2 target\ntxo Target z\ntxo " +
           sheet + "!F1 Amount\nobj 13 none\nobj 13 none\n";
}

} // namespace

// xlsxwriter's text boxes linked to cells, to a name and to a table's header cell, the first with a macro
// set in its drawing part, saved as xls: the macro goes into the box's OBJ record and each link into its TXO
// record, the table reference as the cell it stands for (an xls has no tables); a box linked to one cell
// shows that cell's text as the cell shows it (the stale text replaced), and LibreOffice reads it so.
TEST(XlsDrawingObjects, TextBoxMacrosAndCellLinksReachTheXls) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    const fs::path saved = folder.Path / "boxes.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(DrawingFixture("linked_text_boxes.xlsx").string()));
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    EXPECT_EQ(XlsTextLinks(saved), FirstSheetLinks("Sheet1"));
    const std::string shown =
        OfficeArtReadBack("drawingml", {sorvelin::testing::LibreOfficeXlsx(folder.Path, "boxes.xls")});
    EXPECT_NE(shown.find("| 1,234.50"), std::string::npos) << shown;
    EXPECT_NE(shown.find("| second"), std::string::npos) << shown;
    EXPECT_NE(shown.find("| Amount"), std::string::npos) << shown;
}

// The links of the text boxes follow sheet and name edits: a copied sheet's boxes linked to their own
// sheet link to the copy; inserted and deleted sheets and deleted names leave every box on its cell or
// name; a renamed table renames the box's structured reference, and so does a copy of the sheet from
// another workbook whose table takes another name. Checked in the xls (olefile) and, for the table, in
// the xlsx.
TEST(XlsDrawingObjects, TextLinksFollowSheetNameAndTableEdits) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    const std::string first = FirstSheetLinks("Sheet1");
    struct {
        const char* Name;
        std::function<void(TXlsFile&)> Edit;
        std::string Xls;
        const char* Xlsx;
    } cases[] = {
        {"copied sheet", [](TXlsFile& f) { f.InsertAndCopySheets(1, 4, 1, nullptr); },
         first + FirstSheetLinks("Sheet4"), nullptr},
        {"inserted sheet", [](TXlsFile& f) { f.InsertEmptySheets(0, 2, 1); }, first, nullptr},
        {"deleted sheet and its name",
         [](TXlsFile& f) {
             f.SetActiveSheetIndex(3);
             f.DeleteSheets(1);
         },
         first, nullptr},
        {"deleted name before the linked one", [](TXlsFile& f) { f.DeleteNamedRange(f.FindNamedRange(u"Local", 3)); },
         first, nullptr},
        {"deleted linked name", [](TXlsFile& f) { f.DeleteNamedRange(f.FindNamedRange(u"Target", 0)); }, first,
         nullptr},
        {"renamed table", [](TXlsFile& f) { f.RenameTable(u"Sales", u"Deals"); }, first,
         "$A$1 Sheet2!$B$2 Sheet1!$A$2 Target Deals[[#Headers],[Amount]]\n"},
        // The copy's table cannot keep its name beside this workbook's own: the copied box follows it.
        {"sheet copied from another workbook",
         [](TXlsFile& f) {
             TXlsFile other;
             other.OpenFileDefault(ToUtf16(DrawingFixture("linked_text_boxes.xlsx").string()));
             f.InsertAndCopySheets(1, 4, 1, &other);
         },
         first + FirstSheetLinks("Sheet4"),
         "$A$1 Sheet2!$B$2 Sheet1!$A$2 Target Sales[[#Headers],[Amount]]\n"
         "$A$1 Sheet2!$B$2 Sheet4!$A$2 Target Sales2[[#Headers],[Amount]]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(DrawingFixture("linked_text_boxes.xlsx").string()));
        c.Edit(file);
        const fs::path saved = folder.Path / (std::string(c.Name) + ".xls");
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(XlsTextLinks(saved), c.Xls);
        if (!c.Xlsx) continue;
        const fs::path asXlsx = folder.Path / (std::string(c.Name) + ".xlsx");
        file.SaveFileDefault(ToUtf16(asXlsx.string()));
        EXPECT_EQ(XlsxTextLinks(asXlsx), c.Xlsx);
    }
}

// Columns B:C deleted from a corpus file whose check boxes move with their cells but keep their size: every
// box right of column C moves left by the width of the deleted columns and keeps its width, as the saved
// anchors and column widths show (olefile, xlrd). Before, the boxes were placed on the widths the columns
// had before the deletion and came back in other columns, narrower.
TEST(XlsDrawingObjects, ObjectsKeepingTheirSizeFollowDeletedColumns) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-xlrd");
    const fs::path source = fs::path(SORVELIN_CORPUS) / "files" / "poi__35565.xls";
    if (!fs::exists(source)) GTEST_SKIP() << "no corpus";
    TempFolder folder;
    const fs::path saved = folder.Path / "deleted.xls";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        file.DeleteRange(TXlsCellRange::Create(1, 2, 1, 3), 3);
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    const auto before = Fields(OfficeArtReadBack("xspans", {source}));
    const auto after = Fields(OfficeArtReadBack("xspans", {saved}));
    ASSERT_EQ(after.size(), before.size());
    // Columns A, B and C are 365, 1609 and 694 wide.
    const double deleted = 1609 + 694, end = 365 + deleted;
    std::int32_t checked = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const double left = std::stod(before[i][1]), right = std::stod(before[i][2]);
        if (before[i][0] != "2" || left < end) continue;
        ++checked;
        const double newLeft = std::stod(after[i][1]), newRight = std::stod(after[i][2]);
        EXPECT_NEAR(newLeft, left - deleted, 2) << "box " << i + 1;
        EXPECT_NEAR(newRight - newLeft, right - left, 3) << "box " << i + 1;
    }
    EXPECT_GT(checked, 50);
}

// LibreOffice's line with arrows at both ends, inside a group and on its own: its xlsx saved as xls holds
// the arrowheads its own xls holds, which LibreOffice reads back as arrows; its xls saved as xlsx holds the
// line ends of its own xlsx.
TEST(XlsDrawingObjects, LineArrowsInGroupsKeptBetweenXlsxAndXls) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    const std::string loXls = OfficeArtReadBack("arrowheads", {DrawingFixture("lo_grouped_arrows.xls")});
    const std::string loXlsx = OfficeArtReadBack("arrowheads", {DrawingFixture("lo_grouped_arrows.xlsx")});
    ASSERT_EQ(loXls, "Grouped - -\nBox - -\nPointer 1 1\nAlone 1 1\n");
    ASSERT_EQ(loXlsx, "Box - -\nPointer triangle triangle\nAlone triangle triangle\n");

    const fs::path asXls = folder.Path / "arrows.xls";
    const fs::path asXlsx = folder.Path / "arrows.xlsx";
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(DrawingFixture("lo_grouped_arrows.xlsx").string()));
        file.SaveFileDefault(ToUtf16(asXls.string()));
    }
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(DrawingFixture("lo_grouped_arrows.xls").string()));
        file.SaveFileDefault(ToUtf16(asXlsx.string()));
    }
    EXPECT_EQ(OfficeArtReadBack("arrowheads", {asXls}), loXls);
    EXPECT_EQ(OfficeArtReadBack("arrowheads", {asXlsx}), loXlsx);
    EXPECT_EQ(OfficeArtReadBack("arrowheads", {sorvelin::testing::LibreOfficeXlsx(folder.Path, "arrows.xls")}), loXlsx);
}

// xlsxwriter's text boxes in the theme's font, two of them grouped: the group and the lone box added to a new
// workbook from their descriptions keep their texts' fonts alike, the members' as the lone box's (the theme's
// font, bold where the file made it so) in the text objects of the xls (olefile). Before, the members' texts were
// made without the workbook and named the theme's font by its placeholder, "+mn-lt".
TEST(XlsDrawingObjects, GroupMembersTextsKeepTheWorkbooksFonts) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(DrawingFixture("grouped_text_boxes.xlsx").string()));
    ASSERT_EQ(file.GetObjectCount(), 2);
    TXlsFile copy;
    copy.NewFile(1, TExcelFileFormat::v2019);
    for (std::int32_t i = 1; i <= 2; ++i) {
        TObjectProperties properties;
        properties.ShapeProperties = file.GetObjectProperties(i);
        properties.SetAnchor(properties.ShapeProperties->Anchor);
        properties.ShapeName = properties.ShapeProperties->Name;
        properties.Text = properties.ShapeProperties->Text;
        copy.AddObject(properties);
    }
    const fs::path saved = folder.Path / "copy.xls";
    copy.SaveFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(OfficeArtReadBack("txofonts", {saved}),
              "bold member | Calibri bold\nplain member | Calibri\nbold alone | Calibri bold\n");
}
