#pragma once
// The hyperlinks of a sheet, with a spatial index over their ranges that is
// rebuilt when the list changed. The list follows inserted, deleted, moved,
// copied and cleared cells.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/model/HLinkRecord.h"
#include "engine/model/QuadTree.h"

namespace sorvelin::engine {

class THLinkList : public TDevuRerObject {
public:
    THLinkList();
    ~THLinkList() override;

    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // IndexOutOfBounds outside the list.
    THLinkRecord& GetItem(std::int32_t index) const;
    void Add(std::unique_ptr<THLinkRecord> link);
    void Delete(std::int32_t index);
    void SetItemRange(std::int32_t index, const TXlsCellRange& range);
    void Sort();
    void Clear();

    // InternalError when other is this list.
    void CopyFrom(const THLinkList& other, const TSheetInfo* sheetInfo);
    // A copy, offset, of every link of the source lying wholly inside the range.
    void CopyObjectsFrom(const THLinkList& source, const TXlsCellRange& range, const TSheetInfo* sheetInfo,
                         std::int32_t rowOffset, std::int32_t colOffset);
    void ForEachInRange(const TXlsCellRange& range, const std::function<bool(const THLinkRecord&)>& test,
                        const std::function<void(THLinkRecord&)>& action) const;

    // A null range saves every link; else those that intersect it.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, const TXlsCellRange& range);
    std::int64_t TotalSize(const TXlsCellRange& range) const;

    void InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCount, std::int32_t colCount, std::int32_t insertMode,
                            std::int32_t copyMode, const TSheetInfo* sheetInfo);
    void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, const TSheetInfo* sheetInfo,
                     std::int32_t colCount);
    void MoveRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                   const TSheetInfo* sheetInfo);
    void ClearRange(const TXlsCellRange& range);

private:
    void EnsureIndex() const;
    // Step one of an insertion (a negative count deletes) for the block.
    void ShiftFor(const TXlsCellRange& block, std::int32_t rowCount, std::int32_t colCount,
                  const TSheetInfo* sheetInfo);

    std::vector<std::unique_ptr<THLinkRecord>> FItems;
    mutable TQuadTree<THLinkRecord> FIndex{false};
    mutable bool FIndexStale = true;
};

} // namespace sorvelin::engine
