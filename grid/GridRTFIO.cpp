#include "grid/GridRTFIO.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "grid/CellTextReduction.h"
#include "grid/FileStringList.h"
#include "grid/RTFEngine.h"
#include "grid/RTFPicture.h"
#include "platform/TextCodec.h"
#include "platform/UserInterface.h"

namespace sorvelin::grid {

namespace {
using platform::TBitmap;

// A 16 x 16 check box: white inside a grey frame, with a tick when checked.
TBitmap CheckBoxBitmap(bool checked) {
    TBitmap b;
    b.Width = b.Height = 16;
    b.Pixels.assign(256, 0xFFFFFFFFu);
    auto set = [&](int x, int y, uint32_t p) { b.Pixels[static_cast<size_t>(y * 16 + x)] = p; };
    for (int i = 1; i < 15; ++i) {
        set(i, 1, 0xFF808080u);
        set(i, 14, 0xFF808080u);
        set(1, i, 0xFF808080u);
        set(14, i, 0xFF808080u);
    }
    if (checked) {
        // A tick from (4, 8) down to (6, 10) and up to (11, 5), three pixels thick.
        const std::array<std::pair<int, int>, 8> tick = {
            {{4, 7}, {5, 8}, {6, 9}, {7, 8}, {8, 7}, {9, 6}, {10, 5}, {11, 4}}};
        for (auto [x, y] : tick)
            for (int d = 0; d < 3; ++d)
                set(x, y + d, 0xFF000000u);
    }
    return b;
}

bool ContainsLink(std::u16string_view text) {
    static constexpr std::u16string_view kPrefixes[] = {u"http://", u"file://",  u"ftp://",
                                                        u"nntp://", u"https://", u"mailto:"};
    for (auto p : kPrefixes)
        if (text.find(p) != std::u16string_view::npos) return true;
    return false;
}

// The platform's format function as far as a message with the file name needs it.
std::u16string FormatWithFileName(std::u16string_view message, std::u16string_view fileName) {
    std::u16string out;
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] == u'%' && i + 1 < message.size()) {
            if (message[i + 1] == u's') {
                out += fileName;
                ++i;
                continue;
            }
            if (message[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += message[i];
    }
    return out;
}

std::filesystem::path FilePath(const std::u16string& name) {
    return std::filesystem::path(platform::Utf16ToUtf8(name));
}

// Widths of the characters of a wide sans-serif face (the one a reader puts in place of a face it
// lacks), in thousandths of the font size: a column sized with them holds a word in any common
// face. Characters outside ASCII count as a full em.
int32_t CharWidthPerMille(char16_t c) {
    static constexpr std::array<uint16_t, 95> kAscii = {
        318, 400, 460, 838, 636, 950, 780,  275, 390, 390, 500, 838, 318, 361, 318, 337, // space to '/'
        636, 636, 636, 636, 636, 636, 636,  636, 636, 636,                               // digits
        337, 337, 838, 838, 838, 531, 1000,                                              // ':' to '@'
        684, 686, 698, 770, 632, 575, 775,  752, 295, 295, 656, 557, 863,                // 'A' to 'M'
        748, 787, 603, 787, 695, 635, 611,  732, 684, 989, 685, 611, 685,                // 'N' to 'Z'
        390, 337, 390, 838, 500, 500,                                                    // '[' to '`'
        613, 635, 550, 635, 615, 352, 635,  634, 278, 278, 579, 278, 974,                // 'a' to 'm'
        634, 612, 635, 635, 411, 521, 392,  634, 592, 818, 592, 592, 525,                // 'n' to 'z'
        636, 337, 636, 838};                                                             // '{' to '~'
    return c >= 32 && c < 127 ? kAscii[c - 32] : 1000;
}

// The width of the longest run of text between spaces and line breaks (a word, a number, a
// date), in thousandths of the font size: a reader breaks a line nowhere else unless the column is
// narrower than the run. Markup the cell's text is converted from takes no room.
int64_t LongestWordPerMille(std::u16string_view text, bool markup) {
    int64_t widest = 0, word = 0;
    bool inTag = false;
    for (const char16_t c : text) {
        if (markup && c == u'<') inTag = true;
        if (inTag) {
            if (c == u'>') inTag = false;
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            word = 0;
            continue;
        }
        word += CharWidthPerMille(c);
        widest = std::max(widest, word);
    }
    return widest;
}

// Twips of a run of that width at a font size in half-points: a point is 20 twips; a bold face is
// up to a sixth wider. A twentieth more and 40 twips (the cell's borders) leave the reader's own
// rounding room.
int64_t WordTwips(int64_t perMille, int32_t halfPoints, bool bold) {
    return perMille * halfPoints * 10 * (bold ? 7 : 6) * 21 / (6 * 20 * 1000) + 40;
}

// The smallest size a table's font is shrunk to so that its columns fit the page: 6 points, still
// read on paper. A smaller size of the grid's own stays as it is.
constexpr int32_t kLeastHalfPoints = 12;

int32_t ScaledHalfPoints(int32_t points, double scale) {
    const int32_t half = 2 * points;
    if (scale >= 1 || half <= kLeastHalfPoints) return half;
    return std::max(kLeastHalfPoints, static_cast<int32_t>(std::floor(half * scale)));
}

// The widest word of a column at each font size its cells use.
struct TColumnWords {
    struct TAtSize {
        int32_t Points;
        bool Bold;
        int64_t PerMille;
    };
    std::vector<TAtSize> Sizes;

    void Add(int32_t points, bool bold, int64_t perMille) {
        for (TAtSize& s : Sizes)
            if (s.Points == points && s.Bold == bold) {
                s.PerMille = std::max(s.PerMille, perMille);
                return;
            }
        Sizes.push_back({points, bold, perMille});
    }
    // The room the widest word takes with the fonts scaled so.
    int64_t Twips(double scale) const {
        int64_t most = 0;
        for (const TAtSize& s : Sizes)
            most = std::max(most, WordTwips(s.PerMille, ScaledHalfPoints(s.Points, scale), s.Bold));
        return most;
    }
};

} // namespace

std::u16string TGridRTFIO::Version() const {
    const uint32_t v = GetVersionNr();
    return platform::AsciiToUtf16(std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." +
                                  std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF));
}

void TGridRTFIO::DoRenderTitle(TRTFEngine& engine) {
    if (OnRenderTitle) OnRenderTitle(*this, engine);
}

void TGridRTFIO::DoRenderFooter(TRTFEngine& engine) {
    if (OnRenderFooter) OnRenderFooter(*this, engine);
}

bool TGridRTFIO::ExportRTF(const std::u16string& fileName) {
    std::u16string unused;
    return DoExport(fileName, nullptr, TExportMode::emFile, unused);
}

std::u16string TGridRTFIO::OverwriteQuestion(const std::u16string& fileName) const {
    std::error_code ec;
    if (FOptions.ExportOverwrite != TOverwriteMode::omWarn || fileName.empty() ||
        !std::filesystem::exists(FilePath(fileName), ec))
        return {};
    return FormatWithFileName(FOptions.ExportOverwriteMessage, fileName);
}

std::u16string TGridRTFIO::ExportToString() {
    std::u16string result;
    DoExport({}, nullptr, TExportMode::emString, result);
    return result;
}

void TGridRTFIO::ExportToStream(std::ostream* st) {
    std::u16string unused;
    DoExport({}, st, TExportMode::emStream, unused);
}

void TGridRTFIO::ExportToBuffer() {
    FBuffer.clear();
    std::u16string body;
    DoExport({}, nullptr, TExportMode::emBuffer, body);
    FBuffer = std::move(body);
}

void TGridRTFIO::AppendToBuffer() {
    std::u16string body;
    DoExport({}, nullptr, TExportMode::emBuffer, body, true);
    FBuffer += body;
}

void TGridRTFIO::ExportBufferToRTF(const std::u16string& fileName) {
    WriteRTFFile(fileName, u"{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033" + FFontBuffer + FColorBuffer +
                               u"\\viewkind4\\uc1" + FBuffer + u"\\par}");
}

bool TGridRTFIO::DoExport(const std::u16string& fileName, std::ostream* stream, TExportMode mode,
                          std::u16string& result, bool seedFromBuffer) {
    if (!FStringGrid) throw EGridError(u"There is no StringGrid assigned to this component");
    if (mode == TExportMode::emStream && !stream) throw EGridError(u"Invalid Stream");
    if (mode == TExportMode::emFile && fileName.empty()) throw EGridError(u"Invalid File Name");
    TStringGrid& grid = *FStringGrid;
    const TGridRTFIOOptions& o = FOptions;

    if (mode == TExportMode::emFile) {
        std::error_code ec;
        if (std::filesystem::exists(FilePath(fileName), ec)) {
            switch (o.ExportOverwrite) {
            case TOverwriteMode::omNever:
                return false;
            case TOverwriteMode::omWarn:
                if (platform::UI().MessageDlg(OverwriteQuestion(fileName), platform::TMsgDlgType::mtConfirmation,
                                              platform::mbYes | platform::mbNo) != platform::TModalResult::mrYes)
                    return false;
                break;
            case TOverwriteMode::omAlways:
                break;
            }
        }
    }

    TRTFEngine engine;
    // A file gets the body in pieces as the rows are done.
    std::optional<TFileWriter> file;
    if (mode == TExportMode::emFile) file.emplace(fileName);
    if (seedFromBuffer) {
        // Bodies already buffered refer to these numbers; the new tables extend them.
        engine.Header().FontTable().LoadFonts(FFontBuffer);
        engine.Header().ColorTable().LoadColors(FColorBuffer);
    }
    engine.SetImages(grid.GridImages.get());
    engine.AddFont(grid.Font);
    engine.AddForeColor(grid.Font.Color);
    engine.AddNewLine();
    if (!o.Title.empty()) {
        engine.AddHAlignment(TAlignment::taCenter);
        engine.AddText(o.Title);
        engine.AddNewLine();
    }
    DoRenderTitle(engine);

    // Display columns; with hidden columns exported every stored column is one.
    int32_t first = FGridStartCol;
    int32_t last = (o.ExportHiddenColumns && !o.ExportSelectedCells) ? grid.AllColCount() - 1 : grid.ColCount() - 1;
    if (o.ExportSelectedCells) {
        first = grid.Selection.Left;
        last = grid.Selection.Right;
    }
    const auto stored = [&](int32_t c) { return o.ExportHiddenColumns ? c : grid.RealColIndex(c); };
    // A covered cell of a horizontal merge, in the merge's first row: it gets no cell of its own.
    const auto covered = [&](int32_t c, int32_t r) {
        const int32_t s = stored(c);
        return grid.IsMergedCell(s, r) && grid.IsXMergedCell(s, r) && !grid.IsYMergedCell(s, r);
    };
    const auto hasHorizontalMerge = [&](int32_t r) {
        for (int32_t c = first; c <= last; ++c)
            if (covered(c, r)) return true;
        return false;
    };
    // A cell gets the room the grid column shows its text in: 15 twips a pixel (96 dpi), plus the
    // gap the table keeps on both sides of each cell's text (\trgaph108), so that a column sized to
    // its text holds it on one line in the document too.
    constexpr int64_t kTwipsPerPixel = 15, kCellGap = 2 * 108;
    // The narrowest each column may be: its longest word or number on one line, so that no reader
    // breaks one inside (a minus sign from its number, a date at its slash, TRUE letter by letter).
    const int32_t rowCount = grid.RowCount();
    std::vector<TColumnWords> words(static_cast<size_t>(last - first + 1));
    int32_t largestPoints = 0;
    for (int32_t r = FGridStartRow; r < rowCount; ++r)
        for (int32_t c = first; c <= last; ++c) {
            const int32_t gc = stored(c);
            // A merged cell's text has the room of all its columns.
            if (grid.IsMergedCell(gc, r)) continue;
            const std::u16string text = grid.SaveCell(gc, r);
            if (text.empty() || text.find(u"{\\rtf") != std::u16string::npos) continue;
            TStringGrid::TFont font = grid.Font;
            if (o.ExportCellProperties) {
                TColor brush = grid.Color;
                TAlignment ha = TAlignment::taLeftJustify;
                grid.GetVisualProperties(c, r, !o.ExportHiddenColumns, brush, font, ha);
            }
            const bool markup = o.ConvertHTML && text.find(u"</") != std::u16string::npos;
            words[static_cast<size_t>(c - first)].Add(font.Size, font.Bold, LongestWordPerMille(text, markup));
            largestPoints = std::max(largestPoints, font.Size);
        }
    std::vector<int64_t> least(words.size());
    const auto narrowestAt = [&](double scale) {
        int64_t sum = 0;
        for (size_t i = 0; i < words.size(); ++i)
            sum += least[i] = std::max<int64_t>(kCellGap, words[i].Twips(scale) + kCellGap);
        return sum;
    };
    // A table wider than the page's text (the document sets no page size, so the reader's default
    // letter page of 12240 twips with margins of 1800 applies) is narrowed to it, the columns by
    // one factor but none below its narrowest. A table whose narrowest columns are wider than that
    // page gets the page turned (a document of its own only: a buffered body shares its header);
    // where even those are wider than the page, the table's font shrinks until its words fit, down
    // to the least size read on paper, and only past that does a long word break in its column.
    int64_t pageTextWidth = 12240 - 2 * 1800;
    int64_t narrowest = narrowestAt(1);
    if (narrowest > pageTextWidth && mode != TExportMode::emBuffer) {
        engine.Header().PageSetup = u"\\paperw15840\\paperh12240\\margl1800\\margr1800\\landscape";
        pageTextWidth = 15840 - 2 * 1800;
    }
    FFontScale = 1;
    if (narrowest > pageTextWidth && 2 * largestPoints > kLeastHalfPoints) {
        // The largest scale whose words fit; the room words take grows with the scale.
        double low = static_cast<double>(kLeastHalfPoints) / (2 * largestPoints), high = 1;
        if (narrowestAt(low) <= pageTextWidth) {
            for (int i = 0; i < 24; ++i) {
                const double mid = (low + high) / 2;
                (narrowestAt(mid) <= pageTextWidth ? low : high) = mid;
            }
        }
        FFontScale = low;
        narrowest = narrowestAt(FFontScale);
    }
    if (narrowest > pageTextWidth) {
        // Words wider than the page even so: the widest columns are cut to one width, the most that
        // lets the table fit, and their longest words break there; no column passes the margin.
        std::vector<int64_t> sorted = least;
        std::sort(sorted.begin(), sorted.end());
        int64_t before = 0, cap = 1;
        for (size_t k = 0; k < sorted.size(); ++k) {
            const auto rest = static_cast<int64_t>(sorted.size() - k);
            if (before + sorted[k] * rest >= pageTextWidth) {
                cap = std::max<int64_t>(1, (pageTextWidth - before) / rest);
                break;
            }
            before += sorted[k];
        }
        for (int64_t& l : least)
            l = std::min(l, cap);
    }
    std::vector<double> widths;
    double total = 0;
    for (int32_t c = first; c <= last; ++c) {
        widths.push_back(static_cast<double>(
            std::max(kTwipsPerPixel * grid.ColWidths(stored(c)) + kCellGap, least[static_cast<size_t>(c - first)])));
        total += widths.back();
    }
    if (total > static_cast<double>(pageTextWidth)) {
        // Columns whose narrowest is the largest share of their width are held at it first; each
        // one held leaves the others less room, so the rest shrink by a smaller factor, and the
        // first column that the factor keeps above its narrowest ends the holding.
        std::vector<size_t> order(widths.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        const auto share = [&](size_t i) { return static_cast<double>(least[i]) / widths[i]; };
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return share(a) > share(b); });
        std::vector<bool> held(widths.size(), false);
        double room = static_cast<double>(pageTextWidth), free = total;
        for (const size_t i : order) {
            if (free <= 0 || share(i) <= std::max(room, 0.0) / free) break;
            held[i] = true;
            room -= static_cast<double>(least[i]);
            free -= widths[i];
        }
        const double factor = free > 0 ? std::max(room, 0.0) / free : 0;
        for (size_t i = 0; i < widths.size(); ++i)
            widths[i] = held[i] ? static_cast<double>(least[i]) : widths[i] * factor;
    }
    // The columns' edges, each rounded, keep the table as wide as the widths add up to.
    std::vector<int64_t> edges{0};
    double edge = 0;
    for (const double w : widths) {
        edge += w;
        edges.push_back(static_cast<int64_t>(std::llround(edge)));
    }
    const auto defineColumns = [&](int32_t r, bool perSpan) {
        // A merged span is as wide as its columns, so the edges line up with the other rows.
        for (int32_t c = first; c <= last;) {
            int32_t next = c + 1;
            if (perSpan)
                for (; next <= last && covered(next, r); ++next) {
                }
            const int64_t width = edges[static_cast<size_t>(next - first)] - edges[static_cast<size_t>(c - first)];
            engine.AddColumn(static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX)));
            c = next;
        }
    };

    // The table starts at the left margin: centred, a table wider than the page would lose its
    // first columns off the page's left edge.
    if (!o.ExportCellProperties && FFontScale < 1) engine.AddFontSize(ScaledHalfPoints(grid.Font.Size, FFontScale));
    engine.StartTable(TAlignment::taLeftJustify, o.ExportBorders);
    bool spanDefined = hasHorizontalMerge(FGridStartRow);
    defineColumns(FGridStartRow, spanDefined);
    grid.ExportNotification(TStringGrid::esExportStart, -1);

    for (int32_t r = FGridStartRow; r < rowCount; ++r) {
        if (r > FGridStartRow) {
            if (hasHorizontalMerge(r)) {
                engine.ReDefColWidth();
                defineColumns(r, true);
                spanDefined = true;
            } else if (spanDefined) {
                engine.ReDefColWidth();
                defineColumns(r, false);
                spanDefined = false;
            }
        }
        engine.StartRow();
        grid.ExportNotification(TStringGrid::esExportNewRow, r);
        for (int32_t c = first; c <= last; ++c)
            if (c == first || !covered(c, r)) ExportCell(engine, c, r, first);
        engine.EndRow();
        if (OnPageBreak) {
            bool doPageBreak = false;
            OnPageBreak(*this, r - FGridStartRow, doPageBreak);
            if (doPageBreak) engine.AddPageBreak();
        }
        if (OnProgress) OnProgress(*this, r - FGridStartRow, rowCount - FGridStartRow - 1);
        if (file && engine.Body().size() >= (1u << 16)) engine.TakeBody(*file);
    }

    engine.EndTable();
    if (!o.Footer.empty()) {
        engine.AddHAlignment(TAlignment::taCenter);
        engine.AddText(o.Footer);
        engine.AddNewLine();
    }
    DoRenderFooter(engine);

    switch (mode) {
    case TExportMode::emFile:
        // Replaces an existing file only now, once the document is complete.
        engine.FinishFile(*file);
        break;
    case TExportMode::emStream:
        engine.SaveToStream(stream);
        break;
    case TExportMode::emString:
        result = engine.GetText();
        break;
    case TExportMode::emBuffer:
        engine.GetBuffer(result, FFontBuffer, FColorBuffer);
        break;
    }
    grid.ExportNotification(TStringGrid::esExportDone, -1);

    if (mode == TExportMode::emFile && o.ExportShowInWord) platform::UI().ShellOpen(fileName);
    return true;
}

void TGridRTFIO::ExportCell(TRTFEngine& engine, int32_t c, int32_t r, int32_t first) {
    TStringGrid& grid = *FStringGrid;
    const TGridRTFIOOptions& o = FOptions;
    const int32_t gc = o.ExportHiddenColumns ? c : grid.RealColIndex(c);

    TColor brush = grid.Color;
    TStringGrid::TFont font;
    TAlignment ha = TAlignment::taLeftJustify;
    grid.GetVisualProperties(c, r, !o.ExportHiddenColumns, brush, font, ha);
    const bool fixed = grid.IsFixed(gc, r);
    if (fixed) brush = grid.FixedColor;

    if (o.ExportCellProperties) {
        // A new row starts with "\pard": its first cell states everything again.
        const bool rowStart = c == first;
        engine.AddFont(font);
        const int32_t half = ScaledHalfPoints(font.Size, FFontScale);
        if (engine.FontSize() != half || rowStart) engine.AddFontSize(half);
        if (engine.ForeColor() != font.Color || rowStart) engine.AddForeColor(font.Color);
        if (engine.HAlignment() != ha || rowStart) engine.AddHAlignment(ha);
        if (engine.Bold() != font.Bold) engine.AddBold(font.Bold);
        if (engine.Italic() != font.Italic) engine.AddItalic(font.Italic);
        if (engine.UnderLine() != font.Underline) engine.AddUnderLine(font.Underline);
    }
    if (o.ExportBackGround && o.ExportMsWordFeatures && brush != platform::clWhite && brush != platform::clWindow)
        engine.AddCellColor(brush);

    const bool skip = o.ExportSelectedCells && !grid.SelectedCells(gc, r) && !fixed;
    const TStringGrid::TCellGraphic graphic = skip ? TStringGrid::TCellGraphic{} : grid.GetCellGraphic(gc, r);
    bool pictureAdded = false;
    // At most one pass adds the cell's graphic: before the text unless it belongs after or under it.
    const auto addCellGraphic = [&](bool afterText) {
        if (pictureAdded || (!afterText && graphic.AfterText)) return;
        const auto add = [&](const TBitmap& b) {
            engine.AddPicture(&b);
            pictureAdded = true;
        };
        const auto* images = grid.GridImages.get();
        const auto imageAt = [&](int32_t n) {
            return DrawIntoBitmap(images->Images[static_cast<size_t>(n)], images->Width, images->Height);
        };
        switch (graphic.CellType) {
        case TCellType::ctBitmap:
        case TCellType::ctIcon:
            if (graphic.Bitmap) add(*graphic.Bitmap);
            break;
        case TCellType::ctImageList:
            if (images && graphic.CellIndex >= 0 && graphic.CellIndex < images->Count())
                add(imageAt(graphic.CellIndex));
            break;
        case TCellType::ctImages:
            if (!images) break;
            for (int32_t n : graphic.Indexes) {
                if (n < 0 || n >= images->Count()) continue;
                add(imageAt(n));
                if (!graphic.CellBoolean) engine.AddNewLine(); // stacked
            }
            break;
        default:
            break;
        }
    };

    if (graphic.CellType == TCellType::ctCheckBox || graphic.CellType == TCellType::ctDataCheckBox) {
        const TBitmap box = CheckBoxBitmap(graphic.CellBoolean);
        engine.AddPicture(&box);
    } else if (graphic.CellType != TCellType::ctNone) {
        addCellGraphic(false);
    }

    const std::u16string text = skip ? std::u16string() : grid.SaveCell(gc, r);
    if (text.find(u"{\\rtf") == std::u16string::npos) {
        if (o.ConvertHTML && text.find(u"</") != std::u16string::npos) {
            engine.AddHTML(text);
        } else if (grid.URLShow && ContainsLink(text)) {
            TStringGrid::TFont linkFont = grid.Font;
            linkFont.Color = grid.URLColor;
            engine.AddHyperLink(text, text, linkFont);
        } else {
            engine.AddText(text);
        }
    } else if (o.ExportRTFCell) {
        engine.AddRTF(text);
    } else {
        engine.AddText(RTFToPlainText(text));
    }

    if (graphic.CellType != TCellType::ctNone) addCellGraphic(true);
    if (o.ExportImages && !skip)
        if (const auto picture = grid.GetPicture(gc, r)) engine.AddPicture(picture.get());
    engine.NextCell();
}

} // namespace sorvelin::grid
