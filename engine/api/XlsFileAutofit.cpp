// Row heights and column widths sized to what the cells show: the workbook
// object measures displayed texts with the registered text measurement; the
// model chooses rows and columns and applies the options.
#include <algorithm>
#include <cmath>

#include "engine/api/XlsFileUpkeep.h"
#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"

namespace sorvelin::engine {

namespace {

class TXlsAutofitMeasurer : public IAutofitMeasurer {
public:
    TXlsAutofitMeasurer(TXlsFile& file, std::int32_t sheet, bool rows)
        : FFile(file), FSheet(sheet), FRows(rows), FModel(TXlsFileInside::Workbook(file).Sheets().GetItem(sheet - 1)) {}

    std::int32_t EmptyRowHeight(std::int32_t, std::int32_t rowXF) override {
        return ExcelMetrics::DefaultRowHeightForFont(FFile.GetFormat(rowXF).Font);
    }

    std::int32_t CellHeight(std::int32_t row, std::int32_t col, std::int32_t xf) override {
        std::u16string text;
        if (!Measurable(row, col, text)) return -1;
        const TDvrFormat format = FFile.GetFormat(xf);
        const std::vector<TSegment> segments = Segments(row, col, text, format.Font);
        if (format.Rotation != 0) {
            const TExtent extent = RotatedExtent(text, segments, format.Rotation);
            return Keep(row, col, static_cast<std::int32_t>(std::lround(extent.Height * TwipsPerPixel)));
        }
        if (format.WrapText || format.HAlignment == THDvrAlignment::Justify ||
            format.HAlignment == THDvrAlignment::Distributed) {
            return Keep(row, col, WrappedHeight(text, segments, TextAreaWidth(col)));
        }
        // Each line is as high as the largest font shown on it.
        std::int32_t height = 0;
        ForEachLine(text, [&](std::size_t from, std::size_t end) { height += TallestLineHeight(segments, from, end); });
        return Keep(row, col, height);
    }

    std::int32_t CellWidth(std::int32_t row, std::int32_t col, std::int32_t xf, bool ignoreStrings) override {
        if (ignoreStrings) {
            std::int32_t cellXF = 0;
            if (FFile.GetCellValueOnSheet(FSheet, row + 1, col + 1, cellXF).IsString()) return -1;
        }
        std::u16string text;
        if (!Measurable(row, col, text)) return -1;
        const TDvrFormat format = FFile.GetFormat(xf);
        const std::vector<TSegment> segments = Segments(row, col, text, format.Font);
        const double widest =
            format.Rotation != 0 ? RotatedExtent(text, segments, format.Rotation).Width : WidestLine(text, segments);
        // Units of the default font's "0", with the cell's margins.
        const double digit = std::max(1.0, DefaultDigitWidth());
        return Keep(row, col, static_cast<std::int32_t>(std::lround((widest + 5) * 256 / digit)));
    }

    std::vector<TMultipleCellAutofit> MultipleCells() override { return FBlocks; }

private:
    static constexpr double TwipsPerPixel = 15; // at 96 dpi

    // A stretch of the displayed text [From, To) and the font it shows in.
    struct TSegment {
        std::size_t From = 0, To = 0;
        TDvrFont Font;
    };
    struct TExtent {
        double Width = 0, Height = 0; // pixels
    };

    template <typename F> static void ForEachLine(std::u16string_view text, F&& f) {
        std::size_t from = 0;
        while (from <= text.size()) {
            const std::size_t end = std::min(text.find(u'\n', from), text.size());
            f(from, end);
            from = end + 1;
        }
    }

    // The cell's font over the whole text, or the font runs of a rich string that shows as it is stored.
    std::vector<TSegment> Segments(std::int32_t row, std::int32_t col, const std::u16string& text,
                                   const TDvrFont& cellFont) {
        std::int32_t xf = 0;
        const TCellValue value = FFile.GetCellValueOnSheet(FSheet, row + 1, col + 1, xf);
        if (!value.IsString() || value.RichStringValue().RunCount() == 0 || value.RichStringValue().Value() != text)
            return {TSegment{0, text.size(), cellFont}};
        const TRichString& rich = value.RichStringValue();
        std::vector<TSegment> segments;
        std::size_t at = 0;
        TDvrFont font = cellFont;
        for (std::int32_t i = 0; i < rich.RunCount(); ++i) {
            const TRTFRun& run = rich.GetRTFRun(i);
            const std::size_t first =
                std::clamp<std::size_t>(static_cast<std::size_t>(std::max(0, run.FirstChar)), at, text.size());
            if (first > at) segments.push_back({at, first, font});
            at = first;
            font = run.Font.HasName() ? run.Font : cellFont;
        }
        if (at < text.size() || segments.empty()) segments.push_back({at, text.size(), font});
        return segments;
    }

    // The height in twips of a line holding the characters [from, end): its largest font's.
    static std::int32_t TallestLineHeight(const std::vector<TSegment>& segments, std::size_t from, std::size_t end) {
        std::int32_t tallest = 0;
        for (const TSegment& s : segments)
            if ((s.From < end && s.To > from) || (from == end && s.From <= from && from <= s.To))
                tallest = std::max(tallest, ExcelMetrics::DefaultRowHeightForFont(s.Font));
        if (tallest == 0 && !segments.empty()) tallest = ExcelMetrics::DefaultRowHeightForFont(segments.front().Font);
        return tallest;
    }

    static double SegmentWidth(const TSegment& segment, std::u16string_view part) {
        const TDvrFont& font = segment.Font;
        return CreateUIFontWithFallback(font.Name, ExcelMetrics::UIFontStyle(font), font.Size20 / 20.0)
            ->StringWidth(part, 96);
    }

    // Pixels of the widest line, each stretch measured in its own font.
    static double WidestLine(std::u16string_view text, const std::vector<TSegment>& segments) {
        double widest = 0;
        ForEachLine(text, [&](std::size_t from, std::size_t end) {
            double width = 0;
            for (const TSegment& s : segments) {
                const std::size_t a = std::max(from, s.From), b = std::min(end, s.To);
                if (a < b) width += SegmentWidth(s, text.substr(a, b - a));
            }
            widest = std::max(widest, width);
        });
        return widest;
    }

    // The box a rotated text takes: rotations 1..90 turn it counterclockwise, 91..180 clockwise by
    // rotation - 90, and 255 stacks its characters one under another.
    static TExtent RotatedExtent(std::u16string_view text, const std::vector<TSegment>& segments,
                                 std::uint8_t rotation) {
        double lines = 0; // pixels
        ForEachLine(text, [&](std::size_t from, std::size_t end) {
            lines += TallestLineHeight(segments, from, end) / TwipsPerPixel;
        });
        if (rotation == 255) {
            TExtent stacked;
            std::size_t longest = 0;
            ForEachLine(text, [&](std::size_t from, std::size_t end) { longest = std::max(longest, end - from); });
            stacked.Height = static_cast<double>(std::max<std::size_t>(longest, 1)) *
                             TallestLineHeight(segments, 0, text.size()) / TwipsPerPixel;
            for (const TSegment& s : segments)
                for (std::size_t i = s.From; i < s.To; ++i)
                    if (text[i] != u'\n') stacked.Width = std::max(stacked.Width, SegmentWidth(s, text.substr(i, 1)));
            return stacked;
        }
        const double degrees = rotation > 90 ? rotation - 90 : rotation;
        const double angle = std::min(degrees, 90.0) * 3.14159265358979323846 / 180;
        const double width = WidestLine(text, segments);
        return TExtent{width * std::cos(angle) + lines * std::sin(angle),
                       width * std::sin(angle) + lines * std::cos(angle)};
    }

    // Pixels a wrapped text may fill in the cell: its columns (all of a merged block) less the margins
    // that a column's autofit adds to its widest text.
    double TextAreaWidth(std::int32_t col) {
        const std::int32_t left = FMerged.ColCount() > 1 ? FMerged.Left : col;
        const std::int32_t right = FMerged.ColCount() > 1 ? FMerged.Right : col;
        double width = 0;
        for (std::int32_t c = left; c <= right; ++c)
            width += FFile.GetColWidthOnSheet(FSheet, c + 1, true) * DefaultDigitWidth() / 256;
        return width - 5;
    }

    // The twips a text takes when each of its paragraphs is broken at spaces to fit the width; a word
    // wider than a whole line is broken between its characters. Every stretch is measured in its own
    // font and every line is as high as the largest font on it, so that a rich text whose runs differ
    // in size gets the lines those sizes make.
    static std::int32_t WrappedHeight(std::u16string_view text, const std::vector<TSegment>& segments, double width) {
        std::vector<std::unique_ptr<TUIFont>> fonts;
        fonts.reserve(segments.size());
        for (const TSegment& s : segments)
            fonts.push_back(
                CreateUIFontWithFallback(s.Font.Name, ExcelMetrics::UIFontStyle(s.Font), s.Font.Size20 / 20.0));
        // Pixels of the characters [a, b), each stretch in its font.
        auto measure = [&](std::size_t a, std::size_t b) {
            double w = 0;
            for (std::size_t i = 0; i < segments.size(); ++i) {
                const std::size_t from = std::max(a, segments[i].From), to = std::min(b, segments[i].To);
                if (from < to) w += fonts[i]->StringWidth(text.substr(from, to - from), 96);
            }
            return w;
        };
        std::int32_t height = 0;
        ForEachLine(text, [&](std::size_t from, std::size_t end) {
            // The line being filled holds [lineFrom, lineEnd), its last word ending at lineEnd.
            std::size_t lineFrom = from, lineEnd = from;
            double used = 0;
            bool lineStarted = false;
            std::size_t at = from;
            while (at < end) {
                const std::size_t wordEnd = std::min(text.find(u' ', at), end);
                std::size_t wordFrom = at;
                at = wordEnd + 1;
                double wordWidth = measure(wordFrom, wordEnd);
                const double space = lineStarted ? measure(lineEnd, lineEnd + 1) : 0;
                if (lineStarted && used + space + wordWidth > width) {
                    height += TallestLineHeight(segments, lineFrom, lineEnd);
                    lineFrom = wordFrom;
                    used = 0;
                    lineStarted = false;
                } else if (lineStarted) {
                    used += space;
                }
                // A word too wide for a line of its own goes on over as many lines as it needs.
                while (wordWidth > width && wordEnd - wordFrom > 1 && width > 0) {
                    std::size_t fit = 1;
                    while (wordFrom + fit < wordEnd && measure(wordFrom, wordFrom + fit + 1) <= width)
                        ++fit;
                    height += TallestLineHeight(segments, lineFrom, wordFrom + fit);
                    wordFrom += fit;
                    lineFrom = wordFrom;
                    wordWidth = measure(wordFrom, wordEnd);
                }
                used += wordWidth;
                lineEnd = wordEnd;
                lineStarted = true;
            }
            height += TallestLineHeight(segments, lineFrom, lineEnd);
        });
        return height;
    }

    // Empty texts need nothing; a merged block spanning the direction measured is kept for later.
    bool Measurable(std::int32_t row, std::int32_t col, std::u16string& text) {
        TUIColor color;
        text = FFile.GetFormattedCellTextOnSheet(FSheet, row + 1, col + 1, color);
        if (text.empty()) return false;
        FMerged = FModel.CellMergedBounds(row, col);
        return true;
    }

    std::int32_t Keep(std::int32_t row, std::int32_t col, std::int32_t needed) {
        const bool spans = FRows ? FMerged.RowCount() > 1 : FMerged.ColCount() > 1;
        if (!spans) return needed;
        if (row == FMerged.Top && col == FMerged.Left)
            FBlocks.push_back(FRows ? TMultipleCellAutofit{FMerged.Top, FMerged.Bottom, needed}
                                    : TMultipleCellAutofit{FMerged.Left, FMerged.Right, needed});
        return -1;
    }

    double DefaultDigitWidth() {
        if (FDigit < 0) {
            const TDvrFont font = FFile.GetFormat(0).Font;
            FDigit = CreateUIFontWithFallback(font.Name, ExcelMetrics::UIFontStyle(font), font.Size20 / 20.0)
                         ->StringWidth(u"0", 96);
        }
        return FDigit;
    }

    TXlsFile& FFile;
    std::int32_t FSheet;
    bool FRows;
    TSheet& FModel;
    TXlsCellRange FMerged;
    double FDigit = -1;
    std::vector<TMultipleCellAutofit> FBlocks;
};

} // namespace

void TXlsFile::AutofitRows(std::int32_t firstRow, std::int32_t lastRow, const TAutofitOptions& options) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRowAndCol(firstRow, 1);
    CheckRowAndCol(lastRow, 1);
    Recalc(false);
    TXlsAutofitMeasurer measurer(*this, FImpl->ActiveSheetIndex(), true);
    engine::AutofitRows(sheet.Cells(), measurer, firstRow - 1, lastRow - 1, 0, -1, options, false);
    RefreshObjectAnchors(sheet);
}

void TXlsFile::AutofitCols(std::int32_t firstCol, std::int32_t lastCol, const TAutofitOptions& options) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRowAndCol(1, firstCol);
    CheckRowAndCol(1, lastCol);
    Recalc(false);
    TXlsAutofitMeasurer measurer(*this, FImpl->ActiveSheetIndex(), false);
    engine::AutofitCols(sheet.Cells(), sheet.Columns(), measurer, firstCol - 1, lastCol - 1, 0, -1, options, false);
    RefreshObjectAnchors(sheet);
}

void TXlsFile::AutofitRowsOnWorkbook(const TAutofitOptions& options) {
    CheckActiveSheet();
    Recalc(false);
    const std::int32_t active = FImpl->ActiveSheetIndex();
    FImpl->Workbook().AutofitAllSheets(
        [this](std::int32_t sheet) { return std::make_unique<TXlsAutofitMeasurer>(*this, sheet + 1, true); }, options);
    for (std::int32_t i = 0; i < FImpl->Workbook().Sheets().Count(); ++i)
        RefreshObjectAnchors(FImpl->Workbook().Sheets().GetItem(i));
    SetActiveSheetIndex(active);
}

void TXlsFile::AutofitFlaggedRowsAndCols(const TAutofitOptions& options) {
    TSheet& sheet = ActiveSheetOf(*this);
    Recalc(false);
    TCellList& cells = sheet.Cells();
    TXlsAutofitMeasurer rows(*this, FImpl->ActiveSheetIndex(), true);
    engine::AutofitRows(cells, rows, 0, cells.GetCount() - 1, 0, -1, options, true, true);
    TColInfoList& columns = sheet.Columns();
    const std::int32_t lastCol = std::max(cells.GetColCount(), columns.GetColCount());
    TXlsAutofitMeasurer cols(*this, FImpl->ActiveSheetIndex(), false);
    engine::AutofitCols(cells, columns, cols, 0, lastCol - 1, 0, -1, options, false, true);
    RefreshObjectAnchors(sheet);
}

void TXlsFile::SetRowAutofitFlag(std::int32_t row, bool autofit) {
    SetRowAutofitFlag(row, autofit, {});
}

void TXlsFile::SetRowAutofitFlag(std::int32_t row, bool autofit, const TAutofitOptions& adjustment,
                                 bool mergedCellsOnly) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRowAndCol(row, 1);
    sheet.Cells().SetRowAutofitOptions(row - 1, autofit, mergedCellsOnly, adjustment.Maximum, adjustment.Minimum,
                                       adjustment.Added, adjustment.Factor);
}

bool TXlsFile::GetRowAutofitFlag(std::int32_t row) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRowAndCol(row, 1);
    return sheet.Cells().GetRowAutofitFlag(row - 1);
}

void TXlsFile::SetColAutofitFlag(std::int32_t col, bool autofit) {
    SetColAutofitFlag(col, autofit, {});
}

void TXlsFile::SetColAutofitFlag(std::int32_t col, bool autofit, const TAutofitOptions& adjustment,
                                 bool mergedCellsOnly) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRowAndCol(1, col);
    sheet.Columns().SetColAutofit(col - 1, autofit, adjustment.Factor, adjustment.Maximum, adjustment.Minimum,
                                  adjustment.Added, mergedCellsOnly);
}

bool TXlsFile::GetColAutofitFlag(std::int32_t col) {
    TSheet& sheet = ActiveSheetOf(*this);
    CheckRowAndCol(1, col);
    return sheet.Columns().GetColAutofitKind(col - 1);
}

} // namespace sorvelin::engine
