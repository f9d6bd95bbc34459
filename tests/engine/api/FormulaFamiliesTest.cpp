// Formula families against LibreOffice: an openpyxl workbook of array formulas,
// comparisons and text read as numbers (tests/fixtures/engine/formulas/families,
// made by make_families.py with LibreOffice's values) is opened through the
// workbook object, recalculated and compared cell by cell, the blocks of array
// formulas included. Data tables are checked against LibreOffice in XlsBlocksTest.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/FormatSettings.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/DescribeValue.h"

using namespace sorvelin::engine;

namespace {

struct TExpected {
    std::string Family, Formula, Kind, Value;
    std::int32_t Row = 0, Col = 0;
};

std::vector<TExpected> ReadFixture() {
    std::ifstream in(std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "formulas" / "families" / "families.txt");
    std::vector<TExpected> cells;
    std::string line, family, formula;
    while (std::getline(in, line)) {
        std::vector<std::string> p;
        std::stringstream ss(line);
        std::string part;
        while (std::getline(ss, part, '\t'))
            p.push_back(part);
        if (line.back() == '\t') p.push_back("");
        if (p.size() >= 7 && p[0] == "F") {
            family = p[1];
            formula = p[6];
        } else if (p.size() >= 5 && p[0] == "V") {
            cells.push_back({family, formula, p[3], p[4], std::stoi(p[1]), std::stoi(p[2])});
        }
    }
    return cells;
}

std::string DescribeFamilyValue(const TCellValue& v) {
    return test::DescribeValue(v);
}

bool Agrees(const TCellValue& ours, const TExpected& e) {
    if (e.Kind == "n") {
        if (ours.Kind() != TCellValueKind::Number) return false;
        const double a = ours.AsNumber(), b = std::stod(e.Value);
        return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b)) || std::fabs(a - b) < 1e-15;
    }
    return DescribeFamilyValue(ours) == e.Kind + ":" + e.Value;
}

void CheckFamily(const std::string& family) {
    SetCurrentCulture(u"en-US", TFormatSettings::DefaultCurrent());
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(
        (std::filesystem::path(SORVELIN_FIXTURES) / "engine" / "formulas" / "families" / "families.xlsx").string()));
    // openpyxl stores no results: every value below is the engine's own.
    file.Recalc(true);
    std::int32_t checked = 0;
    for (const TExpected& e : ReadFixture()) {
        if (e.Family != family) continue;
        ++checked;
        const TCellValue v = file.GetCellValueNoXF(e.Row + 1, e.Col + 1);
        ASSERT_TRUE(v.IsFormula()) << e.Formula;
        const TCellValue ours = TCellValue::FromSingleFormulaValue(v.AsFormula().Result);
        EXPECT_TRUE(Agrees(ours, e)) << e.Formula << " at row " << e.Row + 1 << " col " << e.Col + 1 << ": ours "
                                     << DescribeFamilyValue(ours) << ", LibreOffice " << e.Kind << ":" << e.Value;
    }
    EXPECT_GT(checked, 10) << family;
}

} // namespace

// IF, IFERROR and IFNA element by element, ROW and COLUMN of several cells, the
// *IF functions with several criteria, and blocks keeping the result's shape.
TEST(FormulaFamilies, ArraysAgreeWithLibreOffice) {
    CheckFamily("arrays");
}

// Numbers equal in their first 15 significant digits compare equal.
TEST(FormulaFamilies, ComparisonsAgreeWithLibreOffice) {
    CheckFamily("comparisons");
}

// Money text of the current culture reads as a number: currency symbol,
// thousands separators, parentheses for negatives.
TEST(FormulaFamilies, TextToNumberAgreesWithLibreOffice) {
    CheckFamily("coercion");
}
