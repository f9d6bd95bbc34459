/*
 * Keeps a sheet's conditional formats in step with edits to its cells. The list passes each edit
 * to its formats, and a format adjusts its ranges and then its rules' formulas, measured from the
 * corner of its bounding box, which is rebuilt last. Copying can split a format in two, so the
 * list marks priorities dirty, and NormalizePriorities must run before they are relied on as
 * unique. Extension rules merge by id, which works only for rules passed to RegisterRuleIds
 * beforehand. Saving and measuring go through one shared function, called with or without a
 * stream.
 */
#include "engine/features/ConditionalFormatList.h"

#include <algorithm>

#include "engine/features/CondFmtRecords.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {
// The copy mode in which cells are shifted but no format is copied along with them.
constexpr std::int32_t CopyModeNone = 2;
} // namespace

// ---- one format ----

TConditionalFormatDXF::TConditionalFormatDXF(bool pivot, std::unique_ptr<TRangeValuesList> ranges,
                                             TConditionalFormatRuleList rules)
    : Rules(std::move(rules)), Pivot(pivot), Ranges(ranges ? std::move(ranges) : NewRangeList()) {
    // The box is derived from Ranges, so it can be computed only once the member holds a list. A
    // null argument has been replaced by an empty list by then, which lets the other methods use
    // Ranges without a null check.
    RecalcBounds();
}

TConditionalFormatDXF::~TConditionalFormatDXF() = default;

std::unique_ptr<TRangeValuesList> TConditionalFormatDXF::NewRangeList() {
    // As the getters used in Clone show, the first three arguments are the range limit per record,
    // keeping single cells, and the xls limits, which are off here.
    return std::make_unique<TRangeValuesList>(RangesPerRecord, true, false, false, true);
}

// Must run after any change to Ranges, since IntersectsRange and the formula base cell both read
// Bounds. Ranges covering rows 2-4, column 1 and rows 3-9, columns 5-6 give the box from row 2,
// column 1 to row 9, column 6.
void TConditionalFormatDXF::RecalcBounds() {
    Bounds = TExcelRange();
    // Without ranges the box stays as default-constructed, because there is no first range to
    // start from.
    if (Ranges->GetCount() == 0) return;
    const TExcelRange& first = Ranges->GetRange(0);
    Bounds = TExcelRange(first.FirstRow, first.FirstCol, first.LastRow, first.LastCol);
    for (std::int32_t i = 1; i < Ranges->GetCount(); ++i) {
        const TExcelRange& r = Ranges->GetRange(i);
        Bounds.FirstRow = std::min(Bounds.FirstRow, r.FirstRow);
        Bounds.FirstCol = std::min(Bounds.FirstCol, r.FirstCol);
        Bounds.LastRow = std::max(Bounds.LastRow, r.LastRow);
        Bounds.LastCol = std::max(Bounds.LastCol, r.LastCol);
    }
}

// Makes a deep copy: the range list takes over the limits of this one and then its ranges, and
// each rule is cloned for the given sheet. Later edits to either format leave the other as it was.
std::unique_ptr<TConditionalFormatDXF> TConditionalFormatDXF::Clone(const TSheetInfo* sheetInfo) const {
    auto ranges = std::make_unique<TRangeValuesList>(Ranges->MaxRangesPerRecord(), Ranges->KeepSingleCells(),
                                                     Ranges->XlsLimits(), false, true);
    ranges->CopyFrom(Ranges.get());
    TConditionalFormatRuleList rules;
    rules.reserve(Rules.size());
    for (const auto& rule : Rules)
        rules.push_back(rule->Clone(sheetInfo));
    return std::make_unique<TConditionalFormatDXF>(Pivot, std::move(ranges), std::move(rules));
}

// True as soon as one rule's result depends on the cells of the whole area; the list uses this to
// decide whether copies need a format of their own.
bool TConditionalFormatDXF::HasValueDependentRule() const {
    return std::any_of(Rules.begin(), Rules.end(), [](const auto& r) { return r->IsValueDependent(); });
}

// Tests the bounding box, not the single ranges, so it can say yes where none of them is touched:
// with ranges A1 and C3 the box is A1:C3, and B2 intersects it. Callers that copy must still check
// whether any range came out.
bool TConditionalFormatDXF::IntersectsRange(const TXlsCellRange& range) const {
    return Bounds.IntersectsBox(range.Top, range.Left, range.Bottom, range.Right);
}

// Serves deletions too, which arrive as negative counts from the list's DeleteRange. Ranges and
// formulas have to move together, or the rules would refer to cells at the wrong distance.
void TConditionalFormatDXF::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                               const TSheetInfo* sheetInfo) {
    // Relative formulas count from the top-left corner the format had before the edit.
    const std::int32_t cellRow = Bounds.FirstRow;
    const std::int32_t cellCol = Bounds.FirstCol;
    Ranges->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
    for (auto& rule : Rules)
        rule->ArrangeInsertRange(range, rowCount, colCount, sheetInfo, cellRow, cellCol);
    RecalcBounds();
}

void TConditionalFormatDXF::InsertAndCopyRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                               std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                                               std::int32_t insertMode, const TSheetInfo* sheetInfo) {
    // Asked before the shift below, which rebuilds Bounds; afterwards the box might no longer meet
    // the source range although it did at the start.
    const bool overlapped = IntersectsRange(range);
    // Modes 0 and 1 open no space, so nothing is shifted. For the others the shift is applied at
    // the destination, where the new cells appear, not at the source.
    if (insertMode != 0 && insertMode != 1)
        ArrangeInsertRange(range.OffsetForInsertMode(destRow, destCol, insertMode), rowCount, colCount, sheetInfo);
    if (overlapped && copyMode != CopyModeNone) {
        TRangeBounds bounds{-1, -1, -1, -1};
        // The last argument tells the range list whether the cells were already shifted above, so
        // that it can find the source at its present place.
        Ranges->InsertAndCopyRules(range, destRow, destCol, rowCount, colCount, bounds,
                                   insertMode != 0 && insertMode != 1);
        RecalcBounds();
    }
}

// Keeps the rules but swaps the ranges for those the copies occupy. It is meant for a clone, as
// the original ranges are lost, and the result may be empty, so callers check the count before
// they keep the format.
void TConditionalFormatDXF::ReplaceWithCopiedRanges(const TXlsCellRange& range, std::int32_t destRow,
                                                    std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                                    bool inserted) {
    TRangeBounds bounds{-1, -1, -1, -1};
    Ranges->ReplaceWithCopies(range, destRow, destCol, rowCount, colCount, bounds, inserted);
    RecalcBounds();
}

void TConditionalFormatDXF::MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                      const TSheetInfo* sheetInfo) {
    // The old corner is taken before the ranges move, as for an insertion: the rules need the base
    // cell their relative formulas were counted from.
    const std::int32_t cellRow = Bounds.FirstRow;
    const std::int32_t cellCol = Bounds.FirstCol;
    Ranges->MoveRange(range, destRow, destCol, sheetInfo);
    for (auto& rule : Rules)
        rule->ArrangeMoveRange(range, destRow, destCol, sheetInfo, cellRow, cellCol);
    RecalcBounds();
}

void TConditionalFormatDXF::UpdateDeletedRanges(IDeletedRanges& deleted) {
    for (auto& rule : Rules)
        rule->UpdateDeletedNames(deleted);
}

// ---- the sheet's list ----

TConditionalFormatDXFList::TConditionalFormatDXFList() = default;
TConditionalFormatDXFList::~TConditionalFormatDXFList() = default;

TConditionalFormatDXFList& TConditionalFormatDXFList::Of(TSheet& sheet) {
    // An existing list is reused, so repeated calls return the same object and its formats are
    // kept.
    if (TConditionalFormatDXFList* list = Find(sheet)) return *list;
    auto list = std::make_unique<TConditionalFormatDXFList>();
    // The reference is taken before ownership goes to the sheet, because the local pointer is null
    // after the move. The object itself does not move, so the reference stays good.
    TConditionalFormatDXFList& result = *list;
    sheet.SetConditionalFormats(std::move(list));
    return result;
}

TConditionalFormatDXFList* TConditionalFormatDXFList::Find(const TSheet& sheet) {
    // The sheet knows its formats only through an interface; the cast gives null when there are
    // none or when they are of another class.
    return dynamic_cast<TConditionalFormatDXFList*>(sheet.ConditionalFormats());
}

TConditionalFormatDXF& TConditionalFormatDXFList::GetItem(std::int32_t index) const {
    // Checked while the index is still signed: converted to size_t, -1 would turn into a huge
    // position.
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FItems[static_cast<std::size_t>(index)];
}

std::int32_t TConditionalFormatDXFList::Add(std::unique_ptr<TConditionalFormatDXF> format) {
    FItems.push_back(std::move(format));
    // A new format's priorities may clash with those already in the list, so the next
    // NormalizePriorities has to look at them.
    FPrioritiesDirty = true;
    return Count() - 1;
}

std::int32_t TConditionalFormatDXFList::AddFromRules(bool pivot, TConditionalFormatRuleList rules,
                                                     std::unique_ptr<TRangeValuesList> ranges) {
    return Add(std::make_unique<TConditionalFormatDXF>(pivot, std::move(ranges), std::move(rules)));
}

void TConditionalFormatDXFList::SetItem(std::int32_t index, std::unique_ptr<TConditionalFormatDXF> format) {
    // Called only for its bounds check, which throws before the vector is touched.
    GetItem(index);
    FItems[static_cast<std::size_t>(index)] = std::move(format);
}

void TConditionalFormatDXFList::Delete(std::int32_t index) {
    GetItem(index);
    FItems.erase(FItems.begin() + index);
}

void TConditionalFormatDXFList::Clear() {
    FItems.clear();
    FPrioritiesDirty = false;
}

void TConditionalFormatDXFList::CopyFrom(const TConditionalFormatDXFList& source, const TSheetInfo* sheetInfo) {
    // Appending to the vector while iterating over it would invalidate the loop's iterators, so a
    // list cannot be its own source.
    if (&source == this) Raise(TEngineError::AdapterInternalError);
    for (const auto& item : source.FItems)
        FItems.push_back(item->Clone(sheetInfo));
    FPrioritiesDirty = source.FPrioritiesDirty;
}

void TConditionalFormatDXFList::NormalizePriorities() {
    // An untouched list keeps the priorities it has, gaps included.
    if (!FPrioritiesDirty) return;
    FPrioritiesDirty = false;
    std::vector<TConditionalFormatRuleDXF*> rules;
    for (const auto& item : FItems)
        for (const auto& rule : item->Rules)
            rules.push_back(rule.get());
    if (rules.empty()) return;
    // The sort covers the rules of all formats together, as priorities are compared across the
    // sheet. Being stable, it leaves rules of equal priority in list order, so the earlier one
    // gets the lower number. Only pointers are sorted; the formats keep their places.
    std::stable_sort(rules.begin(), rules.end(), TConditionalFormatRuleDXF::LessByPriority);
    if (rules[0]->Priority <= 0) rules[0]->Priority = 1;
    // Raises a priority only as far as needed to exceed the one before it. Sorted priorities 0, 0,
    // 3 become 1, 2, 3, while 2, 5, 5, 9 become 2, 5, 6, 9 and keep their gaps.
    for (std::size_t i = 1; i < rules.size(); ++i)
        if (rules[i - 1]->Priority >= rules[i]->Priority) rules[i]->Priority = rules[i - 1]->Priority + 1;
}

bool TConditionalFormatDXFList::HasExtensionRules() const {
    for (std::int32_t i = Count() - 1; i >= 0; --i)
        if (FormatHasExtensionRule(i)) return true;
    return false;
}

bool TConditionalFormatDXFList::FormatHasExtensionRule(std::int32_t index) const {
    const auto& rules = GetItem(index).Rules;
    return std::any_of(rules.begin(), rules.end(), [](const auto& r) { return r->NeedsExtension(); });
}

bool TConditionalFormatDXFList::FormatHasRuleForPart(std::int32_t index, bool inExtension) const {
    const auto& rules = GetItem(index).Rules;
    return std::any_of(rules.begin(), rules.end(), [&](const auto& r) { return r->BelongsToPart(inExtension); });
}

// Records where the main rules live so that extension rules can find them by id; a repeated id
// points to the rule registered last. The map holds plain pointers, which survive moving the
// owning pointers but not the rules' destruction, so ReleaseRuleIds belongs right after the merge.
void TConditionalFormatDXFList::RegisterRuleIds(const TConditionalFormatRuleList& rules) {
    for (const auto& rule : rules) {
        if (rule->Id.empty()) continue;
        if (!FRuleIds) FRuleIds = std::make_unique<std::map<std::u16string, TConditionalFormatRuleDXF*>>();
        (*FRuleIds)[rule->Id] = rule.get();
    }
}

void TConditionalFormatDXFList::MergeExtensionRules(bool pivot, TConditionalFormatRuleList rules,
                                                    std::unique_ptr<TRangeValuesList> ranges) {
    // Collects the rules with no registered counterpart. If ids a and b come in and only a is
    // known, a is merged into its main rule and b goes into a new format with the ranges given.
    TConditionalFormatRuleList stayed;
    for (auto& rule : rules) {
        if (!rule->Id.empty() && FRuleIds) {
            const auto it = FRuleIds->find(rule->Id);
            if (it != FRuleIds->end()) {
                // Only lends the extension rule to the main one; it is still owned by the argument
                // and is destroyed with it.
                it->second->MergeExtensionData(rule.get());
                continue;
            }
        }
        stayed.push_back(std::move(rule));
    }
    // When each rule found its counterpart, no format is added and the ranges are dropped, since
    // the main format already has its own.
    if (!stayed.empty()) AddFromRules(pivot, std::move(stayed), std::move(ranges));
}

void TConditionalFormatDXFList::SaveToStream(IDataStream& stream, const TSaveData& saveData, TWorkbookGlobals* globals,
                                             const TXlsCellRange& range, const TTableOnSheet* ownSheet) {
    SaveConditionalFormats(*this, &stream, saveData.ValueWorkbook, FormulaWorkbookOf(globals),
                           globals ? &globals->GetDXF() : nullptr, range, ownSheet);
}

std::int64_t TConditionalFormatDXFList::TotalSize(TWorkbookGlobals* globals, const TXlsCellRange& range,
                                                  const TTableOnSheet* ownSheet) {
    // Runs the same code as SaveToStream with a null stream, so the size is worked out by the
    // function that writes the bytes.
    return SaveConditionalFormats(*this, nullptr, nullptr, FormulaWorkbookOf(globals),
                                  globals ? &globals->GetDXF() : nullptr, range, ownSheet);
}

std::unique_ptr<ISheetConditionalFormats> TConditionalFormatDXFList::CloneFor(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TConditionalFormatDXFList>();
    copy->CopyFrom(*this, sheetInfo);
    return copy;
}

namespace {
// Whether copies of the range land outside it, which makes a format whose rules depend on all its
// cells split off a format of its own for them.
bool DestinationOutside(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                        std::int32_t insertMode) {
    // In modes 2 and 4 a copy placed at the range's own top row pushes the source down and so lies
    // outside it; hence the one added to the top. For rows 5-7, destination row 5 is outside in
    // mode 2 but inside in mode 0, and row 8 is outside in both. Modes 3 and 5 do the same for
    // columns.
    const std::int32_t v = insertMode == 2 || insertMode == 4 ? 1 : 0;
    const std::int32_t h = insertMode == 3 || insertMode == 5 ? 1 : 0;
    return destRow < range.Top + v || destRow > range.Bottom || destCol < range.Left + h || destCol > range.Right;
}
} // namespace

void TConditionalFormatDXFList::InsertAndCopyRange(const TXlsCellRange& range, std::int32_t destRow,
                                                   std::int32_t destCol, std::int32_t rowCount, std::int32_t colCount,
                                                   std::int32_t copyMode, std::int32_t insertMode,
                                                   const TSheetInfo* sheetInfo) {
    const bool destinationOutside = DestinationOutside(range, destRow, destCol, insertMode);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        // Refers to the format itself, not to its slot in the vector, so it stays valid when the
        // insertion below moves the slots.
        TConditionalFormatDXF& entry = *FItems[i];
        if (entry.HasValueDependentRule() && copyMode != CopyModeNone && entry.IntersectsRange(range) &&
            destinationOutside) {
            // Values that depend on the whole area are computed apart for the copies,
            // which get a format of their own just before this one.
            std::unique_ptr<TConditionalFormatDXF> clone = entry.Clone(sheetInfo);
            // The original is only shifted here, as its copies go to the clone. The clone was
            // taken first because it needs the ranges as they stood before the shift.
            entry.InsertAndCopyRange(range, destRow, destCol, rowCount, colCount, CopyModeNone, insertMode, sheetInfo);
            clone->ReplaceWithCopiedRanges(range, destRow, destCol, rowCount, colCount,
                                           insertMode != 0 && insertMode != 1);
            // The intersection test looked only at the bounding box, so there may be nothing to
            // copy; an empty clone is discarded.
            if (clone->Ranges->GetCount() > 0) {
                FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(i), std::move(clone));
                FPrioritiesDirty = true;
                // The original has moved one place up, and this step keeps the loop from handling
                // it twice: with i at 2, the clone is at 2, the original at 3, and the loop goes
                // on at 4.
                ++i;
            }
        } else {
            entry.InsertAndCopyRange(range, destRow, destCol, rowCount, colCount, copyMode, insertMode, sheetInfo);
        }
    }
}

void TConditionalFormatDXFList::AddCopiesAsTheyWere(const TConditionalFormatDXFList& was, const TXlsCellRange& range,
                                                    std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
                                                    std::int32_t colCount, std::int32_t copyMode,
                                                    std::int32_t insertMode, const TSheetInfo* sheetInfo) {
    if (copyMode == CopyModeNone) return;
    // An insertion that copies nothing neither adds nor removes formats.
    if (was.Count() != Count()) Raise(TEngineError::InternalError);
    const bool destinationOutside = DestinationOutside(range, destRow, destCol, insertMode);
    // The place in this list of the format at i in the old one. It runs ahead by one for each
    // format inserted: if the first of two is split, its copies land at 0, it moves to 1, and the
    // second is found at 2.
    std::size_t at = 0;
    for (std::int32_t i = 0; i < was.Count(); ++i, ++at) {
        const TConditionalFormatDXF& before = was.GetItem(i);
        if (!before.IntersectsRange(range)) continue;
        std::unique_ptr<TConditionalFormatDXF> copies = before.Clone(sheetInfo);
        // Passes false because the ranges in the old list have not been shifted by the insertion.
        copies->ReplaceWithCopiedRanges(range, destRow, destCol, rowCount, colCount, false);
        if (copies->Ranges->GetCount() == 0) continue;
        if (before.HasValueDependentRule() && destinationOutside) {
            // As an insertion splits such a format: the copies' own, just before it.
            FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(at), std::move(copies));
            FPrioritiesDirty = true;
            ++at;
            continue;
        }
        TConditionalFormatDXF& entry = *FItems[at];
        // The copies join the live format's own ranges, which already stand where the insertion
        // left them. Each range is cloned because the temporary format is about to be destroyed.
        for (std::int32_t k = 0; k < copies->Ranges->GetCount(); ++k)
            entry.Ranges->AddMerging(copies->Ranges->GetRange(k).CloneObject());
        // Ranges were added directly to the list here, past the methods that would refresh the
        // box.
        entry.RecalcBounds();
    }
}

void TConditionalFormatDXFList::DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                            const TSheetInfo* sheetInfo) {
    for (std::size_t i = 0; i < FItems.size();) {
        // A deletion is an insertion of negative size, so removing 3 rows passes -3.
        FItems[i]->ArrangeInsertRange(range, -rowCount, -colCount, sheetInfo);
        // A format without ranges applies to nothing and is removed. The next one then slides into
        // position i, which is why the index advances only when the format stays.
        if (FItems[i]->Ranges->GetCount() == 0)
            FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void TConditionalFormatDXFList::MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                          const TSheetInfo* sheetInfo) {
    // Formats are adjusted in place; unlike a deletion, a move leaves their number and order
    // alone.
    for (auto& item : FItems)
        item->MoveRange(range, destRow, destCol, sheetInfo);
}

void TConditionalFormatDXFList::UpdateDeletedRanges(IDeletedRanges& deleted) {
    for (auto& item : FItems)
        item->UpdateDeletedRanges(deleted);
}

} // namespace sorvelin::engine
