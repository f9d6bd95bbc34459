// Values and formats rendered by another program (tests/fixtures/engine/numfmt):
// our text must match its text, except on the rows that say why we differ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/formats/NumberFormat.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/FixtureCsv.h"

using namespace sorvelin::engine;

using sorvelin::engine::fixtures::ParseCsv;
using sorvelin::engine::fixtures::ReadFixtureBytes;

TEST(NumberFormatFixture, MatchesTheOutsideRenderer) {
    const auto rows = ParseCsv(ReadFixtureBytes(std::string(SORVELIN_FIXTURES) + "/engine/numfmt/numfmt.csv"));
    ASSERT_GE(rows.size(), 200u);
    int differing = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        const double x = std::strtod(row[0].c_str(), nullptr);
        const std::u16string format = ToUtf16(row[1]);
        const std::string& expected = row[3].empty() ? row[2] : row[3];
        if (!row[3].empty()) {
            ++differing;
            EXPECT_FALSE(row[4].empty()) << "a row that differs says why: " << row[1];
        }
        const std::u16string shown = TDvrNumberFormat::FormatValueAsText(TCellValue(x), format, nullptr);
        EXPECT_EQ(ToUtf8(shown), expected) << "format [" << row[1] << "] value " << row[0];
    }
    // Most rows agree with the other program.
    EXPECT_LT(differing, static_cast<int>(rows.size()) / 4);
}
