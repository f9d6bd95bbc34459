// Hyperlink records: what is written for each kind of link, reading it back,
// screen tips, and the list following inserted, deleted, moved and cleared cells.
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/model/HLinkList.h"
#include "engine/model/SheetInfo.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;

namespace {

TBytes SavedLink(const THLinkRecord& link) {
    test::TMemoryDataStream out;
    link.SaveToStream(out, TSaveData());
    EXPECT_EQ(static_cast<std::int32_t>(out.Bytes.size()), link.TotalSize());
    return out.Bytes;
}

std::uint32_t Flags(const TBytes& record) {
    return record[4 + 28] | (record[4 + 29] << 8) | (record[4 + 30] << 16) | (record[4 + 31] << 24);
}

THLinkRecord ReadBack(const TBytes& record) {
    const std::size_t length = record[2] | (record[3] << 8);
    auto link =
        THLinkRecord::CreateHLinkRecordFromData(0x01B8, std::span<const std::uint8_t>(record.data() + 4, length));
    return THLinkRecord(*link);
}

std::unique_ptr<THLinkRecord> Link(std::int32_t r1, std::int32_t c1, std::int32_t r2, std::int32_t c2) {
    return THLinkRecord::CreateForRange(TXlsCellRange::Create(r1, c1, r2, c2),
                                        THyperLink::Create(0, u"http://x/", u"", u"", u""));
}

} // namespace

TEST(HLinkRecord, EachLinkTypeWritesItsFlagsAndReadsBack) {
    struct Case {
        THyperLink Link;
        std::uint32_t Flags;
    };
    const Case cases[] = {
        {THyperLink::Create(0, u"http://example.com/", u"Home", u"", u""), 0x17},
        {THyperLink::Create(1, u"..\\..\\data\\a.xls", u"", u"", u"Sheet1!A1"), 0x09},
        {THyperLink::Create(1, u"C:\\data\\a.xls", u"", u"_blank", u""), 0x83},
        {THyperLink::Create(2, u"\\\\server\\share\\b.xls", u"Share", u"", u""), 0x117},
        {THyperLink::Create(3, u"", u"Go", u"", u"Sheet2!B3"), 0x1C},
    };
    for (const Case& c : cases) {
        auto link = THLinkRecord::CreateForRange(TXlsCellRange::Create(1, 2, 3, 4), c.Link);
        const TBytes bytes = SavedLink(*link);
        EXPECT_EQ(Flags(bytes), c.Flags) << static_cast<int>(c.Link.LinkType);
        const THLinkRecord back = ReadBack(bytes);
        EXPECT_EQ(back.GetHyperLink(), c.Link);
        EXPECT_EQ(back.GetCellRange(), TXlsCellRange::Create(1, 2, 3, 4));
    }
}

TEST(HLinkRecord, FileMonikerKeepsParentStepsApartAndWidePaths) {
    auto relative = THLinkRecord::CreateForRange(TXlsCellRange::Create(0, 0, 0, 0),
                                                 THyperLink::Create(1, u"..\\..\\data\\a.xls", u"", u"", u""));
    const TBytes bytes = relative->GetBodyBytes();
    // class id, version, flags, moniker class id: then the "..\" count and the 8-bit path.
    ASSERT_GT(bytes.size(), 60u);
    EXPECT_EQ(bytes[40] | (bytes[41] << 8), 2);
    EXPECT_EQ(std::string(bytes.begin() + 46, bytes.begin() + 56), "data\\a.xls");

    const std::u16string wide = u"C:\\d\u0142ugi.xls";
    auto link =
        THLinkRecord::CreateForRange(TXlsCellRange::Create(0, 0, 0, 0), THyperLink::Create(1, wide, u"", u"", u""));
    const TBytes body = link->GetBodyBytes();
    const std::string narrow(body.begin() + 46, body.begin() + 46 + wide.size());
    EXPECT_EQ(narrow, "C:\\d?ugi.xls");
    EXPECT_EQ(ReadBack(SavedLink(*link)).Address(), wide);
}

TEST(HLinkRecord, ScreenTipIsCutAndTakesTheLinkRange) {
    std::u16string tip(300, u'x');
    auto link = THLinkRecord::CreateForRange(TXlsCellRange::Create(0, 0, 1, 1),
                                             THyperLink::CreateFull(0, u"http://a/", u"", u"", u"", tip));
    const TBytes bytes = SavedLink(*link);
    const std::size_t at = 4 + link->DataSize();
    ASSERT_EQ(bytes[at] | (bytes[at + 1] << 8), 0x0800);
    EXPECT_EQ(bytes[at + 2] | (bytes[at + 3] << 8), 255 * 2 + 12);
    // id, then rows 0..1 and columns 0..1
    EXPECT_EQ(TBytes(bytes.begin() + at + 4, bytes.begin() + at + 14), (TBytes{0, 8, 0, 0, 1, 0, 0, 0, 1, 0}));
    auto read = TScreenTipRecord::CreateScreenTipFromData(
        0x0800, std::span<const std::uint8_t>(bytes.data() + at + 4, bytes.size() - at - 4));
    EXPECT_EQ(read->Text, tip.substr(0, 255));
    // An empty hint drops the tip.
    link->SetHyperLink(THyperLink::Create(0, u"http://a/", u"", u"", u""));
    EXPECT_EQ(link->ScreenTip, nullptr);
}

TEST(HLinkRecord, DamagedBodiesAreADamagedFile) {
    auto link = THLinkRecord::CreateForRange(TXlsCellRange::Create(0, 0, 0, 0),
                                             THyperLink::Create(0, u"http://example.com/", u"Desc", u"", u"A1"));
    TBytes body(8, 0);
    const TBytes rest = link->GetBodyBytes();
    body.insert(body.end(), rest.begin(), rest.end());
    for (std::size_t cut : {std::size_t(0), std::size_t(20), std::size_t(34), body.size() - 3}) {
        const TBytes shortBody(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_ENGINE_ERROR(THLinkRecord::CreateHLinkRecordFromData(0x1B8, shortBody), TEngineError::FileInvalid)
            << cut;
    }
    // A count past the body is refused before anything is allocated for it.
    TBytes huge = body;
    huge[32] = huge[33] = huge[34] = 0xFF;
    huge[35] = 0x7F;
    EXPECT_ENGINE_ERROR(THLinkRecord::CreateHLinkRecordFromData(0x1B8, huge), TEngineError::FileInvalid);
    // An unknown moniker reads as a place in the workbook.
    auto plain = THLinkRecord::CreateForRange(TXlsCellRange::Create(0, 0, 0, 0),
                                              THyperLink::Create(0, u"http://example.com/", u"Desc", u"", u""));
    TBytes other(8, 0);
    const TBytes plainBody = plain->GetBodyBytes();
    other.insert(other.end(), plainBody.begin(), plainBody.end());
    other[32 + 4 + 2 * 5] ^= 0xFF;
    auto unknown = THLinkRecord::CreateHLinkRecordFromData(0x1B8, other);
    EXPECT_EQ(unknown->LinkType, 3);
    EXPECT_EQ(unknown->Description(), u"Desc");
    link->LinkType = 7;
    EXPECT_ENGINE_ERROR(link->GetBodyBytes(), TEngineError::HyperlinkTypeInvalid);
}

TEST(HLinkList, FollowsInsertedDeletedMovedAndClearedCells) {
    THLinkList list;
    list.Add(Link(5, 0, 5, 0));
    list.Add(Link(2, 3, 2, 3));
    TSheetInfo info(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
    // Two rows above row 5, whole rows.
    list.InsertAndCopyRange(TXlsCellRange::Create(0, 0, 0, MaxColIndex()), 4, 0, 2, 0, 0, 2, &info);
    EXPECT_EQ(list.GetItem(0).FirstRow, 7);
    EXPECT_EQ(list.GetItem(1).FirstRow, 2);
    // Deleting the row of a one-row link removes it; the one below moves up.
    list.Add(Link(9, 1, 9, 1));
    list.DeleteRange(TXlsCellRange::Create(7, 0, 7, MaxColIndex()), 1, &info, 0);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(1).FirstRow, 8);
    // Moving the block that holds a link carries it; a link in the destination goes.
    list.Add(Link(20, 3, 20, 3));
    list.MoveRange(TXlsCellRange::Create(2, 3, 2, 3), 20, 3, &info);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0).FirstRow, 20);
    list.ClearRange(TXlsCellRange::Create(0, 0, 30, 10));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_ENGINE_ERROR(list.GetItem(0), TEngineError::IndexOutOfBounds);
    EXPECT_ENGINE_ERROR(list.CopyFrom(list, nullptr), TEngineError::InternalError);
}

TEST(HLinkList, SavesInCellOrderAndFindsLinksInsideARange) {
    THLinkList list;
    list.Add(Link(4, 1, 4, 1));
    list.Add(Link(1, 2, 1, 2));
    list.Add(Link(1, 1, 2, 2));
    std::vector<std::int32_t> found;
    list.ForEachInRange(TXlsCellRange::Create(0, 0, 1, 5), nullptr,
                        [&](THLinkRecord& link) { found.push_back(link.FirstCol); });
    EXPECT_EQ(found, std::vector<std::int32_t>{2});
    test::TMemoryDataStream out;
    list.SaveToStream(out, TSaveData(), TXlsCellRange::CreateNull());
    EXPECT_EQ(static_cast<std::int64_t>(out.Bytes.size()), list.TotalSize(TXlsCellRange::CreateNull()));
    // Written in cell order (the first record's first row and column), the list's own order kept.
    ASSERT_GE(out.Bytes.size(), std::size_t{10});
    EXPECT_EQ(out.Bytes[4] | (out.Bytes[5] << 8), 1);
    EXPECT_EQ(out.Bytes[8] | (out.Bytes[9] << 8), 1);
    EXPECT_EQ(list.GetItem(0).FirstRow, 4);
    EXPECT_EQ(list.GetItem(1).FirstCol, 2);
    EXPECT_EQ(list.GetItem(2).FirstCol, 1);
    THLinkList copy;
    copy.CopyObjectsFrom(list, TXlsCellRange::Create(0, 0, 2, 5), nullptr, 10, 0);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.GetItem(0).FirstRow, 11);
}

// A moniker of a class the reader does not know (here an item moniker) has a length of its own:
// its bytes are passed over, and the location after it is read whole.
TEST(HLinkRecord, UnknownMonikerIsPassedOverToTheLocation) {
    auto link = THLinkRecord::CreateForRange(TXlsCellRange::Create(0, 0, 0, 0),
                                             THyperLink::Create(0, u"http://example.com/", u"", u"", u"Sheet2!B3"));
    TBytes body(8, 0); // the cell range, then what the link writes
    const TBytes written = link->GetBodyBytes();
    body.insert(body.end(), written.begin(), written.end());
    ASSERT_EQ(body[32], 0xE0); // the URL moniker's class id
    const std::uint8_t item[16] = {0x04, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    std::copy(std::begin(item), std::end(item), body.begin() + 32);
    const auto read = THLinkRecord::CreateHLinkRecordFromData(0x01B8, body);
    EXPECT_EQ(read->LinkType, 3);
    EXPECT_EQ(read->Address(), u"");
    EXPECT_EQ(read->Location(), u"Sheet2!B3");
}
