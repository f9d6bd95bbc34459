#include "engine/xlsx/XlsxBackground.h"

#include <exception>
#include <memory>
#include <string>

#include "engine/drawing/DrawingCreate.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/ImageDecode.h"
#include "engine/foundation/NumberText.h"
#include "engine/model/BgPicRecord.h"
#include "engine/model/Sheet.h"
#include "engine/xlsx/OpenXmlNamespaces.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/PackageReader.h"
#include "engine/xlsx/PackageWriter.h"
#include "engine/xlsx/XlsxDrawingWriter.h"
#include "engine/xlsx/XlsxMediaTypes.h"
#include "engine/xlsx/ZippyReader.h"

namespace sorvelin::engine {

namespace {

// The record form starts with the format (9, a bitmap), the environment (1) and the bitmap's size.
constexpr std::size_t RecordHeader = 8;

const TBgPicRecord* BackgroundOf(const TSheet& sheet) {
    return dynamic_cast<const TBgPicRecord*>(sheet.BackgroundPicture());
}

// The picture's kind by its bytes, else by the part's content type; none without bytes.
TXlsImgType KindOf(const std::vector<std::uint8_t>& bytes, const std::u16string& contentType) {
    return bytes.empty() ? TXlsImgType::Unknown : ImageTypeOf(bytes, contentType);
}

// The record form of a decoded picture: a 24-bit core-header bitmap, rows bottom up, laid over
// white; empty for a picture a core header cannot size.
std::vector<std::uint8_t> RecordFormOfPixels(const TDecodedImage& image) {
    if (image.Width == 0 || image.Height == 0 || image.Width >= 32767 || image.Height >= 32767) return {};
    const std::size_t stride = (static_cast<std::size_t>(image.Width) * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> record(RecordHeader + 12 + stride * image.Height, 0);
    record[0] = 9;
    record[2] = 1;
    const auto size = static_cast<std::uint32_t>(record.size() - RecordHeader);
    PutUInt32(record, 4, size);
    std::uint8_t* header = record.data() + RecordHeader;
    header[0] = 12;
    PutUInt16(record, RecordHeader + 4, image.Width);
    PutUInt16(record, RecordHeader + 6, image.Height);
    header[8] = 1;
    header[10] = 24;
    for (std::uint32_t y = 0; y < image.Height; ++y) {
        const std::uint8_t* in = image.Rgba.data() + static_cast<std::size_t>(y) * image.Width * 4;
        std::uint8_t* out = header + 12 + static_cast<std::size_t>(image.Height - 1 - y) * stride;
        for (std::uint32_t x = 0; x < image.Width; ++x, in += 4, out += 3) {
            const std::uint32_t a = in[3];
            for (std::size_t c = 0; c < 3; ++c)
                out[2 - c] = static_cast<std::uint8_t>((in[c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    return record;
}

// The record form of a 24-bit BMP file as it stands; empty for any other bitmap.
std::vector<std::uint8_t> RecordFormOf24BitBmp(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> record(RecordHeader, 0);
    try {
        if (!ImageUtils::BmpFileToCoreDib(bytes, record)) return {};
    } catch (const std::exception&) {
        // The caller takes the picture the other way (through PNG).
        return {};
    }
    const std::size_t dib = record.size() - RecordHeader;
    if (dib < 12 || record[RecordHeader + 10] != 24 || record[RecordHeader + 11] != 0) return {};
    const std::uint32_t width = BytesToUInt16(record, RecordHeader + 4);
    const std::uint32_t height = BytesToUInt16(record, RecordHeader + 6);
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4;
    if (width == 0 || height == 0 || 12 + stride * height > dib) return {};
    record.resize(RecordHeader + 12 + static_cast<std::size_t>(stride * height));
    record[0] = 9;
    record[2] = 1;
    const auto size = static_cast<std::uint32_t>(record.size() - RecordHeader);
    PutUInt32(record, 4, size);
    return record;
}

// The record form of a picture (binary workbooks hold only 24-bit bitmaps): such a BMP file as it
// stands, any other picture decoded; empty for a picture that cannot be decoded.
std::vector<std::uint8_t> RecordFormOf(const std::vector<std::uint8_t>& bytes, TXlsImgType kind) {
    if (kind == TXlsImgType::Bmp)
        if (std::vector<std::uint8_t> record = RecordFormOf24BitBmp(bytes); !record.empty()) return record;
    TDecodedImage image;
    const bool decoded = kind == TXlsImgType::Png    ? DecodePng(bytes, image)
                         : kind == TXlsImgType::Jpeg ? DecodeJpeg(bytes, image)
                                                     : DecodeImage(bytes, image);
    return decoded ? RecordFormOfPixels(image) : std::vector<std::uint8_t>();
}

} // namespace

TXlsImgType GetSheetBackgroundPicture(const TSheet& sheet, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const TBgPicRecord* record = BackgroundOf(sheet);
    if (!record) return TXlsImgType::Unknown;
    if (!record->Picture().empty()) {
        bytes = record->Picture();
        return static_cast<TXlsImgType>(record->PictureType());
    }
    // A bitmap record of a binary workbook: its core bitmap as a BMP file, stored as PNG.
    const std::vector<std::uint8_t>& form = record->Bytes();
    if (form.size() <= RecordHeader + 12 || form[0] != 9) return TXlsImgType::Unknown;
    try {
        std::vector<std::uint8_t> bmp;
        ImageUtils::DibToBmpFile(form, RecordHeader, bmp);
        TXlsImgType kind = TXlsImgType::Bmp;
        ImageUtils::ConvertImageToPng(bmp, kind, bytes);
        return kind;
    } catch (const std::exception& e) {
        TraceDropped(u"sheet background picture", u"BITMAP record", e);
        bytes.clear();
        return TXlsImgType::Unknown;
    }
}

bool SetSheetBackgroundPicture(TSheet& sheet, std::vector<std::uint8_t> bytes, TXlsImgType kind) {
    if (bytes.empty()) {
        sheet.SetBackgroundPicture(nullptr);
        return true;
    }
    const TXlsImgType detected = KindOf(bytes, u"");
    if (detected != TXlsImgType::Unknown) kind = detected;
    if (kind == TXlsImgType::Unknown) return false;
    std::vector<std::uint8_t> record = RecordFormOf(bytes, kind);
    sheet.SetBackgroundPicture(
        TRecordPtr(new TBgPicRecord(std::move(record), std::move(bytes), static_cast<std::int32_t>(kind))));
    return true;
}

void ReadXlsxBackgroundPicture(TOpenXmlReader& reader, TSheet& sheet) {
    std::vector<std::uint8_t> bytes;
    std::u16string target, contentType;
    try {
        reader.ReadLinkedPartBytes(u"id", bytes, target, contentType);
    } catch (const std::exception& e) {
        // An id the sheet part does not relate names no picture.
        TraceDropped(u"sheet background picture", reader.CurrentPartName(), e);
        bytes.clear();
    }
    reader.SkipTag();
    const TXlsImgType kind = KindOf(bytes, contentType);
    if (kind == TXlsImgType::Unknown) return;
    // The record form an xls holds is decoded now: its pixels count with what the package may inflate, as
    // a drawing's pictures do (a few bytes of GIF or PNG may declare a screen of gigabytes). A picture past
    // that is kept for an xlsx only.
    TPackageReader* package = reader.Package();
    if (!package) {
        SetSheetBackgroundPicture(sheet, std::move(bytes), kind);
        return;
    }
    TZippyReader& zip = package->Zip();
    const TDecodePixelLimit limit(zip.InflateRoom() / 4);
    SetSheetBackgroundPicture(sheet, std::move(bytes), kind);
    zip.CountMade(limit.Decoded() * 4);
    const auto* record = BackgroundOf(sheet);
    if (record && record->Bytes().empty() && TraceEnabled())
        TraceError(std::make_unique<TRecoveryDroppedItem>(
            u"The sheet's background picture cannot be decoded within the file's bounds: an xls file leaves it out.",
            u"sheet background picture", reader.CurrentPartName()));
}

bool XlsxSheetHasBackgroundPicture(const TSheet& sheet) {
    std::vector<std::uint8_t> bytes;
    return GetSheetBackgroundPicture(sheet, bytes) != TXlsImgType::Unknown && !bytes.empty();
}

void WriteXlsxBackgroundPicturePart(TXlsxDrawingWriter& media, const TSheet& sheet, std::u16string_view sheetPart,
                                    std::int32_t number) {
    std::vector<std::uint8_t> bytes;
    const TXlsImgType kind = GetSheetBackgroundPicture(sheet, bytes);
    if (kind == TXlsImgType::Unknown || bytes.empty()) return;
    media.WriteImageRelationship(sheetPart, static_cast<std::int32_t>(kind), number, bytes);
}

} // namespace sorvelin::engine
