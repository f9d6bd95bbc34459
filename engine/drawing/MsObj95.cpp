/*
 * Decodes the type and cell anchor of old-format OBJ records and extracts the picture from an
 * IMDATA record. GetImageData branches on GetImageType and gets its bytes from GetImageStream,
 * which joins the record body with its CONTINUE chain. The position comes separately, from the OBJ
 * record that the picture record owns.
 */
#include "engine/drawing/MsObj95.h"
#include "engine/foundation/EngineMessages.h"

#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ImageUtils.h"

namespace sorvelin::engine {

TMsObj95::TMsObj95(std::unique_ptr<TContinueRecord>& continueRecord, TBytes body)
    : TxBaseRecord(RecordId, continueRecord, std::move(body)) {}

std::int32_t TMsObj95::GetObjectType() const {
    // The type word fills bytes 4 and 5, so a shorter body has none.
    if (Data.size() < 6) return -1;
    const std::int32_t type = GetWord(4);
    return (type >= 0 && type <= 9) || (type >= 11 && type <= 20) ? type : -1;
}

TClientAnchor TMsObj95::GetAnchor() const {
    // The last word read starts at offset 24, so 26 bytes are needed.
    if (Data.size() < 26) RaiseFileInvalid();
    const std::uint8_t grbit = Data[8];
    std::int32_t kind = TDvrAnchorType::DontMoveAndDontResize;
    // Bit 0x02 counts only together with 0x04: 0x06 moves and resizes, 0x04 only moves, 0x02 alone
    // does neither.
    if (grbit & 0x04) kind = (grbit & 0x02) ? TDvrAnchorType::MoveAndResize : TDvrAnchorType::MoveAndDontResize;
    return TClientAnchor::Create(kind, GetWord(14), GetWord(16), GetWord(10), GetWord(12), GetWord(22), GetWord(24),
                                 GetWord(18), GetWord(20));
}

TImDataRecord::TImDataRecord(std::unique_ptr<TContinueRecord>& continueRecord, TBytes body,
                             std::unique_ptr<TMsObj95> owner)
    : TxBaseRecord(RecordId, continueRecord, std::move(body)), FOwner(std::move(owner)) {}

IImageProperties TImDataRecord::GetImageProperties() const {
    auto properties = std::make_shared<TImageProperties>();
    // Without an owner the anchor keeps its default; an owner with a short body raises the
    // file-invalid error here.
    if (FOwner) properties->SetAnchor(FOwner->GetAnchor());
    return properties;
}

std::int32_t TImDataRecord::GetImageType() const {
    if (Data.size() < 4) return 8;
    const std::int32_t format = GetWord(0);
    if (format == 2 && GetWord(2) == 1) return 1;
    if (format == 9) return 3;
    return 8;
}

TBytes TImDataRecord::GetImageStream(bool withBitmapHeader) const {
    TBytes stream;
    const std::size_t from = withBitmapHeader ? 8 : 16;
    if (withBitmapHeader) {
        // The length at offset 4 plus the 14-byte file header: 1000 gives 1014, stored low byte
        // first as F6 03 00 00.
        const std::uint32_t size = (Data.size() >= 8 ? GetCardinal(4) : 0) + 14;
        stream = {0x42, 0x4D};
        for (int i = 0; i < 4; ++i)
            stream.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        // Zero-fills the rest of the header, so the pixel offset stays 0.
        stream.resize(14, 0);
    }
    if (Data.size() > from) stream.insert(stream.end(), Data.begin() + static_cast<std::ptrdiff_t>(from), Data.end());
    for (const TContinueRecord* next = Continue.get(); next; next = next->Continue.get())
        stream.insert(stream.end(), next->Data.begin(), next->Data.end());
    return stream;
}

TBytes TImDataRecord::GetImageData() const {
    switch (GetImageType()) {
    case 3: {
        // The stored bitmap is a bare DIB: the decoder gets it with a file header that says
        // where its pixels start.
        TBytes dib = GetImageStream(true);
        // The erase is in range even for an empty body, because GetImageStream(true) returns at
        // least 14 bytes.
        dib.erase(dib.begin(), dib.begin() + 14);
        try {
            TBytes bitmap;
            ImageUtils::DibToBmpFile(dib, 0, bitmap);
            TXlsImgType type = TXlsImgType::Bmp;
            TBytes png;
            ImageUtils::ConvertImageToPng(bitmap, type, png);
            return png;
        } catch (const Exception& e) {
            // A bitmap that fails to convert is traced and yields empty bytes, so the exception
            // does not reach the caller.
            TraceDropped(u"picture", u"IMDATA record", e);
            return TBytes();
        }
    }
    case 1:
        return GetImageStream(false);
    default:
        return TBytes();
    }
}

} // namespace sorvelin::engine
