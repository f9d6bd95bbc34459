#pragma once
// The drawing of one sheet: the Office Art tree of its drawing objects (read
// from MSODRAWING records with the OBJ and TXO records of the objects between
// them), or of its header and footer pictures (HFPicture records), tied to the
// workbook's drawing group it draws its ids and pictures from.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/foundation/ImageUtils.h"
#include "engine/model/SheetDrawing.h"

namespace sorvelin::engine {

class TFontRecordList;

class TBaseClientData;
class IRowColSize;
struct TClientAnchor;
struct THeaderOrFooterAnchor;
class TImageProperties;
class TMsObj;
class TBaseRecordLoader;
class TDrawingGroup;
class TEscherContainerRecord;
class TEscherDwgCache;
class TEscherOPTRecord;
class TEscherRecord;
class TNoteRecord;
class TRadioButtonCache;
class TSheet;
class TWorkbookGlobals;
class TxBaseRecord;
struct TXlsCellRange;

class TDrawing : public ISheetDrawing {
public:
    // (sheets' group, 0, 0x00EC) for the sheet drawing, (header group, 14, 0x0866) for the header and footer.
    TDrawing(TDrawingGroup* drawingGroup, std::int32_t prefixLength, std::int32_t recordId);
    ~TDrawing() override;

    // Reads the drawing and the client data of its objects from the first
    // record on, taking the records that follow from the loader.
    void LoadFromStream(TBaseRecordLoader& loader, TWorkbookGlobals* globals, bool isChartSheet,
                        std::unique_ptr<TxBaseRecord> firstRecord);
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) override;
    std::int64_t TotalSize(const TSaveData& saveData) override;
    std::unique_ptr<ISheetDrawing> Clone(const TSheetInfo* sheetInfo, TWorkbookGlobals* destGlobals) const override;
    // The content becomes a copy of the source's, offset by rows and columns.
    void CopyFrom(std::int32_t rowOffset, std::int32_t colOffset, const TSheetInfo* sheetInfo, const TDrawing& source);
    // Appends copies of the source's objects that lie in the range (0-based), offset by rows and columns;
    // the source may be the drawing of another workbook. Comment boxes tied to their notes stay behind.
    // The drawing needs its tree (EscherLoadError without a patriarch).
    // noted, when given, are the source's objects to copy as ObjectsToCopy found them before the copy
    // began (a copy onto the source's own cells copies what the block held).
    void CopyObjectsFrom(bool copyFixedObjects, std::int32_t rowOffset, const TSheetInfo* sheetInfo,
                         const TXlsCellRange& range, const TDrawing& source, std::int32_t colOffset,
                         const std::vector<TEscherRecord*>* noted = nullptr);
    // Empties the drawing; the pictures only its objects showed leave the blip store.
    void Clear();
    // The sheet whose rows and columns the anchors measure.
    void SetOwnerSheet(const TSheet* sheet) override;
    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            const TSheetInfo* sheetInfo) override;

    void InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                            std::int32_t insertMode, const TSheetInfo* sheetInfo) override;
    void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                     const TSheetInfo* sheetInfo) override;
    void MoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                   const TSheetInfo* sheetInfo) override;
    void ClearRange(const TXlsCellRange& range) override;
    // Removes the objects ClearRange would, keeping those for which keep answers true.
    void ClearRangeKeeping(const TXlsCellRange& range, const std::function<bool(const TEscherRecord&)>& keep);
    void AdjustRefsForInsert(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                             const TSheetInfo* sheetInfo) override;
    void AdjustRefsForMove(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                           const TSheetInfo* sheetInfo) override;
    void UpdateDeletedNames(IDeletedRanges& deleted) override;
    void LinkNote(TNoteRecord& note, const TSheet* sheet, std::uint64_t copyStamp, bool byObjectId) override;
    void RestoreBoxPosition(const TNoteRecord& note, const TSheet* sheet) override;
    void ForEachChart(const std::function<void(ISheetChart&)>& action) override;
    // Objects that keep their size or place remember it in sheet units (comment boxes excepted), and take
    // it back once cell sizes changed.
    void SaveObjectCoords(const TSheet* sheet);
    void RestoreObjectCoords(const TSheet* sheet);

    // ---- objects (0-based indexes in stacking order) ----
    std::int32_t ObjectCount() const;
    // Option records: every shape with options, also inside groups.
    std::int32_t ShapeOptionCount() const;
    TEscherOPTRecord* GetShapeOptionsAt(std::int32_t index) const;
    // The shape or group container an index and an object path address ("\N\i\j", "@name", "|shapeId",
    // or positions inside object index); ObjectPathNotFound when the path names nothing.
    TEscherContainerRecord* FindObject(std::int32_t index, const std::u16string& objectPath) const;
    // The option record of the object (of a group: of its own shape); null when it has none.
    TEscherOPTRecord* FindObjectOptions(std::int32_t index, const std::u16string& objectPath) const;
    // The shape or group container whose own shape has the id; null when none.
    TEscherContainerRecord* FindShapeById(std::int64_t shapeId) const;
    // The index of the top-level object whose shape has the id; -2 when none.
    std::int32_t FindObjectByShapeId(std::int64_t shapeId) const;
    // "@" and the name when exactly one object carries it; else empty.
    std::u16string GetObjectPathByName(const std::u16string& name) const;
    std::u16string GetObjectName(std::int32_t index, const std::u16string& objectPath) const;
    void SetObjectName(std::int32_t index, const std::u16string& objectPath, const std::u16string& name);
    bool ObjectHasFormControl(std::int32_t index) const;
    bool HasFormControls() const;
    void SwapObjects(std::int32_t a, std::int32_t b);
    void SendToBack(std::int32_t index);
    void BringToFront(std::int32_t index);
    void SendBackward(std::int32_t index);
    void BringForward(std::int32_t index);
    void DeleteObject(std::int32_t index);
    void DeleteObjectByPath(std::int32_t index, const std::u16string& objectPath);

    // ---- pictures and their properties (0-based object indexes; DrawingImages.cpp) ----
    // The top-level shape or group container of the object; ObjectPathNotFound for an index out of range.
    TEscherContainerRecord* TopLevelObject(std::int32_t index) const;
    // The OBJ client data of the object (of a group: of its own shape); null when it has none.
    TMsObj* ObjectData(std::int32_t index, const std::u16string& objectPath) const;
    // The OBJ type of the top-level object; -1 without OBJ record.
    std::int32_t ObjectType(std::int32_t index) const;
    // The first top-level object whose name equals the name ignoring case; -1 when none.
    std::int32_t FindObjectByName(const std::u16string& name) const;
    // Appends the picture of the object's one blip as a file and gives its type; Unknown and nothing
    // for an object without picture, EscherProcessError for more than one.
    TXlsImgType GetImage(std::int32_t index, const std::u16string& objectPath, std::vector<std::uint8_t>& out) const;
    // The object shows the picture instead (stored as sheet pictures are); empty data removes it.
    void SetImage(std::int32_t index, const std::u16string& objectPath, std::vector<std::uint8_t> data,
                  TXlsImgType imageType);
    std::shared_ptr<TImageProperties> GetImageProperties(std::int32_t index) const;
    // The anchor, the name and the alternative text.
    void SetImageProperties(std::int32_t index, const TImageProperties& properties);
    // CreateInvalid() for an object without cell anchor.
    TClientAnchor GetObjectAnchor(std::int32_t index, const std::u16string& objectPath) const;
    void SetObjectAnchor(std::int32_t index, const std::u16string& objectPath, const TClientAnchor& anchor);
    // The anchor on the sheet of the addressed object, also of one inside groups: the outermost group's anchor
    // narrowed by the child anchor of every level down to the object. CreateInvalid() for an object without.
    TClientAnchor GetObjectAbsoluteAnchor(std::int32_t index, const std::u16string& objectPath,
                                          IRowColSize& sizes) const;
    // Places the addressed object at the anchor on the sheet: an object inside a group gets the child anchor
    // that puts it there within its group's box (the group itself stays); a top-level object its cell anchor.
    void SetObjectAbsoluteAnchor(std::int32_t index, const std::u16string& objectPath, const TClientAnchor& anchor,
                                 IRowColSize& sizes);
    // The size of a header or footer picture; empty for other objects.
    THeaderOrFooterAnchor GetHeaderImageSize(std::int32_t index) const;
    void SetHeaderImageSize(std::int32_t index, const THeaderOrFooterAnchor& size);
    // -1 for an object without shape record.
    std::int64_t GetObjectShapeId(std::int32_t index, const std::u16string& objectPath) const;

    TEscherContainerRecord* DgContainer() const { return FDgContainer.get(); }
    TEscherDwgCache* Cache() const { return FCache.get(); }
    // The option buttons grouped as they stand now.
    TRadioButtonCache& RegroupRadioButtons();
    // The tree of a drawing that has none, built in memory with Cache(); its group container becomes the patriarch.
    void SetDgContainer(std::unique_ptr<TEscherContainerRecord> container);
    TDrawingGroup* DrawingGroup() const { return FDrawingGroup; }
    // Every client data of the tree, in document order.
    void ForEachClientData(const std::function<void(TBaseClientData&)>& action) const;
    // Adds the fonts of the objects' texts (text boxes, comment boxes) to the list, so that an xls file
    // writes them in its font table before the sheets that point at them.
    void AddTextFonts(TFontRecordList& fonts) const;

    // Whether CopyObjectsFrom would copy anything of this drawing for the range.
    bool HasObjectsToCopy(bool copyFixedObjects, const TXlsCellRange& range) const;
    // The top-level shapes whose anchors allow a copy of the range, in stacking order.
    std::vector<TEscherRecord*> ObjectsToCopy(bool copyFixedObjects, const TXlsCellRange& range) const;
    // The first row and column (0-based) at which each of the top-level shapes is anchored; -1, -1 for a
    // shape the drawing holds no anchor of.
    std::vector<std::pair<std::int32_t, std::int32_t>> AnchorCells(const std::vector<TEscherRecord*>& shapes) const;

private:
    TEscherRecord* TopLevelShape(std::int32_t anchorIndex) const;
    void RemoveTopLevel(TEscherRecord* shape);
    // A copy of the top-level shape, offset, with ids of its own, stacked on top; made in the copy batch
    // of the stamp.
    TEscherRecord* CopyTopLevel(const TEscherRecord& shape, std::int32_t rowOffset, std::int32_t colOffset,
                                const TSheetInfo* sheetInfo, std::uint64_t stamp);
    // With shapeIds new shape ids (old id to new in newIds when given), and with objectIds new OBJ ids.
    static void RenumberCopy(TEscherRecord& record, TEscherDwgCache& cache, bool objectIds,
                             std::unordered_map<std::int64_t, std::int64_t>* newIds = nullptr, bool shapeIds = true);
    std::int64_t SaveOrSize(IDataStream* stream, const TSaveData& saveData);
    void ResetCache();

    std::unique_ptr<TEscherDwgCache> FCache;
    std::unique_ptr<TEscherContainerRecord> FDgContainer;
    TDrawingGroup* FDrawingGroup;
    std::vector<std::uint8_t> FRecordPrefix;
    std::int32_t FRecordId;
    const TSheet* FSheet = nullptr;
    bool FInChartSheet = false;
};

// The drawing group of the globals that serves drawings of the record id,
// created when the globals have none yet.
TDrawingGroup& DrawingGroupFor(TWorkbookGlobals& globals, std::int32_t recordId);
// Before a save: the pictures of both drawing groups are numbered 1, 2, 3... in store order.
void RenumberBlips(TWorkbookGlobals& globals);

} // namespace sorvelin::engine
