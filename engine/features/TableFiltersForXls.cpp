#include "engine/features/TableFiltersForXls.h"

#include <string>

#include "engine/features/XlsxTableList.h"
#include "engine/formulas/XlsNamedRange.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetList.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {
const std::u16string TableFilterDatabaseName(1, TBuiltInName::FilterDatabase);
} // namespace

TTableFiltersForXls::TTableFiltersForXls(TSheetList& sheets, TWorkbookGlobals& globals) : FGlobals(globals) {
    for (std::int32_t i = 0; i < sheets.Count(); ++i) {
        TSheet& sheet = sheets.GetItem(i);
        if (sheet.GetSheetType() != TSheetType::Worksheet || sheet.HasAutoFilter()) continue;
        const auto* tables = dynamic_cast<const TSheetTables*>(sheet.Tables());
        if (!tables) continue;
        for (std::int32_t t = 0; t < tables->Tables.Count(); ++t) {
            const TXlsxAutoFilter* filter = tables->Tables.GetItem(t).AutoFilter.get();
            if (!filter || !filter->Range.Valid || filter->Range.Top < 0 || filter->Range.Left < 0) continue;
            TAdded added;
            added.Sheet = &sheet;
            added.SheetIndex = i;
            if (const TNameRecord* old = globals.Names().FindName(i, TableFilterDatabaseName)) {
                added.HadName = true;
                added.OldOptions = old->GetOptions();
                added.OldTokenSize = old->GetTokenSize();
                added.OldFormula = old->GetFormulaBytes();
            }
            sheet.SetAutoFilterRange(i, filter->Range);
            if (!sheet.HasAutoFilter()) break;
            FAdded.push_back(std::move(added));
            break;
        }
    }
}

TTableFiltersForXls::~TTableFiltersForXls() {
    TNameRecordList& names = FGlobals.Names();
    for (auto it = FAdded.rbegin(); it != FAdded.rend(); ++it) {
        it->Sheet->RemoveAutoFilter();
        const std::int32_t index = names.IndexOfName(it->SheetIndex, TableFilterDatabaseName);
        if (index < 0) continue;
        if (it->HadName)
            names.AddName(TableFilterDatabaseName, it->SheetIndex, it->OldOptions, it->OldFormula, it->OldTokenSize);
        else
            names.Delete(index);
    }
}

} // namespace sorvelin::engine
