// Hyperlinks, comments with their VML boxes, kept legacy drawings and the
// package parts the model keeps whole, through a load and a save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/FileStream.h"
#include "engine/foundation/ImageDecode.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/HLinkList.h"
#include "engine/model/NoteRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XlsxHyperlinks.h"
#include "engine/xlsx/XlsxVml.h"
#include "engine/xlsx/XlsxVmlHeaderFooter.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Oracles.h"
#include "tests/support/PackageParts.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

namespace sorvelin::engine {
using sorvelin::engine::test::PartText;

namespace {

namespace fs = std::filesystem;

// Built from the source folder, so the tests find their files from any working directory.
const fs::path CommentsLinksFixtures = fs::path(SORVELIN_SOURCE_DIR) / "tests/fixtures/engine/xlsx";
// The Transitional namespaces. OneSheetPackage hides both names with locals of its own, which
// follow the dialect asked for.
const std::string Main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string Rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Sets the rId prefix before saving, because the tests look for ids such as "rId1" in the written
// parts. The setting stays on the file object for later saves.
fs::path SaveAs(TXlsFile& file, const fs::path& folder, const std::string& name) {
    const fs::path path = folder / name;
    file.SetUseRIdPrefix(true);
    file.SaveFileDefault(ToUtf16(path.string()));
    return path;
}

// A one-sheet package whose sheet part ends with sheetTail, with the parts
// related from the sheet (name, content type, XML, relationship id and type).
struct TSheetPart {
    // Name has to start with "/xl", since OneSheetPackage cuts its first three characters to make
    // the target relative to the sheet. Type is the content type, RelType the relationship type.
    std::u16string Name, Type;
    std::string Xml;
    std::u16string Id, RelType;
};
// sheetTail goes in as it is, right after an empty sheetData. It has to be well-formed, may use
// the prefix r, and must name its relationships by the ids given in parts.
std::vector<std::uint8_t> OneSheetPackage(const std::string& sheetTail, const std::vector<TSheetPart>& parts,
                                          bool strict = false) {
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(strict);
    const std::string Main = ToUtf8(ns.MainNs), Rel = ToUtf8(ns.RelationshipsNs);
    TMemoryStream out;
    TPackageWriter package(out);
    // The part writer ends with the lambda, so one part is closed before the next is created.
    auto write = [&](const std::u16string& name, std::u16string_view type, const std::string& xml) {
        auto p = package.CreatePart(name, type);
        p->Stream().WriteBuffer(xml.data(), xml.size());
    };
    write(u"/xl/workbook.xml", content_types::Workbook,
          "<workbook xmlns=\"" + Main + "\" xmlns:r=\"" + Rel +
              "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    package.AddRelationship(u"", u"xl/workbook.xml", u"rId1", ns.OfficeDocumentRel, TTargetMode::Internal);
    write(u"/xl/worksheets/sheet1.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
          "<worksheet xmlns=\"" + Main + "\" xmlns:r=\"" + Rel + "\"><sheetData/>" + sheetTail + "</worksheet>");
    package.AddRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", u"rId1", ns.WorksheetRel,
                            TTargetMode::Internal);
    for (const TSheetPart& part : parts) {
        // The target is made relative to /xl/worksheets: "/xl/comments1.xml" loses "/xl" and
        // becomes "../comments1.xml", which resolves to the same part again.
        write(part.Name, part.Type, part.Xml);
        package.AddRelationship(u"/xl/worksheets/sheet1.xml", u".." + part.Name.substr(3), part.Id, part.RelType,
                                TTargetMode::Internal);
    }
    package.Finish();
    // Taken after Finish, which completes the package in the stream.
    return out.Data();
}

// The sheet's VML drawing (rId7) and comments (rId8) parts.
std::vector<TSheetPart> NotesParts(const std::string& vml, const std::string& comments) {
    // The sheet has to name rId7 in its legacyDrawing element. No element names rId8, as the
    // comments part is found by its relationship type.
    return {{u"/xl/drawings/vmlDrawing1.vml", std::u16string(VmlDrawingContentType), vml, u"rId7",
             std::u16string(VmlDrawingRel)},
            {u"/xl/comments1.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml",
             comments, u"rId8", GetOpenXmlNamespaces(false).CommentsRel}};
}

// Every VML part of the saved package is well-formed XML (and there is one at least).
void ExpectVmlPartsWellFormed(const fs::path& saved, const fs::path& folder) {
    // Without xmllint nothing is checked here, not even that there is a VML part.
    if (!sorvelin::testing::HaveOracle("xmllint")) return;
    std::int32_t n = 1;
    // Counts the parts up from 1 until PartText gives an empty text, so it relies on numbers
    // without gaps. With parts 1 and 2 the loop ends at n = 3, and n still at 1 means that there
    // was none.
    for (;; ++n) {
        const std::string part = "vmlDrawing" + std::to_string(n) + ".vml";
        const std::string text = PartText(saved, u"/xl/drawings/" + ToUtf16(part));
        if (text.empty()) break;
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before xmllint opens it.
        std::ofstream(folder / part, std::ios::binary) << text;
        const sorvelin::testing::TProgramRun checked =
            sorvelin::testing::RunProgramToEnd({sorvelin::testing::kXmllint, "--noout", (folder / part).string()});
        EXPECT_EQ(checked.ExitCode, 0) << part << "\n" << text << "\n" << checked.Output;
    }
    EXPECT_GT(n, 1);
}

// LibreOffice opens the saved file (and turns it into CSV beside it).
void ExpectLibreOfficeOpens(const fs::path& saved, const fs::path& folder) {
    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    const sorvelin::testing::TProgramRun converted =
        sorvelin::testing::SofficeConvert(folder / "profile", "csv", folder, {saved});
    // A failed ASSERT leaves this helper and not the test that called it, so the caller goes on
    // with its next statement.
    ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
    EXPECT_TRUE(fs::exists(folder / (saved.stem().string() + ".csv")));
}

// The active sheet's notes as "cell author text", then its objects as "type text" ("type name" with names).
std::string NotesAndObjects(TXlsFile& file, bool names = false) {
    std::string out;
    // The file counts its sheets from 1, the model's list from 0.
    const TNoteList& notes =
        sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(file.GetActiveSheetIndex() - 1).Notes();
    for (std::int32_t i = 0; i < notes.Count(); ++i) {
        // Rows and columns are kept from 0 in the note: Row 1 with Col 1 is printed as B2.
        const TNoteRecord& note = notes.GetItem(i);
        out += ToUtf8(TCellAddress::EncodeColumn(note.Col + 1)) + std::to_string(note.Row + 1) + " " +
               ToUtf8(note.Author) + " " + ToUtf8(GetNoteText(note).Value()) + "\n";
    }
    // Objects are counted from 1. One without properties is printed with the type -1, so it shows
    // up in the comparison instead of being passed over.
    for (std::int32_t i = 1; i <= file.GetObjectCount(); ++i) {
        const auto properties = file.GetObjectProperties(i);
        out += std::to_string(properties ? properties->ObjectType : -1) + " " +
               ToUtf8(names ? file.GetObjectName(i) : file.GetObjectText(i).Value()) + "\n";
    }
    return out;
}

TEST(XlsxHyperlinks, TargetsGiveTheLinkType) {
    struct TCase {
        std::u16string Target, Stored;
        std::int32_t Type;
    };
    const TCase cases[] = {{u"", u"", 3},
                           {u"FILE:///C:/a.xlsx", u"C:/a.xlsx", 2},
                           {u"https://example.com", u"https://example.com", 0},
                           {u"mailto:ann@example.com", u"mailto:ann@example.com", 0},
                           {u"docs/a.xlsx", u"docs/a.xlsx", 1},
                           {u"://odd", u"://odd", 1}};
    for (const TCase& c : cases) {
        // A copy that can be changed, because the function shortens the target in place, as it
        // does for the file address.
        std::u16string target = c.Target;
        EXPECT_EQ(XlsxHyperlinkTypeFromTarget(target), c.Type) << ToUtf8(c.Target);
        EXPECT_EQ(target, c.Stored);
    }
}

TEST(XlsxHyperlinks, LoadAndSaveKeepTargetsAndNumberTheirRelationships) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((CommentsLinksFixtures / "comments_links.xlsx").string()));
    const THLinkList& links = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).HLinks();
    ASSERT_EQ(links.Count(), 3);
    EXPECT_EQ(links.GetItem(0).GetHyperLink().LinkType, 0);
    EXPECT_EQ(links.GetItem(0).GetHyperLink().ToolTip, u"Go there");
    EXPECT_EQ(links.GetItem(1).GetHyperLink().LinkType, 3);
    EXPECT_EQ(links.GetItem(1).GetHyperLink().Location, u"Other!B3");
    EXPECT_EQ(links.GetItem(2).GetHyperLink().LinkType, 2);
    EXPECT_EQ(links.GetItem(2).GetHyperLink().Address, u"C:\\docs\\a.xlsx");

    // A picture gives the sheet a drawing, which takes the number after the hyperlinks'.
    const std::string png = PartText(CommentsLinksFixtures / "comments_links.xlsx", u"/xl/media/image1.png");
    TImageProperties picture;
    picture.SetAnchor(TClientAnchor::Create(TDvrAnchorType::MoveAndResize, 10, 0, 2, 0, 13, 0, 4, 0));
    file.AddImage(std::vector<std::uint8_t>(png.begin(), png.end()), TXlsImgType::Png, picture);

    test::TempFolder folder;
    const fs::path saved = SaveAs(file, folder.Path, "saved.xlsx");
    const std::string sheet = PartText(saved, u"/xl/worksheets/sheet1.xml");
    // A link's number follows its place in the list, whether it needs a relationship or not. The
    // second link has just a location, so rId2 is left out and the third link still takes rId3.
    EXPECT_NE(sheet.find("<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\" tooltip=\"Go there\" />"
                         "<hyperlink ref=\"A2\" location=\"Other!B3\" display=\"Other sheet\" />"
                         "<hyperlink ref=\"A3\" r:id=\"rId3\" /></hyperlinks>"),
              std::string::npos)
        << sheet;
    // The numbers 1 to 3 belong to the links even though one of them is not used, so the drawing
    // gets rId4.
    EXPECT_NE(sheet.find("<drawing r:id=\"rId4\" />"), std::string::npos) << sheet;
    const std::string rels = PartText(saved, u"/xl/worksheets/_rels/sheet1.xml.rels");
    EXPECT_NE(rels.find("Id=\"rId3\""), std::string::npos);
    EXPECT_NE(rels.find("Target=\"file:///C:\\docs\\a.xlsx\""), std::string::npos) << rels;
    // No relationship may be written for the number that was passed over, as nothing in the sheet
    // would refer to it.
    EXPECT_EQ(rels.find("Id=\"rId2\""), std::string::npos) << rels;

    if (!sorvelin::testing::HaveOracle("python3-openpyxl")) return;
    // The same script reads the source and the saved file, and the two outputs must agree. The
    // search for A3 makes sure that two empty outputs do not count as agreement.
    const std::string before =
        sorvelin::testing::PythonReadBack("XlsxCommentsLinksTest/LoadAndSaveKeepTargetsAndNumberTheirRelationships.py",
                                          CommentsLinksFixtures / "comments_links.xlsx");
    EXPECT_NE(before.find("A3"), std::string::npos) << before;
    EXPECT_EQ(sorvelin::testing::PythonReadBack(
                  "XlsxCommentsLinksTest/LoadAndSaveKeepTargetsAndNumberTheirRelationships.py", saved),
              before);
}

TEST(XlsxHyperlinks, ALinkWithoutIdRaisesOnlyWhenAsked) {
    // An empty id and no id at all alike; recovery mode never raises.
    for (const char* link :
         {"<hyperlink ref=\"B2\" r:id=\"\" display=\"x\"/>", "<hyperlink ref=\"B2\" display=\"x\"/>"}) {
        SCOPED_TRACE(link);
        // Both forms of the link use the same package code, and each of the three loads gets a
        // stream of its own that starts at the first byte.
        const auto package = OneSheetPackage(std::string("<hyperlinks>") + link + "</hyperlinks>", {});
        TXlsFile lenient;
        TMemoryStream in(package);
        lenient.OpenStreamDefault(in);
        ASSERT_EQ(sorvelin::engine::TXlsFileInside::Workbook(lenient).Sheets().GetItem(0).HLinks().Count(), 1);
        // Without an id the link has no target, and it gets the type of a place in the workbook,
        // like the empty target in the test above.
        EXPECT_EQ(sorvelin::engine::TXlsFileInside::Workbook(lenient)
                      .Sheets()
                      .GetItem(0)
                      .HLinks()
                      .GetItem(0)
                      .GetHyperLink()
                      .LinkType,
                  3);

        TXlsFile strict;
        // The bit 0x40 turns the invalid link into an error. It is added with |= so that the other
        // error actions keep their defaults.
        strict.ErrorActions |= 0x40;
        TMemoryStream again(package);
        try {
            strict.OpenStreamDefault(again);
            FAIL() << "no error";
        } catch (const EDevuRerException& e) {
            // An exception of another type is not caught here and would fail the test, so both the
            // type and the error code are fixed.
            EXPECT_EQ(e.Error(), TEngineError::InvalidHyperlink);
        }

        TXlsFile recovering;
        // The same bit is set again and recovery mode wins over it: the link loads as it does by
        // default.
        recovering.ErrorActions |= 0x40;
        recovering.RecoveryMode = true;
        TMemoryStream third(package);
        recovering.OpenStreamDefault(third);
        EXPECT_EQ(sorvelin::engine::TXlsFileInside::Workbook(recovering).Sheets().GetItem(0).HLinks().Count(), 1);
    }
}

TEST(XlsxVml, ValuesParseAsVmlWritesThem) {
    // An anchor is exactly eight numbers. Seven or nine give no value instead of a partly filled
    // anchor.
    EXPECT_FALSE(ParseVmlAnchor(u"1, 15, 0, 10, 3, 15, 4").has_value());
    EXPECT_FALSE(ParseVmlAnchor(u"1,2,3,4,5,6,7,8,9").has_value());
    EXPECT_EQ(*ParseVmlAnchor(u"1, 15, 0, 10, 3, 15, 4, 4"), (std::array<std::int32_t, 8>{1, 15, 0, 10, 3, 15, 4, 4}));
    // The items are counted from 1 and the result from 0: "1,3" marks the places 0 and 2. The list
    // is as long as the highest item, and in "0, 2, x" the zero and the letter are passed over.
    EXPECT_EQ(ParseVmlMultiSel(u"1,3"), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ParseVmlMultiSel(u"0, 2, x"), (std::vector<bool>{false, true}));
    // Items past the list are no selection.
    EXPECT_EQ(ParseVmlMultiSel(u"2,9", 3), (std::vector<bool>{false, true}));
    // A system colour name may carry an index in brackets, which has to be closed. The values are
    // written as red, green, blue from the high byte down.
    EXPECT_EQ(*ParseVmlColor(u"infoBackground [80]"), 0xFFFFE1u);
    EXPECT_EQ(*ParseVmlColor(u"#ffffe1"), 0xFFFFE1u);
    EXPECT_FALSE(ParseVmlColor(u"infoBackground [80").has_value());
    // The sixteen colour names of HTML, in any case.
    const std::pair<std::u16string_view, std::uint32_t> named[] = {
        {u"black", 0x000000},  {u"silver", 0xC0C0C0}, {u"gray", 0x808080},   {u"white", 0xFFFFFF},
        {u"maroon", 0x800000}, {u"red", 0xFF0000},    {u"Purple", 0x800080}, {u"fuchsia", 0xFF00FF},
        {u"green", 0x008000},  {u"lime", 0x00FF00},   {u"olive", 0x808000},  {u"yellow", 0xFFFF00},
        {u"navy", 0x000080},   {u"blue", 0x0000FF},   {u"TEAL", 0x008080},   {u"aqua", 0x00FFFF}};
    // The fallback has bits set above the 24 of a colour, so a name that is not known can never
    // equal the expected value, white included.
    for (const auto& [name, rgb] : named)
        EXPECT_EQ(ParseVmlColor(name).value_or(0xFFFFFFFF), rgb) << ToUtf8(std::u16string(name));
    // Spaces around the colon do not matter. The word "hidden" counts only as the value of
    // visibility, not under an empty property name as in the second style.
    EXPECT_TRUE(VmlStyleIsHidden(u"position:absolute; visibility : hidden"));
    EXPECT_FALSE(VmlStyleIsHidden(u"visibility:visible;:hidden"));
    // An element that is there without text means true, so an empty text is true for elements. For
    // the attribute form "yes" is not a true value.
    EXPECT_TRUE(ParseVmlElementBool(u""));
    EXPECT_FALSE(ParseVmlElementBool(u"False"));
    EXPECT_TRUE(ParseVmlBool(u"True"));
    EXPECT_FALSE(ParseVmlBool(u"yes"));
}

// Shapes inside groups, nested too: each is placed on the sheet by the groups' positions, coordinate
// origins and sizes (a size of nothing counts as the default one); its kept text is placed by itself.
TEST(XlsxVml, ShapesInsideGroupsArePlacedWhereTheGroupsPutThem) {
    // Shape a lies in the outer group, b in the group inside it and c in a third one whose
    // coordsize is unusable. Shape d stands outside the groups, so it shows that a box is worked
    // out just for grouped shapes.
    const std::string xml = R"(<xml xmlns:v="urn:schemas-microsoft-com:vml"
  xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:x="urn:schemas-microsoft-com:office:excel">
 <v:group style='position:absolute;margin-left:7.5pt;margin-top:729pt;width:416.25pt;height:137.25pt'
   coordorigin="9,1206" coordsize="494,183">
  <o:lock v:ext="edit" text="t"/>
  <v:shape id="a" style='position:absolute;left:9;top:1206;width:22;height:23;z-index:3'>
   <x:ClientData ObjectType="Checkbox"/></v:shape>
  <v:group style="left:100;top:1250;width:200;height:100" coordsize="20,10">
   <v:shape id="b" style="left:5;top:5;width:5;height:5"/>
   <v:group style="width:1;height:1" coordsize="0,-3"><v:shape id="c"/></v:group>
  </v:group>
 </v:group>
 <v:shape id="d" style="margin-left:1in;width:40px"><x:ClientData ObjectType="Button"/></v:shape>
</xml>)";
    const std::vector<std::uint8_t> bytes(xml.begin(), xml.end());
    TMemoryStream first(bytes);
    TOpenXmlReader partReader(first, false);
    TXlsxVmlPart part;
    ReadXlsxVmlPart(partReader, part);
    ASSERT_EQ(part.Shapes.size(), 4u);
    // The outer group shows 494 by 183 units on 416.25 by 137.25 points, about 0.843 and 0.75
    // points a unit. The inner group starts at 100, 1250 of those units, which is 7.5 + 91 * 0.843
    // = 84.18 and 729 + 44 * 0.75 = 762 points.
    const double sx = 416.25 / 494, sy = 137.25 / 183;
    const double x = 7.5 + sx * (100 - 9), y = 729 + sy * (1250 - 1206); // the inner group's origin
    // The inner group spreads 20 by 10 units of its own over 200 by 100 outer ones, so one of them
    // is worth 10. Shape b at 5, 5 therefore lies 50 outer units in and is 50 wide. Shape c has no
    // style and gets an empty box at its group's origin.
    const std::array<std::array<double, 4>, 3> boxes{
        {{7.5, 729, 22 * sx, 23 * sy}, {x + 50 * sx, y + 5 * 10 * sy, 50 * sx, 5 * 10 * sy}, {x, y, 0, 0}}};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Stops the test before the box is read, since reading an optional without a value is
        // undefined.
        ASSERT_TRUE(part.Shapes[i].GroupBox) << i;
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_NEAR((*part.Shapes[i].GroupBox)[k], boxes[i][k], 1e-9) << i << " " << k;
    }
    EXPECT_EQ(part.Shapes[0].Kind, VmlObjectKind(u"Checkbox"));
    EXPECT_FALSE(part.Shapes[3].GroupBox);

    // The first reader has used up its stream, so the second reading starts on a new one over the
    // same bytes.
    TMemoryStream second(bytes);
    TOpenXmlReader textReader(second, false);
    const std::vector<TXlsxKeptVmlShape> texts = ReadXlsxVmlShapeTexts(textReader);
    ASSERT_EQ(texts.size(), 4u);
    // The groups are not part of a kept shape's text, so their placing has to go into the shape's
    // own style. Shape a gets 22 * 0.843 = 18.54 by 23 * 0.75 = 17.25 points, and its z-index
    // stays.
    const std::string placed = ToUtf8(texts[0].Xml);
    EXPECT_NE(
        placed.find("position:absolute;margin-left:7.5pt;margin-top:729pt;width:18.54pt;height:17.25pt;z-index:3"),
        std::string::npos)
        << placed;
    // The old left was in units of the group. Left in the style, it would place the shape a second
    // time.
    EXPECT_EQ(placed.find("left:9"), std::string::npos) << placed;
    // A shape without a style gets one.
    EXPECT_NE(ToUtf8(texts[2].Xml).find("margin-left:84.18pt;margin-top:762pt;width:0pt;height:0pt"), std::string::npos)
        << ToUtf8(texts[2].Xml);
    // The anchor goes first into the ClientData, an empty one opened for it.
    EXPECT_EQ(ToUtf8(VmlShapeWithAnchor(u"<v:shape><x:ClientData ObjectType=\"Button\"/></v:shape>",
                                        {1, 2, 3, 4, 5, 6, 7, 8})),
              "<v:shape><x:ClientData ObjectType=\"Button\"><x:Anchor>1, 2, 3, 4, 5, 6, 7, 8</x:Anchor></x:ClientData>"
              "</v:shape>");
    // The added element follows the prefix of the ClientData it goes into: without a prefix there,
    // the Anchor has none either.
    EXPECT_EQ(ToUtf8(VmlShapeWithAnchor(u"<v:shape><ClientData><Row>2</Row></ClientData></v:shape>",
                                        {1, 2, 3, 4, 5, 6, 7, 8})),
              "<v:shape><ClientData><Anchor>1, 2, 3, 4, 5, 6, 7, 8</Anchor><Row>2</Row></ClientData></v:shape>");
}

TEST(XlsxVml, HeaderPictureValuesParse) {
    struct TLength {
        std::u16string_view Text;
        std::int64_t Pixels;
    };
    // Each of the first six lengths is one inch, which makes 96 pixels. A number without a unit,
    // an unknown unit and text that is no number give 0, and a length too large for the result
    // stops at the highest value.
    for (const TLength& c : {TLength{u"1in", 96},
                             {u"2.54cm", 96},
                             {u"25.4mm", 96},
                             {u"6pc", 96},
                             {u"72pt", 96},
                             {u" 96px ", 96},
                             {u"96", 0},
                             {u"3em", 0},
                             {u"xpt", 0},
                             {u"1e300in", INT64_MAX}})
        EXPECT_EQ(ParseVmlLength(c.Text), c.Pixels) << ToUtf8(std::u16string(c.Text));
    // The result counts in 1/65536. "32768f" gives that count directly, while "0.5" is multiplied:
    // 0.5 * 65536 = 32768. An empty or unreadable text gives the default passed in, and a value
    // out of range stops at INT32_MAX.
    EXPECT_EQ(ParseVmlFixed(u"32768f", 7), 32768);
    EXPECT_EQ(ParseVmlFixed(u"0.5", 7), 32768);
    EXPECT_EQ(ParseVmlFixed(u"", 65536), 65536);
    EXPECT_EQ(ParseVmlFixed(u"half", 65536), 65536);
    EXPECT_EQ(ParseVmlFixed(u"1e12", 0), INT32_MAX);
    struct TId {
        std::u16string_view Id;
        bool Valid;
        std::int32_t Section, PageKind;
    };
    // The first letter is the place (L, C, R), the second H for header or F for footer, which adds
    // 3: RF is 2 + 3 = 5. The page kind is 0 without an ending, 1 for FIRST and 2 for EVEN. There
    // is no ending for odd pages, so LHODD is refused.
    for (const TId& c : {TId{u"CHFIRST", true, 1, 1},
                         {u"RFEVEN", true, 5, 2},
                         {u"LH", true, 0, 0},
                         {u"LHODD", false, 0, 0},
                         {u"C", false, 0, 0},
                         {u"XH", false, 0, 0}}) {
        std::int32_t section = -1, pageKind = -1;
        EXPECT_EQ(ParseHeaderFooterShapeId(c.Id, section, pageKind), c.Valid) << ToUtf8(std::u16string(c.Id));
        // The two results are compared just for valid ids, so nothing is fixed about what a
        // refused id leaves in them.
        if (c.Valid) EXPECT_EQ(std::make_pair(section, pageKind), std::make_pair(c.Section, c.PageKind));
    }
}

// A header picture shape of another part: the section, size and picture adjustments it names.
TEST(XlsxVml, HeaderPictureShapesFillTheHeaderDrawing) {
    const std::string png = PartText(CommentsLinksFixtures / "comments_links.xlsx", u"/xl/media/image1.png");
    ASSERT_FALSE(png.empty());
    // Three shapes: a valid one with everything set, one with an id that names no section, and one
    // whose relid has no relationship. The two bad ones must not keep the first from loading. The
    // aspect lock stands on the shape type and not on the shape.
    const std::string vml =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
        "<v:shapetype id=\"_x0000_t75\" o:spt=\"75\"><o:lock v:ext=\"edit\" aspectratio=\"t\"/></v:shapetype>"
        "<v:shape id=\"CHFIRST\" type=\"#_x0000_t75\" style=\"width:72pt;height:36pt\" o:preferrelative=\"f\">"
        "<v:imagedata o:relid=\"rId1\" o:title=\"pic\" gain=\"0.5\" grayscale=\"t\"/></v:shape>"
        "<v:shape id=\"LHODD\" type=\"#_x0000_t75\"><v:imagedata o:relid=\"rId1\"/></v:shape>"
        "<v:shape id=\"RF\" style=\"width:1in\"><v:imagedata o:relid=\"rId9\"/></v:shape></xml>";
    // The part relates the picture; the package is built by hand around it.
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(false);
    TMemoryStream out;
    {
        // The writer is finished and destroyed inside this block, before the stream's bytes are
        // read below.
        TPackageWriter package(out);
        auto write = [&](const std::u16string& name, std::u16string_view type, const std::string& bytes) {
            auto p = package.CreatePart(name, type);
            p->Stream().WriteBuffer(bytes.data(), bytes.size());
        };
        write(u"/xl/workbook.xml", content_types::Workbook,
              "<workbook xmlns=\"" + Main + "\" xmlns:r=\"" + Rel +
                  "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
        package.AddRelationship(u"", u"xl/workbook.xml", u"rId1", ns.OfficeDocumentRel, TTargetMode::Internal);
        write(u"/xl/worksheets/sheet1.xml",
              u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
              "<worksheet xmlns=\"" + Main + "\" xmlns:r=\"" + Rel +
                  "\"><sheetData/><legacyDrawingHF r:id=\"rId3\"/></worksheet>");
        package.AddRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", u"rId1", ns.WorksheetRel,
                                TTargetMode::Internal);
        write(u"/xl/drawings/vmlDrawing1.vml", VmlDrawingContentType, vml);
        package.AddRelationship(u"/xl/worksheets/sheet1.xml", u"../drawings/vmlDrawing1.vml", u"rId3", VmlDrawingRel,
                                TTargetMode::Internal);
        // The picture is related from the VML part, not from the sheet, because o:relid is looked
        // up in the relationships of the part it stands in.
        write(u"/xl/media/image1.png", u"image/png", png);
        package.AddRelationship(u"/xl/drawings/vmlDrawing1.vml", u"../media/image1.png", u"rId1", ns.ImageRel,
                                TTargetMode::Internal);
        package.Finish();
    }
    TXlsFile file;
    TMemoryStream in(out.Data());
    file.OpenStreamDefault(in);
    std::vector<std::uint8_t> data;
    // The page kind comes first, then the section: 1, 1 is the first page's centre header, which
    // is what CHFIRST names.
    EXPECT_EQ(file.GetHeaderOrFooterImage(1, 1, data), TXlsImgType::Png);
    EXPECT_EQ(std::string(data.begin(), data.end()), png);
    const auto properties = file.GetHeaderOrFooterImageProperties(1, 1);
    ASSERT_TRUE(properties);
    // 72 points are 96 pixels and 36 points are 48, at 96 pixels to 72 points.
    EXPECT_EQ(properties->GetHeaderAnchor().Width, 96);
    EXPECT_EQ(properties->GetHeaderAnchor().Height, 48);
    // The gain of 0.5 is kept in 1/65536, so it arrives as 32768.
    EXPECT_EQ(properties->Contrast, 32768);
    EXPECT_TRUE(properties->Grayscale);
    // The shape itself has no lock, so this value comes from the shape type it refers to.
    EXPECT_TRUE(properties->LockAspectRatio);
    EXPECT_FALSE(properties->PreferRelativeResize);
    // LHODD names no section; RF's picture is missing.
    EXPECT_EQ(file.GetHeaderOrFooterImage(0, 0, data), TXlsImgType::Unknown);
    // Sections 3 to 5 are the footers, and 5 is the right one, where the shape RF would be.
    EXPECT_EQ(file.GetHeaderOrFooterImage(0, 5, data), TXlsImgType::Unknown);
}

// The header pictures and the background picture of another program's file
// survive a save as xlsx, and a trip through an xls file.
TEST(XlsxVml, HeaderAndBackgroundPicturesSurviveXlsxAndXls) {
    const fs::path fixture = CommentsLinksFixtures / "comments_links.xlsx";
    // The background picture comes first in the package, then the header pictures.
    const std::string green = PartText(fixture, u"/xl/media/image1.png"),
                      red = PartText(fixture, u"/xl/media/image2.png");
    const std::string blue = PartText(fixture, u"/xl/media/image3.png");
    // Checks the left header picture (section 0) and the centre one (section 1) by their bytes.
    // The background is compared here just on request, since after a trip through xls its pixels
    // are kept but not its bytes.
    auto expectPictures = [&](TXlsFile& file, bool background, const std::string& where) {
        std::vector<std::uint8_t> data;
        EXPECT_EQ(file.GetHeaderOrFooterImage(0, 0, data), TXlsImgType::Png) << where;
        EXPECT_EQ(std::string(data.begin(), data.end()), red) << where;
        // Emptied in between, so the second comparison cannot pass on the bytes of the first
        // picture.
        data.clear();
        EXPECT_EQ(file.GetHeaderOrFooterImage(0, 1, data), TXlsImgType::Png) << where;
        EXPECT_EQ(std::string(data.begin(), data.end()), blue) << where;
        const auto properties = file.GetHeaderOrFooterImageProperties(0, 0);
        ASSERT_TRUE(properties) << where;
        // Four pixels are 3 points, the size looked for in the VML that is written further down.
        EXPECT_EQ(properties->GetHeaderAnchor().Width, 4) << where;
        EXPECT_EQ(properties->FileName, u"red") << where;
        if (background) {
            EXPECT_EQ(file.GetSheetBackground(data), TXlsImgType::Png) << where;
            EXPECT_EQ(std::string(data.begin(), data.end()), green) << where;
        }
    };
    test::TempFolder folder;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(fixture.string()));
    expectPictures(file, true, "fixture");
    const fs::path saved = SaveAs(file, folder.Path, "pictures.xlsx");
    const std::string sheet = PartText(saved, u"/xl/worksheets/sheet1.xml");
    // The ids run on in the order of the elements: three links, then the legacy drawing with rId4,
    // the header drawing with rId5 and the background with rId6.
    EXPECT_NE(sheet.find("<legacyDrawingHF r:id=\"rId5\" /><picture r:id=\"rId6\" />"), std::string::npos) << sheet;
    // The second VML part, as the first one holds the comments and the controls.
    const std::string vml = PartText(saved, u"/xl/drawings/vmlDrawing2.vml");
    EXPECT_NE(vml.find("width:3pt;height:3pt;z-index:1"), std::string::npos) << vml;
    EXPECT_NE(vml.find("z-index:2"), std::string::npos) << vml;
    TXlsFile again;
    again.OpenFileDefault(ToUtf16(saved.string()));
    expectPictures(again, true, "xlsx");
    // The code &G in the header text marks where the picture stands. Without it the picture would
    // be in the file but not shown.
    EXPECT_NE(again.GetPageHeader().find(u"&L&G"), std::u16string::npos);

    // Through xls: the header pictures stay; the PNG background becomes the bitmap record and
    // comes back with its pixels.
    const fs::path xls = folder.Path / "pictures.xls";
    again.SaveFile(ToUtf16(xls.string()), TFileFormats::Xls, u',', TEncoding::UTF8());
    // Both pictures are decoded and compared by size and pixels, because the PNG made from the
    // bitmap record may be packed differently from the original one.
    auto expectGreenBackground = [&](TXlsFile& file, const std::string& where) {
        std::vector<std::uint8_t> data;
        ASSERT_EQ(file.GetSheetBackground(data), TXlsImgType::Png) << where;
        TDecodedImage got, want;
        ASSERT_TRUE(DecodePng(data, got)) << where;
        ASSERT_TRUE(DecodePng(std::vector<std::uint8_t>(green.begin(), green.end()), want));
        EXPECT_EQ(got.Width, want.Width) << where;
        EXPECT_EQ(got.Height, want.Height) << where;
        EXPECT_EQ(got.Rgba, want.Rgba) << where;
    };
    TXlsFile fromXls;
    fromXls.OpenFileDefault(ToUtf16(xls.string()));
    expectPictures(fromXls, false, "xls");
    expectGreenBackground(fromXls, "xls");
    // Saves what came out of the xls once more as xlsx, so the pictures must also survive being
    // written from a model that was read from xls.
    const fs::path back = SaveAs(fromXls, folder.Path, "fromxls.xlsx");
    TXlsFile last;
    last.OpenFileDefault(ToUtf16(back.string()));
    expectPictures(last, false, "xls to xlsx");
    expectGreenBackground(last, "xls to xlsx");
}

// A JPEG background (of a camera) goes into xls as a 24-bit bitmap of its size: the record an
// outside reader finds in the stream holds the picture's width and height.
TEST(XlsxVml, AJpegBackgroundGoesIntoXlsAsABitmap) {
    std::ifstream in(fs::path(SORVELIN_SOURCE_DIR) / "tests/fixtures/engine/images/picture.jpg", std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from reading the line as a
    // function declaration.
    std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TDecodedImage decoded;
    // Decoded here to learn the picture's size, which the later checks use instead of fixed
    // numbers.
    ASSERT_TRUE(DecodeJpeg(jpeg, decoded));
    test::TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    // Just the bytes are handed over, with no image type, so the kind of picture has to be told
    // from the data.
    file.SetSheetBackground(&jpeg);
    const fs::path xls = folder.Path / "jpeg.xls";
    file.SaveFile(ToUtf16(xls.string()), TFileFormats::Xls, u',', TEncoding::UTF8());
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(xls.string()));
    std::vector<std::uint8_t> data;
    // What went in as JPEG comes back from xls as PNG, since the record in between is a plain
    // bitmap. Just the size is compared.
    ASSERT_EQ(reopened.GetSheetBackground(data), TXlsImgType::Png);
    TDecodedImage back;
    ASSERT_TRUE(DecodePng(data, back));
    EXPECT_EQ(back.Width, decoded.Width);
    EXPECT_EQ(back.Height, decoded.Height);
    if (sorvelin::testing::HaveOracle("python3-olefile")) {
        // The third and fourth numbers of the script's output have to be the picture's width and
        // height.
        EXPECT_EQ(
            sorvelin::testing::PythonReadBack("XlsxCommentsLinksTest/AJpegBackgroundGoesIntoXlsAsABitmap.py", xls),
            "(12, 0, " + std::to_string(decoded.Width) + ", " + std::to_string(decoded.Height) + ", 1)\n");
    }
}

// A 24-bit bitmap background is stored as the bitmap record of an xls file and written to xlsx as PNG.
TEST(XlsxVml, ABitmapBackgroundGoesThroughXlsAsARecord) {
    // A 2 x 1 bitmap: red, then blue, the row padded to 8 bytes.
    std::vector<std::uint8_t> bmp(62, 0);
    // Writes the number with its low byte first, as bitmap headers need it: 62 becomes 3E 00 00
    // 00.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The whole size of 62 is 14 bytes of file header, 40 of info header and 8 of pixels, so the
    // pixels start at 14 + 40 = 54. The row has 2 * 3 = 6 bytes of colour and is padded to a
    // multiple of four.
    put32(2, 62);
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 1);
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, 8);
    // Each pixel is blue, green, red. The first one takes the bytes 54 to 56, so its red is at 56,
    // and the second starts at 57 with its blue.
    bmp[56] = 255; // red, stored blue first
    bmp[57] = 255; // blue
    test::TempFolder folder;
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    std::vector<std::uint8_t> junk = {1, 2, 3, 4};
    // Bytes that are no picture raise an error, and the file can still take a valid background
    // afterwards.
    EXPECT_ENGINE_ERROR(file.SetSheetBackground(&junk), TEngineError::InvalidImage);
    file.SetSheetBackground(&bmp);
    const fs::path xls = folder.Path / "bg.xls";
    file.SaveFile(ToUtf16(xls.string()), TFileFormats::Xls, u',', TEncoding::UTF8());
    TXlsFile reopened;
    reopened.OpenFileDefault(ToUtf16(xls.string()));
    std::vector<std::uint8_t> data;
    ASSERT_EQ(reopened.GetSheetBackground(data), TXlsImgType::Png);
    const fs::path xlsx = SaveAs(reopened, folder.Path, "bg.xlsx");
    // The sheet has no links, comments or drawings, so the background gets the first id.
    EXPECT_NE(PartText(xlsx, u"/xl/worksheets/sheet1.xml").find("<picture r:id=\"rId1\" />"), std::string::npos);
    // The xlsx holds exactly the bytes that GetSheetBackground gave, so the picture is not encoded
    // anew between the two.
    EXPECT_EQ(PartText(xlsx, u"/xl/media/image1.png"), std::string(data.begin(), data.end()));
    if (sorvelin::testing::HaveOracle("python3-openpyxl")) {
        // The other reader takes the package as sound.
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxCommentsLinksTest/ABitmapBackgroundGoesThroughXlsAsARecord.py",
                                                    xlsx),
                  "1\n");
    }
    // A null pointer removes the background. The getter then reports Unknown and empties the
    // vector it is given, so no old bytes remain for the caller.
    reopened.SetSheetBackground(nullptr);
    EXPECT_EQ(reopened.GetSheetBackground(data), TXlsImgType::Unknown);
    EXPECT_TRUE(data.empty());
}

TEST(XlsxComments, OnlyCommentsWithABoxLoadAndAnAuthorOutOfRangeIsEmpty) {
    // The first shape has a whole anchor and belongs to row 2, column 1, counted from 0, which is
    // B3. The second belongs to C4, but its anchor has three numbers instead of eight and so gives
    // no box.
    const std::string vml =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><v:shapetype id=\"_x0000_t202\" o:spt=\"202\" "
        "filled=\"f\"/><v:shape id=\"_x0000_s1025\" type=\"#_x0000_t202\" style=\"position:absolute\">"
        "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/>"
        "<x:Anchor>2, 15, 1, 10, 4, 15, 5, 4</x:Anchor><x:Row>2</x:Row><x:Column>1</x:Column></x:ClientData>"
        "</v:shape><v:shape id=\"_x0000_s1026\"><x:ClientData ObjectType=\"Note\"><x:Anchor>1,2,3</x:Anchor>"
        "<x:Row>3</x:Row><x:Column>2</x:Column></x:ClientData></v:shape></xml>";
    // B3 names author 5 where there are just two, and its text has a bold and a plain run. C4 is
    // valid in itself, so its missing box is the one reason to drop it.
    const std::string comments =
        "<comments xmlns=\"" + Main +
        "\"><authors><author>Ann</author><author>Bob</author></authors><commentList>"
        "<comment ref=\"B3\" authorId=\"5\"><text><r><rPr><b/></rPr><t>Bold</t></r><r><t> plain</t></r></text>"
        "</comment><comment ref=\"C4\" authorId=\"1\"><text><t>no box</t></text></comment></commentList></comments>";
    const auto package = OneSheetPackage("<legacyDrawing r:id=\"rId7\"/>", NotesParts(vml, comments));
    TXlsFile file;
    TMemoryStream in(package);
    file.OpenStreamDefault(in);
    const TNoteList& notes = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Notes();
    // Stops here if the count is wrong, as the lines below read the first note.
    ASSERT_EQ(notes.Count(), 1);
    EXPECT_EQ(notes.GetItem(0).Row, 2);
    EXPECT_EQ(notes.GetItem(0).Col, 1);
    EXPECT_EQ(notes.GetItem(0).Author, u"");
    EXPECT_EQ(notes.GetItem(0).Flags & 2, 2); // shown: the style does not hide it
    const TRichString text = GetNoteText(notes.GetItem(0));
    // The text of the runs is joined, with the space that starts the second one kept, and the bold
    // part survives as a formatting run.
    EXPECT_EQ(text.Value(), u"Bold plain");
    EXPECT_GE(text.RunCount(), 1);
}

// A Strict file keeps no VML: every comment loads, but a second comment on the shape of another is dropped.
TEST(XlsxComments, StrictCommentsShareNoShape) {
    // The comments part and the package must both use the Strict namespaces, which is why the last
    // argument of OneSheetPackage is true.
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(true);
    const std::string comments =
        "<comments xmlns=\"" + ToUtf8(ns.MainNs) +
        "\"><authors><author>Ann</author></authors><commentList>"
        "<comment ref=\"B3\" authorId=\"0\" shapeId=\"1025\"><text><t>first</t></text></comment>"
        "<comment ref=\"C4\" authorId=\"0\" shapeId=\"1025\"><text><t>same shape</t></text></comment>"
        "<comment ref=\"D5\" authorId=\"0\" shapeId=\"1026\"><text><t>own shape</t></text></comment>"
        "</commentList></comments>";
    // The sheet's tail is empty: the comments are reached through their relationship alone, with
    // no legacyDrawing element.
    const auto package = OneSheetPackage(
        "",
        {{u"/xl/comments1.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml", comments,
          u"rId8", ns.CommentsRel}},
        true);
    TXlsFile file;
    TMemoryStream in(package);
    file.OpenStreamDefault(in);
    const TNoteList& notes = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Notes();
    // B3 and D5 remain. C4 has the shape 1025 that B3 took before it, so the order in the comment
    // list decides which of the two stays.
    ASSERT_EQ(notes.Count(), 2);
    EXPECT_EQ(GetNoteText(notes.GetItem(0)).Value(), u"first");
    EXPECT_EQ(GetNoteText(notes.GetItem(1)).Value(), u"own shape");
}

// Box offsets are pixels of the sheet's own columns and rows: wide columns and tall rows hold offsets past
// the default cell size.
TEST(XlsxComments, BoxOffsetsFollowTheSheetsColumnWidthsAndRowHeights) {
    // The anchor is column, offset, row, offset for one corner and then for the other: 150 pixels
    // into column 1 and 40 into row 2, ending 15 into column 3 and 4 into row 6.
    const std::string vml =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><v:shape id=\"_x0000_s1025\">"
        "<x:ClientData ObjectType=\"Note\"><x:Anchor>1, 150, 2, 40, 3, 15, 6, 4</x:Anchor><x:Row>0</x:Row>"
        "<x:Column>0</x:Column></x:ClientData></v:shape></xml>";
    const std::string comments = "<comments xmlns=\"" + Main +
                                 "\"><authors><author>Ann</author></authors><commentList><comment ref=\"A1\" "
                                 "authorId=\"0\"><text><t>wide</t></text></comment></commentList></comments>";
    // A default height of 45 points is 45 * 96 / 72 = 60 pixels. The wide column is number 2
    // counted from 1, which is column 1 in the anchor.
    const auto package = OneSheetPackage(
        "<sheetFormatPr defaultRowHeight=\"45\" customHeight=\"1\"/><cols><col min=\"2\" max=\"2\" width=\"40\" "
        "customWidth=\"1\"/></cols><legacyDrawing r:id=\"rId7\"/>",
        NotesParts(vml, comments));
    TXlsFile file;
    TMemoryStream in(package);
    file.OpenStreamDefault(in);
    // Makes sure that the note was loaded at all, so a difference in the anchor below cannot come
    // from a lost note.
    ASSERT_EQ(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Notes().Count(), 1);
    test::TempFolder folder;
    const fs::path saved = SaveAs(file, folder.Path, "boxes.xlsx");
    const std::string written = PartText(saved, u"/xl/drawings/vmlDrawing1.vml");
    // Rows of 60 pixels and a column of 285 hold offsets of 40 and 150 pixels.
    EXPECT_NE(written.find("<x:Anchor>1, 150, 2, 40, 3, 15, 6, 4</x:Anchor>"), std::string::npos) << written;
}

TEST(XlsxComments, CommentsControlsAndHeaderPicturesRoundTrip) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((CommentsLinksFixtures / "comments_links.xlsx").string()));
    const TNoteList& notes = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Notes();
    ASSERT_EQ(notes.Count(), 2);
    EXPECT_EQ(notes.GetItem(0).Author, u"Ann Author");
    // Bit 2 of the flags means that the note is shown. The fixture has one shown and one hidden,
    // so both states are seen in loading.
    EXPECT_EQ(notes.GetItem(0).Flags & 2, 2);
    EXPECT_EQ(notes.GetItem(1).Author, u"Bob Writer");
    EXPECT_EQ(notes.GetItem(1).Flags & 2, 0);

    test::TempFolder folder;
    const fs::path saved = SaveAs(file, folder.Path, "saved.xlsx");
    const std::string sheet = PartText(saved, u"/xl/worksheets/sheet1.xml");
    // Hyperlinks take 1 to 3; the VML parts follow in the order of their elements.
    EXPECT_NE(sheet.find("<legacyDrawing r:id=\"rId4\" /><legacyDrawingHF r:id=\"rId5\" />"), std::string::npos)
        << sheet;
    // Notes and controls share the sheet's one VML part, so both have to be found in the same
    // text.
    const std::string vml = PartText(saved, u"/xl/drawings/vmlDrawing1.vml");
    EXPECT_NE(vml.find("ObjectType=\"Note\""), std::string::npos);
    EXPECT_NE(vml.find("ObjectType=\"Button\""), std::string::npos) << vml;
    // Rows and columns are written from 0, so this pair is the cell D5.
    EXPECT_NE(vml.find("<x:Row>4</x:Row><x:Column>3</x:Column>"), std::string::npos) << vml;
    const std::string comments = PartText(saved, u"/xl/comments1.xml");
    EXPECT_NE(comments.find("<authors><author>Ann Author</author><author>Bob Writer</author></authors>"),
              std::string::npos)
        << comments;
    // The shapes are matched to the comments by row and column here, so the comments part needs no
    // shape ids.
    EXPECT_EQ(comments.find("shapeId"), std::string::npos);

    ExpectVmlPartsWellFormed(saved, folder.Path);
    if (sorvelin::testing::HaveOracle("python3-openpyxl")) {
        // The source file is read with the same script, and the saved file has to give the same
        // output. The search for D5 guards against comparing two empty texts.
        const std::string before = sorvelin::testing::PythonReadBack("XlsxCommentsLinksTest/CommentsProgram.py",
                                                                     CommentsLinksFixtures / "comments_links.xlsx");
        EXPECT_NE(before.find("D5"), std::string::npos) << before;
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxCommentsLinksTest/CommentsProgram.py", saved), before);
    }
    ExpectLibreOfficeOpens(saved, folder.Path);
}

// Shapes and elements the reader does not know are passed over, without losing what it knows beside them:
// a shape of an unknown ObjectType, one without ClientData (or with one of another namespace), a rectangle
// holding a note's ClientData, a note inside an unknown element; a note whose type names no shape type
// still loads. The known ones (two notes, a button, a kept picture shape holding elements of other
// namespaces) come back, and every program reads the saved file.
TEST(XlsxVml, UnknownShapesAndElementsArePassedOver) {
    // Builds a hidden note shape for a cell counted from 0. The shape number is 1025 plus the row,
    // so the notes must lie in different rows to keep their ids apart. The box starts in the
    // note's own cell and ends two columns and four rows further on, and each note carries an
    // unknown Wobble element.
    auto note = [](const std::string& type, std::int32_t row, std::int32_t col, const std::string& inside) {
        const std::string r = std::to_string(row), c = std::to_string(col);
        return "<v:shape id=\"_x0000_s" + std::to_string(1025 + row) + "\" type=\"" + type +
               "\" style=\"position:absolute;visibility:hidden\" fillcolor=\"#ffffe1\">" + inside +
               "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>" + c + ", 15, " + r +
               ", 10, " + std::to_string(col + 2) + ", 15, " + std::to_string(row + 4) +
               ", 4</x:Anchor><x:Wobble>3</x:Wobble><x:Row>" + r + "</x:Row><x:Column>" + c +
               "</x:Column></x:ClientData></v:shape>";
    };
    // Counted from 0, the three built notes are J10 (9, 9), B2 (1, 1) and D5 (4, 3). J10 is lost
    // with the unknown element around it, while B2 and D5 load in spite of the unknown content and
    // the unknown type.
    const std::string vml =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" xmlns:w=\"urn:schemas-microsoft-com:office:word\" "
        "xmlns:z=\"urn:example:unknown\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/>"
        "<z:more/></o:shapelayout><z:thing>" +
        note("#_x0000_t202", 9, 9, "") + "</z:thing><v:shapetype id=\"_x0000_t202\" o:spt=\"202\"/>" +
        note("#_x0000_t202", 1, 1, "<z:unknown z:a=\"1\"><v:fill/></z:unknown><v:unknown/><w:wrap/>") +
        note("#_x0000_t999", 4, 3, "") +
        "<v:shape id=\"_x0000_s1040\" type=\"#_x0000_t201\" o:button=\"t\" style=\"position:absolute\">"
        "<z:unknown/><v:textbox><div>Press</div></v:textbox><x:ClientData ObjectType=\"Button\">"
        "<x:Anchor>5, 0, 1, 0, 6, 0, 2, 0</x:Anchor><x:Wobble/><x:FmlaMacro>[0]!go</x:FmlaMacro></x:ClientData>"
        "</v:shape><v:shape id=\"_x0000_s1041\"><x:ClientData ObjectType=\"Movie\">"
        "<x:Anchor>1, 0, 8, 0, 2, 0, 9, 0</x:Anchor></x:ClientData></v:shape>"
        "<v:shape id=\"_x0000_s1042\" style=\"position:absolute\"><v:textbox><div>loose</div></v:textbox></v:shape>"
        "<v:shape id=\"_x0000_s1043\"><z:ClientData ObjectType=\"Note\"><z:Anchor>1, 0, 6, 0, 2, 0, 7, 0</z:Anchor>"
        "<z:Row>6</z:Row><z:Column>1</z:Column></z:ClientData></v:shape>"
        "<v:rect id=\"_x0000_s1044\"><x:ClientData ObjectType=\"Note\"><x:Anchor>1, 0, 5, 0, 2, 0, 6, 0</x:Anchor>"
        "<x:Row>5</x:Row><x:Column>5</x:Column></x:ClientData></v:rect>"
        "<v:shape id=\"_x0000_s1045\" type=\"#_x0000_t75\" style=\"position:absolute\"><z:thing z:b=\"2\"/>"
        "<w:anchorlock/><x:ClientData ObjectType=\"Pict\"><x:Anchor>7, 0, 1, 0, 8, 0, 3, 0</x:Anchor>"
        "<x:CF>Pict</x:CF></x:ClientData></v:shape><z:after/></xml>";
    std::string comments =
        "<comments xmlns=\"" + Main + "\"><authors><author>Ann</author><author>Bob</author></authors><commentList>";
    // All five cells get a comment, so what decides between them is the shape alone. The notes of
    // J10, F6 and B7 are wrapped in an unknown element, placed on a rectangle or described in
    // another namespace. D5 is given to the second author.
    for (const char* ref : {"B2", "D5", "J10", "F6", "B7"})
        comments += std::string("<comment ref=\"") + ref + "\" authorId=\"" + (ref[0] == 'D' ? "1" : "0") +
                    "\"><text><t>on " + ref + "</t></text></comment>";
    comments += "</commentList></comments>";
    const auto package = OneSheetPackage("<legacyDrawing r:id=\"rId7\"/>", NotesParts(vml, comments));
    test::TempFolder folder;
    const fs::path source = folder.Path / "source.xlsx";
    // The temporary stream closes at the end of the statement, so the file is whole before it is
    // opened below.
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));

    // Two notes and then the one object, the button with its type 7 and its text. The kept picture
    // shape is not listed as an object and shows just in the VML that is saved.
    const std::string expected = "B2 Ann on B2\nD5 Bob on D5\n7 Press\n";
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    EXPECT_EQ(NotesAndObjects(file), expected);
    const fs::path saved = SaveAs(file, folder.Path, "saved.xlsx");
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(saved.string()));
    // The second load must give the same list, so nothing that was passed over may come back and
    // nothing known may be lost in saving.
    EXPECT_EQ(NotesAndObjects(back), expected);
    const std::string written = PartText(saved, u"/xl/drawings/vmlDrawing1.vml");
    // What was passed over at loading must not be written again either, while the picture shape
    // has to be there.
    EXPECT_EQ(written.find("Movie"), std::string::npos) << written;
    EXPECT_EQ(written.find("Wobble"), std::string::npos) << written;
    EXPECT_EQ(written.find("v:rect"), std::string::npos) << written;
    EXPECT_NE(written.find("ObjectType=\"Pict\""), std::string::npos) << written;

    ExpectVmlPartsWellFormed(saved, folder.Path);
    if (sorvelin::testing::HaveOracle("python3-openpyxl")) {
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxCommentsLinksTest/CommentsProgram.py", saved),
                  "S B2 Ann 'on B2'\nS D5 Bob 'on D5'\n");
    }
    ExpectLibreOfficeOpens(saved, folder.Path);
}

// A picture of 4 by 4 opaque pixels in one colour. Different colours give different bytes, so the
// test can tell from the data which picture ended up where.
std::vector<std::uint8_t> PlainPng(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    TDecodedImage image;
    image.Width = image.Height = 4;
    for (std::int32_t i = 0; i < 16; ++i)
        image.Rgba.insert(image.Rgba.end(), {red, green, blue, 255});
    std::vector<std::uint8_t> png;
    EncodePng(image, png);
    return png;
}

// Each header section is one shape of the part, under an id of its own: the first page's centre picture
// and the other pages' are two, and of two pictures a drawing made elsewhere names after one section (in
// either case), the later one is the section's and the only one written.
TEST(XlsxVml, EachHeaderSectionIsWrittenOnce) {
    const std::vector<std::uint8_t> red = PlainPng(255, 0, 0), blue = PlainPng(0, 0, 255), green = PlainPng(0, 255, 0);
    TXlsFile file;
    file.NewFile(1, TExcelFileFormat::v2019);
    THeaderAndFooter header;
    // Each section with a picture needs a &G in the text of its own page kind. The first page has
    // a header of its own, which is used because DiffFirstPage is set.
    header.DefaultHeader = u"&L&G&C&G";
    header.DefaultFooter = u"&R&G";
    header.FirstHeader = u"&C&G";
    header.DiffFirstPage = true;
    file.SetPageHeaderAndFooter(header);
    THeaderOrFooterImageProperties properties;
    properties.SetHeaderAnchor(THeaderOrFooterAnchor::Create(40, 20));
    // Page kind 1 with section 1 is CHFIRST, and page kind 0 with section 1 is CH. They share the
    // place but are separate pictures.
    file.SetHeaderOrFooterImage(1, 1, properties, TXlsImgType::Png, &red);
    file.SetHeaderOrFooterImage(0, 1, properties, TXlsImgType::Png, &blue);
    TSheet& sheet = sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0);
    // Adds the shape under a name of its own, so the drawing can hold two shapes for one section.
    // LH is red first and then green under "lh", and RF is blue first and then green.
    AddHeaderImageShape(sheet, sorvelin::engine::TXlsFileInside::Workbook(file).Globals(), red,
                        static_cast<std::int32_t>(TXlsImgType::Png), properties, u"LH");
    for (const auto& [picture, name] : {std::pair{&green, u"lh"}, std::pair{&blue, u"RF"}, std::pair{&green, u"RF"}})
        AddHeaderImageShape(sheet, sorvelin::engine::TXlsFileInside::Workbook(file).Globals(), *picture,
                            static_cast<std::int32_t>(TXlsImgType::Png), properties, name);
    test::TempFolder folder;
    const fs::path saved = SaveAs(file, folder.Path, "saved.xlsx");

    const std::string vml = PartText(saved, u"/xl/drawings/vmlDrawing1.vml");
    std::vector<std::string> ids, spids;
    // The space after "v:shape" matters: without it the search would also find the v:shapetype
    // elements.
    for (std::size_t at = vml.find("<v:shape "); at != std::string::npos; at = vml.find("<v:shape ", at + 1)) {
        // The search for the id starts with a space, so it cannot stop inside o:spid. The numbers
        // 5 and 8 are the lengths of the texts searched for and lead to the first character of the
        // value.
        const std::size_t id = vml.find(" id=\"", at) + 5, spid = vml.find("o:spid=\"", at) + 8;
        ids.push_back(vml.substr(id, vml.find('"', id) - id));
        spids.push_back(vml.substr(spid, vml.find('"', spid) - spid));
    }
    // Six shapes went in and four come out. The names are written in capitals, although the
    // picture that stays for the left header was added as "lh".
    EXPECT_EQ(ids, (std::vector<std::string>{"CHFIRST", "CH", "LH", "RF"})) << vml;
    // A set drops repeated values, so equal sizes mean that no two shapes share an o:spid.
    EXPECT_EQ(std::set<std::string>(spids.begin(), spids.end()).size(), ids.size()) << vml;
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(saved.string()));
    // Page kind, section and the picture expected. The last two are green because the later shape
    // of each doubled section wins.
    for (const auto& [pageKind, section, picture] :
         {std::tuple{1, 1, &red}, std::tuple{0, 1, &blue}, std::tuple{0, 0, &green}, std::tuple{0, 5, &green}}) {
        std::vector<std::uint8_t> data;
        EXPECT_EQ(back.GetHeaderOrFooterImage(pageKind, section, data), TXlsImgType::Png);
        EXPECT_EQ(data, *picture) << pageKind << " " << section;
    }
    EXPECT_EQ(back.GetPageHeaderAndFooter().FirstHeader, u"&C&G");

    ExpectVmlPartsWellFormed(saved, folder.Path);
    ExpectLibreOfficeOpens(saved, folder.Path);
}

// A copied sheet's objects keep what was read of them beside the model (here a picture's decorative mark), each
// its own: the copy's objects have ids of their own, so what is kept goes by the ids the copy gave them. The
// workbook's legacy shapes keep unique numbers, and the copies read back as their sources.
TEST(XlsxVml, CopiedSheetsKeepWhatTheirObjectsKept) {
    const fs::path fixture = CommentsLinksFixtures / "copied_objects.xlsx";
    // The cNvPr of the drawing part's picture of that name, up to the end of its element.
    auto pictureNvPr = [](const std::string& drawing, const std::string& name) {
        const std::size_t at = drawing.find("name=\"" + name + "\"");
        // Gives an empty text when there is no picture of that name, so a search for the mark in
        // it finds nothing.
        return at == std::string::npos ? std::string() : drawing.substr(at, drawing.find("</xdr:nvPicPr>", at) - at);
    };
    test::TempFolder folder;

    TXlsFile file;
    file.OpenFileDefault(ToUtf16(fixture.string()));
    // The names are listed instead of the texts, as pictures are told apart by their names.
    const std::string source = NotesAndObjects(file, true);
    // Copies the first sheet to the second place. The null source means this same workbook, where
    // the call further down passes another one.
    file.InsertAndCopySheets(1, 2, 1, nullptr);
    const fs::path saved = SaveAs(file, folder.Path, "saved.xlsx");
    for (const char* part : {"/xl/drawings/drawing1.xml", "/xl/drawings/drawing2.xml"}) {
        const std::string drawing = PartText(saved, ToUtf16(part));
        // Picture 1 has the mark and Picture 2 has not, on the source and on the copy alike. Kept
        // data assigned to the wrong ids would move or lose the mark on the second sheet.
        EXPECT_NE(pictureNvPr(drawing, "Picture 1").find("decorative"), std::string::npos) << part << drawing;
        EXPECT_EQ(pictureNvPr(drawing, "Picture 2").find("decorative"), std::string::npos) << part << drawing;
    }
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(saved.string()));
    for (std::int32_t sheet : {1, 2}) {
        // Both sheets are compared with the list taken before the copy, so the source must not
        // have changed either.
        back.SetActiveSheetIndex(sheet);
        EXPECT_EQ(NotesAndObjects(back, true), source) << sheet;
    }
    if (sorvelin::testing::HaveOracle("python3-lxml")) {
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxCommentsLinksTest/VmlIdsProgram.py", saved),
                  "4 4\nxl/drawings/drawing1.xml []\nxl/drawings/drawing2.xml []\n");
    }

    // Into another workbook, from a sheet whose first picture is gone: the copy's first picture takes the id
    // the gone one had, and not what was kept of it.
    TXlsFile from;
    from.OpenFileDefault(ToUtf16(fixture.string()));
    // Goes from the last object to the first, because deleting one moves the later ones down and a
    // forward loop would skip an object.
    for (std::int32_t i = from.GetObjectCount(); i >= 1; --i)
        if (from.GetObjectName(i) == u"Picture 1") from.DeleteObject(i);
    TXlsFile into;
    into.NewFile(1, TExcelFileFormat::v2019);
    into.InsertAndCopySheets(1, 1, 1, &from);
    const fs::path copied = SaveAs(into, folder.Path, "copied.xlsx");
    const std::string drawing = PartText(copied, u"/xl/drawings/drawing1.xml");
    // The picture has to be found before its missing mark means something, as an empty text holds
    // no mark either.
    EXPECT_NE(pictureNvPr(drawing, "Picture 2"), "") << drawing;
    EXPECT_EQ(pictureNvPr(drawing, "Picture 2").find("decorative"), std::string::npos) << drawing;
    ExpectVmlPartsWellFormed(saved, folder.Path);
    if (sorvelin::testing::HaveOracle("python3-openpyxl")) {
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxCommentsLinksTest/CommentsProgram.py", saved),
                  "Sheet1 B2 Ann 'A note'\nSheet2 B2 Ann 'A note'\n");
    }
    ExpectLibreOfficeOpens(saved, folder.Path);
}

TEST(XlsxPackageParts, CustomXmlAndTheVbaProjectAreKept) {
    test::TempFolder folder;
    {
        TXlsFile file;
        // This fixture has both a custom XML item and a custom data part, so the two kinds are
        // checked in one save.
        file.OpenFileDefault(ToUtf16((CommentsLinksFixtures / "custom_xml.xlsx").string()));
        const fs::path saved = SaveAs(file, folder.Path, "custom.xlsx");
        EXPECT_EQ(PartText(saved, u"/customXml/item1.xml"),
                  PartText(CommentsLinksFixtures / "custom_xml.xlsx", u"/customXml/item1.xml"));
        // The item's identifier must stay, since links from elsewhere in a workbook to the XML
        // item go by it.
        EXPECT_NE(PartText(saved, u"/customXml/itemProps1.xml").find("{11111111-2222-3333-4444-555555555555}"),
                  std::string::npos);
        EXPECT_NE(PartText(saved, u"/xl/_rels/workbook.xml.rels").find("relationships/customXml\""), std::string::npos);
        // The custom data property part and the binary part it leads to come back as they were.
        for (std::u16string_view part : {u"/xl/customData/itemProps1.xml", u"/xl/customData/item1.data"})
            EXPECT_EQ(PartText(saved, part), PartText(CommentsLinksFixtures / "custom_xml.xlsx", part)) << ToUtf8(part);
        EXPECT_EQ(PartText(saved, u"/xl/customData/item1.data").size(), 256u);
        if (sorvelin::testing::HaveOracle("python3-openpyxl")) {
            const std::string program =
                "import sys, zipfile, openpyxl\n"
                "print(openpyxl.load_workbook(sys.argv[1]).active['A1'].value)\n"
                "z = zipfile.ZipFile(sys.argv[1])\n"
                "print('customDataProps' in z.read('xl/_rels/workbook.xml.rels').decode(),\n"
                "      'customData' in z.read('xl/customData/_rels/itemProps1.xml.rels').decode())\n";
            EXPECT_EQ(
                sorvelin::testing::PythonReadBack("XlsxCommentsLinksTest/CustomXmlAndTheVbaProjectAreKept.py", saved),
                "custom\nTrue True\n");
        }
    }
    // An xlsm another program wrote keeps its macros byte for byte.
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    // Without the corpus the test ends here, with the custom parts above already checked.
    if (!fs::is_directory(corpus)) return;
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".xlsm") continue;
        const std::string vba = PartText(entry.path(), u"/xl/vbaProject.bin");
        // PartText gives an empty text for a workbook without macros, and such a file does not
        // count towards the two.
        if (vba.empty()) continue;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(entry.path().string()));
        // The number in the name keeps the saved files apart in the one folder.
        const fs::path saved = SaveAs(file, folder.Path, "macros" + std::to_string(checked) + ".xlsm");
        EXPECT_EQ(PartText(saved, u"/xl/vbaProject.bin"), vba) << entry.path();
        // Two files are enough. The order of a directory listing is not fixed, so which two they
        // are can differ between machines.
        if (++checked == 2) break;
    }
}

// XML maps of files other programs wrote come back with their schemas, maps and bindings (a map without
// a binding gains an empty one).
TEST(XlsxPackageParts, XmlMapsOfCorpusFilesRoundTrip) {
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    // Skips openly, because without the corpus or lxml nothing at all would be checked.
    if (!fs::is_directory(corpus) || !sorvelin::testing::HaveOracle("python3-lxml")) GTEST_SKIP();
    test::TempFolder folder;
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".xlsx") continue;
        // Files that are no package, or that this engine refuses, are others' business.
        TXlsFile file;
        // The try covers looking into the file and opening it, but not saving it. A file that
        // opened and then fails to save is a failure of the test.
        try {
            if (PartText(entry.path(), u"/xl/xmlMaps.xml").empty()) continue;
            file.OpenFileDefault(ToUtf16(entry.path().string()));
        } catch (const Exception&) {
            continue;
        }
        const fs::path saved = SaveAs(file, folder.Path, "maps" + std::to_string(checked) + ".xlsx");
        const std::string before =
            sorvelin::testing::PythonReadBack("XlsxCommentsLinksTest/XmlMapsOfCorpusFilesRoundTrip.py", entry.path());
        // Makes sure that the script found a map in the source, so that two empty outputs do not
        // count as a round trip.
        EXPECT_NE(before.find("RootElement"), std::string::npos) << entry.path();
        EXPECT_EQ(sorvelin::testing::PythonReadBack("XlsxCommentsLinksTest/XmlMapsOfCorpusFilesRoundTrip.py", saved),
                  before)
            << entry.path();
        if (++checked == 3) break;
    }
    // A corpus without any usable file with XML maps fails the test, which would otherwise pass
    // without having compared anything.
    EXPECT_GT(checked, 0);
}

// A workbook with pivot caches and an XML map relates each from the workbook part with its own id
// (the XML maps part once took the first pivot cache's), and other readers open the package.
TEST(XlsxPackageParts, PivotCachesAndXmlMapsGetDistinctRelationships) {
    const fs::path maps = fs::path(SORVELIN_CORPUS) / "files/poi__55850.xlsx";
    if (!fs::exists(maps) || !sorvelin::testing::HaveOracle("python3-openpyxl")) GTEST_SKIP();
    TXlsFile withMap;
    withMap.OpenFileDefault(ToUtf16(maps.string()));
    TXlsFile file;
    file.OpenFileDefault(
        ToUtf16((fs::path(SORVELIN_SOURCE_DIR) / "tests/fixtures/engine/tables/lo_pivot.xlsx").string()));
    // Stops if the first workbook kept no parts, as the saved file would then have no XML map to
    // clash with the pivot caches.
    ASSERT_TRUE(sorvelin::engine::TXlsFileInside::Workbook(withMap).Globals().KeptPackageParts);
    // The pivot workbook takes over the kept parts of the other one, so that a single save has to
    // number both kinds of relationships from the workbook part.
    sorvelin::engine::TXlsFileInside::Workbook(file).Globals().KeptPackageParts =
        sorvelin::engine::TXlsFileInside::Workbook(withMap).Globals().KeptPackageParts;
    test::TempFolder folder;
    const fs::path saved = SaveAs(file, folder.Path, "both.xlsx");
    const std::string out = sorvelin::testing::PythonReadBack(
        "XlsxCommentsLinksTest/PivotCachesAndXmlMapsGetDistinctRelationships.py", saved);
    EXPECT_NE(out.find("distinct"), std::string::npos) << out;
    EXPECT_EQ(out.find("missing"), std::string::npos) << out;
    // Both pivot caches and the map must be listed. An id used twice would let one relationship
    // hide another when a reader looks it up.
    EXPECT_NE(out.find("'pivotCacheDefinition', 'pivotCacheDefinition'"), std::string::npos) << out;
    EXPECT_NE(out.find("'xmlMaps'"), std::string::npos) << out;
    EXPECT_NE(out.find("opened"), std::string::npos) << out;
    // LibreOffice opens the file as a second reader, beside the openpyxl script, and leaves the
    // CSV under the saved file's name.
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        const sorvelin::testing::TProgramRun converted =
            sorvelin::testing::SofficeConvert(folder.Path / "profile", "csv", folder.Path, {saved});
        ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
        EXPECT_TRUE(fs::exists(folder.Path / "both.csv"));
    }
}

} // namespace
} // namespace sorvelin::engine
