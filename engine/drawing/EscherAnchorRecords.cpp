/*
 * Keeps, moves and saves the rectangles that place drawing objects: sheet objects tied to cells,
 * header pictures with a bare size, and shapes inside groups with plain bounds. Load takes the
 * body in chunks and keeps bytes past the known fields; saving writes the fields, then that tail,
 * at the record's total size. Cell anchors turn cells and offsets into scaled distances and back
 * by walking column widths and row heights, which is how an object holds its size when lines
 * change. Anchors register with the drawing's cache, where the first group container built also
 * becomes the patriarch.
 */
#include "engine/drawing/EscherAnchorRecords.h"

#include <algorithm>
#include <cmath>

#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/MsObj.h"
#include "engine/foundation/AbsoluteAnchorRect.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/CellList.h"
#include "engine/model/ColInfoList.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

namespace {

// These are the last 0-based row and column of an xls sheet, which has 65536 rows and 256 columns.
// They bound what is saved, while moves inside the engine are bounded by MaxRowIndex and
// MaxColIndex.
constexpr std::int32_t XlsMaxRow = 65535;
constexpr std::int32_t XlsMaxCol = 255;
constexpr std::int32_t ChartCoordMax = 4000;
constexpr std::int32_t CommentObjectType = 25;

// Gives the sign and not the difference, which could overflow for far apart values.
std::int32_t Compare64(std::int64_t a, std::int64_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The record's body: the fields, the tail kept from the file, cut or padded to the record's length.
std::vector<std::uint8_t> FitBody(std::vector<std::uint8_t> body, const std::vector<std::uint8_t>& tail,
                                  std::int64_t length) {
    // The tail follows the fields directly, so the fields must fill their whole fixed size before
    // this call. The resize then makes the body exactly as long as the header announces: with 18
    // field bytes, 4 tail bytes and a length of 20, the last 2 tail bytes are dropped; with a
    // length of 24, 2 zeros are added. A negative length gives an empty body.
    body.insert(body.end(), tail.begin(), tail.end());
    body.resize(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)), 0);
    return body;
}

// Keeps the bytes of a chunk that lie past the decoded fields.
void KeepTail(std::vector<std::uint8_t>& tail, const std::vector<std::uint8_t>& chunk, std::int64_t chunkStart,
              std::int64_t fieldsEnd) {
    // chunkStart is the chunk's place in the body, so a tail spread over several chunks is
    // gathered in order. A chunk starting at 10 with 12 bytes and fields ending at 18 gives its
    // last 4 bytes.
    for (std::size_t i = 0; i < chunk.size(); ++i)
        if (chunkStart + static_cast<std::int64_t>(i) >= fieldsEnd) tail.push_back(chunk[i]);
}

// Reads an unsigned little-endian field of the chunk when it lies whole in it.
bool ChunkField(const std::vector<std::uint8_t>& chunk, std::int64_t chunkStart, std::int32_t bodyOffset,
                std::int32_t width, std::uint32_t& value) {
    // The field's place is counted from the chunk's start. For a chunk that starts at 8, body
    // offset 10 is byte 2, and offset 6 gives -2 and is refused. On false, value is left as it
    // was.
    const std::int64_t at = bodyOffset - chunkStart;
    if (at < 0 || at + width > static_cast<std::int64_t>(chunk.size())) return false;
    value = 0;
    for (std::int32_t i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(chunk[static_cast<std::size_t>(at + i)]) << (8 * i);
    return true;
}

std::int32_t ColWidthOf(const TSheet& sheet, std::int32_t col, bool hiddenIsZero = true) {
    return sheet.GetColWidth(col, hiddenIsZero);
}

std::int32_t RowHeightOf(const TSheet& sheet, std::int32_t row, bool hiddenIsZero = true) {
    return sheet.GetRowHeight(row, hiddenIsZero);
}

// The clamp covers positions before the line or past its end, so that the result is a valid offset
// in it.
std::int32_t RoundedOffset(double value, std::int32_t maximum) {
    return std::clamp(RoundToInt32(value), 0, maximum);
}

} // namespace

// ---- sheet geometry ----

std::int64_t AnchorColX(const TSheet& sheet, std::int32_t fromCol, std::int32_t toCol, std::int32_t dx,
                        bool hiddenIsZero) {
    // Distances are in 1024ths of a width unit, so that a column offset, itself a 1024th of its
    // column, stays a whole number. From column 2 to column 4 at dx 512, with columns 64 wide,
    // this gives 2 x 65536 + 512 x 64 = 163840, which is two and a half columns. When toCol lies
    // before fromCol the sum of the columns between is negative, but dx still counts forward from
    // the left edge of toCol.
    std::int64_t sum = 0;
    for (std::int32_t c = std::min(fromCol, toCol); c < std::max(fromCol, toCol); ++c)
        sum += 1024 * static_cast<std::int64_t>(ColWidthOf(sheet, c, hiddenIsZero));
    if (toCol < fromCol) sum = -sum;
    return sum + static_cast<std::int64_t>(dx) * ColWidthOf(sheet, toCol, hiddenIsZero);
}

// The row counterpart of AnchorColX, with distances in 255ths of a height unit because row offsets
// are 255ths of their row. X and Y distances therefore have different scales and must not be
// mixed.
std::int64_t AnchorRowY(const TSheet& sheet, std::int32_t fromRow, std::int32_t toRow, std::int32_t dy,
                        bool hiddenIsZero) {
    std::int64_t sum = 0;
    if (hiddenIsZero) {
        sum = sheet.SumRowHeights255(fromRow, toRow);
    } else {
        // Rows without a record take the default height, found once; past the last listed row
        // there are only such rows, summed at once.
        const TCellList& cells = sheet.Cells();
        const std::int32_t from = std::min(fromRow, toRow), to = std::max(fromRow, toRow);
        // Splits the span into rows to look up and rows known to be default. With 10 listed rows,
        // going from 3 to 100 looks up rows 3 to 9 and adds 90 default rows at once; going from 20
        // to 100 looks up none and adds 80.
        const std::int32_t listed = std::min(to, std::max(from, cells.GetCount()));
        const std::int64_t byDefault = sheet.GetDefaultRowHeightForRows(false);
        for (std::int32_t r = from; r < listed; ++r) {
            // A height of -1 marks a row without a record of its own.
            const std::int32_t height = cells.GetRowHeight(r, false);
            sum += 255 * (height == -1 ? byDefault : static_cast<std::int64_t>(height));
        }
        if (to > listed) sum += 255 * static_cast<std::int64_t>(to - listed) * byDefault;
        if (toRow < fromRow) sum = -sum;
    }
    return sum + static_cast<std::int64_t>(dy) * RowHeightOf(sheet, toRow, hiddenIsZero);
}

namespace {

// Finds the line a position falls in, walking from start; size(i) x steps is the extent of line i.
// Lines from uniformFrom on are all uniformSize: the walk crosses them at once.
template <typename F>
void LineFromPos(std::int32_t start, bool exact, std::int64_t pos, std::int32_t lastLine, std::int32_t steps, F size,
                 std::int32_t uniformFrom, std::int64_t uniformSize, std::int32_t& line, std::int32_t& offset,
                 std::int64_t& lineStart) {
    // pos and lineStart are measured from the start of the line given as start, not from the
    // sheet's edge. With exact, the line stays as given and only the offset in it is worked out.
    line = start;
    lineStart = 0;
    const std::int64_t uniform = uniformSize * steps;
    if (!exact) {
        if (pos < 0) {
            // Whole uniform lines are skipped by division, rounded up so that the line reached
            // starts at or before pos. With uniform lines of 65536 and pos -70000, two lines are
            // crossed, lineStart becomes -131072, and the offset is counted from there. If uniform
            // is 0, no line can hold pos, so all of them are crossed without moving.
            if (line > uniformFrom && pos < lineStart) {
                // Down to the line holding pos, at most to the first uniform line.
                std::int64_t lines = line - static_cast<std::int64_t>(uniformFrom);
                if (uniform > 0) lines = std::min(lines, (lineStart - pos + uniform - 1) / uniform);
                line -= static_cast<std::int32_t>(lines);
                lineStart -= lines * uniform;
            }
            while (line > 0 && pos < lineStart) {
                --line;
                lineStart -= static_cast<std::int64_t>(size(line)) * steps;
            }
        } else {
            std::int64_t end = static_cast<std::int64_t>(size(line)) * steps;
            // A position exactly at a line's end belongs to the next line at offset 0. The last
            // line is the exception: the walk stops there and the offset is clamped to its
            // maximum.
            while (line < lastLine && pos >= end) {
                if (line + 1 >= uniformFrom) {
                    // Every line after this one is as wide: pos lies in the one it reaches.
                    std::int64_t lines = lastLine - static_cast<std::int64_t>(line);
                    if (uniform > 0) lines = std::min(lines, (pos - end) / uniform + 1);
                    lineStart = end + (lines - 1) * uniform;
                    line += static_cast<std::int32_t>(lines);
                    break;
                }
                lineStart = end;
                ++line;
                end += static_cast<std::int64_t>(size(line)) * steps;
            }
        }
    }
    if (line < 0) {
        line = 0;
        offset = 0;
        return;
    }
    const std::int32_t extent = size(line);
    // pos is already scaled by steps, so dividing by the plain size gives the offset in steps:
    // 32768 into a column 64 wide is 512, half of 1024. A line of size 0 has no inside, and its
    // offset is 0, which also avoids the division by zero.
    offset = extent == 0 ? 0 : RoundedOffset(static_cast<double>(pos - lineStart) / extent, steps == 1024 ? 1024 : 255);
}

} // namespace

// The inverse of AnchorColX for the same starting column and the same hiddenIsZero. colStart
// receives the distance from startCol to the left edge of the column found, so a caller can go on
// measuring from that column.
void AnchorColFromX(const TSheet& sheet, std::int32_t startCol, bool exact, std::int64_t x, std::int32_t& col,
                    std::int32_t& dx, std::int64_t& colStart, bool hiddenIsZero) {
    // Columns past the last one the sheet describes take the default width.
    const TColInfoList& columns = sheet.Columns();
    const std::int32_t described = columns.GetLastColumn() + 1;
    LineFromPos(
        startCol, exact, x, MaxColIndex(), 1024, [&](std::int32_t c) { return ColWidthOf(sheet, c, hiddenIsZero); },
        described, columns.GetDefaultColWidth(), col, dx, colStart);
}

// The inverse of AnchorRowY. The height callback must agree with the uniform size passed to the
// walk for each row from listed on, since the walk skips those rows without asking for their
// heights.
void AnchorRowFromY(const TSheet& sheet, std::int32_t startRow, bool exact, std::int64_t y, std::int32_t& row,
                    std::int32_t& dy, std::int64_t& rowStart, bool hiddenIsZero) {
    // Rows past the last one the cell list holds have no record: each takes the default height.
    const std::int32_t listed = sheet.Cells().GetCount();
    const std::int64_t byDefault = sheet.GetDefaultRowHeightForRows(false);
    const auto height = [&](std::int32_t r) {
        if (r >= listed) return static_cast<std::int32_t>(byDefault);
        const std::int32_t own = sheet.Cells().GetRowHeight(r, hiddenIsZero);
        return own == -1 ? static_cast<std::int32_t>(byDefault) : own;
    };
    LineFromPos(startRow, exact, y, MaxRowIndex(), 255, height, listed, byDefault, row, dy, rowStart);
}

// ---- base client anchor ----

TEscherBaseClientAnchorRecord::TEscherBaseClientAnchorRecord(const TEscherRecordHeader& header,
                                                             TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                                                             TEscherDwgGroupCache* dwgGroupCache)
    : TEscherRecord(header, parent, dwgCache, dwgGroupCache) {
    // The drawing's anchor list holds a bare pointer to this record, so each record that joins it
    // has to leave it before it dies.
    if (FDwgCache) FDwgCache->Anchors.Add(this);
}

TEscherBaseClientAnchorRecord::~TEscherBaseClientAnchorRecord() {
    // While the cache itself is being torn down its list is left alone.
    if (FDwgCache && !FDwgCache->TearingDown) FDwgCache->Anchors.Remove(this);
}

// DoCopy builds the copy with null caches, so the constructor does not register it. That is why
// this step is needed, and why an override must go through this method to get a registered copy.
std::unique_ptr<TEscherRecord> TEscherBaseClientAnchorRecord::CopyTo(const TEscherCopyContext& context) {
    std::unique_ptr<TEscherRecord> copy = TEscherRecord::CopyTo(context);
    // The copy was made without a drawing; it joins the target's anchors now.
    if (context.DwgCache) context.DwgCache->Anchors.Add(static_cast<TEscherBaseClientAnchorRecord*>(copy.get()));
    return copy;
}

// The fields shared by the cell and header anchors are copied here; each DoCopy adds its own. A
// new field must be added to one of the two, or copies will silently lose it.
void TEscherBaseClientAnchorRecord::CopyAnchorBaseTo(TEscherBaseClientAnchorRecord& target) const {
    CopyBaseTo(target);
    target.FRow1 = FRow1;
    target.FCol1 = FCol1;
    target.FTail = FTail;
}

void TEscherBaseClientAnchorRecord::LoadWord(std::int32_t& field, const std::vector<std::uint8_t>& chunk,
                                             std::int32_t bodyOffset, std::uint32_t maximum) const {
    std::uint32_t value = 0;
    // Load runs once per chunk, and a field that does not lie in this chunk keeps its value.
    // Larger values are cut to the maximum, so a stored column offset of 5000 is read as 1024.
    if (ChunkField(chunk, FLoadedDataSize, bodyOffset, 2, value))
        field = static_cast<std::int32_t>(std::min(value, maximum));
}

void TEscherBaseClientAnchorRecord::LoadDWord(std::int32_t& field, const std::vector<std::uint8_t>& chunk,
                                              std::int32_t bodyOffset, std::uint32_t maximum) const {
    std::uint32_t value = 0;
    // With a maximum of 0xFFFFFFFF nothing is cut, and the cast keeps the bits: 0xFFFFFFFF becomes
    // -1 and is written back as the same four bytes.
    if (ChunkField(chunk, FLoadedDataSize, bodyOffset, 4, value))
        field = static_cast<std::int32_t>(std::min(value, maximum));
}

void TEscherBaseClientAnchorRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData,
                                                 TBreakList& breakList) {
    WriteHeader(stream, breakList);
    // The body is built after the header is written, and its length must be the FTotalDataSize
    // that SplitRecords counts. GetAnchorBytes keeps to this by ending in FitBody; a different
    // length would shift whatever follows in the stream.
    const std::vector<std::uint8_t> body = GetAnchorBytes(saveData.Workbook);
    breakList.WriteData(stream, body.data(), static_cast<std::int64_t>(body.size()));
}

void TEscherBaseClientAnchorRecord::SplitRecords(TExcelFile* workbook, std::int64_t& recordSize,
                                                 std::int64_t& totalSize, std::int32_t& pendingRecordId,
                                                 TBreakList* breakList, std::int32_t continuationId,
                                                 std::int32_t prefixLength) const {
    // The base class accounts for its own part first, then the body is added as one piece, in the
    // order SaveToStream writes them.
    TEscherRecord::SplitRecords(workbook, recordSize, totalSize, pendingRecordId, breakList, continuationId,
                                prefixLength);
    AddSplitSize(recordSize, totalSize, FTotalDataSize, breakList, continuationId, prefixLength);
}

// ---- image anchor ----

TEscherImageAnchorRecord::TEscherImageAnchorRecord(const TEscherRecordHeader& header, bool inChartSheet,
                                                   TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                                                   TEscherDwgGroupCache* dwgGroupCache)
    : TEscherBaseClientAnchorRecord(header, parent, dwgCache, dwgGroupCache), FInChartSheet(inChartSheet) {}

TEscherImageAnchorRecord::~TEscherImageAnchorRecord() = default;

std::unique_ptr<TEscherImageAnchorRecord>
TEscherImageAnchorRecord::CreateFromAnchor(const TClientAnchor& anchor, TEscherDwgCache* dwgCache,
                                           TEscherDwgGroupCache* dwgGroupCache, bool inChartSheet, bool saveCoords,
                                           const TSheet* sheet, TEscherContainerRecord* parent) {
    auto record = std::make_unique<TEscherImageAnchorRecord>(MakeEscherHeader(0, EscherClientAnchorType, BodySize),
                                                             inChartSheet, parent, dwgCache, dwgGroupCache);
    // The record is built from values and not from a stream, so it is marked as complete.
    record->SetLoadedAll();
    record->FAnchorKind = anchor.AnchorKind;
    // No sheet is passed, so SetAnchor does not save the coordinates itself and saveCoords alone
    // decides. The kind is set apart because SetAnchor leaves it unchanged.
    record->SetAnchor(anchor, nullptr);
    if (saveCoords) record->SaveObjectCoords(sheet);
    return record;
}

std::unique_ptr<TEscherRecord> TEscherImageAnchorRecord::DoCopy() const {
    auto copy =
        std::make_unique<TEscherImageAnchorRecord>(TEscherRecordHeader{}, FInChartSheet, nullptr, nullptr, nullptr);
    CopyAnchorBaseTo(*copy);
    copy->FFlags = FFlags;
    copy->FRow2 = FRow2;
    copy->FCol2 = FCol2;
    copy->FDx1 = FDx1;
    copy->FDx2 = FDx2;
    copy->FDy1 = FDy1;
    copy->FDy2 = FDy2;
    copy->FAnchorKind = FAnchorKind;
    copy->FNoteAnchor = FNoteAnchor;
    // The saved rectangle is owned by one record, so the copy gets its own; otherwise restoring
    // one object would change the other.
    if (FSavedRect) copy->FSavedRect = FSavedRect->Clone();
    return copy;
}

std::unique_ptr<TEscherRecord> TEscherImageAnchorRecord::CopyTo(const TEscherCopyContext& context) {
    std::unique_ptr<TEscherRecord> result = TEscherBaseClientAnchorRecord::CopyTo(context);
    auto& copy = static_cast<TEscherImageAnchorRecord&>(*result);
    // Chart sheet anchors hold chart coordinates in the row and column fields, so cell offsets
    // mean nothing to them.
    if (!FInChartSheet) {
        copy.FRow1 += context.RowOffset;
        copy.FRow2 += context.RowOffset;
        copy.FCol1 += context.ColOffset;
        copy.FCol2 += context.ColOffset;
    }
    // The copy's client data is not there yet; the source's tells whether it is a comment.
    const TSheet* dest = context.SheetInfo ? context.SheetInfo->DestSheet : nullptr;
    if (IsComment() || !dest) return result;
    // An object that neither moves nor sizes keeps its size, but a copy placed elsewhere stands where its
    // cells now start, not where its source stands.
    if (copy.FSavedRect && copy.GetAnchorType() == TDvrAnchorType::DontMoveAndDontResize &&
        (context.RowOffset != 0 || context.ColOffset != 0) && !FInChartSheet) {
        // The saved size is kept and only its origin is replaced, by the distance of the shifted
        // cell from row 0 and column 0. With a saved Left of 1000 and Right of 5000, a copy whose
        // cell starts at 9000 gets 9000 and 13000. Without this, the restore below would put the
        // copy back on top of its source.
        const TAbsoluteAnchorRect& saved = *copy.FSavedRect;
        const std::int64_t left = AnchorColX(*dest, 0, copy.FCol1, copy.FDx1);
        const std::int64_t top = AnchorRowY(*dest, 0, copy.FRow1, copy.FDy1);
        copy.FSavedRect = std::make_unique<TAbsoluteAnchorRect>(
            saved.AnchorType, left, top, left + saved.Right - saved.Left, top + saved.Bottom - saved.Top);
    }
    // The target sheet may have other widths and heights, so the cells and offsets are worked out
    // again from the saved rectangle. For an object that moves and sizes with its cells this does
    // nothing.
    copy.RestoreObjectCoords(dest);
    return result;
}

// Reads nine 16-bit fields: flags, then column, offset, row, offset for the first corner and the
// same for the second. GetAnchorBytes writes this same layout. The corrections at the end run
// after each chunk and change nothing the second time.
void TEscherImageAnchorRecord::Load(const std::vector<std::uint8_t>& chunk) {
    LoadWord(FFlags, chunk, 0, 0xFFFF);
    LoadWord(FCol1, chunk, 2, 0xFFFF);
    LoadWord(FDx1, chunk, 4, 1024);
    LoadWord(FRow1, chunk, 6, 0xFFFF);
    LoadWord(FDy1, chunk, 8, 255);
    LoadWord(FCol2, chunk, 10, 0xFFFF);
    LoadWord(FDx2, chunk, 12, 1024);
    LoadWord(FRow2, chunk, 14, 0xFFFF);
    LoadWord(FDy2, chunk, 16, 255);
    KeepTail(FTail, chunk, FLoadedDataSize, BodySize);
    if (FInChartSheet) {
        // Chart coordinates are signed.
        for (std::int32_t* v : {&FCol1, &FRow1, &FCol2, &FRow2})
            *v = static_cast<std::int16_t>(*v);
    } else {
        // A sheet of this format has 256 columns: a column past them is damage. The object is
        // kept at the last column (256 stays: an object may end at the grid's right edge),
        // so that it can be saved again.
        if (FCol1 > XlsMaxCol || FCol2 > XlsMaxCol + 1) {
            // The first column is cut before the second is clamped, because it is the lower limit
            // for the second. Columns 300 and 310 become 255 and 256.
            FCol1 = std::min(FCol1, XlsMaxCol);
            FCol2 = std::clamp(FCol2, FCol1, XlsMaxCol + 1);
        }
    }
}

// Orders by header, then by the fields listed. A record of another class counts as smaller than
// this one. The saved rectangle, the anchor kind, the note mark and the tail bytes are not looked
// at here, so records that differ only in those compare as equal at this level.
std::int32_t TEscherImageAnchorRecord::CompareRec(const TEscherRecord& other) const {
    if (std::int32_t c = TEscherRecord::CompareRec(other)) return c;
    const auto* o = dynamic_cast<const TEscherImageAnchorRecord*>(&other);
    if (!o) return 1;
    for (auto [a, b] : {std::pair{FFlags, o->FFlags},
                        {FRow1, o->FRow1},
                        {FCol1, o->FCol1},
                        {FRow2, o->FRow2},
                        {FCol2, o->FCol2},
                        {FDx1, o->FDx1},
                        {FDy1, o->FDy1},
                        {FDx2, o->FDx2},
                        {FDy2, o->FDy2},
                        {std::int32_t{FInChartSheet}, std::int32_t{o->FInChartSheet}}})
        if (std::int32_t c = Compare64(a, b)) return c;
    return 0;
}

// Bit 2 says that the object keeps its size and bit 1 that it also keeps its place, but bit 1
// counts only with bit 2. Flags of 0 or 1 therefore give MoveAndResize, 2 gives MoveAndDontResize
// and 3 gives DontMoveAndDontResize. Callers that need to tell 1 from 0 look at FFlags itself.
std::int32_t TEscherImageAnchorRecord::GetAnchorType() const {
    if ((FFlags & 2) == 0) return TDvrAnchorType::MoveAndResize;
    if ((FFlags & 1) != 0) return TDvrAnchorType::DontMoveAndDontResize;
    return TDvrAnchorType::MoveAndDontResize;
}

TClientAnchor TEscherImageAnchorRecord::GetAnchor() const {
    TClientAnchor anchor =
        TClientAnchor::CreateFull(FInChartSheet, GetAnchorType(), FRow1, FDy1, FCol1, FDx1, FRow2, FDy2, FCol2, FDx2);
    anchor.AnchorKind = FAnchorKind;
    return anchor;
}

// Replaces flags, corners and the chart mark. When a sheet is given, the size is also saved, and
// that must come last: SaveObjectCoords reads the type, the cells and the chart mark just set. A
// null sheet leaves the earlier saved rectangle as it was.
void TEscherImageAnchorRecord::SetAnchor(const TClientAnchor& anchor, const TSheet* sheet) {
    switch (anchor.AnchorType) {
    case TDvrAnchorType::MoveAndResize:
        FFlags = 0;
        break;
    case TDvrAnchorType::MoveAndDontResize:
        FFlags = 2;
        break;
    case TDvrAnchorType::DontMoveAndDontResize:
        FFlags = 3;
        break;
    default:
        // Other types are stored as they are, so their low bits decide how GetAnchorType reads
        // them later.
        FFlags = anchor.AnchorType;
        break;
    }
    FRow1 = anchor.Row1;
    FCol1 = anchor.Col1;
    FRow2 = anchor.Row2;
    FCol2 = anchor.Col2;
    FDx1 = anchor.GetDx1();
    FDy1 = anchor.GetDy1();
    FDx2 = anchor.GetDx2();
    FDy2 = anchor.GetDy2();
    FInChartSheet = anchor.InChartSheet;
    if (sheet && !IsComment()) SaveObjectCoords(sheet);
}

// The object type is not in the anchor but in the client data beside it under the same parent, so
// the answer is false until the record has a parent and that sibling is in place. The first
// sibling with object data decides.
bool TEscherImageAnchorRecord::IsComment() const {
    if (!FParent) return false;
    const TEscherRecordList& siblings = FParent->Children();
    for (std::int32_t i = 0; i < siblings.Count(); ++i)
        if (const auto* data = dynamic_cast<const TEscherClientDataRecord*>(siblings.GetItem(i)))
            if (const auto* obj = dynamic_cast<const TMsObj*>(data->ClientData()))
                return obj->GetObjectType() == CommentObjectType;
    return false;
}

void TEscherImageAnchorRecord::Offset(std::int32_t rowDelta, std::int32_t colDelta, const TSheetInfo* sheetInfo) {
    if (FInChartSheet) return;
    // An insert made for another sheet does not move this sheet's objects.
    if (sheetInfo && sheetInfo->InsSheet != sheetInfo->SourceFormulaSheet) return;
    const std::int32_t type = GetAnchorType();
    if (type != TDvrAnchorType::MoveAndResize && type != TDvrAnchorType::MoveAndDontResize) return;
    // The sum is made in 64 bits so that a large delta cannot overflow before the clamp. Each end
    // is held in the grid on its own: rows 5 and 10 moved by -8 become 0 and 2.
    auto moved = [](std::int32_t v, std::int32_t d, std::int32_t last) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(v) + d, 0, last));
    };
    FRow1 = moved(FRow1, rowDelta, MaxRowIndex());
    FRow2 = moved(FRow2, rowDelta, MaxRowIndex());
    FCol1 = moved(FCol1, colDelta, MaxColIndex());
    FCol2 = moved(FCol2, colDelta, MaxColIndex());
}

// Gives distances from the origin in the scaled units, 1024ths across and 255ths down. Columns are
// measured from the one after originCol, rows from originRow itself. For chart sheets, or without
// a sheet, the raw fields are returned instead, so the units depend on the case.
std::unique_ptr<TAbsoluteAnchorRect>
TEscherImageAnchorRecord::GetAbsoluteRect(const TSheet* sheet, std::int32_t originRow, std::int32_t originCol) const {
    if (FInChartSheet || !sheet)
        return std::make_unique<TAbsoluteAnchorRect>(GetAnchorType(), FCol1, FRow1, FCol2, FRow2);
    // A box lying in hidden columns or rows keeps its cells and offsets.
    const std::int32_t fromCol = originCol + 1;
    return std::make_unique<TAbsoluteAnchorRect>(GetAnchorType(), AnchorColX(*sheet, fromCol, FCol1, FDx1, false),
                                                 AnchorRowY(*sheet, originRow, FRow1, FDy1, false),
                                                 AnchorColX(*sheet, fromCol, FCol2, FDx2, false),
                                                 AnchorRowY(*sheet, originRow, FRow2, FDy2, false));
}

// The reverse of GetAbsoluteRect, but with the two origin arguments in the other order, so take
// care when passing them. Only cells and offsets change: the type in rect is not applied and the
// saved rectangle is not renewed. An edge at the very end of a column comes back as the start of
// the next one, so column 3 at 1024 becomes column 4 at 0.
void TEscherImageAnchorRecord::SetAbsoluteRect(const TAbsoluteAnchorRect& rect, const TSheet* sheet,
                                               std::int32_t originCol, std::int32_t originRow) {
    if (FInChartSheet || !sheet) return;
    std::int64_t start = 0;
    AnchorColFromX(*sheet, originCol + 1, false, rect.Left, FCol1, FDx1, start, false);
    AnchorColFromX(*sheet, originCol + 1, false, rect.Right, FCol2, FDx2, start, false);
    AnchorRowFromY(*sheet, originRow, false, rect.Top, FRow1, FDy1, start, false);
    AnchorRowFromY(*sheet, originRow, false, rect.Bottom, FRow2, FDy2, start, false);
}

// Remembers the size for the two types that do not resize, so that RestoreObjectCoords can find
// the cells again after widths or heights change. It has to run while the anchor and the sheet's
// sizes still agree. For MoveAndResize it does nothing, and an older rectangle stays in place.
void TEscherImageAnchorRecord::SaveObjectCoords(const TSheet* sheet) {
    if (FInChartSheet || !sheet) return;
    const std::int32_t type = GetAnchorType();
    if (type == TDvrAnchorType::MoveAndDontResize) {
        // An object that moves is measured from the start of its own first cell, so the saved
        // values stay valid wherever that cell goes. With columns 64 wide, column 2 at 512 to
        // column 4 at 0 gives a Left of 32768 and a Right of 131072.
        FSavedRect = std::make_unique<TAbsoluteAnchorRect>(
            type, AnchorColX(*sheet, FCol1, FCol1, FDx1), AnchorRowY(*sheet, FRow1, FRow1, FDy1),
            AnchorColX(*sheet, FCol1, FCol2, FDx2), AnchorRowY(*sheet, FRow1, FRow2, FDy2));
    } else if (type == TDvrAnchorType::DontMoveAndDontResize) {
        // An object that stays put is measured from the sheet's corner. Taking the first offset
        // away from left gives the start of the first column, and the second edge is added from
        // there, so the columns before the object are summed once. In the same example left is
        // 163840 and right is 163840 - 32768 + 131072 = 262144, which is four columns.
        const std::int64_t left = AnchorColX(*sheet, 0, FCol1, FDx1);
        const std::int64_t top = AnchorRowY(*sheet, 0, FRow1, FDy1);
        const std::int64_t right =
            left - AnchorColX(*sheet, FCol1, FCol1, FDx1) + AnchorColX(*sheet, FCol1, FCol2, FDx2);
        const std::int64_t bottom =
            top - AnchorRowY(*sheet, FRow1, FRow1, FDy1) + AnchorRowY(*sheet, FRow1, FRow2, FDy2);
        FSavedRect = std::make_unique<TAbsoluteAnchorRect>(type, left, top, right, bottom);
    }
}

// Recomputes cells and offsets from the saved rectangle and the sizes the sheet has now. It does
// nothing without a saved rectangle or for MoveAndResize.
void TEscherImageAnchorRecord::RestoreObjectCoords(const TSheet* sheet) {
    if (FInChartSheet || !sheet || !FSavedRect) return;
    const std::int32_t type = GetAnchorType();
    const TAbsoluteAnchorRect& saved = *FSavedRect;
    std::int64_t start = 0;
    if (type == TDvrAnchorType::MoveAndDontResize) {
        const std::int64_t width = saved.Right - saved.Left;
        const std::int64_t height = saved.Bottom - saved.Top;
        std::int32_t line = 0;
        // The first cell stays and only its offset is adapted to the new width: a saved Left of
        // 32768 gives 256 in a column that is now 128 wide. A hidden cell keeps its old offset,
        // since a width of 0 would turn it into 0. The cell number that comes back is the same
        // one, so line is thrown away.
        if (ColWidthOf(*sheet, FCol1) != 0) AnchorColFromX(*sheet, FCol1, true, saved.Left, line, FDx1, start);
        if (RowHeightOf(*sheet, FRow1) != 0) AnchorRowFromY(*sheet, FRow1, true, saved.Top, line, FDy1, start);
        // The far edge is counted from the offset just worked out, so those two steps must come
        // first. If the offset was cut to the column's end, the object still keeps its full size.
        AnchorColFromX(*sheet, FCol1, false, AnchorColX(*sheet, FCol1, FCol1, FDx1) + width, FCol2, FDx2, start);
        AnchorRowFromY(*sheet, FRow1, false, AnchorRowY(*sheet, FRow1, FRow1, FDy1) + height, FRow2, FDy2, start);
        // The offsets may have been rounded or cut, so the rectangle is saved again to match the
        // cells now in use.
        SaveObjectCoords(sheet);
    } else if (type == TDvrAnchorType::DontMoveAndDontResize) {
        std::int64_t startX = 0, startY = 0;
        AnchorColFromX(*sheet, 0, false, saved.Left, FCol1, FDx1, startX);
        // startX is the distance from column 0 to the first column found. Taking it from Right
        // lets the second search start at the first column and not at the sheet's edge. The
        // rectangle is not saved again, as it does not depend on the cells.
        AnchorColFromX(*sheet, FCol1, false, saved.Right - startX, FCol2, FDx2, start);
        AnchorRowFromY(*sheet, 0, false, saved.Top, FRow1, FDy1, startY);
        AnchorRowFromY(*sheet, FRow1, false, saved.Bottom - startY, FRow2, FDy2, start);
    }
}

// Adjusts the anchor when range is inserted rowCount or colCount times, or deleted when the count
// is negative. Objects that end above or to the left of the range are untouched. The low flag bits
// choose what happens: 0 shifts each corner by itself, 1 and 2 shift the object as a whole, and 3
// leaves the place and finds the cells now under it. forceMove treats any type as one that moves.
void TEscherImageAnchorRecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                                  std::int32_t colCount, const TSheetInfo* sheetInfo, bool forceMove) {
    if (FInChartSheet || FRow2 < range.Top || FCol2 < range.Left) return;
    if (sheetInfo && sheetInfo->InsSheet != sheetInfo->SourceFormulaSheet) return;
    const TSheet* sheet = sheetInfo ? sheetInfo->DestSheet : nullptr;
    const std::int32_t mode = forceMove ? 2 : (FFlags & 3);
    const std::int64_t rowShift = static_cast<std::int64_t>(range.RowCount()) * rowCount;
    const std::int64_t colShift = static_cast<std::int64_t>(range.ColCount()) * colCount;
    const std::int32_t lastRow = MaxRowIndex();
    const std::int32_t lastCol = MaxColIndex();
    // The upper limit is raised to low when it would fall below it, because a clamp with crossed
    // limits is undefined.
    auto limited = [](std::int64_t v, std::int32_t low, std::int32_t high) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, low, std::max(low, high)));
    };
    // Taken before any column is changed, so both row steps judge the object by the column it
    // started in.
    const bool colInRange = range.Left <= FCol1 && FCol1 <= range.Right;

    if (mode == 0) {
        if (FRow1 >= range.Top && colInRange) {
            // A corner inside deleted rows lands at the top of the range with offset 0. With rows
            // 5 to 9 deleted the shift is -5: an object from row 3 to row 7 keeps its first row,
            // while 7 - 5 = 2 lies above 5, so it now ends at the very start of row 5. The offset
            // must be set before the row is changed, since the test needs the old row.
            if (FRow1 + rowShift < range.Top) FDy1 = 0;
            FRow1 = limited(FRow1 + rowShift, range.Top, lastRow);
        }
        // The second row needs no test against Top, because the early return has already ruled out
        // objects that end above it. When rows are inserted between the two corners only this one
        // moves, and the object grows.
        if (colInRange) {
            if (FRow2 + rowShift < range.Top) FDy2 = 0;
            FRow2 = limited(FRow2 + rowShift, range.Top, lastRow);
        }
        // Worked out after the row step, so it looks at the row the object has now.
        const bool rowInRange = range.Top <= FRow1 && FRow1 <= range.Bottom;
        if (FCol1 >= range.Left && rowInRange) {
            if (FCol1 + colShift < range.Left) FDx1 = 0;
            FCol1 = limited(FCol1 + colShift, range.Left, lastCol);
        }
        if (rowInRange) {
            if (FCol2 + colShift < range.Left) FDx2 = 0;
            FCol2 = limited(FCol2 + colShift, range.Left, lastCol);
        }
        return;
    }
    if (mode == 1 || mode == 2) {
        if ((FRow1 >= range.Top && colInRange) || forceMove) {
            const std::int32_t old = FRow1;
            FRow1 = limited(FRow1 + rowShift, range.Top, lastRow);
            // The second row follows by the distance the first really moved, after limiting, and
            // not by rowShift, so the number of rows spanned stays the same unless the grid's end
            // cuts it.
            FRow2 = limited(static_cast<std::int64_t>(FRow2) + (FRow1 - old), FRow1, lastRow);
        }
        if ((FCol1 >= range.Left && range.Top <= FRow1 && FRow1 <= range.Bottom) || forceMove) {
            const std::int32_t old = FCol1;
            FCol1 = limited(FCol1 + colShift, range.Left, lastCol);
            FCol2 = limited(static_cast<std::int64_t>(FCol2) + (FCol1 - old), FCol1, lastCol);
        }
        // The tests from here decide whether the far corner must be found again. If whole rows or
        // columns were moved and the object lies inside, below or to the right of the range, its
        // lines went with it and the cells still fit. The same holds for an object to the right of
        // a partial row insert or below a partial column insert.
        const bool wholeLines =
            (range.Left <= 0 && range.Right >= lastCol) || (range.Top <= 0 && range.Bottom >= lastRow);
        const bool inside = FRow1 >= range.Top && FRow2 <= range.Bottom && FCol1 >= range.Left && FCol2 <= range.Right;
        // An object that reaches the last row is not counted, because its end may have been cut
        // there; it goes on to be restored from its saved size.
        const bool below = FRow1 > range.Bottom && FRow2 < lastRow;
        const bool right = FCol1 > range.Right && FCol2 < lastCol;
        if (wholeLines && (inside || right || below)) return;
        if (!wholeLines && rowCount != 0 && right) return;
        if (rowCount == 0 && below) return;
        if (!IsComment()) RestoreObjectCoords(sheet);
        return;
    }
    // The object keeps its place on the sheet, so its cells are looked up again from the saved
    // position. Comments keep the cells they had.
    if (!IsComment()) RestoreObjectCoords(sheet);
}

// isInside is set in each case, even when the answer is false, so a caller can tell an object
// outside the range from one that may not be copied. Objects that stay put need copyFixedObjects,
// and flags of 1 are refused, although GetAnchorType reads them like 0.
bool TEscherImageAnchorRecord::AllowCopy(bool copyFixedObjects, std::int32_t firstRow, std::int32_t lastRow,
                                         std::int32_t firstCol, std::int32_t lastCol, bool& isInside) const {
    if (FInChartSheet) {
        isInside = true;
        return false;
    }
    isInside = FRow1 >= firstRow && FRow2 <= lastRow && FCol1 >= firstCol && FCol2 <= lastCol;
    if (FNoteAnchor) return false;
    const std::int32_t flags = FFlags & 3;
    if (flags == 0 || flags == 2) return isInside;
    if (flags == 3) return copyFixedObjects && isInside;
    return false;
}

// Only an object that lies wholly in the range goes with it. Objects that do not move, anchors
// marked as notes and chart sheet anchors stay.
bool TEscherImageAnchorRecord::AllowDelete(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstCol,
                                           std::int32_t lastCol) const {
    if (FInChartSheet || FNoteAnchor || GetAnchorType() == TDvrAnchorType::DontMoveAndDontResize) return false;
    return FRow1 >= firstRow && FRow2 <= lastRow && FCol1 >= firstCol && FCol2 <= lastCol;
}

// Changes the values passed in and not the record. An object that ends past the xls grid is moved
// back to end at its last line with its size kept; without a sheet the size cannot be measured,
// and only the end is cut.
void TEscherImageAnchorRecord::FitInXlsLimits(const TSheet* sheet, std::int32_t& row1, std::int32_t& dy1,
                                              std::int32_t& col1, std::int32_t& dx1, std::int32_t& row2,
                                              std::int32_t& dy2, std::int32_t& col2, std::int32_t& dx2) const {
    std::int64_t start = 0;
    if (row2 > XlsMaxRow) {
        if (sheet) {
            const std::int64_t h = AnchorRowY(*sheet, row1, row2, dy2) - AnchorRowY(*sheet, row1, row1, dy1);
            // Walks back by the height from the row just past the grid. With rows 20 high, an
            // object from row 65530 to row 65540 is 10 x 255 x 20 = 51000 high, so it then starts
            // at row 65526 and ends at row 65535 with offset 255.
            AnchorRowFromY(*sheet, XlsMaxRow + 1, false, -h, row1, dy1, start);
        }
        row2 = XlsMaxRow;
        dy2 = 255;
    }
    if (col2 > XlsMaxCol) {
        if (sheet) {
            // An end at column 256 with offset 0 also comes here: it becomes column 255 at 1024,
            // which is the same edge, and the first column stays where it was.
            const std::int64_t w = AnchorColX(*sheet, col1, col2, dx2) - AnchorColX(*sheet, col1, col1, dx1);
            AnchorColFromX(*sheet, XlsMaxCol + 1, false, -w, col1, dx1, start);
        }
        col2 = XlsMaxCol;
        dx2 = 1024;
    }
}

std::vector<std::uint8_t> TEscherImageAnchorRecord::GetAnchorBytes(TExcelFile*) const {
    // Works on copies, so that saving to xls does not change an anchor that reaches beyond that
    // format's grid.
    std::int32_t row1 = FRow1, col1 = FCol1, row2 = FRow2, col2 = FCol2;
    std::int32_t dx1 = FDx1, dy1 = FDy1, dx2 = FDx2, dy2 = FDy2;
    if (FInChartSheet) {
        auto limit = [](std::int32_t& v, std::int32_t& offset) {
            // A chart coordinate that had to be cut loses its offset too, since the offset
            // belonged to the old position.
            if (v < 0 || v > ChartCoordMax) {
                v = std::clamp(v, 0, ChartCoordMax);
                offset = 0;
            }
        };
        limit(col1, dx1);
        limit(row1, dy1);
        limit(col2, dx2);
        limit(row2, dy2);
    } else {
        auto checkRow = [](std::int32_t row) {
            if (row < 0 || row > XlsMaxRow)
                Raise(TEngineError::TooManyRows, {static_cast<std::int64_t>(row) + 1, 65536});
        };
        // Column 256 passes: an object may end at the grid's right edge.
        auto checkCol = [](std::int32_t col) {
            if (col < 0 || (col == XlsMaxCol + 1 ? XlsMaxCol : col) > XlsMaxCol)
                Raise(TEngineError::TooManyColumns, {static_cast<std::int64_t>(col) + 1, 256});
        };
        // The start is checked before fitting, because an object that starts past the grid is an
        // error, while one that only ends past it is pulled back. After fitting, the checks on the
        // end catch negative values.
        checkRow(row1);
        checkCol(col1);
        FitInXlsLimits(FDwgCache ? FDwgCache->Sheet : nullptr, row1, dy1, col1, dx1, row2, dy2, col2, dx2);
        checkRow(row2);
        checkCol(col2);
    }
    std::vector<std::uint8_t> body(BodySize, 0);
    // The order and the limits must match Load, where the column comes before the row in each
    // corner.
    PutUInt16(body, 0, static_cast<std::uint32_t>(FFlags));
    PutUInt16(body, 2, static_cast<std::uint32_t>(col1));
    PutUInt16(body, 4, static_cast<std::uint32_t>(std::clamp(dx1, 0, 1024)));
    PutUInt16(body, 6, static_cast<std::uint32_t>(row1));
    PutUInt16(body, 8, static_cast<std::uint32_t>(std::clamp(dy1, 0, 255)));
    PutUInt16(body, 10, static_cast<std::uint32_t>(col2));
    PutUInt16(body, 12, static_cast<std::uint32_t>(std::clamp(dx2, 0, 1024)));
    PutUInt16(body, 14, static_cast<std::uint32_t>(row2));
    PutUInt16(body, 16, static_cast<std::uint32_t>(std::clamp(dy2, 0, 255)));
    return FitBody(std::move(body), FTail, FTotalDataSize);
}

// ---- header anchor ----

std::unique_ptr<TEscherHeaderAnchorRecord>
TEscherHeaderAnchorRecord::CreateFromAnchor(const THeaderOrFooterAnchor& anchor, TEscherDwgCache* dwgCache,
                                            TEscherDwgGroupCache* dwgGroupCache, TEscherContainerRecord* parent) {
    auto record = std::make_unique<TEscherHeaderAnchorRecord>(MakeEscherHeader(0, EscherClientAnchorType, BodySize),
                                                              parent, dwgCache, dwgGroupCache);
    // The record is built from values, so it counts as fully loaded before the size is set.
    record->SetLoadedAll();
    record->SetAnchor(anchor);
    return record;
}

std::unique_ptr<TEscherRecord> TEscherHeaderAnchorRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherHeaderAnchorRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyAnchorBaseTo(*copy);
    copy->FWidth = FWidth;
    copy->FHeight = FHeight;
    return copy;
}

// The body is a width and a height of four bytes each. Load and GetAnchorBytes must keep the same
// two offsets.
void TEscherHeaderAnchorRecord::Load(const std::vector<std::uint8_t>& chunk) {
    LoadDWord(FWidth, chunk, 0, 0xFFFFFFFFu);
    LoadDWord(FHeight, chunk, 4, 0xFFFFFFFFu);
    KeepTail(FTail, chunk, FLoadedDataSize, BodySize);
}

// The sizes are compared as signed numbers, so one of 0x80000000 or more orders before 0.
std::int32_t TEscherHeaderAnchorRecord::CompareRec(const TEscherRecord& other) const {
    if (std::int32_t c = TEscherRecord::CompareRec(other)) return c;
    const auto* o = dynamic_cast<const TEscherHeaderAnchorRecord*>(&other);
    if (!o) return 1;
    if (std::int32_t c = Compare64(FWidth, o->FWidth)) return c;
    return Compare64(FHeight, o->FHeight);
}

void TEscherHeaderAnchorRecord::SetAnchor(const THeaderOrFooterAnchor& anchor) {
    FWidth = static_cast<std::int32_t>(static_cast<std::uint32_t>(anchor.Width));
    FHeight = static_cast<std::int32_t>(static_cast<std::uint32_t>(anchor.Height));
}

std::vector<std::uint8_t> TEscherHeaderAnchorRecord::GetAnchorBytes(TExcelFile*) const {
    std::vector<std::uint8_t> body(BodySize, 0);
    PutUInt32(body, 0, static_cast<std::uint32_t>(FWidth));
    PutUInt32(body, 4, static_cast<std::uint32_t>(FHeight));
    return FitBody(std::move(body), FTail, FTotalDataSize);
}

// ---- child anchors ----

void TEscherBaseChildAnchorRecord::Load(const std::vector<std::uint8_t>& chunk) {
    // The order left, top, right, bottom is the order in the body, and SaveToStream uses the same
    // one.
    std::int64_t* fields[] = {&FLeft, &FTop, &FRight, &FBottom};
    for (std::int32_t i = 0; i < 4; ++i) {
        std::uint32_t value = 0;
        // The cast to 32 bits restores the sign before the value is widened: 0xFFFFFFF6 becomes
        // -10 and not 4294967286.
        if (ChunkField(chunk, FLoadedDataSize, 4 * i, 4, value)) *fields[i] = static_cast<std::int32_t>(value);
    }
    KeepTail(FTail, chunk, FLoadedDataSize, BodySize);
}

void TEscherBaseChildAnchorRecord::SaveToStream(IDataStream& stream, const TSaveData&, TBreakList& breakList) {
    WriteHeader(stream, breakList);
    std::vector<std::uint8_t> body(BodySize, 0);
    const std::int64_t values[] = {FLeft, FTop, FRight, FBottom};
    for (std::size_t i = 0; i < 4; ++i)
        PutUInt32(body, 4 * i,
                  static_cast<std::uint32_t>(
                      static_cast<std::int32_t>(std::clamp<std::int64_t>(values[i], INT32_MIN, INT32_MAX))));
    body = FitBody(std::move(body), FTail, FTotalDataSize);
    breakList.WriteData(stream, body.data(), static_cast<std::int64_t>(body.size()));
}

void TEscherBaseChildAnchorRecord::SplitRecords(TExcelFile* workbook, std::int64_t& recordSize, std::int64_t& totalSize,
                                                std::int32_t& pendingRecordId, TBreakList* breakList,
                                                std::int32_t continuationId, std::int32_t prefixLength) const {
    TEscherRecord::SplitRecords(workbook, recordSize, totalSize, pendingRecordId, breakList, continuationId,
                                prefixLength);
    // Counts the same length to which SaveToStream fits the body, so the two must change together.
    AddSplitSize(recordSize, totalSize, FTotalDataSize, breakList, continuationId, prefixLength);
}

// Records of different classes are told apart first; the tail bytes are not compared at this
// level.
std::int32_t TEscherBaseChildAnchorRecord::CompareRec(const TEscherRecord& other) const {
    if (std::int32_t c = TEscherRecord::CompareRec(other)) return c;
    const auto* o = dynamic_cast<const TEscherBaseChildAnchorRecord*>(&other);
    if (!o) return 1;
    for (auto [a, b] : {std::pair{FLeft, o->FLeft}, {FTop, o->FTop}, {FRight, o->FRight}, {FBottom, o->FBottom}})
        if (std::int32_t c = Compare64(a, b)) return c;
    return 0;
}

void TEscherBaseChildAnchorRecord::SetBounds(std::int64_t left, std::int64_t top, std::int64_t right,
                                             std::int64_t bottom) {
    FLeft = left;
    FTop = top;
    FRight = right;
    FBottom = bottom;
}

// Used for records built from values: it marks them as loaded and turns the size into far edges,
// so an origin of 10 and a width of 30 give a right edge of 40.
void TEscherBaseChildAnchorRecord::InitRect(std::int64_t width, std::int64_t height, std::int64_t originX,
                                            std::int64_t originY) {
    SetLoadedAll();
    SetBounds(originX, originY, originX + width, originY + height);
}

void TEscherBaseChildAnchorRecord::CopyBoundsTo(TEscherBaseChildAnchorRecord& target) const {
    CopyBaseTo(target);
    target.SetBounds(FLeft, FTop, FRight, FBottom);
    target.FTail = FTail;
}

std::unique_ptr<TEscherChildAnchorRecord>
TEscherChildAnchorRecord::CreateRotated(TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache, double rotation,
                                        std::int64_t width, std::int64_t height, std::int64_t originX,
                                        std::int64_t originY, TEscherContainerRecord* parent) {
    auto record = std::make_unique<TEscherChildAnchorRecord>(MakeEscherHeader(0, EscherChildAnchorType, BodySize),
                                                             parent, dwgCache, dwgGroupCache);
    record->InitRect(width, height, originX, originY);
    // The rotation works on the bounds, so the rectangle has to be set first.
    record->ApplyRotation(rotation);
    return record;
}

std::unique_ptr<TEscherRecord> TEscherChildAnchorRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherChildAnchorRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBoundsTo(*copy);
    return copy;
}

// For a shape turned nearer to upright than to level, width and height are swapped around the same
// centre; other angles leave the bounds alone. The swap undoes itself, so calling this twice on
// the same record gives the first bounds back. With output, the result goes there and the record
// is not changed.
void TEscherChildAnchorRecord::ApplyRotation(double rotation, std::vector<std::int64_t>* output) {
    double angle = rotation < 0 ? rotation + 360 : rotation;
    // Brings any angle into 0 up to 360. A rotation of -90 gives 270 at once, while -800 becomes
    // -440, then -80 after fmod, which keeps the sign, and the last step makes it 280.
    angle = std::fmod(angle, 360.0);
    if (angle < 0) angle += 360;
    std::int64_t left = FLeft, top = FTop, right = FRight, bottom = FBottom;
    // The lower limit of each range counts and the upper one does not, so 45 swaps and 135 does
    // not.
    if ((angle >= 45 && angle < 135) || (angle >= 225 && angle < 315)) {
        const double h = static_cast<double>(FBottom - FTop);
        const double w = static_cast<double>(FRight - FLeft);
        // Bounds of 0, 0, 100, 40 have their centre at 50, 20 and become 30, -30, 70, 70. Right
        // and bottom are added to the rounded left and top, not rounded by themselves, so the
        // swapped size stays exact.
        left = static_cast<std::int64_t>(RoundValue((FLeft + FRight) / 2.0 - h / 2));
        top = static_cast<std::int64_t>(RoundValue((FTop + FBottom) / 2.0 - w / 2));
        right = left + (FBottom - FTop);
        bottom = top + (FRight - FLeft);
    }
    if (output)
        *output = {left, top, right, bottom};
    else
        SetBounds(left, top, right, bottom);
}

std::unique_ptr<TEscherSpgrRecord> TEscherSpgrRecord::CreateRect(TEscherDwgCache* dwgCache,
                                                                 TEscherDwgGroupCache* dwgGroupCache,
                                                                 std::int64_t width, std::int64_t height,
                                                                 std::int64_t originX, std::int64_t originY,
                                                                 TEscherContainerRecord* parent) {
    auto record = std::make_unique<TEscherSpgrRecord>(MakeEscherHeader(1, EscherSpgrType, BodySize), parent, dwgCache,
                                                      dwgGroupCache);
    record->InitRect(width, height, originX, originY);
    return record;
}

std::unique_ptr<TEscherRecord> TEscherSpgrRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherSpgrRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBoundsTo(*copy);
    return copy;
}

// ---- group container ----

TEscherSpgrContainerRecord::TEscherSpgrContainerRecord(const TEscherRecordHeader& header,
                                                       TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                                                       TEscherDwgGroupCache* dwgGroupCache)
    : TEscherContainerRecord(header, parent, dwgCache, dwgGroupCache) {
    // The first group container built for a drawing becomes its patriarch, so the outer group must
    // be built before those nested in it.
    if (FDwgCache && !FDwgCache->Patriarch) FDwgCache->Patriarch = this;
}

TEscherSpgrContainerRecord::~TEscherSpgrContainerRecord() {
    // Only the patriarch clears the pointer; another group that is destroyed must leave it alone.
    if (FDwgCache && FDwgCache->Patriarch == this) FDwgCache->Patriarch = nullptr;
}

// Copies the record without its children, which CopyTo adds afterwards.
std::unique_ptr<TEscherRecord> TEscherSpgrContainerRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherSpgrContainerRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    return copy;
}

std::unique_ptr<TEscherRecord> TEscherSpgrContainerRecord::CopyTo(const TEscherCopyContext& context) {
    const bool wasPatriarch = FDwgCache && FDwgCache->Patriarch == this;
    std::unique_ptr<TEscherRecord> copy = TEscherRecord::CopyTo(context);
    // The copy was built without a cache, so its constructor could not claim the role. It takes
    // over only if the source had it and the target has no patriarch yet; a copy within the same
    // drawing stays an ordinary group.
    if (wasPatriarch && context.DwgCache && !context.DwgCache->Patriarch)
        context.DwgCache->Patriarch = static_cast<TEscherContainerRecord*>(copy.get());
    // The children are copied last, into a container that already has its place in the target
    // drawing.
    CopyChildrenTo(static_cast<TEscherContainerRecord&>(*copy), context);
    return copy;
}

} // namespace sorvelin::engine
