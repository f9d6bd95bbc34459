// The public helpers: every kind of cell value under a number format.
#include "engine/formats/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/NumberText.h"
#include "tests/engine/formats/FormatWorkbookStub.h"

using namespace sorvelin::engine;

namespace {

const std::u16string kHashes(19, u'#');

TRichString WithRuns(std::u16string text) {
    TDvrFont bold;
    bold.Style = 1;
    const TRTFRun runs[] = {TRTFRun::Create(0, TDvrFont()), TRTFRun::Create(2, bold)};
    return TRichString::CreateWithRuns(std::move(text), runs);
}

TDateTime Date(int y, int m, int d) {
    TDateTime v = 0;
    TryEncodeDate(y, m, d, v);
    return v;
}

} // namespace

TEST(NumberFormat, EveryKindOfValue) {
    struct Case {
        TCellValue Value;
        const char16_t* Format;
        const char16_t* Expected;
    };
    const Case cases[] = {
        {TCellValue(), u"0.00", u""},
        {TCellValue(1.5), u"0.00", u"1.50"},
        {TCellValue(true), u"0.00", u"TRUE"},
        {TCellValue(false), u"", u"FALSE"},
        {TCellValue::CreateError(7), u"0.00", u"#DIV/0!"},
        {TCellValue::CreateError(42), u"", u"#N/A"},
        {TCellValue(u"abc"), u"0.00", u"abc"},
        {TCellValue(u"abc"), u"@", u"abc"},
        {TCellValue(u"abc"), u"", u"abc"},
        {TCellValue(u"abc"), u"0;0;0;\"<\"@\">\"", u"<abc>"},
        {TCellValue(u"abc"), u"0;0;0;[Red]\\[@_)", u"[abc "},
        {TCellValue(u"abc"), u"0;0;0;[$€-407]@", u"€abc"},
        {TCellValue(u"abc"), u"0;0;0;@ text", u"abc"}, // a token the text section cannot show
        {TCellValue(u"abc"), u"0;0;0;\"x\"", u"x"},
        {TCellValue(u"abc"), u"\"Name: \"@", u"Name: abc"},
        {TCellValue(TFormula::CreateWithResult(u"=1+1", TSingleFormulaValue::CreateNumber(2))), u"0.0", u"2.0"},
        {TCellValue(TFormula::CreateWithResult(u"=A1", TSingleFormulaValue::CreateString(u"t"))), u"\"<\"@", u"<t"},
        {TCellValue(TFormula::CreateWithResult(u"=1/0", TSingleFormulaValue::CreateError(7))), u"0", u"#DIV/0!"},
        {TCellValue(TFormula::Create(u"=X")), u"0", u""},
        // Dates by their serial in the workbook's date system.
        {TCellValue::CreateDateTime(Date(2020, 1, 1)), u"d/m/yyyy", u"1/1/2020"},
        {TCellValue::CreateDateTime(Date(2020, 1, 1) + 0.75), u"0.00", u"43831.75"},
        {TCellValue::CreateDateTime(Date(1900, 2, 28)), u"0", u"59"},
        {TCellValue::CreateDateTime(Date(1899, 12, 29)), u"0", kHashes.c_str()}, // negative in the 1900 system
        {TCellValue::CreateDateTime(Date(2020, 1, 1)), u"@", u"1/1/2020"},       // General shows its text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(c.Value, c.Format, nullptr), c.Expected)
            << ::testing::PrintToString(c.Format) << " value " << ::testing::PrintToString(c.Value.ToString());
    }
}

TEST(NumberFormat, WorkbookSettings) {
    test::TFormatWorkbookStub book;
    book.HideZeros = true;
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(0.0), u"0.00", &book), u"");
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(u"0"), u"0.00", &book), u"0");
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(
                  TCellValue(TFormula::CreateWithResult(u"=0", TSingleFormulaValue::CreateNumber(0))), u"0", &book),
              u"");
    book.HideZeros = false;
    book.Dates1904 = true;
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue::CreateDateTime(Date(2020, 1, 1)), u"0", &book), u"42369");
    // Before the 1904 epoch: the date of the absolute serial with a minus.
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue::CreateDateTime(Date(1903, 12, 31)), u"0", &book), u"-1");
    EXPECT_EQ(TDvrNumberFormat::FormatValueAsText(TCellValue(-1.0), u"yyyy-mm-dd", &book), u"-1904-01-02");
}

TEST(NumberFormat, RichTextKeepsItsRunsOnlyWithoutADecoratingTextSection) {
    const TCellValue rich(WithRuns(u"Bold"));
    TUIColor color;
    for (const char16_t* format : {u"@", u"", u"0.00", u"0;0;0;@", u"[Red]General"}) {
        const TRichString r = TDvrNumberFormat::FormatValueRich(rich, format, color, nullptr);
        EXPECT_EQ(r.RunCount(), 2) << ::testing::PrintToString(format);
        EXPECT_EQ(r.Value(), u"Bold");
    }
    EXPECT_TRUE(color.IsEmpty()); // returned as it is: no colour either
    const TRichString r = TDvrNumberFormat::FormatValueRich(rich, u"\"Name: \"@", color, nullptr);
    EXPECT_EQ(r.RunCount(), 0);
    EXPECT_EQ(r.Value(), u"Name: Bold");
}

TEST(NumberFormat, ColoursOfStrings) {
    struct Case {
        const char16_t* Format;
        std::uint32_t Argb; // 0: none
    };
    const Case cases[] = {
        {u"[Red]General", 0xFFFF0000}, {u"[Red]general", 0xFFFF0000},  {u"[Red]", 0xFFFF0000}, {u"[Red]0", 0},
        {u"[Red]@", 0xFFFF0000},       {u"0;0;0;[Blue]@", 0xFF0000FF}, {u"[Blue]0;0;0;@", 0},
    };
    for (const Case& c : cases) {
        TUIColor color;
        TDvrNumberFormat::FormatValueRich(TCellValue(u"t"), c.Format, color, nullptr);
        if (c.Argb == 0) {
            EXPECT_TRUE(color.IsEmpty()) << ::testing::PrintToString(c.Format);
        } else {
            EXPECT_EQ(color, TUIColor(c.Argb)) << ::testing::PrintToString(c.Format);
        }
    }
    TUIColor color;
    EXPECT_EQ(TDvrNumberFormat::FormatValueRich(TCellValue(-1.0), u"[Red]General", color, nullptr).Value(), u"-1");
    EXPECT_EQ(color, TUIColor(0xFFFF0000u));
}

TEST(NumberFormat, FlagsAndPositionsThroughTheHelpers) {
    TUIColor color;
    bool hasDate = false, hasTime = true;
    const TRichString d = TDvrNumberFormat::FormatValueRichWithFlags(TCellValue(43831.5), u"yyyy-mm-dd", color, nullptr,
                                                                     hasDate, hasTime);
    EXPECT_EQ(d.Value(), u"2020-01-01");
    EXPECT_TRUE(hasDate);
    EXPECT_FALSE(hasTime);
    TDvrNumberFormat::FormatValueRichWithFlags(TCellValue(u"x"), u"h:mm", color, nullptr, hasDate, hasTime);
    EXPECT_FALSE(hasDate || hasTime); // a string sets neither
    TDvrNumberFormat::FormatValueRichWithFlags(TCellValue::CreateDateTime(0.5), u"[$-F400]", color, nullptr, hasDate,
                                               hasTime);
    EXPECT_TRUE(hasTime);

    TAdaptativeFormats adapt;
    const TRichString text = TDvrNumberFormat::FormatValueAdaptative(TCellValue(u"ab"), u"0;0;0;_(@_)", color, nullptr,
                                                                     hasDate, hasTime, adapt);
    EXPECT_EQ(text.Value(), u" ab ");
    ASSERT_EQ(adapt.Spacing.size(), 2u);
    EXPECT_EQ(adapt.Spacing[1].Pos, 3);
    TDvrNumberFormat::FormatValueAdaptative(TCellValue(5.0), u"* 0", color, nullptr, hasDate, hasTime, adapt);
    EXPECT_EQ(adapt.FillPos, 0);
    TDvrNumberFormat::FormatValueAdaptative(TCellValue(5.0), u"0", color, nullptr, hasDate, hasTime, adapt);
    EXPECT_TRUE(adapt.IsEmpty()); // each call starts empty
}

// General without an exponent is written straight from the digits; it must
// give the text of the ten-digit rounding (and leave exponent forms alone).
TEST(GeneralNumber, PlainFormsMatchTheTenDigitRounding) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.5,
                                  0.001,
                                  0.00099999,
                                  0.0001234,
                                  607.7569999999999,
                                  9999999999.0,
                                  9999999999.5,
                                  9999999999.4,
                                  1e10,
                                  123456789.0123,
                                  -0.0625,
                                  2.5e-3,
                                  1.0 / 3.0,
                                  2.0 / 3.0,
                                  1e-320,
                                  5e9 + 0.5};
    std::uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
        const int scale = static_cast<int>(state % 17) - 5;
        double x = unit * std::pow(10.0, scale);
        if (i % 3 == 0) x = std::round(x * 1000) / 1000;
        if (i % 5 == 0) x = std::trunc(x * 100000);
        values.push_back(i % 2 ? -x : x);
    }
    const TFormatSettings& settings = TDevuRerFormatSettings::Current().Settings();
    for (const double x : values) {
        const std::u16string reference = FloatToStrGeneral(x, 10, 0, settings);
        if (std::fabs(x) >= 1e10 || reference.find(u'E') != std::u16string::npos) continue;
        EXPECT_EQ(TDvrNumberFormat::FormatGeneralNumber(x), reference) << x;
    }
    EXPECT_EQ(TDvrNumberFormat::FormatGeneralNumber(9999999999.7), u"1E+10");
    EXPECT_EQ(TDvrNumberFormat::FormatGeneralNumber(0.0000123), u"1.23E-05");
}
