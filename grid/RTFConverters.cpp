// The two converters of cell text: the grid's mini-HTML into engine calls, and a
// cell's RTF document into the engine's body with its fonts and colours renumbered.
#include <algorithm>
#include <array>

#include "grid/RTFEngine.h"
#include "grid/RTFPicture.h"
#include "grid/RTFReader.h"
#include "platform/TextCodec.h"

namespace sorvelin::grid {

namespace {
using TFont = TRTFEngine::TFont;

// Only a to z change. Other characters, accented letters included, pass through, so the result
// does not depend on the locale.
char16_t AsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}
char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Characters are changed one for one, so the copy is as long as s. OpeningTag relies on this: a
// position found in the upper-cased tag is used in the original one.
std::u16string UpperCase(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        c = AsciiUpper(c);
    return out;
}

std::u16string LowerCase(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        c = AsciiLower(c);
    return out;
}

// Position of the first occurrence of what (ASCII letters compared without case) at or after from.
size_t FindText(std::u16string_view s, std::u16string_view what, size_t from = 0) {
    // An empty what is never found, which keeps ReplaceAllText from looping without end. A from
    // past the end finds nothing, as the loop does not start.
    if (what.empty() || s.size() < what.size()) return std::u16string_view::npos;
    for (size_t i = from; i + what.size() <= s.size(); ++i) {
        size_t k = 0;
        while (k < what.size() && AsciiUpper(s[i + k]) == AsciiUpper(what[k]))
            ++k;
        if (k == what.size()) return i;
    }
    return std::u16string_view::npos;
}

bool StartsWith(std::u16string_view s, std::u16string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Replaces every occurrence (without regard to case).
void ReplaceAllText(std::u16string& s, std::u16string_view old, std::u16string_view with) {
    size_t at = 0;
    while ((at = FindText(s, old, at)) != std::u16string::npos) {
        s.replace(at, old.size(), with);
        // Going on behind the inserted text means it is not searched again in this call:
        // "&amp;amp;" becomes "&amp;" and stays so. It also lets with contain old without an
        // endless loop.
        at += with.size();
    }
}

// "<#" and the first ">" after it are removed; the text between them stays.
void StripHashTags(std::u16string& s) {
    // The position stays where an opener was removed, so a second "<#" further inside is found
    // too. "a<#b>c" becomes "abc"; with no ">" left, only the two opening characters go.
    size_t at = 0;
    while ((at = s.find(u"<#", at)) != std::u16string::npos) {
        s.erase(at, 2);
        const size_t close = s.find(u'>', at);
        if (close != std::u16string::npos) s.erase(close, 1);
    }
}

// CR becomes "<BR>", LF is dropped.
std::u16string LineBreaksToBR(std::u16string_view s) {
    // A CR LF pair between a and b gives "a<BR>b", one break and not two. A lone LF leaves nothing
    // behind.
    std::u16string out;
    for (char16_t c : s) {
        if (c == u'\r')
            out += u"<BR>";
        else if (c != u'\n')
            out += c;
    }
    return out;
}

// The leading integer of s, 0 when there is none.
int32_t StrToIntVal(std::u16string_view s) {
    // Reading stops at the first character that is not a digit, so "12pt" gives 12 and "pt" gives
    // 0. Leading spaces are not skipped.
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
    // Digits are added only while v still fits 32 bits, so it grows at most one digit beyond them
    // and cannot overflow 64 bits. "99999999999" ends as 2147483647, and with a minus sign as
    // -2147483647.
    int64_t v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
        if (v <= INT32_MAX) v = v * 10 + (s[i] - u'0');
    v = std::min<int64_t>(v, INT32_MAX);
    return static_cast<int32_t>(negative ? -v : v);
}

// "#RRGGBB" to a colour; a pair that is short or not hexadecimal gives 0.
TColor HexToColor(std::u16string_view s) {
    // Here at is the place of the pair's first digit, with the "#" at 0. Testing at + 1 keeps both
    // reads inside s.
    auto pair = [&](size_t at) -> uint32_t {
        if (at + 1 >= s.size()) return 0;
        const int hi = platform::HexDigitValue(s[at]), lo = platform::HexDigitValue(s[at + 1]);
        return hi < 0 || lo < 0 ? 0 : static_cast<uint32_t>(hi * 16 + lo);
    };
    // TColor holds red in the low byte and blue in the third, the reverse of the written order:
    // "#FF8000" gives 0x0080FF.
    return pair(1) | (pair(3) << 8) | (pair(5) << 16);
}

// Names are compared exactly, so the caller must pass them in lower case, as Font does. An unknown
// name gives 0, the same value as clblack.
TColor ColorNameToColor(std::u16string_view name) {
    struct Entry {
        std::u16string_view Name;
        TColor Value;
    };
    // The plain colours are written blue, green, red from the high byte down. From clbackground
    // on, the top byte is 0xFF and the low byte is an index, so these values name a system colour
    // and must not be read as a mix of the three.
    static constexpr Entry kNames[] = {
        {u"clred", 0x0000FF},
        {u"clblack", 0},
        {u"clblue", 0xFF0000},
        {u"clgreen", 0x008000},
        {u"claqua", 0xFFFF00},
        {u"clyellow", 0x00FFFF},
        {u"clfuchsia", 0xFF00FF},
        {u"clwhite", 0xFFFFFF},
        {u"cllime", 0x00FF00},
        {u"clsilver", 0xC0C0C0},
        {u"clgray", 0x808080},
        {u"clolive", 0x008080},
        {u"clnavy", 0x800000},
        {u"clpurple", 0x800080},
        {u"clteal", 0x808000},
        {u"clmaroon", 0x000080},
        {u"clbackground", 0xFF000001},
        {u"clactivecaption", 0xFF000002},
        {u"clinactivecaption", 0xFF000003},
        {u"clmenu", 0xFF000004},
        {u"clwindow", 0xFF000005},
        {u"clwindowframe", 0xFF000006},
        {u"clmenutext", 0xFF000007},
        {u"clwindowtext", 0xFF000008},
        {u"clcaptiontext", 0xFF000009},
        {u"clactiveborder", 0xFF00000A},
        {u"clinactiveborder", 0xFF00000B},
        {u"clappworkspace", 0xFF00000C},
        {u"clhighlight", 0xFF00000D},
        {u"clhighlighttext", 0xFF00000E},
        {u"clbtnface", 0xFF00000F},
        {u"clbtnshadow", 0xFF000010},
        {u"clgraytext", 0xFF000011},
        {u"clbtntext", 0xFF000012},
        {u"clinactivecaptiontext", 0xFF000013},
        {u"clbtnhighlight", 0xFF000014},
        {u"cl3ddkshadow", 0xFF000015},
        {u"cl3dlight", 0xFF000016},
        {u"clinfotext", 0xFF000017},
        {u"clinfobk", 0xFF000018},
    };
    for (const auto& e : kNames)
        if (e.Name == name) return e.Value;
    return 0;
}

// The first double-quoted value at or after from; empty when there is none.
std::u16string QuotedValue(std::u16string_view tag, size_t from) {
    // A missing closing quote gives the same empty string as an empty value. Font treats both as
    // an attribute that was not given.
    const size_t open = tag.find(u'"', from);
    if (open == std::u16string_view::npos) return {};
    const size_t close = tag.find(u'"', open + 1);
    if (close == std::u16string_view::npos) return {};
    return std::u16string(tag.substr(open + 1, close - open - 1));
}

// Turns text segments and tags into engine calls in the order they are met. No tree is built: the
// flags at the end of the class carry what a later tag or segment has to know, such as an open
// link or hidden text.
class THtmlConverter {
public:
    // The base font is what text returns to after a closing FONT tag or a link. It is not written
    // to the engine here, so text before that keeps the font in force. The link font is copied
    // once the base is complete and differs in colour only.
    explicit THtmlConverter(TRTFEngine& engine) : FEngine(engine) {
        FBaseFont.Name = u"Arial";
        FBaseFont.Size = 8;
        FBaseFont.Color = platform::clWindowText;
        FLinkFont = FBaseFont;
        FLinkFont.Color = platform::clBlue;
    }

    void Run(std::u16string_view input) {
        // The order of the passes matters. Line breaks become tags before the input is split.
        // "&lt;" and "&gt;" are left alone here and decoded in Segment, after the split, or the
        // characters they stand for would be read as markup.
        std::u16string s(input);
        static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 9> kEntities = {{
            {u"&amp;", u"&"},
            {u"&quot;", u"\""},
            {u"&sect;", u"\u00A7"},
            {u"&permil;", u"\u2030"},
            {u"&reg;", u"\u00AE"},
            {u"&copy;", u"\u00A9"},
            {u"&para;", u"\u00B6"},
            {u"&trade;", u"\u2122"},
            {u"&euro;", u"\u20AC"},
        }};
        for (const auto& [entity, text] : kEntities)
            ReplaceAllText(s, entity, text);
        StripHashTags(s);
        s = LineBreaksToBR(s);

        // A view into s, so s must not be changed from here on.
        std::u16string_view rest = s;
        while (!rest.empty()) {
            const size_t lt = rest.find(u'<');
            const size_t segEnd = lt == std::u16string_view::npos ? rest.size() : lt;
            if (segEnd > 0) Segment(rest.substr(0, segEnd));
            rest.remove_prefix(segEnd);
            if (rest.empty()) break;
            if (rest.size() <= 2) break; // a "<" and at most one character: dropped
            const size_t gt = rest.find(u'>');
            // Without a ">" the whole remainder counts as the tag. Either way the tag has at least
            // two characters, so Tag can read up[1].
            const size_t tagEnd = gt == std::u16string_view::npos ? rest.size() : gt + 1;
            Tag(rest.substr(0, tagEnd), rest.size());
            rest.remove_prefix(tagEnd);
        }
        // A link left open still shows its text; a list left open would turn the
        // following cells' line breaks into bullets.
        if (FLinkPending) CloseLink();
        FEngine.EndBullet();
    }

private:
    void Segment(std::u16string_view seg) {
        std::u16string text(seg);
        ReplaceAllText(text, u"&nbsp;", u" ");
        ReplaceAllText(text, u"&lt;", u"<");
        ReplaceAllText(text, u"&gt;", u">");
        if (FHidden) return;
        if (FLinkPending) {
            FLinkText += text; // every segment inside the link is its text
        } else {
            FEngine.AddText(text);
            FLineHasText = FLineHasText || !text.empty();
        }
    }

    // While a list is open, the engine answers this call with the next bullet instead of a plain
    // paragraph end.
    void NewLine() {
        FEngine.AddNewLine();
        FLineHasText = false;
    }

    void RestoreBaseFont() {
        // Face, colour and size are separate calls. The engine's size is in half-points, so the
        // base size 8 is compared and written as 16, and it is left out when already in force.
        FEngine.AddFont(FBaseFont);
        FEngine.AddForeColor(FBaseFont.Color);
        if (FEngine.FontSize() != 2 * FBaseFont.Size) FEngine.AddFontSize(2 * FBaseFont.Size);
    }

    // Writes the collected link as one field, then forces the base font. Text after a link
    // therefore loses the face, colour and size that an earlier FONT tag had set.
    void CloseLink() {
        FEngine.AddHyperLink(FLinkURL, FLinkText, FLinkFont);
        FLineHasText = true;
        RestoreBaseFont();
        FLinkPending = false;
        FLinkText.clear();
    }

    void Tag(std::u16string_view tag, size_t restLength) {
        const std::u16string up = UpperCase(tag);
        // A "</" with a single character behind it at the very end of the input goes to
        // OpeningTag, which ignores it. ClosingTag therefore gets at least three characters and
        // can read up[2].
        const bool closing = up[1] == u'/' && restLength > 3;
        if (closing)
            ClosingTag(up);
        else
            OpeningTag(tag, up);
    }

    void OpeningTag(std::u16string_view tag, const std::u16string& up) {
        // The letter after "<" picks the group and the prefix tests tell its tags apart. A tag
        // that matches nothing is dropped while the text around it stays: <STRONG> reaches the S
        // group but changes nothing.
        switch (up[1]) {
        case u'B':
            if (StartsWith(up, u"<B>"))
                FEngine.AddBold(true);
            else if (StartsWith(up, u"<BR"))
                NewLine();
            break;
        case u'I':
            if (StartsWith(up, u"<I>"))
                FEngine.AddItalic(true);
            else if (StartsWith(up, u"<IMG"))
                Image(up);
            break;
        case u'U':
            if (StartsWith(up, u"<U>")) {
                FEngine.AddUnderLine(true);
            } else {
                ++FListDepth;
                // A list starts its own paragraph; text before it would run into the first item.
                if (FLineHasText && !FEngine.BulletOpen()) NewLine();
                FEngine.StartBullet(u"Symbol", 7);
                FLineHasText = false;
                FFirstListItem = true;
            }
            break;
        case u'L':
            // StartBullet has already written the first item's bullet, so the first <LI> only
            // clears the flag. A later one goes through NewLine, which adds a bullet while the
            // list is open.
            if (FFirstListItem)
                FFirstListItem = false;
            else
                NewLine();
            break;
        case u'S':
            if (StartsWith(up, u"<S>"))
                FEngine.AddStrikeOut(true);
            else if (StartsWith(up, u"<STYLE>"))
                FHidden = true;
            break;
        case u'Z':
            FHidden = true;
            break;
        case u'A':
            if (const size_t href = up.find(u"HREF"); href != std::u16string::npos) {
                FLinkURL = QuotedValue(tag, href); // as written, not upper-cased
                // From here on Segment collects text instead of writing it, until CloseLink hands
                // target and text to the engine together.
                FLinkPending = true;
                FLinkText.clear();
            }
            break;
        case u'F':
            if (StartsWith(up, u"<FONT")) Font(up);
            break;
        default:
            break;
        }
    }

    void Font(const std::u16string& up) {
        // Attributes are looked up in the upper-cased tag, so their case does not matter and a
        // face name reaches the engine in capitals. An attribute that is absent leaves its setting
        // as it was.
        if (const size_t at = up.find(u"FACE"); at != std::u16string::npos) {
            const auto face = QuotedValue(up, at);
            if (!face.empty()) FEngine.AddFontName(face);
        }
        // The leading space keeps an attribute such as BGCOLOR from matching.
        if (const size_t at = up.find(u" COLOR"); at != std::u16string::npos) {
            const auto value = QuotedValue(up, at);
            if (!value.empty())
                FEngine.AddForeColor(value[0] == u'#' ? HexToColor(value) : ColorNameToColor(LowerCase(value)));
        }
        if (const size_t at = up.find(u"SIZE"); at != std::u16string::npos) {
            const size_t eq = up.find(u'=', at);
            if (eq != std::u16string::npos) {
                // The number may be quoted or bare. Reading starts behind the first quote after
                // the "=", or right behind the "=" when no quote follows.
                const size_t quote = up.find(u'"', eq);
                const int32_t v =
                    StrToIntVal(std::u16string_view(up).substr(quote == std::u16string::npos ? eq + 1 : quote + 1));
                static constexpr int32_t kSizes[] = {16, 20, 24, 28, 32};
                // Sizes 1 to 5 are the HTML steps, others points; bounded so doubling cannot overflow.
                const int32_t points = std::clamp<int32_t>(v, -16383, 16383);
                // AddFontSize takes half-points: SIZE="3" gives 24, which is 12 points, and
                // SIZE="10" gives 20, which is 10 points.
                FEngine.AddFontSize(v >= 1 && v <= 5 ? kSizes[v - 1] : 2 * points);
            }
        }
    }

    void Image(const std::u16string& up) {
        const size_t src = up.find(u"SRC");
        if (src == std::u16string::npos) return;
        const auto value = QuotedValue(up, src);
        const auto* images = FEngine.Images();
        // The value is in upper case here, so "idx:5" in the tag matches as well. The number is
        // read from the fifth character on, and "IDX:5" picks image 5, counted from 0. With no
        // image list or a number outside it, nothing is written.
        if (!images || value.find(u"IDX:") == std::u16string::npos || value.size() < 4) return;
        const int32_t n = StrToIntVal(std::u16string_view(value).substr(4));
        if (n < 0 || n >= images->Count()) return;
        const auto bitmap = DrawIntoBitmap(images->Images[static_cast<size_t>(n)], images->Width, images->Height);
        FEngine.AddPicture(&bitmap);
        // A picture counts as content, so a list that follows it starts on a new line.
        FLineHasText = true;
    }

    void ClosingTag(const std::u16string& up) {
        switch (up[2]) {
        case u'A':
            if (FLinkPending) CloseLink();
            break;
        case u'B':
            if (StartsWith(up, u"</B>"))
                FEngine.AddBold(false);
            else
                FEngine.AddForeColor(FBaseFont.Color);
            break;
        case u'F':
            RestoreBaseFont();
            break;
        case u'I':
            FEngine.AddItalic(false);
            break;
        case u'L':
            NewLine();
            break;
        case u'U':
            if (StartsWith(up, u"</U>")) {
                FEngine.AddUnderLine(false);
            } else if (FListDepth > 0) {
                FEngine.EndBullet();
                FFirstListItem = false;
            } else {
                FEngine.AddUnderLine(false);
            }
            break;
        case u'S':
            // While text is hidden, </STYLE> only makes it visible again. Tags on </SU and </SH
            // are left out because OpeningTag does nothing for their opening forms, so closing
            // them must not end a strikeout.
            if (StartsWith(up, u"</ST")) {
                if (FHidden)
                    FHidden = false;
                else
                    FEngine.AddStrikeOut(false);
            } else if (!StartsWith(up, u"</SU") && !StartsWith(up, u"</SH")) {
                FEngine.AddStrikeOut(false);
            }
            break;
        case u'Z':
            FHidden = false;
            break;
        default:
            break;
        }
    }

    // Held by reference, so the engine must outlive the converter.
    TRTFEngine& FEngine;
    TFont FBaseFont;
    TFont FLinkFont;
    bool FHidden = false;
    // While this is set, FLinkURL and FLinkText belong to the link being collected.
    bool FLinkPending = false;
    std::u16string FLinkURL;
    std::u16string FLinkText;
    int32_t FListDepth = 0;
    bool FFirstListItem = false;
    bool FLineHasText = false; // something was written since the last line break
};

// Control words of a cell's RTF kept as they are.
// "line" and the character words are text: dropping them would lose it.
constexpr std::array<std::u16string_view, 37> kKeptWords = {
    u"ql",        u"qc",        u"qr",      u"par",        u"tab",    u"b",       u"b0",     u"i",
    u"i0",        u"ul",        u"ulnone",  u"highlight0", u"strike", u"strike0", u"ltrpar", u"pntext",
    u"pnlvlblt",  u"pnindent0", u"pntxtb",  u"pn",         u"up0",    u"dn4",     u"up4",    u"page",
    u"li720",     u"fi-720",    u"line",    u"emdash",     u"endash", u"bullet",  u"lquote", u"rquote",
    u"ldblquote", u"rdblquote", u"emspace", u"enspace",    u"qmspace"};

std::u16string Num(int64_t v) {
    return platform::AsciiToUtf16(std::to_string(v));
}

// The engine's form of a cell's control word, or nothing when it is dropped.
std::u16string MapRTFKeyword(TRTFEngine& engine, const TRTFToken& t, const TFontTable& fonts,
                             const TColorTable& colors) {
    // The word is rebuilt with its number because the kept list names some words with one value
    // only: "b0" is kept, "b1" is dropped.
    std::u16string word = u"\\" + std::u16string(t.Word);
    if (t.HasParam) word += Num(t.Param);
    const std::u16string_view bare = std::u16string_view(word).substr(1);
    if (bare == u"pard") return engine.TableOpen() ? std::u16string() : word; // would end the table cell
    if (std::find(kKeptWords.begin(), kKeptWords.end(), bare) != kKeptWords.end()) return word;

    const int32_t n = t.HasParam ? t.Param : 0;
    auto& header = engine.Header();
    if (t.Word == u"cf" || t.Word == u"highlight") {
        // The number is an index into the cell's own colour table. The colour is looked up there
        // and added to the engine's table, whose index takes its place, so "\cf2" may leave as
        // "\cf5". A number outside the cell's table drops the word.
        if (n < 0 || n >= colors.Count()) return {};
        return u"\\" + std::u16string(t.Word) + Num(header.ColorTable().AddColor(colors.Color(n)));
    }
    if (t.Word == u"f" || t.Word == u"pnf") {
        // Font numbers are translated through the face name; one that the cell's table does not
        // define drops the word. AddFont returns the finished control word, while \pnf has to be
        // built from the index.
        const std::u16string* face = fonts.FaceOfNumber(n);
        if (!face) return {};
        const std::u16string code = header.FontTable().AddFont(*face);
        return t.Word == u"f" ? code : u"\\pnf" + Num(header.FontTable().IndexOf(*face));
    }
    if (t.Word == u"fs" || t.Word == u"li") return word;
    // Only a negative first-line indent, the hanging kind that bullets use, is kept.
    if (t.Word == u"fi" && t.HasParam && t.Param < 0) return word;
    return {};
}

// Collects the converted body. FDelimit tells whether the output ends in a control word that still
// needs a space, and the space is written only when a plain character follows: \b then x gives "\b
// x", but \b then \i gives "\b\i".
class TRtfBodyWriter {
public:
    void Word(const std::u16string& w) {
        FOut += w;
        FDelimit = true;
    }
    void Raw(std::u16string_view s) { // begins with "\", "{" or "}": delimits what came before
        FOut += s;
        FDelimit = false;
    }
    void Char(char16_t c) {
        // Characters above 0xFF go out as escapes. Lower ones are written as they are, except the
        // three that RTF reads as markup.
        if (c > 0xFF) {
            std::u16string u;
            AppendUnicodeEscape(u, c);
            Raw(u);
            return;
        }
        // A \uN naming a group mark or a backslash must not become one.
        if (c == u'\\' || c == u'{' || c == u'}') {
            Raw(std::u16string{u'\\', c});
            return;
        }
        if (FDelimit) FOut += u' ';
        FOut += c;
        FDelimit = false;
    }
    // Remembers where the latest \par lies and the delimiter state in front of it, so that it can
    // be undone. The next call overwrites this, so at most one paragraph end can be dropped.
    void MarkParagraph(size_t before, bool delimitBefore) {
        FParStart = before;
        FParEnd = FOut.size();
        FDelimitBeforePar = delimitBefore;
    }
    // A paragraph end that is the last thing written is dropped: the cell ends there anyway.
    void DropTrailingParagraph() {
        // FParEnd equals the size only if nothing was written after the \par; the second test
        // rules out the initial state, where all are 0. FDelimit must go back too: when "\b\par"
        // is cut, "\b" is last again and needs its space.
        if (FParEnd == FOut.size() && FParEnd > FParStart) {
            FOut.resize(FParStart);
            FDelimit = FDelimitBeforePar;
        }
    }
    std::u16string Finish(int32_t openGroups) {
        // The space keeps text that is appended later from running into the last control word.
        // Groups the input left open are closed so that the engine's own braces still match. The
        // text is moved out, so this must be the last call.
        if (FDelimit) FOut += u' ';
        FOut.append(static_cast<size_t>(openGroups), u'}');
        return std::move(FOut);
    }
    size_t Size() const { return FOut.size(); }
    bool Delimit() const { return FDelimit; }

private:
    std::u16string FOut;
    bool FDelimit = false;
    size_t FParStart = 0, FParEnd = 0;
    bool FDelimitBeforePar = false;
};
} // namespace

// Each call gets its own converter, so a link or hidden text left open in one cell does not reach
// the next.
void TRTFEngine::AddHTML(std::u16string_view s) {
    THtmlConverter(*this).Run(s);
}

void TRTFEngine::AddRTF(std::u16string_view s) {
    // Both tables are loaded before the loop, because font and colour numbers are translated as
    // they are met.
    TFontTable fonts;
    fonts.LoadFonts(s);
    TColorTable colors;
    colors.LoadColors(s);

    TRTFReader reader(s);
    TRTFToken t;
    // A whole document: its outer group is not copied, its end ends the body.
    bool document = false;
    {
        // Looks ahead on a copy, so reader stays at the start unless the text, after leading
        // spaces and tabs, opens with "{\rtf".
        TRTFReader peek = reader;
        while (peek.Next(t) && t.Kind == TRTFTokenKind::rtkText && (t.Char == u' ' || t.Char == u'\t')) {
        }
        if (t.Kind == TRTFTokenKind::rtkGroupStart && peek.Next(t) && t.Kind == TRTFTokenKind::rtkControlWord &&
            t.Word == u"rtf") {
            reader = peek;
            document = true;
        }
    }

    TRtfBodyWriter out;
    // Holds one entry more than depth, so back() is valid outside any group too.
    std::vector<int32_t> uc{1}; // fallback characters after "\uN", per group
    int32_t fallback = 0;
    int32_t depth = 0; // groups opened in the output
    auto skipFallback = [&]() {
        if (fallback <= 0) return false;
        --fallback;
        return true;
    };
    while (reader.Next(t)) {
        if (t.Kind == TRTFTokenKind::rtkGroupStart) {
            // A group edge ends the run of fallback characters, even if fewer came than announced.
            fallback = 0;
            // A skipped group is neither copied nor counted in depth. If its end cannot be
            // reached, the loop stops and what was written so far is kept.
            if (IsSkippedDestination(reader, true)) {
                if (!reader.SkipGroup()) break;
                continue;
            }
            out.Raw(u"{");
            ++depth;
            uc.push_back(uc.back());
        } else if (t.Kind == TRTFTokenKind::rtkGroupEnd) {
            fallback = 0;
            if (depth == 0) {
                if (document) break;
                continue; // unbalanced: would close the engine's own groups
            }
            out.Raw(u"}");
            --depth;
            uc.pop_back();
        } else if (t.Kind == TRTFTokenKind::rtkControlWord) {
            if (skipFallback()) continue;
            if (t.Word == u"u" && t.HasParam) {
                out.Char(static_cast<char16_t>(static_cast<uint32_t>(t.Param) & 0xFFFF));
                fallback = uc.back();
            } else if (t.Word == u"uc" && t.HasParam) {
                uc.back() = std::max(t.Param, 0);
            } else if (auto mapped = MapRTFKeyword(*this, t, fonts, colors); !mapped.empty()) {
                // Taken before the word is written, so that DropTrailingParagraph can cut the
                // output back to this point.
                const size_t before = out.Size();
                const bool delimit = out.Delimit();
                out.Word(mapped);
                if (t.Word == u"par" && !t.HasParam) out.MarkParagraph(before, delimit);
            }
        } else if (t.Kind == TRTFTokenKind::rtkControlSymbol) {
            if (skipFallback()) continue;
            // Other symbols are dropped. "\*" has to stay because it belongs to groups such as
            // {\*\pn.
            if (t.Char == u'\\' || t.Char == u'{' || t.Char == u'}' || t.Char == u'~' || t.Char == u'-' ||
                t.Char == u'_' || t.Char == u'*')
                out.Raw(std::u16string{u'\\', t.Char});
        } else if (t.Kind == TRTFTokenKind::rtkHexChar) {
            if (skipFallback()) continue;
            static constexpr char16_t kDigits[] = u"0123456789abcdef";
            out.Raw(std::u16string{u'\\', u'\'', kDigits[t.Byte >> 4], kDigits[t.Byte & 0xF]});
        } else if (t.Kind == TRTFTokenKind::rtkText) {
            if (skipFallback()) continue;
            out.Char(t.Char);
        }
    }
    out.DropTrailingParagraph();
    // The result is RTF already, so it is appended directly; AddText would escape its backslashes
    // and braces.
    FText += out.Finish(depth);
}

} // namespace sorvelin::grid
