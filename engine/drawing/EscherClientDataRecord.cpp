/*
 * Ties the client data atom of a shape to the records that follow it, through loading, copying,
 * saving and splitting. The atom is loaded first; WaitingClientData then reports that its data is
 * still due, and AssignClientData takes ownership of it. SaveToStream writes the atom and then the
 * data, and SplitRecords has to count them in that same order. With a drawing cache, the record is
 * listed in Objects from its construction on.
 */
#include "engine/drawing/EscherClientDataRecord.h"

#include <cmath>

#include "engine/drawing/BaseClientData.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/ShapeExtent.h"
#include "engine/foundation/DataStream.h"

namespace sorvelin::engine {

TEscherClientDataRecord::TEscherClientDataRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                                                 TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache)
    : TEscherDataRecord(header, parent, dwgCache, dwgGroupCache) {
    if (FDwgCache) FDwgCache->Objects.Add(this);
}

TEscherClientDataRecord::~TEscherClientDataRecord() {
    if (FDwgCache && !FDwgCache->TearingDown) FDwgCache->Objects.Remove(this);
}

// The caches are null here, so the constructor lists the copy in no drawing. CopyTo adds it to the
// target's Objects and copies the client data, which this method leaves out.
std::unique_ptr<TEscherRecord> TEscherClientDataRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherClientDataRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    copy->FData = FData;
    return copy;
}

std::unique_ptr<TEscherRecord> TEscherClientTextBoxRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherClientTextBoxRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    copy->FData = FData;
    return copy;
}

std::unique_ptr<TEscherRecord> TEscherClientDataRecord::CopyTo(const TEscherCopyContext& context) {
    std::unique_ptr<TEscherRecord> copy = TEscherDataRecord::CopyTo(context);
    if (context.DwgCache) context.DwgCache->Objects.Add(static_cast<TEscherClientDataRecord*>(copy.get()));
    if (FClientData) copy->AssignClientData(FClientData->CopyTo(context.SheetInfo), true);
    return copy;
}

bool TEscherClientDataRecord::HasExternRefs() const {
    // Without client data the answer is true, so true does not prove that a reference exists.
    return !FClientData || FClientData->HasExternRefs();
}

void TEscherClientDataRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) {
    TEscherDataRecord::SaveToStream(stream, saveData, breakList);
    if (!FClientData) return;
    // Taken after the atom is written, so that the shift below covers the client data alone.
    const std::int64_t start = stream.Position();
    auto* obj = dynamic_cast<TMsObj*>(FClientData.get());
    TShapeExtent extent;
    // A list box is written with the height its shape has on the sheet, rounded to whole twips.
    // Without an extent it is written like other client data.
    if (obj && obj->GetObjectType() == TMsObj::ListBoxObject &&
        ShapeExtentOnSheet(GetParent(), FDwgCache ? FDwgCache->Sheet : nullptr, extent))
        obj->SaveWithBoxHeight(stream, saveData, static_cast<std::int32_t>(std::lround(extent.HeightInTwips)));
    else
        FClientData->SaveToStream(stream, saveData);
    breakList.ShiftStart(stream.Position() - start);
}

bool TEscherClientDataRecord::WaitingClientData(std::int32_t& kind) const {
    kind = ClientDataKind();
    return Loaded() && !FClientData;
}

void TEscherClientDataRecord::AssignClientData(std::unique_ptr<TBaseClientData> clientData, bool) {
    FClientData = std::move(clientData);
    // The maximum only rises here: with 7 recorded, id 9 makes it 9 and id 3 leaves it at 7.
    if (FClientData && FDwgCache && FClientData->GetId() > FDwgCache->MaxObjectId)
        FDwgCache->MaxObjectId = FClientData->GetId();
}

void TEscherClientDataRecord::SplitRecords(TExcelFile* workbook, std::int64_t& recordSize, std::int64_t& totalSize,
                                           std::int32_t& pendingRecordId, TBreakList* breakList,
                                           std::int32_t continuationId, std::int32_t prefixLength) const {
    TEscherDataRecord::SplitRecords(workbook, recordSize, totalSize, pendingRecordId, breakList, continuationId,
                                    prefixLength);
    if (!FClientData) return;
    totalSize += FClientData->TotalSize(workbook);
    pendingRecordId = MsoDrawingRecordId;
}

std::int32_t TEscherClientDataRecord::GetObjId() const {
    return FClientData ? FClientData->GetId() : 0;
}

} // namespace sorvelin::engine
