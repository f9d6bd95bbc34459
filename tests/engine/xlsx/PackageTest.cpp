// Packages: part names, content types and relationships read from files of
// other programs, and written packages opened by openpyxl and LibreOffice.
#include <gtest/gtest.h>

#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XmlWriter.h"
#include "engine/xlsx/ZippyWriter.h"
#include "tests/support/LibreOfficeXlsx.h"
#include "tests/support/ReadBack.h"
#include "tests/support/XlsxTestSupport.h"

namespace sorvelin::engine {
namespace {

using namespace xlsxtest;

// Copies the characters byte for byte, so the stream holds bare XML with no terminating null and
// no byte order mark, and the text need not outlive the call.
TMemoryStream PackageBytes(std::string_view text) {
    return TMemoryStream(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The extension comes back without its dot and in the case it was written in. A name without a dot
// comes back whole, so a non-empty result does not prove that there was an extension.
TEST(PackageNames, RelsPartsAndExtensions) {
    EXPECT_EQ(GetRelsPartName(u"/xl/worksheets/sheet3.xml"), u"xl/worksheets/_rels/sheet3.xml.rels");
    // An empty source name stands for the package itself, whose relationships lie in _rels/.rels
    // at the root.
    EXPECT_EQ(GetRelsPartName(u""), u"_rels/.rels");
    EXPECT_EQ(GetRelsPartName(u"/xl/workbook.xml"), u"xl/_rels/workbook.xml.rels");
    EXPECT_EQ(GetPartExtension(u"/xl/media/image1.PNG"), u"PNG");
    EXPECT_EQ(GetPartExtension(u"/xl/noext"), u"/xl/noext");
    EXPECT_EQ(StripLeadingSlash(u"/a/b"), u"a/b");
    // Adding the slash is idempotent: a name that already starts with one is left as it is, so
    // names of either form can be passed in.
    EXPECT_EQ(EnsureLeadingSlash(u"a/b"), u"/a/b");
    EXPECT_EQ(EnsureLeadingSlash(u"/a"), u"/a");
}

// The target is joined to the folder of the source part, and each leading ".." first takes one
// folder off. From /xl/worksheets/sheet1.xml, "../drawings/drawing1.xml" drops worksheets and
// gives /xl/drawings/drawing1.xml.
TEST(PackageNames, TargetsResolveAgainstTheSourceFolder) {
    // From /xl/ the first ".." takes xl and the second takes the root slash, which is why
    // "../../x.xml" ends as x.xml without a slash. Dots further inside a target ("c/..", "e/./")
    // and escapes such as %20 stay as written, and a target that starts with a slash ignores the
    // source.
    struct Case {
        std::u16string_view Source, Target, Result;
    } cases[] = {
        {u"/xl/workbook.xml", u"worksheets/sheet1.xml", u"/xl/worksheets/sheet1.xml"},
        {u"/xl/worksheets/sheet1.xml", u"../drawings/drawing1.xml", u"/xl/drawings/drawing1.xml"},
        {u"/xl/drawings/drawing1.xml", u"../media/image1.png", u"/xl/media/image1.png"},
        {u"/xl/workbook.xml", u"/xl/styles.xml", u"/xl/styles.xml"},
        {u"", u"xl/workbook.xml", u"/xl/workbook.xml"},
        {u"/xl/workbook.xml", u"../../x.xml", u"x.xml"},
        {u"/a/b/c/d.xml", u"../../e/./F%20.xml", u"/a/e/./F%20.xml"},
        {u"/a/b.xml", u"c/..", u"/a/c/.."},
        {u"/xl/workbook.xml", u"../../../y.xml", u"../y.xml"}, // a leading ".." has nothing to take
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveRelativePartName(c.Source, c.Target), c.Result) << ToUtf8(c.Source) << " " << ToUtf8(c.Target);
}

TEST(PackageRelationships, ShapeAndIds) {
    // The root must be Relationships, in whatever namespace, and hold nothing but Relationship
    // elements. A repeated id is an error, while an entry with an empty id is passed over, so the
    // fourth case counts 1 and not 2.
    struct Case {
        std::string_view Xml;
        const char* Error;
        std::size_t Count;
    } cases[] = {
        {"<Relationship Id=\"rId1\"/>", "Invalid file.", 0},
        {"<Relationships xmlns=\"urn:x\"/>", "<no error>", 0},
        {"<Relationships><Relationship Id=\"a\"/><Relationship Id=\"a\"/></Relationships>",
         "Duplicated key in uDictionary", 0},
        {"<Relationships><Relationship Id=\"a\"></Relationship><Relationship Id=\"\"/></Relationships>", "<no error>",
         1},
        {"<Relationships><Other/></Relationships>", "Invalid file.", 0},
    };
    for (const Case& c : cases) {
        TMemoryStream ms = PackageBytes(c.Xml);
        // Stays null when loading throws, as the assignment inside the lambda is then never
        // reached. The count is therefore compared just for the cases that load.
        std::shared_ptr<TRelationshipSet> set;
        EXPECT_EQ(ErrorOf([&] { set = LoadRelationships(ms); }), c.Error) << c.Xml;
        if (set) EXPECT_EQ(set->Count(), c.Count) << c.Xml;
    }
    // The ids are neither in text order nor in number order, and one TargetMode is in lower case,
    // so that the checks below can tell sorting, file order and case rules apart.
    TMemoryStream ms = PackageBytes("<Relationships><Relationship Id=\"rId10\" TargetMode=\"external\" Target=\"t10\"/>"
                                    "<Relationship Id=\"rId2\" TargetMode=\"External\" Target=\"http://x\" Type=\"T\"/>"
                                    "<Relationship Id=\"rId1\" Type=\"T\" Target=\"t1\"/></Relationships>");
    std::shared_ptr<const TRelationshipSet> set = LoadRelationships(ms);
    // The part's own stream is empty, since the relationship lookups work from the set alone.
    TPackagePartReader part(std::make_unique<TMemoryStream>(), set, u"ct", u"/p.xml");
    // The TargetMode value is compared with its case: "external" leaves the relationship internal,
    // and "External" makes it external.
    EXPECT_FALSE(part.GetRelationship(u"rId10").IsExternal);
    EXPECT_TRUE(part.GetRelationship(u"rId2").IsExternal);
    // Ids are matched with their case too, unlike part names, and an unknown id raises an error
    // instead of giving back an empty relationship.
    EXPECT_EQ(ErrorOf([&] { part.GetRelationship(u"RID1"); }), "Key not found in uDictionary");
    // Asked in the listed order, again, and back: each finds its own.
    const std::pair<const char16_t*, std::u16string> asked[] = {
        {u"rId1", u"t1"}, {u"rId1", u"t1"}, {u"rId10", u"t10"}, {u"rId2", u"http://x"}, {u"rId1", u"t1"}};
    for (const auto& [id, target] : asked)
        EXPECT_EQ(part.GetRelationship(id).Target, target) << ToUtf8(id);
    // The whole set comes sorted by id as text, so rId10 stands before rId2. Code that wants the
    // numeric order has to sort for itself.
    std::vector<std::u16string> ids;
    for (const TRelationship& r : part.GetAllRelationships())
        ids.push_back(r.Id);
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"rId1", u"rId10", u"rId2"}));
    // rId10 has no Type and is not counted. The matches keep the order of the XML, where rId2
    // precedes rId1, and not the text order of GetAllRelationships.
    EXPECT_EQ(part.GetRelationshipsOfType(u"T").size(), 2u);
    EXPECT_EQ(part.GetRelationshipsOfType(u"T")[0].Id, u"rId2");
}

// An Override for the part's name wins over the Default of its extension: workbook.xml also ends
// in xml, yet it gets "wb" and not "text/x".
TEST(PackageContentTypes, DefaultsAndOverridesIgnoreCase) {
    TMemoryStream ms = PackageBytes("<Types><Default Extension=\"XML\" ContentType=\"text/x\"/>"
                                    "<Override PartName=\"xl/workbook.xml\" ContentType=\"wb\"/></Types>");
    TContentTypes types;
    types.Load(ms);
    EXPECT_EQ(types.Find(u"/xl/other.xml"), u"text/x");
    // The Override was written without a leading slash, and the lookup finds it with or without
    // one and in any case.
    EXPECT_EQ(types.Find(u"/XL/Workbook.xml"), u"wb");
    EXPECT_EQ(types.Find(u"xl/workbook.xml"), u"wb");
    // A part that has neither an Override nor a Default for its extension is an error, so callers
    // get no empty type to test for.
    EXPECT_EQ(ErrorOf([&] { types.Find(u"/a.bin"); }), "File doesn't have a valid content-type");

    // Extensions are keyed without regard to case, so png and PNG are the same key and the second
    // one raises. A foreign root or child element is refused as well.
    struct Case {
        std::string_view Xml;
        const char* Error;
    } cases[] = {
        {"<Typez/>", "Invalid file."},
        {"<Types><Default Extension=\"png\"/><Default Extension=\"PNG\"/></Types>", "Duplicated key in uDictionary"},
        {"<Types><Other/></Types>", "Invalid file."},
    };
    for (const Case& c : cases) {
        TMemoryStream bad = PackageBytes(c.Xml);
        // Made anew for each case, so keys from an earlier load cannot cause the duplicate error
        // that a later case expects.
        TContentTypes t;
        EXPECT_EQ(ErrorOf([&] { t.Load(bad); }), c.Error) << c.Xml;
    }
}

TEST(PackageReader, LibreOfficeBookFindsItsWorkbookAndRelationships) {
    const fs::path file = Fixture("lo_book.xlsx");
    TMemoryStream ms(ReadFileBytes(file));
    TPackageReader package(ms);
    // The target is returned as an absolute part name, ready for OpenPart. Asking a Transitional
    // file for the Strict relationship type gives an empty name and no error, so the two calls
    // together tell the dialects apart.
    EXPECT_EQ(package.GetPackageRelationshipTarget(GetOpenXmlNamespaces(false).OfficeDocumentRel), u"/xl/workbook.xml");
    EXPECT_EQ(package.GetPackageRelationshipTarget(GetOpenXmlNamespaces(true).OfficeDocumentRel), u"");
    EXPECT_TRUE(package.HasPart(u"/XL/workbook.xml"));
    std::unique_ptr<TPackagePartReader> workbook = package.OpenPart(u"/xl/workbook.xml");
    EXPECT_EQ(workbook->ContentType, content_types::Workbook);
    // The worksheet target is stored relative to the workbook part, so it has to be resolved
    // against /xl/workbook.xml before it names a part that can be opened.
    std::unique_ptr<TPackagePartReader> sheet = package.OpenPart(ResolveRelativePartName(
        u"/xl/workbook.xml",
        package.GetRelationshipsOfType(u"/xl/workbook.xml", GetOpenXmlNamespaces(false).WorksheetRel)[0].Target));
    // Two parts read in turn from the one archive.
    std::uint8_t a[5], b[5];
    // Both part readers are open at once, so each must keep its own place in the shared package
    // stream. A mixed-up position would spoil one of the two XML openings.
    workbook->Stream().ReadBuffer(a, 5);
    sheet->Stream().ReadBuffer(b, 5);
    EXPECT_EQ(std::string(a, a + 5), "<?xml");
    EXPECT_EQ(std::string(b, b + 5), "<?xml");
    EXPECT_EQ(ErrorOf([&] { package.OpenPart(u"/xl/missing.xml"); }), "Key not found in uDictionary");

    // Asked for after the checks above, which need nothing but the engine, so those run first
    // whether Python is there or not.
    SORVELIN_NEED_ORACLE("python3");
    const sorvelin::testing::TProgramRun read = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3,
         sorvelin::testing::ReadBackProgram("PackageTest/WorkbookRelationships.py").string(), file.string()},
        sorvelin::testing::TProgramErrors::Shown);
    ASSERT_EQ(read.ExitCode, 0);
    const std::string& listing = read.Output;
    std::string ours;
    // One line for each relationship, "id type target", in the order of GetAllRelationships and
    // with the target unresolved. The script has to print the same order and separators, as the
    // texts are compared whole.
    for (const TRelationship& r : workbook->GetAllRelationships())
        ours += ToUtf8(r.Id + u" " + r.RelationshipType + u" " + r.Target) + "\n";
    EXPECT_EQ(ours, listing);
}

// A small workbook written through the package writer.
std::vector<std::uint8_t> WriteBook() {
    // The package writes into this stream, and its bytes are complete just after Finish has run,
    // so Data is taken as the last step.
    TMemoryStream out;
    TPackageWriter package(out);
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(false);
    // Writes one XML part from start to end. The part writer lives until the lambda returns, so
    // each part is closed before the next one is created. The XML writer is declared after it and
    // so is destroyed first, while the part's stream still exists.
    auto part = [&](std::u16string_view name, std::u16string_view type, auto body) {
        std::unique_ptr<TPackagePartWriter> p = package.CreatePart(name, type);
        TXmlWriter xml(p->Stream(), nullptr, true);
        xml.WriteStartDocument(true, u"utf-8");
        body(xml);
        xml.WriteEndDocument();
        xml.Flush();
    };
    package.AddRelationship(u"", u"xl/workbook.xml", u"rId1", ns.OfficeDocumentRel, TTargetMode::Internal);
    part(u"/xl/workbook.xml", content_types::Workbook, [&](TXmlWriter& x) {
        x.WriteStartElementNs(u"workbook", ns.MainNs);
        // Binds the prefix r on the root element, so that the id attribute written by namespace
        // further down has a declared prefix.
        x.WriteAttributeStringFull(u"xmlns", u"r", ns.RelationshipsNs, u"");
        x.WriteStartElementNs(u"sheets", ns.MainNs);
        x.WriteStartElementNs(u"sheet", ns.MainNs);
        // The ampersand needs escaping and the accented letter takes two bytes in UTF-8. The
        // openpyxl test expects both back in the sheet's title.
        x.WriteAttributeString(u"name", u"Data & \u00e9");
        x.WriteAttributeString(u"sheetId", u"1");
        // rId1 is used three times in this book: by the package, by the workbook and by the sheet.
        // Ids need to be unique just among the relationships of one source part.
        x.WriteAttributeStringNs(u"id", ns.RelationshipsNs, u"rId1");
        x.WriteEndElement();
        x.WriteEndElement();
        x.WriteEndElement();
    });
    package.AddRelationship(u"/xl/workbook.xml", u"worksheets/sheet1.xml", u"rId1", ns.WorksheetRel,
                            TTargetMode::Internal);
    part(u"/xl/worksheets/sheet1.xml", u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
         [&](TXmlWriter& x) {
             x.WriteStartElementNs(u"worksheet", ns.MainNs);
             x.WriteAttributeStringFull(u"xmlns", u"r", ns.RelationshipsNs, u"");
             x.WriteStartElementNs(u"sheetData", ns.MainNs);
             x.WriteStartElementNs(u"row", ns.MainNs);
             x.WriteAttributeString(u"r", u"1");
             x.WriteStartElementNs(u"c", ns.MainNs);
             x.WriteAttributeString(u"r", u"A1");
             // An inline string keeps its text in the sheet part, so the book needs no shared
             // strings part.
             x.WriteAttributeString(u"t", u"inlineStr");
             x.WriteStartElementNs(u"is", ns.MainNs);
             // The text has the form of an escaped character and a euro sign. LibreOffice's CSV is
             // expected to show both as they stand here.
             x.WriteElementStringFull(u"", u"t", ns.MainNs, u"hello _x0041_ \u20ac");
             x.WriteEndElement();
             x.WriteEndElement();
             // Without a t attribute the cell is a number, which is how 42.5 comes back in the two
             // read-back tests.
             x.WriteStartElementNs(u"c", ns.MainNs);
             x.WriteAttributeString(u"r", u"B1");
             x.WriteElementStringFull(u"", u"v", ns.MainNs, u"42.5");
             x.WriteEndElement();
             x.WriteEndElement();
             x.WriteEndElement();
             // The hyperlinks element has to follow sheetData, as the worksheet schema fixes the
             // order of its children.
             x.WriteStartElementNs(u"hyperlinks", ns.MainNs);
             x.WriteStartElementNs(u"hyperlink", ns.MainNs);
             x.WriteAttributeString(u"ref", u"A1");
             // Names the external relationship added after this part is closed. The two ids match
             // because both are written by hand.
             x.WriteAttributeStringNs(u"id", ns.RelationshipsNs, u"rId1");
             x.WriteEndElement();
             x.WriteEndElement();
             x.WriteEndElement();
         });
    package.AddRelationship(u"/xl/worksheets/sheet1.xml", u"http://example.com/a?b=1&c=2", u"rId1", ns.HyperlinkRel,
                            TTargetMode::External);
    {
        // The block destroys the image's part writer before Finish runs, as the lambda does for
        // the XML parts.
        std::unique_ptr<TPackagePartWriter> png = package.CreatePart(u"/xl/media/image1.png", u"image/png");
        png->Stream().WriteBuffer("\x89PNG", 4);
    }
    package.Finish();
    // Finish writes the relationship parts and the content types after all other parts, so bytes
    // taken earlier would not be a whole package.
    return out.Data();
}

TEST(PackageWriter, WritesContentTypesAndRelationshipsInOrder) {
    const std::vector<std::uint8_t> bytes = WriteBook();
    TMemoryStream ms(bytes);
    TZippyReader zip(true);
    zip.Open(ms);
    std::vector<std::u16string> names;
    for (std::int32_t i = 0; i < zip.Entries().Count(); ++i)
        names.push_back(zip.Entries().Items(i).FileName);
    // The parts come in the order they were created, then the relationship parts, from the
    // package's down to the sheet's. The content types come last, when the types of all parts are
    // known.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"xl/workbook.xml", u"xl/worksheets/sheet1.xml",
                                                  u"xl/media/image1.png", u"_rels/.rels", u"xl/_rels/workbook.xml.rels",
                                                  u"xl/worksheets/_rels/sheet1.xml.rels", u"[Content_Types].xml"}));
    // Method 0 is stored and 8 is deflated in a zip. Entry 2 is the PNG, which is packed already,
    // and entry 6 is the content types part.
    EXPECT_EQ(zip.Entries().Items(2).CompressionMethod, 0);
    EXPECT_EQ(zip.Entries().Items(6).CompressionMethod, 8);
    std::unique_ptr<TStream> types = zip.OpenEntryByName(u"[Content_Types].xml");
    // The whole text is compared, down to the byte order mark and the space before each "/>". The
    // two XML parts need an Override because their types differ from the xml Default, while the
    // image's type has become the Default for png.
    EXPECT_EQ(Text(ReadAll(*types)),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" />"
              "<Default Extension=\"xml\" ContentType=\"application/xml\" />"
              "<Default Extension=\"png\" ContentType=\"image/png\" />"
              "<Override PartName=\"/xl/workbook.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\" />"
              "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\" /></Types>");
    std::unique_ptr<TStream> rels = zip.OpenEntryByName(u"xl/worksheets/_rels/sheet1.xml.rels");
    // The ampersand of the address is escaped in the attribute, and TargetMode is written for the
    // external target.
    EXPECT_NE(Text(ReadAll(*rels))
                  .find("<Relationship Id=\"rId1\" "
                        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
                        "Target=\"http://example.com/a?b=1&amp;c=2\" TargetMode=\"External\" />"),
              std::string::npos);

    // And it reads back through the package reader.
    TPackageReader package(ms);
    EXPECT_EQ(package.GetPackageRelationshipTarget(GetOpenXmlNamespaces(false).OfficeDocumentRel), u"/xl/workbook.xml");
    // There is no Override for the image, so its type is found through the png Default the writer
    // made.
    EXPECT_EQ(package.GetContentType(u"/xl/media/image1.png"), u"image/png");
    EXPECT_TRUE(package.GetRelationship(u"/xl/worksheets/sheet1.xml", u"rId1").IsExternal);
}

TEST(PackageWriter, OtherProgramsOpenTheWrittenBook) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    const TScratchDir scratch("book");
    const fs::path& dir = scratch.Path();
    const fs::path file = dir / "book.xlsx";
    // The bytes go to a real file because the outside programs are given a path and not a stream.
    WriteFileBytes(file, WriteBook());
    sorvelin::testing::TProgramRun read = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3,
         sorvelin::testing::ReadBackProgram("PackageTest/OpenpyxlReadsTheBook.py").string(), file.string()});
    ASSERT_EQ(read.ExitCode, 0) << read.Output;
    // Sheet title, value of B1 and the link's address: one value from each of the workbook part,
    // the sheet part and the sheet's relationships.
    EXPECT_EQ(read.Output, "Data & \u00e9 42.5 http://example.com/a?b=1&c=2\n");

    // The package rules: every part has a content type, every internal target exists.
    read = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3, sorvelin::testing::ReadBackProgram("PackageTest/PackageRules.py").string(),
         file.string()},
        sorvelin::testing::TProgramErrors::Shown);
    ASSERT_EQ(read.ExitCode, 0);
    EXPECT_EQ(read.Output, "[]\n");

    SORVELIN_NEED_ORACLE("soffice-calc");
    // The filter is spelled out because the expected line needs a comma between the cells and the
    // euro sign in UTF-8. The result takes the book's name with the extension csv.
    const sorvelin::testing::TProgramRun converted = sorvelin::testing::SofficeConvert(
        dir / "profile", "csv:Text - txt - csv (StarCalc):44,34,76", dir, {file}, 120);
    ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
    EXPECT_EQ(Text(ReadFileBytes(dir / "book.csv")), "hello _x0041_ \u20ac,42.5\n");
}

TEST(OpenXmlNamespaces, TheTwoDialects) {
    const TOpenXmlNamespaces& t = GetOpenXmlNamespaces(false);
    const TOpenXmlNamespaces& s = GetOpenXmlNamespaces(true);
    EXPECT_FALSE(t.IsStrict);
    EXPECT_TRUE(s.IsStrict);
    EXPECT_EQ(t.MainNs, u"http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    EXPECT_EQ(s.MainNs, u"http://purl.oclc.org/ooxml/spreadsheetml/main");
    // The Strict addresses are not the Transitional ones with another host: "extended-properties"
    // becomes "extendedProperties". Each address has to be listed for both dialects and cannot be
    // derived.
    EXPECT_EQ(t.ExtendedPropertiesRel,
              u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties");
    EXPECT_EQ(s.ExtendedPropertiesRel, u"http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties");
    // The Transitional thumbnail type lies under package/2006, while the Strict one lies under
    // officeDocument like its neighbours.
    EXPECT_EQ(t.ThumbnailRel, u"http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail");
    EXPECT_EQ(s.ThumbnailRel, u"http://purl.oclc.org/ooxml/officeDocument/relationships/metadata/thumbnail");
    EXPECT_EQ(t.SheetMainNs, t.MainNs);
    EXPECT_EQ(s.SheetMainNs, s.MainNs);
    EXPECT_EQ(s.DrawingMlNs, u"http://purl.oclc.org/ooxml/drawingml/main");
    EXPECT_EQ(t.RelationshipsNs, u"http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    // A second call gives the same object, so code may keep the reference or compare addresses.
    EXPECT_EQ(&GetOpenXmlNamespaces(true), &s);
    EXPECT_EQ(GetDefaultPartNames().Workbook.ToString(), u"/xl/workbook.xml");
    // The folder theme occurs twice in this path. The theme package test finds the same entry,
    // there without the leading slash.
    EXPECT_EQ(GetDefaultPartNames().ThemeManager.ToString(), u"/xl/theme/theme/themeManager.xml");
}

} // namespace
} // namespace sorvelin::engine
