/*
 * Builds worksheet tables from definitions and cells, copies them, and keeps their ranges, columns
 * and column formulas in step with inserted, deleted and moved cells. Creation sets the names and
 * the range first, then LoadFromSheet reads the header and totals cells of that range into the
 * columns. Bounds are 0-based, while table definitions use 1-based ranges. Column formulas are
 * kept relative to the table's first data cell, so the methods that adjust them derive that cell
 * from FirstRow, HeaderRowCount and FirstCol at the time of the call. Range changes and formula
 * changes are separate calls.
 */
#include "engine/features/XlsxTable.h"

#include <algorithm>
#include <unordered_map>

#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/CellFunctionData.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/TextUtils.h"
#include "engine/foundation/XlsNamedRange.h"
#include "engine/model/CellList.h"
#include "engine/model/DeletedRanges.h"
#include "engine/model/FormulaRecord.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/SheetFeatures.h"

namespace sorvelin::engine {

// ---- formulas, XML properties, style ----

TTableTotalFormula::TTableTotalFormula() = default;
TTableTotalFormula::~TTableTotalFormula() = default;

// A missing token list and one without tokens count the same.
bool TTableTotalFormula::IsEmpty() const {
    return !Formula || Formula->Count() == 0;
}

// The tokens are copied through CopyFormulaFor with sheetInfo, so that they suit the sheet the
// copy goes to; the array flag goes along unchanged.
std::unique_ptr<TTableTotalFormula> TTableTotalFormula::Copy(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TTableTotalFormula>();
    copy->Formula = CopyFormulaFor(Formula.get(), sheetInfo);
    copy->IsArray = IsArray;
    return copy;
}

std::unique_ptr<TTableColumnXmlProp> TTableColumnXmlProp::Copy() const {
    auto copy = std::make_unique<TTableColumnXmlProp>();
    copy->Denormalized = Denormalized;
    copy->FutureStorage = CloneFutureStorage(FutureStorage.get());
    copy->MapId = MapId;
    copy->XmlDataType = XmlDataType;
    copy->XPath = XPath;
    return copy;
}

// The values are matched by position, so their order has to follow TTableStyle; two swapped Show
// flags could go unnoticed.
TTableStyle TTableStyleInfo::ToTableStyle() const {
    return {Name, ShowColumnStripes, ShowFirstColumn, ShowLastColumn, ShowRowStripes};
}

std::unique_ptr<TTableStyleInfo> TTableStyleInfo::FromTableStyle(const TTableStyle& style) {
    auto info = std::make_unique<TTableStyleInfo>();
    info->Name = style.Name;
    info->ShowColumnStripes = style.ShowColumnStripes;
    info->ShowFirstColumn = style.ShowFirstColumn;
    info->ShowLastColumn = style.ShowLastColumn;
    info->ShowRowStripes = style.ShowRowStripes;
    return info;
}

// ---- columns ----

std::unique_ptr<TXlsxTableColumn> TXlsxTableColumn::Copy(const TSheetInfo* sheetInfo) const {
    // Format indexes go through MapDxfIndex with the target's sheetInfo, while cell style names
    // are taken as they are. Id, Name and UniqueName are copied too, so a caller that puts the
    // copy into the same table has to replace them, as ArrangeInsertRange does.
    auto copy = std::make_unique<TXlsxTableColumn>();
    copy->DataCellStyle = DataCellStyle;
    copy->DataDxfId = MapDxfIndex(sheetInfo, DataDxfId);
    copy->HeaderRowCellStyle = HeaderRowCellStyle;
    copy->HeaderRowDxfId = MapDxfIndex(sheetInfo, HeaderRowDxfId);
    copy->Id = Id;
    copy->Name = Name;
    copy->QueryTableFieldId = QueryTableFieldId;
    copy->TotalsRowCellStyle = TotalsRowCellStyle;
    copy->TotalsRowDxfId = MapDxfIndex(sheetInfo, TotalsRowDxfId);
    copy->TotalsRowFunction = TotalsRowFunction;
    copy->TotalsRowLabel = TotalsRowLabel;
    copy->UniqueName = UniqueName;
    if (TotalsRowFormula) copy->TotalsRowFormula = TotalsRowFormula->Copy(sheetInfo);
    if (CalculatedColumnFormula) copy->CalculatedColumnFormula = CalculatedColumnFormula->Copy(sheetInfo);
    copy->FutureStorage = CloneFutureStorage(FutureStorage.get());
    if (XmlColumnPr) copy->XmlColumnPr = XmlColumnPr->Copy();
    return copy;
}

void TXlsxTableColumnList::Insert(std::int32_t position, std::unique_ptr<TXlsxTableColumn> column) {
    // A position outside the list is brought to the nearest end instead of raising an error.
    position = std::clamp(position, 0, Count());
    FItems.insert(FItems.begin() + position, std::move(column));
}

void TXlsxTableColumnList::DeleteRange(std::int32_t position, std::int32_t count) {
    position = std::clamp(position, 0, Count());
    // Limits the count to what follows the position: with five columns, position 3 and count 4
    // erase two.
    count = std::clamp(count, 0, Count() - position);
    FItems.erase(FItems.begin() + position, FItems.begin() + position + count);
}

TXlsxTableColumn& TXlsxTableColumnList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FItems[static_cast<std::size_t>(index)];
}

std::u16string TXlsxTableColumnList::DefaultColumnName(std::int32_t number) {
    return u"Column" + IntToStrInv(number);
}

// Finds a number that serves both as an Id and in a default name. It starts at the column count
// plus 1 and climbs past each Id and each number behind "column" in a name. Three columns with the
// Ids 1, 2 and 7, the last named Column9, give 4, then 8, then 10.
std::int32_t TXlsxTableColumnList::NextColumnId() const {
    std::int32_t next = Count() + 1;
    for (const auto& column : FItems) {
        if (column->Id >= next) next = column->Id + 1;
        std::int32_t n = 0;
        // The length test makes sure something follows the six letters, and the INT32_MAX test
        // keeps n + 1 from overflowing.
        if (StartsWithCmp(column->Name, u"column", 5) && column->Name.size() > 6 &&
            TryStrToIntInv(std::u16string_view(column->Name).substr(6), n) && n >= next && n < INT32_MAX)
            next = n + 1;
    }
    return next;
}

namespace {

// Takes 0-based indexes; TCellAddress counts from 1, hence the added ones.
std::u16string CellReference(std::int32_t row, std::int32_t col) {
    return TCellAddress::Create(row + 1, col + 1).CellRef();
}

} // namespace

// Needs the table's range, Name and header and totals counts to be set already. With rebuild the
// columns are made anew; without it the existing ones keep their other properties and only their
// names and totals are refreshed, which demands one column for each column of the range.
void TXlsxTableColumnList::LoadFromSheet(TXlsxTable& table, ITableDefinition* definition, bool rebuild,
                                         TCellList& cells) {
    const std::int32_t width = table.LastCol - table.FirstCol + 1;
    if (rebuild)
        Clear();
    else if (Count() != width)
        Raise(TEngineError::TableColumnCountMismatch, {table.Name});
    // Header texts compared without case, each with the cell that holds it.
    std::unordered_map<std::u16string, std::u16string> seen;
    for (std::int32_t c = table.FirstCol; c <= table.LastCol; ++c) {
        const std::int32_t position = c - table.FirstCol;
        std::u16string name;
        // Without a header row no cell holds the names, so they come from the definition by
        // position. If there is no definition either, the column is skipped, its totals included.
        if (table.HeaderRowCount < 1) {
            if (!definition) continue;
            if (position >= definition->GetColumnCount()) Raise(TEngineError::TableColumnCountMismatch, {table.Name});
            name = definition->GetColumnByPosition(position).Name;
        } else {
            std::int32_t xf = 0;
            TCellValue value;
            cells.GetValue(table.FirstRow, c, -1, xf, value);
            // A header cell that holds a number or nothing leaves the name empty, which raises
            // TableHeaderNotString below.
            if (value.IsString()) name = value.AsStringValue().Value();
        }
        // NameColumn
        const std::u16string ref = CellReference(table.FirstRow, c);
        if (name.empty()) Raise(TEngineError::TableHeaderNotString, {ref});
        // Names differing only in case count as duplicates: Price and PRICE share a key, and the
        // error then gives both cells.
        const std::u16string key = ToLowerInv(name);
        if (const auto it = seen.find(key); it != seen.end())
            Raise(TEngineError::TableHeadersNotUnique, {it->second, ref});
        seen.emplace(key, ref);
        TXlsxTableColumn* column = nullptr;
        if (rebuild) {
            auto made = std::make_unique<TXlsxTableColumn>();
            // Rebuilt columns are numbered from 1 by position, whatever Ids they had before.
            made->Id = position + 1;
            column = made.get();
            Add(std::move(made));
        } else {
            column = &GetItem(position);
        }
        // The name has to be set before the totals are read, because SetTotalsFormula compares the
        // formula's column reference with it.
        column->Name = name;
        // The totals row.
        if (table.TotalsShownCount() > 0) {
            // The totals row is the last row of the range. A formula cell is turned into a
            // function or a custom formula; a plain value becomes the label and clears both of
            // those.
            const TCell cell = cells.GetCell(table.LastRow, c);
            if (const TFormulaRecord* formula = cell.AsFormulaRecord(); formula && formula->GetTokens()) {
                table.SetTotalsFormula(*column, *formula->GetTokens());
            } else {
                std::int32_t xf = 0;
                TCellValue value;
                cells.GetValue(table.LastRow, c, -1, xf, value);
                column->TotalsRowLabel = CellValueToText(value);
                column->TotalsRowFunction = TTotalsRowFunction::None;
                column->TotalsRowFormula.reset();
            }
        }
    }
}

// ---- table ----

TXlsxTable::TXlsxTable() = default;
TXlsxTable::~TXlsxTable() = default;

// Changes the four bounds alone. The columns and the filter range are not adapted, so the caller
// has to bring them in line.
void TXlsxTable::SetRange(const TXlsCellRange& range) {
    FirstRow = range.Top;
    LastRow = range.Bottom;
    FirstCol = range.Left;
    LastCol = range.Right;
}

TXlsCellRange TXlsxTable::GetRange() const {
    return TXlsCellRange::Create(FirstRow, FirstCol, LastRow, LastCol);
}

bool TXlsxTable::LiesInside(const TXlsCellRange& range) const {
    return FirstRow >= range.Top && LastRow <= range.Bottom && FirstCol >= range.Left && LastCol <= range.Right;
}

// Gives the definition the DisplayName and a 1-based range. A filter is reported only if its range
// is valid, and each column is passed on with its name and Id.
std::shared_ptr<TTableDefinition> TXlsxTable::ToTableDefinition() const {
    auto definition = CreateTableDefinition();
    definition->Name = DisplayName;
    definition->Range = GetRange().ToOneBased();
    definition->Comment = Comment;
    if (StyleInfo) definition->Style = StyleInfo->ToTableStyle();
    definition->HasHeaderRow = HeaderRowCount > 0;
    definition->HasTotalsRow = TotalsRowCount > 0;
    definition->HasAutoFilter = AutoFilter && AutoFilter->Range.Valid;
    for (std::int32_t i = 0; i < Columns.Count(); ++i)
        definition->AddColumn({Columns.GetItem(i).Name, Columns.GetItem(i).Id});
    return definition;
}

// A table name has to pass the rules for defined names and must not be a built-in one. Whether
// another table already has the name is not checked here.
void ValidateTableName(std::u16string_view name) {
    bool builtIn = false;
    if (!TXlsNamedRange::IsValidName(name, builtIn) || builtIn)
        Raise(TEngineError::TableNameInvalid, {std::u16string(name)});
}

namespace {

// Takes over everything but the name and the columns, which the callers deal with. It has to run
// before LoadFromSheet, which reads the range and the row counts set here.
void ApplyDefinition(TXlsxTable& table, const TTableDefinition& definition) {
    table.SetRange(definition.Range.ToZeroBased());
    table.Comment = definition.Comment;
    table.StyleInfo = TTableStyleInfo::FromTableStyle(definition.Style);
    table.HeaderRowCount = definition.HasHeaderRow ? 1 : 0;
    table.TotalsRowCount = definition.HasTotalsRow ? 1 : 0;
    table.TotalsRowShown = definition.HasTotalsRow;
    // The filter is made anew or dropped, so filter conditions set earlier do not survive.
    table.AutoFilter.reset();
    if (definition.HasAutoFilter) {
        table.AutoFilter = std::make_unique<TXlsxAutoFilter>();
        TXlsCellRange range = table.GetRange();
        // The totals row is not filtered: a table on rows 0 to 10 with totals gets a filter on
        // rows 0 to 9.
        if (definition.HasTotalsRow) --range.Bottom;
        range.Valid = true;
        table.AutoFilter->Range = range;
    }
}

} // namespace

std::unique_ptr<TXlsxTable> TXlsxTable::CreateFromDefinition(const TTableDefinition& definition, std::int32_t newId,
                                                             const TGuid& sheetGuid, TCellList& cells) {
    // Checked first, so that a bad name raises before anything is built.
    ValidateTableName(definition.Name);
    auto table = std::make_unique<TXlsxTable>();
    table->DisplayName = definition.Name;
    // Name must be in place before the columns load, as SetTotalsFormula compares it with the
    // table named in a totals formula.
    table->Name = definition.Name;
    table->Id = newId;
    table->SheetGuid = sheetGuid;
    ApplyDefinition(*table, definition);
    // LoadFromSheet takes a non-const pointer, but only asks the definition for its column count
    // and its columns.
    auto& def = const_cast<TTableDefinition&>(definition);
    table->Columns.LoadFromSheet(*table, &def, true, cells);
    return table;
}

// The table keeps its Name, DisplayName and Id; the name in the definition is not applied. Since
// the columns are rebuilt, they hold only what LoadFromSheet fills in, so earlier column formats
// and calculated column formulas are gone.
void TXlsxTable::UpdateFromDefinition(const TTableDefinition& definition, TCellList& cells) {
    ApplyDefinition(*this, definition);
    auto& def = const_cast<TTableDefinition&>(definition);
    Columns.LoadFromSheet(*this, &def, true, cells);
}

// Offsets may be negative and are not checked against the grid. The copy has the same Id, names
// and SheetGuid as its source, so a caller that needs others must set them afterwards;
// CopiedFromName remembers the source's DisplayName.
std::unique_ptr<TXlsxTable> TXlsxTable::Copy(std::int32_t rowOffset, std::int32_t colOffset,
                                             const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TXlsxTable>();
    copy->FirstRow = FirstRow + rowOffset;
    copy->LastRow = LastRow + rowOffset;
    copy->FirstCol = FirstCol + colOffset;
    copy->LastCol = LastCol + colOffset;
    copy->Comment = Comment;
    copy->Id = Id;
    copy->DisplayName = DisplayName;
    copy->Name = Name;
    copy->CopiedFromName = DisplayName;
    copy->TableType = TableType;
    copy->HeaderRowCount = HeaderRowCount;
    copy->InsertRow = InsertRow;
    copy->InsertRowShift = InsertRowShift;
    copy->TotalsRowCount = TotalsRowCount;
    copy->TotalsRowShown = TotalsRowShown;
    copy->Published = Published;
    copy->HeaderRowDxfId = MapDxfIndex(sheetInfo, HeaderRowDxfId);
    copy->DataDxfId = MapDxfIndex(sheetInfo, DataDxfId);
    copy->TotalsRowDxfId = MapDxfIndex(sheetInfo, TotalsRowDxfId);
    copy->HeaderRowBorderDxfId = MapDxfIndex(sheetInfo, HeaderRowBorderDxfId);
    copy->TableBorderDxfId = MapDxfIndex(sheetInfo, TableBorderDxfId);
    copy->TotalsRowBorderDxfId = MapDxfIndex(sheetInfo, TotalsRowBorderDxfId);
    copy->HeaderRowCellStyle = HeaderRowCellStyle;
    copy->DataCellStyle = DataCellStyle;
    copy->TotalsRowCellStyle = TotalsRowCellStyle;
    copy->ConnectionId = ConnectionId;
    copy->FutureStorage = CloneFutureStorage(FutureStorage.get());
    for (std::int32_t i = 0; i < Columns.Count(); ++i)
        copy->Columns.Add(Columns.GetItem(i).Copy(sheetInfo));
    // The columns' formulas are kept from the first data cell: a copy placed elsewhere moves their
    // relative parts as a copied cell's, the absolute ones stay.
    if (rowOffset != 0 || colOffset != 0) {
        // The first data row of the source, not of the copy, because the copied tokens still
        // relate to the source. With FirstRow 4 and one header row it is 5. The insert counts
        // passed below are 0, so only the offsets take effect.
        const std::int32_t row = FirstRow + std::max(0, HeaderRowCount);
        const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
        for (std::int32_t i = 0; i < copy->Columns.Count(); ++i) {
            TXlsxTableColumn& column = copy->Columns.GetItem(i);
            for (TTableTotalFormula* formula : {column.TotalsRowFormula.get(), column.CalculatedColumnFormula.get()})
                if (formula && formula->Formula)
                    TTokenManipulator::ArrangeInsertRange(*formula->Formula, GetRange(), row, FirstCol, 0, 0, rowOffset,
                                                          colOffset, arrange, true);
        }
    }
    if (StyleInfo) copy->StyleInfo = std::make_unique<TTableStyleInfo>(*StyleInfo);
    // CloneOffset shifts the filter by the same offsets, which keeps it over the copied cells.
    if (AutoFilter) copy->AutoFilter = AutoFilter->CloneOffset(rowOffset, colOffset);
    // The sort names the cells it sorted: a copy elsewhere has not been sorted.
    if (SortState && rowOffset == 0 && colOffset == 0) {
        copy->SortState = std::make_unique<TXlsxSortState>();
        copy->SortState->Xml = SortState->Xml;
    }
    if (QueryTable) copy->QueryTable = std::make_unique<TXlsxQueryTable>(QueryTable->Xml);
    copy->SheetGuid = SheetGuid;
    return copy;
}

namespace {

// One bound of a table for rows or columns inserted (count > 0) or deleted (count < 0) from `at` on.
void MoveBound(std::int32_t& bound, std::int32_t at, std::int64_t count, bool isLast, std::int32_t limit) {
    // On an insertion a bound at or behind the insertion point moves on, silently capped at the
    // limit. Inserting at a table's first row thus shifts the whole table, and inserting just
    // below its last row leaves it unchanged.
    if (count > 0) {
        if (bound >= at) bound = static_cast<std::int32_t>(std::min<std::int64_t>(bound + count, limit));
        return;
    }
    // The last deleted index: three rows deleted from 5 (count -3) end at 7. A bound of 10 then
    // becomes 7. A bound of 6 lies in the gap and becomes 5 as a first row but 4 as a last row, so
    // a table deleted whole ends with last one below first.
    const std::int64_t deletedEnd = at - count - 1;
    if (bound > deletedEnd)
        bound = static_cast<std::int32_t>(bound + count);
    else if (bound >= at)
        bound = isLast ? at - 1 : at;
}

} // namespace

// Bounds move along an axis only if the block covers the table completely across the other one.
// The columns are then fitted to the new width.
void TXlsxTable::ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount) {
    const std::int32_t oldCount = Columns.Count();
    const TXlsCellRange oldRange = GetRange();
    if (rowCount != 0 && FirstCol >= block.Left && LastCol <= block.Right) {
        // Counts are in blocks, so one insertion of a block of three rows gives 3. The product is
        // taken in 64 bits to avoid overflow.
        const std::int64_t n = static_cast<std::int64_t>(rowCount) * block.RowCount();
        MoveBound(FirstRow, block.Top, n, false, 1048575);
        MoveBound(LastRow, block.Top, n, true, 1048575);
        if (AutoFilter && AutoFilter->Range.Valid) {
            MoveBound(AutoFilter->Range.Top, block.Top, n, false, 1048575);
            MoveBound(AutoFilter->Range.Bottom, block.Top, n, true, 1048575);
        }
    }
    if (colCount != 0 && FirstRow >= block.Top && LastRow <= block.Bottom) {
        const std::int64_t n = static_cast<std::int64_t>(colCount) * block.ColCount();
        MoveBound(FirstCol, block.Left, n, false, 16383);
        MoveBound(LastCol, block.Left, n, true, 16383);
        if (AutoFilter && AutoFilter->Range.Valid) {
            // Saved before the bound changes, since MoveFilterColumns needs the old left edge
            // together with the new range.
            const std::int32_t oldLeft = AutoFilter->Range.Left;
            MoveBound(AutoFilter->Range.Left, block.Left, n, false, 16383);
            MoveBound(AutoFilter->Range.Right, block.Left, n, true, 16383);
            MoveFilterColumns(AutoFilter->FilterColumns, oldLeft, AutoFilter->Range, block.Left, n);
        }
    }
    // A sort describes the old cells, so it is dropped as soon as the range differs; a change that
    // left the bounds alone keeps it.
    if (SortState && !(GetRange() == oldRange)) SortState.reset();
    const std::int32_t width = std::max(0, LastCol - FirstCol + 1);
    // The place in the column list where the change falls, counted from the already moved
    // FirstCol. For a table on columns 2 to 6 with columns 4 and 5 deleted, width is 3, p is 2,
    // and the two list entries from 2 on are removed.
    std::int32_t p = std::clamp(block.Left - FirstCol, 0, oldCount);
    if (width < oldCount) {
        Columns.DeleteRange(p, oldCount - width);
    } else if (width > oldCount && oldCount > 0) {
        // New columns copy their left neighbour and get fresh default names.
        std::int32_t id = Columns.NextColumnId();
        while (Columns.Count() < width) {
            // From the second round on the left neighbour is the column just inserted, so all new
            // columns carry the formats and formulas of the original one.
            auto column = Columns.GetItem(std::max(0, p - 1)).Copy();
            column->Name = TXlsxTableColumnList::DefaultColumnName(id);
            column->Id = id;
            // A copied UniqueName would otherwise occur twice in the table.
            column->UniqueName.clear();
            Columns.Insert(p, std::move(column));
            ++id;
            ++p;
        }
    }
}

// Hands both kinds of column formula to the token code, so that names used only in a table are
// seen as well. Missing formulas are skipped.
void TXlsxTable::UpdateDeletedNames(IDeletedRanges& deleted) {
    for (std::int32_t i = 0; i < Columns.Count(); ++i) {
        TXlsxTableColumn& column = Columns.GetItem(i);
        if (column.TotalsRowFormula && column.TotalsRowFormula->Formula)
            TTokenManipulator::UpdateDeletedNames(*column.TotalsRowFormula->Formula, deleted);
        if (column.CalculatedColumnFormula && column.CalculatedColumnFormula->Formula)
            TTokenManipulator::UpdateDeletedNames(*column.CalculatedColumnFormula->Formula, deleted);
    }
}

namespace {

// The formulas are kept relative to the first data cell of the table.
template <typename F> void ForEachColumnFormula(TXlsxTable& table, F&& f) {
    // Worked out once from the table's present position, so it matters whether the table's own
    // range has already been moved when a caller gets here.
    const std::int32_t row = table.FirstRow + std::max(0, table.HeaderRowCount), col = table.FirstCol;
    for (std::int32_t i = 0; i < table.Columns.Count(); ++i) {
        TXlsxTableColumn& column = table.Columns.GetItem(i);
        for (TTableTotalFormula* formula : {column.TotalsRowFormula.get(), column.CalculatedColumnFormula.get()})
            if (formula && formula->Formula) {
                try {
                    f(*formula->Formula, row, col);
                } catch (const EDevuRerException& e) {
                    // Only TokenNotAdjusted is turned into an error that reports the token; other
                    // errors pass on unchanged.
                    if (e.Error() != TEngineError::TokenNotAdjusted) throw;
                    Raise(TEngineError::ConditionalFormatToken, {static_cast<std::int32_t>(e.Token())});
                }
            }
    }
}

} // namespace

// Adjusts references inside the formulas and leaves the table's bounds to ArrangeInsertRange. The
// two zeros are the copy offsets, which Copy uses in place of the counts.
void TXlsxTable::ArrangeFormulasForInsert(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                                          const TSheetInfo& sheetInfo) {
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(&sheetInfo);
    ForEachColumnFormula(*this, [&](TParsedTokenList& f, std::int32_t row, std::int32_t col) {
        TTokenManipulator::ArrangeInsertRange(f, block, row, col, rowCount, colCount, 0, 0, arrange, false);
    });
}

// The counterpart for moved cells: references follow from the block to the destination, while the
// table itself is shifted by MoveBy.
void TXlsxTable::ArrangeFormulasForMove(const TXlsCellRange& block, std::int32_t destRow, std::int32_t destCol,
                                        const TSheetInfo& sheetInfo) {
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(&sheetInfo);
    ForEachColumnFormula(*this, [&](TParsedTokenList& f, std::int32_t row, std::int32_t col) {
        TTokenManipulator::ArrangeMoveRange(f, block, row, col, destRow, destCol, arrange);
    });
}

// Shifts the table as a whole, so its width and columns stay the same. Column formulas are not
// touched here, and the new bounds are not checked against the grid.
void TXlsxTable::MoveBy(std::int32_t rowOffset, std::int32_t colOffset) {
    if (rowOffset == 0 && colOffset == 0) return;
    FirstRow += rowOffset;
    LastRow += rowOffset;
    FirstCol += colOffset;
    LastCol += colOffset;
    if (AutoFilter) AutoFilter = AutoFilter->CloneOffset(rowOffset, colOffset);
    // The sort names the cells it sorted by their place.
    SortState.reset();
}

// Decides whether a totals formula can be kept as one of the listed functions or has to be stored
// as it is. It starts from Custom, so a formula that fails any test below ends up stored.
void TXlsxTable::SetTotalsFormula(TXlsxTableColumn& column, const TParsedTokenList& tokens) const {
    column.TotalsRowFormula.reset();
    column.TotalsRowFunction = TTotalsRowFunction::Custom;
    // Operands come before the function in the token list, so a match is a number, a structured
    // reference and the function, in that order.
    if (tokens.Count() == 3) {
        auto* function = dynamic_cast<TBaseFunctionToken*>(tokens.GetToken(2));
        auto* structRef = AsStructRefToken(tokens.GetToken(1));
        auto* number = dynamic_cast<TIntDataToken*>(tokens.GetToken(0));
        // The reference must stay in this workbook and name either no table or this one. A failed
        // cast gives null and fails the test.
        if (function && function->GetFuncData().Id == 344 && structRef && number && structRef->GetExternSheet() < 0 &&
            (structRef->TableName().empty() || structRef->TableName() == Name)) {
            const TStructRefArgs& args = structRef->Args();
            // The reference must be to exactly this column: no flags, no second column, and the
            // same name including case.
            const bool ownColumn =
                args.Flags == 0 && args.LastColumnName.empty() && args.FirstColumnName == column.Name;
            const auto v = static_cast<std::int32_t>(number->GetValue());
            // With 109 and a reference to the own column the function becomes Sum and no formula
            // is stored. A 9 is below the range and 106 has no case, so both stay Custom.
            if (ownColumn && v >= 100 && v < 200) {
                switch (v) {
                case 101:
                    column.TotalsRowFunction = TTotalsRowFunction::Average;
                    break;
                case 102:
                    column.TotalsRowFunction = TTotalsRowFunction::CountNums;
                    break;
                case 103:
                    column.TotalsRowFunction = TTotalsRowFunction::Count;
                    break;
                case 104:
                    column.TotalsRowFunction = TTotalsRowFunction::Max;
                    break;
                case 105:
                    column.TotalsRowFunction = TTotalsRowFunction::Min;
                    break;
                case 107:
                    column.TotalsRowFunction = TTotalsRowFunction::StdDev;
                    break;
                case 109:
                    column.TotalsRowFunction = TTotalsRowFunction::Sum;
                    break;
                case 110:
                    column.TotalsRowFunction = TTotalsRowFunction::Var;
                    break;
                default:
                    break;
                }
            }
        }
    }
    if (column.TotalsRowFunction == TTotalsRowFunction::Custom) {
        column.TotalsRowFormula = std::make_unique<TTableTotalFormula>();
        // The column gets its own copy of the tokens, because the ones passed in belong to the
        // cell's formula record.
        column.TotalsRowFormula->Formula = tokens.Clone(false, nullptr);
        column.TotalsRowFormula->IsArray = tokens.IsExpOnly();
    }
}

} // namespace sorvelin::engine
