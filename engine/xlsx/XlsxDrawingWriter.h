#pragma once
// Writes a worksheet's drawing part: every picture of the sheet's drawing (read
// from xls or xlsx, or added) as an anchored xdr:pic whose image goes to one
// media part per picture of the workbook, and the anchors kept from the xlsx
// drawing read, with the parts they link. One object serves one save, so that
// an image shown on several sheets is written once.
//
// Relationship numbers of the parts it writes come from one counter for the
// whole save. The pictures of the blip stores (the drawing group's, then the
// header and footer pictures') are numbered by their place in the stores: such
// a picture is /xl/media/imageN and every part links it as rIdN. The counter
// starts after them, so hyperlinks, charts, kept links and images outside the
// stores never take a picture's number.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TBlip;
class TDrawing;
class TEscherBSERecord;
class TPartsAndRelationships;
class TWorkbook;
class TXlsxChartSpace;
struct TChartShapeProps;
class TXlsxChartWriter;
class TOpenXmlWriter;
class TSheet;
class TXlsxKeptShapeIdMap;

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

    // Relationship id of the image of a blip-store entry from the part, its media part written
    // on first use; the same id each time the part asks. Empty when the entry is in neither store
    // or holds no image that can be read.
    std::u16string LinkStoreImage(std::u16string_view sourcePart, const TEscherBSERecord& entry);
    // The same for the picture of the drawing's object (its option record's blip).
    std::u16string LinkPictureImage(std::u16string_view sourcePart, const TDrawing& drawing, std::int32_t index);
    // An image outside the stores (a sheet's background): a media part of its own named by the
    // next number of the counter, linked from the part under the relationship number given (-1: that
    // same number). Returns the relationship id.
    std::u16string WriteImageRelationship(std::u16string_view sourcePart, std::int32_t kind,
                                          std::int32_t relationshipNumber, const std::vector<std::uint8_t>& bytes);
    // Relates the part, under the id and type, to the media part this save has already written for the image a
    // kept part tree is (the same image in the stores), so that the image is written once; false, relating
    // nothing, when no such part is written.
    bool LinkWrittenImage(std::u16string_view sourcePart, const TPartsAndRelationships& tree, std::u16string_view id,
                          std::u16string_view type);
    // Relationship id of a kept image (an OLE object's or control's preview) from the part: the stores' picture
    // when they hold the same image, else a media part of its own written on first use. Empty when the tree holds
    // no image to write.
    std::u16string LinkKeptImage(std::u16string_view sourcePart, const TPartsAndRelationships& tree);
    // Relationship id of the image a picture fill was given as bytes (a shape read from xlsx): the stores'
    // picture when they hold the same image, else a media part of its own, written once for the save and
    // related once from each part. Empty for bytes that are no image a package holds.
    std::u16string LinkBlipImage(std::u16string_view sourcePart, const TBlip& blip);
    // The counter's next value.
    std::int32_t NextRelationshipNumber() { return ++FCounter; }

    // Whether the sheet has anything a drawing part would hold.
    static bool HasDrawing(const TSheet& sheet, bool strict = false);
    // Writes the drawing part (the current part must be finished) and relates it to the sheet part under the id;
    // kept objects' shapes take the ids of the save's map.
    void WriteSheetDrawing(const TSheet& sheet, std::u16string_view sheetPart, std::u16string_view relationshipId,
                           const TXlsxKeptShapeIdMap& keptIds);

private:
    struct TMedia {
        std::u16string PartName;
        std::int32_t Number = 0; // place in the stores, from 1
    };
    // The media part of the entry, written on first use; null when it holds no image.
    const TMedia* MediaFor(const TEscherBSERecord* entry);
    // Numbers the stores' entries and starts the counter after them.
    void NumberStores();
    // The stores' entry holding the image a kept part tree is (same bytes and content type); null
    // when the tree is no image or no entry holds it.
    const TEscherBSERecord* StoreEntryOf(const TPartsAndRelationships& tree);
    const TEscherBSERecord* StoreEntryOfImage(const std::vector<std::uint8_t>& bytes, std::u16string_view contentType);

    // A chart part from its chart space, related to the drawing part under the id, with the parts it links;
    // the holder's drawing holds the shapes drawn on the chart.
    void WriteChartPart(const TSheet& sheet, const TSheet& holder, std::u16string_view id,
                        std::u16string_view drawingPart, const TPartsAndRelationships& tree,
                        const TXlsxChartSpace& space);
    // The chart's drawing part (the shapes drawn on it, from the holder's drawing), related to the chart part
    // under the id.
    void WriteChartUserShapesPart(const TSheet& holder, std::u16string_view chartPart, std::u16string_view id,
                                  const std::vector<TChartShapeProps>& shapes);

    TOpenXmlWriter& FWriter;
    TWorkbook* FWorkbook = nullptr;
    IFormulaWorkbook* FFormulas = nullptr;
    std::unique_ptr<TXlsxChartWriter> FChartWriter;
    std::map<const TEscherBSERecord*, std::int32_t> FStoreNumbers;
    std::map<const TEscherBSERecord*, TMedia> FMedia;
    std::map<const TEscherBSERecord*, bool> FUnreadable;
    // The stores' images by size, read when a kept image is first looked for among them.
    struct TStoreImage {
        const TEscherBSERecord* Entry = nullptr;
        std::u16string_view ContentType;
        std::vector<std::uint8_t> Bytes;
    };
    std::multimap<std::size_t, TStoreImage> FStoreImages;
    bool FStoreImagesRead = false;
    // Relationship numbers each part has linked an image under.
    std::map<std::u16string, std::set<std::int32_t>, std::less<>> FUsedIds;
    std::int32_t FCounter = 0;
    // Media parts written for the images of picture fills outside the stores, by their bytes.
    std::map<std::vector<std::uint8_t>, TMedia> FBlipMedia;
    // Media parts written for kept images outside the stores.
    std::map<const TPartsAndRelationships*, std::u16string> FKeptMedia;
};

} // namespace sorvelin::engine
