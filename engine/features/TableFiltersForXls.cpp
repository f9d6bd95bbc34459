/*
 * Lends worksheets without an autofilter the filter of one of their tables for as long as a
 * TTableFiltersForXls object lives. The constructor applies the filters through AddSheets, which
 * notes each sheet's earlier state in FAdded; the destructor calls Restore to put that state back.
 * The sheets and globals must outlive the object, and sheet positions must not shift meanwhile,
 * because names are looked up by sheet index.
 */
#include "engine/features/TableFiltersForXls.h"

#include <algorithm>
#include <string>

#include "engine/features/XlsxTableList.h"
#include "engine/foundation/FirstError.h"
#include "engine/foundation/XlsNamedRange.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/SeriesData.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetList.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {
const std::u16string TableFilterDatabaseName(1, TBuiltInName::FilterDatabase);

// The table's criteria as the sheet filter's AUTOFILTER records; a sheet with any is filtered.
void AddTableFilterCriteria(TSheet& sheet, const TXlsxAutoFilter& filter) {
    TMiscRecordList& records = sheet.SortAndFilter().AutoFilter().GetFilters();
    // Both edges count: Left 2 and Right 4 give a width of 3, so ColId 0 to 2 pass and 3 is
    // skipped.
    const std::int32_t width = filter.Range.Right - filter.Range.Left + 1;
    for (const auto& column : filter.FilterColumns) {
        if (!column->HasCriteria() || column->ColId < 0 || column->ColId >= width) continue;
        sheet.SortAndFilter().FilterMode = true;
        std::vector<std::uint8_t> data = column->AutoFilterRecordData(column->ColId);
        if (!data.empty())
            records.Add(
                TMiscRecordList::TItemPtr(TxBaseRecord::CreateFromData(AutoFilterRecordId, std::move(data)).release()));
    }
}
} // namespace

// A constructor that throws never gets its destructor run, so the undo has to happen here.
TTableFiltersForXls::TTableFiltersForXls(TSheetList& sheets, TWorkbookGlobals& globals) : FGlobals(globals) {
    // Whatever stops it (an error of the engine or of memory), the sheets set so far go back.
    RunUndoingOnFailure([&] { AddSheets(sheets); }, [this] { Restore(); });
}

TTableFiltersForXls::~TTableFiltersForXls() {
    Restore();
}

// One entry per sheet at most, so the reserved room suffices.
void TTableFiltersForXls::AddSheets(TSheetList& sheets) {
    FAdded.reserve(static_cast<std::size_t>(std::max(0, sheets.Count())));
    for (std::int32_t i = 0; i < sheets.Count(); ++i) {
        TSheet& sheet = sheets.GetItem(i);
        if (sheet.GetSheetType() != TSheetType::Worksheet || sheet.HasAutoFilter()) continue;
        const auto* tables = dynamic_cast<const TSheetTables*>(sheet.Tables());
        if (!tables) continue;
        for (std::int32_t t = 0; t < tables->Tables.Count(); ++t) {
            const TXlsxAutoFilter* filter = tables->Tables.GetItem(t).AutoFilter.get();
            // An unusable range moves on to the sheet's next table.
            if (!filter || !filter->Range.Valid || filter->Range.Top < 0 || filter->Range.Left < 0) continue;
            // Made before the sheet changes, so that undoing needs no room of its own.
            TAdded added;
            added.Sheet = &sheet;
            added.SheetIndex = i;
            added.OldFilterMode = sheet.SortAndFilter().FilterMode;
            if (const TNameRecord* old = FGlobals.Names().FindName(i, TableFilterDatabaseName))
                added.OldName.reset(TNameRecord::Create(TableFilterDatabaseName, i, old->GetOptions(),
                                                        old->GetFormulaBytes(), old->GetTokenSize())
                                        .release());
            // Recorded before the change, so a throw from SetAutoFilterRange still finds the entry
            // to undo.
            FAdded.push_back(std::move(added));
            sheet.SetAutoFilterRange(i, filter->Range);
            if (!sheet.HasAutoFilter())
                FAdded.pop_back();
            else
                AddTableFilterCriteria(sheet, *filter);
            // A sheet holds one autofilter, so the first table with a usable range ends the
            // search.
            break;
        }
    }
}

// Runs from the destructor and during failure handling, hence noexcept. The name's index is looked
// up afresh for each entry, since Delete can shift the others.
void TTableFiltersForXls::Restore() noexcept {
    TNameRecordList& names = FGlobals.Names();
    for (auto it = FAdded.rbegin(); it != FAdded.rend(); ++it) {
        it->Sheet->RemoveAutoFilter();
        it->Sheet->SortAndFilter().FilterMode = it->OldFilterMode;
        const std::int32_t index = names.IndexOfName(it->SheetIndex, TableFilterDatabaseName);
        if (index < 0) continue;
        if (it->OldName)
            names.SetItem(index, std::move(it->OldName));
        else
            names.Delete(index);
    }
    FAdded.clear();
}

} // namespace sorvelin::engine
