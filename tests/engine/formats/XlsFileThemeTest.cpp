// The workbook object answers theme colours and fonts from its workbook's theme.
#include <gtest/gtest.h>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/Theme.h"
#include "engine/model/Workbook.h"

namespace sorvelin::engine {
namespace {

// Reads the default theme first, then edits it and reads again, so the second half fails if
// colours or fonts were cached instead of looked up on demand.
TEST(XlsFileThemeTest, ColoursAndFontsComeFromTheTheme) {
    TXlsFile xls;
    EXPECT_EQ(ResolveThemeFontName(u"+mn-lt", &sorvelin::engine::TXlsFileInside::ThemeWorkbook(xls)), u"Calibri");
    EXPECT_EQ(ResolveThemeFontName(u"+mj-lt", &sorvelin::engine::TXlsFileInside::ThemeWorkbook(xls)), u"Cambria");
    // The mask drops the alpha byte, leaving the three colour bytes to compare.
    EXPECT_EQ(xls.GetColorTheme(TThemeColor::Accent1).GetRgb() & 0xFFFFFF, 0x4F81BD);

    // Held by reference, so the two edits below change the workbook's own theme and not a copy.
    TTheme& theme = *sorvelin::engine::TXlsFileInside::Workbook(xls).Globals().GetTheme();
    theme.GetElements().GetColorScheme().SetColor(TThemeColor::Accent1, TDrawingColor::FromRgb(0x12, 0x34, 0x56));
    theme.GetElements().GetFontScheme().GetMinorFont().Latin.Typeface = u"Aptos";
    EXPECT_EQ(xls.GetColorTheme(TThemeColor::Accent1).GetRgb() & 0xFFFFFF, 0x123456);
    // Second route to the same colour: a theme colour resolved through the workbook must also see
    // the edit.
    EXPECT_EQ(TDrawingColor::ToUIColor(TDrawingColor::FromTheme(TThemeColor::Accent1), &xls).ToArgb() & 0xFFFFFF,
              0x123456u);
    EXPECT_EQ(ResolveThemeFontName(u"+mn-lt", &sorvelin::engine::TXlsFileInside::ThemeWorkbook(xls)), u"Aptos");
}

} // namespace
} // namespace sorvelin::engine
