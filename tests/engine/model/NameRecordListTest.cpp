#include <gtest/gtest.h>

#include "engine/formats/GlobalRecordSaver.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/model/NameRecordList.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

TNameRecordList::TItemPtr Name(const std::u16string& text, std::int32_t scope, TBytes formula = {},
                               std::int32_t tokens = 0) {
    return TNameRecordList::TItemPtr(TNameRecord::Create(text, scope, 0, formula, tokens).release());
}

// One 3-D reference token (ptgRef3d) through an EXTERNSHEET entry.
TBytes Ref3d(std::uint16_t entry) {
    return {0x3A, static_cast<std::uint8_t>(entry), static_cast<std::uint8_t>(entry >> 8), 0, 0, 0, 0};
}

std::vector<std::u16string> Texts(TNameRecordList& names) {
    std::vector<std::u16string> result;
    for (std::int32_t i = 0; i < names.GetCount(); ++i) {
        result.push_back(names.GetItem(i)->GetName());
        // Every name is found at its position.
        EXPECT_EQ(names.IndexOfName(names.GetItem(i)->GetScope(), result.back()), i) << i;
    }
    EXPECT_EQ(names.Cache().Count(), names.GetCount());
    return result;
}

} // namespace

TEST(NameRecordList, ScopesAndLookups) {
    TNameRecordList names;
    names.Add(Name(u"D", -1));
    names.Add(Name(u"Total", 2));
    names.Add(Name(u"D", 1));
    EXPECT_EQ(names.FindNameForSheet(u"D", 2, true), 2);
    EXPECT_EQ(names.FindNameForSheet(u"d", 3, true), 0);
    EXPECT_EQ(names.FindNameForSheet(u"D", 3, false), -1);
    EXPECT_EQ(names.IndexOfName(2, u"TOTAL"), 1);
    EXPECT_TRUE(names.ContainsName(u"total"));
    EXPECT_FALSE(names.HasName(-1, u"Total"));
    // The formula side's view: 1-based sheets.
    EXPECT_EQ(names.FindName(u"D", 2, true), 2);
    EXPECT_EQ(names.GetNameSheetIndex(1), 3);

    // A deletion in the middle renumbers lazily.
    names.Delete(0);
    EXPECT_EQ(names.IndexOfName(1, u"D"), 1);
    EXPECT_EQ(Texts(names), (std::vector<std::u16string>{u"Total", u"D"}));
}

TEST(NameRecordList, AddingReplacingAndFunctionNames) {
    TWorkbookGlobals globals;
    TNameRecordList& names = globals.Names();
    EXPECT_EQ(names.AddName(u"Rate", -1, 0, {0x1E, 5, 0}, 3), 0);
    EXPECT_EQ(names.AddName(u"Other", 0, 0, {}, 0), 1);
    // Same text and scope: replaced in place.
    EXPECT_EQ(names.AddName(u"RATE", -1, 0, {}, 0), 0);
    EXPECT_EQ(names.GetItem(0)->GetTokenSize(), 0);
    EXPECT_ENGINE_ERROR(names.AddName(u"A1", -1, 0, {}, 0), TEngineError::NamedRangeNameInvalid);
    EXPECT_ENGINE_ERROR(names.SetNameAt(1, u"Rate", -1, 0, {}, 0), TEngineError::NameAlreadyDefined);
    EXPECT_ENGINE_ERROR(names.SetNameAt(5, u"New", -1, 0, {}, 0), TEngineError::PropertyIndexOutOfRange);

    // A built-in name drops the loaded COUNTRY.
    globals.SetCountry(std::make_unique<TCountryRecord>(0x8C, TBytes{0x2C, 0, 0x2C, 0}));
    names.AddName(std::u16string(1, u'\x06'), 0, 0, Ref3d(0), 7);
    EXPECT_EQ(globals.Country(), nullptr);
    EXPECT_TRUE(names.GetItem(2)->IsBuiltIn());

    const std::int32_t f = names.GetOrAddFunctionName(u"MyFunc", true);
    EXPECT_EQ(names.GetOrAddFunctionName(u"MYFUNC", false), f);
    EXPECT_EQ(names.GetItem(f)->GetOptions(), 0x0B);
    EXPECT_EQ(names.GetItem(f)->GetFormulaBytes(), (TBytes{0x1C, 0x1D}));

    names.EmptyName(0);
    EXPECT_EQ(names.GetItem(0)->GetName(), u"RATE");
    EXPECT_EQ(names.GetItem(0)->GetTokenSize(), 0);
    EXPECT_EQ(names.GetCount(), 4);

    auto duplicate = TNameRecord::Create(u"other", 0, 0, {}, 0);
    std::int32_t index = -1;
    EXPECT_FALSE(names.AddNameIfMissing(duplicate, index));
    EXPECT_EQ(index, 1);
    Texts(names);
}

// A file's names come in any order and each gets its formula in place afterwards (the xlsx loader):
// every name stays found at its position, whatever the order of the texts and scopes.
TEST(NameRecordList, NamesInAnyOrderAreFoundAtTheirPositions) {
    TNameRecordList names;
    constexpr std::int32_t Count = 900;
    for (std::int32_t i = Count; i-- > 0;) {
        const std::string digits = std::to_string(i / 3);
        EXPECT_EQ(names.AddName(u"nm_" + std::u16string(digits.begin(), digits.end()), i % 3 - 1, 0, {}, 0),
                  Count - 1 - i);
    }
    for (std::int32_t i = 0; i < Count; ++i) {
        const TNameRecord& name = *names.GetItem(i);
        names.SetNameAt(i, name.GetName(), name.GetScope(), 0, {0x1E, static_cast<std::uint8_t>(i), 0}, 3);
    }
    Texts(names);
    // "nm_7" local to sheets 0 and 1 and at book level: positions of i = 21, 22, 23 added last to first.
    EXPECT_EQ(names.FindNameForSheet(u"NM_7", 2, true), Count - 1 - 23);
    EXPECT_EQ(names.FindNameForSheet(u"nm_7", 3, true), Count - 1 - 21);
    EXPECT_EQ(names.GetItem(Count - 1)->GetFormulaBytes()[1], static_cast<std::uint8_t>(Count - 1));
}

TEST(NameRecordList, CommentsGoToTheFirstNameWithout) {
    TNameRecordList names;
    names.Add(Name(u"X", 0));
    names.Add(Name(u"X", -1));
    // Future-record header, name and comment lengths, then both texts.
    const TBytes comment = {0x94, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 'X', 0, 'h', 'i'};
    names.AddComment(TxBaseRecord(0x894, comment));
    EXPECT_EQ(names.GetItem(0)->GetComment(), u"hi");
    EXPECT_EQ(names.GetItem(1)->GetComment(), u"");
    names.AddComment(TxBaseRecord(0x894, comment));
    EXPECT_EQ(names.GetItem(1)->GetComment(), u"hi");
    names.AddComment(TxBaseRecord(0x894, {1, 2, 3})); // too short: ignored
}

// A clone of a name, made either way, keeps what the name holds beside its body.
TEST(NameRecordList, ClonesKeepTheComment) {
    TNameRecordList names;
    names.Add(Name(u"X", 0));
    names.GetItem(0)->SetComment(u"hi");
    EXPECT_EQ(static_cast<const TNameRecord&>(*names.GetItem(0)->ShallowClone()).GetComment(), u"hi");
    EXPECT_EQ(static_cast<const TNameRecord&>(*names.GetItem(0)->DoCopyTo(nullptr)).GetComment(), u"hi");
}

TEST(NameRecordList, SheetsInsertedAndDeleted) {
    TWorkbookGlobals globals;
    for (const char16_t* s : {u"S1", u"S2", u"S3", u"S4"})
        globals.AddBoundSheet(TBoundSheetRecord::Create(0, s, 0));
    TNameRecordList& names = globals.Names();
    names.Add(Name(u"R", -1));
    names.Add(Name(u"R", 1));     // local to the sheet going away, still used
    names.Add(Name(u"Gone", 1));  // local to it and unused
    names.Add(Name(u"Later", 3)); // moves down
    names.Add(Name(u"Early", 0)); // stays

    const std::vector<std::int32_t> removed = globals.DeleteSheets(1, 1, [](std::int32_t i) { return i == 1; });
    EXPECT_EQ(removed, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(Texts(names), (std::vector<std::u16string>{u"R", u"ref?0_R", u"Later", u"Early"}));
    EXPECT_EQ(names.GetItem(1)->GetScope(), -1);
    EXPECT_EQ(names.GetItem(2)->GetScope(), 2);
    EXPECT_EQ(globals.GetSheetCount(), 3);

    // Macros forbid deleting sheets.
    globals.SetHasMacros(true);
    EXPECT_ENGINE_ERROR(globals.DeleteSheets(0, 1, [](std::int32_t) { return false; }),
                        TEngineError::MacroFileSheetDelete);
    EXPECT_EQ(globals.GetSheetCount(), 3);
    globals.SetHasMacros(false);

    // Inserting a copy of sheet 0 at 1: later scopes move up, the sheet's names follow.
    const std::int32_t ref = globals.References().GetOrAddLocalSheetRef1(3, 0);
    names.Add(Name(u"Area", -1, Ref3d(static_cast<std::uint16_t>(ref)), 7));
    globals.InsertSheets(1, 0, 1, u"Sheet");
    EXPECT_EQ(globals.GetSheetName(1), u"Sheet4");
    TSheetInfo info(-1, 0, 1, &globals, &globals, nullptr, nullptr, false);
    names.InsertSheetsAndCopyNames(0, 1, true, info, 1);
    EXPECT_EQ(names.GetItem(2)->GetScope(), 3); // Later
    EXPECT_EQ(names.FindNameForSheet(u"Early", 2, false), 5);
    // The book-level name pointing at the copied sheet gets a local copy pointing at the new one.
    const std::int32_t area = names.FindNameForSheet(u"Area", 2, false);
    ASSERT_GE(area, 0);
    EXPECT_EQ(names.GetItem(area)->ReferencedSheet(globals.References()), 1);
    EXPECT_EQ(names.GetItem(4)->ReferencedSheet(globals.References()), 0);
    EXPECT_ENGINE_ERROR(names.GetItem(3)->ArrangeInsertSheets(0, 0xFFFC), TEngineError::TooManySheets);
    names.GetItem(0)->ArrangeInsertSheets(0, 0xFFFC); // book level: kept
    EXPECT_EQ(names.GetItem(0)->GetScope(), -1);
}

TEST(NameRecordList, RecordBodyRoundTrip) {
    auto name = TNameRecord::Create(u"\u0394elta", 4, 0x20, {0x1E, 7, 0}, 3);
    EXPECT_EQ(name->GetName(), u"\u0394elta");
    EXPECT_EQ(name->GetScope(), 4);
    TNameRecord read(0x18, name->Data);
    EXPECT_EQ(read.GetName(), u"\u0394elta");
    EXPECT_EQ(read.GetFormulaBytes(), (TBytes{0x1E, 7, 0}));
    read.SetName(u"Other");
    EXPECT_EQ(read.GetFormulaBytes(), (TBytes{0x1E, 7, 0}));
    EXPECT_EQ(TNameRecord(0x18, read.Data).GetName(), u"Other");
    EXPECT_ENGINE_ERROR(TNameRecord(0x18, TBytes{0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a'}),
                        TEngineError::FileInvalid);
    // A name length with no room even for the option byte.
    EXPECT_ENGINE_ERROR(TNameRecord(0x18, TBytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), TEngineError::FileInvalid);
}
