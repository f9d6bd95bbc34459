#include "engine/features/ChartDef.h"

#include "engine/features/XlsxChartSpace.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/InsertOrMoveTokens.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/BaseRecordLoader.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

namespace R = TChartRecordId;

TChartDef::TChartDef(TWorkbookGlobals* globals)
    : FGlobals(globals), FRecords(std::make_unique<TChartRecordList>(FCache)) {}

TChartDef::~TChartDef() {
    // The records leave the cache before it goes.
    FRecords.reset();
}

void TChartDef::SetChartSpace(std::unique_ptr<TXlsxChartSpace> chartSpace) {
    FChartSpace = std::move(chartSpace);
}

void TChartDef::FindChartRecord() {
    FChartRecord = nullptr;
    for (std::int32_t i = 0; i < FRecords->Count() && !FChartRecord; ++i)
        if (FRecords->Item(i).Id == R::Chart) FChartRecord = &FRecords->Item(i);
}

void TChartDef::LoadFromStream(TBaseRecordLoader& loader) {
    IFormulaWorkbook* names = FormulaWorkbookOf(FGlobals);
    TFunctionCache* cache = names ? &names->GetFunctionCache() : nullptr;
    if (!cache)
        if (auto* bin = dynamic_cast<TBinRecordLoader*>(&loader)) cache = bin->FunctionCache;
    std::unique_ptr<TxBaseRecord> chart = loader.LoadRawRecord();
    auto record = std::make_unique<TChartBaseRecord>(R::Chart, chart->Continue, std::move(chart->Data));
    FChartRecord = record.get();
    FRecords->Add(std::move(record));
    LoadChartBlock(loader, *FRecords, names, cache);
}

std::unique_ptr<TChartDef> TChartDef::Clone(const TSheetInfo* sheetInfo) const {
    TWorkbookGlobals* globals = sheetInfo && sheetInfo->DestGlobals ? sheetInfo->DestGlobals : FGlobals;
    auto copy = std::make_unique<TChartDef>(globals);
    copy->FRecords->CopyFrom(*FRecords, sheetInfo);
    copy->FindChartRecord();
    copy->FCache.LinkChildSeries();
    if (FChartSpace) {
        IFormulaWorkbook* names = FormulaWorkbookOf(globals);
        copy->FChartSpace = FChartSpace->Clone(sheetInfo, names ? &names->GetFunctionCache() : nullptr);
    }
    return copy;
}

void TChartDef::AddSeries(std::unique_ptr<TChartSeriesRecord> series) {
    if (!FChartRecord) return;
    TChartRecordList& children = FChartRecord->EnsureChildren(FCache);
    std::int32_t position = 1;
    for (std::int32_t i = 0; i < children.Count(); ++i)
        if (children.Item(i).Id == R::Series) position = i + 1;
    children.Insert(position, std::move(series));
}

void TChartDef::DeleteSeries(std::int32_t index) {
    if (!FChartRecord || !FChartRecord->Children()) return;
    TChartRecordList& children = *FChartRecord->Children();
    std::int32_t series = 0;
    for (std::int32_t i = 0; i < children.Count();) {
        TChartBaseRecord& child = children.Item(i);
        if (child.Id == R::Series) {
            if (series++ == index) {
                children.Delete(i);
                continue;
            }
            // The series' own format record names its series index.
            if (TChartRecordList* own = child.Children())
                for (std::int32_t k = own->Count() - 1; k >= 0; --k) {
                    TChartBaseRecord& format = own->Item(k);
                    if (format.Id != R::DataFormat) continue;
                    if (format.Data.size() >= 4) {
                        const std::uint16_t number = format.GetWord(2);
                        if (number >= index && number > 0) format.SetWord(2, static_cast<std::uint16_t>(number - 1));
                    }
                    break;
                }
        } else if (child.Id == R::Text && child.Children()) {
            bool linked = false;
            const TChartRecordList& own = *child.Children();
            for (std::int32_t k = 0; k < own.Count(); ++k)
                if (own.Item(k).Id == R::ObjectLink && own.Item(k).Data.size() >= 4 && own.Item(k).GetWord(2) == index)
                    linked = true;
            if (linked) {
                children.Delete(i);
                continue;
            }
        }
        ++i;
    }
}

void TChartDef::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                   const TSheetInfo* sheetInfo) {
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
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
    if (FChartSpace) return FChartSpace->Has3DRefs();
    for (TChartAIRecord* ai : FCache.AIRecords)
        if (ai->Has3DRefs()) return true;
    return false;
}

} // namespace sorvelin::engine
