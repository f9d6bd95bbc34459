#include "engine/drawing/MsObj.h"

#include "engine/drawing/EscherRecord.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/BaseRecordLoader.h"

namespace sorvelin::engine {

namespace {
constexpr std::int32_t ImDataRecordId = 0x007F;
}

TMsObj::TMsObj() = default;
TMsObj::~TMsObj() = default;

void TMsObj::LoadFromStream(TBaseRecordLoader& loader, std::unique_ptr<TObjRecord> objRecord) {
    Clear();
    FObjRecord = std::move(objRecord);
    const std::int32_t type = GetObjectType();
    if (type == ChartObject) {
        if (loader.RecordHeader.Id != TBOFRecord::RecordId) RaiseFileInvalid();
        std::int32_t nesting = 0;
        do
            loader.ReadRawRecordInto(FChart, nesting);
        while (nesting > 0 && !loader.Eof());
        // The drawing the chart belongs to may go on in a CONTINUE record after the chart's EOF.
        if (loader.RecordHeader.Id == DrawingContinueRecordId) FTrailing = loader.LoadRawRecord();
    } else if (type == PictureObject && loader.RecordHeader.Id == ImDataRecordId) {
        FImData = TRecordPtr(loader.LoadRawRecord().release());
    }
}

std::int32_t TMsObj::GetObjectType() const {
    return FObjRecord ? FObjRecord->GetObjectType() : -1;
}

std::int32_t TMsObj::GetId() const {
    return FObjRecord ? FObjRecord->GetObjectId() : 0;
}

void TMsObj::SetId(std::int32_t id) {
    if (FObjRecord) FObjRecord->SetObjectId(id);
}

void TMsObj::Clear() {
    FObjRecord.reset();
    FChart.clear();
    FImData.reset();
    FTrailing.reset();
    FNextRecords.reset();
}

std::unique_ptr<TBaseClientData> TMsObj::CopyTo(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TMsObj>();
    if (FObjRecord) {
        TRecordPtr obj = FObjRecord->DoCopyTo(sheetInfo);
        copy->FObjRecord.reset(static_cast<TObjRecord*>(obj.release()));
    }
    for (const TRecordPtr& record : FChart)
        copy->FChart.push_back(TBaseRecord::CopyTo(record.get(), sheetInfo));
    copy->FImData = TBaseRecord::CopyTo(FImData.get(), sheetInfo);
    return copy;
}

void TMsObj::SaveToStream(IDataStream& stream, const TSaveData& saveData) {
    if (!FObjRecord) RaiseFileInvalid();
    FObjRecord->SaveToStream(stream, saveData, 0);
    if (FImData) FImData->SaveToStream(stream, saveData, 0);
    for (const TRecordPtr& record : FChart)
        record->SaveToStream(stream, saveData, 0);
}

std::int64_t TMsObj::TotalSize(TExcelFile*) {
    if (!FObjRecord) RaiseFileInvalid();
    std::int64_t total = FObjRecord->TotalSize();
    if (FImData) total += FImData->TotalSize();
    for (const TRecordPtr& record : FChart)
        total += record->TotalSize();
    return total;
}

bool TMsObj::HasExternRefs() const {
    return FObjRecord && FObjRecord->HasExternRefs();
}

} // namespace sorvelin::engine
