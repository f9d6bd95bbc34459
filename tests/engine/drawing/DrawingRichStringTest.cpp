// DrawingML text: run fonts, the conversions with the engine's rich strings,
// comparisons and hyperlinks.
#include <gtest/gtest.h>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DrawingRichString.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"

namespace sorvelin::engine {
namespace {

// Sets the bold flag and nothing else, so a font made from it gets its name, size and colour from
// the fallbacks of the conversion under test.
TDrawingTextProperties Bold() {
    TDrawingTextProperties p;
    p.Attributes.B = true;
    return p;
}

// Builds one paragraph from pairs of text and properties, one run for each pair in the order
// given. An empty list gives a paragraph without runs, which the tests use as a blank line; there
// only the end properties can carry a format.
TDrawingTextParagraph Paragraph(std::vector<std::pair<std::u16string, TDrawingTextProperties>> runs,
                                TDrawingTextProperties end = {}) {
    TDrawingTextRuns list;
    for (auto& [text, props] : runs)
        list.push_back(TDrawingTextRun::Create(text, props));
    return TDrawingTextParagraph::Create(std::move(list), TDrawingParagraphProperties(), end);
}

// Gives a red Arial of 240 twentieths of a point, which is 12 points. The round trip tests below
// rely on that size and colour, so changing them here changes the values expected there.
TDvrFont FontOf(TDvrFontStyles style, TFontScheme scheme = TFontScheme::None) {
    return TDvrFont::Init(u"Arial", 240, TExcelColor::FromRgb(255, 0, 0), style, TDvrUnderline::None, 2, 0, scheme);
}

TEST(DrawingRichString, ToRichStringMakesRunsWhereFontsChange) {
    // Runs of one paragraph are joined without a separator and paragraphs with one line feed, so
    // the empty paragraph in the middle shows up as two line feeds in a row.
    const TDrawingRichString plain =
        TDrawingRichString::Create({Paragraph({{u"ab", {}}, {u"c", {}}}), Paragraph({}), Paragraph({{u"d", {}}})});
    EXPECT_EQ(plain.GetText(), u"abc\n\nd");
    const TRichString flat = plain.ToRichString(nullptr, nullptr);
    EXPECT_EQ(flat.Value(), u"abc\n\nd");
    // No run sets a property, so the flat string needs no font run.
    EXPECT_EQ(flat.RunCount(), 0);

    // Equal run fonts one after the other make one run; an empty paragraph's end
    // properties make a run where it stands; a full paragraph's end properties none.
    const TDrawingRichString styled = TDrawingRichString::Create(
        {Paragraph({{u"ab", Bold()}, {u"c", Bold()}}, Bold()), Paragraph({}, Bold()), Paragraph({{u"d", {}}})});
    const TRichString rich = styled.ToRichString(nullptr, nullptr);
    // The bold run at 0 also covers "c" and the empty paragraph, whose font is the same, and the
    // "d" without properties adds no run of its own.
    ASSERT_EQ(rich.RunCount(), 1);
    EXPECT_EQ(rich.GetRTFRun(0).FirstChar, 0);
    const TDvrFont& font = rich.GetRTFRun(0).Font;
    // Bold() names no typeface or size and there is no workbook to ask, so the font falls back to
    // Tahoma at 160 twentieths, which is 8 points.
    EXPECT_EQ(font.Name, u"Tahoma");
    EXPECT_EQ(font.Size20, 160);
    EXPECT_EQ(font.Style, TDvrFontStyle::Bold);

    TDrawingTextProperties italic;
    italic.Attributes.I = true;
    const TDrawingRichString mixed = TDrawingRichString::Create({Paragraph({{u"ab", Bold()}}), Paragraph({}, italic)});
    const TRichString two = mixed.ToRichString(nullptr, nullptr);
    ASSERT_EQ(two.RunCount(), 2);
    // "ab" fills positions 0 and 1 and the line feed position 2, so the empty paragraph starts at
    // 3. That is also the length of the text: a run may start behind the last character.
    EXPECT_EQ(two.GetRTFRun(1).FirstChar, 3);
    EXPECT_EQ(two.GetRTFRun(1).Font.Style, TDvrFontStyle::Italic);
}

TEST(DrawingRichString, RunFontFromProperties) {
    TXlsFile book(1, true);
    // The expected values are built on the workbook's normal font, because properties that are not
    // set are taken from it.
    const TDvrFont normal = sorvelin::engine::TXlsFileInside::DrawingWorkbook(book).GetNormalStyleFont();
    TDrawingTextProperties p;
    // Drawing text sizes are in hundredths of a point and engine fonts in twentieths: 1100 is 11
    // points, which makes the 220 expected below.
    p.Attributes.Sz = 1100;
    p.Attributes.Strike = TDrawingTextStrike::DblStrike;
    p.Attributes.U = TDrawingUnderlineStyle::Wavy;
    // The sign of the baseline picks the style: a negative one gives a subscript, a positive one a
    // superscript.
    p.Attributes.Baseline = -0.25;
    p.Latin = TThemeTextFont::Create(u"+mj-lt", u"", 34, 0);
    // The East Asian font differs from the Latin one in name and character set, so the checks
    // below show that the Latin one decides both.
    p.Ea = TThemeTextFont::Create(u"MS Gothic", u"", 0, 128);
    p.Fill = CreateSolidFill(TDrawingColor::FromRgb(0, 128, 0));
    const TDvrFont font = DrawingRunFont(p, &sorvelin::engine::TXlsFileInside::DrawingWorkbook(book), nullptr);
    EXPECT_EQ(font.Size20, 220);
    // The strike and subscript flags are added to the style of the normal font and do not replace
    // it.
    EXPECT_EQ(font.Style, normal.Style | TDvrFontStyle::StrikeOut | TDvrFontStyle::Subscript);
    // The engine font gets a plain single underline for the wavy one.
    EXPECT_EQ(font.Underline, TDvrUnderline::Single);
    EXPECT_EQ(font.Name, book.GetThemeFont(2)->Latin.Typeface);
    EXPECT_EQ(font.Scheme, TFontScheme::Major);
    // The family is the upper half of the pitch and family byte: 34 is 2 * 16 + 2, which gives 2.
    EXPECT_EQ(font.Family, 2);
    EXPECT_EQ(font.CharSet, 0);
    EXPECT_EQ(font.Color, TExcelColor::FromRgb(0, 128, 0));
    // Without a workbook a theme typeface stays as written.
    EXPECT_EQ(DrawingRunFont(p, nullptr, nullptr).Name, u"+mj-lt");

    // A shape font takes the theme font's typeface and the shape font's colour.
    const TDvrFont shaped = DrawingRunFont({}, &sorvelin::engine::TXlsFileInside::DrawingWorkbook(book),
                                           CreateShapeFont(1, TDrawingColor::FromRgb(1, 2, 3)));
    EXPECT_EQ(shaped.Name, book.GetThemeFont(1)->Latin.Typeface);
    EXPECT_EQ(shaped.Color, TExcelColor::FromRgb(1, 2, 3));
    // The shape font supplies typeface and colour only; the size stays that of the normal font.
    EXPECT_EQ(shaped.Size20, normal.Size20);

    const TDrawingRichString none;
    // A text without paragraphs has no first run, which the position -1 and a font without a name
    // report.
    EXPECT_EQ(none.GetFirstRunFont(&sorvelin::engine::TXlsFileInside::DrawingWorkbook(book), nullptr).FirstChar, -1);
    EXPECT_FALSE(
        none.GetFirstRunFont(&sorvelin::engine::TXlsFileInside::DrawingWorkbook(book), nullptr).Font.HasName());
    const TDrawingRichString endOnly = TDrawingRichString::Create({Paragraph({}, Bold())});
    // A paragraph without runs still counts as a first run at 0, with the font its end properties
    // give.
    EXPECT_EQ(endOnly.GetFirstRunFont(&sorvelin::engine::TXlsFileInside::DrawingWorkbook(book), nullptr).FirstChar, 0);
    EXPECT_EQ(endOnly.GetFirstRunFont(&sorvelin::engine::TXlsFileInside::DrawingWorkbook(book), nullptr).Font.Style,
              normal.Style | TDvrFontStyle::Bold);
}

struct TRun {
    std::u16string Text;
    bool Bold;
};

// Paragraph by paragraph: runs (text, bold?) and whether the end properties are bold.
struct TParagraphShape {
    std::vector<TRun> Runs;
    bool EndBold;
};

// Reduces a text to what the split test compares, so that a failure points to a paragraph or run
// and not to some other property.
std::vector<TParagraphShape> Shape(const TDrawingRichString& s) {
    std::vector<TParagraphShape> out;
    for (std::int32_t p = 0; p < s.ParagraphCount(); ++p) {
        const TDrawingTextParagraph& para = s.GetParagraph(p);
        TParagraphShape shape{{}, para.GetEndProperties().Attributes.B};
        for (std::int32_t r = 0; r < para.RunCount(); ++r)
            shape.Runs.push_back({para.GetRun(r).Text, para.GetRun(r).Properties.Attributes.B});
        out.push_back(shape);
    }
    return out;
}

TEST(DrawingRichString, FromRichStringSplitsLinesAndRuns) {
    const TDvrFont bold = FontOf(TDvrFontStyle::Bold);
    const TDvrFont plain = FontOf(0);
    struct TCase {
        std::u16string Text;
        // Each entry is a start position and a font that holds until the next entry. Text before
        // the first entry has no font, like the "a" of "abcd" with its first run at 1.
        TRTFRunArray Runs;
        std::vector<TParagraphShape> Expected;
    };
    // In the first case the bold run goes on over the line feed at 2 into the second paragraph,
    // yet the first paragraph's end stays plain: only a run starting exactly at the feed sets it,
    // as in the third case. A carriage return does not split the text.
    const TCase cases[] = {
        {u"ab\ncd", {{0, bold}}, {{{{u"ab", true}}, false}, {{{u"cd", true}}, false}}},
        {u"ab\n\ncd", {{0, bold}}, {{{{u"ab", true}}, false}, {{}, false}, {{{u"cd", true}}, false}}},
        // A run starting at the line feed gives the end of the line before and formats the next.
        {u"ab\ncd", {{0, plain}, {2, bold}}, {{{{u"ab", false}}, true}, {{{u"cd", true}}, false}}},
        {u"abcd", {{1, bold}, {3, plain}}, {{{{u"a", false}, {u"bc", true}, {u"d", false}}, false}}},
        {u"a\rb", {}, {{{{u"a\rb", false}}, false}}},
    };
    for (const TCase& c : cases) {
        const TDrawingRichString s = TDrawingRichString::SetPlainText(TRichString::CreateWithRuns(c.Text, c.Runs),
                                                                      nullptr, TDrawingAlignment::L);
        const std::vector<TParagraphShape> got = Shape(s);
        // The sizes are asserted, not just expected, because the loops below index both lists with
        // the same position.
        ASSERT_EQ(got.size(), c.Expected.size()) << ToUtf8(c.Text);
        for (std::size_t p = 0; p < got.size(); ++p) {
            EXPECT_EQ(got[p].EndBold, c.Expected[p].EndBold) << ToUtf8(c.Text) << " " << p;
            ASSERT_EQ(got[p].Runs.size(), c.Expected[p].Runs.size()) << ToUtf8(c.Text) << " " << p;
            for (std::size_t r = 0; r < got[p].Runs.size(); ++r) {
                EXPECT_EQ(got[p].Runs[r].Text, c.Expected[p].Runs[r].Text);
                EXPECT_EQ(got[p].Runs[r].Bold, c.Expected[p].Runs[r].Bold);
            }
        }
        // Joining the paragraphs again must give the text that went in, so the split loses no
        // character.
        EXPECT_EQ(s.GetText(), c.Text);
    }
}

TEST(DrawingRichString, TemplatesAlignmentAndRoundTrip) {
    // Empty text: one empty run, or with an alignment one paragraph without runs.
    const TDrawingRichString empty = TDrawingRichString::SetPlainText(TRichString(), nullptr, TDrawingAlignment::L);
    ASSERT_EQ(empty.ParagraphCount(), 1);
    EXPECT_EQ(empty.GetParagraph(0).RunCount(), 1);
    // Same empty text as above, but an alignment other than left leaves out the empty run and is
    // stored on the paragraph.
    const TDrawingRichString centred = TDrawingRichString::SetPlainText(TRichString(), nullptr, TDrawingAlignment::Ctr);
    ASSERT_EQ(centred.ParagraphCount(), 1);
    EXPECT_EQ(centred.GetParagraph(0).RunCount(), 0);
    EXPECT_EQ(centred.GetParagraph(0).GetProperties().Algn, TDrawingAlignment::Ctr);

    // The template's first paragraph gives paragraph, run and end properties.
    TDrawingTextProperties red;
    red.Fill = CreateSolidFill(TDrawingColor::FromRgb(255, 0, 0));
    // Right alignment, a red run and a bold end differ from each other, so each check below tells
    // which part of the template a value came from.
    TDrawingTextParagraph first =
        TDrawingTextParagraph::Create({TDrawingTextRun::Create(u"x", red)},
                                      TDrawingParagraphProperties::CreateWithAlignment(TDrawingAlignment::R), Bold());
    const TDrawingRichString templ = TDrawingRichString::Create({first});
    const TDrawingRichString made = TDrawingRichString::FromRichStringWithTemplate(
        TRichString::Create(u"plain"), nullptr, templ, TDrawingAlignment::Ctr);
    // The template's alignment wins over the centred one passed in the call.
    EXPECT_EQ(made.GetParagraph(0).GetProperties().Algn, TDrawingAlignment::R);
    EXPECT_EQ(made.GetParagraph(0).GetRun(0).Properties.Fill, red.Fill);
    // The end of the text is where the run template's font runs out.
    EXPECT_EQ(made.GetParagraph(0).GetEndProperties().Fill, red.Fill);
    const TDrawingRichString twoLines = TDrawingRichString::FromRichStringWithTemplate(
        TRichString::CreateWithRuns(u"a\nb", TRTFRunArray{{0, FontOf(0)}, {1, FontOf(0)}}), nullptr, templ,
        TDrawingAlignment::L);
    // A font run at the line feed gives the first line's end; without one it is the template's end.
    EXPECT_EQ(twoLines.GetParagraph(0).GetEndProperties().Latin->Typeface, u"Arial");
    const TDrawingRichString oneRun = TDrawingRichString::FromRichStringWithTemplate(
        TRichString::CreateWithRuns(u"a\nb", TRTFRunArray{{0, FontOf(0)}}), nullptr, templ, TDrawingAlignment::L);
    // The only font run starts at 0 and not at the line feed at 1, so the first line's end keeps
    // the template's bold.
    EXPECT_TRUE(oneRun.GetParagraph(0).GetEndProperties().Attributes.B);

    // Font runs to properties and back.
    for (const TDvrFontStyles style :
         {TDvrFontStyle::Superscript, TDvrFontStyle::Subscript,
          static_cast<TDvrFontStyles>(TDvrFontStyle::Bold | TDvrFontStyle::Italic | TDvrFontStyle::StrikeOut)}) {
        // With a theme scheme the properties name the theme's minor font, "+mn-lt", in place of
        // Arial.
        TDvrFont font = FontOf(style, TFontScheme::Minor);
        // The accounting variant does not survive: it is written as a double underline and comes
        // back as a plain double one.
        font.Underline = TDvrUnderline::DoubleAccounting;
        const TDrawingTextProperties p = DrawingFontProperties(font, nullptr, {});
        // 240 twentieths are 12 points, which is 1200 in hundredths.
        EXPECT_EQ(p.Attributes.Sz, 1200);
        EXPECT_EQ(p.Latin->Typeface, u"+mn-lt");
        // Family 2 goes back into the upper half of the byte: 2 * 16 is 32.
        EXPECT_EQ(p.Latin->PitchFamily, 32);
        EXPECT_EQ(p.Attributes.U, TDrawingUnderlineStyle::Dbl);
        const TDvrFont back = DrawingRunFont(p, nullptr, nullptr);
        // Superscript and subscript have no flag of their own in the properties and come back
        // through the sign of the baseline.
        EXPECT_EQ(back.Style, style);
        EXPECT_EQ(back.Size20, 240);
        EXPECT_EQ(back.Underline, TDvrUnderline::Double);
        EXPECT_EQ(back.Color, font.Color);
    }
    EXPECT_EQ(DrawingFontProperties(FontOf(TDvrFontStyle::Superscript), nullptr, {}).Attributes.Baseline, 0.3);
    EXPECT_EQ(DrawingFontProperties(FontOf(0), nullptr, {}).Latin->Typeface, u"Arial");
}

TEST(DrawingRichString, ComparisonsLookAtTextsNotFormats) {
    const TDrawingRichString a = TDrawingRichString::Create({Paragraph({{u"ab", Bold()}})});
    const TDrawingRichString b = TDrawingRichString::Create({Paragraph({{u"ab", {}}})});
    EXPECT_TRUE(a == b);
    // A text without paragraphs sorts before one that has some.
    EXPECT_LT(TDrawingRichString::CompareTo(TDrawingRichString(), a), 0);
    EXPECT_GT(TDrawingRichString::CompareTo(TDrawingRichString::FromString(u"b"), TDrawingRichString::FromString(u"a")),
              0);
    EXPECT_LT(TDrawingTextRun::CompareTo(TDrawingTextRun::Create(u"", {}), TDrawingTextRun::Create(u"a", {})), 0);
    // A paragraph can carry XML as it was read instead of runs. It sorts after the paragraph with
    // text here, although it has no runs itself.
    const TDrawingTextParagraph kept =
        TDrawingTextParagraph::CreateWithXml({}, TDrawingParagraphProperties(), {}, u"<a:fld/>");
    EXPECT_GT(TDrawingTextParagraph::CompareTo(kept, a.GetParagraph(0)), 0);
    EXPECT_TRUE(TDrawingRichString::Create({kept}).HasKeptXml());
    EXPECT_FALSE(a.HasKeptXml());
    // Run formats are ignored in comparisons, but paragraph alignment is not: the same text
    // centred is a different one.
    EXPECT_NE(TDrawingRichString::FromStringAligned(u"ab", TDrawingAlignment::Ctr),
              TDrawingRichString::FromString(u"ab"));
    // Paragraphs and runs are counted from 0, so index 1 is already past the end of a text with
    // one paragraph.
    EXPECT_ENGINE_ERROR(a.GetParagraph(1), TEngineError::RangeCheck);
    EXPECT_ENGINE_ERROR(a.GetParagraph(0).GetRun(-1), TEngineError::RangeCheck);
    // A line break within a paragraph is a run whose text is a single line feed.
    EXPECT_TRUE(TDrawingTextRun::Create(u"\n", {}).IsLineBreak());
    EXPECT_TRUE(TDrawingTextProperties().IsEmpty());
    EXPECT_FALSE(Bold().IsEmpty());

    // Several codes share an alignment (2 and 6 are centred, 4 and 7 distributed), so the mapping
    // cannot be reversed. The last pair shows 9 falling back to left.
    const std::pair<std::int32_t, TDrawingAlignment> aligns[] = {
        {0, TDrawingAlignment::L},   {1, TDrawingAlignment::L},    {2, TDrawingAlignment::Ctr},
        {3, TDrawingAlignment::R},   {4, TDrawingAlignment::Dist}, {5, TDrawingAlignment::Just},
        {6, TDrawingAlignment::Ctr}, {7, TDrawingAlignment::Dist}, {9, TDrawingAlignment::L}};
    for (const auto& [h, d] : aligns)
        EXPECT_EQ(TDrawingRichString::AlignmentFromHAlign(h), d) << h;
}

TEST(DrawingHyperlink, ConversionsWithEngineHyperlinks) {
    struct TCase {
        const char16_t* Target;
        std::int32_t Type;
        const char16_t* Address;
        const char16_t* Location;
    };
    // The target is cut at its first "#", so "c#d" stays whole as the location. A leading "#"
    // leaves no address and gives type 3, a file path with a drive type 1, one with a server name
    // type 2 and a web address type 0.
    const TCase cases[] = {
        {u"#Sheet1!A1", 3, u"", u"Sheet1!A1"},
        {u"file:///C:\\docs\\a.xls", 1, u"file:///C:\\docs\\a.xls", u""},
        {u"file:///\\\\server\\share#x", 2, u"file:///\\\\server\\share", u"x"},
        {u"http://a.example/b#c#d", 0, u"http://a.example/b", u"c#d"},
    };
    for (const TCase& c : cases) {
        const TDrawingHyperlink link =
            TDrawingHyperlink::Create(c.Target, u"_blank", u"tip", u"act", true, true, false);
        const THyperLink h = link.ToHyperLink();
        EXPECT_EQ(h.LinkType, c.Type) << ToUtf8(c.Target);
        EXPECT_EQ(h.Address, c.Address);
        EXPECT_EQ(h.Location, c.Location);
        EXPECT_EQ(h.TargetFrame, u"_blank");
        EXPECT_EQ(h.ToolTip, u"tip");
        // A drawing link has no shown text to hand over, so the description stays empty.
        EXPECT_TRUE(h.Description.empty());
    }
    // The target decides whether there is a link at all: without one, the frame, tooltip and
    // action are dropped.
    EXPECT_TRUE(TDrawingHyperlink::Create(u"", u"f", u"t", u"a", true, true, true).ToHyperLink().IsEmpty());
    const TDrawingHyperlink back =
        TDrawingHyperlink::FromHyperLink(THyperLink::CreateFull(0, u"http://x", u"shown", u"frame", u"here", u"hint"));
    // The way back joins address and location with "#"; the shown text has no place in a drawing
    // link and is lost.
    EXPECT_EQ(back.Target, u"http://x#here");
    EXPECT_EQ(back.TgtFrame, u"frame");
    EXPECT_EQ(back.Tooltip, u"hint");
    EXPECT_TRUE(back.History);
    EXPECT_EQ(TDrawingHyperlink::FromHyperLink(THyperLink::Create(3, u"", u"", u"", u"A1")).Target, u"#A1");
    EXPECT_TRUE(TDrawingHyperlink::FromHyperLink(THyperLink()).IsEmpty());

    TDrawingHyperlink dest = back;
    // Copying a link without a target clears the destination: neither its old target nor the frame
    // "f" of the source is left.
    TDrawingHyperlink::Create(u"", u"f", u"", u"", false, false, false).CopyTo(dest);
    EXPECT_EQ(dest, TDrawingHyperlink());
    // With equal targets the flags still decide the order, and false sorts before true.
    EXPECT_LT(TDrawingHyperlink::CompareTo(TDrawingHyperlink::Create(u"a", u"", u"", u"", false, false, false),
                                           TDrawingHyperlink::Create(u"a", u"", u"", u"", false, true, false)),
              0);
}

} // namespace
} // namespace sorvelin::engine
