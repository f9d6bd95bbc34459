#include <gtest/gtest.h>

#include "grid/RTFEngine.h"
#include "grid/RTFReader.h"
#include "platform/TextCodec.h"
#include "tests/support/GridTestSupport.h"

using namespace sorvelin::grid;

namespace {
using sorvelin::testing::U16;
using sorvelin::testing::U8;

struct Case {
    std::string Input;
    std::string Body;
};

std::string ConvertedHtml(const std::string& s) {
    TRTFEngine e;
    e.AddHTML(U16(s));
    return U8(e.Body());
}

std::string Rtf(const std::string& s, bool inTable = false) {
    TRTFEngine e;
    if (inTable) {
        e.StartTable(TAlignment::taLeftJustify, false);
        e.AddColumn(100);
        e.StartRow();
    }
    const size_t start = e.Body().size();
    e.AddRTF(U16(s));
    return U8(e.Body().substr(start));
}

std::string Tables(const std::string& html) {
    TRTFEngine e;
    e.AddHTML(U16(html));
    std::u16string body, fonts, colors;
    e.GetBuffer(body, fonts, colors);
    return U8(fonts) + U8(colors);
}
} // namespace

TEST(RTFHtmlConverter, TagsBecomeEngineCalls) {
    const Case cases[] = {
        {"<B>Sum</B> &amp; total", R"(\b Sum\b0  & total)"},
        {"<I>i</I><U>u</U><S>s</S>", R"(\i i\i0\ul u\ulnone\strike s\strike0)"},
        {"<Z>secret</Z>shown", " shown"},
        {"<STYLE>p {}</STYLE>after", " after"},
        {"a<b", " a"},
        {"<#tag>", " tag"},
        {"&lt;x&gt;&NBSP;&euro;", R"( <x> \u8364G)"},
        {"one\r\ntwo", R"( one\par two)"},
        {"<P>p</P><H1>h</H1><SUB>s</SUB><IND x=1>", " phs"},
        // The color value is looked up without case; the base font closes the run.
        {R"(<FONT COLOR="clRed" SIZE="3">x</FONT>)", R"(\cf0\fs24 x\f0\cf1\fs16)"},
        {R"(<FONT SIZE="2">x</FONT>)", R"(\fs20 x\f0\cf0\fs16)"},
        {R"(<FONT SIZE="7">x)", R"(\fs14 x)"},
        {R"(<FONT BGCOLOR="#FF0000">x)", " x"},
        {R"(<FONT FACE="Courier New">x)", R"(\f0 x)"},
        {"<UL><LI>a<LI>b</UL>", R"(\pard{\pntext\f0\'B7\tab}{\*\pn\pnlvlblt\pnf0\pnindent0{\pntxtb\'B7}})"
                                R"(\ltrpar\fi-720\li720 a\par {\pntext\f0\'B7\tab}b\par\pard\ltrpar)"},
        // Text before a list ends its paragraph rather than run into the first item.
        {"x<UL><LI>a</UL>", R"( x\par\pard{\pntext\f0\'B7\tab}{\*\pn\pnlvlblt\pnf0\pnindent0{\pntxtb\'B7}})"
                            R"(\ltrpar\fi-720\li720 a\par\pard\ltrpar)"},
        // A list left open is closed with the cell.
        {"<UL><LI>a", R"(\pard{\pntext\f0\'B7\tab}{\*\pn\pnlvlblt\pnf0\pnindent0{\pntxtb\'B7}})"
                      R"(\ltrpar\fi-720\li720 a\par\pard\ltrpar)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertedHtml(c.Input), c.Body) << c.Input;

    EXPECT_EQ(Tables(R"(<FONT COLOR="#00FF00">x)"), R"({\colortbl \red0\green255\blue0;})");
    EXPECT_EQ(Tables(R"(<FONT COLOR="clBtnFace">x)"), R"({\colortbl \red240\green240\blue240;})");
    EXPECT_EQ(Tables(R"(<FONT FACE="Courier New">x)"), R"({\fonttbl{\f0\fnil COURIER NEW;}})");
}

TEST(RTFHtmlConverter, LinksBecomeOneFieldWithAllTheirText) {
    const std::string field =
        R"({\field{\*\fldinst {\rtlch \af0\afs16\ltrch \f0\fs16  HYPERLINK "http://x.org/a\}b" }})"
        R"({\fldrslt {\rtlch \af0\afs16 \ltrch \f0\fs16\ul\cf0 )";
    EXPECT_EQ(ConvertedHtml(R"(<A HREF="http://x.org/a}b">go</A>)"), field + R"(go}}}\f0\cf1\fs16)");
    // Text split by tags inside the link, or a link never closed, still reaches the field.
    EXPECT_EQ(ConvertedHtml(R"(<A href="http://x.org/a}b">g<B>o</B>!)"), R"(\b\b0)" + field + R"(go!}}}\f0\cf1\fs16)");
}

TEST(RTFHtmlConverter, ImagesComeFromTheImageList) {
    auto list = std::make_shared<TStringGrid::TImageList>();
    list->Width = 2;
    list->Height = 2;
    sorvelin::platform::TBitmap red;
    red.Width = red.Height = 1;
    red.Pixels = {0xFFFF0000};
    list->Images.push_back(red);
    for (const auto& [src, pictures] : std::vector<std::pair<std::string, int>>{
             {R"(<IMG SRC="IDX:0">)", 1}, {R"(<IMG src="idx:1">)", 0}, {R"(<IMG SRC="SSYS:0">)", 0}}) {
        TRTFEngine e;
        e.SetImages(list.get());
        e.AddHTML(U16(src));
        const std::string body = U8(e.Body());
        EXPECT_EQ(body.find("\\pict") != std::string::npos ? 1 : 0, pictures) << src;
        if (pictures) {
            EXPECT_NE(body.find("\\picw51\\pich51"), std::string::npos); // the list's 2 x 2
            EXPECT_NE(body.find("FFFFFFFFFFFF0000"
                                "0000FFFFFFFF0000"),
                      std::string::npos)
                << body; // bottom row first
        }
    }
}

TEST(RTFCellRtf, KeepsFormattingAndTextAndRenumbersTables) {
    const std::string head = R"({\rtf1\ansi\ansicpg1252\deff0\deflang1033{\fonttbl{\f0\fnil\fcharset0 Calibri;})"
                             R"({\f2\fswiss Times;}{\f3\fnil{\*\panose 0000}Calibri;}})"
                             R"({\colortbl ;\red0\green0\blue0;\red255\green0\blue0;})"
                             R"({\*\generator Riched20 10.0;}\viewkind4\uc1 )";
    const Case cases[] = {
        {head + "\\pard\\f0\\fs20 Hello\\par\r\n}\r\n", R"(\pard\f0\fs20 Hello)"},
        // Font numbers are the declared ones; equal faces share one engine font.
        {head + "\\f2 a\\f3 b\\f1 c}", R"(\f0 a\f1 bc)"},
        // Colour numbers are positions, duplicates included.
        {head + "\\cf2 red\\cf1 black\\cf0 auto\\cf9 none}", R"(\cf0 red\cf1 black\cf1 autonone)"},
        // A control word ending a line never takes the next line's text with it.
        {head + "A\\par\r\nNext line\\b\r\nbold\\b0\r\n\\par\r\n}", R"(A\par Next line\b bold\b0 )"},
        {"caf\\'e9 \\u8364? \\u-10179?\\u-8704? {\\uc0\\u233}\\uc2\\u8364xyz",
         "caf\\'e9 \\u8364G \\u55357G\\u56832G {\xC3\xA9}\\u8364Gz"},
        {R"(\{brace\} back\\slash\~nb)", R"(\{brace\} back\\slash\~nb)"},
        // Unbalanced braces cannot close or leave open the document's groups.
        {"a}}b{\\i c", R"(ab{\i c})"},
        {R"({\pict\wmetafile8 0102ABCD}{\*\bkmkstart x}{\field{\*\fldinst HYPERLINK "u"}{\fldrslt link}}\lang9\sa200 t)",
         R"({{link}}t)"},
        {R"(x\line y\tab z\emdash\bullet\unknownword w)", R"(x\line y\tab z\emdash\bullet w)"},
        {"\\pard\\qc\\li720\\fi-720\\fi360\\highlight2 \\highlight0 h\\strike s\\strike0",
         R"(\pard\qc\li720\fi-720\highlight0 h\strike s\strike0 )"},
        {"\\b", "\\b "}, // a final word gets its delimiter
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rtf(c.Input), c.Body) << c.Input;

    // Inside a table a paragraph reset would end the cell: it is dropped.
    EXPECT_EQ(Rtf("\\pard\\qr x", true), R"(\qr x)");

    TRTFEngine e;
    e.AddForeColor(0x0000FF);
    e.AddFontName(u"Times");
    e.AddRTF(U16(head + "\\cf2\\f2 r}"));
    EXPECT_EQ(U8(e.Body()), R"(\cf0\f0\cf0\f0 r)");
    std::u16string body, fonts, colors;
    e.GetBuffer(body, fonts, colors);
    EXPECT_EQ(U8(fonts), R"({\fonttbl{\f0\fnil Times;}})");
    EXPECT_EQ(U8(colors), R"({\colortbl \red255\green0\blue0;})");
}

TEST(RTFReader, ControlWordGrammar) {
    TRTFReader r(u"\\fi-720x\\b0  \\'4a\\\r\nz\\bin3 {}}w");
    TRTFToken t;
    ASSERT_TRUE(r.Next(t));
    EXPECT_EQ(t.Word, u"fi");
    EXPECT_EQ(t.Param, -720);
    ASSERT_TRUE(r.Next(t));
    EXPECT_EQ(t.Char, u'x');
    ASSERT_TRUE(r.Next(t));
    EXPECT_EQ(t.Word, u"b");
    EXPECT_TRUE(t.HasParam);
    ASSERT_TRUE(r.Next(t)); // only one space is the delimiter
    EXPECT_EQ(t.Char, u' ');
    ASSERT_TRUE(r.Next(t));
    EXPECT_EQ(t.Kind, TRTFTokenKind::rtkHexChar);
    EXPECT_EQ(t.Byte, 0x4A);
    ASSERT_TRUE(r.Next(t)); // backslash before a line end
    EXPECT_EQ(t.Word, u"par");
    ASSERT_TRUE(r.Next(t));
    EXPECT_EQ(t.Char, u'z');
    ASSERT_TRUE(r.Next(t)); // \bin3 and its three bytes "{}}"
    EXPECT_EQ(t.Word, u"bin");
    ASSERT_TRUE(r.Next(t));
    EXPECT_EQ(t.Char, u'w');
    EXPECT_FALSE(r.Next(t));

    TRTFReader big(u"\\fs99999999999999 \\'z\\");
    ASSERT_TRUE(big.Next(t));
    EXPECT_EQ(t.Param, INT32_MAX);
    ASSERT_TRUE(big.Next(t)); // a damaged hex escape is dropped, what follows is text
    EXPECT_EQ(t.Char, u'z');
    EXPECT_FALSE(big.Next(t)); // a lone backslash at the end
}
