// The THEME record (splitting into CONTINUEFRT12 pieces, reading back, when a
// package is made), the fixed globals records and the custom XML part record.
#include <gtest/gtest.h>

#include "engine/formats/GlobalRecordSaver.h"
#include "engine/formats/ThemeRecord.h"
#include "engine/foundation/CustomXmlPart.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

namespace sorvelin::engine::test {
namespace {

// Stands in for the package code: hands out a fixed package and remembers what it read.
class TPackageIOStub : public IThemePackageIO {
public:
    TBytes Package = {'P', 'K', 3, 4};
    TBytes LastRead;
    int Reads = 0, Writes = 0;
    // Counts the call, copies the bytes because the span does not own them, and names the theme so
    // that a test can tell it was filled from here.
    void ReadThemePackage(std::span<const uint8_t> package, TThemeRecord& record) override {
        ++Reads;
        LastRead.assign(package.begin(), package.end());
        record.GetTheme()->SetName(u"Read");
    }
    TBytes WriteThemePackage(const TThemeRecord&) override {
        ++Writes;
        return Package;
    }
};

// The byte pattern repeats after 256 bytes, and the piece sizes 8223 and 8211 are no multiples of
// that, so a lost or swapped piece shows up in a comparison. The size must be at least 2 for the
// record id, 0x0896, stored low byte first.
TBytes Body(size_t size) {
    TBytes body(size);
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<uint8_t>(i * 7 + 1);
    body[0] = 0x96, body[1] = 0x08;
    // Bytes 12 to 15 hold the theme version; the second condition keeps the loop inside shorter
    // bodies.
    for (size_t i = 12; i < 16 && i < size; ++i)
        body[i] = 0; // version 0: a custom theme
    return body;
}

// Returns what the record writes, record headers included, or nothing when it writes nothing.
TBytes Save(TBaseRecord& record) {
    TMemoryDataStream stream;
    record.SaveToStream(stream, TSaveData(), 0);
    return stream.Bytes;
}

// Turns written bytes back into a record the way a file reader would: the first raw record is the
// theme body and the others become a chain of continuations. At least one record must have been
// written, since the first is used unchecked.
std::unique_ptr<TThemeRecord> ReadBack(const TBytes& written, IThemePackageIO* io) {
    const std::vector<TRawRecord> records = SplitRecords(written);
    std::unique_ptr<TContinueRecord> chain;
    TxBaseRecord* tail = nullptr;
    for (size_t i = 1; i < records.size(); ++i) {
        auto link = std::make_unique<TContinueRecord>(records[i].Id, records[i].Body);
        // The plain pointer is taken before ownership moves into the chain, so the next link can
        // be hung on this one.
        TContinueRecord* raw = link.get();
        if (tail)
            tail->AddContinue(std::move(link));
        else
            chain = std::move(link);
        tail = raw;
    }
    return TThemeRecord::CreateFromRecord(records[0].Body, io, std::move(chain));
}

TEST(ThemeRecordTest, SplitsIntoContinuations) {
    struct Case {
        size_t Size;
        // Total adds 4 bytes of record header to the first piece and 16 to a continuation, its
        // header plus a 12-byte prefix. The first piece holds 8223 bytes and a continuation 8211,
        // so 16434 still fits in two pieces (16434 + 4 + 16 = 16454) while 16435 needs a third
        // (16435 + 4 + 32 = 16471).
        int32_t Continues, Total;
    } cases[] = {{8223, 0, 8227}, {8224, 1, 8244}, {16434, 1, 16454}, {16435, 2, 16471}, {17, 0, 21}};
    for (const Case& c : cases) {
        TPackageIOStub io;
        const TBytes body = Body(c.Size);
        auto record = TThemeRecord::CreateFromRecord(body, &io, nullptr);
        EXPECT_EQ(record->ContinueCount(), c.Continues) << c.Size;
        EXPECT_EQ(record->TotalSize(), c.Total) << c.Size;
        // This size counts the theme data alone, without record headers or continuation prefixes.
        EXPECT_EQ(record->TotalSizeNoHeaders(), static_cast<int32_t>(c.Size));

        const TBytes written = Save(*record);
        EXPECT_EQ(written.size(), static_cast<size_t>(c.Total)) << c.Size;
        const std::vector<TRawRecord> records = SplitRecords(written);
        ASSERT_EQ(records.size(), static_cast<size_t>(c.Continues + 1));
        EXPECT_EQ(records[0].Id, 0x0896);
        EXPECT_EQ(records[0].Body.size(), std::min<size_t>(c.Size, 8223));
        for (size_t i = 1; i < records.size(); ++i) {
            EXPECT_EQ(records[i].Id, 0x087F);
            ASSERT_GE(records[i].Body.size(), 12u);
            // With its prefix a full continuation has the same 8223 bytes as a full first piece.
            EXPECT_LE(records[i].Body.size(), 8211u + 12);
            // The prefix repeats the record id and is otherwise zero.
            EXPECT_EQ(TBytes(records[i].Body.begin(), records[i].Body.begin() + 12),
                      (TBytes{0x7F, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        }

        // The package is read from offset 16 of the joined pieces.
        TPackageIOStub again;
        auto read = ReadBack(written, &again);
        // Joining must strip the prefixes, or the data would differ from the body at offset 8223.
        EXPECT_EQ(read->RawData(), body);
        EXPECT_EQ(again.Reads, 1);
        EXPECT_EQ(again.LastRead, TBytes(body.begin() + 16, body.end()));
        EXPECT_EQ(read->GetTheme()->GetName(), u"Read");
        // The version comes from the record's own bytes, while the name came from the package
        // reader.
        EXPECT_EQ(read->GetTheme()->GetThemeVersion(), 0);
        // Saving what was read must cut the data at the same places again.
        EXPECT_EQ(Save(*read), written);
    }
}

TEST(ThemeRecordTest, ShortContinuationIsRefused) {
    // Both sizes are too short for the 12-byte prefix; 11 is the largest that fails.
    for (size_t size : {0u, 11u}) {
        auto chain = std::make_unique<TContinueRecord>(0x087F, TBytes(size));
        EXPECT_EQ(ErrorOf([&] { TThemeRecord::CreateFromRecord(Body(20), nullptr, std::move(chain)); }),
                  TEngineError::FileInvalid);
    }
    // A later short link fails the same way.
    auto chain = std::make_unique<TContinueRecord>(0x087F, TBytes(12));
    // The first link has its prefix and no data, which is accepted, so the error comes from the
    // second.
    chain->AddContinue(std::make_unique<TContinueRecord>(0x087F, TBytes(3)));
    EXPECT_EQ(ErrorOf([&] { TThemeRecord::CreateFromRecord(Body(20), nullptr, std::move(chain)); }),
              TEngineError::FileInvalid);
    // A body too short to hold the version keeps the built-in theme.
    auto tiny = TThemeRecord::CreateFromRecord(TBytes{0x96, 0x08}, nullptr, nullptr);
    // Without version bytes the record stays at 124226, the version of the built-in theme.
    EXPECT_EQ(tiny->GetTheme()->GetThemeVersion(), 124226);
}

TEST(ThemeRecordTest, DefaultBodyLoadsStandardAndWritesBack) {
    // The last four bytes are the version, low byte first: 0x0001E542 is 124226. The body ends
    // there, so there is no package to read.
    const TBytes body = {0x96, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42, 0xE5, 0x01, 0x00};
    TPackageIOStub io;
    auto record = TThemeRecord::CreateFromRecord(body, &io, nullptr);
    EXPECT_EQ(io.Reads, 0);
    EXPECT_EQ(record->GetTheme()->GetThemeVersion(), 124226);
    EXPECT_TRUE(record->GetTheme()->IsStandard());
    // The theme is unchanged and already has its bytes, so preparing must not build a package.
    record->PrepareForSave(&io);
    EXPECT_EQ(io.Writes, 0);
    // The record header gives the id and a length of 16, and the body follows as it was read.
    TBytes expected = {0x96, 0x08, 16, 0};
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(Save(*record), expected);
}

TEST(ThemeRecordTest, PackageOnlyForAChangedCustomTheme) {
    TPackageIOStub io;
    TWorkbookGlobals globals; // a new workbook
    TThemeRecord& record = globals.ThemeRecord();
    // The workbook and its record share one theme object, so a change made through either is seen
    // by both.
    EXPECT_EQ(globals.GetTheme(), record.GetTheme());
    record.PrepareForSave(&io);
    // A new workbook with the built-in theme writes no THEME record at all, and its size must say
    // so too.
    EXPECT_TRUE(Save(record).empty());
    EXPECT_EQ(record.TotalSize(), 0);

    record.ThemeChanged(); // still the built-in content, named "Office Theme"
    record.PrepareForSave(&io);
    EXPECT_EQ(io.Writes, 0);
    EXPECT_TRUE(Save(record).empty());

    // A different accent color makes the content differ from the built-in theme, so from here on a
    // package is needed.
    record.GetTheme()->GetElements().GetColorScheme().SetColor(TThemeColor::Accent1, TDrawingColor::FromRgb(1, 2, 3));
    record.ThemeChanged();
    // Without package code a changed theme cannot be written, and this raises an error. The failed
    // call must leave the change pending, as the next call still has to build the package.
    EXPECT_EQ(ErrorOf([&] { record.PrepareForSave(nullptr); }), TEngineError::InternalError);
    record.PrepareForSave(&io);
    EXPECT_EQ(io.Writes, 1);
    // The new body is a 16-byte start with the record id and version 0, followed by the package
    // from the stub.
    TBytes expected(16, 0);
    expected[0] = 0x96, expected[1] = 0x08;
    expected.insert(expected.end(), io.Package.begin(), io.Package.end());
    EXPECT_EQ(record.RawData(), expected);
    EXPECT_EQ(Save(record).size(), static_cast<size_t>(record.TotalSize()));
    // Bytes already prepared are kept.
    record.PrepareForSave(&io);
    EXPECT_EQ(io.Writes, 1);
}

TEST(ThemeRecordTest, CopiesAndKeptXml) {
    TThemeRecord record;
    const TThemeFontScheme& fonts = record.GetTheme()->GetElements().GetFontScheme();
    record.AddThemeExtra(u"<a:custClrLst/>");
    // The font passed in decides whether the XML is kept for the major or the minor font, so it
    // has to be a font of this record's theme.
    record.AddFontExtra(fonts.GetMajorFont(), u"<a:extLst/>");
    record.AddFontExtra(fonts.GetMinorFont(), u"<a:extLst/>");
    EXPECT_EQ(record.MajorFontExtra()->Count(), 1u);
    EXPECT_EQ(record.MinorFontExtra()->Count(), 1u);
    // A default major font made elsewhere belongs to no theme of the record and is refused,
    // although it is of the right kind.
    const std::unique_ptr<TThemeFont> stranger = CreateDefaultMajorFont();
    EXPECT_EQ(ErrorOf([&] { record.AddFontExtra(*stranger, u"<x/>"); }), TEngineError::AdapterInternalError);

    // Version 0 marks a custom theme, and with no package reader its content stays unread, so the
    // name is empty. The raw bytes are kept all the same.
    auto withBytes = TThemeRecord::CreateFromRecord(Body(40), nullptr, nullptr);
    withBytes->AddColorSchemeExtra(u"<a:extLst/>");
    TRecordPtr copy = withBytes->DoCopyTo(nullptr);
    auto& deep = dynamic_cast<TThemeRecord&>(*copy);
    EXPECT_EQ(deep.GetTheme()->GetName(), u"");
    EXPECT_EQ(deep.GetTheme()->GetThemeVersion(), 0);
    // A full copy has a theme and kept XML of its own, equal in content, so changing one record
    // leaves the other alone. XML that was absent stays absent.
    EXPECT_NE(deep.GetTheme(), withBytes->GetTheme());
    EXPECT_EQ(deep.RawData(), withBytes->RawData());
    ASSERT_NE(deep.ColorSchemeExtra(), nullptr);
    EXPECT_NE(deep.ColorSchemeExtra(), withBytes->ColorSchemeExtra());
    EXPECT_TRUE(deep.ColorSchemeExtra()->Equals(*withBytes->ColorSchemeExtra()));
    EXPECT_EQ(deep.ThemeExtra(), nullptr);

    // A shallow clone shares the theme and the kept XML with its source, so a change to them shows
    // in both.
    TRecordPtr shallow = withBytes->ShallowClone();
    auto& shared = dynamic_cast<TThemeRecord&>(*shallow);
    EXPECT_EQ(shared.GetTheme(), withBytes->GetTheme());
    EXPECT_EQ(shared.ColorSchemeExtra(), withBytes->ColorSchemeExtra());
    // The source is destroyed first to prove that the clone does not depend on it for its data.
    withBytes.reset();
    EXPECT_EQ(shared.RawData().size(), 40u);
    EXPECT_EQ(shared.GetId(), 0x0896);
}

// ---- fixed globals records ----

TEST(GlobalRecordsTest, TemplateDsfAndCountry) {
    TMemoryDataStream stream;
    WriteTemplateRecord(stream);
    WriteDsfRecord(stream);
    TGlobalRecordSaver saver = TGlobalRecordSaver::Create(stream, TSaveData());
    // With no record to save this writes nothing, as the expected bytes show: DSF is followed
    // directly by COUNTRY.
    saver.SaveRecord(nullptr);
    // Without a COUNTRY record of its own a workbook gets a default one, with both values 1.
    saver.SaveCountry(nullptr);
    EXPECT_EQ(stream.Bytes, (TBytes{0x60, 0, 0, 0, 0x61, 0x01, 2, 0, 0, 0, 0x8C, 0, 4, 0, 1, 0, 1, 0}));
    // The size functions must agree with the writers: 4 + 6 + 8 = 18 bytes. A workbook that is no
    // template adds 0 for the first.
    EXPECT_EQ(TemplateRecordSize(true) + DsfRecordSize() + CountryRecordSize(nullptr),
              static_cast<int64_t>(stream.Bytes.size()));
    EXPECT_EQ(TemplateRecordSize(false), 0);

    // A COUNTRY record read is written back as it was.
    TWorkbookGlobals globals;
    EXPECT_EQ(globals.Country(), nullptr);
    EXPECT_FALSE(globals.IsTemplate());
    globals.SetCountry(std::make_unique<TCountryRecord>(CountryRecordId, TBytes{0x2C, 0, 0x31, 0}));
    TMemoryDataStream read;
    TGlobalRecordSaver(read, TSaveData()).SaveCountry(globals.Country());
    EXPECT_EQ(read.Bytes, (TBytes{0x8C, 0, 4, 0, 0x2C, 0, 0x31, 0}));
    EXPECT_EQ(CountryRecordSize(globals.Country()), static_cast<int64_t>(read.Bytes.size()));
    // The copy must keep its own record type and not become a plain record.
    TRecordPtr clone = globals.Country()->DoCopyTo(nullptr);
    EXPECT_NE(dynamic_cast<TCountryRecord*>(clone.get()), nullptr);
}

TEST(CustomXmlPartTest, SchemaRefsAreCopied) {
    std::vector<std::u16string> refs = {u"urn:a", u"urn:b"};
    TGuid id;
    id.D1 = 7;
    TCustomXmlPart part = TCustomXmlPart::Create(id, u"<r/>", refs);
    // The part took its own copy of the references, so changing the caller's list afterwards has
    // no effect.
    refs[0] = u"changed";
    std::vector<std::u16string> out;
    part.GetSchemaRefs(out);
    EXPECT_EQ(out, (std::vector<std::u16string>{u"urn:a", u"urn:b"}));
    // The list handed out is a copy as well, and the next call replaces its contents.
    out[1] = u"changed";
    part.GetSchemaRefs(out);
    EXPECT_EQ(out[1], u"urn:b");

    TCustomXmlPart none = TCustomXmlPart::Create(id, u"<r/>", {});
    // The list still holds two entries from before, so this shows that a part without references
    // empties it.
    none.GetSchemaRefs(out);
    EXPECT_TRUE(out.empty());
    // Clear resets the id to its default along with the XML and the references.
    part.Clear();
    EXPECT_EQ(part.FItemId, TGuid());
    EXPECT_TRUE(part.FXml.empty() && part.FSchemaRefs.empty());
}

} // namespace
} // namespace sorvelin::engine::test
