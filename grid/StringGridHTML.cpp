// The HTML writer: one table, every cell with a CSS class for its colours, font and
// alignment (identical styles share a class), optional pictures as JPEG files.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "grid/FileStringList.h"
#include "grid/StringGrid.h"
#include "platform/JpegWriter.h"
#include "platform/TextCodec.h"
#include "platform/UserInterface.h"

namespace sorvelin::grid {

namespace {

using platform::AsciiToUtf16;

constexpr char16_t kQ = u'"';
const std::u16string kCRLF = u"\r\n";

std::u16string Num(int64_t v) {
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

// One export's state: the style classes in order of first use and the picture count.
class THTMLExport {
public:
    THTMLExport(TStringGrid& grid, std::u16string dir, bool keepExistingPictures)
        : G(grid), S(grid.HTMLSettings), FDir(std::move(dir)), FKeepExisting(keepExistingPictures) {}

    std::u16string Build();

private:
    std::u16string CellStyleText(const TCellFont& font, TColor background, TAlignment ha, TVAlignment va) const;
    int32_t StyleClass(const std::u16string& style);
    std::u16string ConvertText(const std::u16string& text) const;
    std::u16string SaveCellImage(const platform::TBitmap& picture);
    std::u16string AddHTMLCell(int32_t col, int32_t row, int32_t styleClass, const std::u16string& attributes,
                               const std::u16string& text);
    std::u16string CellLine(int32_t c, int32_t row, bool header, bool writeWidth, int32_t widthIndex);

    TStringGrid& G;
    const THTMLSettings& S;
    std::u16string FDir;
    bool FKeepExisting;
    std::vector<std::u16string> FStyles;
    int32_t FPictureNo = 0;
};

std::u16string THTMLExport::CellStyleText(const TCellFont& font, TColor background, TAlignment ha,
                                          TVAlignment va) const {
    std::vector<std::u16string> items;
    if (IsColor(background) && S.SaveColor)
        items.push_back(u"background-color: #" + TStringGrid::ColorToHexRGB(background));
    if (IsColor(font.Color) && S.SaveColor) items.push_back(u"color: #" + TStringGrid::ColorToHexRGB(font.Color));
    items.push_back(u"font-size:" + Num(font.Size) + u"pt");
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

int32_t THTMLExport::StyleClass(const std::u16string& style) {
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    for (size_t i = 0; i < FStyles.size(); ++i)
        if (std::ranges::equal(FStyles[i], style, {}, fold, fold)) return static_cast<int32_t>(i);
    FStyles.push_back(style);
    return static_cast<int32_t>(FStyles.size() - 1);
}

std::u16string THTMLExport::ConvertText(const std::u16string& text) const {
    std::u16string t = S.ConvertSpecialChars ? TStringGrid::EscapeHTMLChars(text, true) : text;
    if (S.NonBreakingText) t = TStringGrid::SpacesToNbsp(t);
    t = TStringGrid::CRToBr(t);
    return G.MakeURLLink(t);
}

std::u16string THTMLExport::SaveCellImage(const platform::TBitmap& picture) {
    namespace fs = std::filesystem;
    const std::u16string folder = FDir + S.ImageFolder;
    auto pathOf = [&](int32_t n) { return folder + u"/" + S.ImageBaseName + Num(n) + u".jpg"; };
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

std::u16string THTMLExport::AddHTMLCell(int32_t col, int32_t row, int32_t styleClass, const std::u16string& attributes,
                                        const std::u16string& text) {
    std::u16string content = text;
    if (S.ExportImages) {
        const TCellProperties& p = G.CellProperties(col, row);
        if (p.Picture && !p.Picture->Empty())
            content += u"<img src= " + std::u16string(1, kQ) + u"file://" + SaveCellImage(*p.Picture) + kQ + u">";
    }
    return u"<td class=" + std::u16string(1, kQ) + u"c" + Num(styleClass) + kQ + attributes + u">" + content + u"</td>";
}

// One cell line, or an empty string for a cell hidden under a merged range.
std::u16string THTMLExport::CellLine(int32_t c, int32_t row, bool header, bool writeWidth, int32_t widthIndex) {
    const int32_t k = G.SaveColumn(c);
    if (G.IsXMergedCell(k, row) || G.IsYMergedCell(k, row)) return {};
    std::u16string attributes;
    int32_t spanX = 1, spanY = 1;
    G.CellSpan(k, row, spanX, spanY);
    if (spanX > 1) attributes += u" colspan=" + std::u16string(1, kQ) + Num(spanX) + kQ;
    if (spanY > 1) attributes += u" rowspan=" + std::u16string(1, kQ) + Num(spanY) + kQ;

    std::u16string text = ConvertText(G.SaveCell(k, row));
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

    if (!G.WordWrap) attributes += u" nowrap=" + std::u16string(1, kQ) + u"nowrap" + kQ;
    if (writeWidth && widthIndex >= 0 && static_cast<size_t>(widthIndex) < S.ColWidths.size())
        attributes += u" width=" + Num(S.ColWidths[static_cast<size_t>(widthIndex)]) + u"px";
    const int32_t styleClass = StyleClass(CellStyleText(font, background, ha, va));
    return AddHTMLCell(k, row, styleClass, attributes, text);
}

std::u16string THTMLExport::Build() {
    const int32_t h = G.SaveHiddenCells ? G.NumHiddenColumns() : 0;
    const int32_t firstCol = G.SaveFixedCells || G.SaveFixedCols ? 0 : G.FixedCols();
    const int32_t firstRow = G.SaveFixedCells || G.SaveFixedRows ? 0 : G.FixedRows();
    const int32_t lastCol = G.ColCount() + h - 1;
    const int32_t lastRow = G.RowCount() - 1;

    std::u16string prologue;
    if (S.XHTML) {
        prologue += u"<?xml version=\"1.0\" encoding=\"utf-8\"?>" + kCRLF;
        prologue += u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"" + kCRLF;
        prologue += u"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">" + kCRLF;
        prologue += u"<HTML xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">" + kCRLF;
    }
    prologue += S.HeaderText + S.PrefixTag;

    std::vector<std::u16string> body;
    const std::u16string q(1, kQ);
    std::u16string table = u"<table border=" + q + Num(S.BorderSize) + q + u" cellspacing=" + q + Num(S.CellSpacing) +
                           q + u" cellpadding=" + q + Num(S.CellPadding) + q + u" ";
    if (!S.Summary.empty()) table += u"summary=" + q + S.Summary + q + u" ";
    if (!S.TableStyle.empty()) table += u" " + S.TableStyle + u" ";
    table += u" width=" + q + Num(S.Width) + u"%" + q + u">";
    body.push_back(std::move(table));

    const bool headerRow = G.FixedRows() > 0 && (G.SaveFixedCells || G.SaveFixedRows);
    int32_t dataRow = firstRow;
    if (headerRow) {
        body.push_back(u"<tr>");
        for (int32_t c = firstCol; c <= lastCol; ++c) {
            std::u16string line = CellLine(c, 0, true, true, c);
            if (!line.empty()) body.push_back(std::move(line));
        }
        body.push_back(u"</tr>");
        dataRow = 1;
    }

    G.ExportNotification(TStringGrid::esExportStart, dataRow);
    for (int32_t r = dataRow; r <= lastRow; ++r) {
        G.ExportNotification(TStringGrid::esExportNextRow, r);
        body.push_back(u"<tr>");
        for (int32_t c = firstCol; c <= lastCol; ++c) {
            std::u16string line = CellLine(c, r, false, !headerRow, c - firstCol);
            if (!line.empty()) body.push_back(std::move(line));
        }
        body.push_back(u"</tr>");
    }
    G.ExportNotification(TStringGrid::esExportDone, -1);
    body.push_back(u"</table>");
    if (!S.SuffixTag.empty()) body.push_back(S.SuffixTag);
    if (!S.FooterText.empty()) body.push_back(S.FooterText);
    if (S.XHTML) body.push_back(u"</HTML>");

    std::u16string result = prologue + u"<style>" + kCRLF;
    for (size_t i = 0; i < FStyles.size(); ++i)
        result += u".c" + Num(static_cast<int64_t>(i)) + u" {" + FStyles[i] + u"}" + kCRLF;
    result += u"</style>" + kCRLF;
    for (const auto& line : body)
        result += line + kCRLF;
    return result;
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
std::string ToAscii7(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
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
    return out;
}

void WriteHTMLFile(TStringGrid& g, const std::u16string& fileName, bool append, bool unicode, bool show) {
    TFileStringList list;
    if (append && FileExists(fileName)) {
        try {
            list.LoadFromFile(fileName);
        } catch (const std::exception&) {
            list.Clear();
        }
    }
    const THTMLSettings& s = g.HTMLSettings;
    auto addFile = [&list](const std::u16string& name) {
        TFileStringList part;
        part.LoadFromFile(name);
        for (auto& line : part.Strings)
            list.Strings.push_back(std::move(line));
    };
    if (!s.HeaderFile.empty()) addFile(s.HeaderFile);
    list.Add(THTMLExport(g, FolderOf(fileName), append).Build());
    if (!s.FooterFile.empty()) addFile(s.FooterFile);
    if (unicode)
        list.SaveToFile(fileName, g.Encoding);
    else
        WriteFileBytes(fileName, ToAscii7(list.Text()));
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
        switch (c) {
        case u'&':
            out += u"&amp;";
            continue;
        case u'"':
            out += u"&quot;";
            continue;
        case u'<':
            out += u"&lt;";
            continue;
        case u'>':
            out += u"&gt;";
            continue;
        default:
            break;
        }
        if (withTable) {
            const auto it = std::find_if(std::begin(kSpecialChars), std::end(kSpecialChars),
                                         [c](const TSpecialChar& sc) { return sc.Char == c; });
            if (it != std::end(kSpecialChars)) {
                out += it->Ref;
                continue;
            }
        }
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
