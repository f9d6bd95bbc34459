/*
 * Tests the table through which formulas point at sheets and names. Its entries pair the index of
 * a book record with a first and last sheet, and the book records hold the sheet names and
 * external names. The tests add entries through the GetOrAdd calls, which reuse an equal entry,
 * then check what sheet insertion, saving and loading, damaged input and copying to another
 * workbook do to the stored indexes. Entry and sheet indexes are 0-based, while name numbers are
 * 1-based when passed to the text and copy calls.
 */
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/model/References.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/CellWorkbookStub.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/MemoryDataStream.h"
#include "tests/support/MemoryRecordLoader.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

// Names the sheets Sheet1, Sheet2 and so on. Two workbooks filled this way share names, which the
// copy test needs to match sheets by name.
void AddSheets(TWorkbookGlobals& globals, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string name = "Sheet" + std::to_string(i + 1);
        // Widening the string char by char is enough because the names are plain ASCII.
        globals.AddBoundSheet(TBoundSheetRecord::Create(0, std::u16string(name.begin(), name.end()), 0));
    }
}

// Saves the table and checks on the way that TotalSize predicts the exact number of bytes written.
// A mismatch marks the test as failed but still returns the bytes.
TBytes SavedReferences(TReferences& refs) {
    TMemoryDataStream out;
    refs.SaveToStream(out, TSaveData());
    EXPECT_EQ(refs.TotalSize(), static_cast<std::int64_t>(out.Bytes.size()));
    return out.Bytes;
}

} // namespace

TEST(References, LocalEntriesAreFoundOrAdded) {
    TReferences refs;
    // The arguments are the sheet count of the workbook and the first and last sheet. The first
    // call also creates the local book record, which takes the count 5.
    EXPECT_EQ(refs.GetOrAddLocalSheetRef(5, 2, 4), 0);
    ASSERT_EQ(refs.SupBooks().GetCount(), 1);
    EXPECT_TRUE(refs.SupBooks().GetItem(0)->IsLocal());
    EXPECT_EQ(refs.SupBooks().GetItem(0)->GetSheetCountWord(), 5);
    EXPECT_EQ(refs.ExternRefs()[0], (TExternRef{0, 2, 4}));
    EXPECT_EQ(refs.GetOrAddLocalSheetRef(5, 2, 4), 0);
    // The single-sheet form stores sheet 3 as first and last, a new pair and so entry 1.
    EXPECT_EQ(refs.GetOrAddLocalSheetRef1(5, 3), 1);
    EXPECT_EQ(refs.GetExternRefCount(), 2);
    EXPECT_EQ(refs.GetLocalSheet(1), 3);
    // Entry 0 spans sheets 2 to 4, so there is no single sheet to return and the answer is -1.
    EXPECT_EQ(refs.GetLocalSheet(0), -1);
    // Two entries exist, so index 2 is the first one out of range.
    EXPECT_ENGINE_ERROR(refs.IsLocalSheetRef(2), TEngineError::PropertyIndexOutOfRange);
}

TEST(References, DeletedSheetsRenumberLocalEntriesOnly) {
    TReferences refs;
    // Added first so that the local book has index 0, which the expected entries below rely on.
    refs.AddSupBook(TSupBookRecord::CreateLocal(5));
    const std::int32_t external = refs.GetOrAddExternalSheetRef(u"C:\\data\\book.xls", u"A", u"A");
    const std::int32_t a = refs.GetOrAddLocalSheetRef(5, 0, 3);
    const std::int32_t b = refs.GetOrAddLocalSheetRef(5, 2, 2);
    const std::int32_t c = refs.GetOrAddLocalSheetRef(5, 4, 4);
    // Held as a copy, so that it still shows the old state after the table has been changed.
    const TExternRef before = refs.ExternRefs()[static_cast<std::size_t>(external)];

    // Removes sheets 1 and 2 of five. The range 0 to 3 shrinks to 0 to 1, sheet 4 moves down to 2,
    // and the entry for the removed sheet 2 becomes 0xFFFF on both ends. The external entry counts
    // sheets of another book and must not move.
    refs.InsertSheets(1, -2);
    EXPECT_EQ(refs.ExternRefs()[static_cast<std::size_t>(a)], (TExternRef{0, 0, 1}));
    EXPECT_EQ(refs.ExternRefs()[static_cast<std::size_t>(b)], (TExternRef{0, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(refs.ExternRefs()[static_cast<std::size_t>(c)], (TExternRef{0, 2, 2}));
    EXPECT_EQ(refs.ExternRefs()[static_cast<std::size_t>(external)], before);
    EXPECT_EQ(refs.SupBooks().GetItem(0)->GetSheetCountWord(), 3);

    // A new sheet in front moves live entries up by one. The 0xFFFF pair is a mark and not an
    // index, so it isn't shifted and can't come back to life.
    refs.InsertSheets(0, 1);
    EXPECT_EQ(refs.ExternRefs()[static_cast<std::size_t>(a)], (TExternRef{0, 1, 2}));
    EXPECT_EQ(refs.ExternRefs()[static_cast<std::size_t>(b)], (TExternRef{0, 0xFFFF, 0xFFFF}));
    // The workbook now has 5 - 2 + 1 = 4 sheets, and 65530 more would make 65534.
    EXPECT_ENGINE_ERROR(refs.InsertSheets(0, 65530), TEngineError::TooManySheets);
}

// An entry takes 6 bytes and isn't split between records. The 0x17 record starts with a 2-byte
// count, so 1370 entries fill 2 + 8220 = 8222 bytes, and one more would pass the 8224-byte record
// limit. The rest goes to 0x3C records of up to 1370 entries, so 2741 entries give 8222, 8220 and
// 6. With no entries, the 0x17 record is left out.
TEST(References, ExternSheetChunksAndRoundTrip) {
    const struct {
        std::int32_t entries;
        std::vector<std::uint16_t> ids;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {0, {0x1AE}, {4}},
        {1370, {0x1AE, 0x17}, {4, 8222}},
        {1371, {0x1AE, 0x17, 0x3C}, {4, 8222, 6}},
        {2741, {0x1AE, 0x17, 0x3C, 0x3C}, {4, 8222, 8220, 6}},
    };
    for (const auto& c : cases) {
        TReferences refs;
        refs.AddSupBook(TSupBookRecord::CreateLocal(3));
        // The last sheet differs on each turn, so no call finds an equal entry and the table gets
        // exactly the wanted number.
        for (std::int32_t i = 0; i < c.entries; ++i)
            refs.GetOrAddLocalSheetRef(3, i % 3, i);
        const TBytes bytes = SavedReferences(refs);
        EXPECT_EQ(RecordIds(bytes), c.ids) << c.entries;
        std::vector<std::size_t> sizes;
        // A record has a 2-byte id, a 2-byte little-endian length and then the body, so the next
        // one starts 4 plus the length further on.
        for (std::size_t p = 0; p + 4 <= bytes.size(); p += 4 + (bytes[p + 2] | (bytes[p + 3] << 8)))
            sizes.push_back(bytes[p + 2] | (bytes[p + 3] << 8));
        EXPECT_EQ(sizes, c.sizes) << c.entries;

        // Read back through a loader: the same entries.
        TWorkbookGlobals globals;
        TMemoryRecordLoader loader(bytes);
        TWorkbookLoader state;
        // The call does all the work: it takes in records until it returns true.
        while (!loader.LoadGlobalsRecord(globals, state)) {
        }
        EXPECT_EQ(globals.References().ExternRefs(), refs.ExternRefs()) << c.entries;
    }
}

TEST(References, DamagedBodiesRaiseTheFileError) {
    TReferences refs;
    // An external name belongs to a book record, and this table has none yet.
    EXPECT_ENGINE_ERROR(refs.AddExternName(TExternNameRecord::CreateAddIn(u"X")), TEngineError::FileInvalid);
    // The count says two entries, which need 2 + 12 = 14 bytes, but the body has 8.
    EXPECT_ENGINE_ERROR(refs.LoadExternSheet(TxBaseRecord(0x17, {2, 0, 1, 0, 0, 0, 0, 0})), TEngineError::FileInvalid);
    // One sheet and a book name of nine characters are announced, with a single character present.
    // Asking for the book name gives an empty text, while asking for a sheet name raises the
    // error.
    TSupBookRecord book(0x1AE, {1, 0, 9, 0, 0, 'a'});
    EXPECT_EQ(book.GetBookName(), u"");
    EXPECT_ENGINE_ERROR(book.GetSheetName(0, nullptr), TEngineError::FileInvalid);
    EXPECT_ENGINE_ERROR(TExternNameRecord(0x23, {0, 0}).GetName(), TEngineError::FileInvalid);
}

// A SUPBOOK whose names cannot be read: the file error, or in recovery mode "INVALID" with the
// invalid-name report; a linked book number past the list: -1, or the file error when the workbook
// object asks for it outside recovery mode.
TEST(References, DamagedLinksAreReportedOrRaisedByTheRecoveryMode) {
    struct Case {
        // Raises covers reading a damaged sheet name, SupBookRaises a book index past the list.
        // They are separate because the first needs only recovery mode to be off, while the second
        // also needs the 0x08 bit in Actions.
        bool Recovery;
        std::uint8_t Actions;
        bool Raises;
        bool SupBookRaises;
    };
    const Case cases[] = {{false, 0, true, false}, {false, 0x08, true, true}, {true, 0x08, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Recovery << " " << int(c.Actions));
        TCellWorkbookStub workbook;
        workbook.RecoveryMode = c.Recovery;
        workbook.ErrorActions = c.Actions;
        std::vector<std::u16string> traced;
        // The handler writes to the local vector by reference, so it has to be removed before this
        // turn of the loop ends.
        SetOnTrace([&](const TDevuRerErrorInfo& info) { traced.push_back(info.Message); });
        // Two sheet names promised, one 'a' of three characters written.
        const TSupBookRecord book(0x1AE, {2, 0, 1, 0, 0, 'b', 3, 0, 0, 'a'});
        if (c.Raises) {
            try {
                book.GetSheetName(1, &workbook.Globals);
                // Without this, a call that doesn't throw would let the case pass unnoticed.
                ADD_FAILURE() << "no exception";
            } catch (const EDevuRerException& e) {
                EXPECT_EQ(e.Error(), TEngineError::FileInvalid);
            }
        } else {
            EXPECT_EQ(book.GetSheetName(1, &workbook.Globals), u"INVALID");
            EXPECT_EQ(traced, std::vector<std::u16string>{u"The file has an invalid name."});
        }
        TReferences refs;
        // The list holds one book, at index 0, so index 5 below is past its end.
        refs.GetOrAddExternalSheetRef(u"book.xls", u"A", u"A");
        if (c.SupBookRaises)
            EXPECT_ENGINE_ERROR(refs.GetOrAddSheetRefForSupBook(&workbook, 5, u"A", u"A"), TEngineError::FileInvalid);
        else
            EXPECT_EQ(refs.GetOrAddSheetRefForSupBook(&workbook, 5, u"A", u"A"), -1);
        // A valid index finds the existing entry 0 under all three settings.
        EXPECT_EQ(refs.GetOrAddSheetRefForSupBook(&workbook, 0, u"A", u"A"), 0);
        // Clears the handler while the vector it refers to is still alive.
        SetOnTrace({});
    }
}

TEST(References, VirtualPaths) {
    // The expected literals are split because a hex escape takes in all the hex digits that
    // follow: \x01 directly before C, or \x03 before the b of book, would be read as one other
    // character.
    const struct {
        std::u16string path, encoded;
    } cases[] = {
        {u"C:\\dir\\book.xls", u"\x01\x01"
                               u"Cdir\x03"
                               u"book.xls"},
        {u"\\\\server\\share\\book.xls", u"\x01\x01@server\x03share\x03"
                                         u"book.xls"},
        {u"\\dir\\book.xls", u"\x01\x02"
                             u"dir\x03"
                             u"book.xls"},
        {u"..\\up\\book.xls", u"\x01\x04up\x03"
                              u"book.xls"},
        {u"book.xls", u"\x01"
                      u"book.xls"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeVirtualPath(c.path), c.encoded);
        // Decoding expects the text without the leading \x01 that encoding puts in front, so it is
        // cut off before the round trip.
        EXPECT_EQ(DecodeVirtualPath(c.encoded.substr(1)), c.path);
    }
    // The error text passes through with no leading mark, and a path of blanks becomes empty.
    EXPECT_EQ(EncodeVirtualPath(u"#REF!"), u"#REF!");
    EXPECT_EQ(EncodeVirtualPath(u"  "), u"");
}

TEST(References, ExternalBooksAndTheirText) {
    TWorkbookGlobals globals;
    AddSheets(globals, 2);
    TReferences& refs = globals.References();
    // Two different sheet names make a range, and both are added to the new book record as sheets
    // 0 and 1.
    const std::int32_t r = refs.GetOrAddExternalSheetRef(u"C:\\dir\\Book.xls", u"A", u"B");
    ASSERT_EQ(refs.SupBooks().GetCount(), 1);
    TSupBookRecord& book = *refs.SupBooks().GetItem(0);
    EXPECT_EQ(book.GetSheetCountWord(), 2);
    EXPECT_EQ(book.GetSheetName(0, &globals), u"A");
    EXPECT_EQ(book.GetSheetName(1, &globals), u"B");
    // An index past the last sheet name gives the error text instead of raising.
    EXPECT_EQ(book.GetSheetName(2, &globals), u"#REF!");
    EXPECT_EQ(refs.ExternRefs()[static_cast<std::size_t>(r)], (TExternRef{0, 0, 1}));
    // The same book in other case, another sheet: same SUPBOOK.
    EXPECT_EQ(refs.GetOrAddExternalSheetRef(u"c:\\DIR\\book.xls", u"b", u"b"), r + 1);
    EXPECT_EQ(refs.SupBooks().GetCount(), 1);
    EXPECT_TRUE(book.IsExternalBook());

    EXPECT_EQ(refs.GetSheetRefText(r, &globals, false, false, false), u"'C:\\dir\\[Book.xls]A:B'!");
    // The last flag puts the book's number in place of its path and file name. Local references
    // have no book part and read the same either way.
    EXPECT_EQ(refs.GetSheetRefText(r, &globals, false, false, true), u"'[1]A:B'!");
    const std::int32_t local = refs.GetOrAddLocalSheetRef1(2, 1);
    EXPECT_EQ(refs.GetSheetRefText(local, &globals, false, false, false), u"Sheet2!");
    EXPECT_EQ(refs.GetSheetRefText(local, &globals, false, false, true), u"Sheet2!");
    EXPECT_ENGINE_ERROR(refs.GetSheetRefText(9, &globals, false, false, false), TEngineError::PropertyIndexOutOfRange);

    const std::int32_t link = refs.AddSupBook(TSupBookRecord::CreateLink(u"Excel", u"C:\\x\\y.xls"));
    EXPECT_EQ(refs.SupBooks().GetItem(link)->GetLinkText(), u"Excel\x03"
                                                            u"file:///C:\\x\\y.xls");
}

// The first half looks up an add-in function twice in different case and expects the same entry
// and name. The second half stores one name text at sheet level and at book level in the same
// external book.
TEST(References, AddInFunctionsAndExternalNames) {
    TReferences refs;
    std::int32_t entry = 0, name = 0;
    refs.GetAddInFunctionRef(u"abc", entry, name);
    std::int32_t entry2 = 0, name2 = 0;
    refs.GetAddInFunctionRef(u"ABC", entry2, name2);
    EXPECT_EQ(entry, entry2);
    EXPECT_EQ(name, name2);
    const TSupBookRecord& addIn = *refs.SupBooks().GetItem(0);
    EXPECT_EQ(addIn.Data, (TBytes{0x01, 0x00, 0x01, 0x3A}));
    const TBytes& body = addIn.ExternNames().GetItem(0)->Data;
    EXPECT_EQ(TBytes(body.end() - 4, body.end()), (TBytes{0x02, 0x00, 0x1C, 0x17}));
    // Kept in the case it was first written in, found again whatever the case.
    EXPECT_EQ(addIn.ExternNames().GetItem(0)->GetName(), u"abc");
    EXPECT_EQ(refs.ExternRefs()[static_cast<std::size_t>(entry)], (TExternRef{0, 0xFFFE, 0xFFFE}));
    // GetAddInFunctionRef returns a 0-based name index, while GetNameText takes a 1-based number,
    // hence the + 1.
    EXPECT_EQ(refs.GetNameText(entry, name + 1, false, nullptr), u"abc");

    const std::int32_t sheetRef = refs.GetOrAddExternalSheetRef(u"b.xls", u"S", u"S");
    const std::int32_t local = refs.GetOrAddExternalName(sheetRef, u"total");
    // Empty sheet names ask for an entry that refers to the book as a whole.
    const std::int32_t bookRef = refs.GetOrAddExternalSheetRef(u"b.xls", u"", u"");
    const std::int32_t global = refs.GetOrAddExternalName(bookRef, u"total");
    const TSupBookRecord& b = *refs.SupBooks().GetItem(refs.GetRefSupBook(sheetRef));
    // The sheet index on a name is 1-based, with 0 for a name of the whole book. The first sheet,
    // S, therefore gives 1.
    EXPECT_EQ(b.ExternNames().GetItem(local)->GetSheetIndex(), 1);
    EXPECT_EQ(b.ExternNames().GetItem(global)->GetSheetIndex(), 0);
    // Equal text isn't enough to share a name; the scope has to match too.
    EXPECT_NE(local, global);
    EXPECT_EQ(refs.GetNameSheetName(sheetRef, local + 1, nullptr), u"S");
    EXPECT_ENGINE_ERROR(refs.GetNameText(sheetRef, 9, false, nullptr), TEngineError::PropertyIndexOutOfRange);
}

TEST(References, CopiesBetweenWorkbooks) {
    TWorkbookGlobals source, dest;
    AddSheets(source, 3);
    AddSheets(dest, 4);
    const std::int32_t own = source.References().GetOrAddLocalSheetRef1(3, 0);
    const std::int32_t range = source.References().GetOrAddLocalSheetRef(3, 1, 2);
    const std::int32_t ext = source.References().GetOrAddExternalSheetRef(u"x.xls", u"A", u"A");
    // The + 1 turns the returned index into the 1-based number that the copy call takes.
    std::int32_t name = source.References().GetOrAddExternalName(ext, u"N") + 1;

    // Source sheet 0 is being copied to sheet 3 of the destination.
    TSheetInfo info(-1, 0, 3, &source, &dest, nullptr, nullptr, false);
    TReferences& d = dest.References();
    // The copied sheet's own reference points to the destination sheet.
    EXPECT_EQ(d.GetLocalSheet(d.CopyRef(own, info)), 3);
    // Other local sheets are found by name.
    const std::int32_t copied = d.CopyRef(range, info);
    std::int32_t first = 0, last = 0;
    // Sheet2 and Sheet3 sit at indexes 1 and 2 in both workbooks, so the range keeps its numbers.
    d.GetLocalSheetRange(copied, first, last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    // External books and names are copied once and then reused.
    const std::int32_t e1 = d.CopyExternNameRef(ext, name, info);
    // The copy call takes the name number by reference and rewrites it for the destination, so the
    // second call needs a fresh variable holding the source number 1.
    std::int32_t again = 1;
    const std::int32_t e2 = d.CopyExternNameRef(ext, again, info);
    EXPECT_EQ(e1, e2);
    EXPECT_EQ(name, again);
    // One record for the local sheets and one for x.xls; a second copy of the external book would
    // make three.
    EXPECT_EQ(d.SupBooks().GetCount(), 2);
    EXPECT_EQ(d.GetNameText(e1, name, false, &dest), u"N");
}
