/*
 * Checks the string-level conversions between HTML and rich text: entities decoded and encoded,
 * markup split into plain text plus tags with positions, colours read and written, and the tags
 * that carry a font change from one run to the next. Tables of inputs with exact expected strings
 * drive many of the tests. The font-change checks often pass one closing string through successive
 * calls, where order counts: a call writes what the last one left open and stores what the next
 * must close. Entities are also held against a fixture table, and quoted font names against
 * Python's HTML parser.
 */
#include "engine/foundation/HtmlRichText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/foundation/RichStringHtml.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/Oracles.h"
#include "tests/support/PaletteWorkbookStub.h"
#include "tests/support/Programs.h"

using namespace sorvelin::engine;

namespace {

// The text an entity name stands for, or "-" when it is none.
std::u16string Decode(std::u16string_view name) {
    // A failed lookup gives "-", which no reference tested below decodes to, so a refusal cannot
    // be taken for a character.
    char32_t code = 0;
    return LookupHtmlEntity(name, code) ? CodePointToText(code) : u"-";
}

std::u16string Tags(const THtmlParsedString& parsed) {
    std::u16string out;
    for (const THtmlTag& t : parsed.Tags())
        out += u"[" + t.TagText + u"@" + AsciiToUtf16(std::to_string(t.Position)) + u"]";
    return out;
}

TDvrFont Base() {
    return TDvrFont::InitDefault(); // Arial, 10 pt, automatic colour
}

} // namespace

// Each fixture line is an entity name, a tab and a decimal code point. Decoding and encoding are
// both held to that one table.
TEST(HtmlEntities, TableMatchesPythonsHtmlEntities) {
    std::ifstream in(std::string(SORVELIN_FIXTURES) + "/engine/html/entities.tsv");
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::u16string name = ToUtf16(line.substr(0, tab));
        const char32_t expected = static_cast<char32_t>(std::stoul(line.substr(tab + 1)));
        SCOPED_TRACE(line);
        char32_t code = 0;
        ASSERT_TRUE(LookupHtmlEntity(name, code));
        EXPECT_EQ(code, expected);
        // The inverse table writes the same name back.
        EXPECT_EQ(HtmlEncodeText(CodePointToText(expected), THtmlVersion::Html4), u"&" + name + u";");
        ++count;
    }
    // The count guards against a missing or shortened fixture: with no file the loop would run
    // zero times and nothing else would fail.
    EXPECT_EQ(count, 252);
}

// Names are case-sensitive, and a numeric reference needs at least one digit and nothing but
// digits after # or #x. 1114111 is 0x10FFFF, the last Unicode code point, so 1114112 is refused.
TEST(HtmlEntities, NamesAndNumericReferences) {
    struct TCase {
        const char16_t* Name;
        const char16_t* Text;
    };
    const TCase cases[] = {
        {u"Agrave", u"\u00C0"},
        {u"agrave", u"\u00E0"},
        {u"AMP", u"-"},
        {u"Amp", u"-"},
        {u"apos", u"-"}, // not an HTML 4.01 name
        {u"#65", u"A"},
        {u"#x42", u"B"},
        {u"#X42", u"B"},
        {u"#x1F600", u"\U0001F600"},
        {u"#1114111", u"\U0010FFFF"},
        {u"#1114112", u"-"},
        {u"#x110000", u"-"},
        {u"#", u"-"},
        {u"#x", u"-"},
        {u"#12345678", u"-"},
        {u"#x1234567", u"-"},
        {u"#-1", u"-"},
        {u"#1a", u"-"},
        {u"#xG", u"-"},
        {u"", u"-"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Decode(c.Name), c.Text) << ToUtf8(c.Name);
}

// A tag's position is the length of the text collected before it. For an a, a space and a bold c
// the text is "a c", with b at 2 and /b at 3. What cannot be read as a tag or entity stays in the
// text as written.
TEST(HtmlParsedString, SplitsTextAndTags) {
    struct TCase {
        const char16_t* Html;
        const char16_t* Text;
        const char16_t* Tags;
    };
    // Outside pre, runs of white space shrink to one space and vanish at both ends and after a
    // line break, though one before a break stays. A br or p turns into line breaks and leaves no
    // tag, while div and h1 cause a break and are kept as tags. No-break spaces do not shrink, and
    // a name must match whole, so brx is not br.
    const TCase cases[] = {
        {u"", u"", u""},
        {u"a  b", u"a b", u""},
        {u" \t\r\n a \u200B b \n", u"a b", u""},
        {u"a <br>b", u"a \nb", u""},
        {u"a<BR/> b", u"a\nb", u""},
        {u"<pre>a  b\r\n</pre>", u"a  b\n", u"[pre@0][/pre@5]"},
        {u"a<p>b", u"a\n\nb", u""},
        {u"x<div>y", u"x\ny", u"[div@1]"},
        {u"<h1>T</h1>x", u"T\nx", u"[h1@0][/h1@1]"},
        {u"a <b>c</b>", u"a c", u"[b@2][/b@3]"},
        {u"<brx>a", u"a", u"[brx@0]"},
        {u"&amp;&lt;&#65;&#x42;&nbsp;", u"&<AB ", u""},
        {u"a&nbsp;&nbsp;b", u"a  b", u""},
        {u"&AMP;", u"&AMP;", u""},
        {u"&#x1F600;", u"\U0001F600", u""},
        {u"&#1114112;", u"&#1114112;", u""},
        {u"&toolongname;", u"&toolongname;", u""},
        {u"&;x", u"&;x", u""},
        {u"1 < 2", u"1 < 2", u""},
        {u"a<>b", u"a<>b", u""},
        {u"<font color=red", u"<font color=red", u""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(ToUtf8(c.Html));
        const THtmlParsedString parsed(c.Html);
        EXPECT_EQ(parsed.Text(), c.Text);
        EXPECT_EQ(Tags(parsed), c.Tags);
    }
}

TEST(HtmlEncodeText, Modes) {
    struct TCase {
        std::int32_t Mode;
        const char16_t* Text;
        const char16_t* Html;
    };
    // Extra spaces in a row need care, since a reader would drop them: mode 0 writes them as nbsp,
    // mode 3 gathers them in one mso-spacerun span, and mode 2 leaves them alone. A line break
    // becomes a br tag in modes 0 and 3, a character reference in mode 1 and a space in mode 2. CR
    // LF counts as one break.
    const TCase cases[] = {
        {0, u"", u""},
        {0, u"a  b", u"a &nbsp;b"},
        {3, u"a  b", u"a <span style='mso-spacerun:yes'>\u00A0</span>b"},
        {3, u"a   b", u"a <span style='mso-spacerun:yes'>\u00A0\u00A0</span>b"},
        {0, u" a ", u"&nbsp;a&nbsp;"},
        {1, u" a ", u" a "},
        {2, u" a  b", u" a  b"},
        {0, u"<x>", u"&lt;x&gt;"},
        {1, u"<x>", u"&lt;x&gt;"},
        {2, u"<x>", u"&lt;x&gt;"},
        {3, u"<x>", u"&lt;x&gt;"},
        {0, u"'\"&", u"'&quot;&amp;"},
        {3, u"'\"&", u"&apos;&quot;&amp;"},
        {0, u"\u00E9\u00A0\u4E2D", u"&eacute;&nbsp;\u4E2D"},
        {3, u"\u00E9\u00A0", u"\u00E9\u00A0"},
        {0, u"a\r\nb", u"a<br>b"},
        {1, u"a\r\nb", u"a&#x0A;b"},
        {2, u"a\r\nb", u"a b"},
        {3, u"a\r\nb", u"a<br />b"},
        // A space that starts a line would be lost when read back.
        {0, u"a\n b", u"a<br>&nbsp;b"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Mode << " " << ToUtf8(c.Text));
        EXPECT_EQ(HtmlEncodeText(c.Text, THtmlVersion::Html4, c.Mode), c.Html);
    }
    EXPECT_EQ(HtmlEncodeText(u"a\nb", THtmlVersion::XHtml), u"a<br />b");
    EXPECT_EQ(HtmlTagEnd(THtmlVersion::XHtml), u" />");
    EXPECT_EQ(HtmlTagEnd(THtmlVersion::Html4), u">");
}

TEST(HtmlColors, TextToColor) {
    struct TCase {
        const char16_t* Text;
        TUIColor Color;
    };
    // Three digits are doubled one by one, so F0A reads as FF00AA. Other short forms are filled
    // with zeros on the right: 12345 becomes 123450. Names ignore case, and what cannot be read
    // gives the empty colour instead of an error.
    const TCase cases[] = {
        {u"#F0A", TUIColor::FromRgb(0xFF, 0x00, 0xAA)},
        {u"#f0a", TUIColor::FromRgb(0xFF, 0x00, 0xAA)},
        {u"#FF8000", TUIColor::FromRgb(0xFF, 0x80, 0x00)},
        {u"#12345", TUIColor::FromRgb(0x12, 0x34, 0x50)},
        {u"#1", TUIColor::FromRgb(0x10, 0, 0)},
        {u"Red", TUIColor::FromRgb(0xFF, 0, 0)},
        {u"AQUA", TUIColor::FromRgb(0, 0xFF, 0xFF)},
        {u"navy", TUIColor::FromRgb(0, 0, 0x80)},
        {u"grey", TUIColor::Empty()},
        {u"#GG0000", TUIColor::Empty()},
        {u"rgb(1,2,3)", TUIColor::Empty()},
        {u"", TUIColor::Empty()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(HtmlColorToDrawingColor(c.Text), c.Color) << ToUtf8(c.Text);
}

// A colour without a matching name is written as six lower-case hex digits, which leaves alpha out
// of the text.
TEST(HtmlColors, ColorToName) {
    EXPECT_EQ(DrawingColorToHtmlName(TUIColor::FromRgb(0, 0xFF, 0)), u"lime");
    EXPECT_EQ(DrawingColorToHtmlName(TUIColor::FromRgb(0x80, 0x80, 0x80)), u"gray");
    EXPECT_EQ(DrawingColorToHtmlName(TUIColor::FromRgb(0x12, 0x34, 0x56)), u"#123456");
    EXPECT_EQ(DrawingColorToHtmlName(TUIColor::FromRgb(0xAB, 0xCD, 0xEF)), u"#abcdef");
    // Names match the whole value, alpha included.
    EXPECT_EQ(DrawingColorToHtmlName(TUIColor::FromArgb(0x80, 0, 0xFF, 0)), u"#00ff00");
    // Every name reads back as its colour.
    for (const char16_t* name : {u"black", u"green", u"silver", u"lime", u"gray", u"olive", u"white", u"yellow",
                                 u"maroon", u"navy", u"red", u"blue", u"purple", u"teal", u"fuchsia", u"aqua"})
        EXPECT_EQ(DrawingColorToHtmlName(HtmlColorToDrawingColor(name)), name);

    // The flag picks a styled span or a font tag, so opening and closing must be asked for with
    // the same flag.
    EXPECT_EQ(HtmlFontColorOpenTag(TUIColor::FromRgb(0xFF, 0, 0), true), u"<span style = 'color:red;'>");
    EXPECT_EQ(HtmlFontColorOpenTag(TUIColor::FromRgb(1, 2, 3), false), u"<font color = '#010203'>");
    EXPECT_EQ(HtmlFontColorCloseTag(true), u"</span>");
    EXPECT_EQ(HtmlFontColorCloseTag(false), u"</font>");
}

// pos goes in at the K, index 1, and comes out past the code: K and six more characters lead to 8.
// A text that ends too soon gives the automatic colour and leaves pos at its end; "&KFF0000" is
// such a case, as nothing follows its last digit.
TEST(HtmlColors, HeaderFooterColorCode) {
    struct TCase {
        const char16_t* Text;
        TExcelColor Color;
        std::int32_t PosAfter;
    };
    // The theme form is two digits for the theme colour, then a signed tint in hundredths: 01+050
    // gives Foreground1 at 0.5, and 04-025 gives Accent1 at -0.25.
    TExcelColor theme1 = TExcelColor::Automatic();
    theme1.ColorType = TColorType::Theme;
    theme1.Theme = TThemeColor::Foreground1;
    theme1.Tint = 0.5;
    TExcelColor accent1 = theme1;
    accent1.Theme = TThemeColor::Accent1;
    accent1.Tint = -0.25;
    const TCase cases[] = {
        {u"&KFF0000x", TExcelColor::FromRgb(0xFF, 0, 0), 8},
        {u"&KFF0000", TExcelColor::Automatic(), 8},
        {u"&K", TExcelColor::Automatic(), 2},
        {u"&K01+050x", theme1, 8},
        {u"&K04-025&B", accent1, 8},
        // Unreadable codes give the automatic colour and are skipped.
        {u"&KZZ0000x", TExcelColor::Automatic(), 8},
        {u"&K99+000x", TExcelColor::Automatic(), 8},
        {u"&K01+0x0x", TExcelColor::Automatic(), 8},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(ToUtf8(c.Text));
        std::int32_t pos = 1;
        // Starts as a colour no case expects, so a call that left it untouched would fail.
        TExcelColor color = TExcelColor::FromRgb(1, 2, 3);
        HtmlColorToExcelColor(c.Text, pos, color);
        EXPECT_EQ(color, c.Color);
        if (c.Color.ColorType == TColorType::Theme) {
            EXPECT_EQ(color.Theme, c.Color.Theme);
            EXPECT_DOUBLE_EQ(color.Tint, c.Color.Tint);
        }
        EXPECT_EQ(pos, c.PosAfter);
    }
}

// RGB and automatic colours need no workbook, so null will do; the indexed colour is looked up
// through the workbook passed. The hex digits are upper case here, unlike those of
// DrawingColorToHtmlName.
TEST(HtmlColors, ExcelColorToHex) {
    test::TPaletteWorkbookStub workbook;
    EXPECT_EQ(ExcelColorToHtmlHex(nullptr, TExcelColor::FromRgb(0x12, 0xAB, 0xEF)), u"#12ABEF");
    EXPECT_EQ(ExcelColorToHtmlHex(nullptr, TExcelColor::Automatic()), u"#000000");
    EXPECT_EQ(ExcelColorToHtmlHex(nullptr, TExcelColor::FromAutomatic(TAutomaticColor::DefaultBackground)), u"#FFFFFF");
    TExcelColor indexed;
    indexed.ColorType = TColorType::Indexed;
    indexed.Index = 10;
    EXPECT_EQ(ExcelColorToHtmlHex(&workbook, indexed), u"#00000A");
}

// closing is both input and output: its old text starts the result, then it is replaced by the end
// tags of what the call opened. It carries over from check to check, so moving one changes what
// the next must expect.
TEST(HtmlFontChangeTags, TagMode) {
    const TDvrFont base = Base();
    std::u16string closing = u"</b>";
    // The cell's own font: only the previous closing text.
    EXPECT_EQ(HtmlFontChangeTags(nullptr, base, base, 1, 1, {}, closing), u"</b>");
    EXPECT_EQ(closing, u"");

    TDvrFont sub = base;
    sub.Style = TDvrFontStyle::Subscript;
    // Subscript is written even though run and cell font agree, unlike size, name or colour;
    // NoScriptTags turns that off.
    EXPECT_EQ(HtmlFontChangeTags(nullptr, sub, sub, 1, 1, {}, closing), u"<sub>");
    EXPECT_EQ(closing, u"</sub>");
    THtmlFontTagOptions noScript;
    noScript.NoScriptTags = true;
    EXPECT_EQ(HtmlFontChangeTags(nullptr, sub, sub, 1, 1, noScript, closing), u"</sub>");
    EXPECT_EQ(closing, u"");

    TDvrFont run = base;
    run.Style = TDvrFontStyle::Bold | TDvrFontStyle::Italic | TDvrFontStyle::StrikeOut | TDvrFontStyle::Superscript;
    run.Underline = TDvrUnderline::Double;
    // Size20 counts twentieths of a point, so 240 is 12 pt, which maps to HTML size 3.
    run.Size20 = 240;
    run.Name = u"Courier New";
    run.Color = TExcelColor::FromRgb(0xFF, 0, 0);
    EXPECT_EQ(HtmlFontChangeTags(nullptr, base, run, 1, 1, {}, closing),
              u"<font size = '3' face = 'Courier New' color = 'red'><b><i><strike><u><sup>");
    EXPECT_EQ(closing, u"</sup></u></strike></i></b></font>");

    // Only what the run adds to the cell font is written.
    EXPECT_EQ(HtmlFontChangeTags(nullptr, run, base, 1, 1, {}, closing),
              u"</sup></u></strike></i></b></font><font size = '2' face = 'Arial' color = 'black'>");

    THtmlFontTagOptions twips;
    // The size is written as scaled twentieths of a point instead of an HTML size: 250 * 1.5 =
    // 375.
    twips.SizeAsTwips = true;
    TDvrFont sized = base;
    sized.Size20 = 250;
    // Drops the end tag still pending from the call above, which would otherwise start the next
    // result.
    closing.clear();
    EXPECT_EQ(HtmlFontChangeTags(nullptr, base, sized, 1.5, 1, twips, closing), u"<font size = '375'>");
}

// A font name holding quotes stays inside its attribute, in tags and in styles: an HTML reader
// (Python's) finds the one element with the whole name, and the engine reads it back. Before, a
// name holding ' ended face = '...' there and the rest of it became attributes of its own.
TEST(HtmlFontChangeTags, FontNamesWithQuotesStayInTheirAttribute) {
    using namespace sorvelin::testing;
    if (!HaveOracle("python3")) return;
    const TDvrFont base = Base();
    // The last name would add an onmouseover attribute if its quote ended the value early; the
    // attribute count would show that.
    const std::u16string names[] = {u"O'Brien Sans", u"Say \"Hi\"", u"Both ' and \" & more", u"x' onmouseover='y"};
    for (const int cssMode : {0, 1}) {
        for (const std::u16string& name : names) {
            TDvrFont run = base;
            run.Name = name;
            THtmlFontTagOptions options;
            options.CssMode = cssMode;
            std::u16string closing;
            // closing may stand in the same expression as the call that fills it, since + takes it
            // by reference and reads it only once its left side is complete.
            const std::string html =
                ToUtf8(HtmlFontChangeTags(nullptr, base, run, 1, 1, options, closing) + u"text" + closing);
            // Prints the tag, its number of attributes and the face or else the style value, with
            // entities already decoded by the parser, so the output can be compared with the plain
            // name.
            const std::string script =
                "import sys,html.parser\n"
                "class P(html.parser.HTMLParser):\n"
                "    def handle_starttag(self, tag, attrs):\n"
                "        print(tag, len(attrs), dict(attrs).get('face') or dict(attrs).get('style'))\n"
                "P().feed(sys.argv[1])\n";
            const std::string shown = RunProgram({kPython3, "-c", script, html});
            const std::string want = ToUtf8(name);
            // The face must be exactly the name; in a style the name sits inside CSS text, so it
            // is searched for.
            if (cssMode == 0)
                EXPECT_EQ(shown, "font 1 " + want + "\n") << html;
            else
                EXPECT_TRUE(shown.starts_with("span 1 font-family:") && shown.find(want) != std::string::npos) << html;
            if (cssMode == 0) {
                const TRichString back = RichStringCreateFromHtml(ToUtf16(html), base, nullptr);
                ASSERT_EQ(back.RunCount(), 1) << html;
                // The reader takes a tag's text case-blind: the name comes back in small letters.
                std::u16string lower = name;
                for (char16_t& c : lower)
                    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
                EXPECT_EQ(back.GetRTFRun(0).Font.Name, lower) << html;
            }
        }
    }
}

TEST(HtmlFontChangeTags, HtmlSizes) {
    TDvrFont base = Base();
    // No case may use 11 pt, the size set here, because an unchanged size writes no tag. The table
    // sits around the steps: 8 gives 1 and 8.5 gives 2, 20.5 still gives 5 and 21 gives 6.
    base.Size20 = 220;
    const struct {
        double Points;
        int Size;
    } cases[] = {{8, 1}, {8.5, 2}, {10, 2}, {10.5, 3}, {13, 4}, {16, 5}, {20.5, 5}, {21, 6}, {29, 7}, {100, 7}};
    for (const auto& c : cases) {
        TDvrFont run = base;
        run.Size20 = static_cast<int32_t>(c.Points * 20);
        std::u16string closing;
        EXPECT_EQ(HtmlFontChangeTags(nullptr, base, run, 1, 1, {}, closing),
                  u"<font size = '" + AsciiToUtf16(std::to_string(c.Size)) + u"'>")
            << c.Points;
    }
    // The run's size is scaled before it is compared and written.
    std::u16string closing;
    // 11 pt * 1.5 = 16.5 pt, which falls in size 5. In the next call both scales are 2, so 22 pt
    // meets 22 pt and only the pending end tag is written.
    EXPECT_EQ(HtmlFontChangeTags(nullptr, base, base, 1.5, 1, {}, closing), u"<font size = '5'>");
    EXPECT_EQ(HtmlFontChangeTags(nullptr, base, base, 2, 2, {}, closing), u"</font>");
}

// In this mode the changes are gathered in the style of one span. Subscript stays a sub tag inside
// that span, so closing has to end it first.
TEST(HtmlFontChangeTags, CssMode) {
    const TDvrFont base = Base();
    THtmlFontTagOptions css;
    css.CssMode = 1;
    TDvrFont run = base;
    run.Style = TDvrFontStyle::Bold | TDvrFontStyle::Italic;
    run.Underline = TDvrUnderline::Single;
    run.Size20 = 240;
    run.Name = u"Courier New";
    run.Color = TExcelColor::FromRgb(0x12, 0x34, 0x56);
    std::u16string closing = u"</i>";
    EXPECT_EQ(HtmlFontChangeTags(nullptr, base, run, 1, 1, css, closing),
              u"</i><span style ='font-weight:bold;font-style:italic;text-decoration: underline;font-size:12pt;"
              u"font-family:\"Courier New\";color:#123456;'>");
    EXPECT_EQ(closing, u"</span>");

    // Back to a plain run from a bold cell font, struck through and double underlined, in subscript.
    TDvrFont boldBase = base;
    boldBase.Style = TDvrFontStyle::Bold;
    TDvrFont plain = base;
    plain.Style = TDvrFontStyle::StrikeOut | TDvrFontStyle::Subscript;
    plain.Underline = TDvrUnderline::DoubleAccounting;
    closing.clear();
    // Bold must be switched off by font-weight:normal, as the span would inherit it from the cell.
    // Together with strike-out the double underline is written as a plain one; without it, in the
    // next check, separate properties ask for the double line.
    EXPECT_EQ(HtmlFontChangeTags(nullptr, boldBase, plain, 1, 1, css, closing),
              u"<span style ='font-weight:normal;text-decoration:line-through underline;'><sub>");
    EXPECT_EQ(closing, u"</sub></span>");
    plain.Style = 0;
    closing.clear();
    EXPECT_EQ(HtmlFontChangeTags(nullptr, base, plain, 1, 1, css, closing),
              u"<span style ='text-decoration: underline;text-decoration-line: underline;"
              u"text-decoration-style: double;'>");

    // Nothing to say: no span, script tags still written.
    TDvrFont sub = base;
    sub.Style = TDvrFontStyle::Subscript;
    closing = u"</span>";
    EXPECT_EQ(HtmlFontChangeTags(nullptr, sub, sub, 1, 1, css, closing), u"</span><sub>");
    EXPECT_EQ(closing, u"</sub>");

    // The font callback may replace the family.
    std::u16string seen;
    // The callback sees the family as it would be written, quotes included. What it leaves there
    // goes into the style as it stands, so it must add any quotes itself.
    css.FontEvents = [&](THtmlFontEventArgs& args) {
        seen = args.FontFamily;
        args.FontFamily = u"monospace";
    };
    TDvrFont named = base;
    named.Name = u"Courier New";
    closing.clear();
    EXPECT_EQ(HtmlFontChangeTags(nullptr, base, named, 1, 1, css, closing), u"<span style ='font-family:monospace;'>");
    EXPECT_EQ(seen, u"\"Courier New\"");
}
