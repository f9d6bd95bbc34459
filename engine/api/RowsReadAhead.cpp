/*
 * Turns the rows a running load has published into cells with formatted texts, and forwards
 * waiting, cancelling and the captured facts of the sheet to one TSheetRowsRead. The loading
 * thread keeps a TLoading alive while it loads; the reading side calls Wait for the count of rows,
 * holds a TReading, checks Valid and then calls RowCells row by row. Number formats, the date
 * system and the hiding of zeros come from the watch too, so a text can be made before the
 * workbook is complete.
 */
#include "engine/api/RowsReadAhead.h"

#include "engine/formats/FormatWorkbook.h"
#include "engine/formats/NumberFormat.h"
#include "engine/formats/SST.h"
#include "engine/model/BaseRowColRecordList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/SheetRowsRead.h"

namespace sorvelin::engine {

// What texts are formatted with while the workbook is still being read: what the load captured.
class TAheadRowsFormat final : public IFormatWorkbook {
public:
    explicit TAheadRowsFormat(const TSheetRowsRead& watch) : FWatch(watch) {}
    bool GetHideZeroValues() const override { return FWatch.HideZeros(); }
    bool GetDates1904() const override { return FWatch.Dates1904(); }
    // Colours do not change a text.
    TUIColor GetColorPalette(std::int32_t) const override { return TUIColor::Empty(); }

private:
    const TSheetRowsRead& FWatch;
};

// FFormat keeps a reference to *FWatch, so the order of the two members in the header matters:
// FWatch is built first and destroyed last.
TRowsReadAhead::TRowsReadAhead()
    : FWatch(std::make_unique<TSheetRowsRead>()), FFormat(std::make_unique<TAheadRowsFormat>(*FWatch)) {}

// Defaulted here, where the two held types are complete: unique_ptr needs that to delete them, and
// the header only declares them.
TRowsReadAhead::~TRowsReadAhead() = default;

struct TRowsReadAhead::TLoading::TScope {
    explicit TScope(TSheetRowsRead& watch) : Scope(watch) {}
    TSheetRowsRead::TScope Scope;
};

TRowsReadAhead::TLoading::TLoading(TRowsReadAhead& rows)
    : FRows(rows), FScope(std::make_unique<TScope>(*rows.FWatch)) {}

TRowsReadAhead::TLoading::~TLoading() {
    // Reset by hand because a member would otherwise go only after this body: the scope has to end
    // before End tells the reader that no rows follow.
    FScope.reset();
    FRows.FWatch->End();
}

struct TRowsReadAhead::TReading::TLock {
    explicit TLock(TSheetRowsRead& watch) : Reading(watch) {}
    TSheetRowsRead::TReading Reading;
};

TRowsReadAhead::TReading::TReading(TRowsReadAhead& rows) : FLock(std::make_unique<TLock>(*rows.FWatch)) {}

TRowsReadAhead::TReading::~TReading() = default;

bool TRowsReadAhead::TReading::Valid() const {
    return FLock->Reading.Valid();
}

std::int32_t TRowsReadAhead::Wait(std::int32_t from, bool& more) {
    return FWatch->Wait(from, more);
}

std::int32_t TRowsReadAhead::RowCells(std::int32_t row, std::vector<TXlsFile::TRowCell>& cells,
                                      const TXlsFile::IKnownStrings* known, bool formulaResults,
                                      std::vector<TTakenFormula>* formulasTaken) const {
    const TCellAndRowRecordList* list = FWatch->Row(row);
    const std::int32_t count = list ? list->Count() : 0;
    // Grows but never shrinks, to keep the text buffers: a row of 3 cells after one of 10 leaves
    // 10 elements, the last 7 of them stale. Callers go by the returned count, not by
    // cells.size().
    if (cells.size() < static_cast<std::size_t>(count)) cells.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        TXlsFile::TRowCell& cell = cells[static_cast<std::size_t>(i)];
        const TCell& stored = list->GetCell(i);
        cell.Col = stored.GetCol() + 1;
        cell.XF = stored.GetXF();
        cell.Text.clear();
        cell.SharedString = nullptr;
        cell.Known = false;
        // Strings the caller already knows skip both the copy and the formatting; the cell then
        // carries just the record to look them up by.
        if (known && !stored.IsInline() && known->Knows(stored.GetRecord(), stored.GetXF())) {
            cell.Value = TCellValue();
            cell.SharedString = stored.GetRecord();
            cell.Known = true;
            continue;
        }
        if (stored.IsInline()) {
            cell.Value = TCellValue(stored.GetInlineNumber());
        } else if (!stored.GetRecord() || stored.IsBlank()) {
            cell.Value = TCellValue();
            // Nothing to format: Text was cleared above and stays empty.
            continue;
        } else if (const TSSTEntry* entry = stored.AsSSTEntry(); entry && entry->Value.RichTextRuns().empty()) {
            cell.Value = TCellValue(TRichString(entry->Value.Text));
            // Known by the record the row holds, as Knows is asked (the entry may sit elsewhere in it).
            cell.SharedString = stored.GetRecord();
            if (known) known->Met(cell.SharedString, cell.XF);
        } else if (const TFormulaRecord* f = formulaResults ? stored.AsFormulaRecord() : nullptr;
                   f && f->IsOnItsOwn()) {
            // Its text is not shown: the value holds the result alone.
            const TSingleFormulaValue result = f->GetResult();
            cell.Value = TCellValue(TFormula::CreateWithSpan(std::u16string(), result, {}));
            if (formulasTaken)
                formulasTaken->push_back(
                    {row + 1, cell.Col, result.IsNumber(), result.IsNumber() ? result.Number() : 0});
        } else {
            // The elements before this cell are already overwritten, so after -1 the contents of
            // cells are a partly read row.
            return -1;
        }
        // Into the text the cell held in an earlier row: no allocation once the buffers have grown.
        TDvrNumberFormat::FormatValueInto(cell.Value, FWatch->NumberFormat(cell.XF), FFormat.get(), cell.Text);
    }
    return count;
}

bool TRowsReadAhead::ShowsGeneral(std::int32_t xf) const {
    // XFs without a format string count as General as well.
    const std::u16string& format = FWatch->NumberFormat(xf);
    return format.empty() || format == u"General";
}

void TRowsReadAhead::Cancel() {
    FWatch->Cancel();
}

bool TRowsReadAhead::Began() const {
    return FWatch->Began();
}

std::int32_t TRowsReadAhead::BeganSheet() const {
    return FWatch->BeganSheet();
}

bool TRowsReadAhead::Dates1904() const {
    return FWatch->Dates1904();
}

bool TRowsReadAhead::HideZeros() const {
    return FWatch->HideZeros();
}

bool TRowsReadAhead::ResultsStand() const {
    return FWatch->ResultsStand();
}

bool TRowsReadAhead::Spoiled() const {
    return FWatch->Spoiled();
}

} // namespace sorvelin::engine
