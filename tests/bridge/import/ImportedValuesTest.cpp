// The values an import keeps beside the cells' texts, so that saving the grid writes the value
// read rather than its shown text typed anew: only where typing would not give the value back.
#include <gtest/gtest.h>

#include <string>

#include "bridge/import/ImportedValues.h"
#include "engine/api/CellFormats.h"
#include "engine/api/XlsFile.h"

namespace sorvelin {
namespace {

using engine::TCellValue;
using TKind = grid::TCellNumber::TKind;

TEST(ImportedValues, WhichTextsTypingMightReadAsSomethingElse) {
    const struct {
        std::u16string Text;
        bool Typed;
    } cases[] = {
        {u"", false},           {u"plain words", false}, {u"a1", true},
        {u"=A1", true},         {u"{1,2}", true},        {u"<b>bold</b>", true},
        {u"true", true},        {u"False", true},        {u"truest", false},
        {u"< not html", false}, {u"2024-01-02", true},   {std::u16string(300, u'7'), false}, // too long for a number
    };
    for (const auto& c : cases)
        EXPECT_EQ(bridge::MayBeTypedAsValue(c.Text), c.Typed) << std::string(c.Text.begin(), c.Text.end());
}

TEST(ImportedValues, TypingGivesBackOnlyWholeNumbersOfTenDigitsInGeneral) {
    // Some writers store "General" as a format of their own for every cell: it shows such numbers
    // as General does.
    const uint32_t word = grid::CellNumberFormatId(u"General"), ownWord = grid::CellNumberFormatId(u"General", true),
                   own = grid::CellNumberFormatId(u"0", true), other = grid::CellNumberFormatId(u"General;-General");
    const struct {
        grid::TCellNumber Held;
        bool Back;
    } cases[] = {
        {{42, 0, TKind::Number}, true},          {{-9999999999.0, 0, TKind::Number}, true},
        {{1e10, 0, TKind::Number}, false},       {{1.5, 0, TKind::Number}, false},
        {{42, own, TKind::Number}, false},       {{1, 0, TKind::Boolean}, false},
        {{7, 0, TKind::Error}, false},           {{42, word, TKind::Number}, true},
        {{-42, ownWord, TKind::Number}, true},   {{1.5, ownWord, TKind::Number}, false},
        {{1e10, ownWord, TKind::Number}, false}, {{42, other, TKind::Number}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bridge::TypingGivesBack(c.Held), c.Back) << c.Held.Number;
}

TEST(ImportedValues, ValuesAreHeldWithTheirFormatsDatesOfA1904WorkbookMoved) {
    engine::TXlsFile xls;
    xls.NewFile(1, engine::TExcelFileFormat::v2010);
    xls.SetDates1904(true);
    engine::TDvrFormat dateFormat = xls.GetFormat(0);
    dateFormat.Format = u"yyyy-mm-dd";
    const int32_t dateXf = xls.AddFormat(dateFormat);
    grid::TCellValues held;
    bridge::TImportedValues values(xls, held);
    values.Set(TCellValue(100.0), dateXf, 1, 1, u"1904-04-10");
    values.Set(TCellValue(12.0), 0, 2, 1, u"12");
    values.Set(TCellValue(1.25), 0, 3, 1, u"1.25");
    values.Set(TCellValue::CreateBoolean(true), 0, 4, 1, u"TRUE");
    values.Set(TCellValue::CreateString(u"007"), 0, 5, 1, u"007");
    values.Set(TCellValue::CreateString(u"words"), 0, 6, 1, u"words");

    grid::TCellNumber n;
    ASSERT_TRUE(held.Get(1, 1, u"1904-04-10", n));
    EXPECT_EQ(n.Number, 100 + 1462);
    EXPECT_EQ(n.Format, grid::CellNumberFormatId(u"yyyy-mm-dd", xls.IsOwnNumberFormat(dateXf)));
    EXPECT_FALSE(held.Get(2, 1, u"12", n)); // typing gives it back
    ASSERT_TRUE(held.Get(3, 1, u"1.25", n));
    EXPECT_EQ(n.Number, 1.25);
    ASSERT_TRUE(held.Get(4, 1, u"TRUE", n));
    EXPECT_EQ(n.Kind, TKind::Boolean);
    ASSERT_TRUE(held.Get(5, 1, u"007", n));
    EXPECT_EQ(n.Kind, TKind::Text);
    EXPECT_FALSE(held.Get(6, 1, u"words", n));
}

} // namespace
} // namespace sorvelin
