#pragma once
// The records that place an Office Art shape: the client anchor (0xF010) of a
// top-level shape, tied to sheet cells (or to chart coordinates, or to the size
// of a header/footer picture), the child anchor (0xF00F) of a shape inside a
// group, the group's coordinate space (0xF009), and the group container
// (0xF003) whose first instance is the drawing's top group. A sheet anchor
// follows inserted and deleted rows and columns, and remembers its size or
// position in sheet units so that it can keep them when cell sizes change.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/drawing/EscherRecord.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/HeaderAndFooter.h"

namespace sorvelin::engine {

class TAbsoluteAnchorRect;
class TSheet;
struct TXlsCellRange;

constexpr std::uint16_t EscherClientAnchorType = 0xF010;
constexpr std::uint16_t EscherChildAnchorType = 0xF00F;
constexpr std::uint16_t EscherSpgrType = 0xF009;
constexpr std::uint16_t EscherSpgrContainerType = 0xF003;

class TEscherBaseClientAnchorRecord : public TEscherRecord {
public:
    // Registers with the drawing's anchor cache.
    TEscherBaseClientAnchorRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                                  TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache);
    ~TEscherBaseClientAnchorRecord() override;

    std::unique_ptr<TEscherRecord> CopyTo(const TEscherCopyContext& context) override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) override;
    std::int64_t TotalSize() const override { return EscherHeaderSize + FTotalDataSize; }
    void SplitRecords(TExcelFile* workbook, std::int64_t& recordSize, std::int64_t& totalSize,
                      std::int32_t& pendingRecordId, TBreakList* breakList, std::int32_t continuationId,
                      std::int32_t prefixLength) const override;

    virtual bool AllowCopy(bool copyFixedObjects, std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstCol,
                           std::int32_t lastCol, bool& isInside) const {
        isInside = false;
        return false;
    }
    virtual bool AllowDelete(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstCol,
                             std::int32_t lastCol) const {
        return false;
    }
    virtual void SaveObjectCoords(const TSheet* sheet) {}
    virtual void RestoreObjectCoords(const TSheet* sheet) {}
    // The body as written: exactly the record's length.
    virtual std::vector<std::uint8_t> GetAnchorBytes(TExcelFile* workbook) const = 0;
    virtual bool IsComment() const { return false; }
    virtual void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                    const TSheetInfo* sheetInfo, bool forceMove) {}

    std::int32_t GetRow1() const { return FRow1; }
    std::int32_t GetCol1() const { return FCol1; }

protected:
    // Decodes a field of the chunk that begins at the loaded size, when the whole field lies in it.
    void LoadWord(std::int32_t& field, const std::vector<std::uint8_t>& chunk, std::int32_t bodyOffset,
                  std::uint32_t maximum) const;
    void LoadDWord(std::int32_t& field, const std::vector<std::uint8_t>& chunk, std::int32_t bodyOffset,
                   std::uint32_t maximum) const;
    void CopyAnchorBaseTo(TEscherBaseClientAnchorRecord& target) const;

    std::int32_t FRow1 = 0;
    std::int32_t FCol1 = 0;
    // Body bytes past the fields decoded, kept as read.
    std::vector<std::uint8_t> FTail;
};

class TEscherImageAnchorRecord : public TEscherBaseClientAnchorRecord {
public:
    static constexpr std::int32_t BodySize = 18;

    TEscherImageAnchorRecord(const TEscherRecordHeader& header, bool inChartSheet, TEscherContainerRecord* parent,
                             TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache);
    ~TEscherImageAnchorRecord() override;
    // Complete at once, with the anchor's kind; with saveCoords the size or position is remembered.
    static std::unique_ptr<TEscherImageAnchorRecord>
    CreateFromAnchor(const TClientAnchor& anchor, TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache,
                     bool inChartSheet, bool saveCoords, const TSheet* sheet, TEscherContainerRecord* parent);

    std::unique_ptr<TEscherRecord> DoCopy() const override;
    std::unique_ptr<TEscherRecord> CopyTo(const TEscherCopyContext& context) override;
    void Load(const std::vector<std::uint8_t>& chunk) override;
    std::int32_t CompareRec(const TEscherRecord& other) const override;

    bool AllowCopy(bool copyFixedObjects, std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstCol,
                   std::int32_t lastCol, bool& isInside) const override;
    bool AllowDelete(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstCol,
                     std::int32_t lastCol) const override;
    void SaveObjectCoords(const TSheet* sheet) override;
    void RestoreObjectCoords(const TSheet* sheet) override;
    // TooManyRows or TooManyColumns when the object lies past the xls grid even after moving it up or left.
    std::vector<std::uint8_t> GetAnchorBytes(TExcelFile* workbook) const override;
    // True when the shape's OBJ record is a comment.
    bool IsComment() const override;
    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            const TSheetInfo* sheetInfo, bool forceMove) override;

    std::int32_t GetAnchorType() const;
    TClientAnchor GetAnchor() const;
    void SetAnchor(const TClientAnchor& anchor, const TSheet* sheet);
    // Moves the object with its cells (anchor types 0 and 2) on the sheet being changed.
    void Offset(std::int32_t rowDelta, std::int32_t colDelta, const TSheetInfo* sheetInfo);
    // The rectangle in sheet units measured from column originCol + 1 and row originRow, hidden columns and rows
    // counted as shown.
    std::unique_ptr<TAbsoluteAnchorRect> GetAbsoluteRect(const TSheet* sheet, std::int32_t originRow,
                                                         std::int32_t originCol) const;
    void SetAbsoluteRect(const TAbsoluteAnchorRect& rect, const TSheet* sheet, std::int32_t originCol,
                         std::int32_t originRow);
    // The rows and columns the record would write for an object that ends past the xls grid:
    // moved up or left so that it ends in the last row or column, keeping its size.
    void FitInXlsLimits(const TSheet* sheet, std::int32_t& row1, std::int32_t& dy1, std::int32_t& col1,
                        std::int32_t& dx1, std::int32_t& row2, std::int32_t& dy2, std::int32_t& col2,
                        std::int32_t& dx2) const;

    bool InChartSheet() const { return FInChartSheet; }
    std::int32_t GetFlags() const { return FFlags; }
    const TAbsoluteAnchorRect* SavedRect() const { return FSavedRect.get(); }
    bool GetNoteAnchor() const { return FNoteAnchor; }
    void SetNoteAnchor(bool value) { FNoteAnchor = value; }
    std::int32_t GetAnchorKind() const { return FAnchorKind; }

private:
    std::int32_t FFlags = 0;
    std::int32_t FRow2 = 0;
    std::int32_t FCol2 = 0;
    std::int32_t FDx1 = 0;
    std::int32_t FDx2 = 0;
    std::int32_t FDy1 = 0;
    std::int32_t FDy2 = 0;
    bool FInChartSheet = false;
    std::int32_t FAnchorKind = TCellAnchorType::TwoCell;
    std::unique_ptr<TAbsoluteAnchorRect> FSavedRect;
    bool FNoteAnchor = false;
};

// The client anchor of a header or footer picture: its width and height.
class TEscherHeaderAnchorRecord : public TEscherBaseClientAnchorRecord {
public:
    static constexpr std::int32_t BodySize = 8;

    using TEscherBaseClientAnchorRecord::TEscherBaseClientAnchorRecord;
    static std::unique_ptr<TEscherHeaderAnchorRecord> CreateFromAnchor(const THeaderOrFooterAnchor& anchor,
                                                                       TEscherDwgCache* dwgCache,
                                                                       TEscherDwgGroupCache* dwgGroupCache,
                                                                       TEscherContainerRecord* parent);

    std::unique_ptr<TEscherRecord> DoCopy() const override;
    void Load(const std::vector<std::uint8_t>& chunk) override;
    std::int32_t CompareRec(const TEscherRecord& other) const override;
    std::vector<std::uint8_t> GetAnchorBytes(TExcelFile* workbook) const override;

    THeaderOrFooterAnchor GetAnchor() const { return THeaderOrFooterAnchor::Create(FWidth, FHeight); }
    // The low 32 bits of the two sizes are kept.
    void SetAnchor(const THeaderOrFooterAnchor& anchor);

private:
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
};

// Four signed 32-bit bounds: a child anchor or a group's coordinate space.
class TEscherBaseChildAnchorRecord : public TEscherRecord {
public:
    static constexpr std::int32_t BodySize = 16;

    using TEscherRecord::TEscherRecord;

    void Load(const std::vector<std::uint8_t>& chunk) override;
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) override;
    std::int64_t TotalSize() const override { return EscherHeaderSize + FTotalDataSize; }
    void SplitRecords(TExcelFile* workbook, std::int64_t& recordSize, std::int64_t& totalSize,
                      std::int32_t& pendingRecordId, TBreakList* breakList, std::int32_t continuationId,
                      std::int32_t prefixLength) const override;
    std::int32_t CompareRec(const TEscherRecord& other) const override;

    // Left, top, right, bottom.
    std::vector<std::int64_t> GetBounds() const { return {FLeft, FTop, FRight, FBottom}; }
    void SetBounds(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);

protected:
    // A complete record: the origin and origin plus the size.
    void InitRect(std::int64_t width, std::int64_t height, std::int64_t originX, std::int64_t originY);
    void CopyBoundsTo(TEscherBaseChildAnchorRecord& target) const;

    std::int64_t FLeft = 0;
    std::int64_t FTop = 0;
    std::int64_t FRight = 0;
    std::int64_t FBottom = 0;
    std::vector<std::uint8_t> FTail;
};

class TEscherChildAnchorRecord : public TEscherBaseChildAnchorRecord {
public:
    using TEscherBaseChildAnchorRecord::TEscherBaseChildAnchorRecord;
    static std::unique_ptr<TEscherChildAnchorRecord>
    CreateRotated(TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache, double rotation, std::int64_t width,
                  std::int64_t height, std::int64_t originX, std::int64_t originY, TEscherContainerRecord* parent);
    std::unique_ptr<TEscherRecord> DoCopy() const override;
    // Turns the rectangle 90 degrees about its centre for angles near 90 and 270; into output when given.
    void ApplyRotation(double rotation, std::vector<std::int64_t>* output = nullptr);
};

class TEscherSpgrRecord : public TEscherBaseChildAnchorRecord {
public:
    using TEscherBaseChildAnchorRecord::TEscherBaseChildAnchorRecord;
    static std::unique_ptr<TEscherSpgrRecord> CreateRect(TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache,
                                                         std::int64_t width, std::int64_t height, std::int64_t originX,
                                                         std::int64_t originY, TEscherContainerRecord* parent);
    std::unique_ptr<TEscherRecord> DoCopy() const override;
};

// A group of shapes; the first one of a drawing is its top group.
class TEscherSpgrContainerRecord : public TEscherContainerRecord {
public:
    TEscherSpgrContainerRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                               TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache);
    ~TEscherSpgrContainerRecord() override;
    std::unique_ptr<TEscherRecord> CopyTo(const TEscherCopyContext& context) override;
    std::unique_ptr<TEscherRecord> DoCopy() const override;
};

// Sheet geometry of the anchors: widths x 1024 across, heights in twips x 255 down (0-based). Hidden columns
// and rows take no room, unless hiddenIsZero is false (they count as shown).
std::int64_t AnchorColX(const TSheet& sheet, std::int32_t fromCol, std::int32_t toCol, std::int32_t dx,
                        bool hiddenIsZero = true);
std::int64_t AnchorRowY(const TSheet& sheet, std::int32_t fromRow, std::int32_t toRow, std::int32_t dy,
                        bool hiddenIsZero = true);
void AnchorColFromX(const TSheet& sheet, std::int32_t startCol, bool exact, std::int64_t x, std::int32_t& col,
                    std::int32_t& dx, std::int64_t& colStart, bool hiddenIsZero = true);
void AnchorRowFromY(const TSheet& sheet, std::int32_t startRow, bool exact, std::int64_t y, std::int32_t& row,
                    std::int32_t& dy, std::int64_t& rowStart, bool hiddenIsZero = true);

} // namespace sorvelin::engine
