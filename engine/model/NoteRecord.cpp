/*
 * Reads NOTE bodies into notes, writes them back, and keeps a sheet's notes sorted by row and
 * column with one note per cell. AddRecord finds its place by binary search, so the block edits,
 * which change coordinates in place, must end with Sort to restore that order and drop duplicates.
 * TotalSize and SaveToStream build the author text the same way and filter by the same range test,
 * so the size computed matches the bytes written. A copied note has no shape until LinkToDrawing
 * ties it to one.
 */
#include "engine/model/NoteRecord.h"

#include <algorithm>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/model/SheetDrawing.h"

namespace sorvelin::engine {

namespace {

bool Before(const TNoteRecord& a, const TNoteRecord& b) {
    return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
}

// A null range stands for the whole sheet, so every note passes.
bool InRange(const TNoteRecord& note, const TXlsCellRange& range) {
    return range.IsNull() || range.HasCell(note.Row, note.Col);
}

} // namespace

std::unique_ptr<TNoteRecord> TNoteRecord::Create(std::span<const std::uint8_t> body) {
    // Four little-endian words come first, so 8 bytes is the least a body can hold. Bytes 05 01 at
    // the start, for example, give row 0x0105 = 261. A body of exactly 8 bytes leaves Author
    // empty.
    if (body.size() < 8) RaiseFileInvalid();
    auto note = std::make_unique<TNoteRecord>();
    note->Row = body[0] | (body[1] << 8);
    note->Col = body[2] | (body[3] << 8);
    note->Flags = static_cast<std::uint16_t>(body[4] | (body[5] << 8));
    note->ObjectId = static_cast<std::uint16_t>(body[6] | (body[7] << 8));
    // Some writers leave the author out altogether.
    if (body.size() > 8) ReadBiff8String(true, body, 8, note->Author);
    return note;
}

std::u16string TNoteRecord::GetSavedAuthor() const {
    if (Author.empty()) return u"a";
    return Author.substr(0, static_cast<std::size_t>(MaxNoteAuthorLength()));
}

TBytes TNoteRecord::GetAuthorBytes() const {
    const std::u16string author = GetSavedAuthor();
    // The narrow form stores the low byte of each character, so one wide character switches the
    // whole text to two bytes each. "Ann" takes 3 + 3 + 1 = 7 bytes narrow and would take 3 + 6 +
    // 1 = 10 wide.
    const bool wide = NeedsWideChars(author);
    TBytes bytes;
    bytes.push_back(static_cast<std::uint8_t>(author.size()));
    bytes.push_back(static_cast<std::uint8_t>(author.size() >> 8));
    bytes.push_back(wide ? 1 : 0);
    for (char16_t c : author) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        if (wide) bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    // The closing zero is not part of the character count at the front, but it does count in the
    // record length.
    bytes.push_back(0);
    return bytes;
}

std::int32_t TNoteRecord::TotalSize() const {
    // 4 bytes of record header and 8 for the row, column, flags and object id; with the narrow
    // author "Ann" that makes 19.
    return 4 + 8 + static_cast<std::int32_t>(GetAuthorBytes().size());
}

void TNoteRecord::SaveToStream(IDataStream& stream) const {
    // Built before the header, because the header carries the length of the whole body.
    const TBytes author = GetAuthorBytes();
    stream.WriteHeader(NoteRecordId, static_cast<std::uint16_t>(8 + author.size()));
    stream.WriteRow(Row);
    stream.WriteCol(Col);
    stream.WriteWord(Flags);
    stream.WriteWord(ObjectId);
    stream.Write(author, static_cast<std::int32_t>(author.size()));
}

std::unique_ptr<TNoteRecord> TNoteRecord::CopyTo() const {
    auto copy = std::make_unique<TNoteRecord>();
    copy->Row = Row;
    copy->Col = Col;
    copy->Flags = Flags;
    copy->ObjectId = ObjectId;
    copy->Author = Author;
    // The copy finds its shape in its own drawing again by the object id.
    copy->Shape = nullptr;
    return copy;
}

// ---- list ----

TNoteRecord& TNoteList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FNotes[static_cast<std::size_t>(index)];
}

void TNoteList::AddRecord(std::unique_ptr<TNoteRecord> note) {
    // Finds the first note not before the new one, which is either the note of the same cell or
    // the insertion point. The note must not be null, and the list takes ownership of it.
    auto at = std::lower_bound(FNotes.begin(), FNotes.end(), note,
                               [](const auto& a, const auto& b) { return Before(*a, *b); });
    if (at != FNotes.end() && (*at)->Row == note->Row && (*at)->Col == note->Col)
        *at = std::move(note);
    else
        FNotes.insert(at, std::move(note));
}

void TNoteList::Delete(std::int32_t index) {
    // Called only for its bounds check, which throws before the erase can touch an invalid
    // position.
    GetItem(index);
    FNotes.erase(FNotes.begin() + index);
}

bool TNoteList::HasNotesInRow(std::int32_t row) const {
    return std::any_of(FNotes.begin(), FNotes.end(), [&](const auto& n) { return n->Row == row; });
}

std::vector<std::u16string> TNoteList::BuildAuthorList() const {
    std::vector<std::u16string> authors;
    for (const auto& note : FNotes) {
        // Compares the texts as saved, so authors that differ only past the length limit count as
        // one, and all notes without an author share "a".
        const std::u16string author = note->GetSavedAuthor();
        if (std::find(authors.begin(), authors.end(), author) == authors.end()) authors.push_back(author);
    }
    return authors;
}

void TNoteList::CopyFrom(const TNoteList& source) {
    // The list is not cleared first: copies join the notes already here, and a copy wins over a
    // note in the same cell. The future storage, by contrast, is replaced.
    for (const auto& note : source.FNotes)
        AddRecord(note->CopyTo());
    FFutureStorage = CloneFutureStorage(source.FFutureStorage.get());
}

void TNoteList::LinkToDrawing(ISheetDrawing* drawing, const TSheet* sheet, std::uint64_t copyStamp, bool byObjectId) {
    for (const auto& note : FNotes) {
        // Without a drawing, linking by object id drops stale shapes and box positions; otherwise
        // the notes keep what they have.
        if (drawing)
            drawing->LinkNote(*note, sheet, copyStamp, byObjectId);
        else if (byObjectId) {
            note->Shape = nullptr;
            note->BoxPosition.reset();
        }
    }
}

void TNoteList::RestoreBoxPositions(ISheetDrawing* drawing, const TSheet* sheet) const {
    if (!drawing) return;
    for (const auto& note : FNotes)
        drawing->RestoreBoxPosition(*note, sheet);
}

void TNoteList::SaveToStream(IDataStream& stream, const TXlsCellRange& range) const {
    for (const auto& note : FNotes)
        if (InRange(*note, range)) note->SaveToStream(stream);
}

std::int64_t TNoteList::TotalSize(const TXlsCellRange& range) const {
    std::int64_t total = 0;
    for (const auto& note : FNotes)
        if (InRange(*note, range)) total += note->TotalSize();
    return total;
}

void TNoteList::Sort() {
    // Stable, so notes of one cell keep their earlier order and the last of them survives the loop
    // below. The index stays put after an erase, so a run of three also shrinks to one.
    std::stable_sort(FNotes.begin(), FNotes.end(), [](const auto& a, const auto& b) { return Before(*a, *b); });
    // Two notes that came to one cell: the one that moved there stays.
    for (std::size_t i = 1; i < FNotes.size();)
        if (FNotes[i]->Row == FNotes[i - 1]->Row && FNotes[i]->Col == FNotes[i - 1]->Col)
            FNotes.erase(FNotes.begin() + static_cast<std::ptrdiff_t>(i - 1));
        else
            ++i;
}

void TNoteList::InsertAndCopyRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol,
                                   std::int32_t rowCount, std::int32_t colCount, std::int32_t insertMode,
                                   std::int32_t) {
    const TXlsCellRange block = source.OffsetForInsertMode(destRow, destCol, insertMode);
    // Computed in 64 bits so the limit checks below see the true sum before it is narrowed. A
    // block of 2 rows inserted 3 times gives 6, and a note at row 10 below its top goes to 16. A
    // count of 0 leaves that direction alone.
    const std::int64_t rows = std::int64_t(rowCount) * block.RowCount();
    const std::int64_t cols = std::int64_t(colCount) * block.ColCount();
    for (std::int32_t i = Count() - 1; i >= 0; --i) {
        TNoteRecord& note = *FNotes[static_cast<std::size_t>(i)];
        if (rows != 0 && note.Row >= block.Top && block.HasCol(note.Col)) {
            if (note.Row + rows > MaxRowIndex())
                Raise(TEngineError::TooManyRows, {note.Row + rows + 1, MaxRowIndex() + 1});
            note.Row += static_cast<std::int32_t>(rows);
        }
        if (cols != 0 && note.Col >= block.Left && block.HasRow(note.Row)) {
            if (note.Col + cols > MaxColIndex())
                Raise(TEngineError::TooManyColumns, {note.Col + cols + 1, MaxColIndex() + 1});
            note.Col += static_cast<std::int32_t>(cols);
        }
    }
    Sort();
}

void TNoteList::DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount) {
    const std::int64_t rows = std::int64_t(rowCount) * range.RowCount();
    const std::int64_t cols = std::int64_t(colCount) * range.ColCount();
    TXlsCellRange area = range;
    // The area removed covers all repeats but is never smaller than the range, so notes inside it
    // go even when a count is 0. With Top 4, 2 rows and rowCount 3, rows is 6 and Bottom is 9: a
    // note at row 7 is removed and one at row 12 moves to 6.
    area.Bottom = static_cast<std::int32_t>(
        std::min<std::int64_t>(MaxRowIndex(), range.Top + std::max<std::int64_t>(rows, range.RowCount()) - 1));
    area.Right = static_cast<std::int32_t>(
        std::min<std::int64_t>(MaxColIndex(), range.Left + std::max<std::int64_t>(cols, range.ColCount()) - 1));
    // Runs backwards so that an erase does not shift the notes still to be visited.
    for (std::int32_t i = Count() - 1; i >= 0; --i) {
        TNoteRecord& note = *FNotes[static_cast<std::size_t>(i)];
        if (area.HasCell(note.Row, note.Col)) {
            FNotes.erase(FNotes.begin() + i);
            continue;
        }
        if (rows != 0 && note.Row > area.Bottom && range.HasCol(note.Col)) note.Row -= static_cast<std::int32_t>(rows);
        if (cols != 0 && note.Col > area.Right && range.HasRow(note.Row)) note.Col -= static_cast<std::int32_t>(cols);
    }
    Sort();
}

void TNoteList::MoveRange(const TXlsCellRange& source, std::int32_t destRow, std::int32_t destCol) {
    const TXlsCellRange dest = source.OffsetTo(destRow, destCol);
    for (std::int32_t i = Count() - 1; i >= 0; --i) {
        TNoteRecord& note = *FNotes[static_cast<std::size_t>(i)];
        // The source is tested first, so where the two blocks overlap a note moves instead of
        // being erased. Moving rows 0 to 2 down by one takes a note at row 2 to row 3 and erases
        // the one that was at row 3.
        if (source.HasCell(note.Row, note.Col)) {
            note.Row += destRow - source.Top;
            note.Col += destCol - source.Left;
        } else if (dest.HasCell(note.Row, note.Col)) {
            FNotes.erase(FNotes.begin() + i);
        }
    }
    Sort();
}

} // namespace sorvelin::engine
