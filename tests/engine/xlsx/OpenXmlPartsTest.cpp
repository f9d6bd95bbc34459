// The part reader's tag walk, markup-compatibility blocks and attribute
// getters; the part writer's deferred tags, names and attribute forms; kept XML.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/KeptXml.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "tests/support/XlsxLoaderTestSupport.h"
#include "tests/support/XlsxTestSupport.h"

namespace sorvelin::engine {
namespace {

using xlsxtest::ErrorOf;

// Drives the XML part reader and writer on small documents held in memory, along with the kept-XML
// functions, which work on strings and records. Reader tests turn a literal into a stream with
// Xml, walk it by NextTag and compare tag names, attribute values or the message ErrorOf catches.
// Writer tests pass a body to WriterOutput, which runs it inside a root element and returns the
// exact text. Two further tests work on whole packages: one opens them through the reader, the
// other writes parts, finishes the package and reads it back.
TMemoryStream Xml(const std::string& text) {
    return TMemoryStream(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Starts with a space so that it can follow a tag name directly. The x14 prefix has to be declared
// because Requires names a prefix, and the reader looks up its namespace.
const std::string McDecl = " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
                           " xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"";

// The local names of the start tags the reader stops on.
std::string StartTags(TOpenXmlReader& reader) {
    // NextTag stops on end tags as well, so these are filtered out. A space follows each name, the
    // last one too, which is why the expected strings end in one.
    std::string out;
    while (reader.NextTag())
        if (!reader.AtEndTag()) out += ToUtf8(reader.GetLocalName()) + " ";
    return out;
}

TEST(OpenXmlReader, AlternateContentTakesTheChoiceTheLevelUnderstands) {
    // The 2010 level and later know x14 and take the Choice; 2007 doesn't and takes the Fallback.
    // The wrapper elements never appear in the walk, and the element after the block shows that
    // reading resumes in the right place.
    const std::string text = "<root" + McDecl +
                             "><mc:AlternateContent><mc:Choice Requires=\"x14\"><new/></mc:Choice>"
                             "<mc:Fallback><old/></mc:Fallback></mc:AlternateContent><after/></root>";
    struct TCase {
        TExcelFileFormat Level;
        std::string Tags;
    } cases[] = {{TExcelFileFormat::v2007, "root old after "},
                 {TExcelFileFormat::v2010, "root new after "},
                 {TExcelFileFormat::v2019, "root new after "}};
    for (const TCase& c : cases) {
        // A walk uses up its stream, so each level gets a new one.
        TMemoryStream stream = Xml(text);
        TOpenXmlReader reader(stream, false);
        // Set before the first NextTag, since the branch is picked while walking.
        reader.SetFileFormat(c.Level);
        EXPECT_EQ(StartTags(reader), c.Tags);
    }
}

TEST(OpenXmlReader, AlternateContentErrors) {
    // The prefix zz is bound to no namespace. That is an error in the file, not a Choice to pass
    // over quietly.
    TMemoryStream undeclared = Xml("<root xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                                   "<mc:AlternateContent><mc:Choice Requires=\"zz\"><a/></mc:Choice>"
                                   "</mc:AlternateContent></root>");
    TOpenXmlReader reader(undeclared, false);
    EXPECT_NE(ErrorOf([&] { StartTags(reader); }).find("Namespace not found"), std::string::npos);

    // Branches nested through Fallbacks: 101 levels read, the 102nd start fails.
    auto nested = [](int levels) {
        // Each level is a block with just a Fallback, so the walk has to go down through all of
        // them to reach the leaf. The element after them is reached only if every level is closed
        // again.
        std::string text = "<root" + McDecl + ">";
        for (int i = 0; i < levels; ++i)
            text += "<mc:AlternateContent><mc:Fallback>";
        text += "<leaf/>";
        for (int i = 0; i < levels; ++i)
            text += "</mc:Fallback></mc:AlternateContent>";
        return text + "<after/></root>";
    };
    // The two sides of the limit: 101 levels give the leaf and what follows, 102 raise the file
    // error instead of going deeper.
    TMemoryStream ok = Xml(nested(101));
    TOpenXmlReader okReader(ok, false);
    EXPECT_EQ(StartTags(okReader), "root leaf after ");
    TMemoryStream deep = Xml(nested(102));
    TOpenXmlReader deepReader(deep, false);
    EXPECT_NE(ErrorOf([&] { StartTags(deepReader); }).find("File invalid"), std::string::npos);
}

TEST(OpenXmlReader, EndOfTagChecksTheEndTagAndDataEnd) {
    TMemoryStream stream = Xml("<row><c></c></row>");
    TOpenXmlReader reader(stream, false);
    reader.NextTag(); // row
    reader.NextTag(); // c
    reader.NextTag(); // </c>
    // The reader stands on the end tag of c, so asking it to close row must fail. This is how a
    // caller that has lost its place in the nesting gets noticed.
    EXPECT_NE(ErrorOf([&] { reader.EndOfTag(u"row"); }).find("File invalid"), std::string::npos);

    // A walk over a cut part ends with the file error, not a loop.
    TMemoryStream cut = Xml("<a><b/><b/>");
    TOpenXmlReader cutReader(cut, false);
    cutReader.NextTag();
    // Both b elements are skipped, then the data ends while a is still open. The loop must raise
    // the error there, because an end tag for a will never come.
    EXPECT_NE(ErrorOf([&] { cutReader.ForEachChild([&] { cutReader.SkipTag(); }); }).find("File invalid"),
              std::string::npos);
}

TEST(OpenXmlReader, TypedAttributes) {
    TMemoryStream stream =
        Xml("<e p1=\"50%\" p2=\"50000\" c1=\"2.54cm\" c2=\"1in\" c3=\"914400\" r=\"B2:C3\" l=\"A1  B2:C3 \" i=\"\""
            " b=\"on\" bad=\"yes\" h=\"1F\"/>");
    TOpenXmlReader reader(stream, false);
    reader.NextTag();
    // A percent sign means hundredths, a bare number thousandths of a percent: 50% is 0.5, and so
    // is 50000 / 100000.
    EXPECT_DOUBLE_EQ(reader.GetAttributePercent(u"p1"), 0.5);
    EXPECT_DOUBLE_EQ(reader.GetAttributePercent(u"p2"), 0.5);
    // 2.54 cm and 1 in are the same length and must give the same integer, with no rounding gap
    // between the units. A number without a unit is taken as it stands.
    EXPECT_EQ(reader.GetAttributeCoordinate(u"c1", 0), reader.GetAttributeCoordinate(u"c2", 0));
    EXPECT_EQ(reader.GetAttributeCoordinate(u"c3", 0), 914400);
    // The flag picks the base of the result: B2:C3 is rows and columns 1 to 2 counted from zero,
    // and 2 to 3 counted from one.
    const TXlsCellRange zero = reader.GetAttributeRange(u"r", false);
    EXPECT_EQ((std::vector<int>{zero.Top, zero.Left, zero.Bottom, zero.Right}), (std::vector<int>{1, 1, 2, 2}));
    const TXlsCellRange one = reader.GetAttributeRange(u"r", true);
    EXPECT_EQ((std::vector<int>{one.Top, one.Left, one.Bottom, one.Right}), (std::vector<int>{2, 2, 3, 3}));
    // The double space and the one at the end must not add empty ranges to the list.
    EXPECT_EQ(reader.GetAttributeRangeList(u"l", false).size(), 2u);
    // An attribute that is present but empty counts as absent and gives the default.
    EXPECT_EQ(reader.GetAttributeInt(u"i", 17), 17);
    EXPECT_TRUE(reader.GetAttributeBool(u"b", false));
    // An unknown word raises an error; the default passed in is not used to cover it.
    EXPECT_NE(ErrorOf([&] { reader.GetAttributeBool(u"bad", false); }).find("Invalid cell value"), std::string::npos);
    // 1 * 16 + 15 = 31.
    EXPECT_EQ(reader.GetAttributeHex(u"h", 0), 31);
}

// Numbers as a sheet's values hold them: the short ones read without the conversion routine give
// the very double it gives.
TEST(OpenXmlReader, NumbersReadAsTheConversionReadsThem) {
    // Chosen for the edges: negative zero, leading zeros, 15 and 16 digits, a point with digits on
    // one side only, exponents, a plus sign and surrounding spaces.
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "007",
                                      "123456789012345",
                                      "1234567890123456",
                                      "123.456",
                                      "-12.5",
                                      "0.1",
                                      "0.30000000000000004",
                                      "999999999.999999",
                                      "1.000001",
                                      "5.",
                                      ".5",
                                      "-.5",
                                      "1e3",
                                      "-1E-07",
                                      "1.5e300",
                                      " 12 ",
                                      "+3.25",
                                      "0.000000000000001"};
    // A fixed seed gives the same 2000 texts on each run, so a failure can be repeated. The
    // unsigned arithmetic wraps at 32 bits by definition.
    std::uint32_t seed = 5;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::string digits = std::to_string(seed % 10000000);
        // The point can fall before the first digit, after the last or anywhere between. The first
        // seed drawn is 1222621274: its digits are 2621274, the point lands at 0, no sign is
        // added, and the text is ".2621274".
        const std::size_t point = (seed >> 8) % (digits.size() + 1);
        texts.push_back((seed & 0x100 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point));
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        double ours = 0;
        const bool read = TryParseXmlDouble(ToUtf16(text), ours);
        char* end = nullptr;
        // strtod skips leading spaces but not trailing ones, so both ends are trimmed first. This
        // needs a character other than a space in each text, which all of them have.
        std::string trimmed = text.substr(text.find_first_not_of(' '));
        trimmed = trimmed.substr(0, trimmed.find_last_not_of(' ') + 1);
        const double expected = std::strtod(trimmed.c_str(), &end);
        // A text counts as readable when strtod uses all of it, and the parser must agree in both
        // directions.
        ASSERT_EQ(read, *end == '\0' && !trimmed.empty() && trimmed != "." && trimmed != "-.");
        if (read) {
            // Exact equality is meant, not closeness: a value one bit off would change when a
            // sheet is saved.
            EXPECT_EQ(ours, expected);
            // -0 equals 0 in a comparison, so the sign has to be checked on its own.
            EXPECT_EQ(std::signbit(ours), std::signbit(expected));
        }
    }
}

TEST(OpenXmlReader, PackageStartPartAndSignature) {
    xlsxtest::TTestPackage strict;
    strict.Strict = true;
    strict.Sheets.push_back(xlsxtest::TTestPackage::SheetXml(""));
    TMemoryStream strictStream(strict.Build());
    auto reader = TOpenXmlReader::CreateFromPackage(strictStream, true, {}, u"s.xlsx", true);
    EXPECT_TRUE(reader->IsStrict());
    EXPECT_EQ(ToUtf8(reader->WorkbookPartName()), "/xl/workbook.xml");

    TMemoryStream notZip = Xml("not a zip file at all");
    // Data that isn't a zip raises nothing; the reader comes back with NotAPackage set, and the
    // caller has to ask for it. A real package without a workbook, below, does raise an error.
    EXPECT_TRUE(TOpenXmlReader::CreateFromPackage(notZip, true, {}, u"x", true)->NotAPackage());

    // A package without an officeDocument relationship.
    TMemoryStream bare;
    {
        // The inner scope ends the part and the writer before the stream is read.
        TPackageWriter package(bare);
        auto part = package.CreatePart(u"/a.xml", u"application/xml");
        part->Stream().WriteBuffer("<a/>", 4);
        package.Finish();
    }
    // Writing leaves the position at the end, so it goes back to the start for the reader.
    bare.SetPosition(0);
    EXPECT_NE(ErrorOf([&] { TOpenXmlReader::CreateFromPackage(bare, true, {}, u"x", true); }).find("File invalid"),
              std::string::npos);
}

TEST(KeptXml, AlternateContentIsResolvedToItsFallback) {
    const std::u16string mc = u" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
    // The Choice branches are dropped without looking at Requires; x and y are not even declared
    // here. Without a Fallback the whole block vanishes, while the mc declaration on the outer tag
    // stays. In the empty block the quoted > must not be taken for the end of the tag. Text
    // outside the blocks comes through unchanged, &amp; included.
    struct TCase {
        std::u16string In;
        std::u16string Out;
    } cases[] = {
        {u"<ext uri=\"x\"><a b=\"1\">t &amp; u</a></ext>", u"<ext uri=\"x\"><a b=\"1\">t &amp; u</a></ext>"},
        {u"<ext" + mc +
             u"><mc:AlternateContent><mc:Choice Requires=\"x\"><new/></mc:Choice>"
             u"<mc:Fallback><old v=\"1\"/></mc:Fallback></mc:AlternateContent><tail/></ext>",
         u"<ext" + mc + u"><old v=\"1\"/><tail/></ext>"},
        {u"<ext" + mc +
             u"><mc:AlternateContent><mc:Choice Requires=\"x\"><a/></mc:Choice>"
             u"<mc:Choice Requires=\"y\"><b/></mc:Choice></mc:AlternateContent></ext>",
         u"<ext" + mc + u"></ext>"},
        // An empty block holds nothing: what follows it stays.
        {u"<ext" + mc + u"><a/><mc:AlternateContent Ignorable=\"x>y\"/><b c=\"1\"/></ext>",
         u"<ext" + mc + u"><a/><b c=\"1\"/></ext>"},
        {u"", u""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ToUtf8(RemoveAlternateContent(c.In)), ToUtf8(c.Out));

    std::unique_ptr<TFutureStorage> storage;
    // The storage starts as null and is created when the first record is added.
    AddToFutureStorage(storage, CreateFutureStorageRecord(u"<a/>"));
    auto copy = CloneFutureStorage(storage.get());
    ASSERT_EQ(copy->Count(), 1u);
    // Different addresses with equal XML show that the record itself was copied, so the two
    // storages can be changed or freed separately.
    EXPECT_NE(&copy->Item(0), &storage->Item(0));
    EXPECT_EQ(copy->Item(0).Xml, u"<a/>");
}

// The XML one writer run produces, without the declaration.
template <class F> std::string WriterOutput(F&& body) {
    TMemoryStream out;
    // There is no package behind this writer; it sends its XML straight to the stream given on the
    // next line.
    TOpenXmlWriter writer(nullptr, GetOpenXmlNamespaces(false), true);
    writer.CreateWriterOnStream(out, false);
    // The root goes through the inner XML writer and so isn't deferred. It appears even when the
    // body writes nothing, and that leaves "<root />".
    writer.Xml()->WriteStartElement(u"root");
    body(writer);
    writer.Xml()->WriteEndElement();
    // Buffered text must reach the stream before its bytes are copied out.
    writer.Flush();
    return std::string(out.Data().begin(), out.Data().end());
}

// A record whose key the test can choose, for trying the key filter without a real extension
// record.
class TKeyedRecord : public TXlsxFutureStorageRecord {
public:
    TKeyedRecord(std::u16string xml, std::u16string key)
        : TXlsxFutureStorageRecord(std::move(xml)), FKey(std::move(key)) {}
    std::u16string GetKey() const override { return FKey; }

private:
    std::u16string FKey;
};

TEST(OpenXmlWriter, DeferredTagsAndAttributeForms) {
    struct TCase {
        std::string Name;
        std::function<void(TOpenXmlWriter&)> Body;
        std::string Out;
    } cases[] = {
        {"empty deferred pair is dropped",
         [](TOpenXmlWriter& w) {
             w.WriteStartElement(u"a");
             w.WriteStartElement(u"b");
             // An empty value writes no attribute, so nothing forces the two waiting start tags
             // out and both vanish.
             w.WriteAttribute(u"x", u"");
             w.WriteEndElement();
             w.WriteEndElement();
         },
         "<root />"},
        {"an attribute writes both start tags",
         [](TOpenXmlWriter& w) {
             w.WriteStartElement(u"a");
             w.WriteStartElement(u"b");
             // The first real content writes all the waiting start tags, outer before inner.
             w.WriteAttributeInt(u"x", 3);
             w.WriteEndElement();
             w.WriteEndElement();
         },
         "<root><a><b x=\"3\" /></a></root>"},
        {"empty text ends as an empty element",
         [](TOpenXmlWriter& w) {
             w.WriteStartElement(u"a");
             // Even an empty text writes the start tag, so the element stays, unlike the pair in
             // the first case.
             w.WriteText(u"");
             w.WriteEndElement();
         },
         "<root><a /></root>"},
        {"colours, percent and angle",
         [](TOpenXmlWriter& w) {
             w.WriteStartElement(u"a");
             // The eight hex digits begin with the alpha byte, and an opaque colour keeps its FF.
             w.WriteAttributeRgb(u"c", true, 0xFF00FF00u);
             w.WriteAttributeRgb(u"d", true, 0x8000FF00u);
             // 0.123456 * 100000 = 12345.6, rounded to 12346. The angle is in 60000ths of a
             // degree: 45 * 60000 = 2700000.
             w.WriteAttributePercent(u"p", 0.123456);
             w.WriteAttributeAngle(u"g", 45);
             w.WriteEndElement();
         },
         "<root><a c=\"FF00FF00\" d=\"8000FF00\" p=\"12346\" g=\"2700000\" /></root>"},
        {"val elements",
         [](TOpenXmlWriter& w) {
             // True is written as the bare element; false needs val="0" to be told from it.
             w.WriteValElement(u"t", true, true);
             w.WriteValElement(u"f", false, true);
         },
         "<root><t /><f val=\"0\" /></root>"},
        {"numbers",
         [](TOpenXmlWriter& w) {
             // Whole numbers lose the point, and large ones use a capital E with a sign. The sum
             // 0.1 + 0.2 needs all 17 digits to read back as the same double.
             w.WriteElementDouble(u"v", 1.5);
             w.WriteElementDouble(u"v", 3.0);
             w.WriteElementDouble(u"v", 1e20);
             w.WriteElementDouble(u"v", 0.1 + 0.2);
         },
         "<root><v>1.5</v><v>3</v><v>1E+20</v><v>0.30000000000000004</v></root>"},
        {"one keyed record, letter case ignored",
         [](TOpenXmlWriter& w) {
             // Both keys match "key" when case is ignored, yet only the record added first is
             // written.
             TFutureStorage storage;
             storage.Add(std::make_unique<TKeyedRecord>(u"<one/>", u"Key"));
             storage.Add(std::make_unique<TKeyedRecord>(u"<two/>", u"KEY"));
             w.WriteFutureStorageFiltered(&storage, u"key", {});
         },
         "<root><one/></root>"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(WriterOutput(c.Body), c.Out) << c.Name;
}

TEST(OpenXmlWriter, PartNamesAndPackage) {
    TMemoryStream out;
    TOpenXmlWriter writer(&out, GetOpenXmlNamespaces(false), true);
    // Numbers are counted per base name: the second sheet gets 2, while the first chart starts
    // again at 1.
    EXPECT_EQ(ToUtf8(writer.NextPartName(u"/xl/worksheets/sheet")), "/xl/worksheets/sheet1.xml");
    EXPECT_EQ(ToUtf8(writer.NextPartName(u"/xl/worksheets/sheet")), "/xl/worksheets/sheet2.xml");
    EXPECT_EQ(ToUtf8(writer.NextPartName(u"/xl/charts/chart")), "/xl/charts/chart1.xml");
    writer.WriteBinaryPart(u"/xl/media/image1.png", u"image/png", {1, 2, 3});
    writer.WriteBinaryPart(u"/xl/a.bin", u"application/octet-stream", {});
    // A number at the end of a taken name is raised, so image1 becomes image2; a name without one
    // gets a 1 before its extension.
    EXPECT_EQ(ToUtf8(writer.MakeUniquePartName(u"/xl/media/image1.png")), "/xl/media/image2.png");
    EXPECT_EQ(ToUtf8(writer.MakeUniquePartName(u"/xl/a.bin")), "/xl/a1.bin");
    // Writing a second part under a used name is an error, not a replacement. A caller that may
    // meet a taken name has to go through MakeUniquePartName first.
    EXPECT_NE(ErrorOf([&] { writer.WriteBinaryPart(u"/xl/media/image1.png", u"image/png", {}); }).find("Internal"),
              std::string::npos);

    writer.CreatePart(u"/xl/workbook.xml", content_types::Workbook);
    writer.AddRelationship(u"", u"xl/workbook.xml", u"rId1", GetOpenXmlNamespaces(false).OfficeDocumentRel,
                           TTargetMode::Internal);
    writer.WriteStartPartRoot(u"workbook", true);
    // With false the start tag isn't dropped when empty, so "<sheets />" has to appear in the
    // part.
    writer.WriteStartElementEx(u"sheets", false);
    writer.WriteEndElement();
    writer.WriteEndPartRoot();
    // The part's root is closed first; the package can be opened only after Finish.
    writer.Finish();

    out.SetPosition(0);
    TPackageReader package(out);
    EXPECT_TRUE(package.HasPart(u"/xl/media/image1.png"));
    auto part = package.OpenPart(u"/xl/workbook.xml");
    const std::vector<std::uint8_t> bytes = xlsxtest::ReadAll(part->Stream());
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<sheets />"), std::string::npos) << text;
    // The target was given without a leading slash and comes back as a full part name, ready for
    // OpenPart.
    EXPECT_EQ(ToUtf8(package.GetPackageRelationshipTarget(GetOpenXmlNamespaces(false).OfficeDocumentRel)),
              "/xl/workbook.xml");
}

} // namespace
} // namespace sorvelin::engine
