/*
 * Splits RTF text into tokens and tells which groups hold no document text. Next does the scanning
 * and moves FPos; SkipGroup runs on top of it and counts braces, while IsSkippedDestination looks
 * ahead on a copy of the reader. After a group start a caller asks IsSkippedDestination and then
 * either calls SkipGroup or goes on reading, since both expect the reader just behind that brace.
 * Control words are views, mostly into the source text, so that text must outlive the tokens.
 */
#include "grid/RTFReader.h"

#include <algorithm>
#include <array>

#include "platform/TextCodec.h"

namespace sorvelin::grid {

namespace {
bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Destinations whose content is not text of the document.
constexpr std::array<std::u16string_view, 30> kSkipped = {u"fonttbl",      u"colortbl",
                                                          u"stylesheet",   u"info",
                                                          u"pict",         u"object",
                                                          u"listtable",    u"listoverridetable",
                                                          u"rsidtbl",      u"generator",
                                                          u"header",       u"headerl",
                                                          u"headerr",      u"headerf",
                                                          u"footer",       u"footerl",
                                                          u"footerr",      u"footerf",
                                                          u"footnote",     u"xmlnstbl",
                                                          u"themedata",    u"colorschememapping",
                                                          u"latentstyles", u"datastore",
                                                          u"fldinst",      u"filetbl",
                                                          u"revtbl",       u"annotation",
                                                          u"atnid",        u"nonshppict"};
} // namespace

bool TRTFReader::Next(TRTFToken& token) {
    // Clearing the token first keeps a parameter or character of the previous one from showing
    // through, as each branch sets just the fields of its own kind.
    token = TRTFToken{};
    const size_t n = FText.size();
    while (FPos < n) {
        const char16_t c = FText[FPos];
        if (c == u'{') {
            ++FPos;
            token.Kind = TRTFTokenKind::rtkGroupStart;
            return true;
        }
        if (c == u'}') {
            ++FPos;
            token.Kind = TRTFTokenKind::rtkGroupEnd;
            return true;
        }
        if (c == u'\r' || c == u'\n') {
            ++FPos; // line ends of the source are not text
            continue;
        }
        // Text comes out one character at a time; joining characters into a run is the caller's
        // work.
        if (c != u'\\') {
            ++FPos;
            token.Kind = TRTFTokenKind::rtkText;
            token.Char = c;
            return true;
        }
        ++FPos;
        if (FPos >= n) break; // a lone backslash at the very end
        const char16_t d = FText[FPos];
        if (IsAsciiLetter(d)) {
            const size_t start = FPos;
            while (FPos < n && IsAsciiLetter(FText[FPos]))
                ++FPos;
            token.Kind = TRTFTokenKind::rtkControlWord;
            token.Word = FText.substr(start, FPos - start);
            bool negative = false;
            // The minus belongs to the word only when a digit follows; in "\li-x" it is left to be
            // read as text.
            if (FPos + 1 < n && FText[FPos] == u'-' && IsAsciiDigit(FText[FPos + 1])) {
                negative = true;
                ++FPos;
            }
            if (FPos < n && IsAsciiDigit(FText[FPos])) {
                int64_t value = 0;
                while (FPos < n && IsAsciiDigit(FText[FPos])) {
                    // Digits past the int32 range are consumed but no longer added, so value
                    // cannot overflow: "\li99999999999" gives 2147483647, and with a minus it
                    // gives -2147483648.
                    if (value <= INT32_MAX) value = value * 10 + (FText[FPos] - u'0');
                    ++FPos;
                }
                value = std::min<int64_t>(value, negative ? int64_t{INT32_MAX} + 1 : INT32_MAX);
                token.HasParam = true;
                token.Param = static_cast<int32_t>(negative ? -value : value);
            }
            if (FPos < n && FText[FPos] == u' ') ++FPos; // the delimiter belongs to the word
            // Skipping the data here keeps braces and backslashes inside it from being read as
            // structure, also in SkipGroup. The count is cut to what remains of the text.
            if (token.Word == u"bin" && token.HasParam && token.Param > 0) {
                // Binary data follows; it is never text.
                FPos += std::min<size_t>(static_cast<size_t>(token.Param), n - FPos);
            }
            return true;
        }
        if (d == u'\'') {
            ++FPos;
            // "\'e9" gives 14 * 16 + 9 = 233. The byte is not decoded here; the caller maps it
            // through the code page.
            const int hi = FPos < n ? platform::HexDigitValue(FText[FPos]) : -1;
            const int lo = FPos + 1 < n ? platform::HexDigitValue(FText[FPos + 1]) : -1;
            if (hi < 0 || lo < 0) {
                // A damaged escape: drop what there is of it.
                if (hi >= 0) ++FPos;
                // In "\'4g" the 4 is dropped and g is read as text; in "\'zz" both letters remain
                // as text.
                continue;
            }
            FPos += 2;
            token.Kind = TRTFTokenKind::rtkHexChar;
            token.Byte = static_cast<uint8_t>(hi * 16 + lo);
            return true;
        }
        ++FPos;
        // For a backslash before CR LF just the CR is taken here; the LF is then passed over as a
        // source line end, so one paragraph results, not two.
        if (d == u'\r' || d == u'\n') {
            token.Kind = TRTFTokenKind::rtkControlWord;
            token.Word = u"par";
            return true;
        }
        token.Kind = TRTFTokenKind::rtkControlSymbol;
        token.Char = d;
        return true;
    }
    token.Kind = TRTFTokenKind::rtkEnd;
    return false;
}

// Escaped braces arrive as control symbols and so do not count. After the start of "{a{b}c}" the
// depth goes 1, 2, 1, 0, and the reader stops behind the last brace.
bool TRTFReader::SkipGroup() {
    size_t depth = 1;
    TRTFToken t;
    while (Next(t)) {
        if (t.Kind == TRTFTokenKind::rtkGroupStart)
            ++depth;
        else if (t.Kind == TRTFTokenKind::rtkGroupEnd && --depth == 0)
            return true;
    }
    return false;
}

bool IsSkippedDestination(const TRTFReader& reader, bool keepBullets) {
    TRTFReader peek = reader;
    TRTFToken t;
    // The first token of the group decides; an empty group or one that starts with text is not
    // skipped.
    if (!peek.Next(t)) return false;
    if (t.Kind == TRTFTokenKind::rtkControlSymbol && t.Char == u'*') {
        // An ignorable destination: only the bullet-list definition is of use.
        if (!keepBullets) return true;
        // The word must be exactly "pn"; a longer one such as "pnseclvl" is skipped like other
        // ignorable destinations.
        return !(peek.Next(t) && t.Kind == TRTFTokenKind::rtkControlWord && t.Word == u"pn");
    }
    if (t.Kind != TRTFTokenKind::rtkControlWord) return false;
    if (t.Word == u"pntext") return !keepBullets;
    return std::find(kSkipped.begin(), kSkipped.end(), t.Word) != kSkipped.end();
}

} // namespace sorvelin::grid
