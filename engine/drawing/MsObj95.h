#pragma once
// The drawing objects of Excel 5/95 sheets as read: the OBJ record of that
// format (object type and cell anchor) and the IMDATA record holding the
// picture of a picture object (a bitmap or a Windows metafile, continued in
// CONTINUE records). They live only while the file is read: the loader turns
// each picture into a picture shape of the sheet's drawing.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/ImageProperties.h"

namespace sorvelin::engine {

class TMsObj95 : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x5D;
    TMsObj95(std::unique_ptr<TContinueRecord>& continueRecord, TBytes body);

    // The stored type when it is 0-9 or 11-20, else -1.
    std::int32_t GetObjectType() const;
    // The cell anchor (0-based rows and columns); the file-invalid error for a body too short to hold it.
    TClientAnchor GetAnchor() const;
};

class TImDataRecord : public TxBaseRecord {
public:
    static constexpr std::int32_t RecordId = 0x7F;
    // Takes the chain and the picture object it belongs to (may be null).
    TImDataRecord(std::unique_ptr<TContinueRecord>& continueRecord, TBytes body, std::unique_ptr<TMsObj95> owner);

    const TMsObj95* Owner() const { return FOwner.get(); }
    // New image properties at the owner's anchor.
    IImageProperties GetImageProperties() const;
    // 1 (WMF) for a Windows metafile, 3 (PNG) for a bitmap, 8 otherwise.
    std::int32_t GetImageType() const;
    // The picture as stored in a workbook: a bitmap as PNG (empty when it does not decode), a
    // metafile as it is; empty for other kinds.
    TBytes GetImageData() const;
    // The picture bytes with the rest in the CONTINUE records; with the header a BMP file header
    // comes first and the bytes start at 8, without they start at 16.
    TBytes GetImageStream(bool withBitmapHeader) const;

private:
    std::unique_ptr<TMsObj95> FOwner;
};

} // namespace sorvelin::engine
