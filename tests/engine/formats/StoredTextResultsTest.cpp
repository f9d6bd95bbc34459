// Number formats as the spreadsheet renders them, each case a TEXT result it stored in a
// workbook of its own: General in eleven characters, an hour before fractional seconds on
// the 12-hour clock, and times taken to the second before any unit is cut.
#include <gtest/gtest.h>

#include "engine/formats/NumberFormat.h"
#include "engine/foundation/CellValue.h"
#include "tests/support/FormatWorkbookStub.h"

namespace sorvelin::engine {
namespace {

TEST(StoredTextResults, FormatsRenderAsTheSpreadsheetStoredThem) {
    const struct {
        double Value;
        const char16_t* Format;
        const char16_t* Expected;
    } cases[] = {
        {1.2345678912, u"General", u"1.234567891"},
        {-1.2345678919, u"General", u"-1.234567892"},
        {10000000000, u"General", u"10000000000"},
        {100000000000, u"General", u"1E+11"},
        {112345900000, u"General", u"1.12346E+11"},
        {-112345100000, u"General", u"-1.12345E+11"},
        {0.01, u"General", u"0.01"},
        {1e-09, u"General", u"0.000000001"},
        {1e-10, u"General", u"1E-10"},
        {1.123459e-10, u"General", u"1.12346E-10"},
        // 1952-10-11 14:35:27
        {19278.607951388889, u"h:m:s.000 A/P", u"2:35:27.000 P"},
        {19278.607951388889, u"HH:MM:SS.000 AM/PM", u"02:35:27.000 PM"},
        {19278.607951388889, u"H:M:S.00 a/p", u"2:35:27.00 p"},
        // A moment before midnight.
        {4018.99999998843, u"mm/dd/yyyy hh:mm:ss.000", u"12/31/1910 23:59:59.999"},
        {4018.99999998843, u"mm/dd/yyyy hh:mm:ss.00", u"01/01/1911 00:00:00.00"},
        {4018.99999998843, u"mm/dd/yyyy hh:mm", u"01/01/1911 00:00"},
        {4018.99999998843, u"[hh]:mm:ss.000", u"96455:59:59.999"},
        {4018.99999998843, u"[hh]:mm:ss", u"96456:00:00"},
        {4018.99999998843, u"[hh]:mm", u"96456:00"},
        {4018.99999998843, u"[hh]", u"96456"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(c.Value), c.Format, nullptr), c.Expected)
            << ::testing::PrintToString(c.Format) << " of " << c.Value;
}

TEST(StoredTextResults, DatesCountInTheWorkbooksSystem) {
    // 1952-10-11 in the 1904 system is 17816; the same serial is 1948 in the 1900 system.
    test::TFormatWorkbookStub book;
    book.Dates1904 = true;
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(17816.0), u"d-m-y", &book), u"11-10-52");
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(17816.0), u"d-m-y", nullptr), u"10-10-48");
}

} // namespace
} // namespace sorvelin::engine
