/*
 * Tests the shared string table from both ends: strings enter a TSST through its add methods or
 * from an SST record built by hand, and what WriteSST produces is cut back into raw records and
 * checked byte by byte. Two tests also chain those records together and load them into a second
 * table to compare texts. Entries are held through TSSTEntryRef, whose holder count decides what
 * RemoveUnused drops, so tests keep the refs in locals while they write. An entry's SSTIndex is
 * set by ordering or writing the table, so it is read only afterwards.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/formats/SST.h"
#include "engine/foundation/DevuRerException.h"
#include "tests/support/RecordTestHelpers.h"

namespace sorvelin::engine::test {
namespace {

// The option flags are worked out from the arguments before these are moved into the string; after
// the moves, the emptiness checks and NeedsWideChars would look at moved-from values.
TExcelString Str(std::u16string text, TBytes runs = {}, TBytes farEast = {}) {
    TExcelString s;
    s.OptionFlags = NeedsWideChars(text) ? TExcelStringOption::Wide : 0;
    if (!runs.empty()) s.OptionFlags |= TExcelStringOption::RichText;
    if (!farEast.empty()) s.OptionFlags |= TExcelStringOption::FarEast;
    s.SetRichTextRuns(std::move(runs));
    s.SetFarEastData(std::move(farEast));
    s.SetText(std::move(text));
    return s;
}

// One SST record holding the strings unsplit, as another program may have written them.
std::unique_ptr<TSSTRecord> SSTOf(const std::vector<TExcelString>& strings) {
    // Eight bytes of counts come first, then the strings back to back. Only bytes 4 to 7, the
    // number of strings, are filled in below; the total in bytes 0 to 3 stays zero, and the tests
    // load such records all the same.
    TBytes body(8);
    for (const TExcelString& s : strings) {
        const size_t at = body.size();
        body.resize(at + static_cast<size_t>(s.TotalSize()));
        s.CopyTo(body, at);
    }
    const auto n = UInt32ToBytes(static_cast<uint32_t>(strings.size()));
    std::copy(n.begin(), n.end(), body.begin() + 4);
    return std::make_unique<TSSTRecord>(SSTRecordId, std::move(body));
}

// Returns the SST record, its CONTINUE records if there are any, and the EXTSST record last. The
// sorted argument is passed on as TSaveData's Repeatable.
std::vector<TRawRecord> Write(TSST& sst, bool sorted = false) {
    TMemoryDataStream stream;
    TSaveData save;
    save.Repeatable = sorted;
    sst.WriteSST(stream, save);
    return SplitRecords(stream.Bytes);
}

// Text and formatting runs together identify an entry: the two plain "abc" share one, while the
// "abc" with a bold run gets its own.
TEST(SSTTest, EqualStringsShareOneCountedEntry) {
    TFontTableStub book;
    TSST sst;
    TDvrFont bold = TDvrFont::InitDefault();
    bold.Style = TDvrFontStyle::Bold;
    const TRTFRun run = TRTFRun::Create(0, bold);

    TSSTEntryRef a = sst.AddString(u"abc", &book);
    TSSTEntryRef b = sst.AddCellValue(&book, TCellValue(u"abc"));
    const TSSTEntryRef rich = sst.AddStringWithRuns(&book, u"abc", std::span(&run, 1));
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(2, a->RefCount());
    EXPECT_NE(a.Get(), rich.Get());
    EXPECT_EQ(2, sst.Count());
    EXPECT_EQ(u"abc", rich->GetValue(&book).AsStringValue().Value());
    EXPECT_EQ(1, rich->GetValue(&book).AsStringValue().RunCount());

    // A copied holder counts; dropping it gives the holder back.
    {
        const TSSTEntryRef copy = a;
        EXPECT_EQ(a.Get(), copy.Get());
        EXPECT_EQ(3, a->RefCount());
    }
    EXPECT_EQ(2, a->RefCount());
    // A copy of the record is a string of its own, outside the table.
    {
        const TRecordPtr copy = TBaseRecord::CopyTo(a.Get(), nullptr);
        EXPECT_NE(a.Get(), copy.get());
        EXPECT_EQ(u"abc", static_cast<const TSSTEntry&>(*copy).Value.Text);
    }

    // Assigning empty refs lets go of both holders of the plain "abc". RemoveUnused then drops
    // that entry, while the one held by rich stays, which leaves a count of 1.
    a = TSSTEntryRef();
    b = TSSTEntryRef();
    sst.RemoveUnused();
    EXPECT_EQ(1, sst.Count());
    const auto records = Write(sst);
    EXPECT_EQ(1u, BytesToUInt32(records[0].Body, 4)); // cstUnique
}

TEST(SSTTest, LoadsARepeatedStringOnceForBothIndexes) {
    TSST sst;
    sst.LoadFromSSTRecord(*SSTOf({Str(u"x"), Str(u"y"), Str(u"x")}));
    EXPECT_EQ(2, sst.Count());
    const TSSTEntryRef first = sst.GetEntry(0);
    // The temporary ref from GetEntry(2) is gone at the end of this statement, so the holder count
    // is back to 1 on the next line. The table itself does not count as a holder.
    EXPECT_EQ(first.Get(), sst.GetEntry(2).Get());
    EXPECT_EQ(1, first->RefCount());
    const TSSTEntryRef second = sst.GetEntry(2);
    EXPECT_EQ(2, first->RefCount());
    EXPECT_EQ(u"y", sst.GetEntry(1)->Value.Text);

    // Valid indexes are those of the three loaded strings, 0 to 2, although only two entries
    // exist; 3 is the first one past them.
    for (int32_t bad : {3, -1}) {
        try {
            (void)sst.GetEntry(bad);
            FAIL() << bad;
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), TEngineError::FileInvalid);
        }
    }
}

TEST(SSTTest, DamagedRecordsRaiseReadErrors) {
    struct TCase {
        const char* What;
        TBytes Body;
        TEngineError Error;
    };
    // After the eight count bytes, a string has a 2-byte length, an option byte, then a 2-byte run
    // count (option 8) or a 4-byte phonetic size (option 4), then its text. The run case claims
    // 0x10 runs of 4 bytes, 64 in all, with 2 bytes left. The phonetic case claims 0x7FFFFFF0
    // bytes from offset 16, which adds up to 0x80000000, one more than a signed 32-bit integer
    // holds.
    const TCase cases[] = {
        {"no count fields", {1, 0, 0, 0, 1, 0}, TEngineError::FileInvalid},
        {"text past the end", {1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 'a', 'b'}, TEngineError::RecordReadError},
        {"wide character cut", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 'a'}, TEngineError::RecordReadError},
        {"runs past the end", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0x10, 0, 'a', 0, 0}, TEngineError::RecordReadError},
        {"huge phonetic block",
         {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 4, 0xF0, 0xFF, 0xFF, 0x7F, 'a'},
         TEngineError::RecordReadError},
    };
    for (const TCase& c : cases) {
        TSST sst;
        TSSTRecord record(SSTRecordId, c.Body);
        try {
            sst.LoadFromSSTRecord(record);
            ADD_FAILURE() << c.What;
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(c.Error, e.Error()) << c.What;
        }
    }
}

TEST(SSTTest, ExtSSTBucketsFollowTheTableSize) {
    struct TCase {
        int Strings;
        uint16_t Dsst;
        size_t Buckets;
    };
    // Buckets are the strings divided by the bucket size, rounded up: 1000 / 8 = 125, and 1025 / 9
    // = 113.9 gives 114. One more string than 128 * 8 = 1024 moves the bucket size from 8 to 9.
    for (const TCase& c : {TCase{1000, 8, 125}, TCase{1025, 9, 114}, TCase{0, 8, 0}}) {
        TSST sst;
        std::vector<TSSTEntryRef> held;
        // Each string ends in a different character, so none are merged and the table holds
        // exactly c.Strings entries.
        for (int i = 0; i < c.Strings; ++i)
            held.push_back(sst.AddStringWithRuns(nullptr, u"s" + std::u16string(1, 0x100 + i), {}));
        const int64_t size = sst.TotalSize(false);
        const auto records = Write(sst);
        const TRawRecord& ext = records.back();
        ASSERT_EQ(ExtSSTRecordId, ext.Id);
        EXPECT_EQ(c.Dsst, BytesToUInt16(ext.Body, 0)) << c.Strings;
        EXPECT_EQ(2 + 8 * c.Buckets, ext.Body.size()) << c.Strings;
        // EXTSST is the last record, so its offset plus the 4-byte header and the body is the size
        // TotalSize has to foretell.
        EXPECT_EQ(static_cast<int64_t>(ext.Offset + 4 + ext.Body.size()), size);
        if (c.Strings == 0) {
            // With no strings, the record is its 4-byte header and the 2-byte bucket size.
            EXPECT_EQ(6, sst.ExtSSTSize());
        }
    }
}

TEST(SSTTest, SortedOutputOrdersByContent) {
    TSST sst;
    const TSSTEntryRef b = sst.AddStringWithRuns(nullptr, u"b", {});
    const TSSTEntryRef a = sst.AddStringWithRuns(nullptr, u"a", {});
    int64_t refs = 0;
    // The call also numbers the entries: true orders them by content, so "a" gets 0, and false
    // keeps the order they were added in, so "b" gets 0. The count in refs is 2, one holder for
    // each entry.
    sst.GetSortedEntries(true, refs);
    EXPECT_EQ(0, a->SSTIndex);
    EXPECT_EQ(1, b->SSTIndex);
    sst.GetSortedEntries(false, refs);
    EXPECT_EQ(0, b->SSTIndex);
    EXPECT_EQ(2, refs);

    // A LABELSST cell writes the index after its cell part.
    TMemoryDataStream stream;
    a->SaveToStream(stream, TSaveData(), 0);
    EXPECT_EQ((TBytes{1, 0, 0, 0}), stream.Bytes);
    // The 4-byte record header, 6 bytes of row, column and format, and the 4-byte index make 14.
    // SaveToStream adds just the index, which is 1 here because the unsorted call came last.
    EXPECT_EQ(14, a->TotalSize());
}

TEST(SSTTest, CharactersSplitIntoTheNarrowestPieces) {
    const std::u16string ascii(10000, u'a');
    // The first piece ends just before the CJK character, which opens the continuation.
    const std::u16string cjkAtContinue = std::u16string(8212, u'b') + u"\u4E00" + u"bb";
    // A piece that has to be wide holds narrow characters around the wide one.
    const std::u16string cjkInside = std::u16string(10, u'c') + u"\u4E00" + std::u16string(9000, u'c');

    struct TCase {
        std::u16string Text;
        uint8_t FirstOption;    // option byte of the string in the SST record
        uint8_t ContinueOption; // first body byte of the CONTINUE record
    };
    for (const TCase& c : {TCase{ascii, 0, 0}, TCase{cjkAtContinue, 0, 1}, TCase{cjkInside, 1, 0}}) {
        TSST sst;
        const TSSTEntryRef held = sst.AddStringWithRuns(nullptr, c.Text, {});
        const auto records = Write(sst);
        // SST, one CONTINUE and EXTSST.
        ASSERT_EQ(3u, records.size());
        // The option byte follows the 8 count bytes and the 2-byte length; its lowest bit marks
        // wide characters.
        EXPECT_EQ(c.FirstOption, records[0].Body[10] & 1);
        ASSERT_EQ(ContinueRecordId, records[1].Id);
        EXPECT_EQ(c.ContinueOption, records[1].Body[0]);

        TSST back;
        back.LoadFromSSTRecord(*ChainFrom<TSSTRecord>(records, 0));
        EXPECT_EQ(c.Text, back.GetEntry(0)->Value.Text);
    }
}

TEST(SSTTest, RunsAreNeverCutInsideARun) {
    TBytes runs;
    for (uint8_t i = 0; i < 4; ++i)
        runs.insert(runs.end(), {i, 0, 1, 0});
    TSST sst;
    sst.LoadFromSSTRecord(*SSTOf({Str(std::u16string(8204, u'r'), runs)}));
    const TSSTEntryRef held = sst.GetEntry(0);
    const auto records = Write(sst);
    // Six bytes were left after the characters: room for one whole run.
    ASSERT_EQ(ContinueRecordId, records[1].Id);
    // 8 + 3 + 2 for the run count + 8204 characters = 8217, and one 4-byte run makes 8221. The
    // next run would end at 8225, so it opens the CONTINUE, with no option byte before it.
    EXPECT_EQ(8221u, records[0].Body.size());
    EXPECT_EQ((TBytes{1, 0, 1, 0}), TBytes(records[1].Body.begin(), records[1].Body.begin() + 4));
}

TEST(SSTTest, TooLongTextRaisesOnSave) {
    TSST sst;
    // One character over the limit of 32767. Adding the string succeeds; the error comes from
    // writing it.
    const TSSTEntryRef held = sst.AddStringWithRuns(nullptr, std::u16string(32768, u'x'), {});
    try {
        Write(sst);
        FAIL();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::StringTooLong);
    }
}

// Random strings of every shape survive the split over CONTINUE records and a
// reload; sizes and the EXTSST index agree with what was written.
TEST(SSTTest, ContinuationSplittingRoundTrips) {
    // The fixed seed gives the same strings on every run.
    std::mt19937 rng(18);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<TExcelString> strings;
    for (int i = 0; i < 5000; ++i) {
        std::u16string text;
        // About one string in 20 is long. Surrogate pairs double the length, to at most 2 * 11999
        // = 23998 units, which stays below the 32767 limit.
        const int length = pick(20) == 0 ? 3000 + pick(9000) : pick(200);
        const int shape = pick(4);
        for (int k = 0; k < length; ++k) {
            switch (shape) {
            case 0: // ASCII
                text.push_back(static_cast<char16_t>(u' ' + pick(95)));
                break;
            case 1: // Latin-1 with a rare CJK character
                text.push_back(pick(500) == 0 ? u'\u4E00' : static_cast<char16_t>(0xA0 + pick(96)));
                break;
            case 2: // BMP
                text.push_back(static_cast<char16_t>(0x4E00 + pick(2000)));
                break;
            default: // surrogate pairs
                text.push_back(static_cast<char16_t>(0xD800 + pick(1024)));
                text.push_back(static_cast<char16_t>(0xDC00 + pick(1024)));
            }
        }
        TBytes runs, farEast;
        if (pick(4) == 0)
            for (int r = 1 + pick(6); r > 0; --r)
                runs.insert(runs.end(), {static_cast<uint8_t>(pick(256)), 0, static_cast<uint8_t>(pick(9)), 0});
        // The size is never a multiple of 4 and never zero, so the phonetic data ends at uneven
        // offsets and its flag is always set.
        if (pick(5) == 0) farEast.resize(static_cast<size_t>(4 * pick(40) + 1 + pick(3)), static_cast<uint8_t>(i));
        strings.push_back(Str(std::move(text), std::move(runs), std::move(farEast)));
    }

    TSST sst;
    sst.LoadFromSSTRecord(*SSTOf(strings));
    std::vector<TSSTEntryRef> entries;
    for (int32_t i = 0; i < 5000; ++i)
        entries.push_back(sst.GetEntry(i));

    TMemoryDataStream stream;
    // Positions in EXTSST count from the start of the stream, so a table written at offset 0 would
    // not show whether that start is added.
    stream.Bytes.resize(100); // the table does not start the stream
    const int64_t expected = sst.TotalSize(false);
    sst.WriteSST(stream, TSaveData());
    EXPECT_EQ(expected, static_cast<int64_t>(stream.Bytes.size()) - 100);

    const TBytes written(stream.Bytes.begin() + 100, stream.Bytes.end());
    auto records = SplitRecords(written);
    for (auto& r : records) {
        EXPECT_LE(r.Body.size(), 8223u);
        // SplitRecords saw only the bytes after the prefix; the shift makes the offsets comparable
        // with the stream positions in EXTSST.
        r.Offset += 100;
    }
    ASSERT_EQ(ExtSSTRecordId, records.back().Id);

    TSST back;
    back.LoadFromSSTRecord(*ChainFrom<TSSTRecord>(records, 0));
    for (int32_t i = 0; i < 5000; ++i) {
        // Equal strings, such as the empty ones, share an entry, so string i is found again by the
        // index its entry was written under, not by i.
        const TSSTEntryRef again = back.GetEntry(entries[static_cast<size_t>(i)]->SSTIndex);
        ASSERT_TRUE(TExcelString::Equals(strings[static_cast<size_t>(i)], again->Value)) << i;
    }

    // Each bucket of the index points at the count of its string.
    const TBytes& ext = records.back().Body;
    int64_t refs = 0;
    const auto order = sst.GetSortedEntries(false, refs);
    const size_t dsst = BytesToUInt16(ext, 0);
    // After the 2-byte bucket size, each bucket takes 8 bytes: a 4-byte stream position, a 2-byte
    // offset within the record and 2 more bytes. Bucket b describes string b * dsst in the written
    // order.
    for (size_t b = 0; 2 + 8 * b < ext.size(); ++b) {
        const TSSTEntry* e = order[b * dsst];
        const uint32_t pos = BytesToUInt32(ext, 2 + 8 * b);
        EXPECT_EQ(e->Value.Text.size(), BytesToUInt16(stream.Bytes, pos));
        const auto record = std::find_if(records.begin(), records.end(), [&](const TRawRecord& r) {
            return r.Offset <= pos && pos < r.Offset + 4 + r.Body.size();
        });
        // The offset is measured from the record's header, not its body, so the first string of
        // the table has 4 + 8 = 12.
        EXPECT_EQ(pos - record->Offset, BytesToUInt16(ext, 6 + 8 * b));
    }
}

} // namespace
} // namespace sorvelin::engine::test
