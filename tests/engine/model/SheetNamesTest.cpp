/*
 * Checks how sheet names and sheet ids stay in step with the list of sheets. Names are cleaned and
 * kept unique, and a lookup index has to follow each insert, delete and rename. The ids are
 * optional: when they cannot be relied on, the list drops them all and writes no id record. The
 * last test goes through the workbook globals, which clean a name before storing it and keep
 * visibility beside the sheet type.
 */
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/model/BoundSheetList.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

void AddNamedSheets(TBoundSheetList& list, std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names)
        list.Add(TBoundSheetRecord::Create(0, name, 0));
}

// Returns the names in sheet order and, on the way, checks that looking up each name leads back to
// its position. Calling it after a change therefore also tests the index, not just the records.
std::vector<std::u16string> Names(const TBoundSheetList& list) {
    std::vector<std::u16string> result;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        result.push_back(list.Records().GetSheetName(i));
        EXPECT_EQ(list.SheetNames().IndexOf(result.back()), i) << i;
    }
    EXPECT_EQ(list.SheetNames().Count(), list.Count());
    return result;
}

} // namespace

TEST(SheetNames, MakeValidSheetName) {
    const struct {
        std::u16string in, out;
    } cases[] = {
        {std::u16string(40, u'x'), std::u16string(31, u'x')},
        {u"a:b/c", u"a.b_c"},
        {u"\\?[]*", u"_____"},
        {u"", u" "},
        {u"Sales'", u"Sales_"},
        {u"'Sales", u"'Sales"},
        // The apostrophe check comes after cutting to 31 characters.
        {std::u16string(30, u'x') + u"'y", std::u16string(30, u'x') + u"_"},
    };
    // Only the apostrophe at the end is replaced; one at the start stays. An empty name becomes a
    // single space, so the result is not empty.
    for (const auto& c : cases)
        EXPECT_EQ(MakeValidSheetName(c.in), c.out);
}

TEST(SheetNames, InsertDeleteAndRenameKeepTheIndexRight) {
    TBoundSheetList list;
    AddNamedSheets(list, {u"Sheet1", u"Sheet2", u"Sheet4"});
    // The new sheet goes to position 1 and gets the base name plus a free number. Sheet3 is free
    // too, but the result is Sheet5, so gaps are not filled here.
    list.InsertSheet(1, 0, u"Sheet");
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Sheet1", u"Sheet5", u"Sheet2", u"Sheet4"}));

    list.DeleteSheet(0);
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"Sheet5", u"Sheet2", u"Sheet4"}));

    // ASCII case collides, other letters' case does not.
    EXPECT_ENGINE_ERROR(list.Add(TBoundSheetRecord::Create(0, u"SHEET2", 0)), TEngineError::SheetNameExists);
    // This name and the next differ in the case of both accented letters as well as of the t. The
    // accented letters alone keep them apart, so both are accepted.
    list.Add(TBoundSheetRecord::Create(0, u"\u00C9t\u00E9", 0));
    list.Add(TBoundSheetRecord::Create(0, u"\u00E9T\u00C9", 0));
    EXPECT_EQ(list.SheetNames().IndexOf(u"sheet4"), 2);

    // The refused rename must leave the old name in place, as the next line checks.
    EXPECT_ENGINE_ERROR(list.Rename(0, u"sheet4"), TEngineError::SheetNameExists);
    EXPECT_EQ(list.Records().GetSheetName(0), u"Sheet5");
    // A sheet may take its own name in another case: the clash with itself does not count.
    list.Rename(1, u"SHEET2");
    EXPECT_EQ(Names(list)[1], u"SHEET2");
    EXPECT_ENGINE_ERROR(list.SheetNames().IndexOfOrRaise(u"nope"), TEngineError::SheetDoesNotExist);

    TMemoryDataStream out;
    // The list holds five sheets by now, so 5 is the first index past the end.
    EXPECT_ENGINE_ERROR(list.SaveOne(out, TSaveData(), 5), TEngineError::SheetNumberInvalid);
    EXPECT_ENGINE_ERROR(list.OneSize(-1), TEngineError::SheetNumberInvalid);
}

TEST(SheetNames, SheetIdsAndTabId) {
    TBoundSheetList list;
    AddNamedSheets(list, {u"A", u"B"});
    EXPECT_EQ(list.TabIdSize(), 0); // ids unknown
    // Without stored ids the sheet at index 1 answers 2, its position counted from 1.
    EXPECT_EQ(list.GetSheetId(1), 2u);

    // Three ids for two sheets are dropped at the next id operation.
    list.LoadTabId(TxBaseRecord(TBoundSheetList::TabIdId, {1, 0, 2, 0, 3, 0}));
    EXPECT_EQ(list.TabIdSize(), 0);
    EXPECT_TRUE(list.SheetIds().empty());

    list.LoadTabId(TxBaseRecord(TBoundSheetList::TabIdId, {7, 0, 3, 0}));
    // The new id is the highest one plus 1, so 7 and 3 give 8, placed at the position of the new
    // sheet.
    list.InsertSheet(1, 0, u"Sheet");
    EXPECT_EQ(list.SheetIds(), (std::vector<std::uint32_t>{7, 8, 3}));
    // Three ids of 2 bytes follow a 4-byte header: 4 + 6 = 10.
    EXPECT_EQ(list.TabIdSize(), 10);
    TMemoryDataStream out;
    list.WriteTabId(out);
    EXPECT_EQ(out.Bytes, (TBytes{0x3D, 0x01, 6, 0, 7, 0, 8, 0, 3, 0}));

    // A zero id means the ids are unknown.
    list.LoadTabId(TxBaseRecord(TBoundSheetList::TabIdId, {7, 0, 0, 0, 3, 0}));
    EXPECT_TRUE(list.SheetIds().empty());

    // No id is left past 0xFFFE: all are dropped and no TABID is written.
    list.LoadTabId(TxBaseRecord(TBoundSheetList::TabIdId, {1, 0, 0xFE, 0xFF, 2, 0}));
    // The highest id is 0xFFFE, so the next one would be 0xFFFF, which is not given out.
    list.InsertSheet(0, 0, u"Sheet");
    EXPECT_TRUE(list.SheetIds().empty());
    EXPECT_EQ(list.MaxSheetId(), 0u);
    EXPECT_EQ(list.TabIdSize(), 0);
}

TEST(SheetNames, GlobalsRenameAndVisibility) {
    TWorkbookGlobals globals;
    globals.AddBoundSheet(TBoundSheetRecord::Create(0x0100, u"Data", 0));
    globals.AddBoundSheet(TBoundSheetRecord::Create(0, u"Other", 0));
    // The colon is replaced before the name is stored, so lookups have to use the cleaned name.
    globals.SetSheetName(0, u"Q1:Q2");
    EXPECT_EQ(globals.GetSheetName(0), u"Q1.Q2");
    EXPECT_EQ(globals.GetSheetIndex(u"q1.q2"), 0);
    EXPECT_EQ(globals.GetSheetIndex(u"Data"), -1);
    EXPECT_ENGINE_ERROR(globals.SetSheetName(1, u"Q1.Q2"), TEngineError::SheetNameExists);

    // Visible comes last so that the loop also shows the earlier hidden states being cleared, not
    // just added to.
    const std::int32_t visibilities[] = {TSheetVisibility::Hidden, TSheetVisibility::VeryHidden,
                                         TSheetVisibility::Visible};
    for (std::int32_t v : visibilities) {
        globals.SetSheetVisible(0, v);
        EXPECT_EQ(globals.GetSheetVisible(0), v);
        EXPECT_EQ(globals.GetSheetOptions(0) & 0xFF00, 0x0100); // the sheet type stays
    }
}
