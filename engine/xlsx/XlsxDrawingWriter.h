#pragma once
// Writes a worksheet's drawing part: every picture of the sheet's drawing (read
// from xls or xlsx, or added) as an anchored xdr:pic whose image goes to one
// media part per picture of the workbook, and the anchors kept from the xlsx
// drawing read, with the parts they link. One object serves one save, so that
// an image shown on several sheets is written once.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TEscherBSERecord;
class TPartsAndRelationships;
class TWorkbook;
class TXlsxChartSpace;
class TXlsxChartWriter;
class TOpenXmlWriter;
class TSheet;

// The image a blip-store entry holds, as a file: 0 EMF, 1 WMF, 2 JPEG, 3 PNG, 4 BMP
// (a stored bitmap comes back as a BMP file); false for an entry without readable bytes.
bool ExtractBlipImage(const TEscherBSERecord& entry, std::vector<std::uint8_t>& bytes, std::int32_t& imageType);

class TXlsxDrawingWriter {
public:
    // The part writer is not owned.
    explicit TXlsxDrawingWriter(TOpenXmlWriter& writer);
    ~TXlsxDrawingWriter();
    // The workbook whose cells fill the caches of the charts; without it charts are written
    // back as the parts they were read from.
    void SetWorkbook(TWorkbook* workbook, IFormulaWorkbook* formulas);

    // Whether the sheet has anything a drawing part would hold.
    static bool HasDrawing(const TSheet& sheet);
    // Writes the drawing part (the current part must be finished) and relates it to the sheet part under the id.
    void WriteSheetDrawing(const TSheet& sheet, std::u16string_view sheetPart, std::u16string_view relationshipId);

private:
    struct TMedia {
        std::u16string PartName;
        bool Written = false;
        std::u16string ContentType;
        std::vector<std::uint8_t> Bytes;
    };
    // The media part of the entry, created on first use; null when it holds no image.
    TMedia* MediaFor(const TEscherBSERecord* entry);

    // A chart part from its chart space, related to the drawing part under the id, with the parts it links.
    void WriteChartPart(const TSheet& sheet, std::u16string_view id, std::u16string_view drawingPart,
                        const TPartsAndRelationships& tree, const TXlsxChartSpace& space);

    TOpenXmlWriter& FWriter;
    TWorkbook* FWorkbook = nullptr;
    IFormulaWorkbook* FFormulas = nullptr;
    std::unique_ptr<TXlsxChartWriter> FChartWriter;
    std::map<const TEscherBSERecord*, TMedia> FMedia;
    std::map<const TEscherBSERecord*, bool> FUnreadable;
    std::int32_t FImageCount = 0;
};

} // namespace sorvelin::engine
