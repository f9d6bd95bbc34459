/*
 * Keeps the font and colour tables of an RTF document, writes them as header text and fills them
 * from RTF that already exists. Adding a face or colour returns its position, which is the number
 * the body refers to, so entries must not be reordered once a number has been handed out. Loading
 * finds the table with TRTFReader and walks it until its closing brace. The header text should be
 * taken after the body is complete, because it shows the tables as they stand at that moment.
 */
#include "grid/RTFTables.h"

#include "grid/RTFReader.h"
#include "platform/TextCodec.h"

namespace sorvelin::grid {

namespace {
std::u16string RTFTablesNum(int64_t v) {
    return platform::AsciiToUtf16(std::to_string(v));
}

// Folds ASCII letters alone, so SameFace treats "Arial" and "ARIAL" as one face but keeps apart
// names that differ in the case of an accented letter.
char16_t RTFTablesAsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool SameFace(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (RTFTablesAsciiUpper(a[i]) != RTFTablesAsciiUpper(b[i])) return false;
    return true;
}

// Positions the reader right after the "{" of the first group that starts with \word.
bool FindTable(TRTFReader& reader, std::u16string_view word) {
    TRTFToken t;
    while (reader.Next(t)) {
        if (t.Kind != TRTFTokenKind::rtkGroupStart) continue;
        // Peeking on a copy lets the search go on into a group that starts otherwise, which is
        // needed because the tables sit inside the outer "{\rtf1" group. On a match the copy,
        // already past the word, becomes the reader.
        TRTFReader peek = reader;
        if (peek.Next(t) && t.Kind == TRTFTokenKind::rtkControlWord && t.Word == word) {
            reader = peek;
            return true;
        }
    }
    return false;
}

std::u16string_view TrimSpaces(std::u16string_view s) {
    while (!s.empty() && s.front() == u' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ')
        s.remove_suffix(1);
    return s;
}
} // namespace

void AppendUnicodeEscape(std::u16string& out, char16_t c) {
    out += u"\\u";
    out += RTFTablesNum(static_cast<uint16_t>(c));
    out += u'G';
}

// CR and LF pass through unchanged and a reader ignores them, so line ends must be turned into
// paragraphs before text gets here.
void AppendRTFEscaped(std::u16string& out, char16_t c) {
    if (c == u'\\' || c == u'{' || c == u'}') {
        out += u'\\';
        out += c;
    } else if (c > 0xFF) {
        AppendUnicodeEscape(out, c);
    } else {
        out += c;
    }
}

std::u16string RTFEscapeText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text)
        AppendRTFEscaped(out, c);
    return out;
}

std::u16string TFontItem::Code(int32_t index) {
    return u"\\f" + RTFTablesNum(index);
}

std::u16string TFontItem::GetText(int32_t index) const {
    // A face is the caller's text (a cell's FONT tag may name any); keep the table's
    // structure whole whatever it holds: ";" ends a face, controls mean nothing here.
    std::u16string face;
    // Dropping comes before escaping, so a face "A{b;c" at index 2 is written as "{\f2\fnil
    // A\{bc;}".
    for (char16_t c : FFaceName)
        if (c != u';' && c >= 0x20) face += c;
    return u"{" + Code(index) + u"\\fnil " + RTFEscapeText(face) + u";}";
}

// Does not look for duplicates; callers ask IndexOf first.
int32_t TFontCollection::Add(std::u16string_view faceName) {
    FItems.emplace_back(faceName);
    return Count() - 1;
}

int32_t TFontCollection::IndexOf(std::u16string_view faceName) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameFace(FItems[i].FaceName(), faceName)) return static_cast<int32_t>(i);
    return -1;
}

// Asking for "Arial" and then "ARIAL" gives the same code, and the table keeps the spelling that
// came first.
std::u16string TFontTable::AddFont(std::u16string_view faceName) {
    int32_t i = FFonts.IndexOf(faceName);
    if (i < 0) i = FFonts.Add(faceName);
    return TFontItem::Code(i);
}

std::u16string TFontTable::GetText() const {
    if (FFonts.Count() == 0) return {};
    std::u16string s = u"{\\fonttbl";
    for (int32_t i = 0; i < FFonts.Count(); ++i)
        s += FFonts.GetItem(i).GetText(i);
    return s + u"}";
}

// Merges the faces of another document into this table and records in FNumbers which position each
// of its numbers got. If Arial is already at 0, loading "{\fonttbl{\f3 Arial;}{\f5 Symbol;}}" maps
// 3 to 0 and 5 to the position of the newly added Symbol. Without a font table nothing changes.
void TFontTable::LoadFonts(std::u16string_view rtf) {
    TRTFReader reader(rtf);
    if (!FindTable(reader, u"fonttbl")) return;
    TRTFToken t;
    // Starts at 1 because FindTable has already consumed the table's opening brace.
    int32_t depth = 1;
    int32_t number = -1;  // "\fN" of the entry being read
    int32_t entries = 0;  // entries read, the number of an entry that declares none
    int32_t fallback = 0; // characters to skip after "\uN"
    std::u16string name;
    while (depth > 0 && reader.Next(t)) {
        switch (t.Kind) {
        case TRTFTokenKind::rtkGroupStart:
            if (IsSkippedDestination(reader, false))
                reader.SkipGroup(); // "{\*\panose ...}", "{\*\falt ...}"
            else
                ++depth;
            break;
        case TRTFTokenKind::rtkGroupEnd:
            --depth;
            break;
        case TRTFTokenKind::rtkControlWord:
            if (t.Word == u"f" && t.HasParam) {
                number = t.Param;
                // Anything gathered before the number is not part of the face.
                name.clear();
            } else if (t.Word == u"u" && t.HasParam) {
                // Masking to 16 bits accepts both ways of writing a code unit: -10179 and 55357
                // give the same character.
                name += static_cast<char16_t>(static_cast<uint32_t>(t.Param) & 0xFFFF);
                fallback = 1;
            }
            break;
        case TRTFTokenKind::rtkHexChar:
            // A substitute may be a hex character, a symbol or plain text, so the three cases
            // count it down alike.
            if (fallback > 0)
                --fallback;
            else
                name += platform::Cp1252ToUnicode(t.Byte);
            break;
        case TRTFTokenKind::rtkControlSymbol:
            if (fallback > 0)
                --fallback;
            else if (t.Char == u'\\' || t.Char == u'{' || t.Char == u'}')
                name += t.Char;
            break;
        case TRTFTokenKind::rtkText:
            if (fallback > 0) {
                --fallback;
            } else if (t.Char == u';') {
                // The semicolon ends an entry, not the brace, so tables that list their fonts
                // without inner groups are read as well.
                const auto face = TrimSpaces(name);
                if (!face.empty()) {
                    int32_t i = FFonts.IndexOf(face);
                    if (i < 0) i = FFonts.Add(face);
                    FNumbers.emplace(number >= 0 ? number : entries, i);
                }
                // An entry with an empty face is counted too, so that later entries without a
                // number keep their place.
                ++entries;
                number = -1;
                name.clear();
            } else {
                name += t.Char;
            }
            break;
        default:
            break;
        }
    }
}

// Takes a number of the loaded document, not a position in this table. The result is null for an
// unknown number and otherwise points into the table's own storage.
const std::u16string* TFontTable::FaceOfNumber(int32_t n) const {
    auto it = FNumbers.find(n);
    return it == FNumbers.end() ? nullptr : &FFonts.GetItem(it->second).FaceName();
}

int32_t TColorTable::AddColor(TColor clr) {
    // A system colour is resolved before the search, so it shares an entry with the equal plain
    // colour.
    const TColor rgb = platform::IsSystemColor(clr) ? platform::ColorToRGB(clr) : clr;
    for (size_t i = 0; i < FColors.size(); ++i)
        if (FColors[i] == rgb) return static_cast<int32_t>(i);
    FColors.push_back(rgb);
    return Count() - 1;
}

std::u16string TColorTable::GetText() const {
    if (FColors.empty()) return {};
    std::u16string s = u"{\\colortbl ";
    // Red is the low byte of a TColor: 0x0080FF gives "\red255\green128\blue0;".
    for (TColor c : FColors)
        s += u"\\red" + RTFTablesNum(c & 0xFF) + u"\\green" + RTFTablesNum((c >> 8) & 0xFF) + u"\\blue" +
             RTFTablesNum((c >> 16) & 0xFF) + u";";
    return s + u"}";
}

void TColorTable::LoadColors(std::u16string_view rtf) {
    TRTFReader reader(rtf);
    if (!FindTable(reader, u"colortbl")) return;
    TRTFToken t;
    int32_t depth = 1;
    uint32_t rgb[3] = {0, 0, 0};
    while (depth > 0 && reader.Next(t)) {
        if (t.Kind == TRTFTokenKind::rtkGroupStart) {
            ++depth;
        } else if (t.Kind == TRTFTokenKind::rtkGroupEnd) {
            --depth;
        } else if (t.Kind == TRTFTokenKind::rtkControlWord && t.HasParam) {
            const uint32_t byte = static_cast<uint32_t>(t.Param) & 0xFF;
            if (t.Word == u"red")
                rgb[0] = byte;
            else if (t.Word == u"green")
                rgb[1] = byte;
            else if (t.Word == u"blue")
                rgb[2] = byte;
        } else if (t.Kind == TRTFTokenKind::rtkText && t.Char == u';') {
            // Duplicates are kept on purpose of numbering: the body refers to colours by position,
            // so the positions agree with the document when the table was empty before.
            // "{\colortbl;\red255\green0\blue0;}" gives black at 0 for the empty entry and red at
            // 1.
            FColors.push_back(rgb[0] | (rgb[1] << 8) | (rgb[2] << 16));
            rgb[0] = rgb[1] = rgb[2] = 0;
        }
    }
}

std::u16string TRTFHeader::GetText() const {
    return u"{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033" + FFontTable.GetText() + FColorTable.GetText() +
           u"\\viewkind" + RTFTablesNum(FViewKind) + u"\\uc1" + PageSetup;
}

} // namespace sorvelin::grid
