/*
 * Checks cell styles from name to written record, and the shared lists of borders and fills that
 * formats point into. Built-in style names are parsed first, then bound to formats in a
 * TStyleRecordList, whose records are saved through a map from format numbers in memory to those
 * in the file. Extended style records are applied to a style and must come back unchanged on
 * saving. The border and fill tests follow use counts, because these decide whether an entry may
 * be changed in place or a new one is needed.
 */
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/StyleTestHelpers.h"

namespace sorvelin::engine::test {
namespace {

// Returns nothing when f does not throw, so a comparison with an expected code fails in that case
// too. Exceptions of other types pass through to the test framework.
std::optional<TEngineError> CoreCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const EDevuRerException& e) {
        return e.Error();
    }
    return std::nullopt;
}

TEST(BuiltInStyles, NamesParseIgnoringCaseAndSpaces) {
    struct Case {
        const char16_t* Name;
        int32_t Id, Level;
    };
    // Level names count from 1 and levels from 0, so rowlevel_3 gives id 1 and level 2. The
    // numbers 0 and 10 are refused, and so is a built-in name with more text after it, such as
    // "Normal 2".
    for (const Case& c : {Case{u" good ", 26, 0}, Case{u"rowlevel_3", 1, 2}, Case{u"ColLevel_7", 2, 6},
                          Case{u"RowLevel_10", -1, 0}, Case{u"RowLevel_0", -1, 0}, Case{u"Normal 2", -1, 0},
                          Case{u"NORMAL", 0, 0}, Case{u"60% - accent6", 52, 0}, Case{u"Explanatory Text", 53, 0}}) {
        // A starting value that is no real level shows whether the parser sets it, even for styles
        // where the result is 0.
        int32_t level = -5;
        EXPECT_EQ(ParseBuiltInStyleName(c.Name, level), c.Id) << std::string(c.Name, c.Name + 3);
        if (c.Id >= 0) EXPECT_EQ(level, c.Level);
    }
    EXPECT_EQ(BuiltInStyleName(1, 2), u"RowLevel_3");
    EXPECT_EQ(BuiltInStyleName(33, 0), u"Accent2");
    // An id without a built-in style still gets a name, made from the number, and falls in
    // category 0.
    EXPECT_EQ(BuiltInStyleName(200, 0), u"INTERNAL__200");
    EXPECT_EQ(BuiltInStyleCategory(26), 1);
    EXPECT_EQ(BuiltInStyleCategory(200), 0);
    TDvrFormat heading;
    BuiltInStyleFormat(17, heading);
    EXPECT_TRUE(heading.IsStyle);
    EXPECT_EQ(heading.Font.Size20, 260);
    EXPECT_EQ(heading.Borders.Bottom.Style, static_cast<int32_t>(TDvrBorderStyle::Thick));
    EXPECT_DOUBLE_EQ(heading.Borders.Bottom.Color.Tint, 0.499984740745262);
}

TEST(StyleRecordList, BindingRenamingAndDeletingNames) {
    TStyleRecordList list;
    list.SetStyle(u"Normal", 0);
    list.SetStyle(u"heading 1", 5);
    TStyleRecord* heading = nullptr;
    ASSERT_TRUE(list.TryGetStyle(u"HEADING 1", heading));
    // The list stores the built-in spelling, not the caller's, and finds the built-in id from the
    // name.
    EXPECT_EQ(heading->Name(), u"Heading 1");
    EXPECT_EQ(heading->BuiltInId(), 16);
    EXPECT_EQ(list.IndexOfStyle(u"normal"), 0);
    // Setting an existing style under another spelling must neither add a second one nor change
    // its name.
    list.SetStyle(u"normal", 0);
    EXPECT_EQ(list.GetStyleNameForXF(0), u"Normal");
    // Looking up an empty name just finds nothing, whereas setting one raises NameEmpty.
    EXPECT_EQ(list.IndexOfStyle(u""), -1);

    list.SetStyle(u"Mine", 7);
    EXPECT_EQ(CoreCode([&] { list.SetStyle(u"", 1); }), TEngineError::NameEmpty);
    EXPECT_EQ(CoreCode([&] { list.SetStyle(std::u16string(256, u'x'), 1); }), TEngineError::NameTooLong);
    // The target here is both taken and built-in, and the error reported is that it is taken. A
    // free built-in name such as "Bad" gives BuiltInStyleRename instead.
    EXPECT_EQ(CoreCode([&] { list.RenameStyle(u"Mine", u"heading 1"); }), TEngineError::StyleAlreadyExists);
    EXPECT_EQ(CoreCode([&] { list.RenameStyle(u"Nobody", u"Other"); }), TEngineError::StyleNotFound);
    EXPECT_EQ(CoreCode([&] { list.RenameStyle(u"Mine", u"Bad"); }), TEngineError::BuiltInStyleRename);
    EXPECT_EQ(CoreCode([&] { list.RenameStyle(u"Heading 1", u"Other"); }), TEngineError::BuiltInStyleRename);
    EXPECT_EQ(CoreCode([&] { list.GetStyleName(9); }), TEngineError::StyleNotFound);
    // Renaming ignores case in the old name and keeps the format number, 7, under the new one.
    list.RenameStyle(u"mine", u"Yours");
    EXPECT_EQ(list.IndexOfStyle(u"yours"), 7);
    EXPECT_EQ(list.IndexOfStyle(u"Mine"), -1);
    TXFRecordList cells;
    EXPECT_EQ(CoreCode([&] { list.DeleteStyle(u"Heading 1", cells); }), TEngineError::BuiltInStyleDelete);
    EXPECT_EQ(CoreCode([&] { list.DeleteStyle(u"Nobody", cells); }), TEngineError::StyleNotFound);
    list.DeleteStyle(u"YOURS", cells);
    EXPECT_FALSE(list.HasStyle(u"Yours"));
}

// The map is indexed by the style's format number in memory and gives the number to write, so it
// needs an entry for the style's own format. The helper also checks that TotalSize agrees with the
// bytes written.
TBytes WriteStyle(TStyleRecord& style, std::vector<int32_t> map) {
    TMemoryDataStream stream;
    TSaveData save;
    save.StyleXFMap = std::move(map);
    style.SaveToStream(stream, save, 0);
    EXPECT_EQ(static_cast<int32_t>(stream.Bytes.size()), style.TotalSize());
    return stream.Bytes;
}

TEST(StyleRecord, WrittenForms) {
    TStyleRecordList list;
    list.SetStyle(u"Normal", 0);
    list.EnsureLevelStyles();
    // Normal, seven row levels and seven column levels make 15.
    EXPECT_EQ(list.Count(), 15);
    for (int32_t i = 0; i < list.Count(); ++i) {
        TStyleRecord* style = list.GetItem(i);
        if (!style->Placeholder()) continue;
        // A placeholder exists in the list but must take no room in the file, in the size as well
        // as in the bytes.
        EXPECT_EQ(style->TotalSize(), 0);
        EXPECT_TRUE(WriteStyle(*style, {0}).empty());
    }
    TStyleRecord* row2 = nullptr;
    ASSERT_TRUE(list.TryGetStyle(u"RowLevel_2", row2));
    EXPECT_EQ(row2->StyleXF(), 3);
    EXPECT_EQ(row2->Level(), 1);

    auto level = TStyleRecord::CreateBuiltIn(1, 1, 1);
    const auto records = SplitRecords(WriteStyle(*level, {0, 3}));
    ASSERT_EQ(records.size(), 1u);
    // Format 1 is mapped to 3, and the top bit of that word (0x8000) marks a built-in style. The
    // style id and the zero-based level follow.
    EXPECT_EQ(records[0].Body, (TBytes{0x03, 0x80, 1, 1}));

    auto user = TStyleRecord::CreateUser(u"Mine", 1, true);
    const auto userRecords = SplitRecords(WriteStyle(*user, {0, 20}));
    ASSERT_EQ(userRecords.size(), 1u);
    auto back = TStyleRecord::Create(nullptr, nullptr, userRecords[0].Body);
    EXPECT_EQ(back->Name(), u"Mine");
    // Reading gives the number in the file, 20, and not the 1 the style had in memory.
    EXPECT_EQ(back->StyleXF(), 20);

    auto bigFile = TStyleRecord::CreateUser(u"Far", 1, false);
    try {
        // The limits mode is set through a free function and outlives this test's objects, so it
        // is switched off again below. Otherwise later tests would run under the tighter limit
        // that refuses format 4001.
        SetXls97LimitsMode(true);
        WriteStyle(*bigFile, {0, 4001});
        ADD_FAILURE();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::TooManyCellFormats);
    }
    SetXls97LimitsMode(false);
}

TEST(StyleExRecord, PropertiesAreKeptUnlessHuge) {
    auto style = TStyleRecord::CreateUser(u"Mine", 0, false);
    // An 18-byte fixed part comes before the name: the record id at 0, the custom flag at 12, the
    // category at 13 and the name length in characters at 16. The name takes two bytes per
    // character, so "Mine" ends at offset 26.
    TBytes body(18);
    body[0] = 0x92;
    body[1] = 0x08;
    body[12] = 4; // custom
    body[15] = 0xFF;
    body[13] = 3;
    body[14] = 0xFF;
    body[16] = 4;
    for (char16_t c : std::u16string(u"Mine")) {
        body.push_back(static_cast<uint8_t>(c));
        body.push_back(0);
    }
    TBytes withProps = body;
    // Whatever follows the name is kept as opaque property bytes.
    withProps.insert(withProps.end(), {1, 2, 3, 4, 5, 6});
    std::unique_ptr<TContinueRecord> none;
    style->ApplyStyleExt(TStyleExRecord(StyleExRecordId, none, withProps));
    EXPECT_TRUE(style->Custom());
    EXPECT_EQ(style->Category(), 3);
    EXPECT_EQ(style->XFProps(), (TBytes{1, 2, 3, 4, 5, 6}));
    // Written back: the properties follow the name unchanged.
    const auto records = SplitRecords(WriteStyle(*style, {0}));
    // The style record comes first and its extension second.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].Body, withProps);

    TBytes huge = body;
    // With 7000 bytes after the name the properties are dropped, and reading them does not raise
    // an error.
    huge.resize(huge.size() + 7000);
    EXPECT_TRUE(TStyleExRecord(StyleExRecordId, none, huge).GetXFProps().empty());
    // A name longer than the body is a damaged record.
    TBytes cut = body;
    // Two bytes of name are left where the length asks for eight.
    cut.resize(20);
    EXPECT_ENGINE_ERROR(TStyleExRecord(StyleExRecordId, none, cut).GetName(), TEngineError::FileInvalid);
}

// ---- borders and fills ----

TEST(BorderList, UseCountsAndReplacement) {
    TBorderList list;
    TDvrBorders thin;
    thin.Init();
    thin.SetAll(TDvrBorderStyle::Thin, TExcelColor::FromIndex(3));
    const int32_t a = list.AddOrFind(thin), b = list.AddOrFind(thin);
    EXPECT_EQ(a, b);
    EXPECT_EQ(list.UseCount(a), 2u);
    TDvrBorders blue = thin;
    blue.Left.Color = TExcelColor::FromIndex(5);
    // Entry a has two users, so changing it for one must not touch the other: a new entry is made
    // and one use leaves a.
    const int32_t changed = list.Replace(a, blue);
    EXPECT_NE(changed, a);
    EXPECT_EQ(list.UseCount(a), 1u);
    // Used once: changed in place.
    TDvrBorders green = thin;
    green.Top.Color = TExcelColor::FromIndex(11);
    EXPECT_EQ(list.Replace(changed, green), changed);
    EXPECT_EQ(list.GetBorders(changed), green);
    EXPECT_ENGINE_ERROR(list.GetBorders(99), TEngineError::IndexOutOfBounds);

    // File-order duplicates map to the entry mapped last.
    TBorderList file;
    // Entries read from a file keep their positions even when equal, as other records refer to
    // them by index. Here thin sits at 1 and 3; both map to 3, which takes both uses and leaves 1
    // with none.
    TDvrBorders none;
    none.Init();
    file.AddBorders(none);
    file.AddBorders(thin);
    file.AddBorders(green);
    file.AddBorders(thin);
    EXPECT_EQ(file.MapIndex(1), 3);
    EXPECT_EQ(file.MapIndex(3), 3);
    EXPECT_EQ(file.UseCount(1), 0u);
    EXPECT_EQ(file.UseCount(3), 2u);
}

TEST(PatternList, ReservedFillsAndGradients) {
    TPatternList list;
    TDvrFillPattern first = TDvrFillPattern::InitDefault();
    first.Pattern = TDvrPatternStyle::Solid;
    list.AddPattern(first);
    // The list already has a fill at 0, so just the reserved gray one at 1 is added.
    list.EnsureDefaultFills();
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetPattern(1).Pattern, TDvrPatternStyle::Gray125);
    TPatternList empty;
    empty.EnsureDefaultFills();
    EXPECT_EQ(empty.GetPattern(0).Pattern, TDvrPatternStyle::None);
    // Fill 1 is never changed in place, even when only one format uses it.
    TDvrFillPattern red = first;
    red.FgColor = TExcelColor::FromIndex(3);
    EXPECT_EQ(empty.Replace(1, red), 2);
    EXPECT_EQ(empty.GetPattern(1).Pattern, TDvrPatternStyle::Gray125);
    // A gradient fill without gradient data is refused before it enters the list, so the count
    // stays at 3.
    TDvrFillPattern broken = TDvrFillPattern::InitDefault();
    broken.Pattern = TDvrPatternStyle::Gradient;
    try {
        empty.AddOrFind(broken);
        ADD_FAILURE();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::GradientMissing);
    }
    EXPECT_EQ(empty.Count(), 3);
}

} // namespace
} // namespace sorvelin::engine::test
