#pragma once
// A chart as a sheet: a chart sheet of the workbook, or a chart embedded in a
// worksheet's drawing (held by its object, never in the sheet list). The records
// of its substream are kept in their order; the chart block between them is the
// chart definition, whose series formulas follow the workbook's edits.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/features/ChartDef.h"
#include "engine/model/Sheet.h"

namespace sorvelin::engine {

class TDvrChart : public TSheet {
public:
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

    void LoadFromStream(TBaseRecordLoader& loader, TRecordPtr bof) override;
    std::int64_t TotalSize() override;
    std::int64_t TotalRangeSize(const TXlsCellRange&) override { return TotalSize(); }
    // BOF, the records before the chart block, the chart block, the records after it (EOF
    // last); adapter message 29 without EOF.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) override;
    void SaveRangeToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange&) override {
        SaveToStream(stream, saveData);
    }

private:
    // A chart sheet read from xlsx has no chart block: an xls file gets the sheet's own records as
    // a worksheet without cells, as the workbook's entry for it says.
    bool HeldAsXlsxOnly() const;
    // Reads from the current record until the nesting the substream opened closes.
    void ReadSubstream(TBaseRecordLoader& loader, std::int32_t nesting);

    bool FEmbedded;
    std::unique_ptr<TChartDef> FChartDef;
    std::vector<TRecordPtr> FBefore;
    std::vector<TRecordPtr> FAfter;
};

} // namespace sorvelin::engine
