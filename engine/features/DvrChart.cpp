#include "engine/features/DvrChart.h"

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingRecords.h"
#include "engine/drawing/EscherRecord.h"
#include "engine/features/PivotRecords.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/BaseRecordLoader.h"
#include "engine/model/PageSetup.h"
#include "engine/model/SeriesData.h"
#include "engine/model/SheetFeatures.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/Window.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t ContinueId = 0x003C;
constexpr std::int32_t WriteProtId = 0x0086;
constexpr std::int32_t FrtInfoId = 0x0850;
constexpr std::int32_t ClrtClientId = 0x105C;
constexpr std::int32_t PaletteId = 0x0092;
constexpr std::int32_t PrintSizeId = 0x0033;
constexpr std::int32_t UserSViewBeginId = 0x01AA;
constexpr std::int32_t UserSViewEndId = 0x01AB;

// Records of the page setup and of the protection: the sheet's parts read them, and they are
// written back as read, a HEADERFOOTER's reserved bits and an unset PROTECT included.
bool IsPageSetupRecord(std::int32_t id) {
    return TPageSetup::IsPageSetupRecord(id) || id == TPageSetup::HeaderFooterId;
}

bool IsProtectionRecord(std::int32_t id) {
    return id == 0x0012 || id == 0x00DD || id == 0x0063 || id == 0x0013;
}

// Records the sheet's own parts take: window, custom views' start and sheet extension.
bool IsSheetPartRecord(std::int32_t id) {
    switch (id) {
    case 0x023E: // WINDOW2
    case 0x0041: // PANE
    case 0x00A0: // SCL
    case 0x088B: // PLV
    case 0x001D: // SELECTION
    case 0x0862: // SHEETEXT
        return true;
    default:
        return false;
    }
}

bool IsDrawingRecord(std::int32_t id) {
    return id == 0x00EC || id == 0x005D || id == 0x01B6 || id == 0x00ED;
}

std::unique_ptr<TxBaseRecord> AsRaw(TRecordPtr record) {
    auto* raw = dynamic_cast<TxBaseRecord*>(record.get());
    if (!raw) RaiseFileInvalid();
    record.release();
    return std::unique_ptr<TxBaseRecord>(raw);
}

TRecordPtr AsRecord(std::unique_ptr<TxBaseRecord> record) {
    return TRecordPtr(record.release());
}

void CopyRecords(const std::vector<TRecordPtr>& from, std::vector<TRecordPtr>& to, const TSheetInfo* sheetInfo) {
    to.clear();
    for (const TRecordPtr& r : from)
        to.push_back(TBaseRecord::CopyTo(r.get(), sheetInfo));
}

} // namespace

TDvrChart::TDvrChart(TWorkbookGlobals* globals, bool light, bool shell, const TGuid& guid, bool embedded)
    : TSheet(globals, light, shell, guid, false), FEmbedded(embedded), FChartDef(std::make_unique<TChartDef>(globals)),
      FSeriesData(std::make_unique<TSeriesData>()) {}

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
    FFrtInfo = TBaseRecord::CopyTo(chart->FFrtInfo.get(), sheetInfo);
    FClrtClient = TBaseRecord::CopyTo(chart->FClrtClient.get(), sheetInfo);
    FPalette = TBaseRecord::CopyTo(chart->FPalette.get(), sheetInfo);
    FSxViewLink = TBaseRecord::CopyTo(chart->FSxViewLink.get(), sheetInfo);
    FPivotChartBits = TBaseRecord::CopyTo(chart->FPivotChartBits.get(), sheetInfo);
    FSBaseRef = TBaseRecord::CopyTo(chart->FSBaseRef.get(), sheetInfo);
    FCodeName = TBaseRecord::CopyTo(chart->FCodeName.get(), sheetInfo);
    FBackground = TBaseRecord::CopyTo(chart->FBackground.get(), sheetInfo);
    FUnits = chart->FUnits;
    CopyRecords(chart->FPageSetupRecords, FPageSetupRecords, sheetInfo);
    CopyRecords(chart->FFontBases, FFontBases, sheetInfo);
    CopyRecords(chart->FProtectionRecords, FProtectionRecords, sheetInfo);
    CopyRecords(chart->FKeptBefore, FKeptBefore, sheetInfo);
    CopyRecords(chart->FKeptAfter, FKeptAfter, sheetInfo);
    CopyRecords(chart->FHeaderPictures, FHeaderPictures, sheetInfo);
    CopyRecords(chart->FDrawingRecords, FDrawingRecords, sheetInfo);
    FSeriesData = chart->FSeriesData->Clone(sheetInfo);
    CopyRecords(chart->FChartExtra, FChartExtra, sheetInfo);
}

void TDvrChart::Place(std::unique_ptr<TxBaseRecord> record, bool afterChart, bool& inCustomView) {
    const std::int32_t id = record->Id;
    // Every record passes the series data, which takes its own and ends a cache's cells at any other.
    if (!inCustomView && FSeriesData->LoadRecord(*record)) return;
    if (inCustomView || id == UserSViewBeginId) {
        inCustomView = id != UserSViewEndId;
        if (!LoadRecord(record)) (afterChart ? FKeptAfter : FKeptBefore).push_back(AsRecord(std::move(record)));
        return;
    }
    if (IsSheetPartRecord(id)) {
        if (!LoadRecord(record)) (afterChart ? FKeptAfter : FKeptBefore).push_back(AsRecord(std::move(record)));
        return;
    }
    if (IsPageSetupRecord(id) || IsProtectionRecord(id)) {
        // The sheet's parts read a copy, for what is asked of them.
        std::unique_ptr<TxBaseRecord> copy = AsRaw(TBaseRecord::CopyTo(record.get(), nullptr));
        LoadRecord(copy);
        (IsPageSetupRecord(id) ? FPageSetupRecords : FProtectionRecords).push_back(AsRecord(std::move(record)));
        return;
    }
    auto single = [&](TRecordPtr& field) {
        // A second one of a record the sheet holds once stays where it was read.
        if (field)
            (afterChart ? FKeptAfter : FKeptBefore).push_back(AsRecord(std::move(record)));
        else
            field = AsRecord(std::move(record));
    };
    switch (id) {
    case WriteProtId:
        // The workbook's own is written in its place; one the workbook lacks stays.
        if (Globals() && Globals()->GetKeptRecord(WriteProtId)) return;
        break;
    case FrtInfoId:
        single(FFrtInfo);
        return;
    case ClrtClientId:
        single(FClrtClient);
        return;
    case PaletteId:
        single(FPalette);
        return;
    case 0x00E9: // BITMAP
        single(FBackground);
        return;
    case 0x1060: // FBI and FBI2: the font bases of the chart's texts
    case 0x1068:
        FFontBases.push_back(AsRecord(std::move(record)));
        return;
    case TPivotRecordId::SxViewLink:
    case TPivotRecordId::PivotChartBits:
    case TPivotRecordId::SBaseRef: {
        std::unique_ptr<TxBaseRecord> pivot = CreatePivotRecord(id, record->Continue, record->Data);
        record = std::move(pivot);
        single(id == TPivotRecordId::SxViewLink       ? FSxViewLink
               : id == TPivotRecordId::PivotChartBits ? FPivotChartBits
                                                      : FSBaseRef);
        return;
    }
    case UnitsRecordId:
        FUnits = record->DataSize() >= 2 ? record->GetWord(0) : 0;
        return;
    case 0x0866: // HFPICTURE
        FHeaderPictures.push_back(AsRecord(std::move(record)));
        return;
    case 0x01BA: // CODENAME
        single(FCodeName);
        return;
    case 0x089E: // CRTMLFRT and its continuation
    case 0x089F:
        FChartExtra.push_back(AsRecord(std::move(record)));
        return;
    default:
        break;
    }
    if (IsDrawingRecord(id))
        FDrawingRecords.push_back(AsRecord(std::move(record)));
    else
        (afterChart ? FKeptAfter : FKeptBefore).push_back(AsRecord(std::move(record)));
}

void TDvrChart::DeleteSeriesColumn(std::int32_t n) {
    FSeriesData->DeleteSeriesColumn(n);
}

void TDvrChart::ReadSubstream(TBaseRecordLoader& loader, std::int32_t nesting) {
    FChartDef = std::make_unique<TChartDef>(Globals());
    FSeriesData = std::make_unique<TSeriesData>();
    bool chartRead = false;
    // Records outside the chart block wait until their continuations are read and
    // attached: a PLS or a HEADERFOOTER is taken whole.
    TRecords outside;
    std::vector<bool> afterChart;
    // A nested substream stays one run of records with the records before it.
    TRecords nested;
    // The loader stands an EOF in for the end of the stream, so this ends.
    while (nesting > 0) {
        const std::int32_t id = loader.RecordHeader.Id;
        // The chart of this substream, not one of a substream nested in it.
        if (nesting == 1) {
            if (!chartRead && id == TChartRecordId::Chart) {
                FChartDef->LoadFromStream(loader);
                chartRead = true;
                continue;
            }
            // Blocks open only inside the chart block: one that opens or closes outside it is damage.
            if (id == TChartRecordId::Begin) Raise(TEngineError::InvalidChart);
            if (id == TChartRecordId::End) RaiseFileInvalid();
        }
        // The shapes placed on the chart: the drawing reads its records, its objects' and their texts.
        if (nesting == 1 && id == MsoDrawingRecordId && !Drawing() && Globals()) {
            std::unique_ptr<TxBaseRecord> first = loader.LoadRawRecord();
            auto drawing =
                std::make_unique<TDrawing>(&DrawingGroupFor(*Globals(), MsoDrawingRecordId), 0, MsoDrawingRecordId);
            TDrawing& target = *drawing;
            SetDrawing(std::move(drawing));
            target.LoadFromStream(loader, Globals(), true,
                                  CreateDrawingDataRecord(first->Id, true, first->Continue, std::move(first->Data)));
            continue;
        }
        TRecords read;
        const std::int32_t before = nesting;
        loader.ReadRawRecordInto(read, nesting);
        if (read.empty()) continue;
        if (before > 1 || nesting > 1) {
            // Inside a nested substream, its BOF and EOF included: kept with the drawing.
            FDrawingRecords.push_back(std::move(read.front()));
            continue;
        }
        if (nesting == 0) {
            SetEOF(std::move(read.front()));
            break;
        }
        std::unique_ptr<TxBaseRecord> record = AsRaw(std::move(read.front()));
        // A continuation belongs to the record before it, on the same side of the chart block.
        if (record->Id == ContinueId && !outside.empty() && afterChart.back() == chartRead) {
            auto* previous = static_cast<TxBaseRecord*>(outside.back().get());
            TxBaseRecord* tail = previous;
            while (tail->Continue)
                tail = tail->Continue.get();
            tail->Continue = std::make_unique<TContinueRecord>(record->Id, std::move(record->Data));
            continue;
        }
        outside.push_back(AsRecord(std::move(record)));
        afterChart.push_back(chartRead);
    }
    if (!chartRead || !GetEOF()) RaiseFileInvalid();
    bool inCustomView = false;
    for (std::size_t i = 0; i < outside.size(); ++i)
        Place(AsRaw(std::move(outside[i])), afterChart[i], inCustomView);
}

void TDvrChart::EnsureRequiredRecords() {
    TSheet::EnsureRequiredRecords();
    // A chart that came without cached values (as other programs write them) stays without.
    if (!FSeriesData->IsEmpty()) FSeriesData->EnsureRequired();
    if (PageSetup().PrintSize != -1) return;
    PageSetup().PrintSize = 3;
    FPageSetupRecords.push_back(TRecordPtr(std::make_unique<TxBaseRecord>(PrintSizeId, TBytes{3, 0}).release()));
}

void TDvrChart::LoadFromStream(TBaseRecordLoader& loader, TRecordPtr bof) {
    ReadSubstream(loader, 1);
    EnsureRequiredRecords();
    if (bof) SetBOF(std::move(bof));
}

std::unique_ptr<TDvrChart> TDvrChart::LoadEmbedded(TBaseRecordLoader& loader, TWorkbookGlobals* globals) {
    if (loader.RecordHeader.Id != TBOFRecord::RecordId) RaiseFileInvalid();
    auto chart = std::make_unique<TDvrChart>(globals, false, false, NewSheetGuid(), true);
    std::vector<TRecordPtr> bof;
    std::int32_t nesting = 0;
    loader.ReadRawRecordInto(bof, nesting);
    chart->ReadSubstream(loader, nesting);
    chart->EnsureRequiredRecords();
    // The BOF is kept as read.
    chart->SetBOF(std::move(bof.front()));
    return chart;
}

bool TDvrChart::HeldAsXlsxOnly() const {
    return !FEmbedded && FChartDef->HasChartSpace() && FChartDef->Records().Count() == 0;
}

std::int64_t TDvrChart::SaveOrSize(IDataStream* stream, const TSaveData& saveData) {
    std::int64_t total = 0;
    auto record = [&](TBaseRecord* r) {
        if (!r) return;
        if (stream)
            r->SaveToStream(*stream, saveData, 0);
        else
            total += r->TotalSize();
    };
    auto list = [&](const TRecords& records) {
        for (const TRecordPtr& r : records)
            record(r.get());
    };
    auto part = [&](auto&& save, auto&& size) {
        if (stream)
            save(*stream);
        else
            total += size();
    };

    if (const TxBaseRecord* writeProt = Globals() ? Globals()->GetKeptRecord(WriteProtId) : nullptr)
        part(
            [&](IDataStream& s) {
                s.WriteHeader(WriteProtId, static_cast<std::uint16_t>(writeProt->Data.size()));
                s.Write(writeProt->Data, static_cast<std::int32_t>(writeProt->Data.size()));
            },
            [&] { return std::int64_t(4) + static_cast<std::int64_t>(writeProt->Data.size()); });
    record(SheetExt());
    list(FKeptBefore);
    list(FHeaderPictures);
    record(FFrtInfo.get());
    list(FPageSetupRecords);
    list(FFontBases);
    record(FBackground.get());
    record(FClrtClient.get());
    list(FProtectionRecords);
    record(FPalette.get());
    record(FSxViewLink.get());
    record(FPivotChartBits.get());
    record(FSBaseRef.get());
    if (auto* drawing = dynamic_cast<TDrawing*>(Drawing()); drawing && drawing->DgContainer())
        part([&](IDataStream& s) { drawing->SaveToStream(s, saveData); }, [&] { return drawing->TotalSize(saveData); });
    list(FDrawingRecords);
    part(
        [&](IDataStream& s) {
            s.WriteHeader(UnitsRecordId, 2);
            s.WriteWord(static_cast<std::uint16_t>(FUnits));
        },
        [] { return std::int64_t(6); });
    part([&](IDataStream& s) { FChartDef->SaveToStream(s, saveData); }, [&] { return FChartDef->TotalSize(); });
    part([&](IDataStream& s) { FSeriesData->SaveToStream(s, saveData); }, [&] { return FSeriesData->TotalSize(); });
    if (!FEmbedded) {
        part([&](IDataStream& s) { Window().SaveToStream(s, saveData, false); },
             [&] { return Window().TotalSize(saveData, false); });
        const TXlsCellRange whole = TXlsCellRange::CreateNull();
        part([&](IDataStream& s) { CustomViews().SaveToStream(s, saveData, whole); },
             [&] { return CustomViews().TotalSize(whole); });
    }
    record(FCodeName.get());
    list(FChartExtra);
    list(FKeptAfter);
    return total;
}

std::int64_t TDvrChart::SheetRecordsSize(const TXlsCellRange& range) {
    if (HeldAsXlsxOnly()) return TSheet::SheetRecordsSize(range);
    return SaveOrSize(nullptr, TSaveData());
}

std::int64_t TDvrChart::TotalSize() {
    if (HeldAsXlsxOnly()) return TSheet::TotalSize();
    if (!GetBOF() || !GetEOF()) Raise(TEngineError::SectionNotLoaded);
    return GetBOF()->TotalSize() + SaveOrSize(nullptr, TSaveData()) + GetEOF()->TotalSize();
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
    if (!GetBOF() || !GetEOF()) Raise(TEngineError::SectionNotLoaded);
    GetBOF()->SaveToStream(stream, saveData, 0);
    SaveOrSize(&stream, saveData);
    GetEOF()->SaveToStream(stream, saveData, 0);
}

} // namespace sorvelin::engine
