#pragma once
// The client data of a shape's ClientData atom: its OBJ record and what an
// object carries after it in the sheet stream (the chart substream of a chart,
// the IMDATA record of a picture), kept as read and written back with it.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/drawing/BaseClientData.h"

namespace sorvelin::engine {

class TBaseRecordLoader;
class TObjRecord;

class TMsObj : public TBaseClientData {
public:
    static constexpr std::int32_t ChartObject = 5;
    static constexpr std::int32_t PictureObject = 8;
    static constexpr std::int32_t CommentObject = 25;

    TMsObj();
    ~TMsObj() override;

    // Takes the OBJ record over; a chart reads its substream from the loader
    // (adapter error 4 when none follows), a picture an IMDATA record that
    // follows. A CONTINUE record after the chart is kept as the trailing record.
    void LoadFromStream(TBaseRecordLoader& loader, std::unique_ptr<TObjRecord> objRecord);
    // The record after the object that carries drawing data on, if any.
    std::unique_ptr<TxBaseRecord> TakeTrailing() { return std::move(FTrailing); }

    std::int32_t GetId() const override;
    void SetId(std::int32_t id) override;
    std::unique_ptr<TBaseClientData> CopyTo(const TSheetInfo* sheetInfo) const override;
    void Clear() override;
    // Adapter error 4 without an OBJ record.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) override;
    std::int64_t TotalSize(TExcelFile* workbook) override;
    bool HasExternRefs() const override;
    std::int32_t GetKind() const override { return ObjKind; }

    TObjRecord* ObjRecord() const { return FObjRecord.get(); }
    // The ftCmo type; -1 without OBJ record.
    std::int32_t GetObjectType() const;

private:
    std::unique_ptr<TObjRecord> FObjRecord;
    // The embedded chart's substream, BOF to EOF, as read.
    std::vector<TRecordPtr> FChart;
    TRecordPtr FImData;
    std::unique_ptr<TxBaseRecord> FTrailing;
};

} // namespace sorvelin::engine
