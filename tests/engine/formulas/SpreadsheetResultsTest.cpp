// Results the spreadsheet gives, taken from its documentation and from results it stored
// in its own files: the 1900 date serials, the short forms of ROMAN, truth values from
// texts, ADDRESS with a book, INDIRECT of whole rows and columns, ranges met from another
// sheet, CODE in the Windows character set, and formulas the evaluator cannot compute keeping
// their stored results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/formulas/eval/EvalCoerce.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/TodayOverride.h"
#include "tests/support/EvalTestBook.h"

namespace sorvelin::engine::test {
namespace {

std::string ShowResult(const TEvalValue& v) {
    std::u16string text;
    switch (v.Kind) {
    case TEvalKind::Number:
        text = EvalNumberToText(v.Num);
        break;
    case TEvalKind::Text:
        text = u"\"" + std::u16string(v.Str) + u"\"";
        break;
    case TEvalKind::Bool:
        text = v.Num != 0 ? u"TRUE" : u"FALSE";
        break;
    case TEvalKind::Error:
        text = EvalErrorText(v.Err);
        break;
    default:
        text = u"(other)";
    }
    std::string out;
    for (char16_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

TEST(SpreadsheetResultsTest, FunctionsGiveTheSpreadsheetsResults) {
    TEvalTestBook book;
    // A1:A3 = 1, 2, 3; B1 = 0 (a match type or flag read from a cell); Sheet2!A1:A3 = 10, 20, 30.
    for (std::int32_t r = 0; r < 3; ++r) {
        book.Set(1, r, 0, static_cast<double>(r + 1));
        book.Set(2, r, 0, static_cast<double>(10 * (r + 1)));
    }
    book.Set(1, 0, 1, 0.0);
    book.Set(1, 1, 1, false);
    book.Set(1, 2, 1, u"=2");
    book.Set(1, 0, 6, u"a"); // G1, with H1 empty
    const struct {
        const char16_t* Formula;
        const char* Expected;
    } cases[] = {
        // The 1900 system counts a 29 February 1900.
        {u"=DATE(1900,2,29)", "60"},
        {u"=DATE(1900,1,22222)", "22222"},
        {u"=DATE(1900,3,1)", "61"},
        {u"=DATE(1900,3,0)", "60"},
        {u"=DATE(1900,1,0)", "0"},
        // ROMAN's five forms, TRUE the classic one and FALSE the simplest.
        {u"=ROMAN(499,0)", "\"CDXCIX\""},
        {u"=ROMAN(499,1)", "\"LDVLIV\""},
        {u"=ROMAN(499,2)", "\"XDIX\""},
        {u"=ROMAN(499,3)", "\"VDIV\""},
        {u"=ROMAN(499,4)", "\"ID\""},
        {u"=ROMAN(499,TRUE)", "\"CDXCIX\""},
        {u"=ROMAN(499,FALSE)", "\"ID\""},
        {u"=ROMAN(1999,1)", "\"MLMVLIV\""},
        {u"=ROMAN(1,5)", "#VALUE!"},
        // A direct text is read as a truth value or a number (Excel stored TRUE for AND("1",1)).
        {u"=AND(\"1\",1)", "TRUE"},
        {u"=AND(A1,A2,\"1\")", "TRUE"},
        {u"=AND(\"TRUE\",0)", "FALSE"},
        {u"=OR(\"0\",0)", "FALSE"},
        {u"=AND(\"abc\",1)", "#VALUE!"},
        // An empty cell of a reference is passed over, an empty result is FALSE.
        {u"=AND(TRUE,D1)", "TRUE"},
        {u"=AND(TRUE,VLOOKUP(\"a\",G1:H1,2,FALSE))", "FALSE"},
        {u"=VLOOKUP(D1,A1:A3,0)", "#N/A"},
        // A search by range that meets the value looked up ends at the last of the equal values
        // that follow it, however the rest is ordered.
        {u"=LOOKUP(33,{33,33,33,33,33,33,5,33,100,33},{0,1,2,3,4,5,6,7,8,9})", "5"},
        {u"=MATCH(33,{33,33,33,33,100,33,33,33,33,33},1)", "4"},
        // MATCH looks for a text with wildcards as a pattern whatever the match type.
        {u"=MATCH(\"?\",{\"ab\",\"b\",\"c\"},1)", "2"},
        {u"=MATCH(\"b*\",{\"c\",\"bd\",\"a\"},-1)", "2"},
        // An argument left empty is 0 or FALSE: an exact search.
        {u"=MATCH(2.5,A1:A3,)", "#N/A"},
        {u"=VLOOKUP(2.5,A1:A3,1,)", "#N/A"},
        {u"=VLOOKUP(2.5,A1:A3,1)", "2"},
        // A text with a character no date is written with is no date.
        {u"=VALUE(\"1*2\")", "#VALUE!"},
        {u"=VALUE(\"1-2\")>0", "TRUE"},
        // Nor is a text of numbers parted by spaces, an operator or points where dates take
        // slashes; a month name with its day and year is one.
        {u"=VALUE(\"5 3\")", "#VALUE!"},
        {u"=VALUE(\"5 > 3\")", "#VALUE!"},
        {u"=DATEVALUE(\"220 02\")", "#VALUE!"},
        {u"=DATEVALUE(\"3.5.2026\")", "#VALUE!"},
        {u"=TIMEVALUE(\"9:30-10:00\")", "#VALUE!"},
        {u"=DATEVALUE(\"May 5, 2026\")", "46147"},
        // Match type, range-lookup flag and criterion read from cells.
        {u"=MATCH(2,A1:A3,B1)", "2"},
        {u"=VLOOKUP(2.5,A1:A3,1,B2)", "#N/A"},
        {u"=COUNTIF(A1:A3,B3)", "1"},
        // A book in the sheet text is no reason for quotes.
        {u"=ADDRESS(2,3,1,FALSE,\"[Book1]Sheet1\")", "\"[Book1]Sheet1!R2C3\""},
        {u"=ADDRESS(2,3,3,TRUE,\"[Book1]Sheet1\")", "\"[Book1]Sheet1!$C2\""},
        {u"=ADDRESS(2,3,3,TRUE,\"[Book1]My sheet\")", "\"'[Book1]My sheet'!$C2\""},
        // Whole rows and columns, the R1C1 flag from a cell, a range of two INDIRECT results.
        {u"=SUM(INDIRECT(\"A:A\"))", "6"},
        {u"=ROWS(INDIRECT(\"2:3\"))", "2"},
        {u"=COLUMNS(INDIRECT(\"B:D\"))", "3"},
        {u"=INDIRECT(\"R2C1\",B2)", "2"},
        {u"=SUM(INDIRECT(\"A1\"):INDIRECT(\"A3\"))", "6"},
        {u"=ROWS(INDIRECT(\"A2\"):INDIRECT(\"A3\"))", "2"},
        {u"=INDIRECT(\"A:A\")", "1"}, // a whole column meets the formula's row
        {u"=INDIRECT(\"A:3\")", "#REF!"},
        // INDEX takes an array expression whole, also outside an array formula.
        {u"=INDEX(A1:A3*2,3)", "6"},
        {u"=INDEX((A1:A3)^2,2,1)", "4"},
        {u"=MATCH(1,INDEX((A1:A3>1)*(A1:A3<3),0),0)", "2"},
        // CODE gives the code in the Windows character set, as CHAR takes it; a character the
        // set lacks is the "?" it becomes there.
        {u"=CODE(\"\u20AC\")", "128"},
        {u"=CODE(CHAR(150))", "150"},
        {u"=CODE(UNICHAR(8800))", "63"},
        {u"=CODE(\"A\")", "65"},
        {u"=CODE(\"\u00F0\")", "240"},
        {u"=CHAR(240)=\"\u00F0\"", "TRUE"},
        // Cash flows without an inflow lose everything; without an outflow there is no return.
        {u"=MIRR({-10000,-3400,-6500,-1000},0.07,0.01)", "-1"},
        {u"=MIRR({10000,3400},0.07,0.01)", "#DIV/0!"},
        // Of x variables that make each other up (a single observation), the largest stays in the fit.
        {u"=SUM(TREND(5,{1;4;2},{1;2;3},FALSE))", "2.5"},
        // IF with one condition gives its branch whole; inside SUM an array condition chooses item by item.
        {u"=COLUMNS(IF(TRUE,A1:B1,{5,6,7,8}))", "2"},
        {u"=SUM(IF({1,0,1}>0,1,0))", "2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShowResult(book.Evaluate(c.Formula, 1, 0, 5)), c.Expected)
            << std::string(c.Expected) << " for case " << &c - cases;
}

// Results that depend on where and when the spreadsheet calculated, as a German Excel stored them
// (poi__61495-test.xlsm) and as one stored them on 14 May 2020 (poi__63819.xls).
TEST(SpreadsheetResultsTest, CultureAndDayOfTheCalculation) {
    TEvalTestBook book;
    book.Set(1, 0, 0, 67.1);
    book.Set(1, 1, 0, 68.2);
    book.Set(1, 2, 0, 43965.0); // 14 May 2020
    const TDevuRerFormatSettings& before = TDevuRerFormatSettings::Current();
    const std::u16string name = before.LocaleName();
    const TFormatSettings settings = before.Settings();
    ASSERT_TRUE(SetCurrentCulture(u"de-DE"));
    const struct {
        const char16_t* Formula;
        const char* Expected;
    } german[] = {
        // The format is read in the user's language: "." groups thousands, "," marks decimals.
        {u"=TEXT(A1,\"00.00\")", "\"0.067\""},
        {u"=TEXT(A2,\"00,00\")", "\"68,20\""},
        // A date format keeps its points.
        {u"=TEXT(A3,\"dd.mm.yyyy\")", "\"14.05.2020\""},
    };
    for (const auto& c : german)
        EXPECT_EQ(ShowResult(book.Evaluate(c.Formula, 1, 0, 5)), c.Expected) << "case " << &c - german;
    SetCurrentCulture(name, settings);
    EXPECT_EQ(ShowResult(book.Evaluate(u"=TEXT(A2,\"00,00\")", 1, 0, 5)), "\"0,068\"");
    // A date without its year is of the year the spreadsheet calculated in.
    const TTodayOverride day(43965.0);
    EXPECT_EQ(ShowResult(book.Evaluate(u"=DATEVALUE(\"FEB-01\")", 1, 0, 5)), "43862");
    EXPECT_EQ(ShowResult(book.Evaluate(u"=DATEVALUE(\"2/1\")", 1, 0, 5)), "43862");
}

TEST(SpreadsheetResultsTest, RangesOfAnotherSheetMeetTheFormulasRowOrColumn) {
    TEvalTestBook book;
    for (std::int32_t r = 0; r < 3; ++r)
        book.Set(2, r, 0, static_cast<double>(10 * (r + 1)));
    // As in a workbook whose C10 holds =OTHER!B10:B23: the row of the formula picks the cell.
    EXPECT_EQ(ShowResult(book.Evaluate(u"=Sheet2!A1:A3+0", 1, 1, 5)), "20");
    EXPECT_EQ(ShowResult(book.Evaluate(u"=Sheet2!A1:A3+0", 1, 5, 5)), "#VALUE!");
    // A block of rows and columns meets the formula's cell when it spans both its row and column.
    EXPECT_EQ(ShowResult(book.Evaluate(u"=Sheet2!A1:B3+0", 1, 1, 0)), "20");
    EXPECT_EQ(ShowResult(book.Evaluate(u"=Sheet2!A1:B3+0", 1, 1, 5)), "#VALUE!");
}

TEST(SpreadsheetResultsTest, WhatCannotBeEvaluatedKeepsItsStoredResult) {
    TEvalTestBook book;
    book.AddsUnknownNames = true;
    book.SetFormula(1, 0, 0, u"=1+NOSUCHFUNCTION(2)");
    book.Cells[{1, 0, 0}].Value = 7.0; // what the file stored
    book.SetFormula(1, 1, 0, u"=A1*2");
    book.Recalculate();
    EXPECT_EQ(book.Value(1, 0, 0).AsNumber(), 7);
    EXPECT_EQ(book.Value(1, 1, 0).AsNumber(), 14);
    ASSERT_EQ(book.Reported.size(), 1u);
    EXPECT_EQ(book.Reported[0], std::make_pair(1, std::u16string(u"NOSUCHFUNCTION")));
}

// A database of the spreadsheet's own tests of DGET, with the results it stored: a tilde
// escapes only "*" and "?" there, and a criterion of "" (a formula's empty text) finds
// every text, an empty one too, but no empty cell and no number.
TEST(SpreadsheetResultsTest, DatabaseCriteriaReadAsTheSpreadsheetReadsThem) {
    TEvalTestBook book;
    // A1:B6: name, value.
    const std::u16string names[] = {u"name", u"Huey", u"Dewey", u"Louie", u"Donald", u"Scrooge"};
    for (std::int32_t r = 0; r < 6; ++r)
        book.Set(1, r, 0, names[r]);
    book.Set(1, 0, 1, u"value");
    book.Set(1, 1, 1, u"cap~");
    book.Set(1, 2, 1, u"cap?");
    book.Set(1, 3, 1, u"cap*");
    book.SetFormula(1, 4, 1, u"=\"\""); // Donald: an empty text; Scrooge: an empty cell
    book.Set(1, 6, 0, u"Zero");
    book.Set(1, 6, 1, 0.0);
    // Criteria: D1:D2 "=cap~~", E1:E2 "=cap~?", F1:F2 "=cap~*", G1:H2 name Donald and "",
    // I1:J2 name Scrooge and "", K1:L2 name Zero and "".
    const struct {
        std::int32_t Col;
        const char16_t* Name;
        const char16_t* Value;
    } criteria[] = {{3, nullptr, u"=cap~~"}, {4, nullptr, u"=cap~?"},  {5, nullptr, u"=cap~*"},
                    {6, u"Donald", nullptr}, {8, u"Scrooge", nullptr}, {10, u"Zero", nullptr}};
    for (const auto& c : criteria) {
        if (c.Name) {
            book.Set(1, 0, c.Col, u"name");
            book.Set(1, 1, c.Col, c.Name);
            book.Set(1, 0, c.Col + 1, u"value");
            book.SetFormula(1, 1, c.Col + 1, u"=\"\"");
        } else {
            book.Set(1, 0, c.Col, u"value");
            book.Set(1, 1, c.Col, c.Value);
        }
    }
    const struct {
        const char16_t* Formula;
        const char* Expected;
    } cases[] = {
        {u"=DGET(A1:B6,\"name\",D1:D2)", "#VALUE!"}, // "~~" is two tildes
        {u"=DGET(A1:B6,\"name\",E1:E2)", "\"Dewey\""},  {u"=DGET(A1:B6,\"name\",F1:F2)", "\"Louie\""},
        {u"=DGET(A1:B7,\"name\",G1:H2)", "\"Donald\""}, // "" finds ""
        {u"=DGET(A1:B7,\"name\",I1:J2)", "#VALUE!"},    // but no empty cell
        {u"=DGET(A1:B7,\"name\",K1:L2)", "#VALUE!"},    // nor a number
        {u"=DCOUNTA(A1:B7,\"name\",G1:G2)", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShowResult(book.Evaluate(c.Formula, 1, 20, 0)), c.Expected) << "case " << &c - cases;
    // "" alone, with no name beside it, finds every text of the column: the four caps and "".
    book.SetFormula(1, 1, 12, u"=\"\"");
    book.Set(1, 0, 12, u"value");
    EXPECT_EQ(ShowResult(book.Evaluate(u"=DCOUNTA(A1:B7,\"name\",M1:M2)", 1, 20, 0)), "4");
}

// Computed criteria under a header that names no field: the formula holds for the first
// record as written and moves down a row with each next one; a name that stands for
// nothing reads as the field it spells. From the spreadsheet's stored DGET results.
TEST(SpreadsheetResultsTest, DatabaseComputedCriteria) {
    TEvalTestBook book;
    book.AddsUnknownNames = true;
    const std::u16string names[] = {u"name", u"Huey", u"Dewey", u"Louie", u"Donald", u"Scrooge"};
    const double ages[] = {6, 7, 8, 32, 62};
    for (std::int32_t r = 0; r < 6; ++r) {
        book.Set(1, r, 0, names[r]);
        if (r > 0) book.Set(1, r, 1, ages[r - 1]);
    }
    book.Set(1, 0, 1, u"age");
    book.Set(1, 9, 1, 7.0); // B10
    const struct {
        const char16_t* Criterion;
        const char* Expected;
    } cases[] = {
        {u"=B1<$B$10", "\"Dewey\""}, // the first record meets the header row itself
        {u"=B1<6", "#VALUE!"},
        {u"=age<7", "\"Huey\""},
        {u"=age/4=8", "\"Donald\""},
        {u"=age>7", "#NUM!"}, // three records
        // A computed criterion inside another one is not evaluated (levels would multiply).
        {u"=DGET(A1:B6,\"age\",F21:F22)>0", "#VALUE!"},
    };
    book.Set(1, 20, 5, u"Formula");
    book.SetFormula(1, 21, 5, u"=age=8");
    EXPECT_EQ(ShowResult(book.Evaluate(u"=DGET(A1:B6,\"name\",F21:F22)", 1, 30, 0)), "\"Louie\"");
    for (const auto& c : cases) {
        book.Set(1, 20, 4, u"Formula");
        book.SetFormula(1, 21, 4, c.Criterion);
        EXPECT_EQ(ShowResult(book.Evaluate(u"=DGET(A1:B6,\"name\",E21:E22)", 1, 30, 0)), c.Expected)
            << "case " << &c - cases;
    }
}

// LINEST and LOGEST with their statistics over the spreadsheet's own test data (x = 1..6,
// y = 2, 4, 6, 8, 11, 11): the first cell is the result it stored, the others follow the
// documented definitions (standard errors; r squared and the error of y; F and the
// degrees of freedom; the regression and residual sums of squares).
TEST(SpreadsheetResultsTest, RegressionStatisticsRows) {
    TEvalTestBook book;
    const double ys[] = {2, 4, 6, 8, 11, 11};
    for (std::int32_t i = 0; i < 6; ++i) {
        book.Set(1, 0, i, static_cast<double>(i + 1));
        book.Set(1, 1, i, ys[i]);
    }
    const struct {
        const char16_t* Function;
        double Expected[5][2];
    } fits[] = {
        {u"LINEST",
         {{1.94285714285714, 0.2},
          {0.16659862556700858, 0.6488084316286132},
          {0.9714285714285713, 0.6969320524371696},
          {136, 4},
          {66.05714285714285, 1.942857142857143}}},
        {u"LOGEST",
         {{1.40279065713235, 1.833908820057183},
          {0.05129082045694709, 0.19974904753479936},
          {0.9158702939558562, 0.2145648960223193},
          {43.54563147886377, 4},
          {2.004757901661387, 0.18415237842027474}}},
    };
    for (const auto& fit : fits)
        for (std::int32_t r = 0; r < 5; ++r)
            for (std::int32_t c = 0; c < 2; ++c) {
                const std::u16string formula = u"=INDEX(" + std::u16string(fit.Function) + u"(A2:F2,A1:F1,TRUE,TRUE)," +
                                               char16_t(u'1' + r) + u"," + char16_t(u'1' + c) + u")";
                const TEvalValue v = book.Evaluate(formula, 1, 20, 0);
                ASSERT_EQ(v.Kind, TEvalKind::Number) << r << "," << c;
                EXPECT_NEAR(v.Num, fit.Expected[r][c], 1e-9 * std::max(1.0, std::fabs(fit.Expected[r][c])))
                    << r << "," << c;
            }
    // Without a constant the constant's error is #N/A and the sums run about zero.
    EXPECT_EQ(ShowResult(book.Evaluate(u"=INDEX(LINEST(A2:F2,A1:F1,FALSE,TRUE),2,2)", 1, 20, 0)), "#N/A");
    EXPECT_EQ(ShowResult(book.Evaluate(u"=INDEX(LINEST(A2:F2,A1:F1,FALSE,TRUE),4,2)", 1, 20, 0)), "5");
}

} // namespace
} // namespace sorvelin::engine::test
