#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "grid/CSVFileLoad.h"
#include "grid/CSVText.h"
#include "grid/FileStringList.h"
#include "grid/StringGrid.h"
#include "platform/TextEncoding.h"
#include "tests/support/GridTestSupport.h"

using namespace sorvelin::grid;
using sorvelin::platform::Encoding;
namespace fs = std::filesystem;

namespace {
using sorvelin::testing::Rows;
using sorvelin::testing::U16;

std::u16string CsvU(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
std::string CsvNarrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

class GridCSV : public sorvelin::testing::TTempFolderTest {
protected:
    GridCSV() : TTempFolderTest("sorvelin_csv_") {}
};

// A fresh grid that grows to the file: one column, one row, nothing fixed.
std::unique_ptr<TStringGrid> SmallGrid() {
    auto g = std::make_unique<TStringGrid>();
    g->SetFixedRows(0);
    g->SetFixedCols(0);
    g->SetColCount(1);
    g->SetRowCount(1);
    return g;
}

void ReadText(TStringGrid& g, const std::string& utf8) {
    std::istringstream in(utf8);
    g.LoadFromCSVStream(in);
}

// Fields of a single line read with the grid's settings.
std::vector<std::u16string> Fields(TStringGrid& g, const std::string& line) {
    g.SetColCount(1);
    g.SetRowCount(1);
    g.SetCells(0, 0, u"");
    ReadText(g, line);
    return Rows(g).at(0);
}
} // namespace

TEST(CSVText, FindsTheClosingQuote) {
    struct Case {
        std::u16string s;
        size_t k;
    } cases[] = {
        {u"abc\",x", 4}, {u"a\"\"b\",x", 5}, {u"abc\"", 4}, {u"ab\"\"", 4}, {u"a\"\"\"b", 4},
        {u"a\"\"b", 0},  {u"abc", 0},        {u"", 0},      {u"\"", 1},     {u"\",", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindClosingQuote(u'"', c.s), c.k) << CsvNarrow(c.s);
}

TEST(CSVText, DetectsTheSeparatorFromTwoLines) {
    struct Case {
        std::u16string line1, line2;
        char16_t sep;
    } cases[] = {
        {u"a;b;c", u"1;2;3", u';'},
        {u"x|y|z", u"", u'|'},              // only the third pass finds it
        {u"\"a,b\";c", u"\"x,y\";z", u';'}, // commas inside quotes do not count
        {u"a,b;c;d", u"1,2;3", u','},       // equal counts win over larger ones
        {u"'a,b,c';d", u"'x;y';z,w", u';'}, // single quotes open parts too
        {u"\"open,a;b", u"x,y;z", u','},    // a line ending inside quotes counts all
        {u"a\tb-c", u"1\t2-3", u'\t'},
        {u"plain", u"text", 0},
        // The other candidates only where neither line holds one of the four above, both lines
        // hold it as often, neither starts with it and neither holds it between digits.
        {u"a-b-c", u"x-y-z", u'-'},
        {u"x#y", u"a#b", u'#'},
        {u"a-b-c", u"1-2-3", 0},
        {u"Email", u"john@example.com", 0},
        {u"Amount", u"-12.50", 0},
        {u"-12.50", u"-3", 0},
        {u"#DIV/0!", u"#NAME?", 0},
        {u"Code", u"MOF-18HFN1-MS0W", 0},
        {u"Name", u"&", 0},
        {u"a-b", u"", 0},
        {u"  - one", u"  - two", 0},                // a bullet
        {u"2021-01-01", u"2021-01-01 10:10:10", 0}, // ISO dates
        {u"1-3 May", u"4-6 May", 0},
        {u"Report 2021-01-01", u"a;b;c", u';'},                          // a title over the table
        {u"1,1899-12-31,1900-01-01", u"11,1900-01-10,1900-01-11", u','}, // dates do not beat commas
        {u"a|b-c-d", u"1|2-3-4", u'|'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectCSVSeparator(c.line1, c.line2), c.sep) << CsvNarrow(c.line1);
}

// The block scans against the one-unit-at-a-time scans they replace, on random texts of the
// units that matter (breaks, quotes, separators, high bytes) at every offset and length.
template <class Ch> TLineScan ScanLineOneByOne(std::basic_string_view<Ch> text, size_t from) {
    TLineScan r;
    size_t p = from;
    size_t quotes = 0;
    for (; p < text.size(); ++p) {
        const Ch c = text[p];
        if (c == '\r' || c == '\n') break;
        quotes += c == '"';
        if constexpr (sizeof(Ch) == 1) r.High |= static_cast<unsigned char>(c) >= 0x80;
    }
    r.End = p;
    r.OddQuotes = quotes % 2;
    r.Quotes = quotes > 0;
    return r;
}

TEST(CSVText, BlockScansMatchTheUnitByUnitScans) {
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const char16_t units[] = {u'a', u',', u'"', u'\r', u'\n', u';', u' ', 0x7F, 0x80, 0xE9, 0xFF, 0x2C2C, 0x0D22, 0};
    for (int round = 0; round < 3000; ++round) {
        // Long runs without a break (rare breaks) and texts full of them.
        const size_t n = next() % (round % 3 == 0 ? 300 : 70);
        const uint32_t breakOdds = 1 + next() % 40;
        std::u16string wide;
        for (size_t i = 0; i < n; ++i) {
            char16_t c = units[next() % std::size(units)];
            if ((c == u'\r' || c == u'\n') && next() % breakOdds) c = u'x';
            wide += c;
        }
        std::string narrow;
        for (char16_t c : wide)
            narrow += static_cast<char>(c);
        const size_t from = n ? next() % n : 0;
        const auto same = [](const TLineScan& a, const TLineScan& b) {
            return a.End == b.End && a.OddQuotes == b.OddQuotes && a.Quotes == b.Quotes && a.High == b.High;
        };
        ASSERT_TRUE(same(ScanLine(std::string_view(narrow), from), ScanLineOneByOne(std::string_view(narrow), from)))
            << round;
        ASSERT_TRUE(same(ScanLine(std::u16string_view(wide), from), ScanLineOneByOne(std::u16string_view(wide), from)))
            << round;

        std::string ascii;
        for (char c : narrow)
            ascii += static_cast<char>(c & 0x7F);
        std::u16string widened = u"kept", want = u"kept";
        AppendAscii(widened, ascii);
        sorvelin::platform::AppendDecoded(want, ascii, next() % 2 ? Encoding::UTF8 : Encoding::ANSI);
        ASSERT_EQ(widened, want) << round;

        const char16_t sep = units[next() % std::size(units)];
        std::vector<uint64_t> bits((n + 63) / 64, ~uint64_t(0));
        EXPECT_EQ(MarkUnits(bits.data(), wide, sep), static_cast<size_t>(std::count(wide.begin(), wide.end(), sep)));
        for (size_t i = 0; i < bits.size() * 64; ++i)
            ASSERT_EQ((bits[i / 64] >> (i % 64)) & 1, i < n && wide[i] == sep) << round << " at " << i;

        // Closing quotes found on the marks, from every start, also past runs and the end.
        MarkUnits(bits.data(), wide, u'"');
        for (size_t at = 0; at <= n + 1; ++at) {
            const std::u16string_view rest = at <= n ? std::u16string_view(wide).substr(at) : std::u16string_view();
            ASSERT_EQ(FindClosingMarked(bits.data(), n, at), FindClosingQuote(u'"', rest)) << round << " from " << at;
            const size_t quote = rest.find(u'"'), other = rest.find_first_not_of(u'"');
            ASSERT_EQ(NextMarked(bits.data(), n, at), quote == rest.npos ? n : at + quote) << round;
            ASSERT_EQ(NextUnmarked(bits.data(), n, at), other == rest.npos ? n : at + other) << round;
        }
    }
}

TEST_F(GridCSV, ReadsFilesWrittenByPythonFieldForField) {
    for (const char* name :
         {"rfc4180_utf8bom.csv", "rfc4180_utf16.csv", "semicolon_all_quoted.csv", "tab_cp1252.csv"}) {
        SCOPED_TRACE(name);
        const std::string dir = std::string(SORVELIN_FIXTURES) + "/csv/";
        std::map<std::pair<int, int>, std::u16string> expected;
        int rows = 0, cols = 0;
        std::ifstream in(dir + name + ".expected", std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
            const int r = std::stoi(line.substr(0, t1)), c = std::stoi(line.substr(t1 + 1, t2 - t1 - 1));
            std::string text;
            for (size_t i = t2 + 1; i < line.size(); ++i) {
                if (line[i] != '\\') {
                    text += line[i];
                    continue;
                }
                const char e = line[++i];
                text += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
            // Lines of a multi-line field come back joined with CR LF, whatever break the file had.
            std::u16string u = sorvelin::platform::DecodeText(text, Encoding::UTF8), norm;
            for (size_t i = 0; i < u.size(); ++i) {
                if (u[i] == u'\r' || u[i] == u'\n') {
                    norm += u"\r\n";
                    if (u[i] == u'\r' && i + 1 < u.size() && u[i + 1] == u'\n') ++i;
                } else {
                    norm += u[i];
                }
            }
            expected[{r, c}] = norm;
            rows = std::max(rows, r + 1);
            cols = std::max(cols, c + 1);
        }
        ASSERT_GT(rows, 1);
        auto g = SmallGrid();
        g->LoadFromCSV(CsvU(dir + name));
        EXPECT_EQ(g->RowCount(), rows);
        EXPECT_EQ(g->ColCount(), cols);
        for (const auto& [rc, text] : expected)
            EXPECT_EQ(g->Cells(rc.second, rc.first), text) << rc.first << "," << rc.second;
        EXPECT_EQ(g->Delimiter, 0); // the detected separator served this read only
    }
}

TEST_F(GridCSV, SplitsFieldsByTheReadingRules) {
    auto g = SmallGrid();
    g->Delimiter = u',';
    struct Case {
        std::string line;
        std::vector<std::u16string> fields;
    } cases[] = {
        {"name,\"Smith, John\",42", {u"name", u"Smith, John", u"42"}},
        {"\"say \"\"hi\"\"\"", {u"say \"hi\""}},
        {"\"say \"\"hi\"\"\",x", {u"say \"hi\"", u"x"}},
        {"  a,  b", {u"a", u"b"}},
        {"a,,b,", {u"a", u"", u"b"}}, // a trailing separator adds no field
        // A quote that never closes takes the rest of the record; text between a
        // closing quote and the separator stays in the field: no character is lost.
        {"\"abc,def", {u"abc,def"}},
        {"\"ab,cd,ef", {u"ab,cd,ef"}},
        {"x,\"a\"\"b,c", {u"x", u"a\"b,c"}},
        {"\"a,b\"xyz,c", {u"a,bxyz", u"c"}},
        {"\"abc\"def,g", {u"abcdef", u"g"}},
        {"\"abc\"d\"e,g", {u"abcd\"e", u"g"}},
        {"\"a\"tail", {u"a\"tail"}}, // the last field only loses its enclosing quotes
        {"a\x0B"
         "b,c",
         {u"a\r\nb", u"c"}}, // vertical tab stands for a line break
        {"x,\"", {u"x", u""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto fields = Fields(*g, c.line);
        fields.resize(c.fields.size());
        EXPECT_EQ(fields, c.fields);
    }
    g->CSVTrimSpaces = false;
    EXPECT_EQ(Fields(*g, "  a,  b"), (std::vector<std::u16string>{u"  a", u"b"}));
    g->JavaCSV = true;
    EXPECT_EQ(Fields(*g, "a~b,^,c\x0B"), (std::vector<std::u16string>{u"a\r\nb", u"", u"c\x0B"}));
}

TEST_F(GridCSV, ReadsRecordsOfThousandsOfFields) {
    auto g = SmallGrid();
    g->Delimiter = u',';
    std::string wide, quoted = "\"";
    for (int i = 0; i < 9000; ++i) {
        wide += (i ? "," : "") + std::to_string(i) + (i % 3 ? "" : " \"q\"");
        quoted += ",";
    }
    // Fields past those of a usual row, and quoted ones among them.
    ReadText(*g, wide + "\r\n\"x\",\"y\"\"\"," + wide);
    ASSERT_EQ(g->ColCount(), 9002);
    EXPECT_EQ(g->Cells(8997, 0), u"8997 \"q\"");
    EXPECT_EQ(g->Cells(8999, 0), u"8999");
    EXPECT_EQ(g->Cells(1, 1), u"y\"");
    EXPECT_EQ(g->Cells(8999, 1), u"8997 \"q\"");
    EXPECT_EQ(g->Cells(9001, 1), u"8999");
    // A quote that never closes takes every separator after it into one field.
    g = SmallGrid();
    g->Delimiter = u',';
    ReadText(*g, "a," + quoted + "\r\nb");
    EXPECT_EQ(Rows(*g), (std::vector<std::vector<std::u16string>>{{u"a", CsvU(quoted.substr(1) + "\r\nb")}}));
}

TEST_F(GridCSV, JoinsQuotedFieldsOverLines) {
    auto g = SmallGrid();
    ReadText(*g, "a,\"two\nlines\",b\r\nc,\"last\rrecord\"");
    EXPECT_EQ(Rows(*g), (std::vector<std::vector<std::u16string>>{{u"a", u"two\r\nlines", u"b"},
                                                                  {u"c", u"last\r\nrecord", u""}}));
    g = SmallGrid();
    g->CSVMultilineCellImport = false;
    ReadText(*g, "a,\"two\nlines\"");
    // Each line on its own: the last field drops an opening quote, keeps a lone closing one.
    EXPECT_EQ(Rows(*g), (std::vector<std::vector<std::u16string>>{{u"a", u"two"}, {u"lines\"", u""}}));
    // A quote opened on the last record and never closed holds the rest of the file.
    g = SmallGrid();
    g->Delimiter = u',';
    ReadText(*g, "k,v\r\n\"unterminated,v\r\nmore");
    EXPECT_EQ(Rows(*g), (std::vector<std::vector<std::u16string>>{{u"k", u"v"}, {u"unterminated,v\r\nmore", u""}}));
}

// Files of one column of texts that hold the other candidates open as one column, every text
// whole; a title line over the table and files whose lines agree on "-" or "|" still split.
TEST_F(GridCSV, OneColumnFilesStayWholeAndTablesSplit) {
    using TTable = std::vector<std::vector<std::u16string>>;
    struct Case {
        std::string text;
        TTable rows;
    } cases[] = {
        {"Email\r\njohn@example.com\r\nann.lee@mail.example.org\r\n",
         {{u"Email"}, {u"john@example.com"}, {u"ann.lee@mail.example.org"}}},
        {"Amount\n-12.50\n12.50\n+3\n-0.01\n", {{u"Amount"}, {u"-12.50"}, {u"12.50"}, {u"+3"}, {u"-0.01"}}},
        {"-12.50\n-3\n", {{u"-12.50"}, {u"-3"}}},
        {"Code\nMOF-18HFN1-MS0W\nABC-1-2\n", {{u"Code"}, {u"MOF-18HFN1-MS0W"}, {u"ABC-1-2"}}},
        {"Name\n&\nR&D\n", {{u"Name"}, {u"&"}, {u"R&D"}}},
        {"#DIV/0!\n#NAME?\n", {{u"#DIV/0!"}, {u"#NAME?"}}},
        {"2021-01-01\n2021-01-01 10:10:10\n10:10:10\n", {{u"2021-01-01"}, {u"2021-01-01 10:10:10"}, {u"10:10:10"}}},
        {"name687 - 787\nx\n", {{u"name687 - 787"}, {u"x"}}},
        {"Sales report 2021-01-01\na;b;c\n1;2;3\n",
         {{u"Sales report 2021-01-01", u"", u""}, {u"a", u"b", u"c"}, {u"1", u"2", u"3"}}},
        {"a-b-c\nx-y-z\n", {{u"a", u"b", u"c"}, {u"x", u"y", u"z"}}},
        {"a|b-c\nd|e-f\n", {{u"a", u"b-c"}, {u"d", u"e-f"}}},
        {"id,day\n1,2021-01-01\n", {{u"id", u"day"}, {u"1", u"2021-01-01"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto g = SmallGrid();
        ReadText(*g, c.text);
        EXPECT_EQ(Rows(*g), c.rows);
    }
}

// Long records are read on their bytes, short ones as UTF-16: both give the same fields, also
// for long quoted fields with doubled quotes, line-break codes, lone line breaks, characters
// beyond ASCII and text after a closing quote.
TEST_F(GridCSV, LongRecordsReadAsShortOnes) {
    std::string lump;
    for (int i = 0; lump.size() < 70000; ++i)
        lump += "w\xC3\xA9rd " + std::to_string(i) + (i % 7 ? " " : "\"\"q\"\" ") + (i % 11 ? "" : "\x0B");
    const std::string text = "h1,h2,h3\n\"" + lump + "\n" + lump + "\r" + lump + "\",x,\"" + lump + "\"tail\r\n" +
                             lump + ",\"a\"\"b\",\"" + lump + "\r\n" + lump + "\"\n";
    // The same text as UTF-16, read as a whole without the byte path.
    std::u16string wide = U16(text);
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : wide) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    for (bool java : {false, true}) {
        auto bytes = SmallGrid(), units = SmallGrid();
        bytes->JavaCSV = units->JavaCSV = java;
        ReadText(*bytes, text);
        ReadText(*units, utf16);
        ASSERT_EQ(bytes->RowCount(), 3);
        EXPECT_TRUE(Rows(*bytes) == Rows(*units)) << java;
        const std::u16string first = bytes->Cells(0, 1);
        EXPECT_EQ(first.substr(0, 11), java ? u"w\u00e9rd 0\"q\" \v" : u"w\u00e9rd 0\"q\" \r");
        EXPECT_NE(first.find(u"\r\nw\u00e9rd 0\"q"), std::u16string::npos); // a lone LF joined as CR LF
        EXPECT_EQ(first.find(u"\"\""), std::u16string::npos);
        EXPECT_EQ(first.find(u'\v') == std::u16string::npos, !java);
        EXPECT_EQ(bytes->Cells(1, 1), u"x");
        EXPECT_EQ(bytes->Cells(2, 1).substr(bytes->Cells(2, 1).size() - 4), u"tail");
        EXPECT_EQ(bytes->Cells(1, 2), u"a\"b");
    }
}

TEST_F(GridCSV, SkipsLimitsAndInsertsRows) {
    const std::string five = "l1\r\nl2\r\nl3\r\nl4\r\nl5\r\n";
    struct Case {
        int ignore, max;
        bool firstRow;
        std::vector<std::u16string> col;
    } cases[] = {
        {0, 0, true, {u"l1", u"l2", u"l3", u"l4", u"l5"}},
        {2, 0, true, {u"l3", u"l4", u"l5"}},
        {5, 0, true, {u"l1", u"l2", u"l3", u"l4", u"l5"}}, // too many to skip: none skipped
        {0, 2, true, {u"l1", u"l2"}},
        {1, 2, false, {u"l3", u"l4"}},
    };
    for (const auto& c : cases) {
        auto g = SmallGrid();
        g->LoadFirstRow = c.firstRow;
        std::istringstream in(five);
        g->LoadFromCSVStream(in, c.max, c.ignore);
        std::vector<std::u16string> col;
        for (int r = 0; r < g->RowCount(); ++r)
            col.push_back(g->Cells(0, r));
        EXPECT_EQ(col, c.col) << c.ignore << " " << c.max;
    }

    // A grid with a fixed row reads from row 1; inserting appends after the last row.
    TStringGrid g;
    g.SetColCount(2);
    g.SetRowCount(2);
    g.SetFixedCols(0);
    g.SaveFixedCells = false;
    g.SetCells(0, 0, u"head");
    WriteBytes("two.csv", "a,b\r\nc,d\r\n");
    g.LoadFromCSV(Path("two.csv"));
    EXPECT_EQ(Rows(g), (std::vector<std::vector<std::u16string>>{{u"head", u""}, {u"a", u"b"}, {u"c", u"d"}}));
    g.InsertFromCSV(Path("two.csv"), 1);
    EXPECT_EQ(g.RowCount(), 4);
    EXPECT_EQ(g.Cells(1, 3), u"b");
}

TEST_F(GridCSV, EmptyAndUnreadableFiles) {
    auto g = SmallGrid();
    g->SetCells(0, 0, u"keep");
    WriteBytes("empty.csv", "");
    g->LoadFromCSV(Path("empty.csv")); // 0 bytes: nothing happens
    EXPECT_EQ(g->Cells(0, 0), u"keep");
    WriteBytes("bom.csv", "\xEF\xBB\xBF");
    try {
        g->LoadFromCSV(Path("bom.csv"));
        FAIL();
    } catch (const EGridError& e) {
        EXPECT_EQ(e.Message(), u"File is empty");
    }
    EXPECT_EQ(g->Cells(0, 0), u"keep");
    std::istringstream none("");
    EXPECT_THROW(g->LoadFromCSVStream(none), EGridError);

    try {
        g->LoadFromCSV(Path("missing.csv"));
        FAIL();
    } catch (const EGridError& e) {
        EXPECT_NE(e.Message().find(Path("missing.csv")), std::u16string::npos);
    }
    EXPECT_FALSE(fs::exists(FDir / "missing.csv")); // reading never creates a file

    // A read-only file is read without being opened for writing.
    WriteBytes("ro.csv", "x,y\r\n");
    ::chmod((FDir / "ro.csv").c_str(), 0444);
    g->LoadFromCSV(Path("ro.csv"));
    EXPECT_EQ(g->Cells(1, 0), u"y");
    EXPECT_EQ(ReadBytes("ro.csv"), "x,y\r\n");
}

TEST_F(GridCSV, WritesQuotingLineBreaksAndEncodings) {
    TStringGrid g;
    g.SetColCount(6);
    g.SetRowCount(1);
    const std::u16string cells[] = {u"a", u"x\"y", u"", u"a\r\nb", u"p,q", u"\u20ac"};
    for (int c = 0; c < 6; ++c)
        g.SetCells(c, 0, cells[c]);
    g.SaveToCSV(Path("out.csv"), true);
    EXPECT_EQ(ReadBytes("out.csv"), "\xEF\xBB\xBF"
                                    "a,\"x\"\"y\",\"\",\"a\x0B"
                                    "b\",\"p,q\",\xE2\x82\xAC\r\n");
    g.SaveToCSV(Path("out.csv"), false);
    EXPECT_EQ(ReadBytes("out.csv"), "a,\"x\"\"y\",\"\",\"a\x0B"
                                    "b\",\"p,q\",\x80\r\n");
    g.Encoding = Encoding::UTF16LE;
    g.SetColCount(1);
    g.SaveToCSV(Path("out.csv"), true);
    EXPECT_EQ(ReadBytes("out.csv"), std::string("\xFF\xFE"
                                                "a\0\r\0\n\0",
                                                8));

    struct Case {
        const char* setting;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {"java", u"", "^"},
        {"java", u"a\r\nb\rc", "a~b~c"},
        {"java", u"a\nb", "a~b"},    // a lone LF is a line break too
        {"java", u"p,q", "\"p,q\""}, // a separator is still quoted
        {"always", u"plain", "\"plain\""},
        {"multi", u"a\r\nb", "\"a\r\nb\""},
        {"quoted", u"\"q\"\r\nx", "\"\"\"q\"\"\nx\""},
        {"default", u"a\nb", "\"a\nb\""}, // lone breaks and a break at the end are quoted
        {"default", u"end\r\n", "\"end\x0B\""},
        {"noquote", u"", ""},
        {"delim", u"a;b,c", "\"a;b,c\""},
    };
    for (const auto& c : cases) {
        TStringGrid w;
        w.SetColCount(1);
        w.SetRowCount(1);
        w.SetCells(0, 0, c.text);
        const std::string s = c.setting;
        w.JavaCSV = s == "java";
        w.AlwaysQuotes = s == "always";
        w.Multilinecells = s == "multi";
        w.QuoteEmptyCells = s != "noquote";
        if (s == "delim") w.Delimiter = u';';
        w.SaveToCSV(Path("case.csv"), false);
        EXPECT_EQ(ReadBytes("case.csv"), c.bytes + "\r\n") << c.setting << " " << CsvNarrow(c.text);
    }
}

TEST_F(GridCSV, WrittenTextsReadBackUnchanged) {
    const std::vector<std::u16string> texts = {u"plain",
                                               u"",
                                               u"a,b",
                                               u"say \"hi\"",
                                               u"\"",
                                               u"a\r\nb",
                                               u"a\nb",
                                               u"trail\r\n",
                                               u"  lead",
                                               u"x\"\r\n\"y",
                                               u"\u00e9\u4e2d\U0001F600",
                                               u"tab\tin",
                                               u"'single"};
    for (bool multi : {false, true}) {
        TStringGrid g;
        g.Multilinecells = multi;
        g.SetColCount(static_cast<int>(texts.size()));
        g.SetRowCount(2);
        for (size_t c = 0; c < texts.size(); ++c) {
            g.SetCells(static_cast<int>(c), 0, texts[c]);
            g.SetCells(static_cast<int>(c), 1, u"r2");
        }
        g.SaveToCSV(Path("rt.csv"), true);
        auto back = SmallGrid();
        back->CSVTrimSpaces = false;
        back->LoadFromCSV(Path("rt.csv"));
        ASSERT_EQ(back->RowCount(), 2) << multi;
        for (size_t c = 0; c < texts.size(); ++c) {
            std::u16string want = texts[c];
            // The file's line breaks come back as CR LF.
            for (size_t i = 0; i < want.size(); ++i)
                if (want[i] == u'\n' && (i == 0 || want[i - 1] != u'\r')) want.insert(i++, 1, u'\r');
            EXPECT_EQ(back->Cells(static_cast<int>(c), 0), want) << multi << " " << CsvNarrow(texts[c]);
        }
    }
}

TEST_F(GridCSV, AppendKeepsTheOldLinesAndCreatesAMissingFile) {
    TStringGrid g;
    g.SetColCount(1);
    g.SetRowCount(1);
    g.SetCells(0, 0, u"\u20acnew");
    WriteBytes("old.csv", "caf\xE9\nold");
    g.AppendToCSV(Path("old.csv"), true);
    EXPECT_EQ(ReadBytes("old.csv"), "\xEF\xBB\xBF"
                                    "caf\xC3\xA9\r\nold\r\n\xE2\x82\xAC"
                                    "new\r\n");
    g.AppendToCSV(Path("new.csv"), false);
    EXPECT_EQ(ReadBytes("new.csv"), "\x80new\r\n");
    try {
        g.SaveToCSV(Path("no/such/dir.csv"), true);
        FAIL();
    } catch (const EGridError& e) {
        EXPECT_EQ(e.Message(), u"Cannot Create file " + Path("no/such/dir.csv") + u": No such file or directory");
    }
}

namespace {
struct TRecordingGrid : TStringGrid {
    std::vector<std::pair<int, int>> Calls;
    void ExportNotification(TGridExportState s, int32_t row) override { Calls.emplace_back(s, row); }
};
} // namespace

TEST_F(GridCSV, WritesTheExportRangeAndNotifies) {
    TRecordingGrid g;
    g.SetColCount(4);
    g.SetRowCount(3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            g.SetCells(c, r, std::u16string(1, u'a' + c) + std::u16string(1, u'0' + r));
    g.HideColumn(2);
    g.SaveFixedCells = false;
    std::vector<int> progress;
    g.OnFileProgress = [&](TStringGrid&, int p) { progress.push_back(p); };
    g.SaveToCSV(Path("range.csv"), false);
    EXPECT_EQ(ReadBytes("range.csv"), "b1,d1\r\nb2,d2\r\n");
    using G = TStringGrid;
    EXPECT_EQ(g.Calls,
              (std::vector<std::pair<int, int>>{
                  {G::esExportStart, 1}, {G::esExportNextRow, 1}, {G::esExportNextRow, 2}, {G::esExportDone, -1}}));
    EXPECT_EQ(progress, (std::vector<int>{50, 100}));
    g.SaveHiddenCells = true;
    g.SaveToCSV(Path("range.csv"), false);
    EXPECT_EQ(ReadBytes("range.csv"), "b1,c1,d1\r\nb2,c2,d2\r\n");
}

TEST_F(GridCSV, LoadHandlerProgressAndGivenEncoding) {
    auto g = SmallGrid();
    g->OnLoadCell = [](TStringGrid&, int32_t c, int32_t r, std::u16string& t) { t += u"!"; };
    std::vector<int> progress;
    g->OnFileProgress = [&](TStringGrid&, int p) { progress.push_back(p); };
    ReadText(*g, "a,b\nc,d\n");
    EXPECT_EQ(Rows(*g), (std::vector<std::vector<std::u16string>>{{u"a!", u"b!"}, {u"c!", u"d!"}}));
    EXPECT_EQ(progress, (std::vector<int>{50, 100}));

    g = SmallGrid();
    WriteBytes("utf8.csv", "caf\xC3\xA9,x");
    g->LoadFromCSV(Path("utf8.csv"), Encoding::UTF8);
    EXPECT_EQ(g->Cells(0, 0), u"caf\u00e9");
    // No byte-order mark: valid UTF-8 with non-ASCII text reads as UTF-8 (what most programs write
    // today), anything else as Windows-1252.
    g->LoadFromCSV(Path("utf8.csv"));
    EXPECT_EQ(g->Cells(0, 0), u"caf\u00e9");
    WriteBytes("ansi.csv", "caf\xE9,\x80 \xC3\xA9");
    g->LoadFromCSV(Path("ansi.csv"));
    EXPECT_EQ(g->Cells(0, 0), u"caf\u00e9");
    EXPECT_EQ(g->Cells(1, 0), u"\u20ac \u00c3\u00a9");
}

TEST_F(GridCSV, DamagedInputLoadsWithoutHarm) {
    // NUL bytes, stray CRs and invalid UTF-8 are text like any other.
    auto g = SmallGrid();
    ReadText(*g, std::string("\xEF\xBB\xBF"
                             "a") +
                     '\0' + "b,\xC3(\rc\r\r\nd");
    EXPECT_EQ(Rows(*g), (std::vector<std::vector<std::u16string>>{
                            {std::u16string(u"a\0b", 3), u"\uFFFD("}, {u"c", u""}, {u"", u""}, {u"d", u""}}));

    // A line without any candidate is one field, even when it holds a NUL.
    g = SmallGrid();
    ReadText(*g, std::string("x\0y\r\nz", 6));
    EXPECT_EQ(g->ColCount(), 1);
    EXPECT_EQ(g->Cells(0, 0), std::u16string(u"x\0y", 3));

    // 100,000 columns.
    std::string wide;
    for (int i = 0; i < 100000; ++i)
        wide += (i ? "," : "") + std::to_string(i);
    g = SmallGrid();
    ReadText(*g, wide);
    EXPECT_EQ(g->ColCount(), 100000);
    EXPECT_EQ(g->Cells(99999, 0), u"99999");

    // Unclosed quotes on every field of a long line, and a field that opens a
    // quote no line closes: each must be read in one pass, not rescanned.
    std::string unclosed;
    for (int i = 0; i < 200000; ++i)
        unclosed += "\"a,\"\"";
    g = SmallGrid();
    g->Delimiter = u',';
    ReadText(*g, unclosed);
    EXPECT_EQ(g->RowCount(), 1);
    std::string open = "\"start";
    for (int i = 0; i < 200000; ++i)
        open += "\r\nline " + std::to_string(i) + " \"\"";
    g = SmallGrid();
    ReadText(*g, open);
    EXPECT_EQ(g->RowCount(), 1);
    EXPECT_EQ(g->Cells(0, 0).substr(0, 14), u"start\r\nline 0 ");

    // One field of 16 MB.
    g = SmallGrid();
    ReadText(*g, "\"" + std::string(16u << 20, 'x') + "\",end");
    EXPECT_EQ(g->Cells(0, 0).size(), 16u << 20);
    EXPECT_EQ(g->Cells(1, 0), u"end");
}

TEST_F(GridCSV, LargeExportsAreTheSameWrittenOnOneThreadOrMany) {
    // Enough rows for the export to encode blocks on worker threads; a progress handler keeps it on
    // one thread. An RTF text needs the grid's own thread for its block.
    TStringGrid g;
    g.SetColCount(5);
    g.SetRowCount(3 * TStringGrid::kParallelRows + 17);
    const std::u16string kinds[] = {u"plain", u"a,b", u"say \"hi\"", u"a\r\nb", u"\u00e9\u4e2d\U0001F600", u"", u"x"};
    for (int r = 0; r < g.RowCount(); ++r)
        for (int c = 0; c < 5; ++c)
            g.SetCells(c, r, kinds[static_cast<size_t>(r * 5 + c) % 7] + std::u16string(1, u'0' + r % 10));
    g.SetCells(2, TStringGrid::kParallelRows + 3, u"{\\rtf1\\ansi rich}");
    g.HideColumn(3);
    for (bool unicode : {true, false}) {
        for (bool java : {false, true}) {
            g.JavaCSV = java;
            g.SaveToCSV(Path("many.csv"), unicode);
            g.OnFileProgress = [](TStringGrid&, int32_t) {};
            g.SaveToCSV(Path("one.csv"), unicode);
            g.OnFileProgress = nullptr;
            EXPECT_EQ(ReadBytes("many.csv"), ReadBytes("one.csv")) << unicode << java;
        }
    }
    EXPECT_NE(ReadBytes("many.csv").find("rich"), std::string::npos);

    // With no column hidden the rows' texts are taken a row at a time: the file reads back as the
    // grid, the RTF text as its plain text.
    g.UnHideColumn(3);
    g.JavaCSV = false;
    g.SaveToCSV(Path("many.csv"), true);
    auto back = SmallGrid();
    back->LoadFromCSV(Path("many.csv"), -1, -1);
    ASSERT_EQ(back->RowCount(), g.RowCount());
    for (int r = 0; r < g.RowCount(); ++r)
        for (int c = 0; c < 5; ++c) {
            const std::u16string want = r == TStringGrid::kParallelRows + 3 && c == 2 ? u"rich" : g.Cells(c, r);
            ASSERT_EQ(back->Cells(c, r), want) << c << "," << r;
        }
}

TEST_F(GridCSV, ALoadReadOnAnotherThreadEndsAsTheGridsOwnRead) {
    struct TCase {
        const char* Name;
        std::string Bytes; // "-": no such file
    };
    const TCase cases[] = {
        {"plain.csv", "a,b\r\n1,2,3\r\nrepeated,repeated\r\n\"two\r\nlines\",repeated\r\n"},
        {"zero.csv", ""},
        {"bom.csv", "\xEF\xBB\xBF"},
        {"missing.csv", "-"},
        {"semi.csv", "x;y\n\xE9;z"},
        {"long.csv",
         [] {
             // Past the reader's first reports of how far it has come.
             std::string text;
             for (int r = 0; r < 9000; ++r)
                 text += std::to_string(r) + ",x\n";
             return text;
         }()},
    };
    auto read = [](TStringGrid& g, const std::function<void()>& how) {
        try {
            how();
            return std::u16string();
        } catch (const EGridError& e) {
            return e.Message();
        }
    };
    for (const auto& c : cases) {
        if (c.Bytes != "-") WriteBytes(c.Name, c.Bytes);
        for (bool blank : {true, false}) {
            auto own = SmallGrid(), taken = SmallGrid();
            if (!blank) {
                // Cells already there are kept by a read; the load then reads the file itself.
                own->SetCells(3, 3, u"kept");
                taken->SetCells(3, 3, u"kept");
            }
            TCSVFileLoad load(*taken, Path(c.Name));
            std::thread reader([&] {
                std::string buffer;
                load.Read(buffer);
            });
            reader.join();
            int changes = 0;
            taken->OnChanged = [&](TStringGrid&) { ++changes; };
            const auto ownError = read(*own, [&] { own->LoadFromCSV(Path(c.Name), -1, -1); });
            const auto takenError = read(*taken, [&] { load.TakeInto(*taken); });
            EXPECT_EQ(takenError, ownError) << c.Name;
            EXPECT_EQ(Rows(*taken), Rows(*own)) << c.Name << blank;
            EXPECT_EQ(taken->ColCount(), own->ColCount()) << c.Name;
            EXPECT_EQ(taken->RowCount(), own->RowCount()) << c.Name;
            EXPECT_EQ(changes, ownError.empty() && !c.Bytes.empty() ? 1 : 0) << c.Name << blank;
            // The progress shown while the file loads ends at the rows the file gave.
            EXPECT_EQ(load.RowsRead(), ownError.empty() && !c.Bytes.empty() ? own->RowCount() : 0) << c.Name;
        }
    }
}

// Values of a column that differ only in their middle (codes of one width) and values that come
// back among them are read right, also when the read replaces the cells of a filled grid and the
// store rebuilds its texts part way through the file.
TEST_F(GridCSV, RepeatedAndNearlyRepeatedValuesReadOverAFilledGrid) {
    auto code = [](int i) { return "PRD-" + std::to_string(10000 + i % 700) + "-X"; };
    auto city = [](int i) { return std::string(i % 3 ? "Bergen" : "Zagreb"); };
    constexpr int kRows = 12000;
    std::string text;
    for (int r = 0; r < kRows; ++r)
        text += code(r * 7) + "," + city(r) + ",item " + std::to_string(r % 5000) + " aaa," + code(r) + "\n";
    for (const bool filled : {false, true}) {
        auto g = SmallGrid();
        g->Delimiter = u',';
        if (filled) {
            // Long texts in every cell the file fills: replaced, they become dead text to rebuild.
            g->SetColCount(4);
            g->SetRowCount(kRows);
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < 4; ++c)
                    g->SetCells(c, r, CsvU(std::string(40, char('a' + c)) + std::to_string(r)));
        }
        ReadText(*g, text);
        ASSERT_EQ(g->RowCount(), kRows);
        for (int r = 0; r < kRows; ++r) {
            ASSERT_EQ(g->Cells(0, r), CsvU(code(r * 7))) << r << filled;
            ASSERT_EQ(g->Cells(1, r), CsvU(city(r))) << r << filled;
            ASSERT_EQ(g->Cells(2, r), CsvU("item " + std::to_string(r % 5000) + " aaa")) << r << filled;
            ASSERT_EQ(g->Cells(3, r), CsvU(code(r))) << r << filled;
        }
    }
}

TEST_F(GridCSV, RepeatedTextsAreCellsOfTheirOwn) {
    // Texts that repeat down a column share their storage; changing one cell changes no other.
    std::string text;
    for (int r = 0; r < 300; ++r)
        text += "name" + std::to_string(r % 3) + ",Paris,x" + std::to_string(r) + "\n";
    auto g = SmallGrid();
    ReadText(*g, text);
    g->SetCells(1, 5, u"Bergen");
    g->SetCells(0, 0, u"");
    for (int r = 0; r < 300; ++r) {
        EXPECT_EQ(g->Cells(0, r), r == 0 ? u"" : CsvU("name" + std::to_string(r % 3))) << r;
        EXPECT_EQ(g->Cells(1, r), r == 5 ? u"Bergen" : u"Paris") << r;
    }
    // The store's copy of itself keeps every text.
    TStringGrid copy;
    copy.Assign(*g);
    g->ClearAll();
    EXPECT_EQ(copy.Cells(1, 299), u"Paris");
    EXPECT_EQ(copy.Cells(0, 299), u"name2");
}
