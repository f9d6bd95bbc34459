/*
 * Exports small grids as HTML and checks the text line by line, the files byte by byte and,
 * through a Python parser, the cells a reader of the file would get. Most tests fill a grid,
 * export it with Html() and index into Lines(), so their line numbers depend on the layout: the
 * style block first, then the table tag, then one line for each row tag and cell. Tests that write
 * files use a temporary folder each. Besides layout and escaping they cover style classes,
 * pictures, appending, header and footer files, and the choice of exported rows and columns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "grid/FileStringList.h"
#include "grid/StringGrid.h"
#include "platform/TextCodec.h"
#include "platform/TextEncoding.h"
#include "platform/UserInterface.h"
#include "tests/support/GridTestSupport.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"

using namespace sorvelin;
using namespace sorvelin::grid;
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

namespace {

namespace fs = std::filesystem;

// A fresh folder per test.
fs::path HtmlTempDir(const std::string& name) {
    return sorvelin::testing::TempDir("sorvelin_html_", name);
}

std::u16string U(const fs::path& p) {
    return Utf8ToUtf16(p.string());
}

// The grid as the writer meets it by default: one fixed header row.
void HtmlFill(TStringGrid& g, const std::vector<std::vector<std::u16string>>& rows, int fixedRows = 1) {
    sorvelin::testing::Fill(g, rows, fixedRows);
}

// Splits at CR LF only. A lone LF stays inside its line, so a cell holding "<br>" and LF is still
// one entry. Empty lines in the middle are kept, but a final CR LF adds no empty entry.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = s.find("\r\n"); i != std::string::npos; i = s.find("\r\n", start)) {
        out.push_back(s.substr(start, i - start));
        start = i + 2;
    }
    if (start < s.size()) out.push_back(s.substr(start));
    return out;
}

// The folder is given with its trailing slash, since the picture folder's name is appended to it
// directly.
std::string Html(TStringGrid& g, const std::u16string& dir = u"/tmp/") {
    return Utf16ToUtf8(g.SaveToHTMLString(dir));
}

// The table rows of an HTML file as Python's html.parser reads them, each cell followed by
// " @@ " and its attributes (see the script).
std::vector<std::string> ParsedRows(const fs::path& file, const char* encoding = "utf-8-sig") {
    std::vector<std::string> rows;
    const sorvelin::testing::TProgramRun run = sorvelin::testing::RunProgramToEnd(
        {sorvelin::testing::kPython3, SORVELIN_FIXTURES "/html/table_cells.py", "--attrs", file.string(), encoding},
        sorvelin::testing::TProgramErrors::Shown);
    // An expectation only, so the rows read so far are still returned and show up in the caller's
    // failure message.
    EXPECT_EQ(run.ExitCode, 0) << file;
    const std::string& out = run.Output;
    // A row counts only when its LF has arrived; output after the last LF is dropped.
    size_t start = 0;
    for (size_t i = out.find('\n'); i != std::string::npos; i = out.find('\n', start)) {
        rows.push_back(out.substr(start, i - start));
        start = i + 1;
    }
    return rows;
}

// The rows without the attributes.
std::vector<std::string> Texts(std::vector<std::string> rows) {
    // Works on its own copy, so a caller can still look at the attributes afterwards. Each mark is
    // cut up to the next tab or the end of the row: "a @@ class=c1", tab, "b @@ class=c1" becomes
    // "a", tab, "b".
    for (std::string& row : rows)
        for (size_t at; (at = row.find(" @@ ")) != std::string::npos;) {
            const size_t end = row.find('\t', at);
            row.erase(at, end == std::string::npos ? std::string::npos : end - at);
        }
    return rows;
}

using TInstalledUI = sorvelin::testing::TInstalledUI<sorvelin::testing::TQuietUI>;

platform::TBitmap Picture(uint32_t argb) {
    platform::TBitmap b;
    b.Width = 4;
    b.Height = 3;
    // One value for each of the 4 x 3 = 12 pixels.
    b.Pixels.assign(12, argb);
    return b;
}

} // namespace

TEST(HTMLWriter, DefaultGridGivesTheTableTagOneLinePerRowAndCellAndTwoClasses) {
    TStringGrid g;
    HtmlFill(g, {{u"a", u"b"}, {u"1", u"2"}});
    const std::vector<std::string> lines = Lines(Html(g));
    // Compared exactly, including the two blanks before the width. The fixed header row has a
    // background colour and the data row has none, hence the two classes.
    const std::vector<std::string> expected = {
        "<style>",
        ".c0 {background-color: #F0F0F0;font-size:8pt;font-family: Tahoma;vertical-align: top}",
        ".c1 {font-size:8pt;font-family: Tahoma;vertical-align: top}",
        "</style>",
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\"  width=\"100%\">",
        "<tr>",
        "<td class=\"c0\" nowrap=\"nowrap\">a</td>",
        "<td class=\"c0\" nowrap=\"nowrap\">b</td>",
        "</tr>",
        "<tr>",
        "<td class=\"c1\" nowrap=\"nowrap\">1</td>",
        "<td class=\"c1\" nowrap=\"nowrap\">2</td>",
        "</tr>",
        "</table>",
    };
    EXPECT_EQ(lines, expected);
}

TEST(HTMLWriter, TableTagCarriesTheSettings) {
    TStringGrid g;
    HtmlFill(g, {{u"a"}, {u"1"}});
    g.HTMLSettings.BorderSize = 3;
    g.HTMLSettings.CellSpacing = 2;
    g.HTMLSettings.CellPadding = 5;
    g.HTMLSettings.Summary = u"Totals";
    g.HTMLSettings.TableStyle = u"class=\"t\"";
    g.HTMLSettings.Width = 80;
    // Entry 4 is the table tag: "<style>", two classes and "</style>" take entries 0 to 3.
    EXPECT_EQ(Lines(Html(g))[4], "<table border=\"3\" cellspacing=\"2\" cellpadding=\"5\" summary=\"Totals\"  "
                                 "class=\"t\"  width=\"80%\">");
}

TEST(HTMLWriter, ExportParsesBackIntoTheSameRowsAndCells) {
    SORVELIN_NEED_ORACLE("python3");
    TStringGrid g;
    HtmlFill(g, {{u"Name", u"Note", u""},
                 {u"plain", u"two  spaces", u"\u00e9 & <b> \"q\" 'a' $5 \u20ac \u4e2d"},
                 {u"line1\r\nline2", u"", u"   "},
                 {u"http://example.com/a b", u"mailto:x@example.com", u"wide"},
                 {u"last", u"x", u"y"}});
    // Column 2, row 3, one column wide and two rows high. The "y" beneath is covered, so the last
    // expected row has only two cells.
    g.MergeCells(2, 3, 1, 2); // "wide" spans rows 3 and 4
    g.HTMLSettings.ConvertSpecialChars = true;
    const fs::path dir = HtmlTempDir("parse");
    const fs::path file = dir / "out.html";
    // The second argument would open the file; the third writes Unicode, whose leading byte order
    // mark the default "utf-8-sig" of ParsedRows skips.
    g.SaveToHTML(U(file), false, true);
    // Cells that are empty or hold only blanks come back as U+00A0. The line break in "line1"
    // appears as \b and \n, for the "<br>" and the LF kept after it.
    const std::vector<std::string> expected = {
        "Name\tNote\t\u00a0",
        "plain\ttwo  spaces\t\u00e9 & <b> \"q\" 'a' $5 \u20ac \u4e2d",
        "line1\\b\\nline2\t\u00a0\t\u00a0",
        "[a http://example.com/a b|http://example.com/a b]\t[a mailto:x@example.com|mailto:x@example.com]\twide",
        "last\tx",
    };
    const std::vector<std::string> attrs = ParsedRows(file);
    EXPECT_EQ(Texts(attrs), expected);
    // Stops here if rows are missing, as attrs[3] is read next.
    ASSERT_EQ(attrs.size(), 5u);
    EXPECT_NE(attrs[3].find("wide @@ class=c1 rowspan=2 nowrap=nowrap"), std::string::npos) << attrs[3];
}

TEST(HTMLWriter, EverySpecialCharacterSurvivesA7BitFile) {
    SORVELIN_NEED_ORACLE("python3");
    const std::u16string specials =
        u"\u00e9\u00e8\u00eb\u00ea\u00f3\u00f2\u00f6\u00f4\u00ed\u00ec\u00ef\u00ee\u00fa\u00f9\u00fc\u00fb\u00e1\u00e0"
        u"\u00e4\u00e2\u00c9\u00c8\u00cb\u00ca\u00d3\u00d2\u00d6\u00d4\u00cd\u00cc\u00cf\u00ce\u00da\u00d9\u00dc\u00db"
        u"\u00c1\u00c0\u00c4\u00c2\u00e7\u00c7\u00f8\u00d8\u00e5\u00c5\u00a9\u00ae\u20ac\u00ab\u00bb\u00e3\u00c3\u00f5"
        u"\u00d5\u00df\u2122\u00a3$\u00a7\u2030\u00b6\"'\u00a5\u00a4\u00a2\u00b1\u00a1\u00b0&<>";
    TStringGrid g;
    HtmlFill(g, {{specials}, {u"x\u00f1y"}});
    const fs::path file = HtmlTempDir("specials") / "out.html";
    // Without conversion every character outside 7-bit ASCII is lost to "?".
    g.SaveToHTML(U(file), false, false);
    // Row 1 is enough for this: its single accented letter becomes one "?".
    EXPECT_EQ(Texts(ParsedRows(file, "ascii"))[1], "x?y");
    g.HTMLSettings.ConvertSpecialChars = true;
    g.SaveToHTML(U(file), false, false);
    const std::string bytes = ReadFileBytes(U(file));
    // Checks the raw bytes, before a parser turns references back into characters. The cast
    // matters where char is signed, since bytes from 0x80 up would be negative and pass.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    const std::vector<std::string> rows = Texts(ParsedRows(file, "ascii"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], Utf16ToUtf8(specials));
    // A character outside the table still has no 7-bit form.
    EXPECT_EQ(rows[1], "x?y");
}

TEST(HTMLWriter, TextConversions) {
    // With true, characters that have a named entity are replaced as well. With false, only the
    // ampersand, the angle brackets and the double quote are escaped, and the accented letter, the
    // apostrophe and the dollar sign stay.
    EXPECT_EQ(TStringGrid::EscapeHTMLChars(u"\u00e9 & <b>", true), u"&eacute; &amp; &lt;b&gt;");
    EXPECT_EQ(TStringGrid::EscapeHTMLChars(u"\u00e9 & \"x\" 'y' $", false), u"\u00e9 &amp; &quot;x&quot; 'y' $");
    EXPECT_EQ(TStringGrid::EscapeHTMLChars(u"'$\u20ac", true), u"&apos;&dollar;&euro;");
    EXPECT_EQ(TStringGrid::SpacesToNbsp(u" a b"), u"&nbsp;a&nbsp;b");
    // Only a CR becomes "<br>". The LF after it stays, and a lone LF makes no break.
    EXPECT_EQ(TStringGrid::CRToBr(u"a\r\nb\rc\nd"), u"a<br>\nb<br>c\nd");
    // Red sits in the lowest byte of the colour number, so the pairs come out reversed: 0x336699
    // has red 99, green 66 and blue 33.
    EXPECT_EQ(TStringGrid::ColorToHexRGB(0x00336699), u"996633");
    EXPECT_EQ(TStringGrid::ColorToHexRGB(platform::clWindow), u"FFFFFF");

    TStringGrid g;
    struct Case {
        bool full;
        const char16_t* text;
        const char16_t* link;
    } cases[] = {
        {true, u"http://a.org/x", u"<a href=\"http://a.org/x\">http://a.org/x</a>"},
        {false, u"http://a.org/x", u"<a href=\"http://a.org/x\">a.org/x</a>"},
        {false, u"mailto:me@a.org", u"<a href=\"mailto:me@a.org\">me@a.org</a>"},
        // Both: the mail link wins, built from the original text.
        {false, u"mailto:me@a.org http://b", u"<a href=\"mailto:me@a.org http://b\">me@a.org http://b</a>"},
        {true, u"<b>http://a.org</b>", u"<b>http://a.org</b>"},
        {true, u"say \"http://a\"", u"<a href=\"say &quot;http://a&quot;\">say \"http://a\"</a>"},
        {true, u"no link", u"no link"},
        // Never a link to a script, whatever the text holds.
        {true, u"javascript://%0Aalert(1)", u"javascript://%0Aalert(1)"},
        {true, u" JavaScript:alert(1)//mailto:", u" JavaScript:alert(1)//mailto:"},
    };
    for (const auto& c : cases) {
        g.URLFull = c.full;
        EXPECT_EQ(g.MakeURLLink(c.text), c.link);
    }
    g.URLShow = false;
    // With URLShow off even a plain address stays text.
    EXPECT_EQ(g.MakeURLLink(u"http://a.org"), u"http://a.org");
    const std::u16string longUrl = u"http://" + std::u16string(300, u'x');
    g.URLShow = true;
    g.URLFull = false;
    EXPECT_EQ(g.MakeURLLink(longUrl), u"<a href=\"" + longUrl + u"\">" + std::u16string(255, u'x') + u"</a>");
}

TEST(HTMLWriter, CellTextPassesTheSettingsInOrder) {
    TStringGrid g;
    HtmlFill(g, {{u"h"}, {u"a b\r\n<c>"}});
    // Exports anew at each call, so it follows changed settings. In a one-column grid entries 0 to
    // 4 are the style block and table tag, 5 to 7 the header row and 8 the next "<tr>", which
    // makes 9 the data cell.
    auto cell = [&g] { return Lines(Html(g))[9]; };
    // The CR becomes "<br>", its LF stays; "<c>" is no tag the cells' rich text knows: escaped.
    EXPECT_EQ(cell(), "<td class=\"c1\" nowrap=\"nowrap\">a b<br>\n&lt;c&gt;</td>");
    g.HTMLSettings.NonBreakingText = true;
    g.HTMLSettings.ConvertSpecialChars = true;
    const std::string html = Html(g);
    // Shows the order of the steps: escaping comes before the blanks and line breaks are replaced.
    // The other way round, the new "&nbsp;" and "<br>" would be escaped themselves and appear as
    // text.
    EXPECT_NE(html.find(">a&nbsp;b<br>\n&lt;c&gt;</td>"), std::string::npos) << html;
}

// Without the conversion of special characters a cell keeps the formatting tags its rich text
// knows, with only the attributes that conversion reads and no script or data URL. Every other
// "<", every "&" and ">" is the user's text, and escaped.
TEST(HTMLWriter, OnlyKnownTagsStayMarkupAndOnlyWithTheirOwnAttributes) {
    // A tag name must match as a whole, so "<bold>" is text although "<b>" is known. A tag ends at
    // the first ">", even inside quotes, which leaves "<a href="x>y">" without a valid end. Known
    // tags are rewritten: lower-case names, quoted values, "<br/>" as "<br>". An address is judged
    // after decoding references and ignoring case, leading blanks and inner tabs. If the first
    // href is refused, a second one is not used instead. References typed by the user are text, so
    // their "&" is escaped again.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"a < b & c > d", "a &lt; b &amp; c &gt; d"},
        {u"<b>bold</b> & <i>it</i>", "<b>bold</b> &amp; <i>it</i>"},
        {u"<FONT color=\"red\" Face=Arial onclick=x>x</FONT><br/>", "<font color=\"red\" face=\"Arial\">x</font><br>"},
        {u"<ul><li>1<li>2</ul>", "<ul><li>1<li>2</ul>"},
        {u"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
        {u"<style>td{color:red}</style>", "&lt;style&gt;td{color:red}&lt;/style&gt;"},
        {u"Zed <z>", "Zed &lt;z&gt;"},
        {u"<bold>", "&lt;bold&gt;"},
        {u"<b", "&lt;b"},
        {u"<b <i>", "&lt;b <i>"},
        {u"Tom &amp; Jerry &lt;tag&gt; &#233;", "Tom &amp;amp; Jerry &amp;lt;tag&amp;gt; &amp;#233;"},
        {u"1<2>0", "1&lt;2&gt;0"},
        {u"<img src=x onerror=alert(1)>", "<img src=\"x\">"},
        {u"<b onmouseover='alert(1)'>b</b>", "<b>b</b>"},
        {u"<a href=\"javascript:alert(1)\">a</a>", "<a>a</a>"},
        {u"<a href=\" JaVa&#x53;cript&#58;x\">a</a>", "<a>a</a>"},
        {u"<a href=\"jav\tascript:x\" href=\"http://b\">a</a>", "<a>a</a>"},
        {u"<img src=\"data:image/png;base64,AA\">", "<img>"},
        {u"<a href='http://a.org/?x=1&amp;y=\"2\"'>a</a>", "<a href=\"http://a.org/?x=1&amp;y=&quot;2&quot;\">a</a>"},
        {u"<a href=\"x>y\">", "&lt;a href=\"x&gt;y\"&gt;"},
    };
    for (const auto& [text, html] : cases) {
        TStringGrid g;
        HtmlFill(g, {{u"h"}, {text}});
        const std::string cell = Lines(Html(g))[9];
        EXPECT_EQ(cell, std::string("<td class=\"c1\" nowrap=\"nowrap\">") + html + "</td>");
    }
    // Read back by a parser, the text is the cell's.
    SORVELIN_NEED_ORACLE("python3");
    TStringGrid g;
    HtmlFill(g, {{u"h"}, {u"a < b & c > d"}, {u"x<y && y>z"}, {u"Tom &amp; Jerry"}, {u"&lt;tag&gt;"}, {u"Zed <z>"}});
    const fs::path file = HtmlTempDir("markup") / "out.html";
    g.SaveToHTML(U(file), false, true);
    // The parser undoes exactly one level of escaping: "&amp;amp;" in the file is read as the
    // cell's own "&amp;".
    EXPECT_EQ(Texts(ParsedRows(file)), (std::vector<std::string>{"h", "a < b & c > d", "x<y && y>z", "Tom &amp; Jerry",
                                                                 "&lt;tag&gt;", "Zed <z>"}));
}

TEST(HTMLWriter, EmptyCellsBecomeNonBreakingSpaces) {
    TStringGrid g;
    HtmlFill(g, {{u"", u" "}, {u"", u"  "}});
    // With two columns, entries 6 and 7 are the header cells and 10 and 11 the data cells.
    const std::vector<std::string> lines = Lines(Html(g));
    // The header row replaces only a truly empty text, data rows also one of spaces.
    EXPECT_EQ(lines[6], "<td class=\"c0\" nowrap=\"nowrap\">&nbsp;</td>");
    EXPECT_EQ(lines[7], "<td class=\"c0\" nowrap=\"nowrap\"> </td>");
    EXPECT_EQ(lines[10], "<td class=\"c1\" nowrap=\"nowrap\">&nbsp;</td>");
    EXPECT_EQ(lines[11], "<td class=\"c1\" nowrap=\"nowrap\">&nbsp;</td>");
}

TEST(HTMLWriter, IdenticalStylesShareOneClassInOrderOfFirstUse) {
    TStringGrid g;
    HtmlFill(g, {{u"h1", u"h2", u"h3"}, {u"bold", u"plain", u"red"}, {u"plain", u"bold", u"red"}});
    // Column first, then row: bold goes to the first cell of row 1 and the second cell of row 2.
    g.CellPropertiesForWrite(0, 1).FontBold = true;
    g.CellPropertiesForWrite(1, 2).FontBold = true;
    for (int r : {1, 2}) {
        auto& p = g.CellPropertiesForWrite(2, r);
        p.BrushColor = platform::clRed;
        p.FontColor = platform::clNavy;
        p.HasAlignment = true;
        p.Alignment = TAlignment::taCenter;
        p.VAlignment = TVAlignment::vtaBottom;
    }
    const std::vector<std::string> lines = Lines(Html(g));
    // Numbers follow the walk through the rows. The header takes c0, the bold cell that opens row
    // 1 takes c1, then come plain and red. Row 2 meets the same styles in another order and adds
    // no class.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{
                  "<style>", ".c0 {background-color: #F0F0F0;font-size:8pt;font-family: Tahoma;vertical-align: top}",
                  ".c1 {font-size:8pt;font-weight: bold;font-family: Tahoma;vertical-align: top}",
                  ".c2 {font-size:8pt;font-family: Tahoma;vertical-align: top}",
                  ".c3 {background-color: #FF0000;color: #000080;font-size:8pt;font-family: Tahoma;text-align: "
                  "center;vertical-align: bottom}",
                  "</style>"}));
    // Cuts the line before " nowrap", leaving the opening of the tag with its class. Six style
    // lines and the table tag come first, so row 1's cells are entries 13 to 15 and row 2's are 18
    // to 20.
    auto classOf = [&](size_t line) { return lines[line].substr(0, lines[line].find(" nowrap")); };
    EXPECT_EQ(classOf(13), "<td class=\"c1\"");
    EXPECT_EQ(classOf(14), "<td class=\"c2\"");
    EXPECT_EQ(classOf(15), "<td class=\"c3\"");
    EXPECT_EQ(classOf(18), "<td class=\"c2\"");
    EXPECT_EQ(classOf(19), "<td class=\"c1\"");
    EXPECT_EQ(classOf(20), "<td class=\"c3\"");
    // Without colours the red cells fall together with the plain ones.
    g.HTMLSettings.SaveColor = false;
    const std::string plain = Html(g);
    EXPECT_EQ(plain.find("color"), std::string::npos);
    // Without its background the header has the same style as the plain cells, so both use c0 and
    // bold stays c1. The cells that were red keep a class of their own for their alignment and
    // move from c3 to c2.
    EXPECT_NE(plain.find(".c2 {font-size:8pt;font-family: Tahoma;text-align: center;vertical-align: bottom}"),
              std::string::npos);
    EXPECT_EQ(plain.find(".c3 "), std::string::npos);
}

TEST(HTMLWriter, ABigFileIsWrittenInPiecesAsTheWholeDocument) {
    // Big enough for the body to go beside the file in pieces; the last row brings a style class
    // the head must still list, and the texts hold references and a surrogate pair.
    const fs::path dir = HtmlTempDir("pieces");
    TStringGrid g;
    g.SetColCount(4);
    g.SetRowCount(6000);
    for (int32_t r = 0; r < g.RowCount(); ++r)
        for (int32_t c = 0; c < 4; ++c)
            g.SetCells(c, r, Utf8ToUtf16("r" + std::to_string(r) + " caf\u00e9 <\U0001F600> & " + std::to_string(c)));
    // This class is met only in the very last row, yet the style block stands before the table, so
    // the head cannot be final until the whole body has been produced.
    g.CellPropertiesForWrite(2, 5999).FontItalic = true;
    const fs::path file = dir / "big.html";
    // Old content that the export has to replace completely.
    WriteFileBytes(U(file), "old");
    for (platform::Encoding e : {platform::Encoding::UTF8, platform::Encoding::UTF16LE}) {
        g.Encoding = e;
        g.SaveToHTML(U(file), false, true);
        // The file ends with one line break more than the string does.
        const std::u16string whole = g.SaveToHTMLString(U(dir) + u"/") + u"\r\n";
        // Guards the test itself: with less than about a million characters the text might no
        // longer be big enough for the case it is meant to cover.
        ASSERT_GT(whole.size(), 1u << 20);
        EXPECT_NE(whole.find(u".c2 {font-size:8pt;font-style: italic;"), std::u16string::npos);
        // Compares every byte with the document encoded in one go, so a surrogate pair torn
        // between two pieces or a second byte order mark would be noticed.
        EXPECT_EQ(ReadFileBytes(U(file)), platform::EncodeText(whole, e)) << static_cast<int>(e);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1); // nothing left beside it
    }
}

TEST(HTMLWriter, ColumnWidthsGoToTheHeaderRowOrElseTheFirstDataRow) {
    TStringGrid g;
    HtmlFill(g, {{u"#", u"a", u"b"}, {u"1", u"x", u"y"}});
    g.SetFixedCols(1);
    // One width for each column, counted from the fixed column "#".
    g.HTMLSettings.ColWidths = {10, 20, 30};
    std::string html = Html(g);
    EXPECT_NE(html.find(">#</td>"), std::string::npos);
    EXPECT_NE(html.find("nowrap=\"nowrap\" width=10px>#</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("width=30px>b</td>"), std::string::npos);
    // The header row has already set the widths, so the data row carries none.
    EXPECT_EQ(html.find("width=20px>x"), std::string::npos);
    // No header row (fixed parts not saved): the data cells take the widths by exported column.
    g.SaveFixedCells = false;
    html = Html(g);
    EXPECT_EQ(html.find(">#<"), std::string::npos);
    // Column "#" is gone, so "x" is the first exported column and takes 10, not the 20 at its grid
    // position.
    EXPECT_NE(html.find("width=10px>x</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("width=20px>y</td>"), std::string::npos);
}

TEST(HTMLWriter, XHTMLHeaderFooterPrefixAndSuffixSurroundTheTable) {
    const fs::path dir = HtmlTempDir("frame");
    WriteFileBytes(U(dir / "head.htm"), "<html><body>\r\n<h1>Title</h1>\r\n");
    WriteFileBytes(U(dir / "foot.htm"), "</body></html>\r\n");
    TStringGrid g;
    HtmlFill(g, {{u"a"}, {u"1"}});
    THTMLSettings& s = g.HTMLSettings;
    s.HeaderText = u"<p>HT</p>";
    s.PrefixTag = u"<div>";
    s.SuffixTag = u"</div>";
    s.FooterText = u"<p>FT</p>";
    s.HeaderFile = U(dir / "head.htm");
    s.FooterFile = U(dir / "foot.htm");
    s.XHTML = true;
    const fs::path file = dir / "out.html";
    g.SaveToHTML(U(file), false, true);
    const std::string text = ReadFileBytes(U(file));
    // Leaves out the three bytes of the byte order mark, which the next line checks separately.
    const std::vector<std::string> lines = Lines(text.substr(3));
    ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    const std::vector<std::string> head = {
        "<html><body>",
        "<h1>Title</h1>",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"",
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">",
        "<HTML xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">",
        "<p>HT</p><div><style>",
    };
    // The header file comes before everything the writer produces, even the XML declaration.
    // HeaderText, PrefixTag and the style block follow each other without line breaks.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), head);
    // The table text is one item of the file's lines, so its own last line break is followed by the item's.
    const std::vector<std::string> tail = {"</table>", "</div>", "<p>FT</p>", "</HTML>", "", "</body></html>"};
    EXPECT_EQ(std::vector<std::string>(lines.end() - 6, lines.end()), tail);

    // An unreadable header file is an error.
    s.HeaderFile = U(dir / "missing.htm");
    EXPECT_THROW(g.SaveToHTML(U(file), false, true), EGridError);
}

TEST(HTMLWriter, AppendKeepsTheFileAndShowOpensItOnce) {
    TInstalledUI ui;
    const fs::path dir = HtmlTempDir("append");
    const fs::path file = dir / "out.html";
    TStringGrid g;
    HtmlFill(g, {{u"a"}, {u"1"}});
    WriteFileBytes(U(file), "<p>before</p>\r\n");
    g.AppendToHTML(U(file), false, false);
    std::string text = ReadFileBytes(U(file));
    // 13 characters of old text, its CR LF, "<style>" and one CR make 23. The new text starts
    // right after the old, with no byte order mark between them.
    EXPECT_EQ(text.substr(0, 23), "<p>before</p>\r\n<style>\r");
    EXPECT_TRUE(ui.UI.Opened.empty());
    g.AppendToHTML(U(file), true, false);
    text = ReadFileBytes(U(file));
    EXPECT_EQ(text.find("<p>before</p>"), 0u);
    // The empty line comes from the first export: the table text ends with a line break, and
    // writing it as a line of the file adds another.
    EXPECT_NE(text.find("</table>\r\n\r\n<style>"), std::string::npos);
    EXPECT_EQ(ui.UI.Opened, std::vector<std::u16string>{U(file)});
    g.HTMLSettings.AutoPreview = true;
    g.SaveToHTML(U(file), true, false);
    // AutoPreview and the show argument are both set, yet only one opening is added to the earlier
    // one.
    EXPECT_EQ(ui.UI.Opened.size(), 2u);
    // Saving, unlike appending, drops what the file held before.
    EXPECT_EQ(ReadFileBytes(U(file)).substr(0, 7), "<style>");
}

TEST(HTMLWriter, PicturesAreWrittenAsNumberedJpegFiles) {
    const fs::path dir = HtmlTempDir("pictures");
    const fs::path file = dir / "out.html";
    TStringGrid g;
    HtmlFill(g, {{u"h", u"i"}, {u"cat", u""}});
    g.CellPropertiesForWrite(0, 1).Picture = std::make_shared<platform::TBitmap>(Picture(0xFF00FF00));
    g.CellPropertiesForWrite(1, 1).Picture = std::make_shared<platform::TBitmap>(Picture(0xFF0000FF));
    g.SaveToHTML(U(file), false, true);
    const std::string html = ReadFileBytes(U(file));
    const std::string folder = dir.string() + "/images/";
    // Pictures are numbered in the order their cells are written, and the image tag follows the
    // cell's text. The second cell has no text and so keeps its "&nbsp;" in front of the picture.
    EXPECT_NE(html.find(">cat<img src= \"file://" + folder + "img1.jpg\"></td>"), std::string::npos) << html;
    EXPECT_NE(html.find(">&nbsp;<img src= \"file://" + folder + "img2.jpg\"></td>"), std::string::npos);
    for (const char* name : {"img1.jpg", "img2.jpg"}) {
        const std::string jpeg = ReadFileBytes(Utf8ToUtf16(folder + name));
        ASSERT_GE(jpeg.size(), 4u);
        // FF D8 is the marker every JPEG file starts with.
        EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    }

    // Appending again numbers the new pictures past the ones the file already uses.
    const auto firstTime = fs::last_write_time(folder + "img1.jpg");
    g.HTMLSettings.ImageBaseName = u"img";
    g.AppendToHTML(U(file), false, true);
    const std::string appended = ReadFileBytes(U(file));
    EXPECT_NE(appended.find("img3.jpg"), std::string::npos);
    EXPECT_NE(appended.find("img4.jpg"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder + "img4.jpg"));
    EXPECT_EQ(fs::last_write_time(folder + "img1.jpg"), firstTime);

    // Other folder and base name; without ExportImages no picture and no folder.
    g.HTMLSettings.ImageFolder = u"pics";
    g.HTMLSettings.ImageBaseName = u"p";
    g.SaveToHTML(U(file), false, true);
    // A save under the new base name starts again at 1.
    EXPECT_TRUE(fs::exists(dir / "pics" / "p1.jpg"));
    g.HTMLSettings.ImageFolder = u"none";
    g.HTMLSettings.ExportImages = false;
    g.SaveToHTML(U(file), false, true);
    EXPECT_EQ(ReadFileBytes(U(file)).find("<img"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST(HTMLWriter, PictureFolderThatCannotBeCreatedIsAnError) {
    const fs::path dir = HtmlTempDir("nofolder");
    TStringGrid g;
    HtmlFill(g, {{u"h"}, {u"x"}});
    g.CellPropertiesForWrite(0, 1).Picture = std::make_shared<platform::TBitmap>(Picture(0xFF000000));
    const std::u16string d = U(dir) + u"/";
    // The message names the folder that failed, also when it is not the default one.
    for (const char16_t* folder : {u"images", u"pics"}) {
        // A plain file of the same name keeps the folder from being created.
        WriteFileBytes(d + folder, "a file where the folder should be");
        g.HTMLSettings.ImageFolder = folder;
        try {
            // Exporting to a string writes the pictures too, so the error comes even though no
            // HTML file is involved.
            g.SaveToHTMLString(d);
            // Records the failure without leaving the test, so the second folder is still tried.
            ADD_FAILURE() << "no error";
        } catch (const EGridError& e) {
            EXPECT_EQ(e.Message(), u"Cannot create " + d + folder);
        }
    }
}

TEST(HTMLWriter, ExportRangeHiddenColumnsAndNotifications) {
    // Overrides the notification to keep each call as a pair of state and row.
    struct TNotify : TStringGrid {
        std::vector<std::pair<int, int>> calls;
        void ExportNotification(TGridExportState s, int32_t row) override { calls.emplace_back(s, row); }
    } g;
    HtmlFill(g, {{u"#", u"A", u"H", u"B"}, {u"1", u"a", u"h", u"b"}, {u"2", u"c", u"i", u"d"}});
    g.SetFixedCols(1);
    g.HideColumn(2);
    // Reduces an export to its cell texts, with "," after each cell and "|" after each row: a line
    // ending in ">A</td>" gives "A,". Each call is a full export and so adds to g.calls as well.
    auto cells = [&g] {
        std::string out;
        for (const std::string& l : Lines(Html(g)))
            if (l.rfind("<td", 0) == 0)
                out += l.substr(l.find('>') + 1, l.find("</td>") - l.find('>') - 1) + ",";
            else if (l == "</tr>")
                out += "|";
        return out;
    };
    using S = TStringGrid;
    EXPECT_EQ(cells(), "#,A,B,|1,a,b,|2,c,d,|");
    // Checked after exactly one export, since further ones would lengthen the list. The start
    // names the first data row, the header row is not announced, and the end passes -1 as there is
    // no row left.
    EXPECT_EQ(g.calls,
              (std::vector<std::pair<int, int>>{
                  {S::esExportStart, 1}, {S::esExportNextRow, 1}, {S::esExportNextRow, 2}, {S::esExportDone, -1}}));
    g.SaveHiddenCells = true;
    EXPECT_EQ(cells(), "#,A,H,B,|1,a,h,b,|2,c,i,d,|");
    g.SaveFixedCells = false;
    // Fixed cells are the header row and the "#" column; both disappear.
    EXPECT_EQ(cells(), "a,h,b,|c,i,d,|");
    g.SaveFixedRows = true;
    // SaveFixedRows brings back the header row alone; the fixed column stays out.
    EXPECT_EQ(cells(), "A,H,B,|a,h,b,|c,i,d,|");
}
