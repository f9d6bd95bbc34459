#pragma once
// A chart as stored: the tree of its chart records, from the CHART record to
// the END of its block, with the cache of its series and definitions.
#include <cstdint>
#include <memory>

#include "engine/features/ChartRecords.h"
#include "engine/model/SheetChart.h"

namespace sorvelin::engine {

class TWorkbookGlobals;
class TXlsxChartSpace;

class TChartDef : public ISheetChart {
public:
    explicit TChartDef(TWorkbookGlobals* globals);
    ~TChartDef() override;

    TWorkbookGlobals* Globals() const { return FGlobals; }
    TChartRecordList& Records() const { return *FRecords; }
    TChartCache& Cache() { return FCache; }
    // The CHART record of the tree; null while there is none.
    TChartBaseRecord* ChartRecord() const { return FChartRecord; }
    void FindChartRecord();

    // The chart part of a chart read from xlsx, which this definition owns; null for a chart
    // held as BIFF records. The reference adjustments reach it too.
    TXlsxChartSpace* ChartSpace() const { return FChartSpace.get(); }
    bool HasChartSpace() const { return FChartSpace != nullptr; }
    void SetChartSpace(std::unique_ptr<TXlsxChartSpace> chartSpace);
    std::unique_ptr<TXlsxChartSpace> TakeChartSpace();

    // The loader's current record is the CHART record; the block it opens is read whole.
    void LoadFromStream(TBaseRecordLoader& loader);
    // A copy for the destination globals of the sheet info (or these globals).
    std::unique_ptr<TChartDef> Clone(const TSheetInfo* sheetInfo) const;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) { FRecords->SaveToStream(stream, saveData); }
    std::int64_t TotalSize() { return FRecords->TotalSize(); }

    // The series record goes after the last series of the chart (after its BEGIN when there is none).
    void AddSeries(std::unique_ptr<TChartSeriesRecord> series);
    // The series at the index (0-based in the cache) goes with its trend lines, error bars and the chart
    // texts linked to it; later series' numbers drop by one.
    void DeleteSeries(std::int32_t index);
    // Removes the legend of every chart group.
    void DeleteLegend();

    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            const TSheetInfo* sheetInfo) override;
    void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                          const TSheetInfo* sheetInfo) override;
    void ArrangeInsertSheets(const TSheetInfo* sheetInfo) override;
    void RenameTable(std::u16string_view oldName, std::u16string_view newName) override;
    void UpdateDeletedNames(IDeletedRanges& deleted) override;
    bool Has3DRefs() const;

private:
    TWorkbookGlobals* FGlobals;
    TChartCache FCache;
    std::unique_ptr<TChartRecordList> FRecords;
    TChartBaseRecord* FChartRecord = nullptr;
    std::unique_ptr<TXlsxChartSpace> FChartSpace;
};

} // namespace sorvelin::engine
