/*
 * Reduces HTML and RTF markup to plain UTF-16 text, each in one forward scan that builds a new
 * string. The HTML scan handles tags and entities where it meets them and carries no state between
 * them, while the RTF scan keeps a stack of group settings plus a count of characters still to
 * drop. Malformed markup raises no error: it is kept as text, dropped or replaced by U+FFFD,
 * depending on where it occurs. Nothing is kept between calls except constant tables.
 */
#include "grid/CellTextReduction.h"

#include <vector>

#include "platform/TextCodec.h"

namespace sorvelin::grid {

namespace {
// Folds ASCII a to z only and leaves other units unchanged, so matching tag names, entity names
// and hex digits does not depend on a locale.
char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Zero, lone surrogate values and anything above 0x10FFFF become U+FFFD, so the output never gains
// an invalid unit from a numeric code.
void AppendCodePoint(std::u16string& out, uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        out.push_back(0xFFFD);
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give
        // 0xD83D and whose low ten bits 0x200 give 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes the entity starting at html[i] ('&'); returns its length, 0 when it is none.
size_t DecodeEntity(std::u16string_view html, size_t i, std::u16string& out) {
    // The distance limit leaves at most 9 units between & and the semicolon. That stops a stray &
    // from pairing with a distant semicolon, and keeps cp from overflowing: 8 decimal digits or 7
    // hex digits fit in 32 bits.
    const size_t semi = html.find(u';', i);
    if (semi == std::u16string_view::npos || semi - i > 10) return 0;
    const std::u16string_view name = html.substr(i + 1, semi - i - 1);
    if (name.size() >= 2 && name[0] == u'#') {
        const bool hex = name[1] == u'x' || name[1] == u'X';
        uint32_t cp = 0;
        size_t k = hex ? 2 : 1;
        if (k >= name.size()) return 0;
        for (; k < name.size(); ++k) {
            const char16_t c = name[k];
            int d;
            if (c >= u'0' && c <= u'9')
                d = c - u'0';
            else if (hex && Upper(c) >= u'A' && Upper(c) <= u'F')
                d = Upper(c) - u'A' + 10;
            else
                return 0;
            cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        }
        // Appended only once every digit has been accepted, so a return of 0 means out is
        // untouched and the caller can still output the & itself.
        AppendCodePoint(out, cp);
        return semi - i + 1;
    }
    static const struct {
        std::u16string_view Name;
        char16_t Char;
    } kNamed[] = {{u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", u' '}};
    for (const auto& n : kNamed) {
        if (EqualsNoCase(name, n.Name)) {
            out.push_back(n.Char);
            return semi - i + 1;
        }
    }
    return 0;
}
} // namespace

std::u16string HTMLToPlainText(std::u16string_view html) {
    std::u16string out;
    // Enough for the whole result: no tag or entity yields more units than it takes up, as <BR>
    // gives 2 for 4.
    out.reserve(html.size());
    for (size_t i = 0; i < html.size();) {
        const char16_t c = html[i];
        if (c == u'<') {
            const size_t close = html.find(u'>', i + 1);
            if (close == std::u16string_view::npos) {
                out.append(html.substr(i)); // no tag: the rest is text
                break;
            }
            std::u16string_view tag = html.substr(i + 1, close - i - 1);
            // Without this, "BR/" would still carry its closing slash. A leading slash stays, so
            // the name of "/BR" comes out empty below and a closing tag adds no line.
            while (!tag.empty() && tag.back() == u'/')
                tag.remove_suffix(1);
            const size_t nameEnd = tag.find_first_of(u" \t\r\n/");
            if (EqualsNoCase(tag.substr(0, nameEnd), u"BR")) out += u"\r\n";
            i = close + 1;
        } else if (c == u'&') {
            const size_t used = DecodeEntity(html, i, out);
            // An & that starts no entity is kept and only that one unit is consumed, so a tag or
            // entity right after it is still recognised.
            if (used == 0) out.push_back(c);
            i += used ? used : 1;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

// Settings changed inside a group end with it, because each opening brace pushes a copy of the
// current settings and each closing brace pops it. Trailing CR LF pairs are all removed at the
// end, so a text closing with two \par loses both.
std::u16string RTFToPlainText(std::u16string_view rtf) {
    struct TGroup {
        bool Skip = false;
        int UnicodeSkip = 1; // characters after \uN that stand in for it
    };
    static const std::u16string_view kSkippedDestinations[] = {u"fonttbl",      u"colortbl",
                                                               u"stylesheet",   u"info",
                                                               u"pict",         u"object",
                                                               u"header",       u"footer",
                                                               u"headerl",      u"headerr",
                                                               u"footerl",      u"footerr",
                                                               u"listtable",    u"listoverridetable",
                                                               u"themedata",    u"colorschememapping",
                                                               u"latentstyles", u"datastore",
                                                               u"xmlnstbl",     u"rsidtbl",
                                                               u"generator",    u"fldinst"};
    // The bottom entry stands for text outside any group. It is never popped, even by surplus
    // closing braces, so stack.back() is valid throughout.
    std::vector<TGroup> stack{TGroup{}};
    std::u16string out;
    int pendingSkip = 0; // stand-in characters still to drop after \uN
    auto emit = [&](char16_t ch) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!stack.back().Skip) out.push_back(ch);
    };
    const size_t n = rtf.size();
    for (size_t i = 0; i < n;) {
        const char16_t c = rtf[i];
        if (c == u'{') {
            stack.push_back(stack.back());
            pendingSkip = 0;
            ++i;
        } else if (c == u'}') {
            if (stack.size() > 1) stack.pop_back();
            pendingSkip = 0;
            ++i;
        } else if (c == u'\r' || c == u'\n') {
            // Raw line breaks in the source are only layout; line breaks in the text come from
            // control words or an escaped newline.
            ++i;
        } else if (c != u'\\') {
            emit(c);
            ++i;
        } else if (i + 1 >= n) {
            ++i;
        } else {
            const char16_t d = rtf[i + 1];
            const bool letter = (d >= u'a' && d <= u'z') || (d >= u'A' && d <= u'Z');
            if (!letter) {
                // Steps past the backslash and symbol first, so the hex branch reads its digits
                // from i and the other branches need not advance.
                i += 2;
                if (d == u'\\' || d == u'{' || d == u'}') {
                    emit(d);
                } else if (d == u'\'') {
                    int v = 0, k = 0;
                    // Stops at the first unit that is not a hex digit and leaves it to be read as
                    // ordinary text.
                    for (; k < 2 && i < n; ++k, ++i) {
                        const char16_t h = Upper(rtf[i]);
                        if (h >= u'0' && h <= u'9')
                            v = v * 16 + (h - u'0');
                        else if (h >= u'A' && h <= u'F')
                            v = v * 16 + (h - u'A' + 10);
                        else
                            break;
                    }
                    emit(platform::Cp1252ToUnicode(static_cast<unsigned char>(v)));
                } else if (d == u'~') {
                    emit(0x00A0);
                } else if (d == u'_') {
                    emit(u'-');
                } else if (d == u'*') {
                    // Mutes the rest of this group, whatever destination follows, and the groups
                    // nested in it, which inherit the flag.
                    stack.back().Skip = true;
                } else if (d == u'\r' || d == u'\n') {
                    if (pendingSkip == 0 && !stack.back().Skip) out += u"\r\n";
                }
                continue;
            }
            size_t j = i + 1;
            while (j < n && ((rtf[j] >= u'a' && rtf[j] <= u'z') || (rtf[j] >= u'A' && rtf[j] <= u'Z')))
                ++j;
            const std::u16string_view word = rtf.substr(i + 1, j - i - 1);
            bool hasParam = false, negative = false;
            long param = 0;
            if (j < n && rtf[j] == u'-') negative = true, ++j;
            while (j < n && rtf[j] >= u'0' && rtf[j] <= u'9') {
                // Further digits are consumed but ignored once param reaches 100000000, so it
                // stays at or below 999999999 and fits a 32-bit long.
                if (param < 100000000) param = param * 10 + (rtf[j] - u'0');
                hasParam = true;
                ++j;
            }
            if (negative) param = -param;
            if (j < n && rtf[j] == u' ') ++j; // the delimiting space belongs to the control word
            i = j;
            if (word == u"par" || word == u"line" || word == u"row") {
                if (!stack.back().Skip) out += u"\r\n";
            } else if (word == u"tab" || word == u"cell") {
                emit(u'\t');
            } else if (word == u"u" && hasParam) {
                if (!stack.back().Skip) AppendCodePoint(out, static_cast<uint32_t>(param < 0 ? param + 65536 : param));
                pendingSkip = stack.back().UnicodeSkip;
            } else if (word == u"uc" && hasParam) {
                stack.back().UnicodeSkip = static_cast<int>(param < 0 ? 0 : param > 10 ? 10 : param);
            } else if (word == u"emdash") {
                emit(0x2014);
            } else if (word == u"endash") {
                emit(0x2013);
            } else if (word == u"bullet") {
                emit(0x2022);
            } else if (word == u"lquote") {
                emit(0x2018);
            } else if (word == u"rquote") {
                emit(0x2019);
            } else if (word == u"ldblquote") {
                emit(0x201C);
            } else if (word == u"rdblquote") {
                emit(0x201D);
            } else {
                // An unlisted control word simply vanishes with its parameter. A listed one mutes
                // what remains of its group, so font names or picture data do not appear as text.
                for (const auto& dest : kSkippedDestinations)
                    if (word == dest) stack.back().Skip = true;
            }
        }
    }
    // The document's closing paragraph mark ends the text; it adds no line.
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, u"\r\n") == 0)
        out.resize(out.size() - 2);
    return out;
}

} // namespace sorvelin::grid
