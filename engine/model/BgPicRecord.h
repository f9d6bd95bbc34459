#pragma once
// BITMAP: a sheet's background picture as the record form holds it (the
// picture's header and a core-header bitmap), split over CONTINUE records
// when it is longer than one record holds.
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseRecord.h"

namespace sorvelin::engine {

class TBgPicRecord : public TBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x00E9;
    // The body and the continuations joined, sized (32-bit size at offset 4) + 8;
    // FileInvalid when the size claims more than the record holds.
    static std::unique_ptr<TBgPicRecord> CreateFromBody(const TxBaseRecord& record);
    // Picture bytes already in record form (header and a core-header bitmap).
    explicit TBgPicRecord(TBytes recordBytes) : FBytes(std::move(recordBytes)) {}
    // A picture file as an xlsx package or the workbook object gives it (imageType as the drawing
    // layer numbers picture kinds), with its record form when one could be made (empty else:
    // such a picture is not written to an xls file).
    TBgPicRecord(TBytes recordBytes, TBytes picture, std::int32_t imageType)
        : FBytes(std::move(recordBytes)), FPicture(std::move(picture)), FPictureType(imageType) {}

    const TBytes& Bytes() const { return FBytes; }
    // Empty for a picture read from an xls file.
    const TBytes& Picture() const { return FPicture; }
    std::int32_t PictureType() const { return FPictureType; }
    TRecordPtr DoCopyTo(const TSheetInfo*) override { return ShallowClone(); }
    TRecordPtr ShallowClone() const override { return TRecordPtr(new TBgPicRecord(FBytes, FPicture, FPictureType)); }
    std::int32_t GetId() const override { return RecordId; }
    // One BITMAP of at most 8220 bytes, then CONTINUE records of at most 8212.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override;
    std::int32_t TotalSizeNoHeaders() override { return static_cast<std::int32_t>(FBytes.size()); }

private:
    TBytes FBytes;
    TBytes FPicture;
    std::int32_t FPictureType = -1;
};

} // namespace sorvelin::engine
