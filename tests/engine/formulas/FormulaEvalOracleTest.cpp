// The evaluator against LibreOffice as an outside oracle: the fixture holds
// the input cells, over 700 formulas of every function family and the values
// LibreOffice computed for them (tests/fixtures/engine/formulas/eval, made by
// make_eval_oracle.py). Each formula is parsed with the engine's parser,
// evaluated in an in-memory workbook and compared; numbers agree within 1e-9
// relative. The disagreements that remain are listed below with their reason.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/formulas/eval/EvalCoerce.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/DescribeValue.h"
#include "tests/support/EvalTestBook.h"

namespace sorvelin::engine::test {
namespace {

// Formula text -> why our value differs from LibreOffice's.
const std::map<std::string, std::string>& KnownDisagreements() {
    // Filled on the first call and returned by reference afterwards. The key is the formula text
    // after unescaping and must match the fixture character for character, so a changed space or
    // quote turns the entry into an unexpected disagreement.
    static std::map<std::string, std::string> known;
    if (!known.empty()) return known;
    // The rule each disagreement follows, with its clause of ECMA-376 Part 1
    // (§18.17.7 holds the definitions of the worksheet functions).
    const std::string booleansInRanges =
        "logical values in a reference are ignored by the function (§18.17.7, the function's definition; TYPE: a "
        "logical value is type 4); LibreOffice stores booleans as the numbers 1 and 0";
    // Shared by entries whose argument lies outside what the function accepts: COMBIN(3,5) chooses
    // 5 out of 3, LARGE(A1:A10,11) wants the eleventh of ten cells, and DEC2BIN(512) is one past
    // the largest value, 511.
    const std::string numError = "the function's definition gives #NUM! for this argument (§18.17.7); LibreOffice "
                                 "writes its invalid-argument error, which becomes #VALUE! in the file";
    // Only the keys take part in the comparison; the texts record for the reader which rule our
    // value follows. An entry belongs here when that rule supports our result, not merely to quiet
    // a failing formula.
    known = {
        {"=TYPE(TRUE)", booleansInRanges},
        {"=SUM(C1:C10)", booleansInRanges},
        {"=PRODUCT(C1:C10)", booleansInRanges},
        {"=COUNT(C1:C10)", booleansInRanges},
        {"=COUNTIF(C1:C10,TRUE)", booleansInRanges},
        {"=AVERAGE(C1:C10)", booleansInRanges},
        {"=SUBTOTAL(2,C1:C10)", booleansInRanges},
        {"=TEXTJOIN(\",\",TRUE,C1:C10)",
         "§18.17.7 TEXTJOIN: the texts of the values, TRUE as \"TRUE\"; " + booleansInRanges},
        {"=TEXTJOIN(\"-\",FALSE,C1:C5)",
         "§18.17.7 TEXTJOIN: the texts of the values, TRUE as \"TRUE\"; " + booleansInRanges},
        {"=TRUE&\"\"", "§18.17.2 (the & operator converts a logical value to \"TRUE\"/\"FALSE\"); LibreOffice "
                       "converts the number 1"},
        {"=1=TRUE", "§18.17.2 (values of different types never compare equal; logical values sort after numbers and "
                    "text); LibreOffice compares booleans as numbers"},
        {"=0<FALSE", "§18.17.2 (values of different types never compare equal; logical values sort after numbers and "
                     "text); LibreOffice compares booleans as numbers"},
        {"=SUM(\"3\",2)", "§18.17.7 SUM: text representations of numbers typed directly into the arguments are "
                          "counted; LibreOffice rejects them"},
        {"=POWER(-8,1/3)", "§18.17.7 POWER: a negative base with a non-integer power is #NUM!; LibreOffice takes the "
                           "odd root"},
        {"=ATAN2(0,0)", "§18.17.7 ATAN2: both coordinates 0 give #DIV/0!; LibreOffice gives 0"},
        {"=MROUND(10,-3)", "§18.17.7 MROUND: number and multiple of different signs give #NUM!; LibreOffice rounds"},
        {"=SQRT(-1)", numError},
        {"=LN(0)", numError},
        {"=FACT(-1)", numError},
        {"=COMBIN(3,5)", numError},
        {"=ACOSH(0.5)", numError},
        {"=CEILING(2.5,-1)", numError},
        {"=GEOMEAN(A1:A10)", numError},
        {"=LARGE(A1:A10,11)", numError},
        {"=PERCENTILE.EXC(A1:A10,0.01)", numError},
        {"=TIME(0,-1,0)", numError},
        {"=DATEDIF(D1,D3,\"d\")", numError},
        {"=DEC2BIN(512)", numError},
        {"=MODE.SNGL(A1:A10)", "§18.17.7 MODE.SNGL: #N/A when no value repeats; LibreOffice writes its "
                               "invalid-argument error (#VALUE!)"},
        {"=RANK(99,A1:A10)", "§18.17.7 RANK: #N/A when the number is not in the list; LibreOffice writes its "
                             "invalid-argument error (#VALUE!)"},
        {"=VLOOKUP(30,F1:G5,3,FALSE)", "§18.17.7 VLOOKUP: a column index past the table is #REF!; LibreOffice "
                                       "writes its invalid-argument error (#VALUE!)"},
        {"=INDEX(A1:A10,11)", "§18.17.7 INDEX: a row past the range is #REF!; LibreOffice writes its "
                              "invalid-argument error (#VALUE!)"},
        {"=OFFSET(A1,-1,0)", "§18.17.7 OFFSET: a reference off the sheet is #REF!; LibreOffice writes its "
                             "invalid-argument error (#VALUE!)"},
        {"=IRR({-100,-50})", "§18.17.7 IRR: no rate found is #NUM!; LibreOffice gives #N/A"},
        {"=PERCENTRANK(A1:A10,5)", "§18.17.7 PERCENTRANK: the rank has significance digits (0.xxx), cut, not "
                                   "rounded; LibreOffice rounds"},
        {"=PERCENTRANK.INC(A1:A10,4.5,4)", "§18.17.7 PERCENTRANK.INC: the rank has significance digits, cut, not "
                                           "rounded; LibreOffice rounds"},
        {"=CHAR(128)", "§18.17.7 CHAR: the character of the code in the character set of the computer; here the "
                       "Windows ANSI code page (128 is the euro sign), LibreOffice takes Latin-1"},
        {"=1E20&\"\"", "§18.17.2 (a number becomes text as the General format shows it, §18.8.30: 1E+20); "
                       "LibreOffice writes three exponent digits"},
        {"=LEN(TEXT(1/3,\"General\"))", "General shows a number in the eleven characters of a standard column "
                                        "(\"0.333333333\"), as the spreadsheet's own stored TEXT results are; "
                                        "LibreOffice writes 15 digits"},
        {"=DOLLAR(-0.5,1)", "§18.17.7 DOLLAR: the currency format $#,##0.00_);($#,##0.00), negative amounts in "
                            "parentheses; LibreOffice writes a minus sign"},
    };
    return known;
}

// Undoes the fixture's escapes, which keep tabs and newlines inside a value from being taken for
// field and record separators. It must therefore run on single fields after Split, never on the
// whole line. A backslash at the very end of the text has nothing to escape and is kept.
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            // Advancing i here consumes the escaped character too. Two backslashes followed by t
            // thus give one backslash and a plain t, not a backslash and a tab.
            const char c = s[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Cuts a line at its tabs, keeping empty fields between them. An empty line yields no fields, so
// the caller's size checks pass over it.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '\t'))
        parts.push_back(part);
    // getline reports no last field when the line ends in a tab. Without this, a formula whose
    // expected value is empty would have five fields instead of six and be skipped without notice.
    if (!line.empty() && line.back() == '\t') parts.push_back("");
    return parts;
}

// Compares our value with the fixture's kind and text. Kind n is compared with a tolerance, z
// accepts either form of an empty result, and any other kind needs an exact match with
// DescribeValue, so the fixture's kind letters must equal the prefixes that function writes.
bool Agrees(const TCellValue& ours, const std::string& kind, const std::string& value) {
    if (kind == "n") {
        // A logical value or a text never passes for a number here, even if it would convert to
        // the same one.
        if (ours.Kind() != TCellValueKind::Number && ours.Kind() != TCellValueKind::DateTime) return false;
        const double a = ours.AsNumber(), b = std::stod(value);
        // The relative bound scales with the larger value: near 1000000 a difference of about
        // 0.001 passes. Around zero it shrinks to almost nothing, so 1e-17 against 0 would fail
        // without the absolute bound of 1e-15. A NaN fails both comparisons and so disagrees.
        return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)) || std::fabs(a - b) < 1e-15;
    }
    // An empty result is stored as 0 by a formula; LibreOffice keeps an empty text.
    if (kind == "z") return test::DescribeValue(ours) == "s:" || test::DescribeValue(ours) == "n:0";
    return test::DescribeValue(ours) == kind + ":" + value;
}

// Runs in stages that depend on their order: read the whole fixture, place the input cells, enter
// the formulas, recalculate once, then compare. Disagreements are gathered and reported together,
// so one run shows them all.
TEST(FormulaEvalOracleTest, AgreesWithLibreOffice) {
    std::ifstream in(std::string(SORVELIN_FIXTURES) + "/engine/formulas/eval/eval_oracle.txt");
    ASSERT_TRUE(in) << "fixture missing";
    TEvalTestBook book;
    // Functions the function table does not hold come as user-defined calls, as files bring them.
    book.AddsUnknownNames = true;
    // Parsed starts out true and is cleared when the engine's parser rejects the text, which lets
    // the comparison tell a rejected formula from a computed one.
    struct TFormula {
        std::int32_t Row, Col;
        std::string Text, Kind, Value;
        bool Parsed;
    };
    std::vector<TFormula> formulas;
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> p = Split(line);
        // An input line is I, sheet, row, column, kind, value; a formula line is F, row, column,
        // text, kind, value. Lines of other shapes are ignored.
        if (p.size() >= 6 && p[0] == "I") {
            const std::string v = Unescape(p[5]);
            TCellValue value;
            if (p[4] == "n")
                value = TCellValue(std::stod(v));
            else if (p[4] == "b")
                value = TCellValue(v == "TRUE");
            else
                value = TCellValue(ToUtf16(v));
            // Input lines name their own sheet, whereas the formulas all go to sheet 1.
            book.Set(std::stoi(p[1]), std::stoi(p[2]), std::stoi(p[3]), value);
        } else if (p.size() >= 6 && p[0] == "F") {
            formulas.push_back({std::stoi(p[1]), std::stoi(p[2]), Unescape(p[3]), p[4], Unescape(p[5]), true});
        }
    }
    // Since unrecognised lines are skipped silently, a damaged or truncated fixture could
    // otherwise pass with hardly any formulas compared.
    ASSERT_GE(formulas.size(), 500u);
    std::vector<std::string> parseFailures;
    for (TFormula& f : formulas) {
        try {
            // A rejected formula only marks its own entry, so the rest are still entered and
            // checked.
            book.SetFormula(1, f.Row, f.Col, ToUtf16(f.Text));
        } catch (const std::exception&) {
            f.Parsed = false;
        }
    }
    // Comes after every formula is in place, so a formula may refer to a cell that appears later
    // in the fixture.
    book.Recalculate();
    std::vector<std::string> unexpected;
    std::int32_t agreed = 0;
    for (const TFormula& f : formulas) {
        const bool known = KnownDisagreements().count(f.Text) > 0;
        // A rejected formula gets a recognisable text in place of a value, which then appears in
        // the report as our result.
        const TCellValue ours = f.Parsed ? book.Value(1, f.Row, f.Col) : TCellValue(u"(parse error)");
        if (Agrees(ours, f.Kind, f.Value)) {
            ++agreed;
            // Agreement on a listed formula does not fail the test; the message points to an entry
            // that may no longer be needed.
            if (known) std::printf("now agrees: %s\n", f.Text.c_str());
            continue;
        }
        // A listed formula is excused whatever value we computed, since the table holds reasons
        // and not expected results.
        if (known) continue;
        unexpected.push_back(f.Text + "  ours " + test::DescribeValue(ours) + "  LibreOffice " + f.Kind + ":" +
                             f.Value);
    }
    std::string report;
    for (const std::string& u : unexpected)
        report += u + "\n";
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " disagreements (" << agreed << " agree):\n" << report;
}

} // namespace
} // namespace sorvelin::engine::test
