// The sheet's conditional-format list: priorities renumbered before a save,
// formats split over records, xlsx text rules, and formats following rows
// inserted above them in both file formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/api/XlsFile.h"
#include "engine/features/CondFmtRecords.h"
#include "engine/features/ConditionalFormatList.h"
#include "engine/formats/DXFRecord.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/FormulaWorkbookStub.h"
#include "tests/support/MemoryDataStream.h"
#include "tests/support/Oracles.h"
#include "tests/support/ReadBack.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Builds a format with one CellIs rule per priority, in the order given. Range i is a single row
// at 2 * i, columns 0 to 1, so an untouched row lies between neighbours and no two ranges are
// adjacent. The row also identifies the range: the splitting test below finds range 1199 by its
// FirstRow of 2398. The rules have an empty formula, so a test that saves them sets Formula1
// itself.
std::unique_ptr<TConditionalFormatDXF> Format(std::vector<std::int32_t> priorities, std::int32_t rangeCount = 1) {
    auto ranges = TConditionalFormatDXF::NewRangeList();
    for (std::int32_t i = 0; i < rangeCount; ++i)
        ranges->Add(std::make_unique<TExcelRange>(2 * i, 0, 2 * i, 1));
    TConditionalFormatRuleList rules;
    for (std::int32_t p : priorities)
        rules.push_back(TConditionalFormatRuleDXF::Create(TConditionalFormatKind::CellIs, u"", -1, p, false));
    return std::make_unique<TConditionalFormatDXF>(false, std::move(ranges), std::move(rules));
}

// Five rules hold 5, 0, 9, 0 and 5: two without a usable priority and one duplicate across
// formats. The result must have five distinct values of at least 1, here with 1, 2 and 6 beside
// the existing 5 and 9.
TEST(ConditionalFormatList, PrioritiesBecomeStrictlyIncreasingBeforeASave) {
    TConditionalFormatDXFList list;
    // Normalizing an empty list is allowed and leaves it not dirty, so the flag checked below
    // comes from the two Add calls.
    list.NormalizePriorities();
    EXPECT_FALSE(list.PrioritiesDirty());
    list.Add(Format({5, 0}));
    list.Add(Format({9, 0, 5}));
    ASSERT_TRUE(list.PrioritiesDirty());
    list.NormalizePriorities();
    std::vector<std::int32_t> got;
    for (std::int32_t i = 0; i < list.Count(); ++i)
        for (const auto& rule : list.GetItem(i).Rules)
            got.push_back(rule->Priority);
    // Sorting makes the check independent of which rule received which number; only the set of
    // priorities is fixed here.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::int32_t>{1, 2, 5, 6, 9}));
    EXPECT_FALSE(list.PrioritiesDirty());
}

TEST(ConditionalFormatList, ManyRangesAreSplitOverGroupsOfRecords) {
    // 1,200 ranges make three CONDFMT groups of 513, 513 and 174 ranges with
    // consecutive ids, and reading them gives the ranges back.
    test::TFormulaWorkbookStub book;
    TConditionalFormatDXFList list;
    auto format = Format({1}, 1200);
    // The formula is parsed against the stub workbook, and the parser also fills in the rule's
    // Has3DRefs.
    format->Rules[0]->Formula1 =
        ParseConditionalFormula(TCondFmtContext{&book, 1, nullptr}, u"1", 0, 0, true, format->Rules[0]->Has3DRefs);
    list.Add(std::move(format));
    TDXFRecordList dxfs;
    test::TMemoryDataStream stream;
    // A null stream makes this a measuring pass. The writing pass after it must return the same
    // size and produce exactly that many bytes, as record sizes are worked out before anything is
    // written.
    const std::int64_t size = SaveConditionalFormats(list, nullptr, nullptr, &book, &dxfs, TXlsCellRange::CreateNull());
    EXPECT_EQ(SaveConditionalFormats(list, &stream, nullptr, &book, &dxfs, TXlsCellRange::CreateNull()), size);
    const TBytes& bytes = stream.Bytes;
    ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), size);
    std::vector<std::pair<std::int32_t, std::int32_t>> groups; // id, range count
    TConditionalFormatDXFList read;
    TDXFRecordList readDxfs;
    TXlsConditionalFormatLoader loader(read, &book, &book.Cache, nullptr, nullptr);
    // Each record is a two-byte id and a two-byte body length, both little-endian, followed by the
    // body. The step of 4 + length reaches the next header.
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        const std::int32_t id = bytes[at] | (bytes[at + 1] << 8);
        const std::size_t length = bytes[at + 2] | (bytes[at + 3] << 8);
        const std::span<const std::uint8_t> body(bytes.data() + at + 4, length);
        // The word at offset 2 holds the id above a one-bit flag, hence the shift; the word at
        // offset 12 is the range count.
        if (id == TCondFmtRecordId::CondFmt)
            groups.emplace_back((body[2] | (body[3] << 8)) >> 1, body[12] | (body[13] << 8));
        // A CF record's formula may run on into a CONTINUE record.
        const std::size_t head = id == TCondFmtRecordId::CF ? body.size() / 2 : body.size();
        // Each CF body is cut in half and the second part is handed over as a continuation, so the
        // loader has to join them: 20 bytes arrive as 10 and 10. Other records come whole, with a
        // null chain.
        std::unique_ptr<TContinueRecord> chain;
        if (head < body.size())
            chain = std::make_unique<TContinueRecord>(0x003C, TBytes(body.begin() + head, body.end()));
        loader.OnRecord(id, chain, TBytes(body.begin(), body.begin() + head));
        at += 4 + length;
    }
    // The list is examined only after Finish, once all records have been fed in.
    loader.Finish(readDxfs);
    EXPECT_EQ(groups, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 513}, {2, 513}, {3, 174}}));
    ASSERT_EQ(read.Count(), 3);
    EXPECT_EQ(read.GetItem(2).Ranges->GetCount(), 174);
    // Index 173 of the third group is range 513 + 513 + 173 = 1199 overall, so order is kept
    // across the groups.
    EXPECT_EQ(read.GetItem(2).Ranges->GetRange(173).FirstRow, 2 * 1199);
    EXPECT_EQ(read.GetItem(0).Rules[0]->Priority, 1); // from the CFEX record
}

TEST(ConditionalFormatList, XlsxTextRuleIsWrittenWithItsTestFormula) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path source = folder.Path / "source.xlsx";
    // Run for its effect: the script creates source.xlsx in the empty temporary folder, so it has
    // to come before the open.
    sorvelin::testing::PythonReadBack("ConditionalFormatListTest/XlsxTextRuleIsWrittenWithItsTestFormula.py",
                                      source.string());
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(source.string()));
    file.SaveFileDefault(ToUtf16((folder.Path / "saved.xlsx").string()));
    // The formula's B2 is the top-left cell of B2:C5, the cell that relative references in a rule
    // are written for.
    EXPECT_EQ(sorvelin::testing::PythonReadBack("ConditionalFormatListTest/Rules.py", folder.Path / "saved.xlsx"),
              "B2:C5 containsText containsText abc ['NOT(ISERROR(SEARCH(\"abc\",B2)))']\n");
}

TEST(ConditionalFormatList, InsertedRowsMoveFormatsInBothFormats) {
    SORVELIN_NEED_ORACLE("python3-openpyxl");
    TempFolder folder;
    const fs::path source = folder.Path / "source.xlsx";
    sorvelin::testing::PythonReadBack("ConditionalFormatListTest/InsertedRowsMoveFormatsInBothFormats.py",
                                      source.string());
    for (const char* extension : {".xlsx", ".xls"}) {
        // A new workbook for each extension, so that the rows are inserted once into the unchanged
        // source.
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(source.string()));
        const fs::path saved = folder.Path / (std::string("saved") + extension);
        // Two rows above the formats: the ranges and the relative reference move,
        // the absolute one stays.
        file.InsertAndCopyRange(TXlsCellRange::Create(2, 1, 3, 1), 2, 1, 1, 2, 2, nullptr, 0, false);
        file.SaveFileDefault(ToUtf16(saved.string()));
        fs::path check = saved;
        // The script reads xlsx, so the xls is loaded again and converted first. This case
        // therefore covers both our xls writer and our xls reader.
        if (std::string(extension) == ".xls") {
            TXlsFile back;
            back.OpenFileDefault(ToUtf16(saved.string()));
            check = folder.Path / "back.xlsx";
            back.SaveFileDefault(ToUtf16(check.string()));
        }
        // One expected text serves both formats. The relative row in $B5 matches the first row of
        // B5:C7 after the shift, while $A$1 lies above the insertion and is absolute.
        EXPECT_EQ(sorvelin::testing::PythonReadBack("ConditionalFormatListTest/Rules.py", check),
                  "B5:C7 expression None None ['$B5>$A$1']\n"
                  "D6:D8 colorScale None None []\n")
            << extension;
    }
}

} // namespace
