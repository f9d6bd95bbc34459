// xlsx drawing parts: pictures load into the sheet's drawing and are written back with their
// anchors and one media part per image; objects the model does not hold come back as they were,
// with the parts they link; damaged drawings load what they can.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/CellList.h"
#include "engine/model/Sheet.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XlsxDrawingReader.h"
#include "engine/xlsx/XlsxDrawingWriter.h"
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

const sorvelin::testing::TFixtureFolder XlsxDrawingFixture("engine/drawing");

using test::TempFolder;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> DrawingSaveXlsx(TXlsFile& file) {
    TXlsxSaveOptions options;
    options.WorkbookObject = &sorvelin::engine::TXlsFileInside::CellWorkbook(file);
    options.Now = TDateTime(45000.5);
    TMemoryStream out;
    SaveXlsxWorkbook(out, sorvelin::engine::TXlsFileInside::Workbook(file),
                     &sorvelin::engine::TXlsFileInside::FileProps(file), options);
    return out.Data();
}

void OpenBytes(TXlsFile& file, const std::vector<std::uint8_t>& bytes) {
    TMemoryStream in(bytes);
    file.OpenStreamDefault(in);
}

// Every image openpyxl finds, one line each: sheet, anchor and the bytes' digest.
std::string Images(const fs::path& file) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, XlsxDrawingFixture("images.py").string(), file.string()});
}

std::int32_t CountOf(const std::string& text, const std::string& what) {
    std::int32_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// A one-sheet package whose sheet shows a drawing part with the given XML and relationships.
struct TDrawingPackage {
    std::string DrawingXml;
    struct TLink {
        std::u16string Id, Target, Type, ContentType;
        std::vector<std::uint8_t> Bytes; // the part, when the target is inside
        bool External = false;
    };
    std::vector<TLink> Links;

    std::vector<std::uint8_t> Build() const {
        const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(false);
        TMemoryStream out;
        TPackageWriter package(out);
        auto part = [&](const std::u16string& name, std::u16string_view type, const std::string& xml) {
            auto p = package.CreatePart(name, type);
            p->Stream().WriteBuffer(xml.data(), xml.size());
        };
        part(u"/xl/workbook.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
             "<workbook xmlns=\"" + ToUtf8(ns.MainNs) + "\" xmlns:r=\"" + ToUtf8(ns.RelationshipsNs) +
                 "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
        package.AddRelationship(u"", u"xl/workbook.xml", u"rId1", ns.OfficeDocumentRel, TTargetMode::Internal);
        part(u"/xl/worksheets/sheet1.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
             "<worksheet xmlns=\"" + ToUtf8(ns.MainNs) + "\" xmlns:r=\"" + ToUtf8(ns.RelationshipsNs) +
                 "\"><sheetData/><drawing r:id=\"rId7\"/></worksheet>");
        package.AddRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", u"rId1", ns.WorksheetRel,
                                TTargetMode::Internal);
        part(u"/xl/drawings/drawing1.xml", u"application/vnd.openxmlformats-officedocument.drawing+xml", DrawingXml);
        package.AddRelationship(u"/xl/worksheets/sheet1.xml", u"../drawings/drawing1.xml", u"rId7", ns.DrawingRel,
                                TTargetMode::Internal);
        for (const TLink& link : Links) {
            if (!link.External && !link.Bytes.empty()) {
                auto p = package.CreatePart(ResolveRelativePartName(u"/xl/drawings/drawing1.xml", link.Target),
                                            link.ContentType);
                p->Stream().WriteBuffer(link.Bytes.data(), link.Bytes.size());
            }
            package.AddRelationship(u"/xl/drawings/drawing1.xml", link.Target, link.Id, link.Type,
                                    link.External ? TTargetMode::External : TTargetMode::Internal);
        }
        package.Finish();
        return out.Data();
    }
};

const std::string Xdr = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
const std::string A = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string WsDr(const std::string& anchors) {
    return "<xdr:wsDr xmlns:xdr=\"" + Xdr + "\" xmlns:a=\"" + A + "\" xmlns:r=\"" + R + "\">" + anchors + "</xdr:wsDr>";
}

std::string Cell(const char* name, int col, int colOff, int row, int rowOff) {
    return std::string("<xdr:") + name + "><xdr:col>" + std::to_string(col) + "</xdr:col><xdr:colOff>" +
           std::to_string(colOff) + "</xdr:colOff><xdr:row>" + std::to_string(row) + "</xdr:row><xdr:rowOff>" +
           std::to_string(rowOff) + "</xdr:rowOff></xdr:" + name + ">";
}

std::string Pic(const std::string& nvAttributes, const char* embed) {
    return "<xdr:pic><xdr:nvPicPr><xdr:cNvPr " + nvAttributes +
           "/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"" + embed +
           "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom "
           "prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/>";
}

// A 2 x 2 red PNG.
std::vector<std::uint8_t> SmallPng() {
    static const std::uint8_t bytes[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49,
                                         0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02,
                                         0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44,
                                         0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x44, 0x0C, 0x50, 0x0A,
                                         0x00, 0x49, 0xC4, 0x05, 0xFB, 0x1F, 0x1E, 0x8B, 0x3E, 0x00, 0x00, 0x00, 0x00,
                                         0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    return std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes));
}

std::int32_t PictureCount(TXlsFile& file, std::int32_t sheet) {
    const auto* drawing = dynamic_cast<const TDrawing*>(
        sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(sheet).Drawing());
    return drawing ? drawing->ObjectCount() : 0;
}

} // namespace

// The xlsxwriter workbook: openpyxl finds the same pictures, anchors and bytes after a load and
// save; the text box, the shape and the chart come back with their text, fills, lines and parts;
// the image both sheets show is written once.
TEST(XlsxDrawing, XlsxWriterDrawingsRoundTrip) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder temp;
    const fs::path source = XlsxDrawingFixture("xlsx_drawings.xlsx");
    TXlsFile file;
    OpenBytes(file, ReadFile(source));
    EXPECT_EQ(PictureCount(file, 0), 5); // two pictures, two text boxes and the chart's frame
    EXPECT_EQ(PictureCount(file, 1), 1);
    const auto saved = DrawingSaveXlsx(file);
    const fs::path out = temp.Path / "saved.xlsx";
    WriteFile(out, saved);

    const std::string before = Images(source);
    ASSERT_EQ(CountOf(before, "\n"), 3) << before;
    EXPECT_EQ(Images(out), before);

    const std::string drawing = PartText(saved, u"/xl/drawings/drawing1.xml");
    for (const char* kept : {"First line", "Second line", "<a:gradFill", "<a:prstDash val=\"dash\"", "algn=\"ctr\"",
                             "<c:chart ", "name=\"TextBox 4\"", "descr=\"red box\""})
        EXPECT_NE(drawing.find(kept), std::string::npos) << kept << "\n" << drawing;
    EXPECT_FALSE(PartText(saved, u"/xl/charts/chart1.xml").empty());
    EXPECT_TRUE(PartText(saved, u"/xl/media/image3.png").empty()) << "the shared image was written twice";
    const std::string rels = PartText(saved, u"/xl/drawings/_rels/drawing2.xml.rels");
    EXPECT_NE(rels.find("../media/image1.png"), std::string::npos) << rels;

    // Read again, the saved file holds the same.
    TXlsFile back;
    OpenBytes(back, saved);
    const fs::path again = temp.Path / "again.xlsx";
    WriteFile(again, DrawingSaveXlsx(back));
    EXPECT_EQ(Images(again), before);

    // LibreOffice draws the page with the pictures.
    if (sorvelin::testing::HaveOracle("soffice-calc") && access("/usr/bin/pdftoppm", X_OK) == 0) {
        sorvelin::testing::SofficeConvert(temp.Path / "profile", "pdf", temp.Path, {out});
        ASSERT_TRUE(fs::exists(temp.Path / "saved.pdf"));
        const fs::path png = temp.Path / "xlsx_drawing_page";
        sorvelin::testing::RunProgram({"/usr/bin/pdftoppm", "-png", "-r", "50", "-f", "1", "-l", "1", "-singlefile",
                                       (temp.Path / "saved.pdf").string(), png.string()});
        EXPECT_TRUE(fs::exists(png.string() + ".png"));
    }
}

// LibreOffice's drawing parts (its own anchors, ids from 0): the same pictures after a save.
TEST(XlsxDrawing, LibreOfficeDrawingsRoundTrip) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder temp;
    const fs::path source = XlsxDrawingFixture("lo_drawings.xlsx");
    TXlsFile file;
    OpenBytes(file, ReadFile(source));
    const fs::path out = temp.Path / "saved.xlsx";
    WriteFile(out, DrawingSaveXlsx(file));
    const std::string before = Images(source);
    EXPECT_EQ(CountOf(before, "\n"), 3) << before;
    EXPECT_EQ(Images(out), before);
}

// An xls picture saves into xlsx (one anchor, the PNG bytes) and back into xls and xlsx unchanged.
TEST(XlsxDrawing, XlsPicturesSaveIntoXlsxAndBack) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(XlsxDrawingFixture("anchored.xls").string()));
    const auto first = DrawingSaveXlsx(file);
    WriteFile(temp.Path / "first.xlsx", first);
    const std::string images = Images(temp.Path / "first.xlsx");
    EXPECT_EQ(CountOf(images, "\n"), 2) << images;

    TXlsFile xlsx;
    OpenBytes(xlsx, first);
    const fs::path xls = temp.Path / "back.xls";
    xlsx.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
    TXlsFile fromXls;
    fromXls.OpenFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(PictureCount(fromXls, 0), 2);
    WriteFile(temp.Path / "second.xlsx", DrawingSaveXlsx(fromXls));
    EXPECT_EQ(Images(temp.Path / "second.xlsx"), images);
}

std::string Transforms(const fs::path& ours, const fs::path& theirs, const std::string& only = "") {
    std::vector<std::string> command = {sorvelin::testing::kPython3, XlsxDrawingFixture("transforms.py").string(),
                                        ours.string(), theirs.string()};
    if (!only.empty()) command.push_back(only);
    return sorvelin::testing::RunProgram(command);
}

// The right edge cut from the cropped picture, in 100000ths; -1 without a source rectangle.
std::int64_t CroppedRight(const std::vector<std::uint8_t>& package) {
    const std::string drawing = PartText(package, u"/xl/drawings/drawing1.xml");
    const std::size_t at = drawing.find("<a:srcRect");
    const std::size_t right = at == std::string::npos ? at : drawing.find(" r=\"", at);
    if (right == std::string::npos || right > drawing.find('>', at)) return -1;
    return std::stoll(drawing.substr(right + 4));
}

// LibreOffice's pictures turned by 270 and 330 degrees, mirrored and cropped, in its xlsx and its xls of the same
// sheet. Its xlsx saved again has the places, turns, flips and crop it gave, and so has its xls but for the places
// (its xls and xlsx measure columns differently) and the flip (its xls does not hold it); through xls and back the
// turns, flips and crop stay. openpyxl finds the same images and anchors.
TEST(XlsxDrawing, TurnedFlippedAndCroppedPictures) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder temp;
    const fs::path theirs = XlsxDrawingFixture("lo_rotated_pictures.xlsx");
    for (const char* source : {"lo_rotated_pictures.xlsx", "lo_rotated_pictures.xls"}) {
        SCOPED_TRACE(source);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(XlsxDrawingFixture(source).string()));
        ASSERT_EQ(PictureCount(file, 0), 4);
        const fs::path saved = temp.Path / "saved.xlsx";
        WriteFile(saved, DrawingSaveXlsx(file));
        const bool fromXlsx = fs::path(source).extension() == ".xlsx";
        EXPECT_EQ(Transforms(saved, theirs, fromXlsx ? "" : "rotations"), "same\n");
        EXPECT_NEAR(CroppedRight(ReadFile(saved)), 24528, 100);
        if (fromXlsx)
            EXPECT_EQ(Images(saved), Images(theirs));
        else
            EXPECT_EQ(CountOf(Images(saved), "\n"), 4);

        // The turns and flips are the model's: through xls and back they stay.
        const fs::path xls = temp.Path / (std::string(source) + ".back.xls");
        TXlsFile again;
        OpenBytes(again, ReadFile(saved));
        again.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
        TXlsFile fromXls;
        fromXls.OpenFileDefault(ToUtf16(xls.string()));
        const fs::path second = temp.Path / "second.xlsx";
        WriteFile(second, DrawingSaveXlsx(fromXls));
        EXPECT_EQ(Transforms(second, saved, "turns"), "same\n");
        EXPECT_NEAR(CroppedRight(ReadFile(second)), 24528, 100);
    }
}

std::string GroupedPictures(const fs::path& file) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, XlsxDrawingFixture("grouped_pictures.py").string(), file.string()});
}

// LibreOffice's xls of a group holding a picture and a rectangle: the xlsx holds the group with the picture
// (its image once, the relationship right), read again and saved it is the same, and LibreOffice still finds
// the picture in the group.
TEST(XlsxDrawing, GroupedPictureSavesIntoXlsx) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(XlsxDrawingFixture("lo_grouped_picture.xls").string()));
    const fs::path out = temp.Path / "saved.xlsx";
    WriteFile(out, DrawingSaveXlsx(file));
    const std::string expected =
        "Framed: pic Red dot image/png 7b8a70c6721ea1568c92b444599441ee | sp Caption\nmedia 1\n";
    EXPECT_EQ(GroupedPictures(out), expected);

    TXlsFile back;
    OpenBytes(back, ReadFile(out));
    const fs::path again = temp.Path / "again.xlsx";
    WriteFile(again, DrawingSaveXlsx(back));
    EXPECT_EQ(GroupedPictures(again), expected);

    if (!sorvelin::testing::HaveOracle("soffice-calc")) return;
    const fs::path converted = temp.Path / "lo";
    sorvelin::testing::SofficeConvert(temp.Path / "profile", "xlsx", converted, {out});
    EXPECT_EQ(GroupedPictures(converted / "saved.xlsx"), expected);
}

// LibreOffice's xlsx of the same group: it loads into the model as a group with the picture inside (not kept as
// read), so it moves with rows and saves into xls, and written back it holds the picture with its image once.
TEST(XlsxDrawing, GroupedPictureLoadsFromXlsx) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(XlsxDrawingFixture("lo_grouped_picture.xlsx").string()));
    ASSERT_EQ(PictureCount(file, 0), 1);
    const std::string expected =
        "Framed: pic Red dot image/png 7b8a70c6721ea1568c92b444599441ee | sp Caption\nmedia 1\n";
    const fs::path out = temp.Path / "saved.xlsx";
    WriteFile(out, DrawingSaveXlsx(file));
    EXPECT_EQ(GroupedPictures(out), expected);

    // Two rows inserted above move the group down.
    file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 2, 1), 1, 1, 1, 2, TRangeCopyMode::None, nullptr, 0, false);
    const std::string moved = PartText(DrawingSaveXlsx(file), u"/xl/drawings/drawing1.xml");
    EXPECT_NE(moved.find("<xdr:row>5</xdr:row>"), std::string::npos) << moved;

    const fs::path xls = temp.Path / "group.xls";
    file.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
    TXlsFile fromXls;
    fromXls.OpenFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(PictureCount(fromXls, 0), 1);
    const fs::path again = temp.Path / "again.xlsx";
    WriteFile(again, DrawingSaveXlsx(fromXls));
    EXPECT_EQ(GroupedPictures(again), expected);
}

// Each text run of the drawing parts, one line each: its text and, for a run with a hyperlink, the kind,
// target and mode of the relationship its r:id names.
const char* const RunLinksScript = R"(
import sys, zipfile
from lxml import etree
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
z = zipfile.ZipFile(sys.argv[1])
for name in sorted(n for n in z.namelist() if n.startswith('xl/drawings/drawing')):
    rels = {r.get('Id'): r for r in etree.fromstring(z.read(name.replace('drawings/', 'drawings/_rels/') + '.rels'))}
    for run in etree.fromstring(z.read(name)).iter(A + 'r'):
        line = run.findtext(A + 't')
        for link in run.iterfind(A + 'rPr/' + A + 'hlinkClick'):
            r = rels.get(link.get(R + 'id'))
            line += ' -> ' + ('missing' if r is None else
                              r.get('Type').rsplit('/', 1)[1] + ' ' + r.get('Target') + ' ' + r.get('TargetMode', ''))
        print(line)
)";

// LibreOffice's shape whose text has a run linking to an address loads into the model, not kept as read, and
// is written back with the run's link related from the drawing part.
TEST(XlsxDrawing, TextRunHyperlinksLoadAndSave) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    const fs::path source = XlsxDrawingFixture("run_hyperlinks.xlsx");
    TXlsFile file;
    OpenBytes(file, ReadFile(source));
    const TXlsxKeptDrawing* kept =
        XlsxKeptDrawingOf(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0));
    EXPECT_TRUE(!kept || kept->Anchors.empty()) << "the shape was kept as read";
    EXPECT_EQ(file.GetObjectText(1).Value(), u"See the docs");

    const fs::path script = temp.Path / "runs.py";
    std::ofstream(script) << RunLinksScript;
    auto runs = [&](const fs::path& file) {
        return sorvelin::testing::RunProgram({sorvelin::testing::kPython3, script.string(), file.string()});
    };
    const std::string expected = "See \nthe docs -> hyperlink https://example.com/docs External\n";
    ASSERT_EQ(runs(source), expected);
    const fs::path out = temp.Path / "saved.xlsx";
    WriteFile(out, DrawingSaveXlsx(file));
    EXPECT_EQ(runs(out), expected);
}

// Damaged drawings: what can be read loads, and what is kept goes back whole.
TEST(XlsxDrawing, DamagedDrawingParts) {
    const std::u16string imageRel = GetOpenXmlNamespaces(false).ImageRel;
    const std::string twoCell = Cell("from", 1, 0, 1, 0) + Cell("to", 3, 0, 5, 0);
    struct TCase {
        const char* Name;
        std::string Anchors;
        bool WithImage;                    // rId1 is the PNG
        bool TextForImage;                 // rId1 is a text part called image
        std::int32_t Pictures;             // in the model
        std::vector<std::string> Written;  // in the saved drawing part
        std::vector<std::u16string> Parts; // in the saved package
    };
    const std::vector<TCase> cases = {
        {"a hidden picture with a description",
         "<xdr:twoCellAnchor>" + twoCell + Pic("id=\"2\" name=\"P\" descr=\"d\" hidden=\"1\"", "rId1") +
             "</xdr:twoCellAnchor>",
         true,
         false,
         1,
         {"<xdr:pic>", "name=\"P\" descr=\"d\" hidden=\"1\""},
         {u"/xl/media/image1.png"}},
        {"a two-cell anchor without its end keeps the picture as read",
         "<xdr:twoCellAnchor>" + Cell("from", 1, 0, 1, 0) + Pic("id=\"2\" name=\"Lost end\"", "rId1") +
             "</xdr:twoCellAnchor>",
         true,
         false,
         0,
         {"name=\"Lost end\""},
         {u"/xl/media/image1.png"}},
        {"a media part that is no image is kept with the picture",
         "<xdr:twoCellAnchor>" + twoCell + Pic("id=\"2\" name=\"Text\"", "rId1") + "</xdr:twoCellAnchor>",
         false,
         true,
         0,
         {"name=\"Text\""},
         {u"/xl/media/image1.png"}},
        {"a relationship to a missing part leaves the picture out",
         "<xdr:twoCellAnchor>" + twoCell + Pic("id=\"2\" name=\"Gone\"", "rId1") + "</xdr:twoCellAnchor>",
         false,
         false,
         0,
         {},
         {}},
        {"an unknown anchor child and a one-cell anchor without size",
         "<xdr:oneCellAnchor>" + Cell("from", 0, 0, 0, 0) + "<xdr:ext cx=\"0\" cy=\"0\"/><xdr:odd/>" +
             Pic("id=\"3\" name=\"Flat\"", "rId1") + "</xdr:oneCellAnchor>",
         true,
         false,
         0,
         {"name=\"Flat\""},
         {u"/xl/media/image1.png"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDrawingPackage package;
        package.DrawingXml = WsDr(c.Anchors);
        if (c.WithImage) package.Links.push_back({u"rId1", u"../media/image1.png", imageRel, u"image/png", SmallPng()});
        if (c.TextForImage)
            package.Links.push_back({u"rId1", u"../media/image1.png", imageRel, u"image/png", {'n', 'o', 't'}});
        if (!c.WithImage && !c.TextForImage)
            package.Links.push_back({u"rId1", u"../media/gone.png", imageRel, u"", {}});
        TXlsFile file;
        OpenBytes(file, package.Build());
        EXPECT_EQ(PictureCount(file, 0), c.Pictures);
        const auto saved = DrawingSaveXlsx(file);
        const std::string drawing = PartText(saved, u"/xl/drawings/drawing1.xml");
        if (c.Written.empty()) {
            EXPECT_EQ(drawing, "");
        }
        for (const std::string& w : c.Written)
            EXPECT_NE(drawing.find(w), std::string::npos) << w << "\n" << drawing;
        for (const std::u16string& p : c.Parts)
            EXPECT_FALSE(PartText(saved, p).empty()) << ToUtf8(p);
        // What was saved opens again.
        TXlsFile back;
        EXPECT_NO_THROW(OpenBytes(back, saved));
    }
}

TEST(XlsxDrawing, NonVisualPropertiesWithoutIdAreDamage) {
    const std::string shape = "<xdr:sp><xdr:nvSpPr><xdr:cNvPr name=\"Shape\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr/>"
                              "</xdr:sp><xdr:clientData/>";
    for (const std::string& object :
         {Pic("name=\"No id\"", "rId1"), Pic("id=\"-4\" name=\"Negative\"", "rId1"), shape}) {
        SCOPED_TRACE(object);
        TDrawingPackage package;
        package.DrawingXml = WsDr("<xdr:twoCellAnchor>" + Cell("from", 1, 0, 1, 0) + Cell("to", 3, 0, 5, 0) + object +
                                  "</xdr:twoCellAnchor>");
        package.Links.push_back(
            {u"rId1", u"../media/image1.png", GetOpenXmlNamespaces(false).ImageRel, u"image/png", SmallPng()});
        TXlsFile file;
        try {
            OpenBytes(file, package.Build());
            ADD_FAILURE() << "loaded";
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), TEngineError::FileInvalid);
        }
    }
}

std::string Shape(const std::string& id, const std::string& name, const std::string& properties,
                  const std::string& rest = "") {
    return "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"" + id + "\" name=\"" + name + "\"/><xdr:cNvSpPr/></xdr:nvSpPr>" +
           "<xdr:spPr>" + properties + "</xdr:spPr>" + rest + "</xdr:sp>";
}

std::string Anchored(const std::string& object, int row = 1) {
    return "<xdr:twoCellAnchor>" + Cell("from", 1, 0, row, 0) + Cell("to", 3, 0, row + 4, 0) + object +
           "<xdr:clientData/></xdr:twoCellAnchor>";
}

// Shapes the model holds are written from it, with what it keeps beside them; shapes with what it
// cannot hold are kept as read.
TEST(XlsxDrawing, ShapesReadAndWritten) {
    const std::string rect = "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>";
    struct TCase {
        const char* Name;
        std::string Anchors;
        std::int32_t Objects; // in the model
        std::vector<std::string> Written;
        std::vector<std::string> NotWritten;
    };
    const std::vector<TCase> cases = {
        {"a custom geometry, a pattern, effects, a style and a text body",
         "<xdr:oneCellAnchor>" + Cell("from", 1, 0, 1, 0) + "<xdr:ext cx=\"914400\" cy=\"457200\"/>" +
             Shape(
                 "2", "Path",
                 "<a:xfrm rot=\"5400000\" flipH=\"1\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"457200\"/>"
                 "</a:xfrm><a:custGeom><a:avLst/><a:gdLst><a:gd name=\"mid\" fmla=\"*/ w 1 2\"/></a:gdLst><a:ahLst/>"
                 "<a:cxnLst/><a:pathLst><a:path w=\"100\" h=\"100\" stroke=\"0\"><a:moveTo><a:pt x=\"0\" y=\"0\"/>"
                 "</a:moveTo><a:cubicBezTo><a:pt x=\"50\" y=\"50\"/><a:pt x=\"60\" y=\"60\"/><a:pt x=\"0\" "
                 "y=\"100\"/></a:cubicBezTo><a:close/></a:path></a:pathLst></a:custGeom><a:pattFill prst=\"dkDnDiag\"/>"
                 "<a:effectLst><a:outerShdw blurRad=\"40000\"/></a:effectLst>",
                 "<xdr:style><a:lnRef idx=\"2\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"1\">"
                 "<a:schemeClr val=\"accent1\"/></a:fillRef><a:effectRef idx=\"0\"/><a:fontRef idx=\"minor\"/>"
                 "</xdr:style><xdr:txBody><a:bodyPr anchor=\"b\"><a:spAutoFit/></a:bodyPr><a:lstStyle/><a:p>"
                 "<a:pPr marL=\"0\" indent=\"0\" algn=\"r\"/><a:r><a:rPr lang=\"en-US\" b=\"1\" u=\"wavy\"/>"
                 "<a:t>Right</a:t></a:r><a:br/><a:fld id=\"{1}\" type=\"TxLink\"><a:t>linked</a:t></a:fld><a:fld "
                 "id=\"{2}\" type=\"slidenum\"><a:t>dropped</a:t></a:fld></a:p></xdr:txBody>") +
             "<xdr:clientData fLocksWithSheet=\"0\" fPrintsWithSheet=\"0\"/></xdr:oneCellAnchor>",
         1,
         {"<xdr:oneCellAnchor>", "rot=\"5400000\" flipH=\"1\"", "<a:gd name=\"mid\" fmla=\"*/ w 1 2\"",
          "<a:path w=\"100\" h=\"100\" fill=\"norm\" stroke=\"0\">", "<a:cubicBezTo>", "<a:pattFill ", "\"dkDnDiag\"",
          "<a:outerShdw blurRad=\"40000\"", "<a:lnRef idx=\"2\">", "<a:spAutoFit", "marL=\"0\" indent=\"0\" algn=\"r\"",
          "b=\"1\" u=\"wavy\"", "<a:t>Right</a:t>", "<a:br", "<a:t>linked</a:t>", "fLocksWithSheet=\"0\"",
          "fPrintsWithSheet=\"0\""},
         {"dropped", "<a:rect "}},
        {"a preset with adjust values, a shape without fill or line",
         Anchored(Shape("3", "Arrow",
                        "<a:prstGeom prst=\"rightArrow\"><a:avLst><a:gd name=\"adj1\" fmla=\"val 30000\"/><a:gd "
                        "name=\"adj2\" fmla=\"val 70000\"/></a:avLst></a:prstGeom>")),
         1,
         {"<a:prstGeom prst=\"rightArrow\"><a:avLst><a:gd name=\"adj1\" fmla=\"val 30000\" />"
          "<a:gd name=\"adj2\" fmla=\"val 70000\" />"},
         {"noFill", "<a:ln"}},
        {"a picture fill stays as read",
         Anchored(Shape("4", "Filled", rect + "<a:blipFill><a:blip/></a:blipFill>")),
         0,
         {"<a:blipFill><a:blip/>"},
         {}},
        {"a group holding a picture without its image stays as read",
         Anchored("<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"5\" name=\"G\"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>"
                  "<xdr:grpSpPr/>" +
                  Shape("6", "In", rect) +
                  "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"7\" name=\"P\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill/>"
                  "<xdr:spPr/></xdr:pic></xdr:grpSp>"),
         0,
         {"name=\"G\"", "name=\"P\""},
         {}},
        {"a group's hidden shape naming a legacy shape the sheet lacks is left out, its other members stay",
         Anchored("<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"11\" name=\"G\"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>"
                  "<xdr:grpSpPr/>" +
                  Shape("12", "In", rect) +
                  "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                  "<mc:Choice xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" Requires=\"a14\">"
                  "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"1025\" name=\"Check Box 1\" hidden=\"1\"><a:extLst><a:ext "
                  "uri=\"{63B3BB69-23CF-44E3-9099-C40C66FF867C}\"><a14:compatExt spid=\"_x0000_s1025\"/></a:ext>"
                  "</a:extLst></xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>" +
                  rect + "</xdr:spPr></xdr:sp></mc:Choice><mc:Fallback/></mc:AlternateContent></xdr:grpSp>"),
         1,
         {"name=\"G\"", "name=\"In\""},
         {"AlternateContent", "compatExt", "Check Box 1"}},
        {"a group member in a branch for the 2010 drawing extensions that names no legacy shape stays as read",
         Anchored("<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"13\" name=\"G\"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>"
                  "<xdr:grpSpPr/>" +
                  Shape("14", "In", rect) +
                  "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                  "<mc:Choice xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" Requires=\"a14\">" +
                  Shape("15", "Newer", rect) + "</mc:Choice><mc:Fallback>" + Shape("16", "Older", rect) +
                  "</mc:Fallback></mc:AlternateContent></xdr:grpSp>"),
         0,
         {"name=\"Newer\"", "name=\"Older\""},
         {}},
        {"a formula of an unknown operator is written as read",
         Anchored(Shape("8", "Odd",
                        "<a:prstGeom prst=\"wedgeRectCallout\"><a:avLst><a:gd name=\"adj1\" "
                        "fmla=\"nonsense x y\"/></a:avLst></a:prstGeom>")),
         1,
         {"fmla=\"nonsense x y\""},
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDrawingPackage package;
        package.DrawingXml = WsDr(c.Anchors);
        TXlsFile file;
        OpenBytes(file, package.Build());
        EXPECT_EQ(PictureCount(file, 0), c.Objects);
        const auto saved = DrawingSaveXlsx(file);
        const std::string drawing = PartText(saved, u"/xl/drawings/drawing1.xml");
        for (const std::string& w : c.Written)
            EXPECT_NE(drawing.find(w), std::string::npos) << w << "\n" << drawing;
        for (const std::string& w : c.NotWritten)
            EXPECT_EQ(drawing.find(w), std::string::npos) << w << "\n" << drawing;
        // What was saved opens again, also as xls.
        TXlsFile back;
        EXPECT_NO_THROW(OpenBytes(back, saved));
        TMemoryStream xls;
        EXPECT_NO_THROW(file.SaveStream(xls, TFileFormats::Xls, u'\t', TEncoding::Default()));
    }
}

std::string IdOf(const std::string& part, const std::string& name) {
    const std::size_t at = part.rfind("id=\"", part.find("name=\"" + name + "\""));
    return part.substr(at + 4, part.find('"', at + 4) - at - 4);
}

// A connector names the shapes at its ends by the ids the file gave them; saved, it names them by
// the ids they were written with. A text changed through the workbook is written as paragraphs
// under the body properties read.
TEST(XlsxDrawing, ShapeConnectionsAndChangedText) {
    const std::string rect = "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>";
    TDrawingPackage package;
    package.DrawingXml = WsDr(
        Anchored(Shape("40", "A", rect,
                       "<xdr:txBody><a:bodyPr lIns=\"0\" anchor=\"ctr\"/><a:p><a:r><a:t>old</a:t></a:r></a:p>"
                       "</xdr:txBody>")) +
        Anchored(Shape("41", "B", rect), 8) +
        Anchored("<xdr:cxnSp><xdr:nvCxnSpPr><xdr:cNvPr id=\"42\" name=\"Link\"/><xdr:cNvCxnSpPr><a:stCxn id=\"40\" "
                 "idx=\"2\"/><a:endCxn id=\"41\" idx=\"0\"/></xdr:cNvCxnSpPr></xdr:nvCxnSpPr><xdr:spPr><a:prstGeom "
                 "prst=\"straightConnector1\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:cxnSp>",
                 4));
    TXlsFile file;
    OpenBytes(file, package.Build());
    ASSERT_EQ(PictureCount(file, 0), 3);
    file.SetObjectText(1, u"", TRichString(u"new\nlines"));
    const std::string drawing = PartText(DrawingSaveXlsx(file), u"/xl/drawings/drawing1.xml");
    EXPECT_NE(drawing.find("<a:stCxn id=\"" + IdOf(drawing, "A") + "\" idx=\"2\""), std::string::npos) << drawing;
    EXPECT_NE(drawing.find("<a:endCxn id=\"" + IdOf(drawing, "B") + "\" idx=\"0\""), std::string::npos) << drawing;
    EXPECT_EQ(drawing.find("old"), std::string::npos) << drawing;
    const std::string body = drawing.substr(drawing.find("<a:bodyPr"), 120);
    EXPECT_NE(body.find("lIns"), std::string::npos) << body;
    EXPECT_NE(body.find("\"ctr\""), std::string::npos) << body;
    EXPECT_NE(drawing.find("<a:t>new</a:t></a:r></a:p><a:p><a:r><a:t>lines</a:t>"), std::string::npos) << drawing;
}

// The relationship the drawing part's rels give for the id: its target and, when given, its target mode.
std::string RelationshipOf(const std::string& rels, const std::string& id) {
    const std::size_t at = rels.find("Id=\"" + id + "\"");
    if (id.empty() || at == std::string::npos) return "missing";
    const std::size_t start = rels.rfind('<', at), end = rels.find('>', at);
    const std::string element = rels.substr(start, end - start);
    auto attribute = [&](const std::string& name) {
        const std::size_t a = element.find(" " + name + "=\"");
        if (a == std::string::npos) return std::string();
        const std::size_t v = a + name.size() + 3;
        return element.substr(v, element.find('"', v) - v);
    };
    return attribute("Target") + " " + attribute("TargetMode");
}

// The r:id of the first element named so after the text.
std::string RelationshipIdAfter(const std::string& xml, const std::string& element, const std::string& after = "") {
    const std::size_t from = after.empty() ? 0 : xml.find(after);
    const std::size_t at = from == std::string::npos ? from : xml.find("<" + element, from);
    if (at == std::string::npos) return {};
    const std::size_t id = xml.find("r:id=\"", at);
    if (id == std::string::npos || id > xml.find('>', at)) return {};
    return xml.substr(id + 6, xml.find('"', id + 6) - id - 6);
}

// A hyperlink of a list style's default run properties: the shape loads into the model, and the link is related
// anew from the saved drawing part, beside the shape's own click link; one without a target loses its id.
TEST(XlsxDrawing, ListStyleHyperlinks) {
    const std::u16string linkRel = GetOpenXmlNamespaces(false).HyperlinkRel;
    TDrawingPackage package;
    package.DrawingXml = WsDr(Anchored(
        "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"Listed\"><a:hlinkClick r:id=\"rId5\"/></xdr:cNvPr>"
        "<xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr>"
        "<xdr:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr><a:defRPr><a:hlinkClick r:id=\"rId3\" tooltip=\"list\"/>"
        "</a:defRPr></a:lvl1pPr><a:lvl2pPr><a:defRPr><a:hlinkMouseOver r:id=\"rId9\"/></a:defRPr></a:lvl2pPr>"
        "</a:lstStyle><a:p><a:r><a:t>text</a:t></a:r></a:p></xdr:txBody></xdr:sp>"));
    package.Links.push_back({u"rId3", u"https://example.com/list", linkRel, u"", {}, true});
    package.Links.push_back({u"rId5", u"https://example.com/own", linkRel, u"", {}, true});
    TXlsFile file;
    OpenBytes(file, package.Build());
    EXPECT_EQ(PictureCount(file, 0), 1);
    const auto saved = DrawingSaveXlsx(file);
    const std::string drawing = PartText(saved, u"/xl/drawings/drawing1.xml");
    const std::string rels = PartText(saved, u"/xl/drawings/_rels/drawing1.xml.rels");
    EXPECT_EQ(RelationshipOf(rels, RelationshipIdAfter(drawing, "a:hlinkClick", "<a:lstStyle")),
              "https://example.com/list External")
        << drawing << "\n"
        << rels;
    EXPECT_EQ(RelationshipOf(rels, RelationshipIdAfter(drawing, "a:hlinkClick")), "https://example.com/own External")
        << drawing << "\n"
        << rels;
    EXPECT_NE(drawing.find("tooltip=\"list\""), std::string::npos) << drawing;
    EXPECT_NE(drawing.find("<a:hlinkMouseOver"), std::string::npos) << drawing;
    EXPECT_EQ(RelationshipIdAfter(drawing, "a:hlinkMouseOver"), "") << drawing;

    // Read again, the list style's link is found the same way.
    TXlsFile back;
    OpenBytes(back, saved);
    EXPECT_EQ(PictureCount(back, 0), 1);
    const auto again = DrawingSaveXlsx(back);
    EXPECT_EQ(RelationshipOf(
                  PartText(again, u"/xl/drawings/_rels/drawing1.xml.rels"),
                  RelationshipIdAfter(PartText(again, u"/xl/drawings/drawing1.xml"), "a:hlinkClick", "<a:lstStyle")),
              "https://example.com/list External");
}

// A hyperlink of a picture, a shape or a text run that names no relationship is an invalid hyperlink when the
// workbook asks for errors on those; else it loads without a target.
TEST(XlsxDrawing, DrawingHyperlinksWithoutRelationship) {
    const std::string rect = "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>";
    const std::vector<std::pair<const char*, std::string>> objects = {
        {"picture", "<xdr:twoCellAnchor>" + Cell("from", 1, 0, 1, 0) + Cell("to", 3, 0, 5, 0) +
                        "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"2\" name=\"P\"><a:hlinkClick tooltip=\"t\"/>"
                        "</xdr:cNvPr><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rId1\"/>"
                        "</xdr:blipFill><xdr:spPr/></xdr:pic><xdr:clientData/></xdr:twoCellAnchor>"},
        {"shape", Anchored("<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"3\" name=\"S\"><a:hlinkHover/></xdr:cNvPr>"
                           "<xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>" +
                           rect + "</xdr:spPr></xdr:sp>")},
        {"run", Anchored(Shape("4", "R", rect,
                               "<xdr:txBody><a:bodyPr/><a:p><a:r><a:rPr><a:hlinkClick/></a:rPr><a:t>x</a:t></a:r>"
                               "</a:p></xdr:txBody>"))},
    };
    for (const auto& [name, anchor] : objects) {
        SCOPED_TRACE(name);
        TDrawingPackage package;
        package.DrawingXml = WsDr(anchor);
        package.Links.push_back(
            {u"rId1", u"../media/image1.png", GetOpenXmlNamespaces(false).ImageRel, u"image/png", SmallPng()});
        const auto bytes = package.Build();
        TXlsFile lenient;
        EXPECT_NO_THROW(OpenBytes(lenient, bytes));
        EXPECT_EQ(PictureCount(lenient, 0), 1);
        TXlsFile strict;
        strict.ErrorActions |= 0x40;
        try {
            OpenBytes(strict, bytes);
            ADD_FAILURE() << "loaded";
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), TEngineError::InvalidHyperlink);
        }
    }
}

// A shape whose fill and line come from its style references: a line colour or fill switch set through the API is
// what the saved shape shows, written in its shape properties over the references.
TEST(XlsxDrawing, ChangedFillAndLineOfStyledShape) {
    TDrawingPackage package;
    package.DrawingXml = WsDr(Anchored(Shape(
        "2", "Styled", "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>",
        "<xdr:style><a:lnRef idx=\"2\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"1\">"
        "<a:schemeClr val=\"accent1\"/></a:fillRef><a:effectRef idx=\"0\"/><a:fontRef idx=\"minor\"/></xdr:style>")));
    const auto bytes = package.Build();
    auto shapeProperties = [](TXlsFile& file) {
        const std::string drawing = PartText(DrawingSaveXlsx(file), u"/xl/drawings/drawing1.xml");
        const std::size_t start = drawing.find("<xdr:spPr>");
        return drawing.substr(start, drawing.find("</xdr:spPr>") - start);
    };
    TXlsFile unchanged;
    OpenBytes(unchanged, bytes);
    EXPECT_EQ(shapeProperties(unchanged).find("<a:ln"), std::string::npos);

    TXlsFile file;
    OpenBytes(file, bytes);
    file.SetObjectShapeOptionInt(1, u"", 0x01C0, 0x0000FF);  // line colour red
    file.SetObjectShapeOptionBool(1, u"", 0x01BF, 4, false); // fill off
    const std::string written = shapeProperties(file);
    EXPECT_NE(written.find("<a:noFill"), std::string::npos) << written;
    EXPECT_NE(written.find("<a:ln"), std::string::npos) << written;
    EXPECT_NE(written.find("<a:srgbClr val=\"FF0000\""), std::string::npos) << written;
}

// The public corpus: every xlsx with pictures that opens keeps as many pictures on each sheet,
// as openpyxl counts them, once saved.
TEST(XlsxDrawing, CorpusPicturesSurviveASave) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    const fs::path corpus = fs::path(SORVELIN_CORPUS) / "files";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus";
    TempFolder temp;
    std::ofstream manifest(temp.Path / "manifest.txt");
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".xlsx") continue;
        const std::vector<std::uint8_t> bytes = ReadFile(entry.path());
        std::vector<std::uint8_t> saved;
        try {
            if (PartText(bytes, u"/xl/drawings/drawing1.xml").empty()) continue;
            TXlsFile file;
            OpenBytes(file, bytes);
            saved = DrawingSaveXlsx(file);
        } catch (const Exception&) {
            continue; // damaged and hostile files fail cleanly elsewhere
        }
        const fs::path out = temp.Path / entry.path().filename();
        WriteFile(out, saved);
        manifest << entry.path().string() << "\t" << out.string() << "\n";
    }
    manifest.close();
    const fs::path script = temp.Path / "count.py";
    std::ofstream(script) << R"(
import sys, warnings, openpyxl
warnings.filterwarnings("ignore")
def counts(path):
    book = openpyxl.load_workbook(path)
    return [(ws.title, len(ws._images)) for ws in book.worksheets]
checked = images = 0
for line in open(sys.argv[1]):
    original, saved = line.rstrip("\n").split("\t")
    try:
        before = counts(original)
    except Exception:
        continue
    checked += 1
    images += sum(n for _, n in before)
    # Chart sheets are worksheets to some readers and not others: only the original's sheets count.
    after = dict(counts(saved))
    if any(after.get(title) != n for title, n in before):
        print("DIFF", original, before, after)
print("CHECKED", checked, "IMAGES", images)
)";
    const std::string result = sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, script.string(), (temp.Path / "manifest.txt").string()});
    EXPECT_EQ(result.find("DIFF"), std::string::npos) << result;
    EXPECT_NE(result.find("CHECKED"), std::string::npos) << result;
    EXPECT_EQ(result.find("IMAGES 0\n"), std::string::npos) << result;
    std::printf("%s", result.c_str());
}

namespace sorvelin::engine {
namespace {

// "from col,row to col,row" of the saved anchor holding the named object; "gone" when none does.
std::string CellsOf(const std::string& part, const std::string& name) {
    const std::size_t at = part.find("name=\"" + name + "\"");
    if (at == std::string::npos) return "gone";
    const std::size_t start = part.rfind("Anchor", at);
    auto number = [&](const std::string& tag, std::size_t from) {
        const std::size_t p = part.find("<xdr:" + tag + ">", from) + tag.size() + 6;
        return part.substr(p, part.find('<', p) - p);
    };
    const std::size_t from = part.find("<xdr:from>", start), to = part.find("<xdr:to>", start);
    std::string cells = number("col", from) + "," + number("row", from) + "+" + number("colOff", from);
    if (to != std::string::npos && to < at) cells += " " + number("col", to) + "," + number("row", to);
    return cells;
}

// Shapes and frames the model keeps as XML move with rows and columns as its
// own objects do: a move-and-size anchor stretches, an absolute one stays, one
// whose cells are all deleted goes with them.
TEST(XlsxDrawing, KeptAnchorsFollowRowsAndColumns) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(XlsxDrawingFixture("xlsx_drawings.xlsx").string()));
    const std::string before = PartText(DrawingSaveXlsx(file), u"/xl/drawings/drawing1.xml");
    EXPECT_EQ(CellsOf(before, "TextBox 4"), "1,11+0 2,15");

    // Two rows above the text box and the chart, inside neither picture.
    file.InsertAndCopyRange(TXlsCellRange::Create(5, 1, 6, 1), 5, 1, 1, 2, TRangeCopyMode::None, nullptr, 0, false);
    std::string part = PartText(DrawingSaveXlsx(file), u"/xl/drawings/drawing1.xml");
    EXPECT_EQ(CellsOf(part, "TextBox 4"), "1,13+0 2,17");
    EXPECT_EQ(CellsOf(part, "Chart 3"), "1,21+0 7,35");
    EXPECT_EQ(CellsOf(part, "TextBox 5"), CellsOf(before, "TextBox 5")); // absolute

    // Column B goes: the text box's left edge falls to the deleted column's place at offset 0.
    file.DeleteRange(TXlsCellRange::Create(1, 2, 1, 2), 3);
    part = PartText(DrawingSaveXlsx(file), u"/xl/drawings/drawing1.xml");
    EXPECT_EQ(CellsOf(part, "TextBox 4"), "1,13+0 1,17");
    EXPECT_EQ(CellsOf(part, "TextBox 5"), CellsOf(before, "TextBox 5"));

    // Rows 14 to 18 (1-based) hold the whole text box.
    file.DeleteRange(TXlsCellRange::Create(14, 1, 18, 1), 2);
    part = PartText(DrawingSaveXlsx(file), u"/xl/drawings/drawing1.xml");
    EXPECT_EQ(CellsOf(part, "TextBox 4"), "gone");
    EXPECT_EQ(CellsOf(part, "Chart 3"), "1,16+0 6,30");
}

// A moved block takes the kept objects inside it along and overwrites those inside its new place.
TEST(XlsxDrawing, KeptAnchorsFollowMovedRanges) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(XlsxDrawingFixture("xlsx_drawings.xlsx").string()));
    EXPECT_EQ(CellsOf(PartText(DrawingSaveXlsx(file), u"/xl/drawings/drawing1.xml"), "Chart 3"), "1,19+0 7,33");
    // Rows 20 to 40 (1-based), the chart inside them, five rows down.
    file.MoveRange(TXlsCellRange::Create(20, 1, 40, 10), 25, 1, 0, false);
    EXPECT_EQ(CellsOf(PartText(DrawingSaveXlsx(file), u"/xl/drawings/drawing1.xml"), "Chart 3"), "1,24+0 7,38");
    // A block moved onto the chart's cells overwrites it.
    file.MoveRange(TXlsCellRange::Create(50, 1, 70, 10), 25, 1, 0, false);
    EXPECT_EQ(CellsOf(PartText(DrawingSaveXlsx(file), u"/xl/drawings/drawing1.xml"), "Chart 3"), "gone");
}

// Kept anchors as another program may write them (their cells in the default namespace or under a
// prefix of their own, spaces inside the tags, line breaks around the numbers, a comment holding an
// anchor's text, the anchor itself under another prefix with its attribute in single quotes) follow
// inserted rows and deleted columns and rows as any other; lxml reads the cells back.
TEST(XlsxDrawing, KeptAnchorsFollowRowsWhateverTheirMarkup) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(XlsxDrawingFixture("prefixed_anchors.xlsx").string()));
    const TXlsxKeptDrawing* kept = XlsxKeptDrawingOf(TXlsFileInside::Workbook(file).Sheets().GetItem(0));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Anchors.size(), 3u);
    const auto cells = [&](const char* name) {
        const fs::path out = temp.Path / name;
        WriteFile(out, DrawingSaveXlsx(file));
        return sorvelin::testing::PythonReadBack("XlsxDrawingTest/AnchorCells.py", out);
    };
    EXPECT_EQ(cells("read.xlsx"), "Picture 1 1,19+0,0 5,29+419100,0\n"
                                  "Picture 2 1,11+0,0 3,14+209550,0\n"
                                  "Picture 3 11,11+0,0 14,15+76200,95250\n");
    // Two rows above all three, then column B: they move without sizing, so those starting in B stay
    // there and keep their width.
    file.InsertAndCopyRange(TXlsCellRange::Create(5, 1, 6, 1), 5, 1, 1, 2, TRangeCopyMode::None, nullptr, 0, false);
    file.DeleteRange(TXlsCellRange::Create(1, 2, 1, 2), 3);
    EXPECT_EQ(cells("edited.xlsx"), "Picture 1 1,21+0,0 5,31+419100,0\n"
                                    "Picture 2 1,13+0,0 3,16+209550,0\n"
                                    "Picture 3 10,13+0,0 13,17+76200,95250\n");
    // Rows 14 to 18 (1-based) hold the second and third whole.
    file.DeleteRange(TXlsCellRange::Create(14, 1, 18, 1), 2);
    EXPECT_EQ(cells("rows.xlsx"), "Picture 1 1,16+0,0 5,26+419100,0\n");
}

} // namespace
} // namespace sorvelin::engine

namespace {

// The relationship check of media_links.py: its problems, then "media N".
std::string MediaLinks(const fs::path& file) {
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, XlsxDrawingFixture("media_links.py").string(), file.string()});
}

TImageProperties PictureAt(std::int32_t row, std::int32_t col) {
    TImageProperties properties;
    properties.SetAnchor(TClientAnchor::Create(TDvrAnchorType::MoveAndResize, row, 0, col, 0, row + 3, 0, col + 2, 0));
    return properties;
}

} // namespace

// One numbering for a whole save: a picture of the blip stores is the media part imageN that every
// drawing and VML part links as rIdN (the header pictures' store after the drawings'), and the
// hyperlinks, kept charts and the background image take numbers after them; a kept object showing a picture the
// stores hold links that media part. Files from xlsxwriter and LibreOffice and an xls, each with pictures on
// several sheets, saved; lxml follows every link and openpyxl finds the same pictures.
TEST(XlsxDrawing, MediaAndRelationshipsNumberedForTheSave) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder temp;
    struct TCase {
        const char* Name;
        fs::path Source;
        bool AddHyperlinkedPicture; // one more picture, with a hyperlink, on the first sheet
        const char* Media;
    };
    const fs::path comments = fs::path(SORVELIN_FIXTURES) / "engine/xlsx/comments_links.xlsx";
    const std::vector<TCase> cases = {
        {"xlsxwriter: a picture on two sheets, a chart", XlsxDrawingFixture("xlsx_drawings.xlsx"), false, "media 2\n"},
        {"LibreOffice", XlsxDrawingFixture("lo_drawings.xlsx"), true, "media 3\n"},
        {"xls", XlsxDrawingFixture("anchored.xls"), true, "media 2\n"},
        {"header pictures and a background", comments, true, "media 4\n"},
        {"kept: a slicer's fallback showing a picture of the sheet", XlsxDrawingFixture("hyperlinked_shapes.xlsx"),
         false, "media 1\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(c.Source.string()));
        if (c.AddHyperlinkedPicture) {
            file.SetActiveSheetIndex(1);
            file.AddImage(SmallPng(), TXlsImgType::Png, PictureAt(20, 2));
            auto* drawing =
                dynamic_cast<TDrawing*>(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Drawing());
            ASSERT_NE(drawing, nullptr);
            THyperLink link = THyperLink::CreateEmpty();
            link.Address = u"https://example.com/picture";
            drawing->FindObjectOptions(drawing->ObjectCount() - 1, u"")->SetHyperlink(link);
        }
        const fs::path out = temp.Path / (std::string(c.Name).substr(0, 3) + ".xlsx");
        WriteFile(out, DrawingSaveXlsx(file));
        EXPECT_EQ(MediaLinks(out), c.Media);
        const std::string images = Images(out);
        if (!c.AddHyperlinkedPicture) {
            const fs::path copy = temp.Path / c.Source.filename();
            fs::copy_file(c.Source, copy, fs::copy_options::overwrite_existing);
            EXPECT_EQ(images, Images(copy));
        }
        // Saved again, the numbers hold and the pictures stay.
        TXlsFile back;
        OpenBytes(back, ReadFile(out));
        const fs::path again = temp.Path / (std::string(c.Name).substr(0, 3) + "-again.xlsx");
        WriteFile(again, DrawingSaveXlsx(back));
        EXPECT_EQ(MediaLinks(again), c.Media);
        EXPECT_EQ(Images(again), images);
    }
}

// Pictures of cells (added through the workbook, or read from an xls) save into xlsx as pictures whose camera
// tool names the range they show, inside a block for readers of the 2010 drawing extensions, and come back as
// pictures of the same cells through xlsx and xls alike. Read as another program writes them, a range that does not
// parse leaves a plain picture.
TEST(XlsxDrawing, PicturesOfCellsSaveIntoXlsxAndBack) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    const std::vector<std::uint8_t> png = SmallPng();
    TXlsFile file;
    file.NewFile(2, TExcelFileFormat::v2019);
    file.AddLinkedImage(png, TXlsImgType::Png, PictureAt(2, 2), u"Sheet2!$A$1:$B$3");
    file.AddImage(png, TXlsImgType::Png, PictureAt(8, 2));
    file.AddLinkedImage(png, TXlsImgType::Png, PictureAt(14, 2), u"$D$4");
    auto ranges = [&](TXlsFile& f) {
        std::string text;
        for (std::int32_t i = 1; i <= f.GetImageCount(); ++i) {
            TXlsImgType type{};
            text += ToUtf8(f.GetImageLinkedRange(i)) + (f.GetImageData(i, type) == png ? ";" : " (other bytes);");
        }
        return text;
    };
    const std::string expected = "Sheet2!$A$1:$B$3;;$D$4;";
    ASSERT_EQ(ranges(file), expected);

    const auto saved = DrawingSaveXlsx(file);
    const std::string drawing = PartText(saved, u"/xl/drawings/drawing1.xml");
    EXPECT_EQ(CountOf(drawing, "<mc:Choice xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" "
                               "Requires=\"a14\">"),
              2)
        << drawing;
    EXPECT_EQ(CountOf(drawing, "<mc:Fallback />"), 2) << drawing;
    EXPECT_NE(drawing.find("cellRange=\"Sheet2!$A$1:$B$3\" spid=\"_x0000_s"), std::string::npos) << drawing;
    EXPECT_NE(drawing.find("cellRange=\"$D$4\""), std::string::npos) << drawing;
    WriteFile(temp.Path / "camera.xlsx", saved);
    EXPECT_EQ(MediaLinks(temp.Path / "camera.xlsx"), "media 1\n");

    TXlsFile back;
    OpenBytes(back, saved);
    EXPECT_EQ(ranges(back), expected);
    const fs::path xls = temp.Path / "camera.xls";
    back.SaveFileWithFormat(ToUtf16(xls.string()), TFileFormats::Xls, u'\t');
    TXlsFile fromXls;
    fromXls.OpenFileDefault(ToUtf16(xls.string()));
    EXPECT_EQ(ranges(fromXls), expected);
    TXlsFile again;
    OpenBytes(again, DrawingSaveXlsx(fromXls));
    EXPECT_EQ(ranges(again), expected);

    // As another program writes them: the camera tool in the picture's non-visual properties.
    const std::string twoCell = Cell("from", 1, 0, 1, 0) + Cell("to", 3, 0, 5, 0);
    auto camera = [&](const std::string& range) {
        return "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
               "<mc:Choice xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" Requires=\"a14\">"
               "<xdr:twoCellAnchor editAs=\"oneCell\">" +
               twoCell +
               "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"2\" name=\"Picture 1\"/><xdr:cNvPicPr><a:picLocks "
               "noChangeAspect=\"1\" noChangeArrowheads=\"1\"/><a:extLst><a:ext "
               "uri=\"{84589F7E-364E-4C9E-8A38-B11213B215E9}\"><a14:cameraTool cellRange=\"" +
               range +
               "\" spid=\"_x0000_s1025\"/></a:ext></a:extLst></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip "
               "r:embed=\"rId1\"/><a:srcRect/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom "
               "prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:twoCellAnchor>"
               "</mc:Choice><mc:Fallback/></mc:AlternateContent>";
    };
    for (const auto& [range, shown] : std::vector<std::pair<std::string, std::string>>{
             {"$B$2:$C$4", "$B$2:$C$4;"}, {"S!$A$1", "S!$A$1;"}, {"not a range(", ";"}, {"SUM(A1:A2)", ";"}}) {
        SCOPED_TRACE(range);
        TDrawingPackage package;
        package.DrawingXml = WsDr(camera(range));
        package.Links.push_back(
            {u"rId1", u"../media/image1.png", GetOpenXmlNamespaces(false).ImageRel, u"image/png", png});
        TXlsFile read;
        OpenBytes(read, package.Build());
        EXPECT_EQ(ranges(read), shown);
    }
}

namespace {

// Per top-level shape or picture of the first drawing part: name, rot, off x and y, ext cx and cy.
const char* const XfrmScript = R"(
import sys, zipfile
from lxml import etree
ns = {"xdr": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
      "a": "http://schemas.openxmlformats.org/drawingml/2006/main"}
root = etree.fromstring(zipfile.ZipFile(sys.argv[1]).read("xl/drawings/drawing1.xml"))
for o in root.xpath("*/xdr:sp | */xdr:pic", namespaces=ns):
    x = o.find("xdr:spPr/a:xfrm", ns)
    off, ext = x.find("a:off", ns), x.find("a:ext", ns)
    print(o.find(".//xdr:cNvPr", ns).get("name"), x.get("rot", "0"), off.get("x"), off.get("y"), ext.get("cx"),
          ext.get("cy"))
)";

struct TXfrm {
    std::string Name;
    std::int64_t Rot = 0, X = 0, Y = 0, Cx = 0, Cy = 0;
};

std::vector<TXfrm> Xfrms(const fs::path& file, const fs::path& folder) {
    const fs::path script = folder / "xfrm.py";
    std::ofstream(script) << XfrmScript;
    std::istringstream lines(
        sorvelin::testing::RunProgram({sorvelin::testing::kPython3, script.string(), file.string()}));
    std::vector<TXfrm> result;
    for (TXfrm x; lines >> x.Name >> x.Rot >> x.X >> x.Y >> x.Cx >> x.Cy;)
        result.push_back(x);
    return result;
}

} // namespace

// Shapes and pictures LibreOffice turned by 30 and 90 degrees (its anchors hold the turned bounds) keep the
// transform they were read with; with rows inserted above them the transform moves down with the anchor, its
// turn and size unchanged (within a pixel: the moved anchor is rebuilt from the sheet's cells).
TEST(XlsxDrawing, TurnedObjectsMoveWithTheirTransform) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    TempFolder temp;
    for (const char* name : {"lo_turned_shapes.xlsx", "lo_rotated_pictures.xlsx"}) {
        SCOPED_TRACE(name);
        const std::vector<TXfrm> source = Xfrms(XlsxDrawingFixture(name), temp.Path);
        ASSERT_GE(source.size(), 2u);
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(XlsxDrawingFixture(name).string()));
        const fs::path kept = temp.Path / "kept.xlsx";
        WriteFile(kept, DrawingSaveXlsx(file));
        const std::vector<TXfrm> same = Xfrms(kept, temp.Path);
        ASSERT_EQ(same.size(), source.size());
        for (std::size_t i = 0; i < same.size(); ++i) {
            EXPECT_EQ(same[i].Rot, source[i].Rot) << source[i].Name;
            EXPECT_EQ(same[i].Y, source[i].Y) << source[i].Name;
            EXPECT_EQ(same[i].Cx, source[i].Cx) << source[i].Name;
        }

        file.InsertAndCopyRange(TXlsCellRange::Create(1, 1, 3, 1), 1, 1, 1, 2, TRangeCopyMode::None, nullptr, 0, false);
        const std::int64_t down =
            3 * XlsxRowHeightEmu(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0), 0);
        const fs::path moved = temp.Path / "moved.xlsx";
        WriteFile(moved, DrawingSaveXlsx(file));
        const std::vector<TXfrm> after = Xfrms(moved, temp.Path);
        ASSERT_EQ(after.size(), source.size());
        constexpr std::int64_t Pixel = 9525;
        for (std::size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(source[i].Name);
            EXPECT_EQ(after[i].Rot, source[i].Rot);
            EXPECT_NEAR(after[i].X, source[i].X, Pixel);
            EXPECT_NEAR(after[i].Y, source[i].Y + down, Pixel);
            EXPECT_NEAR(after[i].Cx, source[i].Cx, Pixel);
            EXPECT_NEAR(after[i].Cy, source[i].Cy, Pixel);
        }
    }
}
