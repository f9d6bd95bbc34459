/*
 * Holds, compares and converts the rich text of drawing objects. A string is a shared list of
 * paragraphs and a paragraph a shared list of runs, and each joins its plain text on first use and
 * keeps it. ToRichString flattens them into one engine string with font runs placed by character,
 * asking DrawingRunFont for each font. FromRichStringWithTemplate goes the other way, cutting at
 * line feeds and letting DrawingFontProperties lay each font over a template's properties. The two
 * font conversions must agree on units and thresholds, or text would change on its way through
 * both.
 */
#include "engine/foundation/DrawingRichString.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/drawing/DrawingWorkbook.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/ValueWorkbook.h"

namespace sorvelin::engine {

namespace {

// False sorts before true.
int DrawingRichStringCompareBool(bool a, bool b) {
    return a == b ? 0 : (a ? 1 : -1);
}

template <class E> int CompareEnum(E a, E b) {
    return CompareInt(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b));
}

// The GetText methods return a reference, so a string or paragraph without content needs an empty
// text that outlives the call.
const std::u16string& EmptyText() {
    static const std::u16string empty;
    return empty;
}

IValueWorkbook* ValueBook(IDrawingWorkbook* workbook) {
    return workbook ? workbook->GetDrawingValueWorkbook() : nullptr;
}

// The family is a multiple of 16, with 0 to 2 added for the pitch. So 34 gives family 2, while 35
// and 96 fall outside the accepted values and give 0. DrawingFontProperties writes 16 times the
// family, which reads back the same.
std::uint8_t FamilyFromPitch(std::int32_t pitchFamily) {
    for (std::int32_t family = 1; family <= 5; ++family)
        if (pitchFamily >= 16 * family && pitchFamily <= 16 * family + 2) return static_cast<std::uint8_t>(family);
    return 0;
}

// Theme references look like +mj-lt or +mn-lt: the first four characters name the major or minor
// font and the rest the script. A shorter text is simply no match.
TFontScheme SchemeFromTypeface(std::u16string_view typeface) {
    if (typeface.substr(0, 4) == u"+mj-") return TFontScheme::Major;
    if (typeface.substr(0, 4) == u"+mn-") return TFontScheme::Minor;
    return TFontScheme::None;
}

// An absent text font changes nothing, which lets DrawingRunFont call this for several fonts in
// turn and have the last one present win. Name, scheme, family and character set are replaced
// together, so they never come from different fonts.
void ApplyThemeTextFont(TDvrFont& font, const std::optional<TThemeTextFont>& textFont, IDrawingWorkbook* workbook) {
    if (!textFont) return;
    font.Name = ResolveThemeFontName(textFont->Typeface, workbook ? workbook->GetDrawingThemeWorkbook() : nullptr);
    font.Scheme = SchemeFromTypeface(textFont->Typeface);
    font.Family = FamilyFromPitch(textFont->PitchFamily);
    font.CharSet = static_cast<std::uint8_t>(textFont->CharSet);
}

} // namespace

// ---- attributes and properties ----

int TDrawingTextAttributes::CompareTo(const TDrawingTextAttributes& a, const TDrawingTextAttributes& b) {
    // The first field that differs decides the order. A field added to the attributes needs a line
    // here too, or two sets that differ only in it would compare equal.
    if (int c = DrawingRichStringCompareBool(a.Kumimoji, b.Kumimoji)) return c;
    if (int c = CompareStrCmp(a.Lang, b.Lang, 4)) return c;
    if (int c = CompareStrCmp(a.AltLang, b.AltLang, 4)) return c;
    if (int c = CompareInt(a.Sz, b.Sz)) return c;
    if (int c = DrawingRichStringCompareBool(a.B, b.B)) return c;
    if (int c = DrawingRichStringCompareBool(a.I, b.I)) return c;
    if (int c = CompareEnum(a.U, b.U)) return c;
    if (int c = CompareEnum(a.Strike, b.Strike)) return c;
    if (int c = CompareInt(a.Kern, b.Kern)) return c;
    if (int c = CompareEnum(a.Cap, b.Cap)) return c;
    if (int c = TDrawingCoordinate::CompareTo(a.Spc, b.Spc)) return c;
    if (int c = DrawingRichStringCompareBool(a.NormalizeH, b.NormalizeH)) return c;
    if (int c = CompareDouble(a.Baseline, b.Baseline)) return c;
    if (int c = DrawingRichStringCompareBool(a.NoProof, b.NoProof)) return c;
    if (int c = DrawingRichStringCompareBool(a.Dirty, b.Dirty)) return c;
    if (int c = DrawingRichStringCompareBool(a.Err, b.Err)) return c;
    if (int c = DrawingRichStringCompareBool(a.SmtClean, b.SmtClean)) return c;
    if (int c = CompareInt(a.SmtId, b.SmtId)) return c;
    return CompareStrCmp(a.Bmk, b.Bmk, 4);
}

// Empty means that a run says nothing of its own: no fill, fonts or links, and attributes equal to
// the defaults. ToRichString and the template choice below both depend on this.
bool TDrawingTextProperties::IsEmpty() const {
    return !Fill && !Line && Effects.IsEmpty() && !Highlight && Underline.IsEmpty() && !Latin && !Ea && !Cs && !Sym &&
           HlinkClick.IsEmpty() && HlinkMouseOver.IsEmpty() && !Rtl &&
           TDrawingTextAttributes::Equals(Attributes, TDrawingTextAttributes());
}

int TDrawingTextRun::CompareTo(const TDrawingTextRun& a, const TDrawingTextRun& b) {
    // Empty text sorts before any other, and two empty texts are equal. Only the text is compared
    // here.
    if (a.Text.empty() || b.Text.empty()) return a.Text.empty() ? (b.Text.empty() ? 0 : -1) : 1;
    return CompareStrCmp(a.Text, b.Text, 2);
}

TDrawingParagraphProperties TDrawingParagraphProperties::CreateWithAlignment(TDrawingAlignment alignment) {
    TDrawingParagraphProperties p;
    p.Algn = alignment;
    return p;
}

int TDrawingParagraphProperties::CompareTo(const TDrawingParagraphProperties& a, const TDrawingParagraphProperties& b) {
    if (int c = CompareInt(a.MarL, b.MarL)) return c;
    if (int c = CompareInt(a.MarR, b.MarR)) return c;
    if (int c = CompareInt(a.Lvl, b.Lvl)) return c;
    if (int c = TDrawingCoordinate::CompareTo(a.Indent, b.Indent)) return c;
    if (int c = CompareEnum(a.Algn, b.Algn)) return c;
    if (int c = TDrawingCoordinate::CompareTo(a.DefTabSz, b.DefTabSz)) return c;
    if (int c = DrawingRichStringCompareBool(a.Rtl, b.Rtl)) return c;
    if (int c = DrawingRichStringCompareBool(a.EaLnBrk, b.EaLnBrk)) return c;
    if (int c = CompareEnum(a.FontAlgn, b.FontAlgn)) return c;
    if (int c = DrawingRichStringCompareBool(a.LatinLnBrk, b.LatinLnBrk)) return c;
    return DrawingRichStringCompareBool(a.HangingPunct, b.HangingPunct);
}

// ---- paragraphs ----

TDrawingTextParagraph TDrawingTextParagraph::CreateWithXml(TDrawingTextRuns runs,
                                                           const TDrawingParagraphProperties& properties,
                                                           const TDrawingTextProperties& endProperties,
                                                           std::u16string keptXml) {
    TDrawingTextParagraph p;
    // No runs is kept as a null pointer rather than an empty list, which is what GetText tests
    // for. The list is const once shared, so copies of a paragraph can hold the same one.
    if (!runs.empty()) p.FRuns = std::make_shared<const TDrawingTextRuns>(std::move(runs));
    p.FProperties = properties;
    p.FEndProperties = endProperties;
    p.FKeptXml = std::move(keptXml);
    return p;
}

TDrawingTextParagraph TDrawingTextParagraph::Create(TDrawingTextRuns runs,
                                                    const TDrawingParagraphProperties& properties,
                                                    const TDrawingTextProperties& endProperties) {
    return CreateWithXml(std::move(runs), properties, endProperties, u"");
}

TDrawingTextParagraph TDrawingTextParagraph::CreateFromText(std::u16string text,
                                                            const TDrawingParagraphProperties& properties,
                                                            const TDrawingTextProperties& endProperties) {
    TDrawingTextRuns runs;
    // There is one run even when the text is empty, so such a paragraph is not the same as one
    // created without runs.
    runs.push_back(TDrawingTextRun::Create(std::move(text), TDrawingTextProperties()));
    return Create(std::move(runs), properties, endProperties);
}

const TDrawingTextRun& TDrawingTextParagraph::GetRun(std::int32_t index) const {
    if (index < 0 || index >= RunCount()) throw EDevuRerException(TEngineError::RangeCheck);
    return (*FRuns)[static_cast<std::size_t>(index)];
}

const std::u16string& TDrawingTextParagraph::GetText() const {
    if (!FRuns) return EmptyText();
    // Built on the first call and kept. This stays right only because the runs cannot change after
    // creation.
    if (!FText) {
        std::u16string text;
        for (const TDrawingTextRun& run : *FRuns)
            text += run.Text;
        FText = std::make_shared<const std::u16string>(std::move(text));
    }
    return *FText;
}

int TDrawingTextParagraph::CompareTo(const TDrawingTextParagraph& a, const TDrawingTextParagraph& b) {
    // A paragraph with kept XML sorts after one without. When both have it the XML alone decides,
    // and runs and properties are not looked at.
    const bool aXml = !a.FKeptXml.empty(), bXml = !b.FKeptXml.empty();
    if (aXml != bXml) return aXml ? 1 : -1;
    if (aXml) return CompareStrCmp(a.FKeptXml, b.FKeptXml, 2);
    if (int c = CompareInt(a.RunCount(), b.RunCount())) return c;
    for (std::int32_t i = 0; i < a.RunCount(); ++i)
        if (int c = TDrawingTextRun::CompareTo(a.GetRun(i), b.GetRun(i))) return c;
    return TDrawingParagraphProperties::CompareTo(a.FProperties, b.FProperties);
}

// ---- rich strings ----

TDrawingRichString TDrawingRichString::Create(TDrawingTextParagraphs paragraphs) {
    TDrawingRichString s;
    if (!paragraphs.empty()) s.FParagraphs = std::make_shared<const TDrawingTextParagraphs>(std::move(paragraphs));
    return s;
}

TDrawingRichString TDrawingRichString::FromString(std::u16string text) {
    return FromStringAligned(std::move(text), TDrawingAlignment::L);
}

// The text is not split: line feeds in it stay inside the single run of a single paragraph. Only
// FromRichStringWithTemplate turns them into paragraphs.
TDrawingRichString TDrawingRichString::FromStringAligned(std::u16string text, TDrawingAlignment alignment) {
    TDrawingTextParagraphs paragraphs;
    paragraphs.push_back(TDrawingTextParagraph::CreateFromText(
        std::move(text), TDrawingParagraphProperties::CreateWithAlignment(alignment), TDrawingTextProperties()));
    return Create(std::move(paragraphs));
}

const TDrawingTextParagraph& TDrawingRichString::GetParagraph(std::int32_t index) const {
    if (index < 0 || index >= ParagraphCount()) throw EDevuRerException(TEngineError::RangeCheck);
    return (*FParagraphs)[static_cast<std::size_t>(index)];
}

const std::u16string& TDrawingRichString::GetText() const {
    if (!FParagraphs) return EmptyText();
    if (!FText) {
        std::u16string text;
        for (std::size_t i = 0; i < FParagraphs->size(); ++i) {
            // Line feeds go between paragraphs, not after the last: "ab" and "c" give "ab\nc".
            // ToRichString joins the same way, and the template positions further down count on
            // it.
            if (i > 0) text += u'\n';
            text += (*FParagraphs)[i].GetText();
        }
        FText = std::make_shared<const std::u16string>(std::move(text));
    }
    return *FText;
}

bool TDrawingRichString::HasKeptXml() const {
    for (std::int32_t i = 0; i < ParagraphCount(); ++i)
        if (!GetParagraph(i).GetKeptXml().empty()) return true;
    return false;
}

int TDrawingRichString::CompareTo(const TDrawingRichString& a, const TDrawingRichString& b) {
    // The number of paragraphs is compared before any words, so a string with fewer paragraphs
    // sorts first whatever it says. It also makes every index in the loop valid for both strings.
    if (int c = CompareInt(a.ParagraphCount(), b.ParagraphCount())) return c;
    for (std::int32_t i = 0; i < a.ParagraphCount(); ++i)
        if (int c = TDrawingTextParagraph::CompareTo(a.GetParagraph(i), b.GetParagraph(i))) return c;
    return 0;
}

// Codes without a case of their own, 0 and 1 among them, come out as left.
TDrawingAlignment TDrawingRichString::AlignmentFromHAlign(std::int32_t hAlign) {
    switch (hAlign) {
    case 2:
    case 6:
        return TDrawingAlignment::Ctr;
    case 3:
        return TDrawingAlignment::R;
    case 5:
        return TDrawingAlignment::Just;
    case 4:
    case 7:
        return TDrawingAlignment::Dist;
    default:
        return TDrawingAlignment::L;
    }
}

// ---- to engine text ----

TDvrFont DrawingRunFont(const TDrawingTextProperties& properties, IDrawingWorkbook* workbook,
                        const IShapeFont& shapeFont) {
    // The font is built in layers, each overriding the last: the workbook's Normal font, the
    // shape's font, the run's attributes, its typefaces and at the end its solid fill. Without a
    // workbook the base is Tahoma at 160 twentieths of a point, which is 8 points.
    TDvrFont font = workbook ? workbook->GetNormalStyleFont()
                             : TDvrFont::Init(u"Tahoma", 160, TExcelColor::FromRgb(0, 0, 0), 0, TDvrUnderline::None, 0,
                                              0, TFontScheme::None);
    if (shapeFont && workbook) {
        const std::int32_t index = shapeFont->GetFontIndex();
        IThemeWorkbook* theme = workbook->GetDrawingThemeWorkbook();
        // Only indexes 1 and 2 lead to a theme font. For any other, or without a theme, the shape
        // font's colour is left out as well and the Normal font stands.
        if ((index == 1 || index == 2) && theme) {
            if (const TThemeFont* themeFont = theme->GetThemeFont(index))
                font.Name = ResolveThemeFontName(themeFont->Latin.Typeface, theme);
            font.Color = TExcelColor::FromUIColor(TDrawingColor::ToUIColor(shapeFont->GetColor(), ValueBook(workbook)));
        }
    }
    const TDrawingTextAttributes& a = properties.Attributes;
    // Sz is in hundredths of a point and Size20 in twentieths, so 1100 becomes 220, which is 11
    // points. A size of 0 means not given and keeps the size from the layers below.
    if (a.Sz > 0) font.Size20 = static_cast<std::int32_t>(RoundValue(a.Sz * 0.2));
    if (a.B) font.Style |= TDvrFontStyle::Bold;
    if (a.I) font.Style |= TDvrFontStyle::Italic;
    if (a.Strike != TDrawingTextStrike::NoStrike) font.Style |= TDvrFontStyle::StrikeOut;
    // The engine font knows fewer underlines than a drawing does: double stays double, and every
    // other kind, dotted or wavy alike, becomes single.
    if (a.U == TDrawingUnderlineStyle::Dbl)
        font.Underline = TDvrUnderline::Double;
    else if (a.U != TDrawingUnderlineStyle::None)
        font.Underline = TDvrUnderline::Single;
    // Baseline is a fraction of the size, and a shift of up to 0.05 either way counts as none.
    // DrawingFontProperties tests against the same limits.
    if (a.Baseline < -0.05) font.Style |= TDvrFontStyle::Subscript;
    if (a.Baseline > 0.05) font.Style |= TDvrFontStyle::Superscript;
    // Latin last, so it wins.
    ApplyThemeTextFont(font, properties.Sym, workbook);
    ApplyThemeTextFont(font, properties.Cs, workbook);
    ApplyThemeTextFont(font, properties.Ea, workbook);
    ApplyThemeTextFont(font, properties.Latin, workbook);
    // Only a solid fill has one colour to give; with any other fill the colour from the layers
    // below stays.
    if (const auto* solid = dynamic_cast<const TSolidFill*>(properties.Fill.get()))
        font.Color = TExcelColor::FromUIColor(TDrawingColor::ToUIColor(solid->GetColor(), ValueBook(workbook)));
    return font;
}

TRichString TDrawingRichString::ToRichString(IDrawingWorkbook* workbook, const IShapeFont& shapeFont) const {
    std::u16string text;
    TRTFRunList runs;
    // Opens a font run at the current end of the text, so it must be called before the run's text
    // is appended. A font equal to the last one opens nothing: bold "ab", bold "cd" and italic
    // "ef" give runs at 0 and 4 only.
    const auto offer = [&](const TDrawingTextProperties& properties) {
        TDvrFont font = DrawingRunFont(properties, workbook, shapeFont);
        if (runs.empty() || !TDvrFont::Equals(runs.back().Font, font))
            runs.push_back(TRTFRun::Create(static_cast<std::int32_t>(text.size()), font));
    };
    for (std::int32_t p = 0; p < ParagraphCount(); ++p) {
        const TDrawingTextParagraph& paragraph = GetParagraph(p);
        if (p > 0) text += u'\n';
        for (std::int32_t r = 0; r < paragraph.RunCount(); ++r) {
            const TDrawingTextRun& run = paragraph.GetRun(r);
            // A run without properties of its own is offered only when there is a shape font to
            // give it a look.
            if (shapeFont || !run.Properties.IsEmpty()) offer(run.Properties);
            text += run.Text;
        }
        // A paragraph without text has no character to carry a font, so the font of the blank line
        // is taken from its end properties.
        if (!paragraph.GetEndProperties().IsEmpty() && paragraph.GetText().empty()) offer(paragraph.GetEndProperties());
    }
    return TRichString::CreateFromRunList(std::move(text), runs);
}

// Looks at the first paragraph only, at its first run or, without runs, at its end properties. A
// run starting at -1 with an empty font tells the caller that the text sets no font.
TRTFRun TDrawingRichString::GetFirstRunFont(IDrawingWorkbook* workbook, const IShapeFont& shapeFont) const {
    if (ParagraphCount() > 0) {
        const TDrawingTextParagraph& first = GetParagraph(0);
        const TDrawingTextProperties& properties =
            first.RunCount() > 0 ? first.GetRun(0).Properties : first.GetEndProperties();
        if (!properties.IsEmpty()) return TRTFRun::Create(0, DrawingRunFont(properties, workbook, shapeFont));
    }
    return TRTFRun::Create(-1, TDvrFont::InitEmpty());
}

// ---- from engine text ----

namespace {

bool RunIsUnderlined(TDrawingUnderlineStyle u) {
    return u != TDrawingUnderlineStyle::None;
}

// The engine's underline kind a run's underline stands for, as DrawingRunFont reads it.
TDvrUnderline UnderlineOf(TDrawingUnderlineStyle u) {
    return u == TDrawingUnderlineStyle::Dbl ? TDvrUnderline::Double
           : RunIsUnderlined(u)             ? TDvrUnderline::Single
                                            : TDvrUnderline::None;
}

// Drawing text has no accounting underlines, so they are reduced to their plain forms before being
// compared with what UnderlineOf gives.
TDvrUnderline PlainUnderline(TDvrUnderline u) {
    switch (u) {
    case TDvrUnderline::SingleAccounting:
        return TDvrUnderline::Single;
    case TDvrUnderline::DoubleAccounting:
        return TDvrUnderline::Double;
    default:
        return u;
    }
}

} // namespace

// The reverse of DrawingRunFont. Each property is compared with what that function would read from
// the template, and most are written only where the two differ.
TDrawingTextProperties DrawingFontProperties(const TDvrFont& font, IDrawingWorkbook* workbook,
                                             const TDrawingTextProperties& templateProperties) {
    // What the font does not say (language, spacing, proofing marks, other fonts) stays as the template has it,
    // and so do the template's own forms of what the font says alike (a scheme colour of the same colour, a
    // dotted underline, its latin font's panose).
    TDrawingTextProperties p = templateProperties;
    IValueWorkbook* book = ValueBook(workbook);
    const TUIColor colour = TExcelColor::ToUIColor(font.Color, book);
    const auto* solid = dynamic_cast<const TSolidFill*>(templateProperties.Fill.get());
    // The mask leaves the alpha byte out, so a template fill of the same red, green and blue is
    // kept together with its transparency.
    if (!solid ||
        (TDrawingColor::ToUIColor(solid->GetColor(), book).ToArgb() & 0xFFFFFFu) != (colour.ToArgb() & 0xFFFFFFu))
        p.Fill = CreateSolidFill(TDrawingColor::FromUIColor(colour));
    // A font tied to the theme is written as a reference to it and not by name, so the text goes
    // on following the theme when its fonts change.
    const char16_t* typeface = font.Scheme == TFontScheme::Minor   ? u"+mn-lt"
                               : font.Scheme == TFontScheme::Major ? u"+mj-lt"
                                                                   : nullptr;
    const std::u16string name = typeface ? std::u16string(typeface) : font.Name;
    if (!p.Latin || p.Latin->Typeface != name) {
        // Family 2 becomes 32, which FamilyFromPitch reads as 2 again. A family outside 1 to 5 is
        // written as 0.
        const std::int32_t pitchFamily = font.Family >= 1 && font.Family <= 5 ? 16 * font.Family : 0;
        p.Latin = TThemeTextFont::Create(name, u"", pitchFamily, font.CharSet);
    }
    TDrawingTextAttributes& a = p.Attributes;
    // Twentieths to hundredths of a point: 220 becomes 1100, the reverse of the 0.2 in
    // DrawingRunFont.
    a.Sz = font.Size20 * 5;
    a.B = (font.Style & TDvrFontStyle::Bold) != 0;
    a.I = (font.Style & TDvrFontStyle::Italic) != 0;
    const bool struck = (font.Style & TDvrFontStyle::StrikeOut) != 0;
    // Written only when struck and not struck differ, so that another kind of strike in the
    // template is not flattened to a single one.
    if (struck != (a.Strike != TDrawingTextStrike::NoStrike))
        a.Strike = struck ? TDrawingTextStrike::SngStrike : TDrawingTextStrike::NoStrike;
    const TDvrUnderline underline = PlainUnderline(font.Underline);
    if (underline != UnderlineOf(a.U)) {
        a.U = underline == TDvrUnderline::Single   ? TDrawingUnderlineStyle::Sng
              : underline == TDvrUnderline::Double ? TDrawingUnderlineStyle::Dbl
                                                   : TDrawingUnderlineStyle::None;
    }
    // Superscript wins when the font has both bits set, because a run has only one baseline.
    const bool super = (font.Style & TDvrFontStyle::Superscript) != 0;
    const bool sub = !super && (font.Style & TDvrFontStyle::Subscript) != 0;
    // A template baseline of 0.4 already counts as superscript and stays. The values written, 0.3
    // and -0.25, lie well outside the limits of 0.05, so DrawingRunFont reads them back as the
    // same style.
    if (super != (a.Baseline > 0.05) || sub != (a.Baseline < -0.05)) a.Baseline = super ? 0.3 : sub ? -0.25 : 0;
    return p;
}

TDrawingRichString TDrawingRichString::FromRichStringWithTemplate(const TRichString& richText,
                                                                  IDrawingWorkbook* workbook,
                                                                  const TDrawingRichString& templateText,
                                                                  TDrawingAlignment alignment) {
    const std::u16string& text = richText.Value();
    // Empty text with left alignment does not consult the template at all. Empty text with another
    // alignment goes on and ends as one paragraph without runs.
    if (text.empty() && alignment == TDrawingAlignment::L) return FromString(u"");

    TDrawingParagraphProperties paragraphProperties = TDrawingParagraphProperties::CreateWithAlignment(alignment);
    TDrawingTextProperties endTemplate, runTemplate;
    if (templateText.ParagraphCount() > 0) {
        const TDrawingTextParagraph& first = templateText.GetParagraph(0);
        // The template's paragraph properties replace the whole set made above, so the alignment
        // passed in counts only when the template has no paragraphs.
        paragraphProperties = first.GetProperties();
        endTemplate = first.GetEndProperties();
        // A template paragraph without runs can still say how its text should look through its end
        // properties.
        if (first.RunCount() > 0)
            runTemplate = first.GetRun(0).Properties;
        else if (!first.GetEndProperties().IsEmpty())
            runTemplate = first.GetEndProperties();
    }
    // The template's runs by where they start in its text (paragraphs joined by line feeds), so that a run of the
    // text takes the properties of the template's run at the same place: the text as it was read keeps each run's
    // own; past the template's end the last run goes on.
    std::vector<std::pair<std::int32_t, const TDrawingTextProperties*>> templateRuns;
    {
        std::int32_t at = 0;
        for (std::int32_t p = 0; p < templateText.ParagraphCount(); ++p) {
            const TDrawingTextParagraph& paragraph = templateText.GetParagraph(p);
            // One place for the line feed between paragraphs, so the positions match those in the
            // template's GetText.
            if (p > 0) ++at;
            for (std::int32_t r = 0; r < paragraph.RunCount(); ++r) {
                const TDrawingTextRun& run = paragraph.GetRun(r);
                templateRuns.emplace_back(at, &run.Properties);
                at += static_cast<std::int32_t>(run.Text.size());
            }
        }
    }
    const auto runTemplateAt = [&](std::int32_t position) -> const TDrawingTextProperties& {
        // Finds the first template run that starts after the position; the one before it is in
        // force. With runs at 0 and 5, position 4 takes the first, and 5 and 9 both take the
        // second. With no template runs, runTemplate stands in.
        const auto after = std::upper_bound(templateRuns.begin(), templateRuns.end(), position,
                                            [](std::int32_t at, const auto& run) { return at < run.first; });
        return after == templateRuns.begin() ? runTemplate : *std::prev(after)->second;
    };
    // Each paragraph keeps the properties of the template's paragraph at its place, the first one's past the end.
    const auto paragraphTemplate = [&](std::size_t index) -> const TDrawingTextParagraph* {
        return index < static_cast<std::size_t>(templateText.ParagraphCount())
                   ? &templateText.GetParagraph(static_cast<std::int32_t>(index))
                   : nullptr;
    };

    // The font runs from 0 to the end; a run without a font name is the run template.
    const std::int32_t length = static_cast<std::int32_t>(text.size());
    TRTFRunArray runs = richText.GetRTFRuns();
    // After this the list is never empty and starts at 0, so each character has a run in force and
    // the calls to front and back below are valid.
    if (runs.empty() || runs.front().FirstChar != 0)
        runs.insert(runs.begin(), TRTFRun::Create(0, TDvrFont::InitEmpty()));
    // An end mark, so that each real run has a next one to show where it stops. A run already
    // starting at the end of the text serves as the mark itself.
    if (runs.back().FirstChar < length) runs.push_back(TRTFRun::Create(length, TDvrFont::InitEmpty()));
    const std::size_t last = runs.size() - 1;

    TDrawingTextParagraphs paragraphs;
    std::size_t runIndex = 0;
    std::int32_t lineStart = 0;
    bool firstLine = true;
    for (;;) {
        const std::size_t feed = text.find(u'\n', static_cast<std::size_t>(lineStart));
        const std::int32_t lineEnd = feed == std::u16string::npos ? length : static_cast<std::int32_t>(feed);
        const std::int32_t lineLength = lineEnd - lineStart;
        // The run in force at the end of a line may go on into the next.
        if (!firstLine && runIndex > 0) --runIndex;
        firstLine = false;

        TDrawingTextRuns lineRuns;
        const TDrawingTextParagraph* paragraphAsRead = paragraphTemplate(paragraphs.size());
        TDrawingTextProperties endProperties = paragraphAsRead ? paragraphAsRead->GetEndProperties() : endTemplate;
        const auto piece = [&](const TRTFRun& cur, const TRTFRun& next, bool addRun) {
            // Moved on before any of the early returns, since the loop below relies on each call
            // to advance and would otherwise not end.
            ++runIndex;
            if (next.FirstChar < lineStart) return;
            // Both ends are counted from the line's start and cut to the line. In "ab\ncd" with a
            // run from 1 to 4, the first line gets 1 to 1, "b", and the second 0 to 0, "c".
            const std::int32_t first = std::max(cur.FirstChar - lineStart, 0);
            const std::int32_t lastChar = std::min(next.FirstChar - lineStart - 1, lineLength - 1);
            // A run of text needs at least one character. The paragraph's end may lie one place
            // past the last character, which also lets an empty line through.
            if (addRun ? first > lastChar : first > lastChar + 1) return;
            // A paragraph's end goes on in the run in force there.
            const TDrawingTextProperties& asRead = runTemplateAt(lineStart + first);
            TDrawingTextProperties properties =
                cur.Font.HasName() ? DrawingFontProperties(cur.Font, workbook, asRead) : asRead;
            if (addRun)
                lineRuns.push_back(TDrawingTextRun::Create(text.substr(static_cast<std::size_t>(lineStart + first),
                                                                       static_cast<std::size_t>(lastChar - first + 1)),
                                                           std::move(properties)));
            else
                endProperties = std::move(properties);
        };
        while (runIndex < last) {
            const TRTFRun& cur = runs[runIndex];
            const TRTFRun& next = runs[runIndex + 1];
            // A run starting before the line's end may give it text. One starting exactly at the
            // end gives no text but sets the look of the paragraph's end, and one starting later
            // is left for the next line.
            if (lineEnd > cur.FirstChar) {
                piece(cur, next, true);
                continue;
            }
            if (lineEnd == cur.FirstChar) piece(cur, next, false);
            break;
        }
        // The end mark is not reached by the loop above, so a last line that ends with the text
        // gets its end properties here. Empty text comes straight to this point.
        if (runIndex == last && lineEnd == runs[last].FirstChar) piece(runs[last], runs[last], false);
        paragraphs.push_back(TDrawingTextParagraph::Create(
            std::move(lineRuns), paragraphAsRead ? paragraphAsRead->GetProperties() : paragraphProperties,
            endProperties));
        if (feed == std::u16string::npos) break;
        // Steps over the line feed. When the text ends in one, the next turn finds an empty line
        // and adds a last paragraph without runs, so the number of paragraphs is always one more
        // than that of line feeds.
        lineStart = lineEnd + 1;
    }
    return Create(std::move(paragraphs));
}

} // namespace sorvelin::engine
