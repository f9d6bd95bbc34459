// The docProps parts: packages written by xlsxwriter and LibreOffice read into
// the property bundle, hand-made parts for the value kinds, and the parts we
// write read back by our reader and by openpyxl.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/Utf16.h"
#include "engine/xlsx/DocPropsParts.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XmlWriter.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ReadBack.h"
#include "tests/support/XlsxTestSupport.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::xlsxtest;

namespace {

// Checks how document properties pass between a package's docProps parts and a TFileProps bundle,
// in both directions. Reading tests open a fixture or a package built by PackageOf, run the
// readers over it through ReadAllParts and compare the fields. Writing tests fill a bundle, pass
// it to WriteAll with save options from ThreeSheets, then search the text of a written part or
// read the new package back into a second bundle. Packages stay in memory except in the openpyxl
// test, where a separate Python process needs a file on disk.
const sorvelin::testing::TFixtureFolder DocPropsFixture("engine/docprops");

// One bundle passes through the three readers in turn. The strict flag picks the namespace set for
// the extended and custom parts; the core reader takes no set at all.
TFileProps ReadAllParts(TPackageReader& package, bool strict = false) {
    TFileProps props;
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(strict);
    ReadCoreProperties(package, props);
    ReadExtendedProperties(package, ns, props);
    ReadCustomProperties(package, ns, props);
    return props;
}

// The stream is declared before the reader that works on it, and both are gone once the bundle is
// returned, so nothing in the bundle may point into them.
TFileProps ReadFixture(const char* name) {
    TMemoryStream stream(ReadFileBytes(DocPropsFixture(name)));
    TPackageReader package(stream);
    return ReadAllParts(package);
}

// Comparing in UTF-8 lets the expected texts be plain literals, accents included, and keeps them
// readable when a comparison fails.
std::string U8(std::u16string_view s) {
    return ToUtf8(s);
}

// A package holding the given parts, each related from the package root.
std::vector<std::uint8_t> PackageOf(const std::vector<std::tuple<std::u16string, std::u16string, std::string>>& parts) {
    TMemoryStream out;
    TPackageWriter package(out);
    // Ids count from rId1 in list order. An empty list still gives a finished package, just
    // without parts, which the test for absent parts relies on.
    int id = 1;
    for (const auto& [name, type, xml] : parts) {
        std::unique_ptr<TPackagePartWriter> part = package.CreatePart(name, u"application/xml");
        // The text goes in as raw bytes, unchecked, so a test can pack XML that is cut short or
        // starts with a byte-order mark.
        part->Stream().Write(xml.data(), xml.size());
        package.AddRelationship(u"", StripLeadingSlash(name), u"rId" + ToUtf16(std::to_string(id++)), type,
                                TTargetMode::Internal);
    }
    package.Finish();
    return out.Data();
}

struct TWritten {
    std::vector<std::uint8_t> Package;
    std::string Part(const char* name) const {
        TMemoryStream stream(Package);
        TPackageReader reader(stream);
        if (!reader.HasPart(ToUtf16(name))) return "<none>";
        return Text(ReadAll(reader.OpenPart(ToUtf16(name))->Stream()));
    }
};

// Runs the three part writers over one package. Tests depend on the relationship ids that come
// out: the core part at number 2, another at 3 and the custom part at 4. Members of the bundle may
// be null, as several tests fill only one or two of them.
TWritten WriteAll(const TFileProps& props, const TDocPropsSaveInfo& info) {
    TMemoryStream out;
    TPackageWriter package(out);
    WriteCoreProperties(package, props, info);
    WriteExtendedProperties(package, props, info);
    WriteCustomProperties(package, props, info);
    package.Finish();
    // Taken after Finish, when the package is complete; earlier bytes could not be opened again.
    return {out.Data()};
}

// The flag beside each sheet name says whether the sheet is visible, so two of the three belong in
// the app part. The ampersand in the last name makes escaping show in the written titles.
TDocPropsSaveInfo ThreeSheets() {
    TDocPropsSaveInfo info;
    // The options hold a pointer, not a copy, so the namespace set has to outlive them; it is
    // returned by reference for that.
    info.Namespaces = &GetOpenXmlNamespaces(false);
    info.Sheets = {{u"Data", true}, {u"Hidden", false}, {u"Third & last", true}};
    return info;
}

} // namespace

// ---- reading ----

TEST(DocPropsParts, ReadsXlsxwriterPackage) {
    const TFileProps props = ReadFixture("xlsxwriter.xlsx");
    // A hard stop, since the lines below dereference all three pointers.
    ASSERT_TRUE(props.Core && props.Extended && props.Custom);
    const TCoreFileProps& core = *props.Core;
    EXPECT_EQ(U8(core.Title), "Quarterly café report");
    EXPECT_EQ(U8(core.Subject), "Sales figures");
    EXPECT_EQ(U8(core.Creator), "Ana Núñez");
    EXPECT_EQ(U8(core.Keywords), "sales, q3");
    EXPECT_EQ(U8(core.Description), "Numbers for the third quarter");
    EXPECT_EQ(U8(core.Category), "Finance");
    EXPECT_EQ(U8(core.ContentStatus), "Draft");
    EXPECT_EQ(U8(core.Created), "2021-03-04T05:06:07Z");
    // The file format puts Application in the app part, yet the bundle holds it on Core; the
    // writer takes it from there too.
    EXPECT_EQ(U8(core.Application), "Microsoft Excel");
    EXPECT_EQ(U8(props.Extended->Company), "Acme & Sons");
    EXPECT_EQ(U8(props.Extended->Manager), "Dee Manager");

    std::vector<std::string> custom;
    // Each property becomes "name id type=value", so a single comparison covers order, ids, type
    // names and value texts.
    for (const TDocumentCustomProperty& p : props.Custom->GetSortedProperties())
        custom.push_back(U8(p.Name) + " " + std::to_string(p.PropId) + " " + U8(TCustomFileProps::TypeName(p)) + "=" +
                         U8(p.Value));
    // Ids start at 2, the lowest the writer accepts. Values are held as text whatever their type:
    // the number as 1234.5, the boolean as true, the time in its UTC form.
    const std::vector<std::string> expected = {"Client 2 lpwstr=Acme Ltd", "Budget 3 r8=1234.5", "Count 4 i4=-42",
                                               "Approved 5 bool=true", "Due 6 filetime=2023-01-15T08:30:00Z"};
    EXPECT_EQ(custom, expected);
}

TEST(DocPropsParts, ReadsLibreOfficePackage) {
    // LibreOffice relates its core part under an older spelling of the relationship type.
    const TFileProps props = ReadFixture("lo.xlsx");
    EXPECT_EQ(U8(props.Core->Title), "Quarterly café report");
    EXPECT_EQ(U8(props.Core->LastModifiedBy), "Bo Li");
    EXPECT_EQ(U8(props.Core->Modified), "2022-08-09T10:11:12Z");
    // The revision is text, so "0" is a value of its own and not the same as having none.
    EXPECT_EQ(U8(props.Core->Revision), "0");
    EXPECT_EQ(U8(props.Core->Language), "en-US");
    // Eleven characters are just the word LibreOffice; what follows it may change with the program
    // that saved the fixture.
    EXPECT_EQ(props.Core->Application.substr(0, 11), u"LibreOffice");
    EXPECT_EQ(U8(props.Custom->GetProperty(u"Région").Value), "Île-de-France");
    EXPECT_EQ(props.Custom->GetNames().size(), 14u);

    // Written again, the language and the revision stay.
    TMemoryStream stream(WriteAll(props, ThreeSheets()).Package);
    TPackageReader reader(stream);
    const TFileProps back = ReadAllParts(reader);
    EXPECT_EQ(U8(back.Core->Language), "en-US");
    EXPECT_EQ(U8(back.Core->Revision), "0");
}

// openpyxl writes the identifier and the language, which most writers leave out; a save keeps both.
TEST(DocPropsParts, IdentifierAndLanguageOfOpenpyxlStay) {
    const TFileProps props = ReadFixture("openpyxl.xlsx");
    EXPECT_EQ(U8(props.Core->Identifier), "urn:isbn:978-3-16-148410-0");
    EXPECT_EQ(U8(props.Core->Language), "de-DE");
    TMemoryStream stream(WriteAll(props, ThreeSheets()).Package);
    TPackageReader reader(stream);
    const TFileProps back = ReadAllParts(reader);
    EXPECT_EQ(U8(back.Core->Identifier), "urn:isbn:978-3-16-148410-0");
    // The revision is compared only after the round trip, so this one check covers both reading it
    // and writing it.
    EXPECT_EQ(U8(back.Core->Revision), "7");
}

TEST(DocPropsParts, ReadsValueKindsAndSkipsTheRest) {
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(false);
    // Each property holds one case: When has a type without a kind of its own, Strict has its
    // value element in the strict namespace inside a transitional part, List has a vector, and
    // NoPid lacks the id and has spaces that must stay. The XML comment and the unknown element at
    // the end have to be passed over without stopping the walk.
    const std::string custom =
        "<?xml version=\"1.0\"?><Properties xmlns=\"" + U8(ns.CustomPropertiesNs) + "\" xmlns:vt=\"" +
        U8(ns.DocPropsVTypesNs) + "\" xmlns:s=\"" + U8(GetOpenXmlNamespaces(true).DocPropsVTypesNs) +
        "\"><!-- note --><property fmtid=\"{X}\" pid=\"7\" name=\"When\" linkTarget=\"_Ref1\"><vt:date>2020-01-02"
        "</vt:date></property><property pid=\"8\" name=\"Strict\"><s:i4>12</s:i4></property>"
        "<property pid=\"9\" name=\"List\"><vt:vector size=\"1\" baseType=\"lpwstr\"><vt:lpwstr>a</vt:lpwstr>"
        "</vt:vector></property><property name=\"NoPid\"><vt:lpwstr> keep  spaces </vt:lpwstr></property>"
        "<other/></Properties>";
    const std::string core = "<cp:coreProperties xmlns:cp=\"" + U8(docprops_ns::CorePropertiesNs) + "\" xmlns:dc=\"" +
                             U8(docprops_ns::DcElementsNs) +
                             "\"><dc:title></dc:title><dc:language>en</dc:language><cp:keywords>a &amp; b"
                             "</cp:keywords><dc:subject><b>bold</b></dc:subject><cp:version>2</cp:version>"
                             "</cp:coreProperties>";
    TMemoryStream stream(PackageOf({{u"/docProps/custom.xml", ns.CustomPropertiesRel, custom},
                                    {u"/docProps/core.xml", std::u16string(docprops_ns::CorePropertiesRel), core}}));
    TPackageReader package(stream);
    const TFileProps props = ReadAllParts(package);

    EXPECT_EQ(U8(props.Core->Keywords), "a & b");
    EXPECT_EQ(U8(props.Core->Version), "2");
    EXPECT_TRUE(props.Core->Title.empty());
    EXPECT_TRUE(props.Core->Subject.empty()) << "an element holding elements has no text";
    // No app part was packed, and the extended object is there all the same, so callers can use it
    // without a null test.
    ASSERT_TRUE(props.Extended);

    const TDocumentCustomProperty when = props.Custom->GetProperty(u"When");
    // A type without its own kind becomes Other and keeps its element name in VtTypeName. That
    // name is what lets the value be written again as a date.
    EXPECT_EQ(when.Kind, TCustomPropertyKind::Other);
    EXPECT_EQ(U8(when.VtTypeName), "date");
    EXPECT_EQ(U8(when.Value), "2020-01-02");
    EXPECT_EQ(U8(when.FmtId), "{X}");
    EXPECT_EQ(U8(when.LinkTarget), "_Ref1");
    EXPECT_EQ(props.Custom->GetProperty(u"Strict").Kind, TCustomPropertyKind::I4);
    // Zero stands for an absent pid; it can't clash with a valid id, as those start at 2.
    EXPECT_EQ(props.Custom->GetProperty(u"NoPid").PropId, 0);
    EXPECT_EQ(U8(props.Custom->GetProperty(u"NoPid").Value), " keep  spaces ");
    EXPECT_EQ(props.Custom->GetProperty(u"List").Kind, TCustomPropertyKind::Other);
    EXPECT_TRUE(props.Custom->GetProperty(u"List").Value.empty()) << "a vector is not kept";
}

TEST(DocPropsParts, CorePartOfAnotherNameIsReadAndWrittenWhereOtherReadersLook) {
    // A package writer's core part: its own name and extension, a byte-order mark, the core
    // namespace as the default one, and a text that ends in spaces.
    const std::string core = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><coreProperties xmlns:dc=\"" +
                             U8(docprops_ns::DcElementsNs) + "\" xmlns=\"" + U8(docprops_ns::CorePropertiesNs) +
                             "\"><dc:description>Exported using  </dc:description><keywords>k</keywords>"
                             "</coreProperties>";
    // Neither the name nor the extension resembles /docProps/core.xml, so the relationship type is
    // the way to find this part.
    TMemoryStream stream(PackageOf({{u"/package/services/metadata/core-properties/08a3.psmdcp",
                                     std::u16string(docprops_ns::CorePropertiesRel), core}}));
    TPackageReader package(stream);
    const TFileProps props = ReadAllParts(package);
    EXPECT_EQ(U8(props.Core->Description), "Exported using  ");
    EXPECT_EQ(U8(props.Core->Keywords), "k");

    // The part is written at the usual /docProps/core.xml, whatever name it was read under, and
    // the two spaces at the end of the description survive.
    const std::string saved = WriteAll(props, ThreeSheets()).Part("/docProps/core.xml");
    EXPECT_NE(saved.find("<dc:description>Exported using  </dc:description>"), std::string::npos) << saved;
}

TEST(DocPropsParts, MissingOrDamagedParts) {
    // No parts: empty objects.
    TMemoryStream empty(PackageOf({}));
    TPackageReader none(empty);
    const TFileProps props = ReadAllParts(none);
    ASSERT_TRUE(props.Core && props.Extended && props.Custom);
    EXPECT_FALSE(props.Custom->HasProperties());

    // A part cut inside an element is reported, not read past.
    const TOpenXmlNamespaces& ns = GetOpenXmlNamespaces(false);
    // The relationship and the part are in order, and the XML ends after the start tag of a
    // property. The failure therefore comes from reading the content, not from looking for the
    // part.
    TMemoryStream cut(PackageOf({{u"/docProps/custom.xml", ns.CustomPropertiesRel,
                                  "<Properties xmlns=\"" + U8(ns.CustomPropertiesNs) + "\"><property pid=\"2\">"}}));
    TPackageReader package(cut);
    TFileProps bundle;
    // ErrorOf gives "<no error>" when the call doesn't throw. Any error will do here; its wording
    // is left open.
    EXPECT_NE(ErrorOf([&] { ReadCustomProperties(package, ns, bundle); }), "<no error>");
}

// ---- writing ----

TEST(DocPropsParts, WritesAppPartForVisibleSheets) {
    TFileProps props;
    props.Core = std::make_unique<TCoreFileProps>();
    props.Core->Application = u"Kept app";
    props.Extended = std::make_unique<TExtendedFileProps>();
    props.Extended->Company = u"Acme & Sons";
    TDocPropsSaveInfo info = ThreeSheets();
    // Both password flags are set, and together they give the DocSecurity of 9 expected below.
    info.HasWorkbookPassword = true;
    info.SharedWorkbookPassword = true;
    const std::string app = WriteAll(props, info).Part("/docProps/app.xml");
    // Core has an Application text, but KeepApplication is still off, so the library's own name is
    // written.
    EXPECT_NE(app.find("<Application>DevuRer Studio for VCL</Application><DocSecurity>9</DocSecurity>"),
              std::string::npos)
        << app;
    // The hidden sheet is left out, so the count in HeadingPairs and the size of TitlesOfParts are
    // both 2 and must agree. Matching one long string also fixes the order of the elements.
    EXPECT_NE(app.find("<HeadingPairs><vt:vector baseType=\"variant\" size=\"2\"><vt:variant><vt:lpstr>Worksheets"
                       "</vt:lpstr></vt:variant><vt:variant><vt:i4>2</vt:i4></vt:variant></vt:vector></HeadingPairs>"
                       "<TitlesOfParts><vt:vector baseType=\"lpstr\" size=\"2\"><vt:lpstr>Data</vt:lpstr>"
                       "<vt:lpstr>Third &amp; last</vt:lpstr></vt:vector></TitlesOfParts>"
                       "<Company>Acme &amp; Sons</Company><AppVersion>06.0025</AppVersion></Properties>"),
              std::string::npos)
        << app;

    props.Core->KeepApplication = true;
    EXPECT_NE(WriteAll(props, info).Part("/docProps/app.xml").find("<Application>Kept app</Application>"),
              std::string::npos);
}

TEST(DocPropsParts, WritesCorePartWithSubstitutions) {
    TFileProps props;
    props.Core = std::make_unique<TCoreFileProps>();
    props.Core->Creator = u"Ana";
    // KeepLastModifiedBy is off at first, so this name gives way to the creator's, Ana.
    props.Core->LastModifiedBy = u"Someone else";
    props.Core->Created = u"2001-02-03T04:05:06Z"; // not kept: the save time replaces it
    props.Core->Keywords = u"k";
    props.Core->Category = u"Finance";
    const std::string core = WriteAll(props, ThreeSheets()).Part("/docProps/core.xml");
    EXPECT_EQ(core.find("dc:title"), std::string::npos) << "an empty title is left out";
    EXPECT_NE(core.find("<cp:lastModifiedBy>Ana</cp:lastModifiedBy>"), std::string::npos) << core;
    // The pattern takes whole seconds in UTC with a closing Z, and wants the modified element
    // directly after the created one.
    const std::regex dates("<dcterms:created xsi:type=\"dcterms:W3CDTF\">(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)"
                           "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">(\\d{4}-\\d\\d-\\d\\dT"
                           "\\d\\d:\\d\\d:\\d\\dZ)</dcterms:modified>");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(core, m, dates)) << core;
    EXPECT_EQ(m[1].str(), m[2].str()) << "one instant for both";
    EXPECT_NE(m[1].str(), "2001-02-03T04:05:06Z");
    // The children's order.
    EXPECT_LT(core.find("dc:creator"), core.find("cp:keywords"));
    EXPECT_LT(core.find("dcterms:modified"), core.find("cp:category"));

    // The same bundle saved again with both keep flags on: the old creation time and the old
    // modifier now stay, while the modified time still comes from the save.
    props.Core->KeepCreated = true;
    props.Core->KeepLastModifiedBy = true;
    TDocPropsSaveInfo info = ThreeSheets();
    TDateTime now = 0;
    // A date without a time part is midnight, so the modified text must be exactly
    // 2030-06-07T00:00:00Z. A shift by the local time zone would show up here.
    TryEncodeDate(2030, 6, 7, now);
    info.Now = now;
    const std::string kept = WriteAll(props, info).Part("/docProps/core.xml");
    EXPECT_NE(kept.find(">2001-02-03T04:05:06Z</dcterms:created>"), std::string::npos) << kept;
    EXPECT_NE(kept.find(">2030-06-07T00:00:00Z</dcterms:modified>"), std::string::npos) << kept;
    EXPECT_NE(kept.find("<cp:lastModifiedBy>Someone else</cp:lastModifiedBy>"), std::string::npos);

    // Relationships and content types of the written parts; no custom part without custom properties.
    const TWritten written = WriteAll(props, info);
    const std::string rels = written.Part("/_rels/.rels");
    // The target is relative to the package root and has no leading slash, unlike the part name.
    EXPECT_NE(rels.find("Id=\"rId2\" Type=\"" + U8(docprops_ns::CorePropertiesRel) + "\" Target=\"docProps/core.xml\""),
              std::string::npos)
        << rels;
    EXPECT_NE(rels.find("Id=\"rId3\""), std::string::npos);
    EXPECT_EQ(written.Part("/docProps/custom.xml"), "<none>");
}

TEST(DocPropsParts, CustomPropertiesRoundTrip) {
    const TFileProps source = ReadFixture("xlsxwriter.xlsx");
    TFileProps props;
    // Only the custom properties are copied over. Core and Extended stay null, which the other two
    // writers must accept.
    props.Custom = std::make_unique<TCustomFileProps>(*source.Custom);
    // Id 40 leaves a gap after the fixture's last id, 6, and still sorts to the end. The type name
    // has to be passed along because Other alone doesn't say which element to write.
    props.Custom->AddPropertyWithType(u"When", u"", u"2020-01-02", TCustomPropertyKind::Other, u"", 40, u"date");
    TDocPropsSaveInfo info = ThreeSheets();
    // The prefix replaces "rId", and the numbering stays as it was: the custom part gets flId4.
    info.RelationshipIdPrefix = u"flId";
    const TWritten written = WriteAll(props, info);
    EXPECT_NE(written.Part("/_rels/.rels").find("Id=\"flId4\""), std::string::npos);

    TMemoryStream stream(written.Package);
    TPackageReader reader(stream);
    const TFileProps back = ReadAllParts(reader);
    // Ids are left out of these lines; order, names, types and values are what the round trip must
    // hold.
    std::vector<std::string> names;
    for (const TDocumentCustomProperty& p : back.Custom->GetSortedProperties())
        names.push_back(U8(p.Name) + " " + U8(TCustomFileProps::TypeName(p)) + "=" + U8(p.Value));
    const std::vector<std::string> expected = {"Client lpwstr=Acme Ltd",
                                               "Budget r8=1234.5",
                                               "Count i4=-42",
                                               "Approved bool=true",
                                               "Due filetime=2023-01-15T08:30:00Z",
                                               "When date=2020-01-02"};
    EXPECT_EQ(names, expected);

    // An id below 2 fails before the part is begun.
    props.Custom->AddProperty(u"Bad", u"", u"x", TCustomPropertyKind::LpwStr, u"", 1);
    TMemoryStream out;
    TPackageWriter package(out);
    // The custom writer is called directly, so the error can't come from one of the other parts.
    EXPECT_NE(ErrorOf([&] { WriteCustomProperties(package, props, info); }).find("must be bigger than 1"),
              std::string::npos);
}

TEST(DocPropsParts, OpenpyxlReadsWrittenParts) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TFileProps props;
    props.Core = std::make_unique<TCoreFileProps>();
    props.Core->Title = u"Quarterly café report";
    props.Core->Creator = u"Ana Núñez";
    props.Core->Category = u"Finance";
    props.Extended = std::make_unique<TExtendedFileProps>();
    props.Extended->Manager = u"Dee";
    TScratchDir dir("docprops");
    const fs::path file = dir.Path() / "props.zip";
    // The Python program runs as its own process, so it needs the package as a real file. The
    // scratch folder must live until that run has ended.
    WriteFileBytes(file, WriteAll(props, ThreeSheets()).Package);
    const sorvelin::testing::TProgramRun read = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3,
         sorvelin::testing::ReadBackProgram("DocPropsPartsTest/OpenpyxlReadsWrittenParts.py").string(), file.string()},
        sorvelin::testing::TProgramErrors::Shown);
    ASSERT_EQ(read.ExitCode, 0) << read.Output;
    const std::string& out = read.Output;
    EXPECT_EQ(out, "Quarterly café report Ana Núñez Finance Ana Núñez True True\n"
                   "DevuRer Studio for VCL Dee 0 06.0025\n");
}

TEST(DocPropsParts, AppVersionText) {
    // The part before the point is padded with zeros to two digits and the part after it to four,
    // both on the left: 6.25 gives 06.0025. Longer parts keep their first digits, so 123.45678
    // gives 12.4567. Without a point the number is not used at all, and 7 gives 00.0000.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"6.25", "06.0025"}, {u"123.45678", "12.4567"}, {u"7", "00.0000"}, {u".5", "00.0005"}};
    for (const auto& [version, text] : cases)
        EXPECT_EQ(U8(AppVersionText(version)), text) << U8(version);
}
