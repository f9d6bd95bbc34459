// Hyperlinks, comments with their VML boxes, kept legacy drawings and the
// package parts the model keeps whole, through a load and a save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FileStream.h"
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
#include "tests/engine/api/SavedFileCheck.h"
#include "tests/support/Oracles.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;

const fs::path Fixtures = fs::path(SORVELIN_SOURCE_DIR) / "tests/fixtures/engine/xlsx";
const std::string Main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string Rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string PartText(const fs::path& file, std::u16string_view name) {
    TFileStream stream(ToUtf16(file.string()), TFileMode::OpenRead);
    TPackageReader reader(stream);
    if (!reader.HasPart(name)) return {};
    auto part = reader.OpenPart(name);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = part->Stream().Read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    return text;
}

fs::path SaveAs(TXlsFile& file, const fs::path& folder, const std::string& name) {
    const fs::path path = folder / name;
    file.SetUseRIdPrefix(true);
    file.SaveFileDefault(ToUtf16(path.string()));
    return path;
}

// A one-sheet package whose sheet part ends with sheetTail, with the parts
// related from the sheet (name, content type, XML, relationship id and type).
struct TSheetPart {
    std::u16string Name, Type;
    std::string Xml;
    std::u16string Id, RelType;
};
std::vector<std::uint8_t> OneSheetPackage(const std::string& sheetTail, const std::vector<TSheetPart>& parts) {
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(false);
    TMemoryStream out;
    TPackageWriter package(out);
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
        write(part.Name, part.Type, part.Xml);
        package.AddRelationship(u"/xl/worksheets/sheet1.xml", u".." + part.Name.substr(3), part.Id, part.RelType,
                                TTargetMode::Internal);
    }
    package.Finish();
    return out.Data();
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
        std::u16string target = c.Target;
        EXPECT_EQ(XlsxHyperlinkTypeFromTarget(target), c.Type) << ToUtf8(c.Target);
        EXPECT_EQ(target, c.Stored);
    }
}

TEST(XlsxHyperlinks, LoadAndSaveKeepTargetsAndNumberTheirRelationships) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((Fixtures / "comments_links.xlsx").string()));
    const THLinkList& links = file.Workbook().Sheets().GetItem(0).HLinks();
    ASSERT_EQ(links.Count(), 3);
    EXPECT_EQ(links.GetItem(0).GetHyperLink().LinkType, 0);
    EXPECT_EQ(links.GetItem(0).GetHyperLink().ToolTip, u"Go there");
    EXPECT_EQ(links.GetItem(1).GetHyperLink().LinkType, 3);
    EXPECT_EQ(links.GetItem(1).GetHyperLink().Location, u"Other!B3");
    EXPECT_EQ(links.GetItem(2).GetHyperLink().LinkType, 2);
    EXPECT_EQ(links.GetItem(2).GetHyperLink().Address, u"C:\\docs\\a.xlsx");

    test::TempFolder folder;
    const fs::path saved = SaveAs(file, folder.Path, "saved.xlsx");
    const std::string sheet = PartText(saved, u"/xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\" tooltip=\"Go there\" />"
                         "<hyperlink ref=\"A2\" location=\"Other!B3\" display=\"Other sheet\" />"
                         "<hyperlink ref=\"A3\" r:id=\"rId3\" /></hyperlinks>"),
              std::string::npos)
        << sheet;
    const std::string rels = PartText(saved, u"/xl/worksheets/_rels/sheet1.xml.rels");
    EXPECT_NE(rels.find("Id=\"rId3\""), std::string::npos);
    EXPECT_NE(rels.find("Target=\"file:///C:\\docs\\a.xlsx\""), std::string::npos) << rels;
    EXPECT_EQ(rels.find("Id=\"rId2\""), std::string::npos) << rels;

    if (!sorvelin::testing::HaveOracle("python3-openpyxl")) return;
    const std::string program = "import sys, openpyxl\n"
                                "ws = openpyxl.load_workbook(sys.argv[1])['Sheet1']\n"
                                "for row in ws.iter_rows():\n"
                                "    for c in row:\n"
                                "        if c.hyperlink: print(c.coordinate, c.hyperlink.target, "
                                "c.hyperlink.location, c.hyperlink.tooltip)\n";
    const std::string before = test::Python(program, Fixtures / "comments_links.xlsx");
    EXPECT_NE(before.find("A3"), std::string::npos) << before;
    EXPECT_EQ(test::Python(program, saved), before);
}

TEST(XlsxHyperlinks, ALinkWithoutIdRaisesOnlyWhenAsked) {
    const auto package =
        OneSheetPackage("<hyperlinks><hyperlink ref=\"B2\" r:id=\"\" display=\"x\"/></hyperlinks>", {});
    TXlsFile lenient;
    TMemoryStream in(package);
    lenient.OpenStreamDefault(in);
    ASSERT_EQ(lenient.Workbook().Sheets().GetItem(0).HLinks().Count(), 1);
    EXPECT_EQ(lenient.Workbook().Sheets().GetItem(0).HLinks().GetItem(0).GetHyperLink().LinkType, 3);

    TXlsFile strict;
    strict.ErrorActions |= 0x20;
    TMemoryStream again(package);
    try {
        strict.OpenStreamDefault(again);
        FAIL() << "no error";
    } catch (const EDevuRerXlsAdapterException& e) {
        EXPECT_EQ(e.ErrorCode(), 79);
    }
}

TEST(XlsxVml, ValuesParseAsVmlWritesThem) {
    EXPECT_FALSE(ParseVmlAnchor(u"1, 15, 0, 10, 3, 15, 4").has_value());
    EXPECT_FALSE(ParseVmlAnchor(u"1,2,3,4,5,6,7,8,9").has_value());
    EXPECT_EQ(*ParseVmlAnchor(u"1, 15, 0, 10, 3, 15, 4, 4"), (std::array<std::int32_t, 8>{1, 15, 0, 10, 3, 15, 4, 4}));
    EXPECT_EQ(ParseVmlMultiSel(u"1,3"), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ParseVmlMultiSel(u"0, 2, x"), (std::vector<bool>{false, true}));
    // Items past the list are no selection.
    EXPECT_EQ(ParseVmlMultiSel(u"2,9", 3), (std::vector<bool>{false, true}));
    EXPECT_EQ(*ParseVmlColor(u"infoBackground [80]"), 0xFFFFE1u);
    EXPECT_EQ(*ParseVmlColor(u"#ffffe1"), 0xFFFFE1u);
    EXPECT_FALSE(ParseVmlColor(u"infoBackground [80").has_value());
    EXPECT_TRUE(VmlStyleIsHidden(u"position:absolute; visibility : hidden"));
    EXPECT_FALSE(VmlStyleIsHidden(u"visibility:visible;:hidden"));
    EXPECT_TRUE(ParseVmlElementBool(u""));
    EXPECT_FALSE(ParseVmlElementBool(u"False"));
    EXPECT_TRUE(ParseVmlBool(u"True"));
    EXPECT_FALSE(ParseVmlBool(u"yes"));
}

TEST(XlsxComments, OnlyCommentsWithABoxLoadAndAnAuthorOutOfRangeIsEmpty) {
    const std::string vml =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><v:shapetype id=\"_x0000_t202\" o:spt=\"202\" "
        "filled=\"f\"/><v:shape id=\"_x0000_s1025\" type=\"#_x0000_t202\" style=\"position:absolute\">"
        "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/>"
        "<x:Anchor>2, 15, 1, 10, 4, 15, 5, 4</x:Anchor><x:Row>2</x:Row><x:Column>1</x:Column></x:ClientData>"
        "</v:shape><v:shape id=\"_x0000_s1026\"><x:ClientData ObjectType=\"Note\"><x:Anchor>1,2,3</x:Anchor>"
        "<x:Row>3</x:Row><x:Column>2</x:Column></x:ClientData></v:shape></xml>";
    const std::string comments =
        "<comments xmlns=\"" + Main +
        "\"><authors><author>Ann</author><author>Bob</author></authors><commentList>"
        "<comment ref=\"B3\" authorId=\"5\"><text><r><rPr><b/></rPr><t>Bold</t></r><r><t> plain</t></r></text>"
        "</comment><comment ref=\"C4\" authorId=\"1\"><text><t>no box</t></text></comment></commentList></comments>";
    const auto package = OneSheetPackage(
        "<legacyDrawing r:id=\"rId7\"/>",
        {{u"/xl/drawings/vmlDrawing1.vml", std::u16string(VmlDrawingContentType), vml, u"rId7",
          std::u16string(VmlDrawingRel)},
         {u"/xl/comments1.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml", comments,
          u"rId8", GetOpenXmlNamespaces(false).CommentsRel}});
    TXlsFile file;
    TMemoryStream in(package);
    file.OpenStreamDefault(in);
    const TNoteList& notes = file.Workbook().Sheets().GetItem(0).Notes();
    ASSERT_EQ(notes.Count(), 1);
    EXPECT_EQ(notes.GetItem(0).Row, 2);
    EXPECT_EQ(notes.GetItem(0).Col, 1);
    EXPECT_EQ(notes.GetItem(0).Author, u"");
    EXPECT_EQ(notes.GetItem(0).Flags & 2, 2); // shown: the style does not hide it
    const TRichString text = GetNoteText(notes.GetItem(0));
    EXPECT_EQ(text.Value(), u"Bold plain");
    EXPECT_GE(text.RunCount(), 1);
}

TEST(XlsxComments, CommentsControlsAndHeaderPicturesRoundTrip) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((Fixtures / "comments_links.xlsx").string()));
    const TNoteList& notes = file.Workbook().Sheets().GetItem(0).Notes();
    ASSERT_EQ(notes.Count(), 2);
    EXPECT_EQ(notes.GetItem(0).Author, u"Ann Author");
    EXPECT_EQ(notes.GetItem(0).Flags & 2, 2);
    EXPECT_EQ(notes.GetItem(1).Author, u"Bob Writer");
    EXPECT_EQ(notes.GetItem(1).Flags & 2, 0);

    test::TempFolder folder;
    const fs::path saved = SaveAs(file, folder.Path, "saved.xlsx");
    const std::string sheet = PartText(saved, u"/xl/worksheets/sheet1.xml");
    // Hyperlinks take 1 to 3; the VML parts follow in the order of their elements.
    EXPECT_NE(sheet.find("<legacyDrawing r:id=\"rId4\" /><legacyDrawingHF r:id=\"rId5\" />"), std::string::npos)
        << sheet;
    const std::string vml = PartText(saved, u"/xl/drawings/vmlDrawing1.vml");
    EXPECT_NE(vml.find("ObjectType=\"Note\""), std::string::npos);
    EXPECT_NE(vml.find("ObjectType=\"Button\""), std::string::npos) << vml;
    EXPECT_NE(vml.find("<x:Row>4</x:Row><x:Column>3</x:Column>"), std::string::npos) << vml;
    const std::string comments = PartText(saved, u"/xl/comments1.xml");
    EXPECT_NE(comments.find("<authors><author>Ann Author</author><author>Bob Writer</author></authors>"),
              std::string::npos)
        << comments;
    EXPECT_EQ(comments.find("shapeId"), std::string::npos);

    if (sorvelin::testing::HaveOracle("xmllint")) {
        for (const char* part : {"xl/drawings/vmlDrawing1.vml", "xl/drawings/vmlDrawing2.vml"}) {
            const fs::path out = folder.Path / fs::path(part).filename();
            std::ofstream(out, std::ios::binary) << PartText(saved, u"/" + ToUtf16(part));
            EXPECT_GT(fs::file_size(out), 0u) << part;
            const std::string command = std::string(sorvelin::testing::kXmllint) + " --noout '" + out.string() + "'";
            EXPECT_EQ(std::system(command.c_str()), 0) << part;
        }
    }
    if (sorvelin::testing::HaveOracle("python3-openpyxl")) {
        const std::string program = "import sys, openpyxl\n"
                                    "for ws in openpyxl.load_workbook(sys.argv[1]):\n"
                                    "    for row in ws.iter_rows():\n"
                                    "        for c in row:\n"
                                    "            if c.comment: print(ws.title, c.coordinate, repr(c.comment.text), "
                                    "c.comment.author)\n";
        const std::string before = test::Python(program, Fixtures / "comments_links.xlsx");
        EXPECT_NE(before.find("D5"), std::string::npos) << before;
        EXPECT_EQ(test::Python(program, saved), before);
    }
    if (sorvelin::testing::HaveOracle("soffice-calc")) {
        const std::string command = std::string(sorvelin::testing::kSoffice) + " -env:UserInstallation=file://" +
                                    (folder.Path / "profile").string() + " --headless --convert-to csv --outdir '" +
                                    folder.Path.string() + "' '" + saved.string() + "' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_TRUE(fs::exists(folder.Path / "saved.csv"));
    }
}

TEST(XlsxPackageParts, CustomXmlAndTheVbaProjectAreKept) {
    test::TempFolder folder;
    {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16((Fixtures / "custom_xml.xlsx").string()));
        const fs::path saved = SaveAs(file, folder.Path, "custom.xlsx");
        EXPECT_EQ(PartText(saved, u"/customXml/item1.xml"),
                  PartText(Fixtures / "custom_xml.xlsx", u"/customXml/item1.xml"));
        EXPECT_NE(PartText(saved, u"/customXml/itemProps1.xml").find("{11111111-2222-3333-4444-555555555555}"),
                  std::string::npos);
        EXPECT_NE(PartText(saved, u"/xl/_rels/workbook.xml.rels").find("relationships/customXml\""), std::string::npos);
    }
    // An xlsm another program wrote keeps its macros byte for byte.
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::is_directory(corpus)) return;
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".xlsm") continue;
        const std::string vba = PartText(entry.path(), u"/xl/vbaProject.bin");
        if (vba.empty()) continue;
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(entry.path().string()));
        const fs::path saved = SaveAs(file, folder.Path, "macros" + std::to_string(checked) + ".xlsm");
        EXPECT_EQ(PartText(saved, u"/xl/vbaProject.bin"), vba) << entry.path();
        if (++checked == 2) break;
    }
}

} // namespace
} // namespace sorvelin::engine
