// The sheetData element of a worksheet part: rows and their cells, written
// straight from the cell list as raw XML through one reusable text block.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/formats/FontRecord.h"
#include "engine/formats/LabelRecord.h"
#include "engine/formats/SST.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberRecord.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/RKRecord.h"
#include "engine/foundation/ValueWorkbook.h"
#include "engine/model/Cell.h"
#include "engine/model/CellList.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/RowRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetGlobals.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxCellText.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "engine/xlsx/XlsxRichText.h"
#include "platform/OrderedBlocks.h"

namespace sorvelin::engine {

namespace {

// Bit 15 of a formula's option word holds the "bx" flag an xlsx file gave it (xls has no place for it).
constexpr std::uint16_t CellWriterBxFlag = 0x8000;

// Serial numbers from 0 up to the last day of year 9999 have a date text.
constexpr double MaxDateSerial = 2958466;

std::string_view ErrorText(std::int32_t code) {
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2B:
        return "#GETTING_DATA";
    default:
        return "#N/A";
    }
}

// The fonts of the workbook, for the runs of a rich label.
class TRunFonts : public IValueWorkbook {
public:
    explicit TRunFonts(TWorkbookGlobals& globals) : FGlobals(globals) {}
    std::int32_t AddFont(const TDvrFont& font) override { return FGlobals.GetFonts().AddFont(font); }
    TDvrFont GetFont(std::int32_t index) override { return FGlobals.GetFonts().GetFont(index); }
    std::u16string GetSheetName(std::int32_t) override { return {}; }

private:
    TWorkbookGlobals& FGlobals;
};

bool IsMemberOfDataTable(const TParsedTokenList& tokens) {
    return tokens.Count() == 1 && tokens.GetToken(0) && tokens.GetToken(0)->GetId() == 0x02;
}

// A number with its "t" and "v": the date form when the cell shows a date.
void AppendNumberCell(TXlsxCellText& out, double value, bool date, bool dates1904) {
    if (date && value >= 0 && value < MaxDateSerial) {
        out.Append(" t=\"d\"><v>");
        out.AppendEscaped(DvrDateTime::ToXmlText(dates1904, value));
    } else {
        out.Append("><v>");
        out.AppendNumber(value);
    }
    out.Append("</v></c>");
}

// A text result in "v". Readers take "v" as plain element text, without decoding the "_x000D_" form, so a
// carriage return goes as a character reference, which every XML parser gives back (a raw one would come
// back as a line feed).
void AppendStringValue(TXlsxCellText& out, std::u16string_view text) {
    out.Append(XlsxTextNeedsPreserve(text) ? "<v xml:space=\"preserve\">" : "<v>");
    for (std::size_t from = 0;;) {
        const std::size_t cr = text.find(u'\r', from);
        out.AppendEscaped(text.substr(from, cr == std::u16string_view::npos ? cr : cr - from));
        if (cr == std::u16string_view::npos) break;
        out.Append("&#xD;");
        from = cr + 1;
    }
    out.Append("</v>");
}

// The 1-based row number of a 0-based row as text, made once for all the cells of a row.
struct TRowText {
    char Digits[12];
    std::size_t Size = 0;
    explicit TRowText(std::int32_t row) {
        const auto result = std::to_chars(Digits, Digits + sizeof(Digits), static_cast<std::uint32_t>(row) + 1);
        Size = static_cast<std::size_t>(result.ptr - Digits);
    }
    std::string_view View() const { return {Digits, Size}; }
};

// "<c r=.. s=..": the start tag of a cell, still open.
void AppendCellStart(const TXlsxRecordWriter& saver, TXlsxCellText& out, const TRowText& row, std::int32_t col,
                     std::int32_t xf) {
    out.Append("<c r=\"");
    out.AppendColumn(col);
    out.Append(row.View());
    out.Append('"');
    const std::int32_t savedXf = xf == 0 ? 0 : saver.CellXfIndexForSave(xf);
    if (savedXf != 0) {
        out.Append(" s=\"");
        out.AppendInt(savedXf);
        out.Append('"');
    }
}

void AppendCellStart(const TXlsxRecordWriter& saver, TXlsxCellText& out, std::int32_t row, const TCell& cell) {
    AppendCellStart(saver, out, TRowText(row), cell.GetCol(), cell.GetXF());
}

// Whether the cell's record needs the writer or the workbook's mutable state:
// a formula, or a label with font runs.
bool NeedsWriter(const TCellRecord& record) {
    return record.CellKind() == TCellKind::Formula || record.GetId() == RStringRecordId;
}

// The start tag of a row with its properties; false when the row is written
// whole by it (a row of properties alone) or is not written at all.
// moreCells: cells the list does not hold follow (streamed ones).
bool AppendRowStart(const TXlsxRecordWriter& saver, TXlsxCellText& out, const TCellAndRowRecordList* list,
                    std::int32_t row, std::int32_t defaultHeight, bool moreCells = false) {
    if (!list && !moreCells) return false;
    const TRowRecord* record = list ? list->GetRowRecord() : nullptr;
    const std::int32_t listCells = list ? list->Count() : 0;
    if (!record && listCells == 0 && !moreCells) return false;
    out.Append("<row r=\"");
    out.AppendUInt(static_cast<std::uint32_t>(row) + 1);
    out.Append('"');
    if (record) {
        if (record->HasFormat() && record->GetXF() != 0) {
            out.Append(" s=\"");
            out.AppendInt(saver.CellXfIndexForSave(record->GetXF()));
            out.Append("\" customFormat=\"1\"");
        } else if (record->HasFormat()) {
            out.Append(" customFormat=\"1\"");
        }
        const std::int32_t height = std::min(record->GetHeight(), MaxRowHeight);
        if (height != defaultHeight) {
            out.Append(" ht=\"");
            out.AppendNumber(height / 20.0);
            out.Append('"');
        }
        if (!record->IsAutoHeight()) out.Append(" customHeight=\"1\"");
        if (record->IsCollapsed()) out.Append(" collapsed=\"1\"");
        if (record->IsHidden()) out.Append(" hidden=\"1\"");
        if (record->GetOutlineLevel() > 0) {
            out.Append(" outlineLevel=\"");
            out.AppendInt(record->GetOutlineLevel());
            out.Append('"');
        }
        if (record->GetPhonetic()) out.Append(" ph=\"1\"");
        if (record->GetThickTop()) out.Append(" thickTop=\"1\"");
        if (record->GetThickBottom()) out.Append(" thickBot=\"1\"");
    }
    // A row with kept children but no cells still needs its end tag for them.
    if (listCells == 0 && !moreCells && !(record && record->FutureStorage())) {
        out.Append("/>");
        return false;
    }
    out.Append('>');
    return true;
}

// Rows rendered on worker threads: a big sheet goes in blocks of rows, each
// rendered apart into its own bytes, which the writer gets in order while
// later blocks render. Rows that need the writer are left out of a block and
// written in their place when the block is handed over.
constexpr std::int32_t MinParallelBlocks = 4;
// However sparse a sheet is, its rows go in at most this many blocks: each block costs a hand-over
// between threads, and one cell at the last row would otherwise make a million of them.
constexpr std::int64_t MaxRowBlocks = 1024;

struct TRenderedBlock {
    TXlsxCellText Text;
    // Where in Text each left-out row goes, and its index.
    std::vector<std::pair<std::size_t, std::int32_t>> WriterRows;
};

// Rows a block holds for about `blockCells` cells, from the cells of rows
// spread over the sheet; 0 for a sheet written on the calling thread alone.
std::int32_t RowsPerBlock(const TCellList& cells, std::size_t blockCells) {
    const std::int32_t rowCount = cells.GetCount();
    if (blockCells == 0 || rowCount < MinParallelBlocks) return 0;
    constexpr std::int32_t Samples = 64;
    std::int64_t sampled = 0;
    for (std::int32_t i = 0; i < Samples; ++i) {
        const auto* list = cells.GetRowList(static_cast<std::int32_t>(std::int64_t(rowCount) * i / Samples));
        sampled += list ? list->Count() + 1 : 1;
    }
    const std::int64_t rows = std::max<std::int64_t>(
        {1, std::int64_t(blockCells) * Samples / sampled, (std::int64_t(rowCount) + MaxRowBlocks - 1) / MaxRowBlocks});
    if (rows * MinParallelBlocks > rowCount) return 0;
    return static_cast<std::int32_t>(rows);
}

// A streamed cell: its start tag and value, as the same cell in the cell list gives them.
void AppendStreamedCell(const TXlsxRecordWriter& saver, TXlsxCellText& out, const TRowText& row,
                        const TXlsxStreamedCell& cell, const std::vector<std::uint32_t>& strings) {
    AppendCellStart(saver, out, row, cell.Col, cell.XF);
    switch (cell.Kind) {
    case TXlsxStreamedCell::TKind::Blank:
        out.Append("/>");
        return;
    case TXlsxStreamedCell::TKind::Number:
        AppendNumberCell(out, cell.Number, saver.DateXfFlag(cell.XF), saver.Date1904());
        return;
    case TXlsxStreamedCell::TKind::DateTime: {
        double serial = 0;
        if (!DvrDateTime::TryToOADate(saver.Date1904(), cell.Number, serial)) serial = 0;
        AppendNumberCell(out, serial, saver.DateXfFlag(cell.XF), saver.Date1904());
        return;
    }
    case TXlsxStreamedCell::TKind::Boolean:
        out.Append(cell.Boolean ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>");
        return;
    case TXlsxStreamedCell::TKind::SharedString:
        if (cell.String >= strings.size()) Raise(TEngineError::StreamedCellStringMissing);
        out.Append(" t=\"s\"><v>");
        out.AppendUInt(strings[cell.String]);
        out.Append("</v></c>");
        return;
    }
    out.Append("/>");
}

} // namespace

void TXlsxRecordWriter::WriteStreamedSheetData(TSheet& sheet, const IXlsxStreamedRows& streamed) {
    TOpenXmlWriter& writer = Writer();
    writer.WriteStartElementEx(u"sheetData", false);
    TCellList& cells = sheet.Cells();
    const TDefaultRowHeightRecord* defaultRow = sheet.SheetGlobals().DefaultRowHeight();
    const std::int32_t defaultHeight = defaultRow ? defaultRow->GetHeight() : 255;
    const std::int32_t streamedRows = streamed.FirstRow() < 0 ? 0 : streamed.LastRow() + 1;
    const std::int32_t rowCount = std::max(cells.GetCount(), streamedRows);
    // The index each streamed text has in the shared strings, read once here rather than from its
    // entry at each cell.
    std::vector<std::uint32_t> strings;
    if (const auto known = FStreamedStrings.find(FSheetPosition); known != FStreamedStrings.end()) {
        strings.reserve(known->second.size());
        for (const TStreamedString& s : known->second)
            strings.push_back(SharedStringIndex(*s.Entry));
    }

    struct TBlock {
        std::vector<TXlsxStreamedCell> Cells;
        std::vector<std::size_t> RowEnds;
        TXlsxCellText Text;
        // Where in Text each row left to the saving thread goes, and its index.
        std::vector<std::pair<std::size_t, std::int32_t>> WriterRows;
    };
    // The streamed cells of the block's k-th row.
    auto rowCells = [](const TBlock& block,
                       std::size_t k) -> std::pair<const TXlsxStreamedCell*, const TXlsxStreamedCell*> {
        if (k >= block.RowEnds.size()) return {nullptr, nullptr};
        const std::size_t begin = k == 0 ? 0 : block.RowEnds[k - 1];
        return {block.Cells.data() + begin, block.Cells.data() + block.RowEnds[k]};
    };
    // A row: its record's start tag, then the list's cells and the streamed ones by column.
    // plainOnly: false (leaving the row partly written) where a cell needs the saving thread.
    auto renderRow = [&](TXlsxCellText& out, std::int32_t row, const TXlsxStreamedCell* first,
                         const TXlsxStreamedCell* last, bool plainOnly) {
        const TCellAndRowRecordList* list = cells.GetRowList(row);
        const TRowRecord* record = list ? list->GetRowRecord() : nullptr;
        if (plainOnly && record && record->FutureStorage()) return false;
        if (!AppendRowStart(*this, out, list, row, defaultHeight, first != last)) return true;
        const std::int32_t count = list ? list->Count() : 0;
        const TRowText rowText(row);
        std::int32_t i = 0;
        while (i < count || first != last) {
            if (i < count && (first == last || list->GetCell(i).GetCol() <= first->Col)) {
                if (plainOnly) {
                    if (!AppendPlainCell(out, row, list->GetCell(i))) return false;
                } else {
                    WriteCell(out, cells, row, list->GetCell(i));
                }
                ++i;
            } else {
                AppendStreamedCell(*this, out, rowText, *first++, strings);
            }
        }
        if (!plainOnly && record && record->FutureStorage()) {
            out.Flush();
            Writer().WriteFutureStorage(record->FutureStorage());
        }
        out.Append("</row>");
        return true;
    };

    const std::int32_t columns =
        streamed.FirstCol() < 0 ? 1 : std::max(streamed.LastCol() - streamed.FirstCol() + 1, 1);
    const std::size_t blockCells = FOptions.RowBlockCells == 0 ? std::size_t(1) << 40 : FOptions.RowBlockCells;
    const std::int32_t rowsPerBlock = static_cast<std::int32_t>(std::clamp<std::size_t>(
        std::max<std::size_t>(blockCells / static_cast<std::size_t>(columns),
                              static_cast<std::size_t>((std::int64_t(rowCount) + MaxRowBlocks - 1) / MaxRowBlocks)),
        1, static_cast<std::size_t>(std::max(rowCount, 1))));
    TXlsxCellText out(writer);
    std::vector<TBlock> slots(FOptions.RowBlockCells == 0 ? 1 : platform::OrderedBlockSlots());
    auto prepare = [&](std::size_t block, std::size_t slot) {
        TBlock& rendered = slots[slot];
        rendered.Text.Truncate(0);
        rendered.WriterRows.clear();
        rendered.Cells.clear();
        rendered.RowEnds.clear();
        const std::int32_t first = static_cast<std::int32_t>(block) * rowsPerBlock;
        const std::int32_t last = std::min(rowCount, first + rowsPerBlock);
        const std::int32_t lastStreamed = std::min(last, streamedRows);
        if (lastStreamed > first) {
            streamed.GetRows(first, lastStreamed, rendered.Cells, rendered.RowEnds);
            if (rendered.RowEnds.size() != static_cast<std::size_t>(lastStreamed - first) ||
                !std::is_sorted(rendered.RowEnds.begin(), rendered.RowEnds.end()) ||
                rendered.RowEnds.back() > rendered.Cells.size())
                Raise(TEngineError::StreamedRowsMismatch);
        }
        for (std::int32_t row = first; row < last; ++row) {
            const std::size_t at = rendered.Text.Size();
            const auto [begin, end] = rowCells(rendered, static_cast<std::size_t>(row - first));
            if (renderRow(rendered.Text, row, begin, end, true)) continue;
            rendered.Text.Truncate(at);
            rendered.WriterRows.emplace_back(at, row);
        }
    };
    auto consume = [&](std::size_t block, std::size_t slot) {
        const TBlock& rendered = slots[slot];
        const std::int32_t first = static_cast<std::int32_t>(block) * rowsPerBlock;
        const std::string_view bytes = rendered.Text.Bytes();
        std::size_t done = 0;
        for (const auto& [at, row] : rendered.WriterRows) {
            out.AppendBytes(bytes.substr(done, at - done));
            const auto [begin, end] = rowCells(rendered, static_cast<std::size_t>(row - first));
            renderRow(out, row, begin, end, false);
            done = at;
        }
        out.AppendBytes(bytes.substr(done));
    };
    const std::size_t blocks = (static_cast<std::size_t>(rowCount) + rowsPerBlock - 1) / rowsPerBlock;
    if (FOptions.RowBlockCells == 0) {
        for (std::size_t block = 0; block < blocks; ++block) {
            prepare(block, 0);
            consume(block, 0);
        }
    } else {
        platform::RunOrderedBlocks(blocks, prepare, consume);
    }
    out.Flush();
    writer.WriteEndElement();
}

void TXlsxRecordWriter::WriteSheetData(TSheet& sheet) {
    if (FStreamed) {
        WriteStreamedSheetData(sheet, *FStreamed);
        return;
    }
    TOpenXmlWriter& writer = Writer();
    writer.WriteStartElementEx(u"sheetData", false);
    TCellList& cells = sheet.Cells();
    const TDefaultRowHeightRecord* defaultRow = sheet.SheetGlobals().DefaultRowHeight();
    const std::int32_t defaultHeight = defaultRow ? defaultRow->GetHeight() : 255;
    const std::int32_t rowCount = cells.GetCount();
    TXlsxCellText out(writer);
    const std::int32_t rowsPerBlock = RowsPerBlock(cells, FOptions.RowBlockCells);
    if (rowsPerBlock == 0) {
        for (std::int32_t row = 0; row < rowCount; ++row)
            WriteRow(out, cells, row, defaultHeight);
    } else {
        std::vector<TRenderedBlock> slots(platform::OrderedBlockSlots());
        auto prepare = [&](std::size_t block, std::size_t slot) {
            TRenderedBlock& rendered = slots[slot];
            rendered.Text.Truncate(0);
            rendered.WriterRows.clear();
            const std::int32_t first = static_cast<std::int32_t>(block) * rowsPerBlock;
            const std::int32_t last = std::min(rowCount, first + rowsPerBlock);
            for (std::int32_t row = first; row < last; ++row) {
                const std::size_t at = rendered.Text.Size();
                if (AppendPlainRow(rendered.Text, cells, row, defaultHeight)) continue;
                rendered.Text.Truncate(at);
                rendered.WriterRows.emplace_back(at, row);
            }
        };
        auto consume = [&](std::size_t, std::size_t slot) {
            const TRenderedBlock& rendered = slots[slot];
            const std::string_view bytes = rendered.Text.Bytes();
            std::size_t done = 0;
            for (const auto& [at, row] : rendered.WriterRows) {
                out.AppendBytes(bytes.substr(done, at - done));
                WriteRow(out, cells, row, defaultHeight);
                done = at;
            }
            out.AppendBytes(bytes.substr(done));
        };
        const std::size_t blocks = (static_cast<std::size_t>(rowCount) + rowsPerBlock - 1) / rowsPerBlock;
        platform::RunOrderedBlocks(blocks, prepare, consume);
    }
    out.Flush();
    writer.WriteEndElement();
}

void TXlsxRecordWriter::WriteRow(TXlsxCellText& out, TCellList& cells, std::int32_t row, std::int32_t defaultHeight) {
    const TCellAndRowRecordList* list = cells.GetRowList(row);
    if (!AppendRowStart(*this, out, list, row, defaultHeight)) return;
    for (std::int32_t i = 0; i < list->Count(); ++i)
        WriteCell(out, cells, row, list->GetCell(i));
    if (const TRowRecord* record = list->GetRowRecord(); record && record->FutureStorage()) {
        out.Flush();
        Writer().WriteFutureStorage(record->FutureStorage());
    }
    out.Append("</row>");
}

bool TXlsxRecordWriter::AppendPlainRow(TXlsxCellText& out, const TCellList& cells, std::int32_t row,
                                       std::int32_t defaultHeight) const {
    const TCellAndRowRecordList* list = cells.GetRowList(row);
    // Kept row children are the writer's to put back.
    if (list && list->GetRowRecord() && list->GetRowRecord()->FutureStorage()) return false;
    if (!AppendRowStart(*this, out, list, row, defaultHeight)) return true;
    for (std::int32_t i = 0; i < list->Count(); ++i)
        if (!AppendPlainCell(out, row, list->GetCell(i))) return false;
    out.Append("</row>");
    return true;
}

void TXlsxRecordWriter::WriteCell(TXlsxCellText& out, TCellList& cells, std::int32_t row, const TCell& cell) {
    if (AppendPlainCell(out, row, cell)) return;
    AppendCellStart(*this, out, row, cell);
    TCellRecord* record = cell.AsCellRecord();
    if (record->CellKind() == TCellKind::Formula) {
        WriteFormulaCell(out, cells, row, cell.GetCol(), *static_cast<TFormulaRecord*>(record),
                         DateXfFlag(cell.GetXF()));
        return;
    }
    // A label with font runs: the runs as "r" elements with their fonts.
    out.Append(" t=\"inlineStr\"><is>");
    TRunFonts fonts(Globals());
    const TCellValue value = record->GetValue(&fonts);
    const TRichString& rich = value.RichStringValue();
    out.Flush();
    WriteXlsxStringItem(Writer(), rich.Value(), rich.GetRTFRuns());
    out.Append("</is></c>");
}

bool TXlsxRecordWriter::AppendPlainCell(TXlsxCellText& out, std::int32_t row, const TCell& cell) const {
    const bool date = DateXfFlag(cell.GetXF());
    if (cell.IsInline()) {
        AppendCellStart(*this, out, row, cell);
        AppendNumberCell(out, cell.GetInlineNumber(), date, Date1904());
        return true;
    }
    const TCellRecord* record = cell.AsCellRecord();
    if (record && NeedsWriter(*record)) return false;
    AppendCellStart(*this, out, row, cell);
    if (!record) {
        out.Append("/>");
        return true;
    }
    switch (record->CellKind()) {
    case TCellKind::Number: {
        if (record->IsInvalidNumber()) {
            out.Append(" t=\"e\"><v>#NUM!</v></c>");
            return true;
        }
        TCellValueKind kind;
        std::uint8_t errorCode = 0;
        double number = 0;
        record->GetCalcValue(kind, errorCode, number);
        AppendNumberCell(out, number, date, Date1904());
        return true;
    }
    case TCellKind::BoolErr: {
        const auto* boolErr = static_cast<const TBoolErrRecord*>(record);
        if (boolErr->IsError()) {
            out.Append(" t=\"e\"><v>");
            out.Append(ErrorText(boolErr->GetRawValue()));
        } else {
            out.Append(boolErr->GetRawValue() != 0 ? " t=\"b\"><v>1" : " t=\"b\"><v>0");
        }
        out.Append("</v></c>");
        return true;
    }
    case TCellKind::String: {
        if (record->GetId() == LabelSSTRecordId) {
            out.Append(" t=\"s\"><v>");
            out.AppendUInt(SharedStringIndex(*static_cast<const TSSTEntry*>(record)));
            out.Append("</v></c>");
            return true;
        }
        // Text kept outside the table (xlsx "str" cells) or a plain label.
        const auto* label = dynamic_cast<const TxLabelRecord*>(record);
        std::u16string text;
        if (!label) {
            const TCellValue value = record->GetValue(nullptr);
            if (value.IsString()) text = value.StringValueText();
        }
        const std::u16string& shown = label ? label->Text : text;
        out.Append(XlsxTextNeedsPreserve(shown) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                                : " t=\"inlineStr\"><is><t>");
        out.AppendEscaped(shown);
        out.Append("</t></is></c>");
        return true;
    }
    default:
        out.Append("/>");
        return true;
    }
}

void TXlsxRecordWriter::WriteFormulaCell(TXlsxCellText& out, TCellList& cells, std::int32_t row, std::int32_t col,
                                         const TFormulaRecord& formula, bool date) {
    const TSingleFormulaValue& result = formula.GetResult();
    switch (result.Kind()) {
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
        if (date) {
            const double value = result.IsNumber() ? result.AsNumber() : result.AsDateTime();
            if (value >= 0 && value < MaxDateSerial) out.Append(" t=\"d\"");
        }
        break;
    case TFormulaValueKind::StringValue:
        out.Append(" t=\"str\"");
        break;
    case TFormulaValueKind::Boolean:
        out.Append(" t=\"b\"");
        break;
    case TFormulaValueKind::Error:
        out.Append(" t=\"e\"");
        break;
    default:
        break;
    }
    out.Append('>');

    // Saving leaves a formula that shares its tokens as small as it is.
    std::unique_ptr<TParsedTokenList> lent;
    const TParsedTokenList* tokens = formula.LendTokens(lent);
    std::int32_t anchorRow = 0, anchorCol = 0;
    const TArrayRecord* array = formula.GetArrayRecord();
    const TTableRecord* table = formula.GetTableRecord();
    bool writeFormula = tokens != nullptr && tokens->Count() > 0;
    if (writeFormula && !array && formula.TryGetAnchor(anchorRow, anchorCol)) writeFormula = false;
    if (writeFormula && !table && IsMemberOfDataTable(*tokens)) writeFormula = false;
    if (writeFormula) {
        IFormulaWorkbook* names = FormulaWorkbook();
        auto formulaText = [&](const TParsedTokenList& list) {
            return TFormulaConvertInternalToText::AsString(list, row, col, nullptr, names, 0, true, false, false, true,
                                                           0);
        };
        auto appendRef = [&](std::int32_t r, std::int32_t c) {
            out.AppendColumn(c);
            out.AppendUInt(static_cast<std::uint32_t>(r) + 1);
        };
        auto appendRange = [&](std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right) {
            appendRef(top, left);
            if (bottom != top || right != left) {
                out.Append(':');
                appendRef(bottom, right);
            }
        };
        std::u16string text;
        out.Append("<f");
        if (array && array->GetTokens()) {
            out.Append(" t=\"array\" ref=\"");
            appendRange(row, col, row + array->RowCount() - 1, col + array->ColCount() - 1);
            out.Append('"');
            if ((array->Options & 1) != 0) out.Append(" aca=\"1\"");
            text = formulaText(*array->GetTokens());
        } else if (table) {
            const std::int32_t flags = table->GetFlags();
            const TXlsCellRange range = table->GetRange();
            out.Append(" t=\"dataTable\" ref=\"");
            appendRange(range.Top, range.Left, range.Bottom, range.Right);
            out.Append('"');
            if ((flags & 0x04) != 0) out.Append(" dtr=\"1\"");
            if ((flags & 0x08) != 0) out.Append(" dt2D=\"1\"");
            if ((flags & 0x10) != 0) out.Append(" del1=\"1\"");
            if ((flags & 0x20) != 0) out.Append(" del2=\"1\"");
            // A deleted input (held as row -1) is written as A1, which the reader drops again.
            out.Append(" r1=\"");
            appendRef(std::max(table->GetFirstInputRow(), 0), std::max(table->GetFirstInputCol(), 0));
            out.Append('"');
            if ((flags & 0x08) != 0) {
                out.Append(" r2=\"");
                appendRef(std::max(table->GetSecondInputRow(), 0), std::max(table->GetSecondInputCol(), 0));
                out.Append('"');
            }
        } else {
            text = formulaText(*tokens);
        }
        if ((formula.GetOptionFlags() & 1) != 0) out.Append(" ca=\"1\"");
        if ((formula.GetOptionFlags() & CellWriterBxFlag) != 0) out.Append(" bx=\"1\"");
        if (text.empty()) {
            out.Append("/>");
        } else {
            out.Append(XlsxTextNeedsPreserve(text) ? " xml:space=\"preserve\">" : ">");
            out.AppendEscaped(text);
            out.Append("</f>");
        }
    }

    switch (result.Kind()) {
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime: {
        const double value = result.IsNumber() ? result.AsNumber() : result.AsDateTime();
        out.Append("<v>");
        if (date && value >= 0 && value < MaxDateSerial)
            out.AppendEscaped(DvrDateTime::ToXmlText(Date1904(), value));
        else
            out.AppendNumber(value);
        out.Append("</v>");
        break;
    }
    case TFormulaValueKind::StringValue:
        AppendStringValue(out, result.AsString());
        break;
    case TFormulaValueKind::Boolean:
        out.Append(result.AsBoolean() ? "<v>1</v>" : "<v>0</v>");
        break;
    case TFormulaValueKind::Error:
        out.Append("<v>");
        out.Append(ErrorText(result.AsError()));
        out.Append("</v>");
        break;
    default:
        break;
    }
    out.Append("</c>");
}

} // namespace sorvelin::engine
