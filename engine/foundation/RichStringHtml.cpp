/*
 * Converts HTML to text with font runs and back. For reading, THtmlFontReader applies the parsed
 * tags one after another to a current font, and RichStringParseHtml records a run wherever that
 * font has changed. For writing, RichStringToHtml encodes the text between runs and inserts the
 * tags for each font change, carrying the end tags still owed in one string. Unknown tags and
 * unreadable attribute values leave the font as it is.
 */
#include "engine/foundation/RichStringHtml.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/foundation/HtmlRichText.h"
#include "engine/foundation/NumberParse.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/RTFRun.h"
#include "engine/foundation/StringSwitch.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/ValueWorkbook.h"

namespace sorvelin::engine {

namespace {

// HTML sizes 1 to 7 in points.
constexpr std::int32_t RichStringHtmlPointSizes[] = {8, 9, 12, 14, 18, 24, 34};
// h1 to h6 in twips.
constexpr std::int32_t HeadingSizes[] = {480, 360, 270, 240, 200, 150};

// The system colours a stored colour index 64 to 80 stands for.
bool SystemColorFromIndex(std::int32_t index, TUIColor& color) {
    // Indexes 74 and 79 have no colour here; for them, as for those outside 64 to 80, color is
    // left untouched.
    switch (index) {
    case 64:
    case 72:
    case 77:
    case 68:
        color = TUIColor::FromRgb(0, 0, 0); // window text, button text
        return true;
    case 65:
    case 75:
    case 78:
    case 69:
        color = TUIColor::FromRgb(255, 255, 255); // window, button highlight
        return true;
    case 66:
    case 76:
        color = TUIColor::FromRgb(100, 100, 100); // window frame
        return true;
    case 67:
        color = TUIColor::FromRgb(240, 240, 240); // button face
        return true;
    case 70:
        color = TUIColor::FromRgb(160, 160, 160); // button shadow
        return true;
    case 71:
        color = TUIColor::FromRgb(51, 153, 255); // highlight
        return true;
    case 73:
        color = TUIColor::FromRgb(200, 200, 200); // scroll bar
        return true;
    case 80:
        color = TUIColor::FromRgb(255, 255, 225); // info background
        return true;
    default:
        return false;
    }
}

bool IsNameChar(char16_t c) {
    return IsLetterOrDigitChar(c) || c == u'-' || c == u'_';
}

// Characters an unquoted attribute value may hold. A space or comma ends it, so a font name with
// spaces needs quotes.
bool IsValueChar(char16_t c) {
    return IsLetterOrDigitChar(c) || c == u'#' || c == u'+' || c == u'-' || c == u'.' || c == u':' || c == u'_';
}

// Holds the font that the tags read so far lead to. Style tags such as b or u switch a single
// property and leave the stack alone, while font, big, small, tt and headings save the whole font
// for their end tag. Ending one of these therefore also undoes styles switched inside it: with a
// plain font, bold is off again after font, b and the end of font.
class THtmlFontReader {
public:
    THtmlFontReader(const TDvrFont& cellFont, bool sizeAsTwips, IValueWorkbook* workbook)
        : FFont(cellFont), FSizeAsTwips(sizeAsTwips), FWorkbook(workbook) {}

    const TDvrFont& Font() const { return FFont; }

    void ApplyTag(std::u16string_view tagText) {
        const std::u16string tag = ToLowerInv(tagText);
        std::size_t nameEnd = 0;
        while (nameEnd < tag.size() && !IsWhiteSpaceChar(tag[nameEnd]))
            ++nameEnd;
        const std::int32_t id = HtmlTagId(std::u16string_view(tag).substr(0, nameEnd));
        switch (id) {
        case Keyword::TagB:
        case Keyword::TagStrong:
            SetStyle(TDvrFontStyle::Bold, true);
            break;
        case Keyword::TagBEnd:
        case Keyword::TagStrongEnd:
            SetStyle(TDvrFontStyle::Bold, false);
            break;
        case Keyword::TagI:
        case Keyword::TagEm:
            SetStyle(TDvrFontStyle::Italic, true);
            break;
        case Keyword::TagIEnd:
        case Keyword::TagEmEnd:
            SetStyle(TDvrFontStyle::Italic, false);
            break;
        case Keyword::TagU:
            FFont.Underline = TDvrUnderline::Single;
            break;
        case Keyword::TagUEnd:
            FFont.Underline = TDvrUnderline::None;
            break;
        case Keyword::TagS:
        case Keyword::TagStrike:
            SetStyle(TDvrFontStyle::StrikeOut, true);
            break;
        case Keyword::TagSEnd:
        case Keyword::TagStrikeEnd:
            SetStyle(TDvrFontStyle::StrikeOut, false);
            break;
        case Keyword::TagSub:
            SetStyle(TDvrFontStyle::Subscript, true);
            break;
        case Keyword::TagSubEnd:
            SetStyle(TDvrFontStyle::Subscript, false);
            break;
        case Keyword::TagSup:
            SetStyle(TDvrFontStyle::Superscript, true);
            break;
        case Keyword::TagSupEnd:
            SetStyle(TDvrFontStyle::Superscript, false);
            break;
        case Keyword::TagFont:
            // Saved before the attributes are read, so the end tag has its entry to pop even when
            // reading them stops at once.
            FStack.Push(FFont);
            ReadAttributes(std::u16string_view(tag).substr(nameEnd));
            break;
        case Keyword::TagBig:
            FStack.Push(FFont);
            ApplyRelativeSize(1);
            break;
        case Keyword::TagSmall:
            FStack.Push(FFont);
            ApplyRelativeSize(-1);
            break;
        case Keyword::TagTt:
            FStack.Push(FFont);
            FFont.Name = u"Courier New";
            break;
        case Keyword::TagFontEnd:
        case Keyword::TagBigEnd:
        case Keyword::TagSmallEnd:
        case Keyword::TagTtEnd:
            // One stack serves all these tags and the headings, so an end tag restores the font
            // saved last, whichever tag saved it.
            FStack.Pop(FFont);
            break;
        default:
            // Relies on consecutive ids for h1 to h6 and for their end tags: h3 is TagH1 + 2 and
            // gets HeadingSizes[2], 270 twips or 13.5 points.
            if (id >= Keyword::TagH1 && id <= Keyword::TagH6) {
                FStack.Push(FFont);
                FFont.Size20 = HeadingSizes[id - Keyword::TagH1];
                SetStyle(TDvrFontStyle::Bold, true);
            } else if (id >= Keyword::TagH1End && id <= Keyword::TagH6End) {
                FStack.Pop(FFont);
            }
            break;
        }
    }

private:
    // An attribute's text with its character references ("&#39;", "&amp;") read; others stay.
    static std::u16string WithReferences(std::u16string_view value) {
        std::u16string out;
        for (std::size_t p = 0; p < value.size(); ++p) {
            const std::size_t end = value[p] == u'&' ? value.find(u';', p) : std::u16string_view::npos;
            char32_t code = 0;
            // An ampersand that starts no known reference is copied as it is, and reading goes on
            // with the character after it.
            if (end == std::u16string_view::npos || !LookupHtmlEntity(value.substr(p + 1, end - p - 1), code) ||
                code == 0) {
                out += value[p];
                continue;
            }
            // Codes above 16 bits become a surrogate pair: 0x1F600 gives 0xD83D and 0xDE00.
            if (code >= 0x10000) {
                out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                out += static_cast<char16_t>(code);
            }
            // Stops on the semicolon, which the loop's own step then passes.
            p = end;
        }
        return out;
    }

    void SetStyle(TDvrFontStyles bit, bool on) {
        FFont.Style = static_cast<TDvrFontStyles>(on ? (FFont.Style | bit) : (FFont.Style & ~bit));
    }

    void SetHtmlSizeIndex(std::int64_t index) {
        // The index is 0-based, so HTML size 3 is index 2: 12 points, stored as 240 twips. Sizes
        // outside the table take its nearest end.
        index = std::clamp<std::int64_t>(index, 0, 6);
        FFont.Size20 = RichStringHtmlPointSizes[index] * 20;
    }

    void ApplyRelativeSize(std::int32_t delta) {
        const double points = FFont.Size20 / 20.0;
        std::int64_t index = 6;
        // Finds the table size nearest to the current one by comparing with the midpoints; a tie
        // takes the smaller size. 11 points lies above 10.5 but not above 13, so it counts as 12,
        // and one step up gives 14.
        for (std::int32_t i = 0; i < 6; ++i) {
            if ((RichStringHtmlPointSizes[i] + RichStringHtmlPointSizes[i + 1]) / 2.0 >= points) {
                index = i;
                break;
            }
        }
        // The sum is made in 64 bits, so a huge delta from a size attribute cannot overflow before
        // it is clamped.
        SetHtmlSizeIndex(index + delta);
    }

    // Attributes after the tag name; returns at the first one that is broken or
    // that stops the tag (a colour that is no colour, a size that is no number).
    void ReadAttributes(std::u16string_view s) {
        std::size_t p = 0;
        const auto skipWhite = [&] {
            while (p < s.size() && IsWhiteSpaceChar(s[p]))
                ++p;
        };
        for (;;) {
            skipWhite();
            if (p >= s.size()) return;
            const std::size_t nameStart = p;
            while (p < s.size() && IsNameChar(s[p]))
                ++p;
            const std::u16string_view name = s.substr(nameStart, p - nameStart);
            skipWhite();
            // An attribute without a value ends the reading. A turn that gets past this test
            // consumes at least the equals sign, so the loop ends for any input.
            if (p + 1 >= s.size() || s[p] != u'=') return;
            ++p;
            skipWhite();
            if (p >= s.size()) return;
            std::u16string_view value;
            if (s[p] == u'"' || s[p] == u'\'') {
                // Only the same kind of quote closes the value, so the other kind may stand inside
                // it.
                const std::size_t close = s.find(s[p], p + 1);
                if (close == std::u16string_view::npos) return;
                value = s.substr(p + 1, close - p - 1);
                p = close + 1;
            } else {
                const std::size_t valueStart = p;
                while (p < s.size() && IsValueChar(s[p]))
                    ++p;
                value = s.substr(valueStart, p - valueStart);
            }
            // Attributes applied before the one that stops the tag keep their effect.
            if (!ApplyAttribute(FontAttributeId(name), value)) return;
        }
    }

    bool ApplyAttribute(std::int32_t id, std::u16string_view value) {
        switch (id) {
        case Keyword::Color: {
            TUIColor color = ReadColor(value);
            if (color.IsEmpty()) return false;
            FFont.Color = TExcelColor::FromArgbValue(color.ToArgb());
            return true;
        }
        case Keyword::Face:
            // Only the first name of a comma-separated list is used. Without a comma find returns
            // npos, which min turns into the whole length.
            FFont.Name = WithReferences(value.substr(0, std::min(value.find(u','), value.size())));
            FFont.Scheme = TFontScheme::None;
            return true;
        case Keyword::Size:
            return ApplySize(value);
        case Keyword::PointSize: {
            double points = 0;
            // Unlike a bad size, an unreadable point size is passed over and the attributes after
            // it still count.
            if (TryTextToNumber(value, false, points) && std::isfinite(points))
                FFont.Size20 = RoundedTwips(points * 20);
            return true;
        }
        default:
            return true;
        }
    }

    TUIColor ReadColor(std::u16string_view value) const {
        std::int32_t n = 0;
        // Text that is no whole number is read as an HTML colour instead.
        if (!TryStrToIntInv(value, n)) return HtmlColorToDrawingColor(value);
        if (n > 7) n -= 7;
        // A negative number is no palette entry: no colour, rather than a failed lookup.
        if (n < 0) return TUIColor::Empty();
        // Palette colours need a workbook; without one the colour is empty, which makes
        // ApplyAttribute stop the tag.
        if (n < 56) return FWorkbook ? FWorkbook->GetColorPalette(n + 1) : TUIColor::Empty();
        TUIColor color = TUIColor::Empty();
        // The result can be ignored: an index without a system colour leaves color empty.
        SystemColorFromIndex(n, color);
        return color;
    }

    bool ApplySize(std::u16string_view value) {
        // In this mode the number is the height itself, so 240 means 12 points and a sign has no
        // relative meaning.
        if (FSizeAsTwips) {
            double twips = 0;
            if (!TryTextToNumber(value, false, twips) || !std::isfinite(twips)) return false;
            FFont.Size20 = RoundedTwips(twips);
            return true;
        }
        // Trimmed because the first character decides below between a relative and an absolute
        // size.
        const std::u16string trimmed = [&] {
            std::size_t a = 0, b = value.size();
            while (a < b && IsWhiteSpaceChar(value[a]))
                ++a;
            while (b > a && IsWhiteSpaceChar(value[b - 1]))
                --b;
            return std::u16string(value.substr(a, b - a));
        }();
        if (trimmed.empty()) return false;
        std::int32_t number = 0;
        if (!TryStrToIntInv(trimmed, number)) return false;
        // From 12 points, "+1" steps up to 14, while "1" is the smallest HTML size, 8 points. The
        // subtraction is widened so that the lowest number cannot overflow.
        if (trimmed[0] == u'+' || trimmed[0] == u'-')
            ApplyRelativeSize(number);
        else
            SetHtmlSizeIndex(static_cast<std::int64_t>(number) - 1);
        return true;
    }

    // Twips kept within the font record's range, so a huge size cannot overflow it.
    static std::int32_t RoundedTwips(double twips) {
        // Clamping has to come before the cast, as converting a double outside the integer's range
        // is undefined. It does not catch NaN, so callers test isfinite first.
        return static_cast<std::int32_t>(std::clamp(std::nearbyint(twips), -1e9, 1e9));
    }

    TDvrFont FFont;
    TFontState FStack;
    bool FSizeAsTwips;
    IValueWorkbook* FWorkbook;
};

bool RichStringHtmlIsUnderlined(const TDvrFont& f) {
    return f.Underline != TDvrUnderline::None;
}

} // namespace

void RichStringParseHtml(TRichString& target, std::u16string_view html, const TDvrFont& cellFont, bool sizeAsTwips,
                         IValueWorkbook* workbook) {
    const THtmlParsedString parsed(html);
    const std::u16string& text = parsed.Text();
    const std::vector<THtmlTag>& tags = parsed.Tags();
    THtmlFontReader reader(cellFont, sizeAsTwips, workbook);
    // Starts as the cell font, so text before the first real change gets no run.
    TDvrFont lastEmitted = cellFont;
    TRTFRunArray runs;
    for (std::size_t i = 0; i < tags.size();) {
        const std::int32_t position = tags[i].Position;
        // Tags at one position are applied together before the font is compared, so an end tag
        // followed by a start tag gives at most one run, and a pair around no text gives none.
        for (; i < tags.size() && tags[i].Position == position; ++i)
            reader.ApplyTag(tags[i].TagText);
        // A change at the very end of the text formats no character and is left out.
        if (!TDvrFont::Equals(reader.Font(), lastEmitted) && !text.empty() &&
            position < static_cast<std::int32_t>(text.size())) {
            runs.push_back(TRTFRun::Create(position, reader.Font()));
            lastEmitted = reader.Font();
        }
    }
    target = TRichString::CreateWithRuns(text, runs);
}

TRichString RichStringCreateFromHtml(std::u16string_view html, const TDvrFont& cellFont, IValueWorkbook* workbook) {
    TRichString result;
    RichStringParseHtml(result, html, cellFont, false, workbook);
    return result;
}

std::u16string RichStringToHtml(const TRichString& value, IValueWorkbook* workbook, const TDvrFont& cellFont,
                                THtmlVersion version, std::int32_t decorationMode, std::int32_t textMode,
                                double sizeScale, const THtmlFontTagOptions& options) {
    if (value.IsEmpty()) return std::u16string();
    const std::u16string& text = value.Value();
    // Without runs only the encoded text is returned; the cell font's own decorations are not
    // written.
    if (value.RunCount() == 0) return HtmlEncodeText(text, version, textMode);

    const TRTFRunArray& runs = value.GetRTFRuns();
    const TDvrFont& base = cellFont;
    std::u16string out;
    std::u16string closing;
    if (runs.front().FirstChar > 0) {
        // The text before the first run shows the cell font's own decorations.
        const bool underline = RichStringHtmlIsUnderlined(base);
        const bool strike = (base.Style & TDvrFontStyle::StrikeOut) != 0;
        if (decorationMode == 1 && (underline || strike)) {
            out += u"<span style = 'text-decoration: ";
            if (underline) out += u"underline";
            if (strike) out += u" line-through";
            // The double style is written only for an underline without strike-out, since the
            // style would apply to both lines.
            if ((base.Underline == TDvrUnderline::Double || base.Underline == TDvrUnderline::DoubleAccounting) &&
                !strike)
                out += u";text-decoration-line: underline;text-decoration-style: double";
            out += u";'>";
            // End tags are put in front, so that they close in reverse order: a subscript inside
            // the span ends before the span does.
            closing.insert(0, u"</span>");
        }
        if (base.Style & TDvrFontStyle::Subscript) {
            out += u"<sub>";
            closing.insert(0, u"</sub>");
        }
        if (base.Style & TDvrFontStyle::Superscript) {
            out += u"<sup>";
            closing.insert(0, u"</sup>");
        }
    }

    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t end = 0;
    for (const TRTFRun& run : runs) {
        // A run that starts before the text already written is skipped, because output cannot go
        // back. One at the same position still adds its font tags.
        if (run.FirstChar < end) continue;
        // Capped so that a run starting past the text cannot push end beyond it, where substr
        // would throw.
        const std::int32_t first = std::min(run.FirstChar, length);
        out += HtmlEncodeText(
            std::u16string_view(text).substr(static_cast<std::size_t>(end), static_cast<std::size_t>(first - end)),
            version, textMode);
        // closing is handed on from run to run, and what it holds after the last one is written
        // behind the remaining text.
        out += HtmlFontChangeTags(workbook, base, run.Font, sizeScale, sizeScale, options, closing);
        end = first;
    }
    out += HtmlEncodeText(std::u16string_view(text).substr(static_cast<std::size_t>(end)), version, textMode);
    out += closing;
    return out;
}

} // namespace sorvelin::engine
