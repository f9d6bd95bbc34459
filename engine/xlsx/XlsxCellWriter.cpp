// The sheetData element of a worksheet part: rows and their cells, written
// straight from the cell list as raw XML through one reusable text block.
#include <cmath>

#include "engine/formats/FontRecord.h"
#include "engine/formats/LabelRecord.h"
#include "engine/formats/SST.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/ParsedTokenList.h"
#include "engine/foundation/DvrDateTime.h"
#include "engine/foundation/NumberRecord.h"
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

namespace sorvelin::engine {

namespace {

// Serial numbers from 0 up to the last day of year 9999 have a date text.
constexpr double MaxDateSerial = 2958466;

std::u16string_view ErrorText(std::int32_t code) {
    switch (code) {
    case 0x00:
        return u"#NULL!";
    case 0x07:
        return u"#DIV/0!";
    case 0x0F:
        return u"#VALUE!";
    case 0x17:
        return u"#REF!";
    case 0x1D:
        return u"#NAME?";
    case 0x24:
        return u"#NUM!";
    case 0x2B:
        return u"#GETTING_DATA";
    default:
        return u"#N/A";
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
        out.Append(u" t=\"d\"><v>");
        out.Append(DvrDateTime::ToXmlText(dates1904, value));
    } else {
        out.Append(u"><v>");
        out.AppendNumber(value);
    }
    out.Append(u"</v></c>");
}

void AppendStringValue(TXlsxCellText& out, std::u16string_view text) {
    out.Append(XlsxTextNeedsPreserve(text) ? u"<v xml:space=\"preserve\">" : u"<v>");
    out.AppendEscaped(text);
    out.Append(u"</v>");
}

} // namespace

void TXlsxRecordWriter::WriteSheetData(TSheet& sheet) {
    TOpenXmlWriter& writer = Writer();
    writer.WriteStartElementEx(u"sheetData", false);
    TCellList& cells = sheet.Cells();
    const TDefaultRowHeightRecord* defaultRow = sheet.SheetGlobals().DefaultRowHeight();
    const std::int32_t defaultHeight = defaultRow ? defaultRow->GetHeight() : 255;
    TXlsxCellText out(writer);
    for (std::int32_t row = 0; row < cells.GetCount(); ++row)
        WriteRow(out, cells, row, defaultHeight);
    out.Flush();
    writer.WriteEndElement();
}

void TXlsxRecordWriter::WriteRow(TXlsxCellText& out, TCellList& cells, std::int32_t row, std::int32_t defaultHeight) {
    const TCellAndRowRecordList* list = cells.GetRowList(row);
    if (!list) return;
    const TRowRecord* record = list->GetRowRecord();
    if (!record && list->Count() == 0) return;
    out.Append(u"<row r=\"");
    out.AppendUInt(static_cast<std::uint32_t>(row) + 1);
    out.Append(u'"');
    if (record) {
        if (record->HasFormat() && record->GetXF() != 0) {
            out.Append(u" s=\"");
            out.AppendInt(CellXfIndexForSave(record->GetXF()));
            out.Append(u"\" customFormat=\"1\"");
        } else if (record->HasFormat()) {
            out.Append(u" customFormat=\"1\"");
        }
        const std::int32_t height = std::min(record->GetHeight(), MaxRowHeight);
        if (height != defaultHeight) {
            out.Append(u" ht=\"");
            out.AppendNumber(height / 20.0);
            out.Append(u'"');
        }
        if (!record->IsAutoHeight()) out.Append(u" customHeight=\"1\"");
        if (record->IsCollapsed()) out.Append(u" collapsed=\"1\"");
        if (record->IsHidden()) out.Append(u" hidden=\"1\"");
        if (record->GetOutlineLevel() > 0) {
            out.Append(u" outlineLevel=\"");
            out.AppendInt(record->GetOutlineLevel());
            out.Append(u'"');
        }
        if (record->GetPhonetic()) out.Append(u" ph=\"1\"");
        if (record->GetThickTop()) out.Append(u" thickTop=\"1\"");
        if (record->GetThickBottom()) out.Append(u" thickBot=\"1\"");
    }
    if (list->Count() == 0) {
        out.Append(u"/>");
        return;
    }
    out.Append(u'>');
    WriteRowCells(out, cells, row);
    out.Append(u"</row>");
}

void TXlsxRecordWriter::WriteRowCells(TXlsxCellText& out, TCellList& cells, std::int32_t row) {
    const TCellAndRowRecordList* list = cells.GetRowList(row);
    if (!list) return;
    for (std::int32_t i = 0; i < list->Count(); ++i)
        WriteCell(out, cells, row, list->GetCell(i));
}

void TXlsxRecordWriter::WriteCell(TXlsxCellText& out, TCellList& cells, std::int32_t row, const TCell& cell) {
    out.Append(u"<c r=\"");
    out.AppendColumn(cell.GetCol());
    out.AppendUInt(static_cast<std::uint32_t>(row) + 1);
    out.Append(u'"');
    const std::int32_t xf = cell.GetXF();
    const std::int32_t savedXf = xf == 0 ? 0 : CellXfIndexForSave(xf);
    if (savedXf != 0) {
        out.Append(u" s=\"");
        out.AppendInt(savedXf);
        out.Append(u'"');
    }
    const bool date = DateXfFlag(xf);
    if (cell.IsInline()) {
        AppendNumberCell(out, cell.GetInlineNumber(), date, Date1904());
        return;
    }
    TCellRecord* record = cell.AsCellRecord();
    if (!record) {
        out.Append(u"/>");
        return;
    }
    switch (record->CellKind()) {
    case TCellKind::Number: {
        if (record->IsInvalidNumber()) {
            out.Append(u" t=\"e\"><v>#NUM!</v></c>");
            return;
        }
        TCellValueKind kind;
        std::uint8_t errorCode = 0;
        double number = 0;
        record->GetCalcValue(kind, errorCode, number);
        AppendNumberCell(out, number, date, Date1904());
        return;
    }
    case TCellKind::BoolErr: {
        const auto* boolErr = static_cast<const TBoolErrRecord*>(record);
        if (boolErr->IsError()) {
            out.Append(u" t=\"e\"><v>");
            out.Append(ErrorText(boolErr->GetRawValue()));
        } else {
            out.Append(boolErr->GetRawValue() != 0 ? u" t=\"b\"><v>1" : u" t=\"b\"><v>0");
        }
        out.Append(u"</v></c>");
        return;
    }
    case TCellKind::String: {
        if (record->GetId() == LabelSSTRecordId) {
            out.Append(u" t=\"s\"><v>");
            out.AppendUInt(SharedStringIndex(*static_cast<const TSSTEntry*>(record)));
            out.Append(u"</v></c>");
            return;
        }
        out.Append(u" t=\"inlineStr\"><is>");
        if (record->GetId() == RStringRecordId) {
            // A label with font runs: the runs as "r" elements with their fonts.
            TRunFonts fonts(Globals());
            const TCellValue value = record->GetValue(&fonts);
            const TRichString& rich = value.RichStringValue();
            out.Flush();
            WriteXlsxStringItem(Writer(), rich.Value(), rich.GetRTFRuns());
            out.Append(u"</is></c>");
            return;
        }
        // Text kept outside the table (xlsx "str" cells) or a plain label.
        const auto* label = dynamic_cast<const TxLabelRecord*>(record);
        std::u16string text;
        if (!label) {
            const TCellValue value = record->GetValue(nullptr);
            if (value.IsString()) text = value.StringValueText();
        }
        const std::u16string& shown = label ? label->Text : text;
        out.Append(XlsxTextNeedsPreserve(shown) ? u"<t xml:space=\"preserve\">" : u"<t>");
        out.AppendEscaped(shown);
        out.Append(u"</t>");
        out.Append(u"</is></c>");
        return;
    }
    case TCellKind::Formula:
        WriteFormulaCell(out, cells, row, cell.GetCol(), *static_cast<TFormulaRecord*>(record), date);
        return;
    default:
        out.Append(u"/>");
        return;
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
            if (value >= 0 && value < MaxDateSerial) out.Append(u" t=\"d\"");
        }
        break;
    case TFormulaValueKind::StringValue:
        out.Append(u" t=\"str\"");
        break;
    case TFormulaValueKind::Boolean:
        out.Append(u" t=\"b\"");
        break;
    case TFormulaValueKind::Error:
        out.Append(u" t=\"e\"");
        break;
    default:
        break;
    }
    out.Append(u'>');

    const TParsedTokenList* tokens = formula.GetTokens();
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
                out.Append(u':');
                appendRef(bottom, right);
            }
        };
        std::u16string text;
        out.Append(u"<f");
        if (array && array->GetTokens()) {
            out.Append(u" t=\"array\" ref=\"");
            appendRange(row, col, row + array->RowCount() - 1, col + array->ColCount() - 1);
            out.Append(u'"');
            if ((array->Options & 1) != 0) out.Append(u" aca=\"1\"");
            text = formulaText(*array->GetTokens());
        } else if (table) {
            const std::int32_t flags = table->GetFlags();
            const TXlsCellRange range = table->GetRange();
            out.Append(u" t=\"dataTable\" ref=\"");
            appendRange(range.Top, range.Left, range.Bottom, range.Right);
            out.Append(u'"');
            if ((flags & 0x04) != 0) out.Append(u" dtr=\"1\"");
            if ((flags & 0x08) != 0) out.Append(u" dt2D=\"1\"");
            if ((flags & 0x10) != 0) out.Append(u" del1=\"1\"");
            if ((flags & 0x20) != 0) out.Append(u" del2=\"1\"");
            // A deleted input (held as row -1) is written as A1, which the reader drops again.
            out.Append(u" r1=\"");
            appendRef(std::max(table->GetFirstInputRow(), 0), std::max(table->GetFirstInputCol(), 0));
            out.Append(u'"');
            if ((flags & 0x08) != 0) {
                out.Append(u" r2=\"");
                appendRef(std::max(table->GetSecondInputRow(), 0), std::max(table->GetSecondInputCol(), 0));
                out.Append(u'"');
            }
        } else {
            text = formulaText(*tokens);
        }
        if ((formula.GetOptionFlags() & 1) != 0) out.Append(u" ca=\"1\"");
        if (text.empty()) {
            out.Append(u"/>");
        } else {
            out.Append(XlsxTextNeedsPreserve(text) ? u" xml:space=\"preserve\">" : u">");
            out.AppendEscaped(text);
            out.Append(u"</f>");
        }
    }

    switch (result.Kind()) {
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime: {
        const double value = result.IsNumber() ? result.AsNumber() : result.AsDateTime();
        out.Append(u"<v>");
        if (date && value >= 0 && value < MaxDateSerial)
            out.Append(DvrDateTime::ToXmlText(Date1904(), value));
        else
            out.AppendNumber(value);
        out.Append(u"</v>");
        break;
    }
    case TFormulaValueKind::StringValue:
        AppendStringValue(out, result.AsString());
        break;
    case TFormulaValueKind::Boolean:
        out.Append(result.AsBoolean() ? u"<v>1</v>" : u"<v>0</v>");
        break;
    case TFormulaValueKind::Error:
        out.Append(u"<v>");
        out.Append(ErrorText(result.AsError()));
        out.Append(u"</v>");
        break;
    default:
        break;
    }
    out.Append(u"</c>");
}

} // namespace sorvelin::engine
