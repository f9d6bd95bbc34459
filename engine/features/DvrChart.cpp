#include "engine/features/DvrChart.h"

#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/BaseRecordLoader.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

TDvrChart::TDvrChart(TWorkbookGlobals* globals, bool light, bool shell, const TGuid& guid, bool embedded)
    : TSheet(globals, light, shell, guid, false), FEmbedded(embedded), FChartDef(std::make_unique<TChartDef>(globals)) {
}

TDvrChart::~TDvrChart() = default;

std::unique_ptr<TSheet> TDvrChart::CreateSameKind(TWorkbookGlobals* globals, bool light, bool shell,
                                                  const TGuid& guid) const {
    return std::make_unique<TDvrChart>(globals, light, shell, guid, FEmbedded);
}

void TDvrChart::CopyFrom(const TSheet& source, const TSheetInfo* sheetInfo, bool) {
    const auto* chart = dynamic_cast<const TDvrChart*>(&source);
    if (!chart) return;
    FEmbedded = chart->FEmbedded;
    FChartDef = chart->FChartDef->Clone(sheetInfo);
    FBefore.clear();
    FAfter.clear();
    for (const TRecordPtr& r : chart->FBefore)
        FBefore.push_back(TBaseRecord::CopyTo(r.get(), sheetInfo));
    for (const TRecordPtr& r : chart->FAfter)
        FAfter.push_back(TBaseRecord::CopyTo(r.get(), sheetInfo));
}

void TDvrChart::ReadSubstream(TBaseRecordLoader& loader, std::int32_t nesting) {
    FBefore.clear();
    FAfter.clear();
    FChartDef = std::make_unique<TChartDef>(Globals());
    bool chartRead = false;
    // The loader stands an EOF in for the end of the stream, so this ends.
    while (nesting > 0) {
        // The chart of this substream, not one of a substream nested in it.
        if (nesting == 1) {
            const std::int32_t id = loader.RecordHeader.Id;
            if (!chartRead && id == TChartRecordId::Chart) {
                FChartDef->LoadFromStream(loader);
                chartRead = true;
                continue;
            }
            // Blocks open only inside the chart block: one that opens or closes outside it is damage.
            if (id == TChartRecordId::Begin) RaiseAdapterError(68);
            if (id == TChartRecordId::End) RaiseFileInvalid();
        }
        loader.ReadRawRecordInto(chartRead ? FAfter : FBefore, nesting);
    }
    if (!chartRead || FAfter.empty()) RaiseFileInvalid();
}

void TDvrChart::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr bof) {
    ReadSubstream(loader, 1);
    TSheet::EnsureRequiredRecords();
    if (bof) FBOF = std::move(bof);
}

std::unique_ptr<TDvrChart> TDvrChart::LoadEmbedded(TBaseRecordLoader& loader, TWorkbookGlobals* globals) {
    if (loader.RecordHeader.Id != TBOFRecord::RecordId) RaiseFileInvalid();
    auto chart = std::make_unique<TDvrChart>(globals, false, false, NewSheetGuid(), true);
    std::vector<TRecordPtr> bof;
    std::int32_t nesting = 0;
    loader.ReadRawRecordInto(bof, nesting);
    chart->ReadSubstream(loader, nesting);
    // The BOF is kept as read, as the records around it are.
    for (TRecordPtr& r : chart->FBefore)
        bof.push_back(std::move(r));
    chart->FBefore = std::move(bof);
    return chart;
}

bool TDvrChart::HeldAsXlsxOnly() const {
    return FAfter.empty() && !FEmbedded && FChartDef->HasChartSpace();
}

std::int64_t TDvrChart::TotalSize() {
    if (HeldAsXlsxOnly()) return TSheet::TotalSize();
    if (FAfter.empty()) RaiseAdapterError(29);
    std::int64_t total = FBOF && !FEmbedded ? FBOF->TotalSize() : 0;
    for (const TRecordPtr& r : FBefore)
        total += r->TotalSize();
    total += FChartDef->TotalSize();
    for (const TRecordPtr& r : FAfter)
        total += r->TotalSize();
    return total;
}

void TDvrChart::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    if (HeldAsXlsxOnly()) {
        // The workbook's entry of a sheet read from xlsx names a worksheet: the substream says the same.
        TRecordPtr own = std::move(FBOF);
        FBOF.reset(CreateSheetBOF(TSheetType::Worksheet).release());
        struct TRestore {
            TRecordPtr& Bof;
            TRecordPtr Own;
            ~TRestore() { Bof = std::move(Own); }
        } restore{FBOF, std::move(own)};
        TSheet::SaveToStream(stream, saveData);
        return;
    }
    if (FAfter.empty() || (!FEmbedded && !FBOF)) RaiseAdapterError(29);
    if (!FEmbedded) FBOF->SaveToStream(stream, saveData, 0);
    for (const TRecordPtr& r : FBefore)
        r->SaveToStream(stream, saveData, 0);
    FChartDef->SaveToStream(stream, saveData);
    for (const TRecordPtr& r : FAfter)
        r->SaveToStream(stream, saveData, 0);
}

} // namespace sorvelin::engine
