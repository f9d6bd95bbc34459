#pragma once
// A chart as a sheet: a chart sheet of the workbook, or a chart embedded in a
// worksheet's drawing (held by its object, never in the sheet list). The chart
// block is the chart definition, whose series formulas follow the workbook's
// edits; the window and custom views go to the sheet's parts, the page setup and
// protection records are read by them and kept as read, the others go to the chart
// sheet's own places; the substream is written in one fixed order whatever order
// it was read in.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/features/ChartDef.h"
#include "engine/model/Sheet.h"

namespace sorvelin::engine {

class TxBaseRecord;
class TSeriesData;

class TDvrChart : public TSheet {
public:
    static constexpr std::int32_t UnitsRecordId = 0x1001;

    TDvrChart(TWorkbookGlobals* globals, bool light, bool shell, const TGuid& guid, bool embedded);
    ~TDvrChart() override;

    // An embedded chart whose BOF is the loader's current record, read to its EOF.
    static std::unique_ptr<TDvrChart> LoadEmbedded(TBaseRecordLoader& loader, TWorkbookGlobals* globals);

    bool Embedded() const { return FEmbedded; }
    TChartDef& ChartDef() const { return *FChartDef; }

    std::int32_t GetSheetType() const override { return TSheetType::Chart; }
    bool IsChart() const override { return true; }
    std::unique_ptr<TSheet> CreateSameKind(TWorkbookGlobals* globals, bool light, bool shell,
                                           const TGuid& guid) const override;
    void CopyFrom(const TSheet& source, const TSheetInfo* sheetInfo, bool withCells) override;
    ISheetChart* OwnChart() override { return FChartDef.get(); }
    // The cached values of stored series n (1-based) leave the series data; the cells of later
    // series move one column left.
    void DeleteSeriesColumn(std::int32_t n);
    TSeriesData& SeriesData() const { return *FSeriesData; }

    // The sheet's own, and a PRINTSIZE of 3 (fit to page) when the file gave none.
    void EnsureRequiredRecords() override;
    void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr bof) override;
    std::int64_t TotalSize() override;
    std::int64_t TotalRangeSize(const TXlsCellRange&) override { return TotalSize(); }
    std::int64_t SheetRecordsSize(const TXlsCellRange&) override;
    // SectionNotLoaded without BOF or EOF.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) override;
    void SaveRangeToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange&) override {
        SaveToStream(stream, saveData);
    }

    // The pivot-chart records and the other single records of a chart sheet; null when absent.
    TBaseRecord* FrtInfo() const { return FFrtInfo.get(); }
    TBaseRecord* ClrtClient() const { return FClrtClient.get(); }
    TBaseRecord* Palette() const { return FPalette.get(); }
    TBaseRecord* SxViewLink() const { return FSxViewLink.get(); }
    TBaseRecord* PivotChartBits() const { return FPivotChartBits.get(); }
    TBaseRecord* SBaseRef() const { return FSBaseRef.get(); }
    std::int32_t Units() const { return FUnits; }

private:
    using TRecords = std::vector<TRecordPtr>;

    // A chart sheet read from xlsx has no chart block: an xls file gets the sheet's own records as
    // a worksheet without cells, as the workbook's entry for it says.
    bool HeldAsXlsxOnly() const;
    // Reads from the current record until the nesting the substream opened closes.
    void ReadSubstream(TBaseRecordLoader& loader, std::int32_t nesting);
    // A record met outside the chart block goes to its place; afterChart picks the kept list
    // for records nobody takes.
    void Place(std::unique_ptr<TxBaseRecord> record, bool afterChart, bool& inCustomView);
    // One walk for saving (stream given) and sizing (stream null), BOF and EOF excluded.
    std::int64_t SaveOrSize(IDataStream* stream, const TSaveData& saveData);

    bool FEmbedded;
    std::unique_ptr<TChartDef> FChartDef;
    TRecordPtr FFrtInfo;
    TRecordPtr FClrtClient;
    TRecordPtr FPalette;
    TRecordPtr FSxViewLink;
    TRecordPtr FPivotChartBits;
    TRecordPtr FSBaseRef;
    TRecordPtr FCodeName;
    TRecordPtr FBackground;
    std::int32_t FUnits = 0;
    // Records nobody takes, read before and after the chart block.
    TRecords FKeptBefore;
    TRecords FKeptAfter;
    // The cached series values: DIMENSIONS, SIINDEX records and their cells.
    std::unique_ptr<TSeriesData> FSeriesData;
    // Header and footer pictures; drawing records and nested substreams met outside the chart's
    // drawing (the sheet's drawing holds the shapes on the chart, their objects and texts);
    // CRTMLFRT records met outside the chart block. Each as read, in order.
    TRecords FHeaderPictures;
    TRecords FDrawingRecords;
    TRecords FChartExtra;
    // The page setup records (with the PRINTSIZE a chart needs), the font bases (FBI, FBI2)
    // and the protection records, each as read.
    TRecords FPageSetupRecords;
    TRecords FFontBases;
    TRecords FProtectionRecords;
};

} // namespace sorvelin::engine
