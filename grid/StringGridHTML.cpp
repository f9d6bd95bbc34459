// The HTML writer: one table, every cell with a CSS class for its colours, font and
// alignment (identical styles share a class), optional pictures as JPEG files.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "grid/FileStringList.h"
#include "grid/StringGrid.h"
#include "platform/JpegWriter.h"
#include "platform/TextCodec.h"
#include "platform/TextEncoding.h"
#include "platform/UserInterface.h"

namespace sorvelin::grid {

namespace {

using platform::AsciiToUtf16;

constexpr char16_t kQ = u'"';
const std::u16string kCRLF = u"\r\n";

std::u16string StringGridHTMLNum(int64_t v) {
    return AsciiToUtf16(std::to_string(v));
}

void ReplaceAll(std::u16string& s, std::u16string_view what, std::u16string_view by) {
    for (size_t i = s.find(what); i != std::u16string::npos; i = s.find(what, i + by.size()))
        s.replace(i, what.size(), by);
}

bool Contains(std::u16string_view s, std::u16string_view what) {
    return s.find(what) != std::u16string_view::npos;
}

struct TSpecialChar {
    char16_t Char;
    const char16_t* Ref;
};

constexpr TSpecialChar kSpecialChars[] = {
    {u'é', u"&eacute;"}, {u'è', u"&egrave;"}, {u'ë', u"&euml;"},   {u'ê', u"&ecirc;"},  {u'ó', u"&oacute;"},
    {u'ò', u"&ograve;"}, {u'ö', u"&ouml;"},   {u'ô', u"&ocirc;"},  {u'í', u"&iacute;"}, {u'ì', u"&igrave;"},
    {u'ï', u"&iuml;"},   {u'î', u"&icirc;"},  {u'ú', u"&uacute;"}, {u'ù', u"&ugrave;"}, {u'ü', u"&uuml;"},
    {u'û', u"&ucirc;"},  {u'á', u"&aacute;"}, {u'à', u"&agrave;"}, {u'ä', u"&auml;"},   {u'â', u"&acirc;"},
    {u'É', u"&Eacute;"}, {u'È', u"&Egrave;"}, {u'Ë', u"&Euml;"},   {u'Ê', u"&Ecirc;"},  {u'Ó', u"&Oacute;"},
    {u'Ò', u"&Ograve;"}, {u'Ö', u"&Ouml;"},   {u'Ô', u"&Ocirc;"},  {u'Í', u"&Iacute;"}, {u'Ì', u"&Igrave;"},
    {u'Ï', u"&Iuml;"},   {u'Î', u"&Icirc;"},  {u'Ú', u"&Uacute;"}, {u'Ù', u"&Ugrave;"}, {u'Ü', u"&Uuml;"},
    {u'Û', u"&Ucirc;"},  {u'Á', u"&Aacute;"}, {u'À', u"&Agrave;"}, {u'Ä', u"&Auml;"},   {u'Â', u"&Acirc;"},
    {u'ç', u"&ccedil;"}, {u'Ç', u"&Ccedil;"}, {u'ø', u"&oslash;"}, {u'Ø', u"&Oslash;"}, {u'å', u"&aring;"},
    {u'Å', u"&Aring;"},  {u'©', u"&copy;"},   {u'®', u"&reg;"},    {u'€', u"&euro;"},   {u'«', u"&laquo;"},
    {u'»', u"&raquo;"},  {u'ã', u"&atilde;"}, {u'Ã', u"&Atilde;"}, {u'õ', u"&otilde;"}, {u'Õ', u"&Otilde;"},
    {u'ß', u"&szlig;"},  {u'™', u"&trade;"},  {u'£', u"&pound;"},  {u'$', u"&dollar;"}, {u'§', u"&sect;"},
    {u'‰', u"&permil;"}, {u'¶', u"&para;"},   {u'"', u"&quot;"},   {u'\'', u"&apos;"},  {u'¥', u"&yen;"},
    {u'¤', u"&curren;"}, {u'¢', u"&cent;"},   {u'±', u"&plusmn;"}, {u'¡', u"&iexcl;"},  {u'°', u"&deg;"},
};
static_assert(std::size(kSpecialChars) == 70);

// The reference a character is written as when special characters are converted; nullptr for none.
const char16_t* HTMLCharRef(char16_t c, bool withTable) {
    switch (c) {
    case u'&':
        return u"&amp;";
    case u'"':
        return u"&quot;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    default:
        break;
    }
    if (withTable && (c >= 0x80 || c == u'$' || c == u'\'')) {
        const auto it = std::find_if(std::begin(kSpecialChars), std::end(kSpecialChars),
                                     [c](const TSpecialChar& sc) { return sc.Char == c; });
        if (it != std::end(kSpecialChars)) return it->Ref;
    }
    return nullptr;
}

bool IsColor(TColor c) {
    return c != platform::clNone && c != platform::clDefault;
}

struct TCellFont {
    std::u16string Name;
    int32_t Size = 8;
    TColor Color = platform::clNone;
    bool Bold = false;
    bool Italic = false;
};

// What a cell's style class is made of besides the grid's font.
struct TStyleKey {
    TColor FontColor;
    TColor Background;
    bool Bold;
    bool Italic;
    TAlignment HAlign;
    TVAlignment VAlign;
    bool operator==(const TStyleKey&) const = default;
};

struct TStyleKeyHash {
    size_t operator()(const TStyleKey& k) const {
        uint64_t h = (uint64_t{k.FontColor} << 32) ^ k.Background;
        h = h * 31 + (k.Bold ? 1 : 0) * 2 + (k.Italic ? 1 : 0);
        h = h * 31 + static_cast<uint64_t>(k.HAlign) * 4 + static_cast<uint64_t>(k.VAlign);
        return std::hash<uint64_t>{}(h);
    }
};

// One export's state: the style classes in order of first use and the picture count.
class THTMLExport {
public:
    THTMLExport(TStringGrid& grid, std::u16string dir, bool keepExistingPictures)
        : G(grid), S(grid.HTMLSettings), FDir(std::move(dir)), FKeepExisting(keepExistingPictures) {}

    // The whole document.
    std::u16string Build();
    // The body, a line at a time each with CR LF, appended to out; flush (when set) is called
    // after each row with out, and may take what it holds.
    void WriteBody(std::u16string& out, const std::function<void(std::u16string&)>& flush);
    // The document's start, with the style classes the body used: known after WriteBody.
    std::u16string Head() const;

private:
    std::u16string CellStyleText(const TCellFont& font, TColor background, TAlignment ha, TVAlignment va) const;
    int32_t StyleClass(const std::u16string& style);
    int32_t CellStyleClass(const TCellFont& font, TColor background, TAlignment ha, TVAlignment va);
    void ConvertText(std::u16string_view text, std::u16string& out) const;
    std::u16string SaveCellImage(const platform::TBitmap& picture);
    // Appends a cell's line without its CR LF; false (nothing appended) for a cell hidden under a merged range.
    bool AppendCellLine(std::u16string& out, int32_t c, int32_t row, bool header, bool writeWidth, int32_t widthIndex);

    TStringGrid& G;
    const THTMLSettings& S;
    std::u16string FDir;
    bool FKeepExisting;
    std::vector<std::u16string> FStyles;
    std::unordered_map<std::u16string, int32_t> FStyleIndex; // upper-cased style -> class
    // Classes by what the style is made of, for the font name, size and colour setting they were made with.
    std::unordered_map<TStyleKey, int32_t, TStyleKeyHash> FKeyClass;
    std::u16string FKeyFontName;
    int32_t FKeyFontSize = 0;
    bool FKeySaveColor = false;
    int32_t FPictureNo = 0;
    bool FPlain = false;          // cells export their stored text (see SaveCellKeepsText)
    std::u16string FPrologue;     // what precedes the style classes
    std::u16string FText, FSaved; // a cell's converted and exported text, reused
};

std::u16string THTMLExport::CellStyleText(const TCellFont& font, TColor background, TAlignment ha,
                                          TVAlignment va) const {
    std::vector<std::u16string> items;
    if (IsColor(background) && S.SaveColor)
        items.push_back(u"background-color: #" + TStringGrid::ColorToHexRGB(background));
    if (IsColor(font.Color) && S.SaveColor) items.push_back(u"color: #" + TStringGrid::ColorToHexRGB(font.Color));
    items.push_back(u"font-size:" + StringGridHTMLNum(font.Size) + u"pt");
    if (font.Italic) items.push_back(u"font-style: italic");
    if (font.Bold) items.push_back(u"font-weight: bold");
    items.push_back(u"font-family: " + font.Name);
    if (ha == TAlignment::taRightJustify) items.push_back(u"text-align: right");
    if (ha == TAlignment::taCenter) items.push_back(u"text-align: center");
    switch (va) {
    case TVAlignment::vtaTop:
        items.push_back(u"vertical-align: top");
        break;
    case TVAlignment::vtaCenter:
        items.push_back(u"vertical-align: middle");
        break;
    case TVAlignment::vtaBottom:
        items.push_back(u"vertical-align: bottom");
        break;
    }
    std::u16string s;
    for (const auto& i : items) {
        if (!s.empty()) s += u';';
        s += i;
    }
    return s;
}

// Styles equal but for the case of ASCII letters share a class.
int32_t THTMLExport::StyleClass(const std::u16string& style) {
    std::u16string folded = style;
    for (char16_t& c : folded)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    const auto [it, added] = FStyleIndex.try_emplace(std::move(folded), static_cast<int32_t>(FStyles.size()));
    if (added) FStyles.push_back(style);
    return it->second;
}

int32_t THTMLExport::CellStyleClass(const TCellFont& font, TColor background, TAlignment ha, TVAlignment va) {
    if (font.Name != FKeyFontName || font.Size != FKeyFontSize || S.SaveColor != FKeySaveColor) {
        FKeyClass.clear();
        FKeyFontName = font.Name;
        FKeyFontSize = font.Size;
        FKeySaveColor = S.SaveColor;
    }
    const TStyleKey key{font.Color, background, font.Bold, font.Italic, ha, va};
    if (const auto it = FKeyClass.find(key); it != FKeyClass.end()) return it->second;
    const int32_t n = StyleClass(CellStyleText(font, background, ha, va));
    FKeyClass.emplace(key, n);
    return n;
}

char16_t LowerAscii16(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool IsHTMLSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The length of a tag of the cell mini-HTML that formats text and that the rich-text conversion
// knows ("<b>", "</font>", "<a href=...>"), starting text at at; 0 when none starts there. The
// tags that hide text from that conversion (style, z) are the user's text here.
size_t KnownTagLength(std::u16string_view text, size_t at) {
    static constexpr std::u16string_view kKnown[] = {u"a",   u"b",  u"br", u"font", u"i",
                                                     u"img", u"li", u"s",  u"u",    u"ul"};
    size_t i = at + 1;
    if (i < text.size() && text[i] == u'/') ++i;
    const size_t nameStart = i;
    while (i < text.size() && ((text[i] >= u'a' && text[i] <= u'z') || (text[i] >= u'A' && text[i] <= u'Z')))
        ++i;
    if (i == nameStart || i >= text.size() || (text[i] != u'>' && !IsHTMLSpace(text[i]) && text[i] != u'/')) return 0;
    std::u16string name(text.substr(nameStart, i - nameStart));
    for (char16_t& c : name)
        c = LowerAscii16(c);
    if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown)) return 0;
    // The tag runs to its ">", with no other "<" inside.
    for (; i < text.size(); ++i) {
        if (text[i] == u'>') return i + 1 - at;
        if (text[i] == u'<') return 0;
    }
    return 0;
}

// The length of a character reference ("&amp;", "&#233;", "&#xE9;") that starts text at at; 0 when
// none does.
size_t ReferenceLength(std::u16string_view text, size_t at) {
    size_t i = at + 1;
    const bool numeric = i < text.size() && text[i] == u'#';
    if (numeric) ++i;
    const bool hex = numeric && i < text.size() && (text[i] == u'x' || text[i] == u'X');
    if (hex) ++i;
    const size_t from = i;
    for (; i < text.size() && i - from < 32; ++i) {
        const char16_t c = text[i];
        const bool digit = c >= u'0' && c <= u'9';
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool hexLetter = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!(numeric ? digit || (hex && hexLetter) : letter || (digit && i > from))) break;
    }
    return i > from && i < text.size() && text[i] == u';' ? i + 1 - at : 0;
}

// An attribute value as a browser reads it: numeric references and the five markup names decoded;
// any other "&" stays, and is escaped again when written, so the browser reads it as it stands.
std::u16string DecodeAttributeValue(std::u16string_view v) {
    std::u16string out;
    for (size_t i = 0; i < v.size(); ++i) {
        const size_t n = v[i] == u'&' ? ReferenceLength(v, i) : 0;
        if (n == 0) {
            out += v[i];
            continue;
        }
        const std::u16string_view ref = v.substr(i + 1, n - 2);
        char32_t code = 0;
        if (ref[0] == u'#') {
            const bool hex = ref.size() > 1 && (ref[1] == u'x' || ref[1] == u'X');
            for (const char16_t c : ref.substr(hex ? 2 : 1)) {
                const uint32_t d = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
                code = std::min<char32_t>(code * (hex ? 16 : 10) + d, 0x110000);
            }
            if (code == 0 || code >= 0x110000 || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        } else if (ref == u"amp") {
            code = u'&';
        } else if (ref == u"lt") {
            code = u'<';
        } else if (ref == u"gt") {
            code = u'>';
        } else if (ref == u"quot") {
            code = u'"';
        } else if (ref == u"apos") {
            code = u'\'';
        } else {
            out += v[i];
            continue;
        }
        if (code > 0xFFFF) {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += n - 1;
    }
    return out;
}

// Whether a browser would follow the URL to a page or a mail: one of the link schemes the grid
// makes links of, or no scheme at all (a relative address). Script and data URLs are not.
bool IsSafeLinkTarget(std::u16string_view url) {
    // As a browser reads it: leading controls and spaces skipped, tabs and line breaks dropped.
    std::u16string u;
    for (const char16_t c : url)
        if (!(u.empty() && c <= u' ') && c != u'\t' && c != u'\n' && c != u'\r') u += LowerAscii16(c);
    const size_t colon = u.find(u':');
    if (colon == std::u16string::npos || colon == 0) return true;
    const std::u16string_view scheme = std::u16string_view(u).substr(0, colon);
    if (!(scheme[0] >= u'a' && scheme[0] <= u'z')) return true;
    for (const char16_t c : scheme)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))
            return true; // not a scheme: a path that holds a colon
    for (const std::u16string_view known : {u"http", u"https", u"ftp", u"file", u"nntp", u"mailto"})
        if (scheme == known) return true;
    return false;
}

// Writes a known tag of a cell with only the attributes the rich-text conversion reads (a link's
// target, a font's face, colour and size, a picture's source), each value quoted and escaped: an
// event handler, a script or data URL or a style never reaches the page. False when the tag cannot
// be read as a tag; it is then the user's text.
bool AppendCleanTag(std::u16string_view tag, std::u16string& out) {
    size_t i = 1;
    const bool closing = tag[i] == u'/';
    if (closing) ++i;
    std::u16string name;
    while (i < tag.size() && ((tag[i] >= u'a' && tag[i] <= u'z') || (tag[i] >= u'A' && tag[i] <= u'Z')))
        name += LowerAscii16(tag[i++]);
    if (closing) {
        out += u"</" + name + u">";
        return true;
    }
    std::u16string attributes;
    std::vector<std::u16string> seen;
    const size_t end = tag.size() - 1; // the ">"
    while (i < end) {
        if (IsHTMLSpace(tag[i]) || tag[i] == u'/') {
            ++i;
            continue;
        }
        std::u16string attr;
        while (i < end && !IsHTMLSpace(tag[i]) && tag[i] != u'/' && tag[i] != u'=' && tag[i] != u'"' && tag[i] != u'\'')
            attr += LowerAscii16(tag[i++]);
        if (attr.empty()) return false;
        while (i < end && IsHTMLSpace(tag[i]))
            ++i;
        std::u16string_view value;
        if (i < end && tag[i] == u'=') {
            ++i;
            while (i < end && IsHTMLSpace(tag[i]))
                ++i;
            if (i < end && (tag[i] == u'"' || tag[i] == u'\'')) {
                const size_t close = tag.find(tag[i], i + 1);
                if (close == std::u16string_view::npos || close >= end) return false;
                value = tag.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const size_t from = i;
                while (i < end && !IsHTMLSpace(tag[i]))
                    ++i;
                value = tag.substr(from, i - from);
            }
        }
        // A browser takes the first of repeated attributes.
        if (std::find(seen.begin(), seen.end(), attr) != seen.end()) continue;
        seen.push_back(attr);
        const bool url = (name == u"a" && attr == u"href") || (name == u"img" && attr == u"src");
        const bool font = name == u"font" && (attr == u"face" || attr == u"color" || attr == u"size");
        if (!url && !font) continue;
        const std::u16string decoded = DecodeAttributeValue(value);
        if (url && !IsSafeLinkTarget(decoded)) continue;
        attributes += u' ' + attr + u"=\"";
        for (const char16_t c : decoded) {
            if (const char16_t* ref = HTMLCharRef(c, false))
                attributes += ref;
            else
                attributes += c;
        }
        attributes += u'"';
    }
    out += u'<' + name + attributes + u'>';
    return true;
}

// Escaping, non-breaking spaces and line breaks in one pass: none of them makes what a later one changes.
// Without the conversion of special characters a text keeps the tags the cells' rich text knows
// (cleaned of every attribute that conversion does not read); every other "<", every "&" and ">"
// is escaped, so that "a < b & c > d" or "Tom &amp; Jerry" reads as written and the page stays valid.
void THTMLExport::ConvertText(std::u16string_view text, std::u16string& out) const {
    out.clear();
    const bool escape = S.ConvertSpecialChars, nbsp = S.NonBreakingText;
    size_t plain = 0; // start of the run copied as it is
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const char16_t* by = nullptr;
        if (c == u'\r') {
            by = u"<br>";
        } else if (c == u' ') {
            by = nbsp ? u"&nbsp;" : nullptr;
        } else if (escape) {
            by = HTMLCharRef(c, true);
        } else if (c == u'<') {
            if (const size_t tag = KnownTagLength(text, i)) {
                std::u16string clean;
                if (AppendCleanTag(text.substr(i, tag), clean)) {
                    out.append(text.substr(plain, i - plain));
                    out += clean;
                    i += tag - 1;
                    plain = i + 1;
                    continue;
                }
            }
            by = u"&lt;";
        } else if (c == u'>') {
            by = u"&gt;";
        } else if (c == u'&') {
            by = u"&amp;";
        }
        if (!by) continue;
        out.append(text.substr(plain, i - plain));
        out += by;
        plain = i + 1;
    }
    out.append(text.substr(plain));
    if (G.URLShow) out = G.MakeURLLink(out);
}

std::u16string THTMLExport::SaveCellImage(const platform::TBitmap& picture) {
    namespace fs = std::filesystem;
    const std::u16string folder = FDir + S.ImageFolder;
    auto pathOf = [&](int32_t n) { return folder + u"/" + S.ImageBaseName + StringGridHTMLNum(n) + u".jpg"; };
    std::error_code ec;
    const fs::path folderPath(platform::Utf16ToUtf8(folder));
    if (!fs::is_directory(folderPath, ec)) {
        fs::create_directories(folderPath, ec);
        if (!fs::is_directory(folderPath, ec)) throw EGridError(u"Cannot create " + folder);
    }
    int32_t n = ++FPictureNo;
    // Appending keeps the pictures an earlier export into this file refers to.
    if (FKeepExisting)
        while (fs::exists(fs::path(platform::Utf16ToUtf8(pathOf(n))), ec))
            n = ++FPictureNo;
    const std::u16string path = pathOf(n);
    try {
        platform::SaveJpegToFile(picture, platform::Utf16ToUtf8(path));
    } catch (const std::runtime_error& e) {
        throw EGridError(platform::Utf8ToUtf16(e.what()));
    }
    return path;
}

void AppendNum(std::u16string& out, int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

bool THTMLExport::AppendCellLine(std::u16string& out, int32_t c, int32_t row, bool header, bool writeWidth,
                                 int32_t widthIndex) {
    const int32_t k = G.SaveColumn(c);
    if (G.IsXMergedCell(k, row) || G.IsYMergedCell(k, row)) return false;
    int32_t spanX = 1, spanY = 1;
    G.CellSpan(k, row, spanX, spanY);

    std::u16string_view saved = G.CellView(k, row);
    if (!FPlain || TStringGrid::IsRTFCellText(saved)) {
        FSaved = G.SaveCell(k, row);
        saved = FSaved;
    }
    ConvertText(saved, FText);
    std::u16string_view text = FText;
    if (header) {
        if (text.empty()) text = u"&nbsp;";
    } else if (std::all_of(text.begin(), text.end(), [](char16_t ch) { return ch <= u' '; })) {
        text = u"&nbsp;";
    }

    // The cell's look: plain font and no colour unless the cell sets them; fixed cells on the fixed colour.
    const bool fixed = row < G.FixedRows() || row >= G.RowCount() - G.FixedFooters() || k < G.FixedCols() ||
                       k >= G.AllColCount() - G.FixedRightCols();
    const bool hasProps = G.HasCellProperties(k, row);
    const TCellProperties& p = G.CellProperties(k, row);
    TCellFont font;
    font.Name = G.Font.Name;
    font.Size = G.Font.Size;
    font.Color = p.FontColor;
    font.Bold = p.FontBold || (fixed && G.FixedFontBold);
    font.Italic = p.FontItalic;
    const TAlignment ha = p.HasAlignment ? p.Alignment : G.ColumnAlignment(k);
    const TVAlignment va = hasProps ? p.VAlignment : G.VAlignment;
    const TColor background = header || fixed ? G.FixedColor : p.BrushColor;
    const int32_t styleClass = CellStyleClass(font, background, ha, va);

    out += u"<td class=\"c";
    AppendNum(out, styleClass);
    out += kQ;
    if (spanX > 1) {
        out += u" colspan=\"";
        AppendNum(out, spanX);
        out += kQ;
    }
    if (spanY > 1) {
        out += u" rowspan=\"";
        AppendNum(out, spanY);
        out += kQ;
    }
    if (!G.WordWrap) out += u" nowrap=\"nowrap\"";
    if (writeWidth && widthIndex >= 0 && static_cast<size_t>(widthIndex) < S.ColWidths.size()) {
        out += u" width=";
        AppendNum(out, S.ColWidths[static_cast<size_t>(widthIndex)]);
        out += u"px";
    }
    out += u'>';
    out += text;
    if (S.ExportImages) {
        const TCellProperties& pk = G.CellProperties(k, row);
        if (pk.Picture && !pk.Picture->Empty()) {
            out += u"<img src= \"file://";
            out += SaveCellImage(*pk.Picture);
            out += u"\">";
        }
    }
    out += u"</td>";
    return true;
}

void THTMLExport::WriteBody(std::u16string& out, const std::function<void(std::u16string&)>& flush) {
    const int32_t h = G.SaveHiddenCells ? G.NumHiddenColumns() : 0;
    const int32_t firstCol = G.SaveFixedCells || G.SaveFixedCols ? 0 : G.FixedCols();
    const int32_t firstRow = G.SaveFixedCells || G.SaveFixedRows ? 0 : G.FixedRows();
    const int32_t lastCol = G.ColCount() + h - 1;
    const int32_t lastRow = G.RowCount() - 1;
    FPlain = G.SaveCellKeepsText();

    FPrologue.clear();
    if (S.XHTML) {
        FPrologue += u"<?xml version=\"1.0\" encoding=\"utf-8\"?>" + kCRLF;
        FPrologue += u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"" + kCRLF;
        FPrologue += u"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">" + kCRLF;
        FPrologue += u"<HTML xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">" + kCRLF;
    }
    FPrologue += S.HeaderText + S.PrefixTag;

    const std::u16string q(1, kQ);
    std::u16string table = u"<table border=" + q + StringGridHTMLNum(S.BorderSize) + q + u" cellspacing=" + q +
                           StringGridHTMLNum(S.CellSpacing) + q + u" cellpadding=" + q +
                           StringGridHTMLNum(S.CellPadding) + q + u" ";
    if (!S.Summary.empty()) table += u"summary=" + q + S.Summary + q + u" ";
    if (!S.TableStyle.empty()) table += u" " + S.TableStyle + u" ";
    table += u" width=" + q + StringGridHTMLNum(S.Width) + u"%" + q + u">";
    out += table;
    out += kCRLF;

    auto row = [&](int32_t r, bool header, bool writeWidth) {
        out += u"<tr>\r\n";
        for (int32_t c = firstCol; c <= lastCol; ++c)
            if (AppendCellLine(out, c, r, header, writeWidth, header ? c : c - firstCol)) out += kCRLF;
        out += u"</tr>\r\n";
        if (flush) flush(out);
    };
    const bool headerRow = G.FixedRows() > 0 && (G.SaveFixedCells || G.SaveFixedRows);
    int32_t dataRow = firstRow;
    if (headerRow) {
        row(0, true, true);
        dataRow = 1;
    }

    G.ExportNotification(TStringGrid::esExportStart, dataRow);
    for (int32_t r = dataRow; r <= lastRow; ++r) {
        G.ExportNotification(TStringGrid::esExportNextRow, r);
        row(r, false, !headerRow);
    }
    G.ExportNotification(TStringGrid::esExportDone, -1);
    out += u"</table>\r\n";
    for (const std::u16string* tail : {&S.SuffixTag, &S.FooterText})
        if (!tail->empty()) out += *tail + kCRLF;
    if (S.XHTML) out += u"</HTML>\r\n";
}

std::u16string THTMLExport::Head() const {
    std::u16string result = FPrologue + u"<style>" + kCRLF;
    for (size_t i = 0; i < FStyles.size(); ++i)
        result += u".c" + StringGridHTMLNum(static_cast<int64_t>(i)) + u" {" + FStyles[i] + u"}" + kCRLF;
    result += u"</style>" + kCRLF;
    return result;
}

std::u16string THTMLExport::Build() {
    std::u16string body;
    WriteBody(body, nullptr);
    return Head() + body;
}

// The folder of a file as an absolute path with "/" separators and a trailing "/".
std::u16string FolderOf(const std::u16string& fileName) {
    std::u16string name = fileName;
    std::replace(name.begin(), name.end(), u'\\', u'/');
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(platform::Utf16ToUtf8(name)), ec);
    if (ec) p = std::filesystem::path(platform::Utf16ToUtf8(name));
    std::u16string dir = platform::Utf8ToUtf16(p.parent_path().generic_string());
    if (dir.empty() || dir.back() != u'/') dir += u'/';
    return dir;
}

// 7-bit ASCII: every character above it, a surrogate pair included, becomes one "?".
void AppendAscii7(std::string& out, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += '?';
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                ++i;
        }
    }
}

// The file: the old content when appending, the header file, the document, the footer file, each
// line ending in CR LF. The document's body is written first, beside the file, for the head
// lists the style classes the body uses. Pieces are encoded at line ends only, so that no
// surrogate pair is cut.
void WriteHTMLFile(TStringGrid& g, const std::u16string& fileName, bool append, bool unicode, bool show) {
    const THTMLSettings& s = g.HTMLSettings;
    const platform::Encoding encoding = g.Encoding;
    auto encode = [&](std::string& out, std::u16string_view text) {
        if (unicode)
            platform::AppendEncoded(out, text, encoding);
        else
            AppendAscii7(out, text);
    };
    TFileWriter file(fileName);
    if (unicode) file.Buffer().assign(platform::Preamble(encoding));
    auto addLines = [&](std::u16string_view text) {
        std::vector<std::u16string_view> lines;
        SplitLines(text, lines);
        for (auto line : lines) {
            encode(file.Buffer(), line);
            encode(file.Buffer(), kCRLF);
            file.Flush();
        }
    };
    if (append && FileExists(fileName)) {
        std::u16string old;
        try {
            old = platform::DecodeWithPreamble(ReadFileBytes(fileName));
        } catch (const std::exception&) {
            old.clear();
        }
        addLines(old);
    }
    if (!s.HeaderFile.empty()) addLines(platform::DecodeWithPreamble(ReadFileBytes(s.HeaderFile)));

    THTMLExport html(g, FolderOf(fileName), append);
    TFilePart body(fileName);
    std::u16string text;
    html.WriteBody(text, [&](std::u16string& t) {
        if (t.size() < (1u << 16)) return;
        encode(body.Buffer(), t);
        t.clear();
        body.Flush();
    });
    encode(body.Buffer(), text);
    std::u16string().swap(text);
    encode(file.Buffer(), html.Head());
    file.Append(body);
    encode(file.Buffer(), kCRLF);
    if (!s.FooterFile.empty()) addLines(platform::DecodeWithPreamble(ReadFileBytes(s.FooterFile)));
    file.Finish();
    if (show || s.AutoPreview) platform::UI().ShellOpen(fileName);
}

} // namespace

void TStringGrid::SaveToHTML(const std::u16string& FileName, bool Show, bool Unicode) {
    WriteHTMLFile(*this, FileName, false, Unicode, Show);
}

void TStringGrid::AppendToHTML(const std::u16string& FileName, bool Show, bool Unicode) {
    WriteHTMLFile(*this, FileName, true, Unicode, Show);
}

std::u16string TStringGrid::SaveToHTMLString(const std::u16string& dir) {
    return THTMLExport(*this, dir, false).Build();
}

std::u16string TStringGrid::EscapeHTMLChars(std::u16string_view text, bool withTable) {
    std::u16string out;
    out.reserve(text.size());
    // One pass does what the ordered replacements do: "&" first, so no reference is escaped again.
    for (char16_t c : text) {
        if (const char16_t* ref = HTMLCharRef(c, withTable))
            out += ref;
        else
            out += c;
    }
    return out;
}

std::u16string TStringGrid::SpacesToNbsp(std::u16string_view text) {
    std::u16string out(text);
    ReplaceAll(out, u" ", u"&nbsp;");
    return out;
}

std::u16string TStringGrid::CRToBr(std::u16string_view text) {
    std::u16string out(text);
    ReplaceAll(out, u"\r", u"<br>");
    return out;
}

std::u16string TStringGrid::MakeURLLink(std::u16string_view text) const {
    if (!URLShow || Contains(text, u"</")) return std::u16string(text);
    // The target is quoted (a quote inside escaped), so a text with spaces stays one link.
    auto link = [&](std::u16string_view label) {
        std::u16string href(text);
        ReplaceAll(href, u"\"", u"&quot;");
        return u"<a href=\"" + href + u"\">" + std::u16string(label) + u"</a>";
    };
    std::u16string result(text);
    // A text that would link to a script is left as text.
    if (!IsSafeLinkTarget(text)) return result;
    if (const size_t p = text.find(u"://"); p != std::u16string_view::npos)
        result = link(URLFull ? text : text.substr(p + 3, 255));
    if (const size_t p = text.find(u"mailto:"); p != std::u16string_view::npos)
        result = link(URLFull ? text : text.substr(p + 7));
    return result;
}

std::u16string TStringGrid::ColorToHexRGB(TColor color) {
    const TColor rgb = platform::ColorToRGB(color);
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string s;
    for (uint32_t v : {rgb & 0xFFu, (rgb >> 8) & 0xFFu, (rgb >> 16) & 0xFFu}) {
        s += kHex[v >> 4];
        s += kHex[v & 0xF];
    }
    return s;
}

} // namespace sorvelin::grid
