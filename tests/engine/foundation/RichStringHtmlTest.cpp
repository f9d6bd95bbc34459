/*
 * Converts between rich strings and HTML in both directions and pins the results. Tables of
 * hand-written HTML go through ParseHtml and are compared with rich strings built from expected
 * runs, and the writer is checked against literal HTML. The last test joins the two: generated
 * strings are written, parsed again and must equal the original. Cell() supplies the font that
 * holds outside any tag, and the small font helpers derive the expected run fonts from it. Parser
 * and writer must be given the same cell font and the same size unit, or the two sides do not
 * match.
 */
#include "engine/foundation/RichStringHtml.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/PaletteWorkbookStub.h"

using namespace sorvelin::engine;

namespace {

// Size20 counts twentieths of a point, so this font has the value 200 there.
TDvrFont Cell() {
    return TDvrFont::InitDefault(); // Arial, 10 pt, automatic colour
}

// Adds the flag to those already set, so With(bold, Italic) is bold and italic. The font is taken
// by value, which leaves the caller's font as it was.
TDvrFont With(TDvrFont f, TDvrFontStyles style) {
    f.Style = static_cast<TDvrFontStyles>(f.Style | style);
    return f;
}

// The size is in twentieths of a point: 240 stands for 12 points.
TDvrFont Sized(TDvrFont f, int32_t size20) {
    f.Size20 = size20;
    return f;
}

TDvrFont Colored(TDvrFont f, uint32_t argb) {
    f.Color = TExcelColor::FromArgbValue(argb);
    return f;
}

// Clears the scheme together with changing the name, because a font named by a tag is expected to
// carry no scheme from the cell font.
TDvrFont Named(TDvrFont f, std::u16string name) {
    f.Name = std::move(name);
    f.Scheme = TFontScheme::None;
    return f;
}

// Builds the failure text: the string in quotes, then one bracket per run with start, name, size,
// style bits, underline, colour type and RGB. The scheme is not printed, so two strings that
// differ in that alone look the same here.
std::string Describe(const TRichString& s) {
    std::string out = "\"" + ToUtf8(s.Value()) + "\"";
    for (const TRTFRun& r : s.GetRTFRuns()) {
        out += " [" + std::to_string(r.FirstChar) + " " + ToUtf8(r.Font.Name) + " " + std::to_string(r.Font.Size20) +
               " s" + std::to_string(r.Font.Style) + " u" + std::to_string(static_cast<int>(r.Font.Underline)) + " c" +
               std::to_string(static_cast<int>(r.Font.Color.ColorType)) + ":" + std::to_string(r.Font.Color.RGB) + "]";
    }
    return out;
}

// With twips set, the size attribute is read as twentieths of a point instead of an HTML size from
// 1 to 7. Without a workbook there is no palette, so a numeric colour cannot be resolved.
TRichString ParseHtml(std::u16string_view html, bool twips = false, TExcelFile* workbook = nullptr) {
    TRichString result;
    RichStringParseHtml(result, html, Cell(), twips, workbook);
    return result;
}

} // namespace

TEST(RichStringParseHtml, RunsFromTags) {
    // Passed to every case so that numeric colours can be looked up; the expected palette values
    // below depend on this stub.
    test::TPaletteWorkbookStub workbook;
    const TDvrFont cell = Cell();
    const TDvrFont bold = With(cell, TDvrFontStyle::Bold);
    struct TCase {
        const char16_t* Html;
        std::u16string Text;
        // A run holds from its first character up to the next run, and text before the first run
        // has the cell font. That is why a closing tag shows up as a further run with the font
        // that was in force before.
        std::vector<TRTFRun> Runs;
    };
    // Relative sizes step from HTML size 2 for this 10-point cell font: '+2' gives size 4, which
    // is 14 points or 280, and -1 gives size 1, which is 8 points or 160. The big and small tags
    // act as one step up and down. Absolute sizes outside 1 to 7 are clamped, so 9 gives 680 and 0
    // gives 160.
    const TCase cases[] = {
        {u"a<b>b</b>c", u"abc", {{1, bold}, {2, cell}}},
        // Tags at one position make one run.
        {u"a<b><i>b", u"ab", {{1, With(bold, TDvrFontStyle::Italic)}}},
        {u"<strong><em>x</em></strong>y", u"xy", {{0, With(bold, TDvrFontStyle::Italic)}, {1, cell}}},
        // A tag at the end adds no run; a tag that changes nothing neither.
        {u"ab<b>", u"ab", {}},
        {u"a<span>b</span>", u"ab", {}},
        {u"</font>a</b>b", u"ab", {}},
        {u"<B>x</B><U>y</U><S>z</S>",
         u"xyz",
         {{0, bold},
          {1,
           [&] {
               auto f = cell;
               f.Underline = TDvrUnderline::Single;
               return f;
           }()},
          {2, With(cell, TDvrFontStyle::StrikeOut)}}},
        {u"H<sub>2</sub>O<sup>+</sup>",
         u"H2O+",
         {{1, With(cell, TDvrFontStyle::Subscript)}, {2, cell}, {3, With(cell, TDvrFontStyle::Superscript)}}},
        // Sizes: HTML sizes 1 to 7 are 8, 9, 12, 14, 18, 24 and 34 points.
        {u"<big>x</big>", u"x", {{0, Sized(cell, 240)}}},
        {u"<small>x</small>", u"x", {{0, Sized(cell, 160)}}},
        {u"<font size=7>x", u"x", {{0, Sized(cell, 680)}}},
        {u"<font size=9>x", u"x", {{0, Sized(cell, 680)}}},
        {u"<font size=0>x", u"x", {{0, Sized(cell, 160)}}},
        {u"<font size='+2'>x", u"x", {{0, Sized(cell, 280)}}},
        {u"<font size=-1>x", u"x", {{0, Sized(cell, 160)}}},
        {u"<font point-size='10.5'>x", u"x", {{0, Sized(cell, 210)}}},
        {u"<font point-size=big size=1>x", u"x", {{0, Sized(cell, 160)}}},
        {u"<font size=abc face=courier>x", u"x", {}},
        {u"<h1>T</h1>x", u"T\nx", {{0, Sized(bold, 480)}, {1, cell}}},
        {u"<h3>x", u"x", {{0, Sized(bold, 270)}}},
        {u"<tt>x</tt>y", u"xy", {{0, Named(cell, u"Courier New")}, {1, cell}}},
        // Face values are read lower-cased, up to the first comma.
        {u"<FONT FACE='Times New Roman'>x</FONT>", u"x", {{0, Named(cell, u"times new roman")}}},
        {u"<font face = \"Times, serif\" size=3>x", u"x", {{0, Sized(Named(cell, u"times"), 240)}}},
        // A missing closing quote stops reading the tag.
        {u"<font size=3 face='x>y", u"y", {{0, Sized(cell, 240)}}},
        // Colours: names, hexadecimal, palette entries and system colour indexes.
        {u"<font color=red>x", u"x", {{0, Colored(cell, 0xFFFF0000)}}},
        {u"<font color='#0f0'>x", u"x", {{0, Colored(cell, 0xFF00FF00)}}},
        {u"<font color=3>x", u"x", {{0, Colored(cell, 0xFF000004)}}},
        {u"<font color=10>x", u"x", {{0, Colored(cell, 0xFF000004)}}},
        {u"<font color=71>x", u"x", {{0, Colored(cell, 0xFF000000)}}},
        {u"<font color=87>x", u"x", {{0, Colored(cell, 0xFFFFFFE1)}}},
        // A colour that is no colour leaves what follows unread.
        {u"<font color=zzz size=7 face=courier>x", u"x", {}},
        {u"<font size=7 color=81 face=courier>x", u"x", {{0, Sized(cell, 680)}}},
        // A negative number is no palette entry (the palette would raise).
        {u"<font color=-3 size=7>x", u"x", {}},
        // Nested font tags restore the outer font.
        {u"<font size=7><font color=red>x</font>y</font>z",
         u"xyz",
         {{0, Colored(Sized(cell, 680), 0xFFFF0000)}, {1, Sized(cell, 680)}, {2, cell}}},
    };
    for (const TCase& c : cases) {
        // Puts the HTML of the case into the failure message, since all cases share the same
        // assertion line.
        SCOPED_TRACE(ToUtf8(c.Html));
        const TRichString parsed = ParseHtml(c.Html, false, &workbook);
        const TRichString expected = TRichString::CreateWithRuns(c.Text, c.Runs);
        EXPECT_TRUE(parsed == expected) << Describe(parsed) << " expected " << Describe(expected);
    }
}

// Twip sizes are rounded to a whole number, so 12.6 becomes 13, and 1e300 is capped at 1000000000,
// which still fits the 32-bit field.
TEST(RichStringParseHtml, TwipSizesAndNoWorkbook) {
    EXPECT_EQ(ParseHtml(u"<font size='250'>x", true).GetRTFRun(0).Font.Size20, 250);
    EXPECT_EQ(ParseHtml(u"<font size='12.6'>x", true).GetRTFRun(0).Font.Size20, 13);
    // A size that is no number ends the reading of the tag, so the red after it is lost too and no
    // run arises.
    EXPECT_EQ(ParseHtml(u"<font size=abc color=red>x", true).RunCount(), 0);
    EXPECT_EQ(ParseHtml(u"<font size='1e300'>x", true).GetRTFRun(0).Font.Size20, 1000000000);
    // Without a workbook a palette colour is no colour.
    EXPECT_EQ(ParseHtml(u"<font color=3 size=7>x").RunCount(), 0);
    // The bold run at character 1 reaches to the end of the text, so it is the single run.
    EXPECT_EQ(RichStringCreateFromHtml(u"a<b>b", Cell(), nullptr).RunCount(), 1);
}

TEST(RichStringToHtml, TextAndRuns) {
    const TDvrFont cell = Cell();
    const TDvrFont bold = With(cell, TDvrFontStyle::Bold);
    const TDvrFont italic = With(cell, TDvrFontStyle::Italic);
    EXPECT_EQ(RichStringToHtml(TRichString(), nullptr, cell, THtmlVersion::Html4, 0), u"");
    // The line break becomes a tag in the version's own syntax, here the self-closed XHTML form;
    // in single-line mode below it becomes a space.
    EXPECT_EQ(RichStringToHtml(TRichString(u"a<b\nc"), nullptr, cell, THtmlVersion::XHtml, 0), u"a&lt;b<br />c");
    EXPECT_EQ(RichStringToHtml(TRichString(u"a\nb"), nullptr, cell, THtmlVersion::Html4, 0, THtmlTextMode::SingleLine),
              u"a b");

    const std::vector<TRTFRun> runs = {{1, bold}, {2, cell}};
    // The second run equals the cell font, so it closes the bold tag and opens nothing.
    EXPECT_EQ(RichStringToHtml(TRichString::CreateWithRuns(u"abc", runs), nullptr, cell, THtmlVersion::Html4, 0),
              u"a<b>b</b>c");
    // A run that starts before the end of the previous piece is skipped.
    const std::vector<TRTFRun> unordered = {{2, bold}, {1, italic}};
    EXPECT_EQ(RichStringToHtml(TRichString::CreateWithRuns(u"abc", unordered), nullptr, cell, THtmlVersion::Html4, 0),
              u"ab<b>c</b>");
    // Sizes scaled, in twips.
    THtmlFontTagOptions twips;
    twips.SizeAsTwips = true;
    // 300 twentieths times the scale of 2 gives the 600 written below.
    const std::vector<TRTFRun> big = {{0, Sized(cell, 300)}};
    EXPECT_EQ(RichStringToHtml(TRichString::CreateWithRuns(u"x", big), nullptr, cell, THtmlVersion::Html4, 0,
                               THtmlTextMode::Html, 2, twips),
              u"<font size = '600'>x</font>");
}

TEST(RichStringToHtml, CellFontDecorationsBeforeTheFirstRun) {
    TDvrFont cell = Cell();
    cell.Underline = TDvrUnderline::Single;
    cell.Style = TDvrFontStyle::StrikeOut;
    // Both runs keep the cell's underline and strike-out. Runs are written as differences from the
    // cell font, so "b" gets a bold tag alone and "c" gets no tag.
    const std::vector<TRTFRun> runs = {{1, With(cell, TDvrFontStyle::Bold)}, {2, cell}};
    const TRichString text = TRichString::CreateWithRuns(u"abc", runs);
    // The argument 1 asks for the cell font's decorations around the text before the first run;
    // with 0, as in the second call, that text stays bare.
    EXPECT_EQ(RichStringToHtml(text, nullptr, cell, THtmlVersion::Html4, 1),
              u"<span style = 'text-decoration: underline line-through;'>a</span><b>b</b>c");
    EXPECT_EQ(RichStringToHtml(text, nullptr, cell, THtmlVersion::Html4, 0), u"a<b>b</b>c");

    TDvrFont doubled = Cell();
    doubled.Underline = TDvrUnderline::Double;
    // The expected style has the text-decoration shorthand first and the line and style properties
    // after it. In CSS the shorthand resets those properties, so the reverse order would lose the
    // double line.
    const std::vector<TRTFRun> one = {{1, With(doubled, TDvrFontStyle::Bold)}};
    EXPECT_EQ(RichStringToHtml(TRichString::CreateWithRuns(u"ab", one), nullptr, doubled, THtmlVersion::Html4, 1),
              u"<span style = 'text-decoration: underline;text-decoration-line: underline;"
              u"text-decoration-style: double;'>a</span><b>b</b>");

    TDvrFont sub = Cell();
    sub.Style = TDvrFontStyle::Subscript;
    // Unlike the underline, a subscript that the cell font already has is written again for each
    // piece, inside the bold tag and after it as well.
    const std::vector<TRTFRun> subRuns = {{1, With(sub, TDvrFontStyle::Bold)}, {2, sub}};
    EXPECT_EQ(RichStringToHtml(TRichString::CreateWithRuns(u"abc", subRuns), nullptr, sub, THtmlVersion::Html4, 1),
              u"<sub>a</sub><b><sub>b</sub></b><sub>c</sub>");

    // A first run at 0 gets no wrapper.
    const std::vector<TRTFRun> atZero = {{0, With(cell, TDvrFontStyle::Bold)}};
    EXPECT_EQ(RichStringToHtml(TRichString::CreateWithRuns(u"ab", atZero), nullptr, cell, THtmlVersion::Html4, 1),
              u"<b>ab</b>");
}

// Rich strings written as HTML read back as themselves, over generated texts
// and run layouts: every run is the cell font plus what the tags can say.
TEST(RichStringHtml, RoundTripOfGeneratedRunLayouts) {
    // Mixes characters that HTML must escape, a line break, letters beyond ASCII and spaces. The
    // space appears twice, which makes neighbouring spaces more likely.
    const std::u16string alphabet = u"ab  \n<&\u00E9\u4E2D\"'>";
    // HTML sizes 1 to 7 in twentieths of a point; a size between them has no number of its own in
    // the size attribute.
    const int32_t htmlSizes[] = {160, 180, 240, 280, 360, 480, 680};
    // Lower case, because the parser lower-cases face values and a mixed-case name would come back
    // changed.
    const std::u16string names[] = {u"courier new", u"times new roman"};
    const uint32_t colors[] = {0xFFFF0000, 0xFF123456, 0xFF000080};
    // The fixed seed gives the same layouts on each execution. Taking the remainder in pick keeps
    // that true across standard libraries, whose distribution classes may differ.
    std::mt19937 random(20240611);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    for (const bool twips : {false, true}) {
        THtmlFontTagOptions options;
        options.SizeAsTwips = twips;
        for (int iteration = 0; iteration < 400; ++iteration) {
            const TDvrFont cell = Cell();
            std::u16string text;
            const int length = 1 + pick(12);
            for (int i = 0; i < length; ++i)
                text += alphabet[static_cast<size_t>(pick(static_cast<int>(alphabet.size())))];

            std::vector<TRTFRun> runs;
            // Starts as the cell font, so a leading run that changes nothing is dropped as well.
            TDvrFont previous = cell;
            // Positions begin at 0 to 2 and grow by 1 to 4, so runs are in ascending order, never
            // share a place and start inside the text. A text of one or two characters may get no
            // run.
            for (int32_t position = pick(3); position < length; position += 1 + pick(4)) {
                // Each font starts again from the cell font, so a run can also take away what the
                // one before it had.
                TDvrFont f = cell;
                if (pick(2)) f.Style |= TDvrFontStyle::Bold;
                if (pick(3) == 0) f.Style |= TDvrFontStyle::Italic;
                if (pick(4) == 0) f.Style |= TDvrFontStyle::StrikeOut;
                if (pick(5) == 0) f.Style |= TDvrFontStyle::Subscript;
                if (pick(5) == 0) f.Style |= TDvrFontStyle::Superscript;
                if (pick(4) == 0) f.Underline = TDvrUnderline::Single;
                // Twip sizes range from 100 to 999, far beyond the seven HTML sizes.
                if (pick(3) == 0) f.Size20 = twips ? 100 + pick(900) : htmlSizes[pick(7)];
                if (pick(4) == 0) f = Named(f, names[pick(2)]);
                if (pick(3) == 0) f.Color = TExcelColor::FromArgbValue(colors[pick(3)]);
                // A run that changes nothing is not a run of its own when read back.
                if (TDvrFont::Equals(f, previous)) continue;
                runs.push_back(TRTFRun::Create(position, f));
                previous = f;
            }
            const TRichString original = TRichString::CreateWithRuns(text, runs);
            // The colours are direct ARGB values, so no workbook is needed. Scale 1 and no cell
            // decorations keep the HTML limited to what the runs say.
            const std::u16string html =
                RichStringToHtml(original, nullptr, cell, THtmlVersion::Html4, 0, THtmlTextMode::Html, 1, options);
            TRichString back;
            RichStringParseHtml(back, html, cell, twips, nullptr);
            ASSERT_TRUE(back == original)
                << "html: " << ToUtf8(html) << "\nread: " << Describe(back) << "\nwritten: " << Describe(original);
        }
    }
}
