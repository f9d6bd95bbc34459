// Conditional formats as callers of the workbook object see them: validation,
// equality and clones of the rules, adding, replacing and reading formats, and
// the formats and data validations of the xlsx extension list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/ConditionalFormat.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Serves both the Python dump scripts and the sample workbooks, which lie in the same folder.
const sorvelin::testing::TFixtureFolder CfModelFixture("engine/features");

// Runs a fixture script on a file and returns what the script printed. An empty options text is
// left out of the command, so the script doesn't receive an empty extra argument.
std::string CfModelDump(const char* script, const fs::path& file, const char* options = "") {
    std::vector<std::string> command = {sorvelin::testing::kPython3, CfModelFixture(script).string(), file.string()};
    if (*options) command.push_back(options);
    return sorvelin::testing::RunProgram(command);
}

// Builds an icon set rule of priority 1 whose thresholds are all 50 percent. The model lists one
// threshold fewer than the set has icons: ThreeArrows is valid with 2 and FiveBoxes with 4.
// Passing another count gives the invalid cases of the validation test.
std::shared_ptr<TConditionalIconSetRule> Icons(std::int32_t set, std::int32_t values) {
    auto rule = TConditionalIconSetRule::Create(1, u"");
    rule->IconSetDef->IconSet = set;
    for (std::int32_t i = 0; i < values; ++i)
        rule->IconSetDef->Values->Add(TConditionalFormatValueObject::Create(true, TCfvoType::Percent, u"=50"));
    return rule;
}

// Builds a colour scale of priority 1 with thresholds and colours counted separately, so that a
// test can make the two counts disagree. The first threshold is Min and the later ones are Max:
// Scale(3, 3) holds Min, Max, Max and still validates, so a repeated kind is accepted.
std::shared_ptr<TConditionalColorScaleRule> Scale(std::int32_t values, std::int32_t colors) {
    auto rule = TConditionalColorScaleRule::Create(1, u"");
    for (std::int32_t i = 0; i < values; ++i)
        rule->ColorScaleDef->ValuesAndColors->Values->Add(
            TConditionalFormatValueObject::Create(true, i == 0 ? TCfvoType::Min : TCfvoType::Max, u""));
    for (std::int32_t i = 0; i < colors; ++i)
        rule->ColorScaleDef->ValuesAndColors->Colors->Add(TExcelColor::FromArgbValue(0xFF0000FF));
    return rule;
}

// Each row gives ranges, rules and the code expected from Validate, where 0 means valid. The order
// of the checks is part of the contract, because callers turn the code into an error text.
TEST(ConditionalFormatModel, ValidationGivesTheFirstCodeThatApplies) {
    const IConditionalFormatRule good = TConditionalCellIsRule::Create(1, false, TConditionType::Equal, u"=1", u"");
    // The arguments run top, left, bottom, right, counted from 1. A(5, 1, 4, 1) therefore has its
    // top row 5 below its bottom row 4 and gives code 5, while A(1, 5, 1, 4) has its columns
    // reversed and gives 8.
    const auto A = [](std::int32_t t, std::int32_t l, std::int32_t b, std::int32_t r) {
        return TXlsCellRange::Create(t, l, b, r);
    };
    // Codes 1 and 2 stand for no ranges and no rules, 3 to 5 for bad rows, 6 to 8 for bad columns,
    // 9 for the priority, 10 and 11 for icon sets, 12 and 13 for colour scales. The second row
    // shows the order: its range of zeros is invalid too, yet the empty rule list is reported
    // first, as 2.
    const struct {
        std::vector<TXlsCellRange> Ranges;
        std::vector<IConditionalFormatRule> Rules;
        std::int32_t Code;
    } cases[] = {
        {{}, {good}, 1},
        {{A(0, 0, 0, 0)}, {}, 2},
        {{A(0, 1, 1, 1)}, {good}, 3},
        {{A(1, 1, MaxRowCount() + 1, 1)}, {good}, 4},
        {{A(5, 1, 4, 1)}, {good}, 5},
        {{A(1, 0, 1, 1)}, {good}, 6},
        {{A(1, 1, 1, MaxColCount() + 1)}, {good}, 7},
        {{A(1, 5, 1, 4)}, {good}, 8},
        {{A(1, 1, MaxRowCount(), MaxColCount())}, {good}, 0},
        {{A(1, 1, 2, 2)}, {TConditionalCellIsRule::Create(0, false, TConditionType::Equal, u"=1", u"")}, 9},
        {{A(1, 1, 2, 2)}, {Icons(TCondFmtIconSet::ThreeArrows, 2)}, 0},
        {{A(1, 1, 2, 2)}, {Icons(TCondFmtIconSet::ThreeArrows, 3)}, 10},
        {{A(1, 1, 2, 2)}, {Icons(TCondFmtIconSet::FiveBoxes, 4)}, 0},
        {{A(1, 1, 2, 2)}, {Icons(TCondFmtIconSet::None, 2)}, 11},
        {{A(1, 1, 2, 2)}, {Scale(1, 1)}, 12},
        {{A(1, 1, 2, 2)}, {Scale(2, 3)}, 13},
        {{A(1, 1, 2, 2)}, {Scale(3, 3)}, 0},
    };
    // The row's index is printed on failure, since several rows expect the same code 0.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(TConditionalFormat::Create(cases[i].Ranges, cases[i].Rules, false).Validate(), cases[i].Code) << i;
    // Priority 0 wins over an invalid definition.
    auto bad = Icons(TCondFmtIconSet::None, 0);
    bad->Priority = 0;
    // A rule validated by itself gives the same code 9 that the format passed on in the table
    // above. The missing icon set would otherwise have given 11.
    EXPECT_EQ(bad->Validate(), 9);
}

TEST(ConditionalFormatModel, EqualityAndClones) {
    auto a = TConditionalDataBarRule::Create(1, u"");
    // Clone returns the base type, and the static cast doesn't check the class. It holds because
    // the clone of a data bar rule is again a data bar rule.
    auto b = std::static_pointer_cast<TConditionalDataBarRule>(a->Clone());
    // Fill colour, gradient and axis position take no part in data bar equality, so the two rules
    // stay equal after all three are changed. Code that uses Equals to detect an edit won't notice
    // these settings.
    b->DataBarDef->Colors->FillColor = TExcelColor::FromArgbValue(0xFF123456);
    b->DataBarDef->Gradient = true;
    b->DataBarDef->AxisPosition = TDataBarAxisPosition::Middle;
    EXPECT_TRUE(a->Equals(*b));
    // The thresholds do count. The original was created without a minimum, so giving one to the
    // clone alone makes the two differ.
    b->DataBarDef->MinValue = TConditionalFormatValueObject::Create(true, TCfvoType::Min, u"");
    EXPECT_FALSE(a->Equals(*b));

    // Formulas are compared without regard to case, so =a1 equals =A1, but the search text of a
    // text rule is compared exactly, so abc and ABC differ.
    EXPECT_TRUE(TConditionalCellIsRule::Create(1, false, 3, u"=a1", u"")
                    ->Equals(*TConditionalCellIsRule::Create(1, false, 3, u"=A1", u"")));
    EXPECT_FALSE(TConditionalContainsTextRule::Create(1, false, u"abc")
                     ->Equals(*TConditionalContainsTextRule::Create(1, false, u"ABC")));
    // Another class is never equal, however alike.
    EXPECT_FALSE(TConditionalContainsTextRule::Create(1, false, u"abc")
                     ->Equals(*TConditionalBeginsWithTextRule::Create(1, false, u"abc")));

    auto rule = TConditionalCellIsRule::Create(2, true, 5, u"=10", u"");
    rule->Def->ApplyFill = TCondFmtApplyFill::CreateAll(true);
    auto copy = std::static_pointer_cast<TConditionalCellIsRule>(rule->Clone());
    // Equality is asserted before the copy is edited, so the inequality below can come from
    // nothing but the font change.
    ASSERT_TRUE(copy->Equals(*rule));
    copy->Def->ApplyFont.Size = true;
    copy->Def->Font.Size20 = 240;
    // The original's flag must still be off: Clone copies the look instead of sharing it, and
    // editing a clone leaves its source alone.
    EXPECT_FALSE(rule->Def->ApplyFont.Size);
    EXPECT_FALSE(copy->Equals(*rule));

    TConditionalFormatValueList values;
    // Adding null is silently ignored and does not throw. The count stays 0, so even index 0 is
    // out of bounds afterwards.
    values.Add(nullptr);
    EXPECT_EQ(values.Count(), 0);
    EXPECT_ENGINE_ERROR(values.GetItem(0), TEngineError::IndexOutOfBounds);
}

// Every kind of rule through the workbook object, saved as xlsx and read by openpyxl.
TConditionalFormat EveryKind() {
    // Priorities run from 1 to 11 in list order, so the rule at index i has priority i + 1. The
    // tests below pick rules by index, such as 1 for the expression and 10 for the data bar, so a
    // new kind belongs at the end or those indexes must move with it.
    std::vector<IConditionalFormatRule> rules;
    auto cellIs = TConditionalCellIsRule::Create(1, true, TConditionType::Between, u"=2", u"=$B$1");
    // A look has two halves: the Apply flags say which properties the rule sets, and Font and Fill
    // hold their values. The flag is set together with the value here, for the font style as for
    // the fill.
    cellIs->Def->ApplyFont.Style = true;
    cellIs->Def->Font.Style = TDvrFontStyle::Bold;
    cellIs->Def->ApplyFill = TCondFmtApplyFill::CreateAll(true);
    cellIs->Def->Fill.Pattern = TDvrPatternStyle::Solid;
    cellIs->Def->Fill.FgColor = TExcelColor::FromArgbValue(0xFFFFC7CE);
    cellIs->Def->Fill.BgColor = TExcelColor::FromArgbValue(0xFFFFC7CE);
    rules.push_back(cellIs);
    // The formula is written as seen from A1, not from the first cell of the range. On B2:C10 the
    // xlsx file therefore holds B2>5, while the absolute $B$1 of the rule before it is saved
    // unchanged.
    auto expression = TConditionalExpressionRule::Create(2, false, u"=A1>5");
    expression->Def->HasNumberFormat = true;
    expression->Def->NumberFormat = u"0.000";
    rules.push_back(expression);
    // The one flag that is true makes this a bottom rule: it is saved as top10 with bottom=True.
    rules.push_back(TConditionalTopNRule::Create(3, false, 3, true, false));
    rules.push_back(TConditionalContainsTextRule::Create(4, false, u"abc"));
    rules.push_back(TConditionalTimePeriodRule::Create(5, false, TTimePeriod::LastMonth));
    // This one selects cells below the average: it is saved as above=False with std=1, the last
    // argument being the number of standard deviations.
    rules.push_back(TConditionalAboveAverageRule::Create(6, false, true, true, 1));
    rules.push_back(TConditionalDuplicateValuesRule::Create(7, false));
    rules.push_back(TConditionalNotContainsErrorsRule::Create(8, false));
    rules.push_back(Scale(2, 2));
    // The helpers create their rules with priority 1, which the first rule already has, so the
    // colour scale and the icon set get their own places 9 and 10 here.
    rules.back()->Priority = 9;
    auto icons = Icons(TCondFmtIconSet::ThreeArrows, 2);
    icons->Priority = 10;
    rules.push_back(icons);
    // The bar is left without minimum and maximum thresholds, so that the read-back test can see
    // what the workbook fills in for them.
    auto bar = TConditionalDataBarRule::Create(11, u"");
    bar->DataBarDef->MinLength = 10;
    bar->DataBarDef->MaxLength = 90;
    bar->DataBarDef->ShowValue = true;
    bar->DataBarDef->Colors->FillColor = TExcelColor::FromArgbValue(0xFF638EC6);
    rules.push_back(bar);
    return TConditionalFormat::Create({TXlsCellRange::Create(2, 2, 10, 3), TXlsCellRange::Create(12, 2, 12, 3)}, rules,
                                      false);
}

TEST(ConditionalFormatModel, FormatsAreAddedReplacedAndReadBack) {
    TXlsFile file;
    file.NewFileDefault();
    const TConditionalFormat format = EveryKind();
    // The result counts from 0, while GetConditionalFormat and SetConditionalFormat count from 1:
    // the format for which 1 is returned here is read as number 2. Adding an equal format again
    // makes a second entry and does not merge with the first.
    EXPECT_EQ(file.AddConditionalFormat(format), 0);
    EXPECT_EQ(file.AddConditionalFormat(format), 1);
    const TConditionalFormat back = file.GetConditionalFormat(1);
    ASSERT_EQ(back.Rules.size(), format.Rules.size());
    EXPECT_EQ(back.Ranges.size(), 2u);
    EXPECT_EQ(back.Ranges[1].Top, 12);
    // The icon set holds its two thresholds again; the bar without thresholds got automatic ones.
    for (std::size_t i = 0; i + 1 < back.Rules.size(); ++i)
        EXPECT_TRUE(back.Rules[i]->Equals(*format.Rules[i])) << i;
    // The bar is looked at by itself because it doesn't come back equal: its missing thresholds
    // were filled in, and thresholds count in data bar equality. The checked cast gives null for
    // another kind of rule, which the next assertion catches.
    const auto* bar = dynamic_cast<const TConditionalDataBarRule*>(back.Rules[10].get());
    ASSERT_TRUE(bar && bar->DataBarDef->MinValue && bar->DataBarDef->MaxValue);
    EXPECT_EQ(bar->DataBarDef->MinValue->ValueType, TCfvoType::AutoMin);
    EXPECT_EQ(bar->DataBarDef->MaxValue->ValueType, TCfvoType::AutoMax);
    EXPECT_EQ(bar->DataBarDef->MaxValue->Value, u"");
    // Equal looks are stored once.
    const auto* expr = dynamic_cast<const TConditionalExpressionRule*>(back.Rules[1].get());
    ASSERT_TRUE(expr);
    EXPECT_EQ(expr->Formula, u"=A1>5");
    EXPECT_EQ(expr->Def->NumberFormat, u"0.000");

    auto replaced = TConditionalFormat::Create({TXlsCellRange::Create(1, 1, 1, 1)},
                                               {TConditionalContainsBlanksRule::Create(1, false)}, false);
    // Two formats exist, so 2 replaces the last one. Number 3 is refused just below: setting one
    // past the end does not append.
    file.SetConditionalFormat(2, replaced);
    EXPECT_TRUE(file.GetConditionalFormat(2).Rules[0]->Equals(*replaced.Rules[0]));
    EXPECT_ENGINE_ERROR(file.SetConditionalFormat(3, replaced), TEngineError::ParameterOutOfRange);
    EXPECT_ENGINE_ERROR(file.GetConditionalFormat(0), TEngineError::ParameterOutOfRange);
    // The range check comes before the validation; invalid formats change nothing.
    replaced.Ranges = {TXlsCellRange::CreateNull()};
    EXPECT_ENGINE_ERROR(file.AddConditionalFormat(replaced), TEngineError::InvalidRange);
    replaced.Ranges = {TXlsCellRange::Create(1, 1, 1, 1)};
    replaced.Rules[0]->Priority = 0;
    // A plain try block is used because the message is checked as well as the error code. FAIL
    // ends the test if the call returns normally.
    try {
        file.AddConditionalFormat(replaced);
        FAIL();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::ConditionalFormatInvalid);
        // The exception carries the text that belongs to validation code 9, the one for a priority
        // of 0, so a caller learns which check failed.
        EXPECT_EQ(ToUtf8(e.Message()), ToUtf8(GetCondFmtErrorText(9)));
    }
    // Still the two formats added at the start: the replacement kept the count, and neither
    // refused add left an entry behind.
    EXPECT_EQ(file.GetConditionalFormatCount(), 2);
}

TEST(ConditionalFormatModel, AddedFormatsAreSavedInBothFormats) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    TXlsFile file;
    file.NewFileDefault();
    file.AddConditionalFormat(EveryKind());
    const fs::path xlsx = folder.Path / "added.xlsx";
    const fs::path xls = folder.Path / "added.xls";
    // The two calls differ just in the extension of the path, which decides between xlsx and xls.
    file.SaveFileDefault(ToUtf16(xlsx.string()));
    file.SaveFileDefault(ToUtf16(xls.string()));
    const std::string dump = CfModelDump("cf_dump.py", xlsx);
    // Fragments are looked for anywhere in the dump, and the number before the ranges is the
    // rule's priority. The icon set shows three thresholds although the model holds two: saving
    // puts 0 percent ahead of the two of 50, since the file wants one for each of the 3 icons.
    for (const char* line : {"1 B2:C10 B12:C12 cellIs op=between",
                             "f=['2', '$B$1']",
                             "font(b=True",
                             "fill(FFFFC7CE)",
                             "2 B2:C10 B12:C12 expression",
                             "f=['B2>5']",
                             "num(0.000)",
                             "3 B2:C10 B12:C12 top10",
                             "bottom=True",
                             "4 B2:C10 B12:C12 containsText op=containsText text=abc",
                             "5 B2:C10 B12:C12 timePeriod",
                             "period=lastMonth",
                             "6 B2:C10 B12:C12 aboveAverage",
                             "above=False std=1",
                             "7 B2:C10 B12:C12 duplicateValues",
                             "8 B2:C10 B12:C12 notContainsErrors",
                             "9 B2:C10 B12:C12 colorScale",
                             "10 B2:C10 B12:C12 iconSet",
                             "icons(3Arrows,None,[('percent', 0.0), ('percent', 50.0), ('percent', 50.0)])",
                             "11 B2:C10 B12:C12 dataBar"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    // Our xls of it reads back with every rule of the format.
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(xls.string()));
    // All eleven rules must come back inside one format and not be split over several, although
    // xls keeps them in different kinds of records.
    ASSERT_EQ(back.GetConditionalFormatCount(), 1);
    const TConditionalFormat read = back.GetConditionalFormat(1);
    ASSERT_EQ(read.Rules.size(), 11u);
    // For xls just the kind and the order of the rules are compared. EveryKind builds the same
    // list on each call, so index i means the same rule on both sides.
    for (std::size_t i = 0; i < read.Rules.size(); ++i)
        EXPECT_EQ(read.Rules[i]->Kind, EveryKind().Rules[i]->Kind) << i;
}

TEST(ConditionalFormatModel, ThemeColoursOfLooksSurviveXlsRuleRecords) {
    // A look with a number format goes to a CF12 record, whose differential
    // format carries theme colours and tints beside the palette ones.
    TempFolder folder;
    const fs::path xls = folder.Path / "theme.xls";
    auto rule = TConditionalExpressionRule::Create(1, false, u"=A1>1");
    rule->Def->HasNumberFormat = true;
    rule->Def->NumberFormat = u"0.0";
    rule->Def->ApplyFill = TCondFmtApplyFill::CreateAll(true);
    rule->Def->Fill.Pattern = TDvrPatternStyle::Solid;
    rule->Def->Fill.FgColor = TExcelColor::FromThemeWithTint(TThemeColor::Accent2, 0.4);
    rule->Def->Fill.BgColor = TExcelColor::FromThemeWithTint(TThemeColor::Accent2, 0.4);
    // The font gets a plain RGB colour beside the theme colours of the fill, so one look shows
    // that both sorts come back as what they were.
    rule->Def->ApplyFont.Color = true;
    rule->Def->Font.Color = TExcelColor::FromArgbValue(0xFF123456);
    {
        // The writing workbook is gone before the file is opened again, so what is read below
        // comes from the file.
        TXlsFile file;
        file.NewFileDefault();
        file.AddConditionalFormat(TConditionalFormat::Create({TXlsCellRange::Create(1, 1, 4, 1)}, {rule}, false));
        file.SaveFileDefault(ToUtf16(xls.string()));
    }
    TXlsFile back;
    back.OpenFileDefault(ToUtf16(xls.string()));
    ASSERT_EQ(back.GetConditionalFormatCount(), 1);
    const auto* read = dynamic_cast<const TConditionalExpressionRule*>(back.GetConditionalFormat(1).Rules[0].get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Def->NumberFormat, u"0.0");
    const TExcelColor fill = read->Def->Fill.FgColor;
    // The colour must still be a theme reference, not the RGB value it resolves to, or it would no
    // longer follow a change of the theme.
    EXPECT_EQ(fill.ColorType, TColorType::Theme);
    EXPECT_EQ(fill.Theme, TThemeColor::Accent2);
    // The tint need not come back bit for bit: any value within 0.0001 of 0.4 passes.
    EXPECT_NEAR(fill.Tint, 0.4, 1e-4);
    EXPECT_EQ(read->Def->Font.Color.ColorType, TColorType::RGB);
    EXPECT_TRUE(read->Def->Font.Color == TExcelColor::FromArgbValue(0xFF123456));
}

TEST(ConditionalFormatModel, ExtensionListFormatsAndValidationsSurviveXlsx) {
    // Data bars of the 2010 form (their settings live in the extension list,
    // linked by id to the sheet body's rule) and validations of every type.
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path saved = folder.Path / "saved.xlsx";
    {
        TXlsFile file;
        // The file is loaded and saved with no edit between, so any difference in the dumps comes
        // from reading or writing.
        file.OpenFileDefault(ToUtf16(CfModelFixture("cf_x14.xlsx").string()));
        file.SaveFileDefault(ToUtf16(saved.string()));
    }
    const std::string before = CfModelDump("x14_dump.py", CfModelFixture("cf_x14.xlsx"));
    // These two checks make sure that the script sees the extension content in the source file.
    // Without them, two dumps that both lack it would compare equal and prove nothing.
    ASSERT_NE(before.find("x14 A1:A10 dataBar"), std::string::npos) << before;
    ASSERT_NE(before.find("dv ['F1:F5', 'H1:H2']"), std::string::npos) << before;
    EXPECT_EQ(CfModelDump("x14_dump.py", saved), before);
}

TEST(ConditionalFormatModel, ValidationsFromXlsxSurviveXls) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path xls = folder.Path / "ours.xls";
    const fs::path back = folder.Path / "back.xlsx";
    // The conversions form a chain, xlsx to xls and then that xls to xlsx. Each step uses a new
    // workbook, so the second one knows just what the xls file holds. The order matters, as the
    // second step opens the file that the first one saves.
    for (const auto& [from, to] : {std::pair{CfModelFixture("cf_x14.xlsx"), xls}, std::pair{xls, back}}) {
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(from.string()));
        file.SaveFileDefault(ToUtf16(to.string()));
    }
    auto validations = [](const std::string& dump) {
        std::string out;
        // Collects the dump's validation lines. After the first hit the search includes the line
        // break, so later pieces start with one and blank lines appear between them; both sides
        // are built the same way, so this doesn't disturb the comparison. A last line without a
        // break is taken to the end of the text.
        for (std::size_t at = dump.find("dv "); at != std::string::npos; at = dump.find("\ndv ", at + 1))
            out += dump.substr(at, dump.find('\n', at + 1) - at) + "\n";
        return out;
    };
    // xls validation formulas hold no reference to another sheet: that list keeps its place with #N/A.
    auto otherSheetList = [](std::string dump, const char* formula) {
        // Replaces the first occurrence and works on its own copy of the text. If the formula
        // isn't there the text comes back unchanged, which is why the caller asserts its presence
        // first.
        const std::size_t at = dump.find(formula);
        if (at != std::string::npos) dump.replace(at, std::strlen(formula), "#N/A");
        return dump;
    };
    const std::string before = validations(CfModelDump("x14_dump.py", CfModelFixture("cf_x14.xlsx")));
    ASSERT_NE(before.find("Lists!$A$1:$A$10"), std::string::npos) << before;
    EXPECT_EQ(validations(CfModelDump("x14_dump.py", back)), otherSheetList(before, "Lists!$A$1:$A$10"));
}

} // namespace
