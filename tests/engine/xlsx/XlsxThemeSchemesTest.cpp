// The theme part of a workbook another program wrote comes back from open and
// save equal under canonical XML: colour scheme (system colours as system
// colours), font scheme and the format scheme's fills, lines, effects and
// background fills.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/Theme.h"
#include "engine/foundation/ThemeColorScheme.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/Workbook.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

namespace sorvelin::engine {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

const sorvelin::testing::TFixtureFolder ThemeFixture("engine/theme");

// Prints "same" when both packages' theme parts are equal under C14N, else both canonical texts.
std::string CompareThemes(const fs::path& a, const fs::path& b) {
    return sorvelin::testing::PythonReadBack("XlsxThemeSchemesTest/CompareThemes.py", a.string(), b.string());
}

class ThemeRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(ThemeRoundTrip, EqualUnderCanonicalXml) {
    SORVELIN_NEED_ORACLE("python3-lxml");
    const fs::path source = ThemeFixture(GetParam());
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((source).string()));
    TempFolder folder;
    const fs::path saved = folder.Path / "saved.xlsx";
    file.SaveFileDefault(ToUtf16((saved).string()));
    EXPECT_EQ(CompareThemes(source, saved), "same\n");
}

INSTANTIATE_TEST_SUITE_P(Writers, ThemeRoundTrip,
                         ::testing::Values("theme_xlsxwriter.xlsx", "theme_styles.xlsx", "theme_picture_fill.xlsx"));

// The styles land in the model: a workbook that draws with them, or an xls
// save, sees the file's fills and lines, not the built-in ones.
TEST(ThemeSchemes, FormatSchemeAndSystemColoursAreModelled) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16((ThemeFixture("theme_styles.xlsx")).string()));
    const TThemeElements& elements =
        sorvelin::engine::TXlsFileInside::Workbook(file).Globals().GetTheme()->GetElements();
    const TDrawingColor dark = elements.GetColorScheme().GetColor(TThemeColor::Foreground1);
    ASSERT_EQ(dark.ColorType, TDrawingColorType::System);
    EXPECT_EQ(dark.RGB & 0xFFFFFF, 0x111111);

    const TThemeFormatScheme& format = elements.GetFormatScheme();
    EXPECT_TRUE(format.KeptXml.empty());
    ASSERT_EQ(format.GetFillStyles().Count(), 3);
    EXPECT_EQ(format.GetFillStyles().GetItem(1)->GetFillType(), TFillStyleType::PatternFill);
    const auto& gradient = static_cast<const TGradientFill&>(*format.GetFillStyles().GetItem(2));
    EXPECT_EQ(gradient.GetFlip(), TFlipMode::X);
    ASSERT_EQ(gradient.GetStops().size(), 2u);
    EXPECT_EQ(gradient.GetStops()[1].Color.ColorType, TDrawingColorType::System);
    ASSERT_EQ(format.GetLineStyles().Count(), 3);
    const TLineStyle& second = *format.GetLineStyles().GetItem(1);
    EXPECT_EQ(second.GetWidth(), 12700);
    EXPECT_EQ(second.GetDashing(), TLineDashing::DashSys);
    EXPECT_EQ(second.GetJoin(), TLineJoin::Round);
    ASSERT_TRUE(second.GetHeadEnd());
    EXPECT_EQ(second.GetHeadEnd()->Style, TArrowStyle::Triangle);
    EXPECT_EQ(format.GetLineStyles().GetItem(0)->GetExtraXml().size(), 1u); // the miter with its limit

    // A picture among the background fills keeps the element whole, the other fills still modelled.
    TXlsFile picture;
    picture.OpenFileDefault(ToUtf16((ThemeFixture("theme_picture_fill.xlsx")).string()));
    const TThemeFormatScheme& kept =
        sorvelin::engine::TXlsFileInside::Workbook(picture).Globals().GetTheme()->GetElements().GetFormatScheme();
    EXPECT_FALSE(kept.KeptXml.empty());
    ASSERT_EQ(kept.GetBgFillStyles().Count(), 4);
    EXPECT_EQ(kept.GetBgFillStyles().GetItem(3), nullptr);
    EXPECT_EQ(kept.GetBgFillStyles().GetItem(1)->GetFillType(), TFillStyleType::GradientFill);
}

} // namespace
} // namespace sorvelin::engine
