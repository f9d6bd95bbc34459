// xlsx shapes, connectors and groups load into the sheet's Office Art drawing
// and are written back from it: geometry with adjust values, fills, lines,
// text with its paragraphs and alignment, group members and anchors; shapes
// of an xls file save into xlsx and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/Drawing.h"
#include "engine/foundation/Blip.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/XlsxDrawingReader.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/Oracles.h"
#include "tests/support/PackageParts.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
namespace fs = std::filesystem;

using sorvelin::engine::test::PartText;

namespace {

using test::TempFolder;

const sorvelin::testing::TFixtureFolder ShapesFixture("engine/drawing");

std::vector<std::uint8_t> ShapesReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> ShapesSaveXlsx(TXlsFile& file) {
    TXlsxSaveOptions options;
    options.WorkbookObject = &sorvelin::engine::TXlsFileInside::CellWorkbook(file);
    options.Now = TDateTime(45000.5);
    TMemoryStream out;
    SaveXlsxWorkbook(out, sorvelin::engine::TXlsFileInside::Workbook(file),
                     &sorvelin::engine::TXlsFileInside::FileProps(file), options);
    return out.Data();
}

fs::path SaveTo(TXlsFile& file, const fs::path& path) {
    const auto bytes = ShapesSaveXlsx(file);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The shapes of every drawing part, as shapes.py prints them.
std::string Shapes(const fs::path& file) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, ShapesFixture("shapes.py").string(), file.string()});
}

std::int32_t ObjectCount(TXlsFile& file) {
    const auto* drawing =
        dynamic_cast<const TDrawing*>(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Drawing());
    return drawing ? drawing->ObjectCount() : 0;
}

std::size_t KeptAnchors(TXlsFile& file) {
    const TXlsxKeptDrawing* kept =
        XlsxKeptDrawingOf(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0));
    return kept ? kept->Anchors.size() : 0;
}

// LibreOffice's xlsx of the file, for reading back what it understood.
fs::path ThroughLibreOffice(const fs::path& file, const fs::path& folder) {
    sorvelin::testing::SofficeConvert(folder / "profile", "xlsx:Calc MS Excel 2007 XML", folder, {file});
    return folder / (file.stem().string() + ".xlsx");
}

// Of each shape line: its kind, name and preset, and its paragraphs.
std::string KindsAndTexts(const std::string& shapes) {
    std::string result;
    std::size_t start = 0;
    for (std::size_t end; (end = shapes.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = shapes.substr(start, end - start);
        if (line.rfind("  ", 0) != 0) continue;
        const std::size_t bar = line.find(" |");
        // Adjust values left out: LibreOffice writes a preset's defaults out.
        const std::size_t adjust = line.find(" adj");
        std::string head = line.substr(0, std::min(bar, adjust));
        while (!head.empty() && head.back() == ' ')
            head.pop_back();
        result += head + " " + (bar == std::string::npos ? line : line.substr(line.rfind('|') + 1)) + "\n";
    }
    return result;
}

} // namespace

// LibreOffice's shapes (a rectangle with fill, line and two paragraphs, an ellipse and a rounded
// rectangle joined by a connector, a group of two) are model objects, not kept XML; after a save
// the drawing part shows them as before, and LibreOffice reads the saved file as it read its own.
TEST(XlsxShapes, LibreOfficeShapesRoundTrip) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder temp;
    const fs::path source = ShapesFixture("lo_shapes.xlsx");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    EXPECT_EQ(ObjectCount(file), 5);
    EXPECT_EQ(KeptAnchors(file), 0u);
    const fs::path saved = SaveTo(file, temp.Path / "saved.xlsx");
    const std::string before = Shapes(source);
    ASSERT_NE(before.find("grpSp Pair"), std::string::npos) << before;
    EXPECT_EQ(Shapes(saved), before);

    // Read and written once more, nothing changes.
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(saved.string()));
    EXPECT_EQ(Shapes(SaveTo(again, temp.Path / "again.xlsx")), before);

    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        fs::create_directories(temp.Path / "lo1");
        fs::create_directories(temp.Path / "lo2");
        const std::string original = Shapes(ThroughLibreOffice(source, temp.Path / "lo1"));
        ASSERT_FALSE(original.empty());
        EXPECT_EQ(Shapes(ThroughLibreOffice(saved, temp.Path / "lo2")), original);
    }
}

// The shapes of LibreOffice's xls of the same sheet save into xlsx with their geometry, fills,
// lines, text and group; that xlsx saves into xls and back into xlsx unchanged.
TEST(XlsxShapes, XlsShapesSaveIntoXlsxAndBack) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ShapesFixture("lo_shapes.xls").string()));
    const std::string first = Shapes(SaveTo(file, temp.Path / "first.xlsx"));
    // An xls text box has one alignment for all its text.
    for (const char* expected :
         {"sp Red box rect", "solid srgb:ff0000", "[l:First line] [l:Second line]", "sp Start ellipse",
          "sp End roundRect", "grpSp Pair", "    sp Triangle triangle", "[l:In group]", "srgb:0000ff"})
        EXPECT_NE(first.find(expected), std::string::npos) << expected << "\n" << first;

    // LibreOffice reads the same shapes with the same text from it.
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        fs::create_directories(temp.Path / "lo");
        EXPECT_EQ(KindsAndTexts(Shapes(ThroughLibreOffice(temp.Path / "first.xlsx", temp.Path / "lo"))),
                  KindsAndTexts(first));
    }

    TXlsFile xlsx;
    xlsx.OpenFileDefault(ToUtf16((temp.Path / "first.xlsx").string()));
    const fs::path xls = temp.Path / "back.xls";
    xlsx.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
    TXlsFile fromXls;
    fromXls.OpenFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(ObjectCount(fromXls), ObjectCount(file));
    EXPECT_EQ(Shapes(SaveTo(fromXls, temp.Path / "second.xlsx")), first);
}

// Rectangles LibreOffice turned by 90 and 270 degrees in an xls: saved as xlsx, they stand where
// LibreOffice's own xlsx of the xls puts them, with the same size and rotation.
TEST(XlsxShapes, TurnedXlsShapesKeepTheirPlaceInXlsx) {
    if (!sorvelin::testing::HaveOracle("soffice-calc")) GTEST_SKIP() << "needs LibreOffice";
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ShapesFixture("lo_rotated.xls").string()));
    const fs::path ours = SaveTo(file, temp.Path / "ours.xlsx");
    fs::create_directories(temp.Path / "lo");
    const fs::path theirs = ThroughLibreOffice(ShapesFixture("lo_rotated.xls"), temp.Path / "lo");
    EXPECT_EQ(sorvelin::testing::RunProgram({sorvelin::testing::kPython3, ShapesFixture("transforms.py").string(),
                                             ours.string(), theirs.string()}),
              "same\n");
}

// A text box with an assigned macro and its text linked to a cell keeps both when saved.
TEST(XlsxShapes, MacroAndTextLinkKept) {
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ShapesFixture("linked_shape.xlsx").string()));
    const fs::path saved = SaveTo(file, temp.Path / "saved.xlsx");
    const std::string drawing = PartText(saved, u"/xl/drawings/drawing1.xml");
    EXPECT_NE(drawing.find(R"(<xdr:sp macro="[0]!Run" textlink="$A$1">)"), std::string::npos) << drawing;
}

// A text box linked to a cell shows what the cell shows now: after the cell changes, GetObjectText gives the new
// text and an xlsx save writes it, as a text-link field (a new id, the run properties of the field as read) that
// LibreOffice shows. xlsxwriter's boxes: one whose stored text is empty, and one with a stale text linked to a
// number cell shown as "#,##0.00", beside boxes linked to another sheet's cell, to a name and to a table's
// header. Before, only an xls save showed the cell's text, and the xlsx held a plain run of the old one.
TEST(XlsxShapes, LinkedTextsShowTheCellsTextAsTextLinkFields) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("soffice-calc");
    struct {
        const char* Fixture;
        TCellValue Value;
        std::u16string Shown;
        std::string Fields, Texts;
    } cases[] = {
        {"linked_shape.xlsx", TCellValue(u"changed"), u"changed", "$A$1 1 TxLink True ['rPr', 't'] changed 1100\n",
         "changed\n"},
        {"linked_text_boxes.xlsx", TCellValue(42.0), u"42.00",
         "$A$1 1 TxLink True ['rPr', 't'] 42.00 1100\n"
         "Sheet2!$B$2 1 TxLink True ['rPr', 't'] second 1100\n"
         "Sheet1!$A$2 1 TxLink True ['rPr', 't'] target 1100\n"
         "Target 1 TxLink True ['rPr', 't'] z 1100\n"
         "Sales[[#Headers],[Amount]] 1 TxLink True ['rPr', 't'] Amount 1100\n",
         "42.00\nsecond\ntarget\nz\nAmount\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fixture);
        TempFolder temp;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(ShapesFixture(c.Fixture).string()));
        std::int32_t xf = 0;
        file.GetCellValue(1, 1, xf);
        file.SetCellValue(1, 1, c.Value, xf);
        EXPECT_EQ(file.GetObjectText(1).Value(), c.Shown);
        const fs::path saved = temp.Path / "saved.xlsx";
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsxShapesTest/LinkedTextsShowTheCellsTextAsTextLinkFields.py", saved),
            c.Fields);
        // The model keeps what it held: the save showed the cell's text for the write only.
        EXPECT_EQ(file.GetObjectText(1).Value(), c.Shown);
        fs::create_directories(temp.Path / "lo");
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxShapesTest/LinkedTextsShowTheCellsTextAsTextLinkFields_2.py",
                                                    ThroughLibreOffice(saved, temp.Path / "lo")),
                  c.Texts);
    }
}

// The text box's link to a cell for which the file stores an empty text is a link of the model all the same: it
// follows two rows and a column inserted before the cell into the xlsx, and the xls holds it in the box's text
// object, so that it comes back from there.
TEST(XlsxShapes, TextLinkWithEmptyStoredTextFollowsEditsAndXls) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    auto textLinks = [](const fs::path& book) {
        return sorvelin::testing::PythonReadBack("XlsxShapesTest/TextLinkWithEmptyStoredTextFollowsEditsAndXls.py",
                                                 book.string());
    };
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ShapesFixture("linked_shape.xlsx").string()));
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 16384), 1, 1, 1, 2, 0, nullptr, 0, false);
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 1048576, 1), 1, 1, 1, 3, 0, nullptr, 0, false);
    EXPECT_EQ(textLinks(SaveTo(file, temp.Path / "moved.xlsx")), "$B$3\n");

    file.SaveFileWithFormat(ToUtf16((temp.Path / "moved.xls").string()), TFileFormats::Xls, u'\t');
    TXlsFile fromXls;
    fromXls.OpenFileDefault(ToUtf16((temp.Path / "moved.xls").string()));
    EXPECT_EQ(textLinks(SaveTo(fromXls, temp.Path / "back.xlsx")), "$B$3\n");
}

namespace {

// The objects of every drawing part with their ids, hyperlinks (targets read from the relationships) and style
// references, as drawing_links.py prints them.
std::string Links(const fs::path& file) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, ShapesFixture("drawing_links.py").string(), file.string()});
}

} // namespace

// xlsxwriter's text boxes linked to a web address (with a hover link) and to a cell, and its picture linked
// to a web address, load into the model and keep their links, their ids and style references on a save;
// anchors whose only child is a markup-compatibility block (slicers, a web extension) are kept whole with
// the parts their branches link, also with an empty fallback. The click links are the model's: they go
// through an xls file and back.
TEST(XlsxShapes, HyperlinksIdsAndAlternateContentKept) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    const fs::path source = ShapesFixture("hyperlinked_shapes.xlsx");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    EXPECT_EQ(ObjectCount(file), 3);
    EXPECT_EQ(KeptAnchors(file), 3u);
    const fs::path saved = SaveTo(file, temp.Path / "saved.xlsx");
    const std::string before = Links(source);
    ASSERT_NE(before.find("hlinkHover https://example.com/hover External"), std::string::npos) << before;
    // The save numbers the relationships anew; what they link stays.
    const std::regex id("rId[0-9]+");
    EXPECT_EQ(std::regex_replace(Links(saved), id, "rId#"), std::regex_replace(before, id, "rId#"));

    const fs::path xls = temp.Path / "back.xls";
    file.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
    TXlsFile fromXls;
    fromXls.OpenFileDefault(ToUtf16(xls.string()));
    const std::string again = Links(SaveTo(fromXls, temp.Path / "again.xlsx"));
    for (const char* expected : {"hlinkClick https://example.com/picture External", "hlinkClick #Target!B3 Internal",
                                 "hlinkClick https://example.com/shape External"})
        EXPECT_NE(again.find(expected), std::string::npos) << expected << "\n" << again;

    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        fs::create_directories(temp.Path / "lo");
        const std::string read = Links(ThroughLibreOffice(saved, temp.Path / "lo"));
        EXPECT_NE(read.find("https://example.com/shape"), std::string::npos) << read;
    }
}

namespace {

// Each group of every drawing part: its name, then each member's name with its left, top, width and height as
// fractions of the group's box.
std::string GroupPlaces(const fs::path& file) {
    const char* script =
        "import sys,zipfile,re\n"
        "from lxml import etree\n"
        "A='{http://schemas.openxmlformats.org/drawingml/2006/main}'\n"
        "X='{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "def box(e):\n"
        "    x=e.find(X+'grpSpPr/'+A+'xfrm')\n"
        "    o,c=x.find(A+'chOff'),x.find(A+'chExt')\n"
        "    return int(o.get('x')),int(o.get('y')),int(c.get('cx')),int(c.get('cy'))\n"
        "for n in sorted(n for n in z.namelist() if re.fullmatch(r'xl/drawings/drawing\\d+\\.xml',n)):\n"
        "    for g in etree.fromstring(z.read(n)).iter(X+'grpSp'):\n"
        "        ox,oy,w,h=box(g); out=[]\n"
        "        for m in g:\n"
        "            if etree.QName(m).localname not in ('sp','cxnSp','pic','grpSp'): continue\n"
        "            x=m.find('*/'+A+'xfrm'); o,e=x.find(A+'off'),x.find(A+'ext')\n"
        "            out.append('%s %.2f %.2f %.2f %.2f'%(m.find('.//'+X+'cNvPr').get('name'),"
        "(int(o.get('x'))-ox)/w,(int(o.get('y'))-oy)/h,int(e.get('cx'))/w,int(e.get('cy'))/h))\n"
        "        print(g.find(X+'nvGrpSpPr/'+X+'cNvPr').get('name'),' | '.join(out))\n";
    const fs::path path = file.parent_path() / "group_places.py";
    std::ofstream(path) << script;
    return sorvelin::testing::RunProgram({sorvelin::testing::kPython3, path.string(), file.string()});
}

} // namespace

namespace {

// Each connector of the drawing parts as connections.py prints it: its name and row, and the shapes at its ends.
std::string Connections(const fs::path& file) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, ShapesFixture("connections.py").string(), file.string()});
}

// Each group of the drawing parts as grouped_pictures.py prints it: its members, pictures with their images.
std::string ShapesGroupedPictures(const fs::path& file) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, ShapesFixture("grouped_pictures.py").string(), file.string()});
}

std::shared_ptr<TShapeProperties> DescriptionNamed(TXlsFile& file, const std::u16string& name) {
    for (std::int32_t i = 1; i <= file.GetObjectCount(); ++i)
        if (auto described = file.GetObjectProperties(i); described->Name == name) return described;
    return nullptr;
}

// The object the description gives, made again rows further down; its 1-based index.
std::int32_t AddMovedCopy(TXlsFile& file, const std::shared_ptr<TShapeProperties>& described, std::int32_t rows) {
    TObjectProperties copy;
    copy.ShapeProperties = described;
    copy.ShapeName = described->Name;
    TClientAnchor anchor = described->Anchor;
    anchor.Row1 += rows;
    anchor.Row2 += rows;
    copy.SetAnchor(anchor);
    return file.AddObject(copy);
}

std::string Line(const char* connector, const char* start, const char* end, std::int32_t row) {
    const std::string at = "@" + std::to_string(row);
    return connector + at + " " + start + at + " " + end + at + "\n";
}

} // namespace

// A group read into its description (its box, and each member's place as fractions of it) is made again from
// that description by AddObject, a few rows further down: saved as xlsx, and as xls that LibreOffice reads, the
// copy's members stand in its box where the original's stand in theirs.
TEST(XlsxShapes, AGroupMadeFromItsDescriptionPlacesItsMembersAsBefore) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    for (const char* source : {"lo_shapes.xls", "lo_shapes.xlsx"}) {
        SCOPED_TRACE(source);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(ShapesFixture(source).string()));
        std::shared_ptr<TShapeProperties> group;
        for (std::int32_t i = 1; i <= file.GetObjectCount() && !group; ++i)
            if (auto shape = file.GetObjectProperties(i); shape->GetChildCount() > 0) group = shape;
        ASSERT_TRUE(group);
        ASSERT_TRUE(group->GroupBox.IsSet);
        ASSERT_EQ(group->GetChildCount(), 2);
        for (std::int32_t i = 1; i <= 2; ++i) {
            const TChildAnchor& place = group->GetChild(i)->Anchor.ChildAnchor;
            ASSERT_TRUE(place.IsSet);
            EXPECT_TRUE(place.X1 >= 0 && place.X1 < place.X2 && place.X2 <= 1.0001) << place.X1 << " " << place.X2;
        }
        const auto again = file.GetObjectProperties(AddMovedCopy(file, group, 20));
        ASSERT_EQ(again->GetChildCount(), 2);
        for (std::int32_t i = 1; i <= 2; ++i) {
            EXPECT_EQ(again->GetChild(i)->Name, group->GetChild(i)->Name);
            EXPECT_EQ(again->GetChild(i)->ShapeType, group->GetChild(i)->ShapeType);
            EXPECT_NEAR(again->GetChild(i)->Anchor.ChildAnchor.Y2, group->GetChild(i)->Anchor.ChildAnchor.Y2, 1e-6);
        }

        const fs::path xlsx = SaveTo(file, temp.Path / (std::string(source) + ".xlsx"));
        const std::string places = GroupPlaces(xlsx);
        const std::size_t cut = places.find('\n');
        ASSERT_NE(cut, std::string::npos) << places;
        EXPECT_EQ(places.substr(cut + 1), places.substr(0, cut + 1));
        EXPECT_NE(places.find("Triangle"), std::string::npos) << places;
        if (sorvelin::testing::HaveOracle("soffice-calc")) {
            const fs::path xls = temp.Path / (std::string(source) + ".xls");
            file.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
            fs::create_directories(temp.Path / source);
            EXPECT_EQ(GroupPlaces(ThroughLibreOffice(xls, temp.Path / source)), places);
        }
    }
}

// LibreOffice's group of a picture and a rectangle read into its description and made again from it, twenty rows
// down: the copy's picture keeps its image, in the xlsx and, saved as xls, for LibreOffice.
TEST(XlsxShapes, APictureOfAGroupMadeFromItsDescriptionKeepsItsImage) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    const std::string group = "Framed: pic Red dot image/png 7b8a70c6721ea1568c92b444599441ee | sp Caption\n";
    for (const char* source : {"lo_grouped_picture.xls", "lo_grouped_picture.xlsx"}) {
        SCOPED_TRACE(source);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(ShapesFixture(source).string()));
        ASSERT_EQ(file.GetObjectCount(), 1);
        ASSERT_EQ(AddMovedCopy(file, file.GetObjectProperties(1), 20), 2);
        const std::string saved = ShapesGroupedPictures(SaveTo(file, temp.Path / (std::string(source) + ".xlsx")));
        EXPECT_EQ(saved.substr(0, 2 * group.size()), group + group) << saved;
        if (!sorvelin::testing::HaveOracle("soffice-calc")) continue;
        const fs::path xls = temp.Path / (std::string(source) + ".xls");
        file.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
        fs::create_directories(temp.Path / source);
        const std::string read = ShapesGroupedPictures(ThroughLibreOffice(xls, temp.Path / source));
        EXPECT_EQ(read.substr(0, 2 * group.size()), group + group) << read;
    }
}

// A group of two shapes and the connector joining them, made again from its description: the copy's connector
// joins the copy's shapes, in the model, in the xlsx, and saved as xls for LibreOffice.
TEST(XlsxShapes, AConnectorOfAGroupMadeFromItsDescriptionJoinsTheCopiedShapes) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    for (const char* source : {"lo_grouped_connector.xls", "lo_grouped_connector.xlsx"}) {
        SCOPED_TRACE(source);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(ShapesFixture(source).string()));
        const auto group = DescriptionNamed(file, u"Joined");
        ASSERT_TRUE(group);
        const auto again = file.GetObjectProperties(AddMovedCopy(file, group, 20));
        ASSERT_EQ(again->GetChildCount(), 3);
        std::map<std::u16string, std::int64_t> ids;
        for (std::int32_t i = 1; i <= 3; ++i)
            ids[again->GetChild(i)->Name] = again->GetChild(i)->ShapeId;
        const TShapeProperties* link = nullptr;
        for (std::int32_t i = 1; i <= 3; ++i)
            if (again->GetChild(i)->IsConnector) link = again->GetChild(i).get();
        ASSERT_TRUE(link);
        EXPECT_EQ(link->StartConnection.first, ids[u"From"]);
        EXPECT_EQ(link->EndConnection.first, ids[u"To"]);

        const std::int32_t row = group->Anchor.Row1 - 1;
        const std::string expected = Line("Link", "From", "To", row) + Line("Link", "From", "To", row + 20);
        EXPECT_EQ(Connections(SaveTo(file, temp.Path / (std::string(source) + ".xlsx"))), expected);
        if (!sorvelin::testing::HaveOracle("soffice-calc")) continue;
        const fs::path xls = temp.Path / (std::string(source) + ".xls");
        file.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
        fs::create_directories(temp.Path / source);
        EXPECT_EQ(Connections(ThroughLibreOffice(xls, temp.Path / source)), expected);
    }
}

// Top-level shapes and their connector made again from their descriptions, shapes first: the new connector joins
// the new shapes. Put in another workbook alone, a connector whose shapes are not there joins nothing.
TEST(XlsxShapes, ConnectorsMadeFromDescriptionsJoinTheShapesMadeFromTheirEnds) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ShapesFixture("lo_shapes.xls").string()));
    std::vector<std::shared_ptr<TShapeProperties>> described;
    for (const char16_t* name : {u"Start", u"End", u"Link"}) {
        described.push_back(DescriptionNamed(file, name));
        ASSERT_TRUE(described.back());
    }
    std::vector<std::int32_t> added;
    for (const auto& object : described)
        added.push_back(AddMovedCopy(file, object, 20));
    const auto link = file.GetObjectProperties(added[2]);
    EXPECT_EQ(link->StartConnection.first, file.GetObjectProperties(added[0])->ShapeId);
    EXPECT_EQ(link->EndConnection.first, file.GetObjectProperties(added[1])->ShapeId);
    EXPECT_NE(link->StartConnection.first, described[2]->StartConnection.first);

    const std::int32_t row = described[0]->Anchor.Row1 - 1, linkRow = described[2]->Anchor.Row1 - 1;
    auto line = [](std::int32_t at, std::int32_t endsAt) {
        return "Link@" + std::to_string(at) + " Start@" + std::to_string(endsAt) + " End@" + std::to_string(endsAt) +
               "\n";
    };
    EXPECT_EQ(Connections(SaveTo(file, temp.Path / "copied.xlsx")), line(linkRow, row) + line(linkRow + 20, row + 20));

    TXlsFile other;
    other.NewFile(1, TExcelFileFormat::v2019);
    AddMovedCopy(other, described[2], 0);
    EXPECT_EQ(other.GetObjectProperties(1)->StartConnection.first, 0);
    EXPECT_EQ(Connections(SaveTo(other, temp.Path / "alone.xlsx")), "Link@" + std::to_string(linkRow) + " - -\n");
}

// Effects given to a new shape and a new picture go into the xlsx with their other properties; effects that are no
// XML, or other elements than effects, are left out, and the file stays one that readers open.
TEST(XlsxShapes, EffectsGivenToNewObjectsSaveIntoXlsx) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder temp;
    const std::string image = PartText(ShapesFixture("lo_grouped_picture.xlsx"), u"/xl/media/image1.png");
    ASSERT_FALSE(image.empty());
    const std::vector<std::uint8_t> png(image.begin(), image.end());

    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    const std::u16string glow =
        u"<a:effectLst><a:glow rad=\"63500\"><a:srgbClr val=\"FF0000\"><a:alpha val=\"40000\"/></a:srgbClr></a:glow>"
        u"</a:effectLst>";
    struct {
        const char16_t* Name;
        std::u16string Effects;
        bool Picture;
    } const objects[] = {{u"Glowing", glow, false},
                         {u"Broken", u"<a:effectLst><a:glow>", false},
                         {u"Filled", u"<a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill>", false},
                         {u"Glowing picture", glow, true}};
    std::int32_t row = 2;
    for (const auto& o : objects) {
        TObjectProperties p;
        p.SetAnchor(TClientAnchor::Create(TDvrAnchorType::MoveAndResize, row, 0, 2, 0, row + 3, 0, 4, 0));
        p.ShapeName = o.Name;
        p.EffectProperties = TEffectProperties::CreateFromXml(o.Effects);
        if (o.Picture) {
            p.BlipFill = std::make_shared<TBlipFill>(0, true, CreateBlip(TBlipCompression::None, u"", u"", png),
                                                     nullptr, TOptionalRelativeRect());
        } else {
            p.ShapeProperties = CreateShapeProperties();
            p.ShapeProperties->ShapeType = 1;
        }
        file.AddObject(p);
        row += 4;
    }
    const fs::path saved = SaveTo(file, temp.Path / "effects.xlsx");
    const char* script = "import sys,zipfile,openpyxl\n"
                         "from lxml import etree\n"
                         "openpyxl.load_workbook(sys.argv[1])\n"
                         "A='{http://schemas.openxmlformats.org/drawingml/2006/main}'\n"
                         "X='{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'\n"
                         "d=etree.fromstring(zipfile.ZipFile(sys.argv[1]).read('xl/drawings/drawing1.xml'))\n"
                         "for s in d.iter(X+'sp',X+'pic'):\n"
                         "    g=s.find(X+'spPr/'+A+'effectLst/'+A+'glow')\n"
                         "    print(s.find('.//'+X+'cNvPr').get('name'),'-' if g is None else g.get('rad')+' '+"
                         "g.find(A+'srgbClr').get('val'))\n";
    const fs::path path = temp.Path / "effects.py";
    std::ofstream(path) << script;
    const std::string expected = "Glowing 63500 FF0000\nBroken -\nFilled -\nGlowing picture 63500 FF0000\n";
    EXPECT_EQ(sorvelin::testing::RunProgram({sorvelin::testing::kPython3, path.string(), saved.string()}), expected);
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        fs::create_directories(temp.Path / "lo");
        const fs::path read = ThroughLibreOffice(saved, temp.Path / "lo");
        // LibreOffice rounds the radius to its own units; the shape and the picture keep their glow.
        const std::string drawing = PartText(read, u"/xl/drawings/drawing1.xml");
        std::size_t glows = 0;
        for (std::size_t at = 0; (at = drawing.find("<a:glow ", at)) != std::string::npos; ++at)
            ++glows;
        EXPECT_EQ(glows, 2u) << drawing;
    }
}

namespace {

// The shapes and pictures of the drawing parts as object_effects.py prints them: name, effects, image digest.
std::vector<std::string> ObjectEffects(const fs::path& file) {
    const std::string text = sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, ShapesFixture("object_effects.py").string(), file.string()});
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

} // namespace

// Objects of an Excel workbook (a bevelled rounded rectangle, a text box, a picture with a shadow) and a group
// holding a picture of an xls file, read into their descriptions and made from them in a new workbook: each keeps
// its effects and its image, as the saved xlsx shows; openpyxl reads it.
TEST(XlsxShapes, DescriptionsBringEffectsAndPicturesIntoAnotherWorkbook) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    const fs::path source = fs::path(SORVELIN_CORPUS) / "files" / "poi__ConditionalFormattingSamples.xlsx";
    if (!fs::exists(source)) GTEST_SKIP() << "corpus not present";
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    std::vector<std::shared_ptr<TShapeProperties>> described;
    for (std::int32_t sheet = 1; sheet <= file.GetSheetCount() && described.empty(); ++sheet) {
        file.SetActiveSheetIndex(sheet);
        std::vector<std::shared_ptr<TShapeProperties>> objects;
        bool bevel = false, shadow = false;
        for (std::int32_t i = 1; i <= file.GetObjectCount(); ++i) {
            objects.push_back(file.GetObjectProperties(i));
            bevel |= objects.back()->Effects.Xml.find(u"sp3d") != std::u16string::npos;
            shadow |= objects.back()->ObjectType == 8 &&
                      objects.back()->Effects.Xml.find(u"outerShdw") != std::u16string::npos;
        }
        if (bevel && shadow) described = objects;
    }
    ASSERT_FALSE(described.empty());

    TXlsFile framed;
    framed.OpenFileDefault(ToUtf16(ShapesFixture("lo_grouped_picture.xls").string()));
    TXlsFile other;
    other.NewFile(1, TExcelFileFormat::v2019);
    for (const auto& object : described)
        AddMovedCopy(other, object, 0);
    AddMovedCopy(other, framed.GetObjectProperties(1), 30);
    const fs::path saved = SaveTo(other, temp.Path / "other.xlsx");
    sorvelin::testing::PythonReadBack("XlsxShapesTest/DescriptionsBringEffectsAndPicturesIntoAnotherWorkbook.py",
                                      saved.string());

    const std::vector<std::string> copies = ObjectEffects(saved), originals = ObjectEffects(source);
    ASSERT_EQ(copies.size(), described.size() + 2);
    for (std::size_t i = 0; i < described.size(); ++i)
        EXPECT_NE(std::find(originals.begin(), originals.end(), copies[i]), originals.end()) << copies[i];
    auto count = [&](const char* part) {
        return std::count_if(copies.begin(), copies.end(),
                             [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_GE(count("sp3d(bevelT)"), 1);
    EXPECT_EQ(count("effectLst(outerShdw) | "), 1);
    EXPECT_EQ(copies[described.size()], "Red dot | - | 7b8a70c6721ea1568c92b444599441ee");
}

// A connector made from its description before the shapes it joins: it joins the shapes made after it, in its own
// workbook and in another. In another workbook, a shape that has by chance the id an end's description names is not
// the shape at that end.
TEST(XlsxShapes, AConnectorMadeBeforeItsShapesJoinsThemWhenTheyArrive) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ShapesFixture("lo_shapes.xls").string()));
    std::vector<std::shared_ptr<TShapeProperties>> described;
    for (const char16_t* name : {u"Link", u"Start", u"End"}) {
        described.push_back(DescriptionNamed(file, name));
        ASSERT_TRUE(described.back());
    }
    const std::int32_t row = described[1]->Anchor.Row1 - 1, linkRow = described[0]->Anchor.Row1 - 1;
    auto line = [](std::int32_t at, const std::string& start, const std::string& end) {
        return "Link@" + std::to_string(at) + " " + start + " " + end + "\n";
    };
    auto ends = [](std::int32_t at) { return std::pair("Start@" + std::to_string(at), "End@" + std::to_string(at)); };

    const std::int32_t link = AddMovedCopy(file, described[0], 20);
    // Until its shapes are made, it joins the shapes its description names.
    EXPECT_EQ(file.GetObjectProperties(link)->StartConnection.first, described[0]->StartConnection.first);
    AddMovedCopy(file, described[1], 20);
    AddMovedCopy(file, described[2], 20);
    const auto [start, end] = ends(row);
    const auto [start20, end20] = ends(row + 20);
    const std::string joined = line(linkRow, start, end) + line(linkRow + 20, start20, end20);
    EXPECT_EQ(Connections(SaveTo(file, temp.Path / "same.xlsx")), joined);

    TXlsFile other;
    other.NewFile(1, TExcelFileFormat::v2019);
    // Shapes made by hand until one has the id the connector's start names.
    const std::int64_t startId = described[0]->StartConnection.first;
    ASSERT_GT(startId, 0);
    std::int64_t lastId = 0;
    for (std::int32_t i = 0; i < 64 && lastId < startId; ++i)
        lastId = other
                     .GetObjectProperties(other.AddAutoShape(
                         1, TClientAnchor::Create(TDvrAnchorType::MoveAndResize, 60 + i, 0, 1, 0, 61 + i, 0, 2, 0),
                         TRichString(u""), u"Hand"))
                     ->ShapeId;
    ASSERT_EQ(lastId, startId);
    const std::int32_t alone = AddMovedCopy(other, described[0], 0);
    EXPECT_EQ(other.GetObjectProperties(alone)->StartConnection.first, 0);
    AddMovedCopy(other, described[1], 0);
    AddMovedCopy(other, described[2], 0);
    EXPECT_EQ(Connections(SaveTo(other, temp.Path / "other.xlsx")), line(linkRow, start, end));

    // LibreOffice's xlsx of any xls names no shapes at the ends of a top-level connector; its OpenDocument file
    // shows them: in the first workbook the original's and then the copy's, in the other the only ones.
    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    std::vector<std::string> read;
    for (TXlsFile* saved : {&file, &other}) {
        const fs::path folder = temp.Path / std::to_string(read.size());
        fs::create_directories(folder);
        const fs::path xls = folder / "joined.xls";
        saved->SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
        sorvelin::testing::SofficeConvert(folder / "profile", "ods", folder, {xls});
        read.push_back(
            sorvelin::testing::RunProgram({sorvelin::testing::kPython3, ShapesFixture("ods_connections.py").string(),
                                           (folder / "joined.ods").string()}));
    }
    EXPECT_EQ(read[0], "Link Start#1 End#1\nLink Start#2 End#2\n");
    EXPECT_EQ(read[1], "Link Start#1 End#1\n");
}

namespace {

// Each shape's text with its runs' formatting, and each comment's fonts, as shape_text_formats.py prints them.
std::string TextFormats(const fs::path& file) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, ShapesFixture("shape_text_formats.py").string(), file.string()});
}

// LibreOffice's xlsx of a file it converts to the format given first.
fs::path ConvertedByLibreOffice(const fs::path& file, const fs::path& folder, const char* format) {
    fs::create_directories(folder);
    sorvelin::testing::SofficeConvert(folder / "profile", format, folder, {file});
    return folder / (file.stem().string() + "." + format);
}

// The text formats of LibreOffice's xls of a fixture, opened here and saved as xlsx.
std::string SavedFromLibreOfficeXls(const char* fixture, const fs::path& folder) {
    const fs::path xls = ConvertedByLibreOffice(ShapesFixture(fixture), folder / "lo", "xls");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(xls.string()));
    return TextFormats(SaveTo(file, folder / "saved.xlsx"));
}

} // namespace

// An xlsxwriter sheet with hand-added shapes, as Excel writes them: every shape is a model object (colours
// with a legacy palette index and long preset names included); saved as xls, the text keeps its bold, italic,
// size and colour, the comment its Arial 12 and the custom outline its vertices, as LibreOffice reads the xls
// back; saved as xlsx, the gradient turns with its shape as it did when read, and the theme colour lt1 keeps
// its name.
TEST(XlsxShapes, FormattedShapesCrossIntoXlsWhole) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    const fs::path source = ShapesFixture("formatted_shapes.xlsx");
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    EXPECT_EQ(ObjectCount(file) - 1, 4); // the comment's box besides the four shapes
    EXPECT_EQ(KeptAnchors(file), 0u);

    const std::string xlsx = PartText(SaveTo(file, temp.Path / "saved.xlsx"), u"/xl/drawings/drawing1.xml");
    const std::regex gradient("<a:gradFill[^>]*>");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(xlsx, found, gradient)) << xlsx;
    EXPECT_EQ(found.str().find("rotWithShape=\"0\""), std::string::npos) << found.str();
    EXPECT_NE(xlsx.find("<a:schemeClr val=\"lt1\""), std::string::npos);
    EXPECT_EQ(xlsx.find("<a:schemeClr val=\"bg1\""), std::string::npos);
    EXPECT_TRUE(std::regex_search(xlsx, std::regex("<a:srgbClr[^>]* val\\s*=\\s*\"FFFF99\"")));
    EXPECT_NE(xlsx.find("<a:prstClr val=\"dkBlue\""), std::string::npos);
    // The fill's legacy palette index, which the model has no place for, is written as read.
    EXPECT_TRUE(std::regex_search(xlsx, std::regex("legacySpreadsheetColorIndex\\s*=\\s*\"43\""))) << xlsx;
    EXPECT_NE(Shapes(temp.Path / "saved.xlsx").find("sp Odd colours rect  | solid srgb:ffff99 | w=19050 solid"),
              std::string::npos);

    const fs::path xls = temp.Path / "saved.xls";
    file.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    const std::string back = TextFormats(ConvertedByLibreOffice(xls, temp.Path / "lo", "xlsx"));
    for (const char* expected :
         {"sp TextBox 1 rect | Bold blue | b=1 i=0 sz=1400 srgb:0000ff", "| Odd | b=0 i=1 sz=1200",
          "sp Freeform 5 custom", "comment A1 | Arial note | Arial 12"})
        EXPECT_NE(back.find(expected), std::string::npos) << expected << "\n" << back;
}

// LibreOffice's xls of the same sheet: its text boxes' fonts become the runs' properties in xlsx.
TEST(XlsxShapes, XlsTextBoxFontsBecomeRunProperties) {
    if (!sorvelin::testing::HaveOracle("soffice-calc")) GTEST_SKIP() << "needs LibreOffice";
    TempFolder temp;
    const std::string saved = SavedFromLibreOfficeXls("formatted_shapes.xlsx", temp.Path);
    EXPECT_NE(saved.find("| Bold blue | b=1 i=0 sz=1400 srgb:0000ff"), std::string::npos) << saved;
    EXPECT_NE(saved.find("| Odd | b=0 i=1 sz=1200"), std::string::npos) << saved;
}

// Shapes LibreOffice wrote into xls without names are named in xlsx by their kind and id: an Office drawing (the
// triangle) by its Office Art shape type.
TEST(XlsxShapes, UnnamedXlsShapesAreNamedByTheirKind) {
    if (!sorvelin::testing::HaveOracle("soffice-calc")) GTEST_SKIP() << "needs LibreOffice";
    TempFolder temp;
    const std::string saved = SavedFromLibreOfficeXls("unnamed_shapes.xlsx", temp.Path);
    EXPECT_TRUE(std::regex_search(saved, std::regex("sp (Text|TextBox|Rectangle) [0-9]+ rect \\| Bold blue"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex("sp [A-Za-z]+ [0-9]+ [a-zA-Z]+ \\| Odd"))) << saved;
    EXPECT_EQ(saved.find("MicrosoftOfficeDrawing"), std::string::npos) << saved;
}

// Picture anchors of the API count rows and columns from 1, as object anchors do: a picture added at
// row 3, column 2 starts at B3 in the saved xlsx and reads back at row 3, column 2.
TEST(XlsxShapes, PictureAnchorsOfTheApiAreOneBased) {
    TempFolder temp;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    TImageProperties picture;
    picture.SetAnchor(TClientAnchor::Create(TDvrAnchorType::MoveAndResize, 3, 0, 2, 0, 6, 0, 4, 0));
    file.AddImageBytes(ShapesReadFile(fs::path(SORVELIN_FIXTURES) / "engine/images/picture.png"), picture);
    const TClientAnchor read = file.GetImageProperties(1)->GetAnchor();
    EXPECT_EQ(read.Row1, 3);
    EXPECT_EQ(read.Col1, 2);
    EXPECT_TRUE(read.Equals(file.GetObjectAnchor(1)));
    const std::string drawing = PartText(SaveTo(file, temp.Path / "saved.xlsx"), u"/xl/drawings/drawing1.xml");
    EXPECT_NE(drawing.find("<xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row>"),
              std::string::npos)
        << drawing;
}

// The text of a shape read from xlsx, as engine text: its runs' bold, size and colour over the theme font.
TEST(XlsxShapes, ShapePropertiesGiveTheirRichText) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ShapesFixture("formatted_shapes.xlsx").string()));
    const auto shape = file.GetObjectProperties(1);
    ASSERT_TRUE(shape);
    const TRichString text = shape->GetRichText(&sorvelin::engine::TXlsFileInside::DrawingWorkbook(file));
    EXPECT_EQ(text.Value(), u"Bold blue");
    ASSERT_GT(text.RunCount(), 0);
    const TDvrFont& font = text.GetRTFRun(0).Font;
    EXPECT_EQ(font.Size20, 280);
    EXPECT_NE(font.Style & TDvrFontStyle::Bold, 0);
    EXPECT_EQ(TExcelColor::ToUIColor(font.Color, &file).ToArgb() & 0xFFFFFF, 0x0000FFu);
}

namespace {

// Each custom outline's name, path actions and the box of its points, as custom_outlines.py prints them.
std::string CustomOutlines(const fs::path& file) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, ShapesFixture("custom_outlines.py").string(), file.string()});
}

} // namespace

// Custom outlines drawn with an arc and with guides given by formulas (the upper half of an ellipse), and a
// quadratic curve in a path of its own size, reach xls as vertices that LibreOffice reads as curves spanning the
// same box (the curve's control points included). LibreOffice's own xls of the sheet, whose outlines are vertices
// alone, saves into xlsx as custom geometry over those vertices (as LibreOffice's own xlsx of it has them), not as
// rectangles.
TEST(XlsxShapes, CustomOutlinesCrossBetweenXlsxAndXls) {
    if (!sorvelin::testing::HaveOracle("soffice-calc")) GTEST_SKIP() << "needs LibreOffice";
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ShapesFixture("arc_shapes.xlsx").string()));
    const fs::path xls = temp.Path / "ours.xls";
    file.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
    const std::string ours = CustomOutlines(ConvertedByLibreOffice(xls, temp.Path / "lo", "xlsx"));
    EXPECT_TRUE(std::regex_search(ours, std::regex("Half disc moveTo\\*1 cubicBezTo\\*[0-9]+ close\\*1 "
                                                   "0\\.00,0\\.00-1\\.00,0\\.50\n")))
        << ours;
    EXPECT_TRUE(std::regex_search(ours, std::regex("Bow moveTo\\*1 lnTo\\*1 cubicBezTo\\*1 close\\*1 "
                                                   "0\\.00,0\\.35-1\\.00,1\\.00\n")))
        << ours;

    const fs::path theirs = ConvertedByLibreOffice(ShapesFixture("arc_shapes.xlsx"), temp.Path / "their_xls", "xls");
    const std::string theirXlsx = CustomOutlines(ConvertedByLibreOffice(theirs, temp.Path / "their_xlsx", "xlsx"));
    TXlsFile fromXls;
    fromXls.OpenFileDefault(ToUtf16(theirs.string()));
    const std::string saved = CustomOutlines(SaveTo(fromXls, temp.Path / "saved.xlsx"));
    // LibreOffice writes the arc into its xls as a flat outline in an empty rectangle; the bow's lines compare.
    auto bow = [](const std::string& outlines) {
        const std::size_t at = outlines.find("Bow ");
        return at == std::string::npos ? std::string() : outlines.substr(at, outlines.find('\n', at) - at);
    };
    EXPECT_NE(bow(saved), "") << saved;
    EXPECT_EQ(bow(saved), bow(theirXlsx));
}

// Shapes filled and outlined in system colours (xlsxwriter's text boxes edited by make_system_colours.py): into
// xls a system colour goes as its index with the scheme flag, a theme or plain colour as its RGB, and
// LibreOffice reads our xls's shapes in those colours.
TEST(XlsxShapes, SystemColoursCrossIntoXlsByTheirIndex) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(ShapesFixture("system_colours.xlsx").string()));
    const fs::path xls = temp.Path / "saved.xls";
    file.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
    EXPECT_EQ(
        sorvelin::testing::PythonReadBack("XlsxShapesTest/SystemColoursCrossIntoXlsByTheirIndex.py", xls.string()),
        "0x8000041 0x8000040\n0x8000050 0x4d50c0\n0xff6633 0x8000043\n");
    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    // LibreOffice shows the system colours as its own (its tooltip colour is FFFFC0, its button face EFEFEF).
    const std::string back = Shapes(ConvertedByLibreOffice(xls, temp.Path / "lo", "xlsx"));
    for (const char* colours :
         {"solid srgb:ffffff \\| w=[0-9]+ solid srgb:000000 ", "solid srgb:ffffc0 \\| w=[0-9]+ solid srgb:c0504d ",
          "solid srgb:3366ff \\| w=[0-9]+ solid srgb:efefef "})
        EXPECT_TRUE(std::regex_search(back, std::regex(colours))) << colours << "\n" << back;
}

// An Excel file whose report sheet has buttons (pictures) in hidden columns: their offsets are shares of the
// columns as shown, so in xls they keep their size beside the buttons of a shown column of the same width
// (before, an offset in a hidden column became 0 and the picture had no size), and so they come back into xlsx.
TEST(XlsxShapes, PicturesInHiddenColumnsKeepTheirOffsetsInXls) {
    SORVELIN_NEED_ORACLE("python3-olefile");
    SORVELIN_NEED_ORACLE("python3-lxml");
    const fs::path source = fs::path(SORVELIN_CORPUS) / "files" / "poi__57181.xlsm";
    if (!fs::exists(source)) GTEST_SKIP() << "no corpus";
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    const fs::path xls = temp.Path / "saved.xls";
    file.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
    // Each picture's anchor (flags, col1, dx1, row1, dy1, col2, dx2, row2, dy2) by olefile.
    const std::string anchors = sorvelin::testing::PythonReadBack(
        "XlsxShapesTest/PicturesInHiddenColumnsKeepTheirOffsetsInXls.py", xls.string());
    std::map<int, std::set<std::pair<int, int>>> offsetsByColumn;
    const std::regex anchor(R"(anchor \(\d+, (\d+), (\d+), \d+, \d+, \d+, (\d+), \d+, \d+\))");
    for (auto it = std::sregex_iterator(anchors.begin(), anchors.end(), anchor); it != std::sregex_iterator(); ++it)
        offsetsByColumn[std::stoi((*it)[1])].insert({std::stoi((*it)[2]), std::stoi((*it)[3])});
    // Column L (hidden) and column I (shown) are both 6.71 characters wide.
    ASSERT_EQ(offsetsByColumn[11].size(), 1u) << anchors;
    EXPECT_EQ(offsetsByColumn[11], offsetsByColumn[8]) << anchors;
    EXPECT_LT(offsetsByColumn[11].begin()->first, offsetsByColumn[11].begin()->second) << anchors;

    // And back into xlsx, the hidden column's pictures have the offsets of the shown column's (lxml).
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(xls.string()));
    const fs::path xlsx = temp.Path / "back.xlsx";
    back.SaveFileWithFormat(ToUtf16(xlsx.string()), TFileFormats::Xlsx, u'\t');
    const std::string offsets = sorvelin::testing::PythonReadBack("XlsxShapesTest/HiddenColumnOffsets.py", xlsx);
    EXPECT_TRUE(std::regex_search(offsets, std::regex(R"(^11 (\d+) 11 (\d+)\n8 \1 8 \2\n$)"))) << offsets;
}
