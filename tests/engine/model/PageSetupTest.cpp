/*
 * Checks page setup in three stages: the validity rules of the printer settings, the records
 * written and read back for margins and headers, and the conversion of header codes to HTML. Saved
 * setups are split into raw records and searched by id, so a test can also assert that a record is
 * absent. Loading tests feed those same record bodies into a fresh setup. The HTML tests need no
 * setup at all, only a section string and a fixed context.
 */
#include <gtest/gtest.h>

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ExcelString.h"
#include "engine/model/PageSetup.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// Each save also checks that TotalSize matches the bytes written, so the two must change together.
std::vector<TRawRecord> SavedPageSetup(const TPageSetup& setup) {
    TMemoryDataStream stream;
    setup.SaveToStream(stream, TSaveData{}, TGuid{});
    EXPECT_EQ(setup.TotalSize(), static_cast<int64_t>(stream.Bytes.size()));
    return SplitRecords(stream.Bytes);
}

// The result points into the vector and dies when that is reassigned; null means no such record.
const TRawRecord* FindRecord(const std::vector<TRawRecord>& records, uint16_t id) {
    for (const auto& r : records)
        if (r.Id == id) return &r;
    return nullptr;
}

// The file name carries a folder, so the &F case can show that only book.xls is printed.
std::u16string Html(std::u16string_view section, int page = 2, int pages = 5) {
    THeaderFooterContext context;
    context.SheetName = u"Sheet1";
    context.FileName = u"/data/book.xls";
    return HeaderFooterSectionToHtml(context, section, u"<img>", page, pages, THtmlVersion::Html4, nullptr);
}

} // namespace

TEST(PageSetupTest, SetupRecordValidity) {
    TPageSetup setup;
    TSetupRecord& s = *setup.Setup();
    EXPECT_EQ(s.GetScale(), 100);
    EXPECT_EQ(s.GetPaperSize(), 0);
    EXPECT_EQ(s.GetCopies(), 1);
    EXPECT_EQ(s.GetHResolution(), 100);
    EXPECT_FALSE(s.GetPageStart().has_value());
    // The first write makes the settings valid; from then on the getters return stored values,
    // which start at scale 100 and vertical resolution 600.
    s.SetPaperSize(9);
    EXPECT_FALSE(s.HasInvalidPrinterSettings());
    EXPECT_EQ(s.GetPaperSize(), 9);
    EXPECT_EQ(s.GetScale(), 100);
    EXPECT_EQ(s.GetVResolution(), 600);
    EXPECT_FALSE(s.GetLandscape(false));
    // The start page is signed: -5 is accepted, while 40000 does not fit 16 signed bits and is
    // refused.
    s.SetPageStart(-5);
    EXPECT_EQ(s.GetPageStart(), -5);
    EXPECT_ENGINE_ERROR(s.SetScale(70000), TEngineError::PropertyIndexOutOfRange);
    EXPECT_ENGINE_ERROR(s.SetPageStart(40000), TEngineError::PropertyIndexOutOfRange);
    // A refused value leaves the earlier one in place.
    EXPECT_EQ(s.GetScale(), 100);
    EXPECT_ENGINE_ERROR(setup.SetPrintOptions(-1), TEngineError::PropertyIndexOutOfRange);

    TPageSetup fresh;
    EXPECT_EQ(fresh.GetPrintOptions() & 0x02, 0x02) << "portrait while the settings are not valid";
    EXPECT_TRUE(fresh.Setup()->HasInvalidPrinterSettings());
}

TEST(PageSetupTest, MarginsAndRecords) {
    TPageSetup setup;
    TXlsMargins m = setup.GetMargins();
    EXPECT_DOUBLE_EQ(m.Left, 0.7480314960629921);
    EXPECT_DOUBLE_EQ(m.Top, 0.984251968503937);
    EXPECT_DOUBLE_EQ(m.Header, 0.5);
    // Too large on purpose: the margin is stored as given and comes out as 49 in the record.
    setup.LeftMargin = 60;
    auto records = SavedPageSetup(setup);
    const TRawRecord* left = FindRecord(records, 0x26);
    ASSERT_NE(left, nullptr);
    EXPECT_DOUBLE_EQ(BytesToDouble(left->Body, 0), 49);
    EXPECT_EQ(FindRecord(records, 0x27), nullptr) << "an unset margin is not written";
    EXPECT_EQ(FindRecord(records, 0x89C), nullptr) << "default header/footer flags write no HEADERFOOTER";

    // A margin read as NaN is written back, and counted.
    TPageSetup odd;
    // The bytes are a little-endian quiet NaN. A NaN margin counts as set, so size and output must
    // both include it.
    odd.TopMargin = ReadDoubleRecordValue(TxBaseRecord(0x28, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}));
    TMemoryDataStream oddBytes;
    odd.SaveToStream(oddBytes, TSaveData{}, TGuid{});
    EXPECT_EQ(odd.TotalSize(), static_cast<std::int64_t>(oddBytes.Bytes.size()));

    setup.HeaderAndFooter.SetHeader(u"&CPage &P");
    setup.HeaderAndFooter.DiffFirstPage = true;
    setup.HeaderAndFooter.FirstHeader = u"First";
    setup.HeaderAndFooter.EvenFooter = u"Even"; // kept although DiffEvenPages is clear
    records = SavedPageSetup(setup);
    const TRawRecord* hf = FindRecord(records, 0x89C);
    ASSERT_NE(hf, nullptr);
    // The fixed part is 38 bytes; each text adds 3 bytes and its 8-bit characters, 3 + 4 for
    // "Even" and 3 + 5 for "First", 53 in total. Empty texts add nothing.
    EXPECT_EQ(hf->Body.size(), 38u + 3 + 4 + 3 + 5);

    TPageSetup loaded;
    // The default header travels in its own record 0x14, the first-page and even-page texts in
    // 0x89C, so both must be loaded.
    loaded.LoadHeader(TxBaseRecord(0x14, FindRecord(records, 0x14)->Body));
    loaded.LoadHeaderFooter(TxBaseRecord(0x89C, hf->Body));
    EXPECT_EQ(loaded.HeaderAndFooter.DefaultHeader, u"&CPage &P");
    EXPECT_TRUE(loaded.HeaderAndFooter.DiffFirstPage);
    EXPECT_EQ(loaded.HeaderAndFooter.FirstHeader, u"First");
    EXPECT_EQ(loaded.HeaderAndFooter.EvenFooter, u"Even");
    EXPECT_TRUE(loaded.HeaderAndFooter.ScaleWithDoc);

    setup.HeaderAndFooter.DefaultFooter = std::u16string(256, u'x');
    TMemoryDataStream stream;
    EXPECT_ENGINE_ERROR(setup.SaveToStream(stream, TSaveData{}, TGuid{}), TEngineError::HeaderFooterTooLong);
    // The length check has to run before the first write, or a failed save would leave a partial
    // stream.
    EXPECT_TRUE(stream.Bytes.empty());

    // A HEADERFOOTER whose counts promise more than the body holds.
    TBytes body(40, 0);
    body[28] = 1;
    // A count of 50 cannot fit, as only 2 of the 40 bytes follow the fixed part.
    body[30] = 50;
    EXPECT_ENGINE_ERROR(loaded.LoadHeaderFooter(TxBaseRecord(0x89C, body)), TEngineError::RecordReadError);
}

TEST(PageSetupTest, HeaderSectionsBecomeSpans) {
    // Style properties come out in a fixed order, weight, size, then family, although the font
    // code precedes the size here.
    EXPECT_EQ(Html(u"&\"Arial,Bold\"&14Total &P of &N"),
              u"<span style = 'font-weight:bold;font-size:14pt;font-family:Arial;'>Total 2 of 5</span>");
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    // Unknown codes such as &q and a colour with fewer than six digits vanish without a trace, a
    // repeated &B switches bold off again, and an unclosed quote leaves its text as plain output.
    // No span is opened when no style applies.
    const Case cases[] = {
        {u"a&&b", u"a&amp;b"},
        {u"a&qb", u"ab"},
        {u"x&Kff0", u"x"},
        {u"&U&Sz", u"<span style = 'text-decoration:underline line-through;'>z</span>"},
        {u"&Ez", u"<span style = "
                 u"'text-decoration:underline;text-decoration-line:underline;text-decoration-style:double;'>z</span>"},
        {u"&A / &F", u"Sheet1 / book.xls"},
        {u"&KFF0000red", u"<span style = 'color:#FF0000;'>red</span>"},
        {u"a\nb", u"a<br>b"},
        {u"&G", u"<img>"},
        {u"&B&Bplain", u"plain"},
        {u"&\"Times New Roman\"t", u"<span style = 'font-family:\"Times New Roman\";'>t</span>"},
        {u"&\"open", u"open"},
    };
    // The failure message narrows each input to char, which works because the cases are plain
    // ASCII.
    for (const auto& c : cases)
        EXPECT_EQ(Html(c.in), c.out) << std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in));
}
