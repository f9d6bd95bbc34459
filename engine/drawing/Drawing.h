#pragma once
// The drawing of one sheet: the Office Art tree of its drawing objects (read
// from MSODRAWING records with the OBJ and TXO records of the objects between
// them), or of its header and footer pictures (HFPicture records), tied to the
// workbook's drawing group it draws its ids and pictures from.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/model/SheetDrawing.h"

namespace sorvelin::engine {

class TBaseClientData;
class TBaseRecordLoader;
class TDrawingGroup;
class TEscherContainerRecord;
class TEscherDwgCache;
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
    void Clear();
    // The sheet whose rows and columns the anchors measure.
    void SetOwnerSheet(const TSheet* sheet) override;
    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            const TSheetInfo* sheetInfo) override;

    TEscherContainerRecord* DgContainer() const { return FDgContainer.get(); }
    TEscherDwgCache* Cache() const { return FCache.get(); }
    // The tree of a drawing that has none, built in memory with Cache(); its group container becomes the patriarch.
    void SetDgContainer(std::unique_ptr<TEscherContainerRecord> container);
    TDrawingGroup* DrawingGroup() const { return FDrawingGroup; }
    // Every client data of the tree, in document order.
    void ForEachClientData(const std::function<void(TBaseClientData&)>& action) const;

private:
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

} // namespace sorvelin::engine
