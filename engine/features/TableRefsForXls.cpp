/*
 * Rewrites formulas in place so that table references without a table name carry the name of the
 * table whose cells hold them, and later puts the old token lists back. The constructor walks the
 * tables of each sheet in NameSheets, which asks WithTableNamed for a changed copy of a formula's
 * tokens and records the formula with its old tokens in FNamed. Restore plays that list back. The
 * formula pointers in it are not owned, so the formula records must stay alive until then.
 */
#include "engine/features/TableRefsForXls.h"

#include <algorithm>
#include <string>

#include "engine/features/XlsxTable.h"
#include "engine/features/XlsxTableList.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/foundation/FirstError.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/BaseRowColRecordList.h"
#include "engine/model/CellList.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"

namespace sorvelin::engine {

namespace {

// A null token or one of another kind gives false, because the cast yields null. A reference with
// an extern sheet of 0 or more is left alone even when its table name is empty.
bool IsNamelessTableRef(const TBaseParsedToken* token) {
    const auto* structRef = dynamic_cast<const TStructRefToken*>(token);
    return structRef && structRef->GetExternSheet() < 0 && structRef->TableName().empty();
}

// The formula with every nameless table reference naming the table; null when it has none.
std::unique_ptr<TParsedTokenList> WithTableNamed(IFormulaWorkbook* workbook, const TParsedTokenList& tokens,
                                                 const std::u16string& table) {
    bool any = false;
    // Looks before copying, so a formula without such a reference costs no new token list.
    for (std::int32_t i = 0; i < tokens.Count() && !any; ++i)
        any = IsNamelessTableRef(tokens.GetToken(i));
    if (!any) return nullptr;
    std::vector<TTokenPtr> result;
    result.reserve(static_cast<std::size_t>(tokens.Count()));
    for (std::int32_t i = 0; i < tokens.Count(); ++i) {
        TBaseParsedToken* token = tokens.GetToken(i);
        if (IsNamelessTableRef(token))
            result.push_back(TTokenPtr(
                TStructRefToken::CreateFromArgs(workbook, static_cast<TStructRefToken*>(token)->Args(), table, -1)
                    .release()));
        else
            result.push_back(token->CloneIfNeeded());
    }
    return std::make_unique<TParsedTokenList>(std::move(result));
}

} // namespace

TTableRefsForXls::TTableRefsForXls(TSheetList& sheets, IFormulaWorkbook* workbook) {
    if (!workbook) return;
    // If NameSheets throws, the destructor of this half-built object does not run, so the formulas
    // changed so far have to be undone here.
    RunUndoingOnFailure([&] { NameSheets(sheets, workbook); }, [this] { Restore(); });
}

TTableRefsForXls::~TTableRefsForXls() {
    Restore();
}

void TTableRefsForXls::NameSheets(TSheetList& sheets, IFormulaWorkbook* workbook) {
    for (std::int32_t s = 0; s < sheets.Count(); ++s) {
        TSheet& sheet = sheets.GetItem(s);
        const auto* tables = dynamic_cast<const TSheetTables*>(sheet.Tables());
        if (!tables) continue;
        TCellList& cells = sheet.Cells();
        for (std::int32_t t = 0; t < tables->Tables.Count(); ++t) {
            const TXlsxTable& table = tables->Tables.GetItem(t);
            if (table.DisplayName.empty() || table.FirstRow < 0 || table.FirstCol < 0) continue;
            // Cuts the table to the rows the cell list has: with LastRow 99 and a count of 10, the
            // walk ends at row 9.
            const std::int32_t lastRow = std::min(table.LastRow, cells.GetCount() - 1);
            for (std::int32_t r = table.FirstRow; r <= lastRow; ++r) {
                TCellAndRowRecordList* row = cells.GetRowList(r);
                if (!row) continue;
                for (std::int32_t i = 0; i < row->Count(); ++i) {
                    const std::int32_t col = row->GetCell(i).GetCol();
                    if (col < table.FirstCol || col > table.LastCol) continue;
                    TFormulaRecord* formula = row->GetCell(i).AsFormulaRecord();
                    if (!formula) continue;
                    std::unique_ptr<TParsedTokenList> temp;
                    const TParsedTokenList* tokens = formula->LendTokens(temp);
                    if (!tokens) continue;
                    std::unique_ptr<TParsedTokenList> named = WithTableNamed(workbook, *tokens, table.DisplayName);
                    if (!named) continue;
                    // The old tokens are kept before the formula changes, so that undoing needs no room of its own.
                    TNamed entry;
                    entry.Formula = formula;
                    // A list handed over in temp is already ours and can be moved; otherwise the
                    // tokens are only lent, so a clone is kept.
                    entry.Old = temp ? std::move(temp) : tokens->Clone(false, nullptr);
                    FNamed.push_back(std::move(entry));
                    formula->SetTokens(std::move(named));
                }
            }
        }
    }
}

void TTableRefsForXls::Restore() noexcept {
    for (auto it = FNamed.rbegin(); it != FNamed.rend(); ++it)
        it->Formula->SetTokens(std::move(it->Old));
    // The empty list makes a second call do nothing, as when the destructor follows an explicit
    // Restore.
    FNamed.clear();
}

} // namespace sorvelin::engine
