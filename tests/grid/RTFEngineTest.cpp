/*
 * Checks the RTF writer by calling it directly and comparing its output with exact strings, so a
 * change in keyword order or spacing fails here. The engine calls append to one body and enter
 * fonts and colours in shared tables; GetText then puts the header and those tables in front of
 * the body, while Body and GetBuffer show the parts. Text, tables, lists, links and pictures are
 * covered first, then the bitmap helpers beneath the pictures, and last the saving of a document
 * to a stream and a file. Each test builds its own engines, because table numbers and open rows or
 * lists carry over from call to call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "grid/RTFEngine.h"
#include "grid/RTFPicture.h"
#include "platform/TextCodec.h"
#include "tests/support/GridTestSupport.h"

using namespace sorvelin::grid;
using sorvelin::platform::TBitmap;

namespace {
using sorvelin::testing::U16;
using sorvelin::testing::U8;

TBitmap Solid(int32_t w, int32_t h, uint32_t pixel) {
    TBitmap b;
    b.Width = w;
    b.Height = h;
    b.Pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), pixel);
    return b;
}

std::filesystem::path RtfEngineTempFile(const std::string& name) {
    return sorvelin::testing::TempPath("sorvelin-rtf-", "-" + name);
}
} // namespace

// With no entries, the font and colour groups are left out altogether rather than written empty.
// Once filled they stand between \deflang1033 and \viewkind4, ahead of the body that refers to
// them by number.
TEST(RTFEngine, EmptyDocumentAndHeaderTables) {
    TRTFEngine e;
    EXPECT_EQ(U8(e.GetText()), R"({\rtf1\ansi\ansicpg1252\deff0\deflang1033\viewkind4\uc1\par})");

    TStringGrid::TFont font;
    font.Name = u"Arial";
    e.AddFont(font);
    e.AddForeColor(0x000000);
    EXPECT_EQ(U8(e.GetText()), R"({\rtf1\ansi\ansicpg1252\deff0\deflang1033{\fonttbl{\f0\fnil Arial;}})"
                               R"({\colortbl \red0\green0\blue0;}\viewkind4\uc1\f0\cf0\par})");
}

TEST(RTFEngine, TextIsEscapedAndDelimitedFromKeywords) {
    struct Case {
        std::u16string Text;
        std::string Body; // appended right after a keyword
    };
    const Case cases[] = {
        {u"a{b}\\c", R"( a\{b\}\\c)"},
        {u"x\r\ny", R"( x\par y)"},
        {u"\u20AC", R"( \u8364G)"},
        {u"\uFFFF", R"( \u65535G)"},
        {u"caf\u00E9", " caf\xC3\xA9"},          // U+00E9 stays one character
        {u"\U0001F600", R"( \u55357G\u56832G)"}, // each code unit on its own
    };
    for (const auto& c : cases) {
        TRTFEngine e;
        e.AddText(c.Text);
        EXPECT_EQ(U8(e.Body()), c.Body) << U8(c.Text);
    }

    TRTFEngine e;
    e.AddBold(true);
    e.AddText(u"x");
    e.AddText(u"y"); // text after text needs no delimiter
    e.AddNewLine();
    // The first alignment after a paragraph end writes \pard to drop the old paragraph's settings;
    // the next one in the same paragraph adds only its own keyword.
    e.AddHAlignment(TAlignment::taCenter);
    e.AddHAlignment(TAlignment::taRightJustify); // no paragraph end between: no \pard
    e.AddText(u"z");
    EXPECT_EQ(U8(e.Body()), R"(\b xy\par\pard\qc\qr z)");
}

// Adding a colour or face returns to an existing entry when one matches, so numbers follow first
// use. Faces match without regard to case and keep their first spelling. Colours hold red in the
// low byte: 0x0000FF is written as \red255.
TEST(RTFEngine, ColourAndFontTablesShareEntries) {
    TRTFEngine e;
    e.AddForeColor(0x0000FF);
    e.AddForeColor(0x0000FF);
    e.AddForeColor(sorvelin::platform::clWindowText); // resolves to black: a second entry
    e.AddForeColor(0x000000);                         // the same black
    e.AddFontName(u"Times New Roman");
    e.AddFontName(u"TIMES new ROMAN");
    e.AddFontName(u"Bad}Face;{x\\");
    // No colour gives \highlight0 and adds no entry to the colour table.
    e.AddHighLightColor(sorvelin::platform::clNone);
    EXPECT_EQ(U8(e.Body()), R"(\cf0\cf0\cf1\cf1\f0\f0\f1\highlight0)");
    std::u16string body, fonts, colors;
    e.GetBuffer(body, fonts, colors);
    EXPECT_EQ(body, e.Body());
    EXPECT_EQ(U8(colors), R"({\colortbl \red255\green0\blue0;\red0\green0\blue0;})");
    // A face from a cell cannot break the table open.
    EXPECT_EQ(U8(fonts), R"({\fonttbl{\f0\fnil Times New Roman;}{\f1\fnil Bad\}Face\{x\\;}})");
}

TEST(RTFEngine, TableRowsColumnsShadingAndBorders) {
    TRTFEngine e;
    e.AddForeColor(0); // colour 0, which the borders name
    e.StartTable(TAlignment::taCenter, true);
    e.AddColumn(100);
    e.AddColumn(200);
    e.AddColumn(300);
    e.AddCellColor(0x00FF00); // no row open: ignored
    e.StartRow();
    e.AddCellColor(0x00FF00);
    e.AddText(u"a");
    e.NextCell();
    e.EndRow(); // two of three cells never closed
    e.EndRow(); // no row open: nothing
    e.EndTable();
    e.EndTable();
    const std::string b =
        R"(\clbrdrl\brdrw10\brdrs\brdrcf0\clbrdrt\brdrw10\brdrs\brdrcf0\clbrdrr\brdrw10\brdrs\brdrcf0)"
        R"(\clbrdrb\brdrw10\brdrs\brdrcf0)";
    // The \cellx values are right edges, so widths 100, 200 and 300 add up to 100, 300 and 600.
    // The row definition is written again before \row, and only there does the first cell's
    // shading appear, since its colour was set after the row had opened.
    EXPECT_EQ(U8(e.Body()), R"(\cf0\trowd\trgaph108\trleft-108\trqc)" + b + R"( \cellx100)" + b + R"(\cellx300)" + b +
                                R"(\cellx600)" +
                                R"(\pard\intbl  a\cell  \cell \cell\pard \intbl {\rtlch \af0 \ltrch \trowd \ltrrow )" +
                                R"(\ts15\trgaph108\trleft-108\trqc)" + b +
                                R"(\clcfpat1\clshdng10000\clcfpatraw1\clshdngraw10000  \cellx100)" + b +
                                R"( \cellx300)" + b + R"( \cellx600)" + b + R"(\row }\pard\par)");
}

TEST(RTFEngine, BulletListsAndTheirNewLines) {
    TRTFEngine e;
    e.StartBullet(u"Symbol", 7);
    e.StartBullet(u"Other", 7); // already open
    e.AddText(u"a");
    e.AddNewLine();
    e.AddText(u"b");
    e.EndBullet();
    // EndBullet has already ended the last item with \par, so this adds a plain paragraph with no
    // bullet in front.
    e.AddNewLine();
    EXPECT_EQ(U8(e.Body()),
              R"(\pard{\pntext\f0\'B7\tab}{\*\pn\pnlvlblt\pnf0\pnindent0{\pntxtb\'B7}}\ltrpar\fi-720\li720)"
              R"( a\par {\pntext\f0\'B7\tab}b\par\pard\ltrpar\par)");

    // Inside a table row the list keeps its paragraphs in the cell.
    TRTFEngine t;
    t.StartTable(TAlignment::taLeftJustify, false);
    t.AddColumn(100);
    t.StartRow();
    t.StartBullet(u"Symbol", 7);
    t.EndBullet();
    // \pard also clears \intbl, so both the start and the end of the list must set it again or the
    // paragraph would fall out of the row.
    EXPECT_NE(U8(t.Body()).find(R"(\pard\intbl{\pntext)"), std::string::npos);
    EXPECT_NE(U8(t.Body()).find(R"(\par\pard\intbl\ltrpar)"), std::string::npos);
}

TEST(RTFEngine, HyperlinkTargetAndTextAreEscaped) {
    TRTFEngine e;
    TStringGrid::TFont font;
    font.Name = u"Tahoma";
    font.Size = 9;
    font.Color = 0xFF0000;
    // The line end after the target is dropped, and size 9 becomes \fs18 because RTF counts font
    // sizes in half points.
    e.AddHyperLink(u"http://x.org/{a}\\b\r\n", u"see }\\\u20AC", font);
    EXPECT_EQ(U8(e.Body()),
              R"({\field{\*\fldinst {\rtlch \af0\afs18\ltrch \f0\fs18  HYPERLINK "http://x.org/\{a\}\\b" }})"
              R"({\fldrslt {\rtlch \af0\afs18 \ltrch \f0\fs18\ul\cf0 see \}\\\u8364G}}})");
}

TEST(RTFEngine, PictureGroupFigures) {
    TRTFEngine e;
    EXPECT_EQ(e.AddPicture(nullptr), u"");
    TBitmap empty;
    EXPECT_EQ(e.AddPicture(&empty), u"");
    TBitmap broken = Solid(4, 4, 0xFF000000);
    // A 4 x 4 bitmap needs 16 pixels; with 3 it is refused like a null or empty one, giving an
    // empty string and leaving the body untouched.
    broken.Pixels.resize(3); // fewer pixels than its extent
    EXPECT_EQ(e.AddPicture(&broken), u"");
    EXPECT_EQ(e.Body(), u"");

    // 300 x 100 is limited to 150 x 100: 24-bit rows of 452 bytes, BMP of 45254 bytes.
    const TBitmap big = Solid(300, 100, 0xFF0000FF);
    const std::string g = U8(e.AddPicture(&big));
    EXPECT_EQ(U8(e.Body()), g);
    // Extents are pixels times 25.3: 150 gives 3795 and 100 gives 2530.
    const std::string head = "{\\sb0\\li0\\sl0\\slmult0 {\\pict\\wmetafile8\\picw3795\\pich2530\\picbmp\\picbpp4\r\n";
    ASSERT_EQ(g.substr(0, head.size()), head);
    // Record length in 16-bit words: the bitmap without its 14-byte file header is 45240 bytes, or
    // 22620 words, plus 14 words of record fields.
    const uint32_t R = 45254 / 2 + 7; // 22634 = 0x586A
    EXPECT_EQ(R, 0x586Au);
    // Numbers are little-endian hex. The 36 words beside R are the 9-word header, four records of
    // 5 words, one of 4 and the closing one of 3.
    const std::string meta = "010009000003"
                             "8E580000"
                             "0000"
                             "6A580000" // total R + 36 words, largest record R
                             "0000050000000b0200000000050000000c02"
                             "6400"
                             "9600" // window extent H, W
                             "05000000090200000000050000000102ffffff000400000007010300"
                             "6A580000"
                             "430f2000cc000000"
                             "64009600"
                             "00000000"
                             "64009600"
                             "00000000\r\n";
    EXPECT_EQ(g.substr(head.size(), meta.size()), meta);
    // Then the info header (40, width 150, height 100, 1 plane, 24 bits) and pixels, 64 bytes a line.
    const std::string dib = g.substr(head.size() + meta.size());
    EXPECT_EQ(dib.substr(0, 32), "2800000096000000640000000100"
                                 "1800");
    EXPECT_EQ(dib.substr(128, 2), "\r\n");
    // The last line may be short, hence the rounding up: 45240 / 64 = 706.875 gives 707 lines,
    // each with its own line end.
    const size_t dibBytes = 45254 - 14, lines = (dibBytes + 63) / 64;
    EXPECT_EQ(dib.size(), dibBytes * 2 + lines * 2 + std::string("030000000000}}\r\n").size());
    EXPECT_TRUE(dib.ends_with("\r\n030000000000}}\r\n"));
    EXPECT_NE(dib.find("FF0000FF0000"), std::string::npos); // blue pixels as B, G, R

    // Extents round halves to even: 5 x 25.3 = 126.5 -> 126, 15 x 25.3 = 379.5 -> 380.
    const TBitmap small = Solid(5, 15, 0xFFFFFFFF);
    const std::string s = U8(RTFPictureGroup(small));
    // The closing backslash in the search makes sure the height ends at 380 and is not the start
    // of a longer number.
    EXPECT_NE(s.find("\\picw126\\pich380\\"), std::string::npos);
}

TEST(RTFEngine, ResamplerAveragesTheAreaEachPixelCovers) {
    TBitmap src;
    src.Width = 4;
    src.Height = 2;
    // Left half black, right half white; opaque.
    src.Pixels = {0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF};
    const TBitmap two = ResampleBitmap(src, 2, 1);
    ASSERT_EQ(two.Pixels.size(), 2u);
    EXPECT_EQ(two.Pixels[0], 0xFF000000u);
    EXPECT_EQ(two.Pixels[1], 0xFFFFFFFFu);
    // Each target pixel covers 4/3 source columns. The middle one spans 1.33 to 2.67, two thirds
    // of a column on either side of the edge, so its mean is 127.5 and either rounding is
    // accepted.
    const TBitmap three = ResampleBitmap(src, 3, 1); // the middle pixel straddles both halves
    auto midGrey = [](uint32_t p) {
        for (int ch = 0; ch < 3; ++ch)
            if (const int v = (p >> (8 * ch)) & 0xFF; v < 127 || v > 128) return false;
        return (p >> 24) == 0xFF;
    };
    EXPECT_TRUE(midGrey(three.Pixels[1])) << std::hex << three.Pixels[1];
    EXPECT_TRUE(midGrey(ResampleBitmap(src, 1, 1).Pixels[0]));
    // A transparent pixel is written as white.
    const auto bmp = BitmapToBMP(Solid(1, 1, 0x00000000));
    // 54 header bytes, then one 3-byte pixel padded to a 4-byte row.
    ASSERT_EQ(bmp.size(), 58u);
    EXPECT_EQ(bmp[54], 0xFF);
    EXPECT_EQ(bmp[56], 0xFF);
}

TEST(RTFEngine, SavesAsCodePageFileAndByteStream) {
    TRTFEngine e;
    e.AddText(u"\u00E9\u20AC");
    // Saved output is in code page 1252, so U+00E9 is the single byte E9, whereas Body shown as
    // UTF-8 has two. The euro sign is still written as an escape.
    const std::string expected = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033\\viewkind4\\uc1 \xE9\\u8364G\\par}";

    std::ostringstream st;
    e.SaveToStream(&st);
    EXPECT_EQ(st.str(), expected);
    e.SaveToStream(nullptr);

    const auto path = RtfEngineTempFile("save.rtf");
    {
        // Longer old content shows that saving replaces the file: any remainder would follow the
        // expected text.
        std::ofstream old(path);
        old << "previous content that is longer than the document";
    }
    e.SaveToFile(U16(path.string()));
    std::ifstream in(path, std::ios::binary);
    // The file carries a line end after the closing brace that the stream does not.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected + "\r\n");
    std::filesystem::remove(path);

    // The parent directory does not exist, so the file cannot be created and the error must name
    // the full path.
    const std::u16string bad = U16((RtfEngineTempFile("missing-dir") / "x.rtf").string());
    try {
        e.SaveToFile(bad);
        FAIL() << "no exception";
    } catch (const EGridError& err) {
        EXPECT_EQ(err.Message(), u"Cannot Create " + bad);
    }
}
