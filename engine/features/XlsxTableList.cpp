/*
 * Keeps the tables of each sheet and a workbook-wide register that finds them by lower-cased name.
 * A sheet's list owns its tables, while the register holds bare pointers to them, so a table's
 * name leaves the register before the table is destroyed. Insertions, deletions and moves first
 * adjust the formulas inside the tables, then the tables' ranges, then the pivot table locations.
 * Copies are built aside, given a name free among tables and defined names, and joined to the list
 * at the end. The workbook-level holder passes the same sheet changes on to its pivot cache lists.
 */
#include "engine/features/XlsxTableList.h"

#include <algorithm>
#include <cctype>

#include "engine/features/TableStyleFormat.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/TextUtils.h"
#include "engine/model/DeletedRanges.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

// The block a deletion removes: the counts are copies of the block's height and width.
TPivotChange ChangeOf(std::u16string_view sheetName, const TXlsCellRange& block, std::int32_t rowCount,
                      std::int32_t colCount, bool ownSheet) {
    TPivotChange change;
    change.Block = block;
    // With a block of rows 4 to 5 and rowCount -3, Bottom becomes 4 + 3 * 2 - 1 = 9, so the six
    // rows 4 to 9 go. Zero or positive counts leave the block as given.
    if (rowCount < 0) change.Block.Bottom = block.Top + (-rowCount) * block.RowCount() - 1;
    if (colCount < 0) change.Block.Right = block.Left + (-colCount) * block.ColCount() - 1;
    change.SheetName = std::u16string(sheetName);
    change.OwnSheet = ownSheet;
    return change;
}

// A name without its trailing digits, and those digits as a number (1 without digits, 0 for an empty name).
void SplitName(std::u16string_view name, std::u16string& base, std::int64_t& number) {
    // Only ASCII digits at the end count: "Table12" gives "Table" and 12, "Q1Sales" stays whole
    // with 1, and "2024" gives an empty base with 2024.
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] >= u'0' && name[end - 1] <= u'9')
        --end;
    base = std::u16string(name.substr(0, end));
    if (name.empty()) {
        number = 0;
        return;
    }
    if (end == name.size()) {
        // A plain name stands for number 1, so the next name after "Table" is "Table2" and not
        // "Table1".
        number = 1;
        return;
    }
    // The limit is tested before each multiplication, so number * 10 + 9 still fits into 64 bits.
    number = 0;
    for (std::size_t i = end; i < name.size(); ++i) {
        // A run too long for 64 bits is a conversion error, as any number text that does not fit.
        if (number > (INT64_MAX - 9) / 10)
            throw EDevuRerException(TEngineError::NameNotAnInteger,
                                    FormatMessage(TEngineError::NameNotAnInteger, {std::u16string(name)}));
        number = number * 10 + (name[i] - u'0');
    }
}

// A defined name of the workbook takes a table name too.
TTableNameChecker DefinedNameChecker(TWorkbookGlobals* globals) {
    // The checker keeps a bare pointer to the name list and must not outlive the workbook globals.
    // Without globals it reports no name as taken.
    TNameRecordList* names = globals ? &globals->Names() : nullptr;
    return [names](std::u16string_view name) { return names && names->IndexOfName(-1, name) >= 0; };
}

} // namespace

// ---- register ----

std::u16string TXlsxTableCache::GetUniqueName(std::u16string_view name, const TTableNameChecker& checker) const {
    // Runs at most twice: a registered candidate returns from the first branch, and a candidate
    // that clashes only with a defined name gets a suffix and goes round again just when that new
    // name is registered.
    std::u16string candidate(name);
    while (true) {
        if (Contains(candidate)) {
            std::u16string base;
            std::int64_t max = 0;
            SplitName(candidate, base, max);
            const std::u16string lowerBase = ToLowerInv(base);
            // Looks for the highest number in use with this base, so gaps are not filled: with
            // "Sales" and "Sales7" registered, asking for "Sales" gives "Sales8". The keys are
            // lower case already, so only the wanted base needs lowering, and the result keeps the
            // caller's spelling.
            for (const auto& [key, table] : FTables) {
                std::u16string otherBase;
                std::int64_t number = 0;
                SplitName(key, otherBase, number);
                if (otherBase == lowerBase && number > max) max = number;
            }
            // Goes on until a name is free in both.
            while (Contains(base + IntToStrInv(max + 1)) || (checker && checker(base + IntToStrInv(max + 1))))
                ++max;
            return base + IntToStrInv(max + 1);
        }
        if (!checker || !checker(candidate)) return candidate;
        // Here the number is appended to the whole name, digits included: when "Rate2" is a
        // defined name, "Rate21" is tried first, then "Rate22".
        std::int64_t k = 0;
        while (checker(std::u16string(name) + IntToStrInv(k + 1)))
            ++k;
        candidate = std::u16string(name) + IntToStrInv(k + 1);
        if (!Contains(candidate)) return candidate;
    }
}

// The table itself is changed: both its names become the unique one, which can differ from what
// the caller set. The register does not take ownership, so the table must stay at its address
// until it is removed.
void TXlsxTableCache::Add(TXlsxTable& table, const TTableNameChecker& checker) {
    table.DisplayName = GetUniqueName(table.DisplayName, checker);
    table.Name = table.DisplayName;
    const std::u16string key = ToLowerInv(table.DisplayName);
    if (FTables.count(key)) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    FTables.emplace(key, &table);
    // The highest id only grows here, and a table with the default id of -1 does not lower it.
    MaxId = std::max(MaxId, table.Id);
}

// Drops only the entry; the table lives on with its owner. A missing name is an error, so callers
// that are not sure test for the entry first.
void TXlsxTableCache::Remove(std::u16string_view name) {
    const auto it = FTables.find(ToLowerInv(name));
    if (it == FTables.end()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    FTables.erase(it);
}

bool TXlsxTableCache::Contains(std::u16string_view name) const {
    return FTables.count(ToLowerInv(name)) != 0;
}

// Letter case does not matter, and an unknown name gives null instead of an error.
TXlsxTable* TXlsxTableCache::TryGet(std::u16string_view name) const {
    const auto it = FTables.find(ToLowerInv(name));
    return it == FTables.end() ? nullptr : it->second;
}

const TGuid& TXlsxTableCache::GetTableSheetGuid(std::u16string_view name) const {
    const TXlsxTable* table = TryGet(name);
    if (!table) Raise(TEngineError::TableNotFound, {std::u16string(name)});
    return table->SheetGuid;
}

// newName is read and written: the caller gets back the name the table really received, which may
// have a number added.
void TXlsxTableCache::Rename(std::u16string_view oldName, std::u16string& newName, const TTableNameChecker& checker) {
    TXlsxTable* table = TryGet(oldName);
    if (!table) Raise(TEngineError::TableNotFound, {std::u16string(oldName)});
    // The old entry goes first so that the table does not clash with itself: renaming "Sales" to
    // "SALES" keeps "SALES" and does not turn it into "SALES2".
    Remove(oldName);
    newName = GetUniqueName(newName, checker);
    table->Name = newName;
    table->DisplayName = newName;
    FTables.emplace(ToLowerInv(newName), table);
}

// ---- a sheet's tables ----

TXlsxTable& TXlsxTableList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FTables[static_cast<std::size_t>(index)];
}

TXlsxTable* TXlsxTableList::GetTableAtCell(std::int32_t row, std::int32_t col) const {
    // The first hit is enough because tables on a sheet do not overlap.
    for (const auto& table : FTables)
        if (table->ContainsCell(row, col)) return table.get();
    return nullptr;
}

std::u16string TXlsxTableList::GetTableNameAtCell(std::int32_t row, std::int32_t col) const {
    const TXlsxTable* table = GetTableAtCell(row, col);
    return table ? table->Name : std::u16string();
}

void TXlsxTableList::ClearAndUnregister(TXlsxTableCache& cache) {
    // Unregistering comes before clear(), which destroys the tables the register points to. The
    // test is needed because Remove throws for a name that is not registered.
    for (const auto& table : FTables)
        if (cache.Contains(table->DisplayName)) cache.Remove(table->DisplayName);
    FTables.clear();
}

void TXlsxTableList::DeleteAt(std::int32_t index, TXlsxTableCache& cache) {
    TXlsxTable& table = GetItem(index);
    // The entry is removed only if it points to this very table; another table registered under
    // the same name keeps its entry. The erase that follows destroys the table, so the order
    // matters.
    if (cache.TryGet(table.DisplayName) == &table) cache.Remove(table.DisplayName);
    FTables.erase(FTables.begin() + index);
}

void TXlsxTableList::DeleteByName(std::u16string_view name, TXlsxTableCache& cache) {
    // The name must match exactly, including letter case, although the register ignores case. The
    // loop ends right after DeleteAt because the indexes have shifted by then.
    for (std::int32_t i = 0; i < Count(); ++i)
        if (FTables[static_cast<std::size_t>(i)]->DisplayName == name) {
            DeleteAt(i, cache);
            return;
        }
    Raise(TEngineError::TableNotFound, {std::u16string(name)});
}

// Changes only the strings in the table. The register still has the old key afterwards, so the
// caller has to rename there as well.
void TXlsxTableList::SetNames(std::u16string_view oldName, std::u16string_view newName) {
    for (const auto& table : FTables)
        if (StringEquals(table->DisplayName, oldName, 5)) {
            table->Name = std::u16string(newName);
            table->DisplayName = std::u16string(newName);
            return;
        }
    Raise(TEngineError::TableNotFound, {std::u16string(oldName)});
}

void TXlsxTableList::Rename(std::u16string_view oldName, std::u16string& newName, const TTableNameChecker& checker,
                            TXlsxTableCache& cache) {
    if (!StringEquals(oldName, newName, 5)) ValidateTableName(newName);
    // oldName may be a view of the table's own DisplayName, which SetNames overwrites, so the text
    // is copied before it is needed again for the register.
    const std::u16string old(oldName);
    // If this list has no such table, the error comes from here, before the register has been
    // touched.
    SetNames(old, newName);
    // The register finds the table under its old key and may make the new name unique.
    cache.Rename(old, newName, checker);
}

// Gives the name of the first table copied from the named one, or the name itself when this sheet
// has no such copy.
std::u16string TXlsxTableList::MapCopiedName(std::u16string_view name) const {
    for (const auto& table : FTables)
        if (table->CopiedFromName == name) return table->DisplayName;
    return std::u16string(name);
}

std::u16string TXlsxTableList::MapCopiedNameInRange(std::u16string_view name, const TXlsCellRange& range) const {
    // Only the table's top left cell is tested, so a copy that starts in the range but reaches
    // beyond it still counts.
    for (const auto& table : FTables)
        if (table->CopiedFromName == name && range.HasCell(table->FirstRow, table->FirstCol)) return table->DisplayName;
    return std::u16string(name);
}

void TXlsxTableList::CopyTable(const TXlsxTable& table, const TXlsCellRange& was, const TXlsCellRange& source,
                               std::int32_t destRow, std::int32_t destCol, std::int32_t rowCopies,
                               std::int32_t colCopies, std::int32_t insertMode, TXlsxTableCache* cache,
                               const TTableNameChecker& checker, const TGuid& sheetGuid,
                               std::vector<std::unique_ptr<TXlsxTable>>& copies) const {
    // The offsets count from where the table stood; it may have moved since.
    const std::int64_t movedRows = static_cast<std::int64_t>(was.Top) - table.FirstRow;
    // If the table stood at row 10, is now at row 15, and the block goes 20 rows down, the offset
    // is 20 + (10 - 15) = 15, and the copy lands on row 30, which is 10 + 20.
    const std::int64_t movedCols = static_cast<std::int64_t>(was.Left) - table.FirstCol;
    auto copyAt = [&](std::int64_t r, std::int64_t c) {
        r += movedRows;
        c += movedCols;
        // The sums are made in 64 bits and checked before the casts below. 1048575 and 16383 are
        // the last zero-based row and column of an xlsx sheet, so a copy that would leave the
        // sheet on either side is an error and is not cut to fit.
        if (r < INT32_MIN || r > INT32_MAX || c < INT32_MIN || c > INT32_MAX || table.LastRow + r > 1048575 ||
            table.LastCol + c > 16383 || table.FirstRow + r < 0 || table.FirstCol + c < 0)
            throw EDevuRerException(TEngineError::ArithmeticOverflow);
        auto copy = table.Copy(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c));
        // Tables never overlap: a copy landing on another table (a block copied over itself) is left out.
        if (insertMode == 0 || insertMode == 1) {
            // These two modes do not shift the sheet's tables to make room, so the destination may
            // already hold one.
            const TXlsCellRange at = copy->GetRange();
            auto overlaps = [&](const TXlsxTable& other) {
                const TXlsCellRange o = other.GetRange();
                // Both ends belong to a range: rows 1 to 5 overlap rows 5 to 8 but not rows 6 to
                // 8.
                return at.Top <= o.Bottom && o.Top <= at.Bottom && at.Left <= o.Right && o.Left <= at.Right;
            };
            // Earlier copies are tested separately because they are not in FTables yet. The source
            // table is in FTables, so a copy with offset zero is dropped here. The return leaves
            // only the lambda, and the next copy is still tried.
            if (std::any_of(FTables.begin(), FTables.end(), [&](const auto& t) { return overlaps(*t); }) ||
                std::any_of(copies.begin(), copies.end(), [&](const auto& t) { return overlaps(*t); }))
                return;
        }
        copy->SheetGuid = sheetGuid;
        // Done only after the overlap test, so a copy that is left out uses up neither a name nor
        // an id.
        if (cache) {
            cache->Add(*copy, checker);
            copy->Id = cache->NextId();
        }
        copies.push_back(std::move(copy));
    };
    // Copies land where the block's cells do: down and across at once when the destination
    // lies beside the block as well as below it (and the same for copies to the right), also
    // for whole rows (columns) placed right of column A (under row 1).
    const TXlsCellRange at = source.OffsetTo(destRow, destCol);
    // For a source of 3 rows going 8 rows down with rowCopies 2, the row offsets are 8 and 11,
    // both with the same column offset.
    const std::int64_t down = static_cast<std::int64_t>(at.Top) - source.Top;
    const std::int64_t across = static_cast<std::int64_t>(at.Left) - source.Left;
    for (std::int32_t k = 0; k < rowCopies; ++k)
        copyAt(static_cast<std::int64_t>(source.RowCount()) * k + down, across);
    for (std::int32_t k = 0; k < colCopies; ++k)
        copyAt(down, static_cast<std::int64_t>(source.ColCount()) * k + across);
}

void TXlsxTableList::InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                        std::int32_t rowCopies, std::int32_t colCopies, std::int32_t copyMode,
                                        std::int32_t insertMode, TXlsxTableCache* cache,
                                        const TTableNameChecker& checker, const TGuid& sheetGuid) {
    // The copies stay out of the list until the loop is over; otherwise the insertion would shift
    // them too, although they are already at their final place.
    std::vector<std::unique_ptr<TXlsxTable>> copies;
    for (std::int32_t i = Count() - 1; i >= 0; --i) {
        TXlsxTable& table = GetItem(i);
        // The copy is taken before the table itself is shifted below, so its present range is
        // still the one to compare with the source. With copyMode 2 tables are not copied.
        if (copyMode != 2 && table.LiesInside(source))
            CopyTable(table, table.GetRange(), source, destRow, destCol, rowCopies, colCopies, insertMode, cache,
                      checker, sheetGuid, copies);
        if (insertMode != 0 && insertMode != 1)
            table.ArrangeInsertRange(source.OffsetForInsertMode(destRow, destCol, insertMode), rowCopies, colCopies);
    }
    for (auto& copy : copies)
        FTables.push_back(std::move(copy));
}

// For use after the insertion has already shifted the tables: was holds their ranges from before,
// in list order, as Ranges() returns them.
void TXlsxTableList::CopyTablesAsTheyWere(const std::vector<TXlsCellRange>& was, const TXlsCellRange& source,
                                          std::int32_t destRow, std::int32_t destCol, std::int32_t rowCopies,
                                          std::int32_t colCopies, std::int32_t copyMode, std::int32_t insertMode,
                                          TXlsxTableCache* cache, const TTableNameChecker& checker,
                                          const TGuid& sheetGuid) {
    if (copyMode == 2) return;
    // An insertion deletes no table: the list is the one the ranges were taken from.
    if (was.size() != FTables.size()) Raise(TEngineError::InternalError);
    std::vector<std::unique_ptr<TXlsxTable>> copies;
    for (std::int32_t i = Count() - 1; i >= 0; --i) {
        const TXlsCellRange& at = was[static_cast<std::size_t>(i)];
        // The old range decides whether a table belonged to the source block; its present range
        // may lie elsewhere by now.
        if (at.Top >= source.Top && at.Bottom <= source.Bottom && at.Left >= source.Left && at.Right <= source.Right)
            CopyTable(GetItem(i), at, source, destRow, destCol, rowCopies, colCopies, insertMode, cache, checker,
                      sheetGuid, copies);
    }
    for (auto& copy : copies)
        FTables.push_back(std::move(copy));
}

std::vector<TXlsCellRange> TSheetTables::FilteredRanges() const {
    std::vector<TXlsCellRange> ranges;
    for (std::int32_t i = 0; i < Tables.Count(); ++i) {
        // A table counts only if its filter has a valid range and at least one column with
        // criteria; an autofilter that merely shows its buttons is passed over.
        const TXlsxAutoFilter* filter = Tables.GetItem(i).AutoFilter.get();
        if (!filter || !filter->Range.Valid) continue;
        const auto& columns = filter->FilterColumns;
        if (std::any_of(columns.begin(), columns.end(), [](const auto& c) { return c->HasCriteria(); }))
            ranges.push_back(filter->Range);
    }
    return ranges;
}

// Element i belongs to the table at index i, which CopyTablesAsTheyWere relies on.
std::vector<TXlsCellRange> TXlsxTableList::Ranges() const {
    std::vector<TXlsCellRange> ranges;
    for (const auto& table : FTables)
        ranges.push_back(table->GetRange());
    return ranges;
}

void TXlsxTableList::ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                                        TXlsxTableCache* cache) {
    // Goes from the end so that deleting a table does not shift the ones still to be visited.
    for (std::int32_t i = Count() - 1; i >= 0; --i) {
        TXlsxTable& table = GetItem(i);
        if ((rowCount < 0 || colCount < 0) && cache) {
            // The deleted block spans rowCount (or colCount) times the block's rows (columns).
            TXlsCellRange deleted = block;
            if (rowCount < 0) deleted.Bottom = block.Top + (-rowCount) * block.RowCount() - 1;
            if (colCount < 0) deleted.Right = block.Left + (-colCount) * block.ColCount() - 1;
            // A table wholly inside the deleted cells goes with them and frees its name; one that
            // is only partly covered is resized below.
            if (table.LiesInside(deleted)) {
                DeleteAt(i, *cache);
                continue;
            }
        }
        table.ArrangeInsertRange(block, rowCount, colCount);
    }
}

// Ownership passes to the caller, but the names stay registered. The register's pointers remain
// valid because moving a unique_ptr does not move the table.
std::vector<std::unique_ptr<TXlsxTable>> TXlsxTableList::TakeInside(const TXlsCellRange& range) {
    std::vector<std::unique_ptr<TXlsxTable>> taken;
    for (auto it = FTables.begin(); it != FTables.end();) {
        if ((*it)->LiesInside(range)) {
            taken.push_back(std::move(*it));
            it = FTables.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void TXlsxTableList::UpdateDeletedNames(IDeletedRanges& deleted) {
    for (const auto& table : FTables)
        table->UpdateDeletedNames(deleted);
}

// ---- holders ----

void TSheetTables::ArrangeInsertRange(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                                      const TSheetInfo& sheetInfo) {
    // The formulas come first, while the tables still have their ranges from before the change;
    // the next call may move, resize or delete them.
    for (std::int32_t i = 0; i < Tables.Count(); ++i)
        Tables.GetItem(i).ArrangeFormulasForInsert(block, rowCount, colCount, sheetInfo);
    Tables.ArrangeInsertRange(block, rowCount, colCount, Workbook ? &Workbook->Cache : nullptr);
    // ChangeOf has already widened the block to all the deleted cells, so any negative count
    // becomes -1: the widened block is removed once.
    PivotTables.ArrangeInsertRange(ChangeOf(u"", block, rowCount, colCount, true), rowCount < 0 ? -1 : rowCount,
                                   colCount < 0 ? -1 : colCount);
}

void TSheetTables::ArrangeMoveRange(const TXlsCellRange& block, std::int32_t row, std::int32_t col,
                                    const TSheetInfo& sheetInfo) {
    for (std::int32_t i = 0; i < Tables.Count(); ++i) {
        TXlsxTable& table = Tables.GetItem(i);
        table.ArrangeFormulasForMove(block, row, col, sheetInfo);
        // A table whose cells all move goes with them; one cut by the block stays where it is.
        if (table.LiesInside(block)) table.MoveBy(row - block.Top, col - block.Left);
    }
    TPivotChange change;
    change.Block = block;
    change.OwnSheet = true;
    PivotTables.ArrangeMoveRange(change, row, col);
}

// First half of a pair with PutBackMoved. Until then these tables are not in the list, so changes
// made to the list in between do not reach them, while their names remain taken in the register.
void TSheetTables::SetAsideInside(const TXlsCellRange& range) {
    for (auto& table : Tables.TakeInside(range))
        SetAside.push_back(std::move(table));
}

void TSheetTables::PutBackMoved(std::int32_t rowOffset, std::int32_t colOffset) {
    for (auto& table : SetAside) {
        // The tables return at the end of the list, so their indexes can differ from before. They
        // never left the register and must not be added to it again.
        table->MoveBy(rowOffset, colOffset);
        Tables.Add(std::move(table));
    }
    // The entries are null after the moves, so they have to go before the next use.
    SetAside.clear();
}

void TSheetTables::InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                      std::int32_t rowCopies, std::int32_t colCopies, std::int32_t copyMode,
                                      std::int32_t insertMode, const TSheetInfo& sheetInfo) {
    const TTableNameChecker checker = DefinedNameChecker(sheetInfo.DestGlobals);
    const TGuid guid = sheetInfo.DestSheet ? sheetInfo.DestSheet->GetGuid() : TGuid();
    if (insertMode != 0 && insertMode != 1) {
        const TXlsCellRange block = source.OffsetForInsertMode(destRow, destCol, insertMode);
        // This runs before the copies are made, so the copies start from formulas that already
        // follow the insertion.
        for (std::int32_t i = 0; i < Tables.Count(); ++i)
            Tables.GetItem(i).ArrangeFormulasForInsert(block, rowCopies, colCopies, sheetInfo);
    }
    Tables.InsertAndCopyRange(source, destRow, destCol, rowCopies, colCopies, copyMode, insertMode,
                              Workbook ? &Workbook->Cache : nullptr, checker, guid);
    if (insertMode == 0 || insertMode == 1) return;
    // The pivot tables' locations on this sheet (the caches follow through the workbook).
    TPivotChange change;
    // The block needs no widening here, as the counts are numbers of inserted copies. Pivot tables
    // are only shifted by this call, not copied.
    change.Block = source.OffsetForInsertMode(destRow, destCol, insertMode);
    change.OwnSheet = true;
    PivotTables.ArrangeInsertRange(change, rowCopies, colCopies);
}

void TSheetTables::CopyTablesAsTheyWere(const std::vector<TXlsCellRange>& was, const TXlsCellRange& source,
                                        std::int32_t destRow, std::int32_t destCol, std::int32_t rowCopies,
                                        std::int32_t colCopies, std::int32_t copyMode, std::int32_t insertMode,
                                        const TSheetInfo& sheetInfo) {
    const TTableNameChecker checker = DefinedNameChecker(sheetInfo.DestGlobals);
    const TGuid guid = sheetInfo.DestSheet ? sheetInfo.DestSheet->GetGuid() : TGuid();
    Tables.CopyTablesAsTheyWere(was, source, destRow, destCol, rowCopies, colCopies, copyMode, insertMode,
                                Workbook ? &Workbook->Cache : nullptr, checker, guid);
}

bool TSheetTables::GetCellTableFormat(std::int32_t row, std::int32_t col, const TDvrFormat& cellFormat,
                                      const TWorkbookStyles& styles, TDvrFormat& result) const {
    const TXlsxTable* table = Tables.GetTableAtCell(row, col);
    if (!table) {
        // Outside tables the result is still set, to a format with nothing in it, so the caller
        // never reads an old value.
        result = TDvrFormat::InitUnset();
        return false;
    }
    return GetTableCellFormat(*table, styles, row, col, cellFormat, result);
}

std::u16string TSheetTables::FindCopiedTable(std::u16string_view sourceName, const TXlsCellRange* within) const {
    const std::u16string name =
        within ? Tables.MapCopiedNameInRange(sourceName, *within) : Tables.MapCopiedName(sourceName);
    // An empty string means that no copy was found. For "Sales" copied as "Sales2" the answer is
    // "Sales2".
    return name == sourceName ? std::u16string() : name;
}

void TSheetTables::ForEachCopiedTable(
    const std::function<void(std::u16string_view sourceName, std::u16string_view name)>& action) const {
    for (std::int32_t i = 0; i < Tables.Count(); ++i) {
        const TXlsxTable& table = Tables.GetItem(i);
        if (!table.CopiedFromName.empty()) action(table.CopiedFromName, table.DisplayName);
    }
}

void TSheetTables::UpdateDeletedNames(IDeletedRanges& deleted) {
    Tables.UpdateDeletedNames(deleted);
}

std::unique_ptr<ISheetTables> TSheetTables::Clone(const TSheetInfo* sheetInfo) const {
    TWorkbookTables* destination = Workbook;
    // A clone into another workbook registers its tables there, creating that workbook's table
    // holder if needed; otherwise the clone shares this sheet's workbook.
    if (sheetInfo && sheetInfo->DestGlobals) destination = &EnsureWorkbookTables(sheetInfo->DestGlobals->Tables);
    auto copy = std::make_unique<TSheetTables>(destination);
    TNameRecordList* names = sheetInfo && sheetInfo->DestGlobals ? &sheetInfo->DestGlobals->Names() : nullptr;
    const TTableNameChecker checker = [names](std::u16string_view name) {
        return names && names->IndexOfName(-1, name) >= 0;
    };
    for (std::int32_t i = 0; i < Tables.Count(); ++i) {
        auto table = Tables.GetItem(i).Copy(0, 0, sheetInfo);
        if (sheetInfo && sheetInfo->DestSheet) table->SheetGuid = sheetInfo->DestSheet->GetGuid();
        if (destination) {
            // Within one workbook the original still holds its name, so the clone of "Table1"
            // becomes "Table2" if that is free. The pointer registered here stays valid when the
            // table is moved into the list below.
            destination->Cache.Add(*table, checker);
            table->Id = destination->Cache.NextId();
        }
        copy->Tables.Add(std::move(table));
    }
    PivotTables.CopyTo(copy->PivotTables);
    for (std::int32_t i = 0; i < Timelines.Count(); ++i)
        copy->Timelines.Add(std::make_unique<TTimeline>(Timelines.GetItem(i).Xml));
    return copy;
}

void TWorkbookTables::ArrangeInsertRange(std::u16string_view sheetName, const TXlsCellRange& block,
                                         std::int32_t rowCount, std::int32_t colCount) {
    // The caches belong to the workbook, so the change names its sheet and is not marked as the
    // receiver's own.
    const TPivotChange change = ChangeOf(sheetName, block, rowCount, colCount, false);
    for (TXlsxPivotCacheList* list : {&PivotCaches, &PivotCaches2010, &PivotCaches2013})
        list->ArrangeInsertRange(change, rowCount < 0 ? -1 : rowCount, colCount < 0 ? -1 : colCount);
}

void TWorkbookTables::ArrangeMoveRange(std::u16string_view sheetName, const TXlsCellRange& block, std::int32_t row,
                                       std::int32_t col) {
    // Zero counts make ChangeOf keep the block exactly as given.
    const TPivotChange change = ChangeOf(sheetName, block, 0, 0, false);
    for (TXlsxPivotCacheList* list : {&PivotCaches, &PivotCaches2010, &PivotCaches2013})
        list->ArrangeMoveRange(change, row, col);
}

void TWorkbookTables::RenameSheet(std::u16string_view oldName, std::u16string_view newName) {
    for (TXlsxPivotCacheList* list : {&PivotCaches, &PivotCaches2010, &PivotCaches2013})
        list->RenameSheet(oldName, newName);
}

void TWorkbookTables::RenameName(std::u16string_view oldName, std::u16string_view newName) {
    for (TXlsxPivotCacheList* list : {&PivotCaches, &PivotCaches2010, &PivotCaches2013})
        list->RenameName(oldName, newName);
}

void TWorkbookTables::UpdateDeletedRanges(TDeletedRanges& deleted) {
    for (TXlsxPivotCacheList* list : {&PivotCaches, &PivotCaches2010, &PivotCaches2013})
        list->UpdateDeletedRanges(deleted);
}

// Creates the tables holder on first use, and later calls return the same object. The cast is
// unchecked, so the holder may contain nothing but a TWorkbookTables.
TWorkbookTables& EnsureWorkbookTables(std::unique_ptr<IWorkbookTables>& holder) {
    if (!holder) holder = std::make_unique<TWorkbookTables>();
    return static_cast<TWorkbookTables&>(*holder);
}

} // namespace sorvelin::engine
