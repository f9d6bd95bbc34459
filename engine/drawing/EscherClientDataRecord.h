#pragma once
// The ClientData atom (0xF011) of a shape and its client data (the shape's
// OBJ record), and its text box form, the ClientTextbox atom (0xF00D), whose
// client data is the shape's text object (TXO). The atom itself is empty in
// the drawing data; its records follow the drawing record it ends.
#include "engine/drawing/EscherRecord.h"

namespace sorvelin::engine {

class TEscherClientDataRecord : public TEscherDataRecord {
public:
    TEscherClientDataRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                            TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache);
    ~TEscherClientDataRecord() override;

    std::unique_ptr<TEscherRecord> CopyTo(const TEscherCopyContext& context) override;
    std::unique_ptr<TEscherRecord> DoCopy() const override;
    bool HasExternRefs() const override;
    // The atom, then the client data's records; the breaks after them move by what was written.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) override;
    bool WaitingClientData(std::int32_t& kind) const override;
    void AssignClientData(std::unique_ptr<TBaseClientData> clientData, bool copied) override;
    // The client data's records come between; the Office Art data after them starts a new MSODRAWING.
    void SplitRecords(TExcelFile* workbook, std::int64_t& recordSize, std::int64_t& totalSize,
                      std::int32_t& pendingRecordId, TBreakList* breakList, std::int32_t continuationId,
                      std::int32_t prefixLength) const override;

    TBaseClientData* ClientData() const { return FClientData.get(); }
    // The client data's object id; 0 without client data.
    std::int32_t GetObjId() const;

protected:
    // 2: an OBJ record; 1: a text object.
    virtual std::int32_t ClientDataKind() const { return 2; }
    std::unique_ptr<TBaseClientData> FClientData;
};

class TEscherClientTextBoxRecord : public TEscherClientDataRecord {
public:
    using TEscherClientDataRecord::TEscherClientDataRecord;
    std::unique_ptr<TEscherRecord> DoCopy() const override;

protected:
    std::int32_t ClientDataKind() const override { return 1; }
};

} // namespace sorvelin::engine
