// Cell formats, fonts and styles through the workbook object.
#include <gtest/gtest.h>

#include "engine/foundation/FormatSettings.h"
#include "tests/engine/api/XlsFileFixture.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::ExpectEngineError;
using sorvelin::engine::test::LoadSheets;

namespace {

class XlsFileFormats : public ::testing::Test {
protected:
    void SetUp() override { LoadSheets(file, 1); }
    TXlsFile file;
};

TEST_F(XlsFileFormats, AddFormatFindsEqualFormatsAndRefusesStyles) {
    const std::int32_t count = file.GetFormatCount();
    EXPECT_EQ(file.AddFormat(file.GetFormat(0)), 0);
    TDvrFormat f = file.GetFormat(0);
    f.Format = u"0.000";
    const std::int32_t added = file.AddFormat(f);
    EXPECT_EQ(added, count);
    EXPECT_EQ(file.AddFormat(f), added);
    EXPECT_EQ(file.GetFormatCount(), count + 1);
    EXPECT_EQ(file.GetXFNumberFormat(added), u"0.000");

    f.IsStyle = true;
    EXPECT_THROW(file.AddFormat(f), EDevuRerCoreException);
    try {
        file.AddFormat(f);
    } catch (const EDevuRerCoreException& e) {
        EXPECT_EQ(e.ErrorCode(), 161);
    }
}

TEST_F(XlsFileFormats, AutomaticColoursAreStoredOfTheKindTheirPlaceExpects) {
    TDvrFormat f = file.GetFormat(0);
    f.Font.Color = TExcelColor::FromAutomatic(TAutomaticColor::DefaultForeground);
    f.Borders.Left.Style = 1;
    f.Borders.Left.Color = TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic);
    const std::int32_t xf = file.AddFormat(f);
    EXPECT_EQ(file.GetFormat(xf).Font.Color.AutomaticKind, TAutomaticColor::FontAutomatic);
    EXPECT_EQ(file.GetFormat(xf).Borders.Left.Color.AutomaticKind, TAutomaticColor::DefaultForeground);
    // The caller's record is left as it was.
    EXPECT_EQ(f.Font.Color.AutomaticKind, TAutomaticColor::DefaultForeground);
    // The font colour written as font-automatic gives the same XF.
    f.Font.Color = TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic);
    EXPECT_EQ(file.AddFormat(f), xf);
}

TEST_F(XlsFileFormats, SetFormatChecksTheIndexAndTheKind) {
    const std::int32_t count = file.GetFormatCount();
    TDvrFormat f = file.GetFormat(0);
    ExpectEngineError<EDevuRerCoreException>([&] { file.SetFormat(count, f); }, 5,
                                             u"Invalid value for parameter \"FormatIndex\": " +
                                                 std::u16string(1, u'0' + count) + u" is not on the range 0 - " +
                                                 std::u16string(1, u'0' + count - 1));
    f.Format = u"0.0";
    file.SetFormat(0, f);
    EXPECT_EQ(file.GetXFNumberFormat(0), u"0.0");

    ExpectEngineError<EDevuRerCoreException>([&] { TXlsFile().SetFormat(0, f); }, 2, u"There is no open file.");
}

TEST_F(XlsFileFormats, SetCellFormatCreatesOnlyForAFormatAndKeepsValues) {
    file.SetCellFormat(1, 1, -1);
    EXPECT_EQ(file.GetCellXF(1, 1), -1);

    TDvrFormat f = file.GetFormat(0);
    f.HAlignment = THDvrAlignment::Right;
    const std::int32_t right = file.AddFormat(f);
    file.SetCellNumber(2, 2, 42, -1);
    file.SetCellFormatRange(1, 1, 2, 2, right);
    EXPECT_EQ(file.GetCellXF(1, 1), right);
    EXPECT_EQ(file.GetCellXF(2, 2), right);
    EXPECT_EQ(file.GetCellValueNoXF(2, 2).AsNumber(), 42);
    EXPECT_EQ(file.GetCellHAlignment(2, 2), THDvrAlignment::Right);
    EXPECT_TRUE(file.CellTextIsConfined(2, 2, THDvrAlignment::Right));
    EXPECT_FALSE(file.CellTextIsConfined(3, 3, THDvrAlignment::General));
    // A negative XF on a stored cell stores XF 0.
    file.SetCellFormat(2, 2, -1);
    EXPECT_EQ(file.GetCellXF(2, 2), 0);
}

TEST_F(XlsFileFormats, FontsAddOnceAndReadBack) {
    TDvrFont font = file.GetFont(0);
    font.Name = u"Courier New";
    font.Size20 = 240;
    const std::int32_t index = file.AddFont(font);
    EXPECT_EQ(file.AddFont(font), index);
    EXPECT_EQ(file.GetFont(index).Name, u"Courier New");
    font.Size20 = 300;
    file.SetFont(index, font);
    EXPECT_EQ(file.GetFont(index).Size20, 300);
}

TEST_F(XlsFileFormats, StylesAsCellFormats) {
    const TDvrFormat normal = file.GetStyle(u"Normal", true);
    EXPECT_FALSE(normal.IsStyle);
    EXPECT_EQ(normal.ParentStyle, u"Normal");
    EXPECT_EQ(file.AddFormat(normal), 0);

    TDvrFormat style = file.GetStyle(u"Normal", false);
    EXPECT_TRUE(style.IsStyle);
    style.Format = u"0.0000";
    file.SetStyle(u"Mine", style);
    EXPECT_EQ(file.GetStyle(u"Mine", false).Format, u"0.0000");
    TDvrFormat inMine = file.GetStyle(u"Mine", true);
    const std::int32_t xf = file.AddFormat(inMine);
    EXPECT_EQ(file.GetFormat(xf).ParentStyle, u"Mine");

    std::int32_t id = -1, level = -1;
    EXPECT_TRUE(file.TryGetBuiltInStyleType(u"RowLevel_2", id, level));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(file.GetBuiltInStyleName(id, level), u"RowLevel_2");
    EXPECT_FALSE(file.TryGetBuiltInStyleType(u"Mine", id, level));
    EXPECT_EQ(id, 0);
}

} // namespace
