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

using namespace sorvelin::engine;

namespace {

// Rows of a UTF-8 CSV file with "..." quoting.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> row;
        std::string field;
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quoted) {
                if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    field += c;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                row.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        row.push_back(field);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

TEST(NumberFormatFixture, MatchesTheOutsideRenderer) {
    const auto rows = ReadCsv(std::string(SORVELIN_FIXTURES) + "/engine/numfmt/numfmt.csv");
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
