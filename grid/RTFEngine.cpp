/*
 * Builds an RTF document by appending control words and escaped text to one string, FText, while
 * fonts and colours are collected in the header's tables and referred to by index. Formatting
 * calls and text go through AppendItem, which decides where a space or a paragraph reset is
 * needed. A table expects StartTable, AddColumn per column, then rows with StartRow, NextCell
 * after each cell and EndRow, and finally EndTable. The result is taken whole with GetText, or in
 * portions with TakeBody calls closed by FinishFile. Because the tables grow while the body is
 * written, the header is final only at the end.
 */
#include "grid/RTFEngine.h"

#include <algorithm>
#include <ostream>

#include "grid/FileStringList.h"
#include "platform/TextCodec.h"
#include "platform/TextEncoding.h"

namespace sorvelin::grid {

namespace {
std::u16string RTFEngineNum(int64_t v) {
    return platform::AsciiToUtf16(std::to_string(v));
}

// Left, top, right and bottom border of one cell. RTF applies them to the next \cellx, so they
// must be written before it.
constexpr std::u16string_view kBorders =
    u"\\clbrdrl\\brdrw10\\brdrs\\brdrcf0\\clbrdrt\\brdrw10\\brdrs\\brdrcf0\\clbrdrr\\brdrw10\\brdrs\\brdrcf0"
    u"\\clbrdrb\\brdrw10\\brdrs\\brdrcf0";

std::u16string_view TableAlign(TAlignment a) {
    switch (a) {
    case TAlignment::taRightJustify:
        return u"\\trqr";
    case TAlignment::taCenter:
        return u"\\trqc";
    default:
        return u"\\trql";
    }
}

// Text of a field: escaped like body text; a link target cannot hold line breaks.
std::u16string FieldText(std::u16string_view s, bool lineBreaks) {
    // LF is dropped in both modes, so a CR LF pair in a link's text gives one \par.
    std::u16string out;
    for (char16_t c : s) {
        if (c == u'\r') {
            if (lineBreaks) out += u"\\par ";
        } else if (c != u'\n') {
            AppendRTFEscaped(out, c);
        }
    }
    return out;
}
} // namespace

// Appends one piece and keeps the state the next piece depends on: FIsPreviouseKW says that a
// control word is waiting for its delimiter, FNewLine that a paragraph has just ended. Only
// rikText is escaped; other kinds must be valid RTF.
void TRTFEngine::AppendItem(std::u16string_view s, TRTFItemKind kind) {
    std::u16string item;
    if (kind == TRTFItemKind::rikText) {
        item.reserve(s.size() + 1);
        for (char16_t c : s) {
            if (c == u'\r') {
                item += u"\\par ";
                FNewLine = true;
            } else if (c == u'\n') {
                // dropped: CR alone ends a paragraph
            } else {
                AppendRTFEscaped(item, c);
                FNewLine = false;
            }
        }
    } else {
        item = s;
    }
    // An alignment directly after AddNewLine first resets the paragraph, so it does not build on
    // the previous one's settings. \pard also clears the in-table mark, so inside a row \intbl has
    // to be set again.
    if (kind == TRTFItemKind::rikAlignment && FNewLine) item.insert(0, FStartRow ? u"\\pard\\intbl" : u"\\pard");
    // Without the space, text such as "abc" after \b would be read as the control word \babc. RTF
    // consumes the space.
    if (kind == TRTFItemKind::rikText && FIsPreviouseKW) item.insert(0, u" ");
    FText += item;
    // A bullet item ends in "}", which delimits by itself; a space before the text would be shown.
    FIsPreviouseKW = kind != TRTFItemKind::rikText && kind != TRTFItemKind::rikBulletItem;
    if (FNewLine && kind != TRTFItemKind::rikNewLine) FNewLine = false;
}

void TRTFEngine::AddFont(const TFont& font) {
    AppendItem(FRTFHeader.FontTable().AddFont(font), TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddFontName(std::u16string_view fontName) {
    AppendItem(FRTFHeader.FontTable().AddFont(fontName), TRTFItemKind::rikKeyword);
}

// The value is in half-points, as \fs expects: 16 is 8 points.
void TRTFEngine::AddFontSize(int32_t value) {
    FFontSize = value;
    AppendItem(u"\\fs" + RTFEngineNum(value), TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddBold(bool value) {
    FBold = value;
    AppendItem(value ? u"\\b" : u"\\b0", TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddItalic(bool value) {
    FItalic = value;
    AppendItem(value ? u"\\i" : u"\\i0", TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddUnderLine(bool value) {
    FUnderLine = value;
    AppendItem(value ? u"\\ul" : u"\\ulnone", TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddStrikeOut(bool value) {
    FStrikeOut = value;
    AppendItem(value ? u"\\strike" : u"\\strike0", TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddForeColor(TColor clr) {
    FForeColor = clr;
    AppendItem(u"\\cf" + RTFEngineNum(FRTFHeader.ColorTable().AddColor(clr)), TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddHighLightColor(TColor clr) {
    FHighLightColor = clr;
    // clNone is no colour to put in the table; index 0 switches the highlight off.
    if (clr == platform::clNone)
        AppendItem(u"\\highlight0", TRTFItemKind::rikKeyword);
    else
        AppendItem(u"\\highlight" + RTFEngineNum(FRTFHeader.ColorTable().AddColor(clr)), TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddHAlignment(TAlignment align) {
    FHAlignment = align;
    std::u16string_view kw = align == TAlignment::taRightJustify ? u"\\qr"
                             : align == TAlignment::taCenter     ? u"\\qc"
                                                                 : u"\\ql";
    AppendItem(kw, TRTFItemKind::rikAlignment);
}

void TRTFEngine::AddParagraph(int32_t leftInd, int32_t) {
    AppendItem(u"\\li" + RTFEngineNum(leftInd), TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddTab() {
    AppendItem(u"\\tab", TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddNewLine() {
    if (FStartBullet) {
        NextBullet();
        return;
    }
    AppendItem(u"\\par", TRTFItemKind::rikNewLine);
    // Set after AppendItem so that it is the next item that sees it; that item clears it again
    // unless it is another line break.
    FNewLine = true;
}

void TRTFEngine::AddPageBreak() {
    AppendItem(u"\\par\\page ", TRTFItemKind::rikKeyword);
}
void TRTFEngine::AddSuperScript() {
    AppendItem(u"\\super\\up4", TRTFItemKind::rikKeyword);
}
void TRTFEngine::AddSubScript() {
    AppendItem(u"\\sub\\dn4", TRTFItemKind::rikKeyword);
}
void TRTFEngine::AddNormalScript() {
    AppendItem(u"\\up0\\nosupersub", TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddText(std::u16string_view text) {
    AppendItem(text, TRTFItemKind::rikText);
}

std::u16string TRTFEngine::BorderSet() const {
    return std::u16string(kBorders);
}

// Forgets the columns of the previous definition, so AddColumn has to be called again for each
// one. The border words at the end belong to the first column.
void TRTFEngine::StartTable(TAlignment align, bool withBorders) {
    FStartTable = true;
    FTableWidth = 0;
    FTotalCol = 0;
    FColColorList.clear();
    FTableAlignment = align;
    FWithBorders = withBorders;
    std::u16string s = u"\\trowd\\trgaph108\\trleft-108";
    s += TableAlign(align);
    if (withBorders) s += BorderSet() + u" ";
    AppendItem(s, TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddColumn(int32_t colWidth) {
    ++FTotalCol;
    // \cellx takes a cell's right edge and not its width, so widths are summed: 1000 and 2000 give
    // \cellx1000 and \cellx3000. The sum is made in 64 bits and clamped, so it cannot overflow.
    FTableWidth = static_cast<int32_t>(std::clamp<int64_t>(int64_t{FTableWidth} + colWidth, INT32_MIN, INT32_MAX));
    FColColorList.push_back({platform::clWhite, FTableWidth});
    // The table's start names the first cell's borders; every further cell needs its own,
    // or readers draw the first row of a definition with one bordered cell.
    const std::u16string borders = FWithBorders && FTotalCol > 1 ? std::u16string(kBorders) : std::u16string();
    AppendItem(borders + u"\\cellx" + RTFEngineNum(FTableWidth), TRTFItemKind::rikKeyword);
}

void TRTFEngine::StartRow() {
    FStartRow = true;
    FCurrentCol = 0;
    // White stands for no shading in EndRow, so a colour from the previous row does not carry
    // over.
    for (auto& c : FColColorList)
        c.Color = platform::clWhite;
    AppendItem(u"\\pard\\intbl ", TRTFItemKind::rikKeyword);
}

void TRTFEngine::NextCell() {
    ++FCurrentCol;
    AppendItem(u"\\cell ", TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddCellColor(TColor clr) {
    // Colours the cell being filled, so it must be called before that cell's NextCell. Outside a
    // row or past the last column it does nothing.
    if (FStartRow && FCurrentCol >= 0 && FCurrentCol < static_cast<int32_t>(FColColorList.size()))
        FColColorList[static_cast<size_t>(FCurrentCol)].Color = clr;
}

void TRTFEngine::EndRow() {
    if (!FStartRow) return;
    std::u16string s;
    // Closes the cells the caller did not: with four columns and two NextCell calls, two more
    // \cell are written. The number of cells then matches the definition below.
    for (int32_t i = FCurrentCol; i < FTotalCol; ++i)
        s += u" \\cell";
    // The row definition is written again after the cells, since the shading is known only now.
    s += u"\\pard \\intbl {\\rtlch \\af0 \\ltrch \\trowd \\ltrrow \\ts15\\trgaph108\\trleft-108";
    s += TableAlign(FTableAlignment);
    if (FWithBorders) s += kBorders;
    for (const auto& col : FColColorList) {
        if (col.Color != platform::clWhite) {
            const auto k = RTFEngineNum(FRTFHeader.ColorTable().AddColor(col.Color));
            s += u"\\clcfpat" + k + u"\\clshdng10000\\clcfpatraw" + k + u"\\clshdngraw10000 ";
        }
        s += u" \\cellx" + RTFEngineNum(col.Right);
        if (FWithBorders) s += kBorders;
    }
    FStartRow = false;
    FCurrentCol = -1;
    AppendItem(s + u"\\row }", TRTFItemKind::rikKeyword);
}

void TRTFEngine::AddRow() {
    // Does nothing when no row is open, so AddRow can also start the first row.
    EndRow();
    StartRow();
}

void TRTFEngine::EndTable() {
    if (!FStartTable) return;
    AppendItem(u"\\pard\\par", TRTFItemKind::rikKeyword);
    FStartTable = false;
}

void TRTFEngine::ReDefColWidth() {
    // Starts a new definition with the same alignment and borders; the caller then adds the new
    // columns.
    if (FStartTable) StartTable(FTableAlignment, FWithBorders);
}

void TRTFEngine::StartBullet(std::u16string_view fontName, int32_t charNo) {
    // A list that is already open goes on unchanged, so a nested start writes nothing.
    if (FStartBullet || fontName.empty()) return;
    auto& fonts = FRTFHeader.FontTable();
    FBulletFont = fonts.AddFont(fontName);
    const auto n = RTFEngineNum(fonts.IndexOf(fontName));
    const auto ch = RTFEngineNum(charNo);
    // Inside a table row a paragraph reset must stay in the cell.
    const std::u16string_view pard = FStartRow ? u"\\pard\\intbl" : u"\\pard";
    // The number completes a hex byte: 7 gives \'B7, so charNo has to be a single digit. The
    // \pntext group holds the bullet as plain text for readers that do not know the \pn group
    // after it.
    AppendItem(std::u16string(pard) + u"{\\pntext" + FBulletFont + u"\\'B" + ch + u"\\tab}{\\*\\pn\\pnlvlblt\\pnf" + n +
                   u"\\pnindent0{\\pntxtb\\'B" + ch + u"}}\\ltrpar\\fi-720\\li720",
               TRTFItemKind::rikKeyword);
    FStartBullet = true;
    FBulletChar = charNo;
}

void TRTFEngine::NextBullet() {
    if (!FStartBullet) return;
    AppendItem(u"\\par {\\pntext" + FBulletFont + u"\\'B" + RTFEngineNum(FBulletChar) + u"\\tab}",
               TRTFItemKind::rikBulletItem);
}

void TRTFEngine::EndBullet() {
    if (!FStartBullet) return;
    AppendItem(FStartRow ? u"\\par\\pard\\intbl\\ltrpar" : u"\\par\\pard\\ltrpar", TRTFItemKind::rikKeyword);
    FStartBullet = false;
}

void TRTFEngine::AddHyperLink(std::u16string_view link, std::u16string_view text, const TFont& font) {
    // The field is written straight to FText and is one closed group, so its font, colour and
    // underline end with it. Font and colour are registered first because the field refers to them
    // by index, and the size is doubled to half-points.
    auto& fonts = FRTFHeader.FontTable();
    fonts.AddFont(font);
    const auto a = RTFEngineNum(fonts.IndexOf(font.Name));
    const auto c = RTFEngineNum(FRTFHeader.ColorTable().AddColor(font.Color));
    const auto s = RTFEngineNum(int64_t{font.Size} * 2);
    // The target is one quoted field argument: a quote inside it would end it early and let the
    // rest of the link become field switches, so it goes percent-encoded, as a URL carries it.
    std::u16string target(link);
    for (size_t at = target.find(u'"'); at != std::u16string::npos; at = target.find(u'"', at + 3))
        target.replace(at, 1, u"%22");
    FText += u"{\\field{\\*\\fldinst {\\rtlch \\af" + a + u"\\afs" + s + u"\\ltrch \\f" + a + u"\\fs" + s +
             u"  HYPERLINK \"" + FieldText(target, false) + u"\" }}{\\fldrslt {\\rtlch \\af" + a + u"\\afs" + s +
             u" \\ltrch \\f" + a + u"\\fs" + s + u"\\ul\\cf" + c + u" " + FieldText(text, true) + u"}}}";
}

namespace {
// Ends the last paragraph and closes the group that the header opens.
constexpr std::u16string_view kDocumentEnd = u"\\par}";

// The file writers name their errors in their own words; RTF files keep theirs.
template <class F> void WithRTFFileErrors(const std::u16string& fileName, F&& write) {
    // Recognises errors by the exact start of their message, so a change of wording in the file
    // writers must be repeated here. Errors with another text pass through unchanged.
    try {
        write();
    } catch (const EGridError& e) {
        if (e.Message().starts_with(u"Cannot Create file ")) throw EGridError(u"Cannot Create " + fileName);
        if (e.Message().starts_with(u"Cannot write file ")) throw EGridError(u"Cannot write " + fileName);
        throw;
    }
}

void AppendCp1252(std::string& out, std::u16string_view text) {
    platform::AppendEncoded(out, text, platform::Encoding::ANSI);
}
} // namespace

std::u16string TRTFEngine::GetText() const {
    // After TakeBody, FText holds only what was added since, so this is the full document only if
    // no part has been handed over.
    return FRTFHeader.GetText() + FText + std::u16string(kDocumentEnd);
}

void TRTFEngine::GetBuffer(std::u16string& buffer, std::u16string& fontTable, std::u16string& colorTable) const {
    buffer = FText;
    fontTable = FRTFHeader.FontTable().GetText();
    colorTable = FRTFHeader.ColorTable().GetText();
}

void WriteRTFFile(const std::u16string& fileName, std::u16string_view text) {
    if (fileName.empty()) throw EGridError(u"Cannot Create " + fileName);
    WithRTFFileErrors(fileName, [&] {
        TFileWriter file(fileName);
        AppendCp1252(file.Buffer(), text);
        file.Buffer() += "\r\n";
        file.Finish();
    });
}

void TRTFEngine::SaveToFile(const std::u16string& fileName) const {
    WriteRTFFile(fileName, GetText());
}

void TRTFEngine::TakeBody(TFileWriter& file) {
    WithRTFFileErrors(file.FileName(), [&] {
        // The header goes out with the first portion, with the tables as they are then. Its exact
        // bytes are kept, because FinishFile compares them and needs their length.
        if (!FFileStarted) {
            AppendCp1252(FFileHeader, FRTFHeader.GetText());
            file.Buffer() += FFileHeader;
            FFileStarted = true;
        }
        AppendCp1252(file.Buffer(), FText);
        file.Flush();
    });
    // Reached only when the write did not throw. Clearing the text keeps a long export from piling
    // up in memory.
    FText.clear();
}

void TRTFEngine::FinishFile(TFileWriter& file) {
    const std::u16string& fileName = file.FileName();
    if (fileName.empty()) throw EGridError(u"Cannot Create " + fileName);
    // Writes what is left, and also the header if nothing was handed over before.
    TakeBody(file);
    WithRTFFileErrors(fileName, [&] {
        AppendCp1252(file.Buffer(), kDocumentEnd);
        file.Buffer() += "\r\n";
        std::string header;
        AppendCp1252(header, FRTFHeader.GetText());
        // If no font or colour came in after the first portion, the header in the file is still
        // right and nothing has to be copied.
        if (header == FFileHeader) {
            file.Finish();
            return;
        }
        // Otherwise the file is written anew: the current header first, then the earlier output
        // from behind the old header. The old length is in bytes, which is why FFileHeader is kept
        // encoded.
        TFileWriter again(fileName);
        again.Buffer() = std::move(header);
        again.AppendFrom(file, FFileHeader.size());
        again.Finish();
    });
}

void TRTFEngine::SaveToStream(std::ostream* st) const {
    if (!st) return;
    const std::u16string text = GetText();
    std::string bytes(text.size(), '\0');
    // Writes one byte per character and keeps only its low eight bits, whereas the file functions
    // encode to the ANSI code page.
    for (size_t i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<char>(text[i] & 0xFF);
    st->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace sorvelin::grid
