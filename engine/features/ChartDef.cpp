/*
 * Holds one chart as a tree of records and keeps its numbers and cell references in step while
 * series, ranges, sheets or tables change. Loading and cloning fill FRecords, which works with
 * FCache, the lists of series and reference records. FChartRecord points into the tree without
 * owning anything, so it must be found again whenever the tree is filled anew. Edits of series and
 * legend work below the CHART record; range, sheet and table changes run over the cached reference
 * records and then go to the chart space, if there is one.
 */
#include "engine/features/ChartDef.h"

#include <algorithm>
#include <vector>

#include "engine/features/XlsxChartSpace.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/InsertOrMoveTokens.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/BaseRecordLoader.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

namespace R = TChartRecordId;

// The list is built on FCache, so the class has to declare FCache before FRecords: members are
// constructed in the order of declaration.
TChartDef::TChartDef(TWorkbookGlobals* globals)
    : FGlobals(globals), FRecords(std::make_unique<TChartRecordList>(FCache)) {}

TChartDef::~TChartDef() {
    // The records leave the cache before it goes.
    FRecords.reset();
}

void TChartDef::SetChartSpace(std::unique_ptr<TXlsxChartSpace> chartSpace) {
    // A chart space held before is destroyed, which ends pointers taken from ChartSpace(). Null
    // simply removes it.
    FChartSpace = std::move(chartSpace);
}

std::unique_ptr<TXlsxChartSpace> TChartDef::TakeChartSpace() {
    // The move leaves FChartSpace null, so HasChartSpace is false afterwards and Has3DRefs goes by
    // the records again.
    return std::move(FChartSpace);
}

void TChartDef::FindChartRecord() {
    // Only the top level is searched and the first match wins. The reset makes a tree without a
    // CHART record end with null.
    FChartRecord = nullptr;
    for (std::int32_t i = 0; i < FRecords->Count() && !FChartRecord; ++i)
        if (FRecords->Item(i).Id == R::Chart) FChartRecord = &FRecords->Item(i);
}

void TChartDef::LoadFromStream(TBaseRecordLoader& loader) {
    IFormulaWorkbook* names = FormulaWorkbookOf(FGlobals);
    TFunctionCache* cache = names ? &names->GetFunctionCache() : nullptr;
    // Without a workbook the binary loader's own cache serves instead; with another kind of loader
    // the cache stays null and is passed on like that.
    if (!cache)
        if (auto* bin = dynamic_cast<TBinRecordLoader*>(&loader)) cache = bin->FunctionCache;
    std::unique_ptr<TxBaseRecord> chart = loader.LoadRawRecord();
    auto record = std::make_unique<TChartBaseRecord>(R::Chart, chart->Continue, std::move(chart->Data));
    // The address is taken before Add receives the ownership, because record is null after the
    // move.
    FChartRecord = record.get();
    FRecords->Add(std::move(record));
    LoadChartBlock(loader, *FRecords, names, cache);
}

std::unique_ptr<TChartDef> TChartDef::Clone(const TSheetInfo* sheetInfo) const {
    TWorkbookGlobals* globals = sheetInfo && sheetInfo->DestGlobals ? sheetInfo->DestGlobals : FGlobals;
    auto copy = std::make_unique<TChartDef>(globals);
    copy->FRecords->CopyFrom(*FRecords, sheetInfo);
    // The copy consists of new records, so its CHART pointer and the links from series to child
    // series have to be set up again, once all records are in place.
    copy->FindChartRecord();
    copy->FCache.LinkChildSeries();
    if (FChartSpace) {
        IFormulaWorkbook* names = FormulaWorkbookOf(globals);
        copy->FChartSpace = FChartSpace->Clone(sheetInfo, names ? &names->GetFunctionCache() : nullptr);
    }
    return copy;
}

void TChartDef::AddSeries(std::unique_ptr<TChartSeriesRecord> series) {
    // Without a CHART record there is nowhere to insert, and the series is destroyed with the
    // parameter.
    if (!FChartRecord) return;
    TChartRecordList& children = FChartRecord->EnsureChildren(FCache);
    // 1 is the place after BEGIN. If the children are BEGIN, one other record, two series and a
    // text, the last series at index 3 gives position 4, in front of the text.
    std::int32_t position = 1;
    for (std::int32_t i = 0; i < children.Count(); ++i)
        if (children.Item(i).Id == R::Series) position = i + 1;
    children.Insert(position, std::move(series));
}

namespace {

// Its first word names the parent by its place among the series records, counted from 1;
// DeleteSeries has to correct it.
constexpr std::uint16_t SerParentId = 0x104A;
constexpr std::uint16_t LegendId = 0x1015;
constexpr std::uint16_t AxisParentId = 0x1041;

// The series number its own format names (the format of the whole series), or -1.
std::int32_t OwnSeriesNumber(const TChartBaseRecord& series) {
    // 0xFFFF in the first word marks the format of the whole series, and the word at offset 2 is
    // the series number. Other formats are passed over.
    if (const TChartRecordList* own = series.Children())
        for (std::int32_t k = 0; k < own->Count(); ++k) {
            const TChartBaseRecord& format = own->Item(k);
            if (format.Id == R::DataFormat && format.Data.size() >= 4 && format.GetWord(0) == 0xFFFF)
                return format.GetWord(2);
        }
    return -1;
}

// Both records carry a block kind in the word at offset 4, which pairs a closing with its opening.
constexpr std::uint16_t StartBlockId = 0x0852;
constexpr std::uint16_t EndBlockId = 0x0853;

// The kinds of the blocks opened and not closed within the record's subtree.
void CollectOpenBlocks(const TChartBaseRecord& record, std::vector<std::uint16_t>& open) {
    const TChartRecordList* children = record.Children();
    if (!children) return;
    for (std::int32_t i = 0; i < children->Count(); ++i) {
        const TChartBaseRecord& child = children->Item(i);
        if (child.Data.size() >= 6) {
            if (child.Id == StartBlockId) {
                open.push_back(child.GetWord(4));
            } else if (child.Id == EndBlockId) {
                // One kind can be open several times, so a closing takes out a single entry. A
                // closing with no opening in this subtree is ignored.
                auto it = std::find(open.begin(), open.end(), child.GetWord(4));
                if (it != open.end()) open.erase(it);
            }
        }
        // One list serves all levels in stored order, so a block opened in one child can be closed
        // in a later one.
        CollectOpenBlocks(child, open);
    }
}

} // namespace

void TChartDef::DeleteSeries(std::int32_t index) {
    if (!FChartRecord || !FChartRecord->Children()) return;
    if (index < 0 || index >= static_cast<std::int32_t>(FCache.Series.size())) return;
    TChartRecordList& children = *FChartRecord->Children();
    TChartSeriesRecord* target = FCache.Series[static_cast<std::size_t>(index)];
    // Read while the target still exists. A series whose formats give no number counts as number
    // 0.
    const std::int32_t number = std::max(OwnSeriesNumber(*target), 0);
    // Series records are numbered from 1 in stored order (what a child series' parent names); the
    // series goes with its trend lines and error bars.
    // Kept apart: the target's list goes with the target.
    const std::vector<const TChartBaseRecord*> gone(target->ChildSeries.begin(), target->ChildSeries.end());
    // Places among all series records, child series included, collected while the list is still
    // whole. The deletions below would shift them.
    std::vector<std::int32_t> gonePositions;
    std::int32_t position = 0;
    for (std::int32_t i = 0; i < children.Count(); ++i) {
        TChartBaseRecord& child = children.Item(i);
        if (child.Id != R::Series) continue;
        ++position;
        const bool isChild =
            std::find(target->ChildSeries.begin(), target->ChildSeries.end(), &child) != target->ChildSeries.end();
        if (&child == target || isChild) gonePositions.push_back(position);
    }
    // i stays put after a deletion, because the next child has moved into its place.
    for (std::int32_t i = 0; i < children.Count();) {
        TChartBaseRecord& child = children.Item(i);
        if (child.Id == R::Series) {
            // The pointers in gone are only compared, never followed, as some of their records may
            // already be deleted.
            const bool isChild = std::find(gone.begin(), gone.end(), &child) != gone.end();
            if (&child == static_cast<TChartBaseRecord*>(target) || isChild) {
                children.Delete(i);
                continue;
            }
            if (TChartRecordList* own = child.Children())
                for (std::int32_t k = 0; k < own->Count(); ++k) {
                    TChartBaseRecord& record = own->Item(k);
                    if (record.Id == R::DataFormat && record.Data.size() >= 4) {
                        const std::uint16_t n = record.GetWord(2);
                        // Series numbers are a separate count from the places in gonePositions.
                        // When number 1 goes, 3 becomes 2 and 0 stays.
                        if (n > number) record.SetWord(2, static_cast<std::uint16_t>(n - 1));
                    } else if (record.Id == SerParentId && record.Data.size() >= 2) {
                        const std::uint16_t parent = record.GetWord(0);
                        // A parent's place drops by the number of deleted records before it. If
                        // places 1 and 3 go, a parent at 4 becomes 2 and one at 2 becomes 1.
                        const auto before = std::count_if(gonePositions.begin(), gonePositions.end(),
                                                          [parent](std::int32_t p) { return p < parent; });
                        record.SetWord(0, static_cast<std::uint16_t>(parent - before));
                    }
                }
        } else if (child.Id == R::Text && child.Children()) {
            // A text linked to this series goes; one linked to a later series follows its number.
            bool linked = false;
            TChartRecordList& own = *child.Children();
            for (std::int32_t k = 0; k < own.Count(); ++k) {
                TChartBaseRecord& link = own.Item(k);
                if (link.Id != R::ObjectLink || link.Data.size() < 4) continue;
                // Only a link to a series (kind 4) names it; titles and axes keep their own numbers there.
                if (link.GetWord(0) != 4) continue;
                if (link.GetWord(2) == number)
                    linked = true;
                else if (link.GetWord(2) > number)
                    link.SetWord(2, static_cast<std::uint16_t>(link.GetWord(2) - 1));
            }
            // Deleted only after the loop, since own belongs to this child and goes with it.
            if (linked) {
                children.Delete(i);
                continue;
            }
        }
        ++i;
    }
}

void TChartDef::DeleteLegend() {
    if (!FChartRecord || !FChartRecord->Children()) return;
    // A legend sits three levels down: CHART record, axis parent, chart format. In each format the
    // search ends at the first legend.
    TChartRecordList& top = *FChartRecord->Children();
    for (std::int32_t a = 0; a < top.Count(); ++a) {
        if (top.Item(a).Id != AxisParentId || !top.Item(a).Children()) continue;
        TChartRecordList& parent = *top.Item(a).Children();
        for (std::int32_t f = 0; f < parent.Count(); ++f) {
            if (parent.Item(f).Id != R::ChartFormat || !parent.Item(f).Children()) continue;
            TChartRecordList& format = *parent.Item(f).Children();
            for (std::int32_t k = 0; k < format.Count(); ++k) {
                if (format.Item(k).Id != LegendId) continue;
                // Blocks the legend opened and left open close after it: those closings go with it.
                std::vector<std::uint16_t> open;
                // The open blocks must be collected before the legend is deleted, and they matter
                // only if a closing comes right after it.
                if (k + 1 < format.Count() && format.Item(k + 1).Id == EndBlockId)
                    CollectOpenBlocks(format.Item(k), open);
                format.Delete(k);
                // After the deletion the next record is at k. A closing of a kind the legend did
                // not leave open belongs to some other block and stays.
                while (k < format.Count() && format.Item(k).Id == EndBlockId && format.Item(k).Data.size() >= 6 &&
                       std::find(open.begin(), open.end(), format.Item(k).GetWord(4)) != open.end())
                    format.Delete(k);
                break;
            }
        }
    }
}

void TChartDef::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                   const TSheetInfo* sheetInfo) {
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    // The cache lists the reference records directly, so the tree need not be walked.
    for (TChartAIRecord* ai : FCache.AIRecords)
        ai->ArrangeInsertRange(range, rowCount, colCount, arrange);
    if (FChartSpace) FChartSpace->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
}

void TChartDef::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                 const TSheetInfo* sheetInfo) {
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    for (TChartAIRecord* ai : FCache.AIRecords)
        ai->ArrangeMoveRange(range, newRow, newCol, arrange);
    if (FChartSpace) FChartSpace->ArrangeMoveRange(range, newRow, newCol, sheetInfo);
}

void TChartDef::ArrangeInsertSheets(const TSheetInfo* sheetInfo) {
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    for (TChartAIRecord* ai : FCache.AIRecords)
        ai->ArrangeInsertSheets(arrange);
    if (FChartSpace) FChartSpace->ArrangeInsertSheets(sheetInfo);
}

void TChartDef::RenameTable(std::u16string_view oldName, std::u16string_view newName) {
    for (TChartAIRecord* ai : FCache.AIRecords)
        ai->RenameTable(oldName, newName);
    if (FChartSpace) FChartSpace->RenameTable(oldName, newName);
}

void TChartDef::UpdateDeletedNames(IDeletedRanges& deleted) {
    for (TChartAIRecord* ai : FCache.AIRecords)
        ai->UpdateDeletedNames(deleted);
}

bool TChartDef::Has3DRefs() const {
    // A chart space answers alone; the records are then not asked.
    if (FChartSpace) return FChartSpace->Has3DRefs();
    for (TChartAIRecord* ai : FCache.AIRecords)
        if (ai->Has3DRefs()) return true;
    return false;
}

} // namespace sorvelin::engine
