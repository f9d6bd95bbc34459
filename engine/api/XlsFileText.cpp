// The workbook object's own delimited and fixed-width text: import into the
// active sheet, typing fields as typed-in text, and export of cells as
// displayed through their number formats.
#include <cmath>
#include <vector>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/formats/FormatWorkbook.h"
#include "engine/formats/NumberFormat.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/MergedCellList.h"
#include "engine/model/RowRecord.h"
#include "engine/model/VirtualCellEvents.h"
#include "engine/model/Workbook.h"

namespace sorvelin::engine {

namespace {

// The sheet names the start-reading event offers.
class TSheetNamesOf : public IVirtualSheetNames {
public:
    // Keeps only a reference to the file, so an instance must not outlive it; StartVirtualRead
    // holds one just for the event.
    explicit TSheetNamesOf(TXlsFile& file) : FFile(file) {}
    std::int32_t GetSheetCount() override { return FFile.GetSheetCount(); }
    std::u16string GetSheetName(std::int32_t sheet) override { return FFile.GetSheetName(sheet); }

private:
    TXlsFile& FFile;
};

// Takes the reader's int rather than a char16_t, so the negative value that marks the end of the
// text matches neither character.
bool IsLineEnd(std::int32_t c) {
    return c == u'\r' || c == u'\n';
}

// A position outside the list counts as General, so callers may give fewer kinds than there are
// columns, or none. The position is 64 bits wide so that the column difference in ImportText
// cannot overflow.
std::int32_t KindAt(std::span<const std::int32_t> kinds, std::int64_t position) {
    return position >= 0 && position < static_cast<std::int64_t>(kinds.size())
               ? kinds[static_cast<std::size_t>(position)]
               : ColumnImportType::General;
}

enum class TFieldAlign { Left, Center, Right };

} // namespace

// Puts one field in its cell, or in virtual mode builds the value and hands it to the event
// without writing to the sheet. The return value says whether the import goes on: false comes only
// from a virtual-mode handler, and both import methods then return at once.
bool TXlsFile::TImpl::StoreImportedField(std::int32_t row, std::int32_t col, const std::u16string& text,
                                         std::int32_t kind, std::span<const std::u16string> dateFormats,
                                         std::u16string& sheetName) {
    // Skipping returns true, so it does not stop the import. In ImportText the delimiters alone
    // move the column, so a skipped field leaves a gap there; ImportFixedText handles Skip itself
    // and never gets here with it.
    if (kind == ColumnImportType::Skip) return true;
    if (!File.VirtualMode) {
        if (kind == ColumnImportType::Text)
            File.SetCellString(row, col, text, -1);
        else
            File.SetCellFromPlainText(row, col, text, dateFormats);
        return true;
    }
    // The virtual path never calls the cell setters, so it checks the active sheet and the
    // position itself before it raises the event.
    File.CheckActiveSheet();
    CheckRowAndCol(row, col);
    TCellValue value;
    std::int32_t xf = -1;
    if (kind == ColumnImportType::Text) {
        value = TCellValue(text);
    } else {
        xf = 0;
        value = File.ConvertStringToCellValue(TRichString::Create(text), xf, dateFormats);
        // A date leaves as a serial number counted in the workbook's own date system, 1900 or
        // 1904, so the handler gets a plain number with xf beside it.
        if (value.IsDateTime()) {
            double serial = 0;
            DvrDateTime::TryToOADate(BoundGlobals().GetDates1904(), value.AsDateTime(), serial);
            value = TCellValue(serial);
        }
    }
    TVirtualCellReadEventArgs args(TVirtualCellValue{FActiveSheetIndex, row, col, value, xf}, {sheetName}, sheetName);
    File.DoVirtualCellRead(File, args);
    // A handler that clears the sheet name stops the import.
    return !args.SheetName.empty();
}

// In virtual mode: asks the handler which sheet to read; false when it is not the active one.
static bool StartVirtualRead(TXlsFile& file, std::u16string& sheetName) {
    // Outside virtual mode sheetName stays empty, which does no harm because StoreImportedField
    // reads it only in virtual mode.
    if (!file.VirtualMode) return true;
    file.CheckActiveSheet();
    TSheetNamesOf names(file);
    TVirtualCellStartReadingEventArgs start(names);
    file.DoVirtualCellStartReading(file, start);
    sheetName = file.GetSheetName(file.GetActiveSheetIndex());
    // The import can only fill the active sheet, so a handler that picks another name ends it
    // before a character is read.
    return start.SheetToRead == sheetName;
}

// Reads with one character of look-ahead: c always holds the next character not yet used, and each
// branch leaves it on the first one it did not take. Row and col name the cell for the next field.
// With a comma and a double quote, the line a,"b,c" puts a in firstCol and b,c in the column after
// it.
void TXlsFile::ImportText(TTextReader& reader, std::int32_t firstRow, std::int32_t firstCol, char16_t delimiter,
                          char16_t quote, std::span<const std::int32_t> columnKinds,
                          std::span<const std::u16string> dateFormats) {
    std::u16string sheetName;
    if (!StartVirtualRead(*this, sheetName)) return;
    std::int32_t row = firstRow;
    std::int32_t col = firstCol;
    std::u16string field;
    // Captures by reference, so each call uses the row, col and field of that moment. The kind is
    // looked up by distance from firstCol, not by sheet column.
    auto store = [&]() {
        return FImpl->StoreImportedField(
            row, col, field, KindAt(columnKinds, static_cast<std::int64_t>(col) - firstCol), dateFormats, sheetName);
    };
    // A plain field starts with c and runs to the next delimiter, line end or the end.
    auto readPlain = [&](std::int32_t& c) {
        // A quote inside a plain field is ordinary text, as only the first character of a field is
        // tested for it. On return c stands on the delimiter, line end or end of text, which the
        // main loop then handles.
        field.clear();
        while (c >= 0 && c != delimiter && !IsLineEnd(c)) {
            field.push_back(static_cast<char16_t>(c));
            c = reader.Read();
        }
    };

    std::int32_t c = reader.Read();
    while (c >= 0) {
        // Tested before the delimiter and the line ends, so these count as text until the quote
        // closes. An empty quoted field is still stored, while an empty plain one is not.
        if (c == quote) {
            field.clear();
            c = reader.Read();
            while (c >= 0) {
                // After a quote the next character decides: a second quote is added once and the
                // field goes on, while any other ends it with c already past the closing quote. So
                // "a""b" gives a"b. A quote that is never closed takes in the rest of the text,
                // line ends included.
                if (c == quote) {
                    c = reader.Read();
                    if (c != quote) break;
                }
                field.push_back(static_cast<char16_t>(c));
                c = reader.Read();
            }
            if (!store()) return;
            // Text after the closing quote is a field of its own in the same cell.
            if (c >= 0 && c != delimiter && !IsLineEnd(c)) {
                // The column has not moved, so this goes to the same row and col as the quoted
                // part, and a virtual-mode handler hears of that cell twice.
                readPlain(c);
                if (!store()) return;
            }
        } else if (c == delimiter) {
            // Only moves the column. Nothing is stored for an empty field, so with a comma a,,b
            // leaves the middle cell as it was and puts b two columns after a.
            c = reader.Read();
            ++col;
        } else if (c == u'\n') {
            c = reader.Read();
            ++row;
            col = firstCol;
        } else if (c == u'\r') {
            // A carriage return followed by a line feed is one line end; without the second read
            // each such line would leave a blank row behind it.
            c = reader.Read();
            if (c == u'\n') c = reader.Read();
            ++row;
            col = firstCol;
        } else {
            readPlain(c);
            if (!store()) return;
        }
    }
}

// Cuts each line at the given widths, in characters. Text past the last width is dropped and a
// short line leaves the remaining cells alone. With widths 3 and 2, the line abcdefg gives abc and
// de, and fg is lost.
void TXlsFile::ImportFixedText(TTextReader& reader, std::int32_t firstRow, std::int32_t firstCol,
                               std::span<const std::int32_t> columnWidths, std::span<const std::int32_t> columnKinds,
                               std::span<const std::u16string> dateFormats) {
    std::u16string sheetName;
    if (!StartVirtualRead(*this, sheetName)) return;
    std::u16string line;
    for (std::int32_t row = firstRow; reader.ReadLine(line); ++row) {
        std::int32_t col = firstCol;
        std::size_t pos = 0;
        // The test on pos must come before substr, which throws when it starts beyond the end. A
        // width of 5 on a line of 3 characters leaves pos at 5, and the loop stops there.
        for (std::size_t i = 0; i < columnWidths.size() && pos < line.size(); ++i) {
            // A negative width counts as zero. Such a field is empty but still takes a column
            // unless its kind is Skip.
            const std::size_t width = static_cast<std::size_t>(std::max(columnWidths[i], 0));
            const std::u16string field = line.substr(pos, width);
            pos += width;
            // Looked up by the field's number and not by its sheet column, since the two part
            // after a skipped field. With kinds General, Skip, Text the third field lands in
            // firstCol + 1 and is still Text.
            const std::int32_t kind = KindAt(columnKinds, static_cast<std::int64_t>(i));
            // A skipped field takes no column.
            if (kind == ColumnImportType::Skip) continue;
            if (!FImpl->StoreImportedField(row, col, field, kind, dateFormats, sheetName)) return;
            ++col;
        }
    }
}

// ---- export ----

TXlsCellRange TXlsFile::TImpl::UsedRangeOrGiven(const TXlsCellRange& range) {
    // Both exports call this before they touch the sheet by index, so the check for an active
    // sheet happens here for them.
    File.CheckActiveSheet();
    if (!range.IsNull()) return range;
    const TCellList& cells = SheetCells(FActiveSheetIndex);
    // Starts at A1 even when the first rows or columns are empty, so the output keeps their place.
    // A row count of zero makes Bottom less than Top, and the export loops then write nothing.
    return TXlsCellRange::Create(1, 1, cells.GetCount(), cells.GetColCount());
}

bool TXlsFile::TImpl::ColHidden(std::int32_t col) {
    const TColInfoList& columns = FWorkbook->Sheets().GetItem(FActiveSheetIndex - 1).Columns();
    // The column comes in 1-based, while the column list and the sheet list count from 0.
    return (columns.GetColOptions(col - 1) & TColOptions::Hidden) != 0;
}

// Writes a delimiter between columns even when cells are empty, so 1, an empty cell and 3 give
// 1,,3 with a comma. Each row written ends in a line end, the last one too.
void TXlsFile::ExportText(TTextWriter& writer, const TXlsCellRange& givenRange, char16_t delimiter,
                          bool includeHidden) {
    const TXlsCellRange range = FImpl->UsedRangeOrGiven(givenRange);
    for (std::int32_t row = range.Top; row <= range.Bottom; ++row) {
        if (!includeHidden && GetRowHidden(row)) continue;
        // Marks the first column written, not the first of the range: when range.Left is hidden,
        // the line must not begin with a delimiter.
        bool first = true;
        for (std::int32_t col = range.Left; col <= range.Right; ++col) {
            if (!includeHidden && FImpl->ColHidden(col)) continue;
            if (!first) writer.Write(delimiter);
            first = false;
            // A cell with neither format nor value has nothing to show, so formatting is skipped.
            // Its delimiter is already out, which keeps the later columns in place.
            if (GetCellXF(row, col) < 0 && GetCellValueNoXF(row, col).IsEmpty()) continue;
            const std::u16string text = GetFormattedCellText(row, col);
            // Quotes are added only when the text holds the delimiter, a line end or a double
            // quote. Inner quotes are doubled, so a"b is written as "a""b", which ImportText reads
            // back when its quote is the double quote.
            if (text.find_first_of(std::u16string{delimiter, u'\r', u'\n', u'"'}) == std::u16string::npos) {
                writer.Write(text);
                continue;
            }
            writer.Write(u'"');
            for (char16_t ch : text) {
                if (ch == u'"') writer.Write(u'"');
                writer.Write(ch);
            }
            writer.Write(u'"');
        }
        writer.Write(u"\r\n");
    }
}

// Builds each row as one string. A column's width comes from columnWidths, else from
// characterScale, else from the text itself. With useFormats, overlong left-aligned or centred
// text runs on into empty cells to its right, and right-aligned or centred text uses the empty
// space to its left.
void TXlsFile::ExportFixedText(TTextWriter& writer, const TXlsCellRange& givenRange, double characterScale,
                               std::span<const std::int32_t> columnWidths, bool includeHidden, bool useFormats) {
    const TXlsCellRange range = FImpl->UsedRangeOrGiven(givenRange);
    const TColInfoList& columns = FImpl->Workbook().Sheets().GetItem(FImpl->ActiveSheetIndex() - 1).Columns();
    TMergedCellList& merged = FImpl->Workbook().Sheets().GetItem(FImpl->ActiveSheetIndex() - 1).MergedCells();
    auto colWidth = [&](std::int32_t col) {
        const TColInfo* run = columns.FindRun(col - 1);
        return run ? run->Width : columns.GetDefaultColWidth();
    };
    // Measures the scale: characterScale is the number of characters given to the first column of
    // the range, and the others follow in proportion.
    const double leftWidth = colWidth(range.Left);

    for (std::int32_t row = range.Top; row <= range.Bottom; ++row) {
        if (!includeHidden && GetRowHidden(row)) continue;
        std::u16string line;
        // Width of empty cells not yet written out. It is held back so that a right-aligned or
        // centred text can take it over; what is left at the end of the row is never written.
        std::int32_t pendingSpaces = 0;
        std::u16string waiting; // the rest of a text too long for its column
        // A centred or right-aligned text held until the last column of its merged range.
        std::u16string held;
        TFieldAlign heldAlign = TFieldAlign::Left;
        bool heldIsNumber = false;
        std::int32_t heldWidth = 0;
        std::int32_t position = 0;

        // Adds one text to the line and deals with what does not fit. It changes line,
        // pendingSpaces and waiting, so callers must have finished with those first.
        auto layOut = [&](const std::u16string& text, TFieldAlign align, bool isNumber, std::int32_t width) {
            const std::int32_t length = static_cast<std::int32_t>(text.size());
            if (align != TFieldAlign::Left) {
                // The empty space before the text joins its own width. After an empty column of 4,
                // a right-aligned 12345 in a column of 3 gets 7 characters: two spaces, then the
                // number.
                width += pendingSpaces;
                pendingSpaces = 0;
            } else {
                line.append(static_cast<std::size_t>(pendingSpaces), u' ');
                pendingSpaces = 0;
            }
            if (length > width) {
                // A right-aligned text does not run on into the next cells. In 3 characters the
                // number 12345 becomes ###, since part of a number would mislead, while the text
                // abcde keeps its end, cde.
                if (align == TFieldAlign::Right && useFormats) {
                    if (isNumber)
                        line.append(static_cast<std::size_t>(width), u'#');
                    else
                        line.append(text.substr(static_cast<std::size_t>(length - width)));
                    return;
                }
                // The start fills the column and the rest waits for empty cells to the right:
                // abcdef in 4 characters writes abcd and leaves ef. Without useFormats the rest is
                // dropped.
                line.append(text.substr(0, static_cast<std::size_t>(width)));
                if (useFormats) waiting = text.substr(static_cast<std::size_t>(width));
                return;
            }
            const std::size_t fill = static_cast<std::size_t>(width - length);
            if (align == TFieldAlign::Left) {
                line.append(text);
                line.append(fill, u' ');
            } else if (align == TFieldAlign::Right) {
                line.append(fill, u' ');
                line.append(text);
            } else {
                // An odd space goes after the text: with 3 to share, one comes before it and two
                // after.
                const std::size_t before = fill / 2;
                line.append(before, u' ');
                line.append(text);
                line.append(fill - before, u' ');
            }
        };

        for (std::int32_t col = range.Left; col <= range.Right; ++col) {
            if (!includeHidden && FImpl->ColHidden(col)) continue;
            std::int32_t width = 0;
            std::u16string text = GetFormattedCellText(row, col);
            if (!columnWidths.empty()) {
                // Indexed by the count of columns written so far, so a hidden column uses up no
                // width. The row ends once the widths run out.
                if (position >= static_cast<std::int32_t>(columnWidths.size())) break;
                width = std::max(columnWidths[static_cast<std::size_t>(position)], 0);
            } else if (characterScale > 0) {
                // With a scale of 10, a column twice as wide as the first gets 20 characters. A
                // first column of zero width would mean dividing by zero, so all widths become 0.
                width = leftWidth <= 0
                            ? 0
                            : static_cast<std::int32_t>(std::nearbyint(characterScale * colWidth(col) / leftWidth));
            } else {
                // With neither widths nor scale a column is as wide as its text, so nothing is cut
                // or padded.
                width = static_cast<std::int32_t>(text.size());
            }
            // Counted before the branches below, as several of them go straight to the next
            // column.
            ++position;

            std::int32_t xf = -1;
            TCellValue value = GetCellValue(row, col, xf);
            // A formula is judged by its result, so one that gives a number is aligned and cut as
            // a number.
            if (value.IsFormula()) value = TCellValue::FromSingleFormulaValue(value.AsFormula().Result);
            const bool isNumber = value.IsNumber() || value.IsDateTime();

            if (!held.empty()) {
                // While a text is held, the columns under its merged range only add their width
                // and their own content is ignored. The bounds count from 0, so a merge over
                // columns 1 to 3 has Right at 2 and is laid out when col is 3.
                heldWidth += width;
                const TXlsCellRange bounds = merged.CellMergedBounds(row - 1, col - 1);
                if (col - 1 >= bounds.Right || col == range.Right) {
                    layOut(held, heldAlign, heldIsNumber, heldWidth);
                    held.clear();
                }
                continue;
            }
            // An empty cell takes the next piece of the waiting text. Waiting is cleared before
            // the call because layOut fills it again when the piece is still too long; clearing it
            // afterwards would lose the rest.
            if (text.empty() && !waiting.empty()) {
                text = waiting;
                waiting.clear();
                layOut(text, TFieldAlign::Left, false, width);
                continue;
            }
            if (text.empty()) {
                pendingSpaces += width;
                continue;
            }
            TFieldAlign align = TFieldAlign::Left;
            // A cell with text that follows an unfinished overflow skips the alignment and is laid
            // out from the left.
            if (useFormats && waiting.empty()) {
                switch (GetEffectiveCellFormat(row, col).HAlignment) {
                case THDvrAlignment::Center:
                case THDvrAlignment::CenterAcrossSelection:
                    align = TFieldAlign::Center;
                    break;
                case THDvrAlignment::Right:
                    align = TFieldAlign::Right;
                    break;
                // General alignment depends on the value: booleans and errors are centred, numbers
                // and dates go right, and text stays left.
                case THDvrAlignment::General:
                    if (value.IsBoolean() || value.IsError())
                        align = TFieldAlign::Center;
                    else if (isNumber)
                        align = TFieldAlign::Right;
                    break;
                default:
                    break;
                }
            }
            // A cell with text of its own ends the overflow, and what had not been written of the
            // earlier text is dropped.
            waiting.clear();
            if (align != TFieldAlign::Left) {
                const TXlsCellRange bounds = merged.CellMergedBounds(row - 1, col - 1);
                // The full width of a merged range is known only at its last column, so the text
                // is held until then. Left-aligned text needs no holding: it starts at once and
                // runs on through the empty cells.
                if (bounds.Right > col - 1 && col < range.Right) {
                    held = text;
                    heldAlign = align;
                    heldIsNumber = isNumber;
                    heldWidth = width;
                    continue;
                }
            }
            layOut(text, align, isNumber, width);
        }
        // Needed when the loop ends without reaching the last column's own test, because that
        // column is hidden or the widths ran out.
        if (!held.empty()) layOut(held, heldAlign, heldIsNumber, heldWidth);
        // Text still waiting after the last column is written in full, so a line can be longer
        // than the sum of its widths.
        line.append(waiting);
        writer.Write(line);
        writer.Write(u"\r\n");
    }
}

} // namespace sorvelin::engine
