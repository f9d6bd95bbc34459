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

#include "EvalTestBook.h"
#include "engine/formulas/eval/EvalCoerce.h"
#include "engine/foundation/Utf16.h"

namespace sorvelin::engine::test {
namespace {

// Formula text -> why our value differs from LibreOffice's.
const std::map<std::string, std::string>& KnownDisagreements() {
    static const std::map<std::string, std::string> known = {
        {"=TYPE(TRUE)", "LibreOffice keeps booleans as the numbers 1 and 0, so ranges count them as numbers"},
        {"=SUM(C1:C10)", "LibreOffice keeps booleans as the numbers 1 and 0, so ranges count them as numbers"},
        {"=PRODUCT(C1:C10)", "LibreOffice keeps booleans as the numbers 1 and 0, so ranges count them as numbers"},
        {"=COUNT(C1:C10)", "LibreOffice keeps booleans as the numbers 1 and 0, so ranges count them as numbers"},
        {"=COUNTIF(C1:C10,TRUE)", "LibreOffice keeps booleans as the numbers 1 and 0, so ranges count them as numbers"},
        {"=AVERAGE(C1:C10)", "LibreOffice keeps booleans as the numbers 1 and 0, so ranges count them as numbers"},
        {"=SUBTOTAL(2,C1:C10)", "LibreOffice keeps booleans as the numbers 1 and 0, so ranges count them as numbers"},
        {"=TEXTJOIN(\",\",TRUE,C1:C10)",
         "LibreOffice keeps booleans as the numbers 1 and 0, so ranges count them as numbers"},
        {"=TEXTJOIN(\"-\",FALSE,C1:C5)",
         "LibreOffice keeps booleans as the numbers 1 and 0, so ranges count them as numbers"},
        {"=TRUE&\"\"", "LibreOffice keeps booleans as the numbers 1 and 0, so ranges count them as numbers"},
        {"=1=TRUE", "LibreOffice compares booleans as numbers; booleans sort after every number"},
        {"=0<FALSE", "LibreOffice compares booleans as numbers; booleans sort after every number"},
        {"=SUM(\"3\",2)", "a number typed as text directly in the arguments counts; LibreOffice rejects it"},
        {"=POWER(-8,1/3)", "a negative base with a fractional power is #NUM!; LibreOffice takes the odd root"},
        {"=ATAN2(0,0)", "both coordinates 0 is #DIV/0!; LibreOffice gives 0"},
        {"=MROUND(10,-3)", "number and multiple of different signs are #NUM!; LibreOffice rounds"},
        {"=SQRT(-1)", "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is #NUM!"},
        {"=LN(0)", "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is #NUM!"},
        {"=FACT(-1)", "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is #NUM!"},
        {"=COMBIN(3,5)",
         "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is #NUM!"},
        {"=ACOSH(0.5)", "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is #NUM!"},
        {"=CEILING(2.5,-1)",
         "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is #NUM!"},
        {"=GEOMEAN(A1:A10)",
         "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is #NUM!"},
        {"=LARGE(A1:A10,11)",
         "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is #NUM!"},
        {"=PERCENTILE.EXC(A1:A10,0.01)",
         "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is #NUM!"},
        {"=TIME(0,-1,0)",
         "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is #NUM!"},
        {"=DATEDIF(D1,D3,\"d\")",
         "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is #NUM!"},
        {"=DEC2BIN(512)",
         "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is #NUM!"},
        {"=MODE.SNGL(A1:A10)", "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is "
                               "#N/A (no value repeats)"},
        {"=RANK(99,A1:A10)", "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is "
                             "#N/A (the number is not in the list)"},
        {"=VLOOKUP(30,F1:G5,3,FALSE)", "LibreOffice writes its invalid-argument error as #VALUE!; the function's error "
                                       "here is #REF! (column beyond the table)"},
        {"=INDEX(A1:A10,11)", "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is "
                              "#REF! (row beyond the range)"},
        {"=OFFSET(A1,-1,0)", "LibreOffice writes its invalid-argument error as #VALUE!; the function's error here is "
                             "#REF! (above the sheet)"},
        {"=IRR({-100,-50})", "no rate exists, which is #NUM!; LibreOffice gives #N/A"},
        {"=PERCENTRANK(A1:A10,5)", "the rank is cut to the significant digits, not rounded"},
        {"=PERCENTRANK.INC(A1:A10,4.5,4)", "the rank is cut to the significant digits, not rounded"},
        {"=CHAR(128)", "codes 128..159 are those of the Windows ANSI code page (128 is the euro sign)"},
        {"=1E20&\"\"", "numbers become text as General shows them (1E+20); LibreOffice writes three exponent digits"},
        {"=DOLLAR(-0.5,1)", "a negative amount takes the currency format's parentheses"},
    };
    return known;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '\t'))
        parts.push_back(part);
    if (!line.empty() && line.back() == '\t') parts.push_back("");
    return parts;
}

std::string Describe(const TCellValue& v) {
    switch (v.Kind()) {
    case TCellValueKind::Number:
    case TCellValueKind::DateTime: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "n:%.15g", v.AsNumber());
        return buf;
    }
    case TCellValueKind::StringValue:
        return "s:" + ToUtf8(v.ToString());
    case TCellValueKind::Boolean:
        return v.AsBoolean() ? "b:TRUE" : "b:FALSE";
    case TCellValueKind::Error:
        return "e:" + ToUtf8(std::u16string(EvalErrorText(static_cast<std::uint8_t>(v.AsError()))));
    default:
        return "z:";
    }
}

bool Agrees(const TCellValue& ours, const std::string& kind, const std::string& value) {
    if (kind == "n") {
        if (ours.Kind() != TCellValueKind::Number && ours.Kind() != TCellValueKind::DateTime) return false;
        const double a = ours.AsNumber(), b = std::stod(value);
        return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)) || std::fabs(a - b) < 1e-15;
    }
    // An empty result is stored as 0 by a formula; LibreOffice keeps an empty text.
    if (kind == "z") return Describe(ours) == "s:" || Describe(ours) == "n:0";
    return Describe(ours) == kind + ":" + value;
}

TEST(FormulaEvalOracleTest, AgreesWithLibreOffice) {
    std::ifstream in(std::string(SORVELIN_FIXTURES) + "/engine/formulas/eval/eval_oracle.txt");
    ASSERT_TRUE(in) << "fixture missing";
    TEvalTestBook book;
    // Functions the function table does not hold come as user-defined calls, as files bring them.
    book.AddsUnknownNames = true;
    struct TFormula {
        std::int32_t Row, Col;
        std::string Text, Kind, Value;
        bool Parsed;
    };
    std::vector<TFormula> formulas;
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> p = Split(line);
        if (p.size() >= 6 && p[0] == "I") {
            const std::string v = Unescape(p[5]);
            TCellValue value;
            if (p[4] == "n")
                value = TCellValue(std::stod(v));
            else if (p[4] == "b")
                value = TCellValue(v == "TRUE");
            else
                value = TCellValue(ToUtf16(v));
            book.Set(std::stoi(p[1]), std::stoi(p[2]), std::stoi(p[3]), value);
        } else if (p.size() >= 6 && p[0] == "F") {
            formulas.push_back({std::stoi(p[1]), std::stoi(p[2]), Unescape(p[3]), p[4], Unescape(p[5]), true});
        }
    }
    ASSERT_GE(formulas.size(), 500u);
    std::vector<std::string> parseFailures;
    for (TFormula& f : formulas) {
        try {
            book.SetFormula(1, f.Row, f.Col, ToUtf16(f.Text));
        } catch (const std::exception&) {
            f.Parsed = false;
        }
    }
    book.Recalculate();
    std::vector<std::string> unexpected;
    std::int32_t agreed = 0;
    for (const TFormula& f : formulas) {
        const bool known = KnownDisagreements().count(f.Text) > 0;
        const TCellValue ours = f.Parsed ? book.Value(1, f.Row, f.Col) : TCellValue(u"(parse error)");
        if (Agrees(ours, f.Kind, f.Value)) {
            ++agreed;
            if (known) std::printf("now agrees: %s\n", f.Text.c_str());
            continue;
        }
        if (known) continue;
        unexpected.push_back(f.Text + "  ours " + Describe(ours) + "  LibreOffice " + f.Kind + ":" + f.Value);
    }
    std::string report;
    for (const std::string& u : unexpected)
        report += u + "\n";
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " disagreements (" << agreed << " agree):\n" << report;
}

} // namespace
} // namespace sorvelin::engine::test
