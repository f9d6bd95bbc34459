// NOTE records: the author as written, the order notes are written in, and
// notes following inserted and deleted rows.
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/model/NoteRecord.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;

namespace {

std::unique_ptr<TNoteRecord> Note(std::int32_t row, std::int32_t col, std::u16string author) {
    auto note = std::make_unique<TNoteRecord>();
    note->Row = row;
    note->Col = col;
    note->Author = std::move(author);
    return note;
}

} // namespace

TEST(NoteList, AuthorsAreCutOrReplacedAndNotesWrittenInColumnOrder) {
    TNoteList notes;
    notes.AddRecord(Note(1, 5, std::u16string(60, u'x')));
    notes.AddRecord(Note(1, 2, u""));
    test::TMemoryDataStream out;
    notes.SaveToStream(out, TXlsCellRange::CreateNull());
    EXPECT_EQ(static_cast<std::int64_t>(out.Bytes.size()), notes.TotalSize(TXlsCellRange::CreateNull()));
    // Column 2 first: its author "a" in 8 bits.
    const TBytes first = {0x1C, 0, 13, 0, 1, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 'a', 0};
    ASSERT_GE(out.Bytes.size(), first.size());
    EXPECT_EQ(TBytes(out.Bytes.begin(), out.Bytes.begin() + 17), first);
    // Column 5: 8 + 3 + 54 + 1 bytes.
    EXPECT_EQ(out.Bytes[17 + 2], 8 + 3 + 54 + 1);
    EXPECT_EQ(out.Bytes[17 + 6], 5);
    EXPECT_EQ(notes.BuildAuthorList(), (std::vector<std::u16string>{u"a", std::u16string(54, u'x')}));
    // Read back, a wide author included.
    auto wide = Note(0, 0, u"\u0142ukasz");
    const TBytes author = wide->GetAuthorBytes();
    TBytes body = {0, 0, 0, 0, 2, 0, 7, 0};
    body.insert(body.end(), author.begin(), author.end());
    auto read = TNoteRecord::Create(body);
    EXPECT_EQ(read->Author, u"\u0142ukasz");
    EXPECT_EQ(read->ObjectId, 7);
    EXPECT_EQ(read->Flags, 2);
    EXPECT_ENGINE_ERROR(TNoteRecord::Create(TBytes(7, 0)), TEngineError::FileInvalid);
    TBytes damaged = body;
    damaged[8] = 0xFF;
    EXPECT_ENGINE_ERROR(TNoteRecord::Create(damaged), TEngineError::RecordReadError);
}

TEST(NoteList, NotesMoveWithInsertedAndDeletedRows) {
    TNoteList notes;
    notes.AddRecord(Note(5, 1, u"n"));
    notes.AddRecord(Note(2, 1, u"m"));
    // Two rows above row 3 (whole rows).
    notes.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 0, 16383), 3, 0, 2, 0, 0, 2);
    EXPECT_EQ(notes.GetItem(0).Row, 2);
    EXPECT_EQ(notes.GetItem(1).Row, 7);
    // Deleting row 2 drops its note; the other moves up.
    notes.DeleteRange(TXlsCellRange::Create(2, 0, 2, 16383), 1, 0);
    ASSERT_EQ(notes.Count(), 1);
    EXPECT_EQ(notes.GetItem(0).Row, 6);
    notes.MoveRange(TXlsCellRange::Create(6, 1, 6, 1), 0, 4);
    EXPECT_EQ(notes.GetItem(0).Row, 0);
    EXPECT_EQ(notes.GetItem(0).Col, 4);
}
