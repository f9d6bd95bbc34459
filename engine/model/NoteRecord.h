#pragma once
// The cell notes of a sheet as xls files store them: one NOTE record per note,
// tying the cell to the comment shape of the sheet's drawing by the object id
// of the shape's OBJ record, with the note's author. The list keeps the notes
// by row and then column, and moves them with their cells.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/AbsoluteAnchorRect.h"
#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/FutureStorage.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class ISheetDrawing;
class TEscherClientDataRecord;
class TSheet;

constexpr std::int32_t NoteRecordId = 0x001C;

class TNoteRecord : public TDevuRerObject {
public:
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    std::uint16_t Flags = 0;
    std::uint16_t ObjectId = 0;
    std::u16string Author;
    // The ClientData record of the comment shape; the drawing owns it. Null
    // until the links are fixed, and when no shape has the object id.
    TEscherClientDataRecord* Shape = nullptr;
    // Where the comment box lay from the note's cell when it was tied to it; null when it has no box.
    std::unique_ptr<TAbsoluteAnchorRect> BoxPosition;

    // A whole NOTE body (row and column first); FileInvalid when it is too short.
    static std::unique_ptr<TNoteRecord> Create(std::span<const std::uint8_t> body);

    // The author as written: its first 54 characters, "a" when there is none.
    std::u16string GetSavedAuthor() const;
    // That text as a BIFF8 string with a 16-bit count, then one zero byte.
    TBytes GetAuthorBytes() const;
    void SaveToStream(IDataStream& stream) const;
    // Header included.
    std::int32_t TotalSize() const;
    // Without the shape: the copy finds the one of its drawing by the object id.
    std::unique_ptr<TNoteRecord> CopyTo() const;
};

class TNoteList : public TDevuRerObject {
public:
    std::int32_t Count() const { return static_cast<std::int32_t>(FNotes.size()); }
    // In row and column order; IndexOutOfBounds outside the list.
    TNoteRecord& GetItem(std::int32_t index) const;
    // Inserted at its cell's place; a note in the same cell is replaced.
    void AddRecord(std::unique_ptr<TNoteRecord> note);
    void Delete(std::int32_t index);
    void Clear() { FNotes.clear(); }
    bool HasNotesInRow(std::int32_t row) const;
    // The saved authors, each once, in the order the notes come.
    std::vector<std::u16string> BuildAuthorList() const;
    void CopyFrom(const TNoteList& source);
    // Every note, rows top to bottom, finds its comment box in the drawing: by its object id after a
    // load, else the copy of its box made in the copy batch.
    void LinkToDrawing(ISheetDrawing* drawing, const TSheet* sheet, std::uint64_t copyStamp, bool byObjectId);
    // Every comment box goes back beside its note's cell, where it lay when it was tied.
    void RestoreBoxPositions(ISheetDrawing* drawing, const TSheet* sheet) const;

    void SaveToStream(IDataStream& stream, const TXlsCellRange& range) const;
    std::int64_t TotalSize(const TXlsCellRange& range) const;

    // Notes move with their cells, as the cells of the sheet do.
    void InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                            std::int32_t rowCount, std::int32_t colCount, std::int32_t insertMode,
                            std::int32_t copyMode);
    void DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount);
    void MoveRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol);

    // What a loaded comments part held beside its comments (an extension list), written back with them.
    const TFutureStorage* FutureStorage() const { return FFutureStorage.get(); }
    void AddFutureStorage(std::unique_ptr<TFutureStorageRecord> record) {
        AddToFutureStorage(FFutureStorage, std::move(record));
    }

private:
    void Sort();
    std::vector<std::unique_ptr<TNoteRecord>> FNotes;
    std::unique_ptr<TFutureStorage> FFutureStorage;
};

} // namespace sorvelin::engine
