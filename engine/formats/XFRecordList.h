#pragma once
// The workbook's two XF lists (style XFs and cell XFs). Each keeps a lookup
// from XF value to a position, so that adding a format that exists returns
// the existing index; every mapping always names a true position. The style
// list writes both as the BIFF8 XF sequence. TBiff8XFMap is the reading side:
// it sorts the XFs of a file into the two lists and translates file indexes.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/formats/XFRecord.h"
#include "engine/foundation/OwnedRecordList.h"

namespace sorvelin::engine {

class TPxlSaveData;
class TPxlStream;

class TXFExtRecordList;
class TStyleRecordList;

struct TXFRecordValueComparer {
    bool operator()(const TXFRecord* a, const TXFRecord* b) const { return a->Equals(*b); }
    std::size_t operator()(const TXFRecord* a) const { return a->GetHashCode(); }
};

// Value -> position. Keys point at records of the list.
class TSortedXFCache {
public:
    bool Empty() const { return FMap.empty(); }
    bool TryGet(const TXFRecord& record, std::int32_t& position) const;
    void Set(TXFRecord* record, std::int32_t position);
    // Drops the mapping of the record's value when it names position; maps the
    // value to the first other equal record of the list instead (at the
    // position it has once the record at position is gone, when departing).
    void Forget(TXFRecord* record, std::int32_t position, const std::vector<std::unique_ptr<TXFRecord>>& list,
                bool departing);
    // Adds delta to every position at or above from.
    void Shift(std::int32_t from, std::int32_t delta);
    void Clear() { FMap.clear(); }

private:
    std::unordered_map<const TXFRecord*, std::int32_t, TXFRecordValueComparer, TXFRecordValueComparer> FMap;
};

class TXFRecordList : public TOwnedRecordList<TXFRecord> {
public:
    bool Find(const TXFRecord& record, std::int32_t& position) const;
    // Changes the record at a position in place, keeping the lookup right.
    void ModifyAt(std::int32_t position, const std::function<void(TXFRecord&)>& action);
    // Re-links (or, when the style was deleted, re-parents to 0) the cell XFs
    // whose parent is the style XF.
    void UpdateChangedStyleInCellXF(std::int32_t styleXF, const TXFRecord* newStyleRecord, bool styleDeleted);
    void EnsureDefaultXF(TWorkbookStyles& globals);
    // Moves the cell XFs of a workbook read from a Pocket Excel file to the end
    // of this list, leaving source empty. Their font numbers are positions in
    // that file's font table: a number above 0 becomes fontOffset + number (the
    // target font table's size less one), skipping the index 4 no font has;
    // their number formats (in the file's numbering), borders and fills are
    // registered in the target's tables.
    void TakeFromPxl(TXFRecordList& source, std::int32_t fontOffset, const TWorkbookStyles& sourceGlobals,
                     TWorkbookStyles& targetGlobals);
    void EnsureNormalStyle(TStyleRecordList& styles, TWorkbookStyles& globals);

    // Called on the style-XF list: writes the whole BIFF8 XF sequence and, when
    // needed, the XFCRC and XFEXT records; fills the style map of the save data.
    void SaveBiff8(IDataStream& stream, TSaveData& saveData, TXFRecordList& cellXFs, const TWorkbookStyles& globals);
    std::int64_t Biff8Size(const TWorkbookStyles& globals, TXFRecordList& cellXFs) const;

    bool AnyNeedsExt(const TWorkbookStyles& globals) const;
    void WriteExts(IDataStream& stream, const TSaveData& saveData, const TWorkbookStyles& globals,
                   const std::vector<std::int32_t>& styleMap, std::uint32_t crc, std::int32_t xfCount,
                   TXFRecordList& cellXFs);
    void AddExt(std::int32_t position, const TXFExtRecord& ext, TWorkbookStyles& globals);

    std::vector<bool> CollectUsedPaletteEntries(std::int32_t count, const TFontRecordList& fonts,
                                                const TPatternList& fills, const TBorderList& borders) const;
    // Writes colours the formats use into the palette indexes 3..count-1 (1-based)
    // that no format uses, through setPaletteColor (0-based entry, ARGB).
    void FillFreePaletteEntries(std::int32_t count, const TWorkbookStyles& globals, IValueWorkbook* workbook,
                                const std::function<void(std::int32_t, std::uint32_t)>& setPaletteColor) const;

    std::int64_t TotalSize() override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData) override;
    // The cell formats the file's cells and rows use, in the file's order.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const;
    void Clear() override;

protected:
    void OnAdd(TXFRecord* record, std::int32_t position) override;
    void OnDelete(TXFRecord* record, std::int32_t position) override;

private:
    TSortedXFCache FXFLookup;
};

struct TBiff8XFPos {
    std::int32_t Index = 0;
    TXFRecordList* List = nullptr;
    bool IsStyle = false;
};

class TBiff8XFMap {
public:
    TBiff8XFMap(TXFRecordList& styleXFs, TXFRecordList& cellXFs) : FStyleXFs(styleXFs), FCellXFs(cellXFs) {}

    void AddXF(std::unique_ptr<TXFRecord> record);
    std::int32_t GetCellXF(std::int32_t fileIndex) const;
    std::int32_t GetStyleXF(std::int32_t fileIndex) const;
    std::int32_t GetXF(std::int32_t fileIndex, bool& isStyle) const;
    std::int32_t Count() const { return FStyleXFs.Count() + FCellXFs.Count(); }
    std::int32_t PositionCount() const { return static_cast<std::int32_t>(FPositions.size()); }
    void ApplyExts(const TXFExtRecordList& extRecords, TWorkbookStyles& globals);
    void Clear() { FPositions.clear(); }

private:
    TXFRecordList& FStyleXFs;
    TXFRecordList& FCellXFs;
    std::vector<TBiff8XFPos> FPositions;
};

} // namespace sorvelin::engine
