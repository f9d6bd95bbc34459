/*
 * Checks how font sizes become column widths and row heights, how fonts are created through a
 * replaceable graphics factory, and how a column list edits, loads and saves its runs. Tests that
 * measure text first install a factory with fixed metrics, so the expected numbers do not depend
 * on the fonts of the machine. The current factory, the trace handler and the two font event
 * handlers are shared by the whole process. A test that sets one has to clear it before it ends,
 * because the lambdas hold references to its local variables and a leftover factory would change
 * what later tests see.
 */
#include <gtest/gtest.h>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/ExcelMetrics.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/model/ColInfoList.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/RecordTestHelpers.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

class TSizeProvider : public IRowColSize {
public:
    TDvrFont Font;
    TCachedFontWidth Cache;
    std::int32_t Scaling = 100;
    bool ShowFormulas = false;
    // Counts the writes to the cache. As the engine stores a width after measuring it, an
    // unchanged count means the last call was answered without a new stored measurement.
    int Measured = 0;

    std::int32_t DefaultRowHeight(bool) override { return 255; }
    bool IsEmptyRow(std::int32_t) override { return true; }
    std::int32_t GetRowHeight(std::int32_t, bool) override { return 255; }
    std::int32_t GetColWidth(std::int32_t, bool) override { return 2340; }
    void GetCachedFontWidth(TCachedFontWidth& value) override { value = Cache; }
    void SetCachedFontWidth(const TCachedFontWidth& value) override {
        Cache = value;
        ++Measured;
    }
    std::int32_t GetDefaultColWidth() override { return 2340; }
    // Writes to the default width and to both corrections are dropped, so the provider keeps
    // answering 2340 and a neutral factor of 1 whatever the engine sets.
    void SetDefaultColWidth(std::int32_t) override {}
    bool GetShowFormulas() override { return ShowFormulas; }
    void SetShowFormulas(bool value) override { ShowFormulas = value; }
    void GetDefaultFont(TDvrFont& font) override { font = Font; }
    double GetWidthCorrection() override { return 1; }
    void SetWidthCorrection(double) override {}
    double GetHeightCorrection() override { return 1; }
    void SetHeightCorrection(double) override {}
    std::int32_t GetScreenScaling() override { return Scaling; }
    void SetScreenScaling(std::int32_t value) override { Scaling = value; }
};

// The size is in twentieths of a point, so 220 is an 11 point font and 300 a 15 point one.
TDvrFont Font(const char16_t* name, int size20, std::uint16_t style = 0) {
    TDvrFont font;
    font.Name = name;
    font.Size20 = size20;
    font.Style = style;
    return font;
}

// Gives each test its own fixed-metric factory and removes it afterwards, so no test inherits a
// factory from the one before.
class UnitsTest : public ::testing::Test {
protected:
    void SetUp() override { SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>()); }
    void TearDown() override { SetCurrentGraphicsFactory(nullptr); }
};

} // namespace

TEST_F(UnitsTest, DefColWidthAndDefaultRowHeights) {
    // The steps are uneven: 8 to 10 characters adds 585 units, 10 to 12 adds only 543. The
    // conversion is therefore no plain multiple of the character count, and the reverse calls
    // below must land on the exact count again.
    EXPECT_EQ(ExcelMetrics::DefColWidthToWidth(8), 2340);
    EXPECT_EQ(ExcelMetrics::DefColWidthToWidth(10), 2925);
    EXPECT_EQ(ExcelMetrics::DefColWidthToWidth(12), 3468);
    EXPECT_EQ(ExcelMetrics::WidthToDefColWidth(2340), 8);
    EXPECT_EQ(ExcelMetrics::WidthToDefColWidth(2925), 10);
    EXPECT_EQ(ExcelMetrics::WidthToDefColWidth(3468), 12);
    // At nearly 300 units a character this count goes far beyond 32 bits, so the conversion has to
    // raise an error instead of returning a wrapped width.
    EXPECT_ENGINE_ERROR(ExcelMetrics::DefColWidthToWidth(2000000000), TEngineError::RangeCheck);

    EXPECT_EQ(ExcelMetrics::DefaultRowHeightForFont(Font(u"Arial", 140)), 180);
    EXPECT_EQ(ExcelMetrics::DefaultRowHeightForFont(Font(u"Arial", 130)), 165);
    // The lower-case name must give the same 255 as a 10 point font is expected to have; case in
    // the family name makes no difference.
    EXPECT_EQ(ExcelMetrics::DefaultRowHeightForFont(Font(u"arial", 200)), 255);
    EXPECT_EQ(ExcelMetrics::DefaultRowHeightForFont(Font(u"Times New Roman", 200)), 255);
    // Measured fonts grow with their size.
    const int h11 = ExcelMetrics::DefaultRowHeightForFont(Font(u"Arial", 220));
    const int h20 = ExcelMetrics::DefaultRowHeightForFont(Font(u"Arial", 400));
    EXPECT_GT(h11, 255);
    EXPECT_GT(h20, h11);
}

TEST_F(UnitsTest, DigitWidthIsCachedPerFontAndScaling) {
    TSizeProvider p;
    p.Font = Font(u"Calibri", 220);
    // At 100 percent, Calibri 11 gives 7 pixels without anything being stored in the cache.
    EXPECT_EQ(ExcelMetrics::DefaultCharWidth(p, false), 7);
    EXPECT_EQ(p.Measured, 0);
    EXPECT_DOUBLE_EQ(ExcelMetrics::ColMultDisplay(p), 256.0 / 7);
    p.ShowFormulas = true;
    // Showing formulas doubles the displayed column width, so the multiplier halves from about
    // 36.57 to about 18.29.
    EXPECT_DOUBLE_EQ(ExcelMetrics::ColMultDisplay(p), 128.0 / 7);

    // Passing true brings the screen scaling into the width. The first call at 150 stores a
    // measurement, the second reuses it, and a change to 125 makes the stored key stale and forces
    // another.
    p.Scaling = 150;
    const double scaled = ExcelMetrics::DefaultCharWidth(p, true);
    EXPECT_EQ(p.Measured, 1);
    EXPECT_GT(scaled, 7);
    ExcelMetrics::DefaultCharWidth(p, true);
    EXPECT_EQ(p.Measured, 1) << "same key, no second measurement";
    p.Scaling = 125;
    ExcelMetrics::DefaultCharWidth(p, true);
    EXPECT_EQ(p.Measured, 2) << "the scaling is part of the key";

    p.Scaling = 100;
    p.Font = Font(u"Arial", 400);
    EXPECT_EQ(ExcelMetrics::DefaultCharWidth(p, false), 14);
}

TEST(GraphicsFactoryTest, MissingFactoryRaises) {
    // Cleared explicitly, as this test has no fixture and must not depend on what ran earlier.
    SetCurrentGraphicsFactory(nullptr);
    EXPECT_ENGINE_ERROR(TUIFont::Create(u"Arial", 10), TEngineError::GraphicsFactoryMissing);
    // 15 point Arial is not among the sizes the engine knows, so its height has to be measured and
    // the missing factory shows up here too.
    EXPECT_ENGINE_ERROR(ExcelMetrics::DefaultRowHeightForFont(Font(u"Arial", 300)),
                        TEngineError::GraphicsFactoryMissing);
}

// The platform gives "DejaVu Sans" whatever is asked: a family it substitutes is reported to the
// trace, one it gives as asked (case and blanks aside) is not.
TEST(GraphicsFactoryTest, SubstitutedFontsAreTraced) {
    class TOneFamily : public TFixedMetricGraphicsFactory {
    public:
        // Drops the requested family but keeps style and size, so the name of the returned font is
        // the only thing that can reveal the substitution.
        std::unique_ptr<TUIFont> CreateFont(std::u16string_view, std::uint32_t style, double size) override {
            return TFixedMetricGraphicsFactory::CreateFont(u"DejaVu Sans", style, size);
        }
    };
    SetCurrentGraphicsFactory(std::make_unique<TOneFamily>());
    std::vector<std::u16string> traced;
    SetOnTrace([&](const TDevuRerErrorInfo& info) { traced.push_back(info.Message); });
    EXPECT_EQ(CreateUIFontWithFallback(u"Calibri", 0, 11)->Name(), u"DejaVu Sans");
    // Differs from the supplied family only in case and a leading blank. It must add no message,
    // which is why exactly one is expected below.
    CreateUIFontWithFallback(u" dejavu SANS", 0, 11);
    // The handler writes into the local vector, so it is removed before that goes out of scope.
    SetOnTrace({});
    SetCurrentGraphicsFactory(nullptr);
    EXPECT_EQ(traced, std::vector<std::u16string>{
                          u"Can't find font \"Calibri\". We will use font \"DejaVu Sans\" as a substitute font."});
}

TEST(ColInfoListTest, DefaultWidths) {
    // The flag decides where a custom default width is kept. With true it goes into a standard
    // width record in full precision; with false it is held as a character count and no such
    // record is written.
    TColInfoList sheet(nullptr, true);
    EXPECT_EQ(sheet.GetDefaultColWidth(), 2340);
    sheet.SetDefaultColWidth(2925);
    EXPECT_EQ(sheet.GetDefaultColWidth(), 2925);
    TMemoryDataStream stream;
    sheet.SaveStandardWidth(stream);
    sheet.SaveDefColWidthOnly(stream);
    const auto records = SplitRecords(stream.Bytes);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Id, 0x99);
    // 2925 is 0x0B6D, stored low byte first.
    EXPECT_EQ(records[0].Body, (TBytes{0x6D, 0x0B}));
    // The character count stays at 8 although the width is now 2925, since the standard width
    // record carries the real value.
    EXPECT_EQ(records[1].Body, (TBytes{8, 0}));
    // Four bytes of record header plus the two-byte width.
    EXPECT_EQ(sheet.StandardWidthSize(), 6);

    TColInfoList plain(nullptr, false);
    plain.SetDefaultColWidth(2925);
    // Without the standard width record, 2925 is turned into 10 characters and converted back when
    // read.
    EXPECT_EQ(plain.DefColWidthChars(), 10);
    EXPECT_EQ(plain.GetDefaultColWidth(), 2925);
    EXPECT_EQ(plain.StandardWidthSize(), 0);
    plain.Clear();
    EXPECT_EQ(plain.GetDefaultColWidth(), 2340);
    // Copying a list onto itself is refused with an error.
    EXPECT_ENGINE_ERROR(plain.CopyFrom(plain), TEngineError::AdapterInternalError);
}

TEST(ColInfoListTest, HidingShowingAndSetters) {
    TColInfoList list(nullptr, true);
    list.SetColHidden(3, 3, true);
    ASSERT_NE(list.FindRun(3), nullptr);
    // Hiding a column that had no run creates one at the default width. Options 3 is the hidden
    // bit, 1, plus bit 2, which stays when the column is shown again.
    EXPECT_EQ(list.FindRun(3)->Options, 3);
    EXPECT_EQ(list.FindRun(3)->Width, 2340);
    list.SetColHidden(3, 3, false);
    EXPECT_EQ(list.FindRun(3)->Options, 2) << "showing clears only the hidden bit";

    // A run of zero width would remain invisible if showing it only cleared the hidden bit, so
    // showing also restores the default width and leaves the options at 0.
    list.AddRun(std::make_unique<TColInfo>(5, 5, 0, 0, 3, true));
    list.SetColHidden(5, 5, false);
    EXPECT_EQ(list.FindRun(5)->Width, 2340);
    EXPECT_EQ(list.FindRun(5)->Options, 0);

    list.SetColWidth(10, 12, 2340);
    EXPECT_FALSE(list.HasColInfo(11)) << "the default width makes no run";
    list.SetColWidth(10, 12, 4000);
    // The format range overlaps only part of the run 10 to 12, so that run is split: 10 keeps
    // format 0, 11 and 12 keep width 4000 and take format 7, and 13 to 20 become new columns at
    // the default width with format 7.
    list.SetColFormat(11, 20, 7);
    EXPECT_EQ(list.FindRun(10)->XF, 0);
    EXPECT_EQ(list.FindRun(11)->Width, 4000);
    EXPECT_EQ(list.FindRun(11)->XF, 7);
    EXPECT_EQ(list.FindRun(15)->Width, 2340);
    // Only the low three bits of the level survive: 9 & 7 is 1, which sits in the options as 1 <<
    // 8, or 0x100. Clamping to the highest level would have given 0x700.
    list.SetColOutlineLevel(0, 1, 9);
    EXPECT_EQ(list.GetColOptions(1) & TColOptions::OutlineMask, 0x100);
    EXPECT_EQ(list.MaxOutlineLevel(), 1);
    // Columns count from zero, so a last used column of 20 makes 21.
    EXPECT_EQ(list.GetColCount(), 21);

    std::vector<TColumnBlock> blocks;
    // The bounds are zero-based and inclusive, but the blocks number columns from one: the run at
    // 3 comes back as 4 and the run at 10 as 11. The runs at 0 to 1 and from 11 on fall outside.
    list.GetColumnBlocks(2, 10, blocks);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front().FirstCol, 4);
    EXPECT_EQ(blocks.back().FirstCol, 11);

    // Inserting a two-column range once at column 0 moves everything right by two, so the column 3
    // shown earlier, with options 2, is now column 5.
    list.InsertColumns(TXlsCellRange::Create(0, 0, 0, 1), 1, nullptr);
    EXPECT_EQ(list.FindRun(5)->Options, 2);
    EXPECT_ENGINE_ERROR(list.InsertColumns(TXlsCellRange::Create(0, 16000, 0, 16383), 1, nullptr),
                        TEngineError::TooManyColumns);
}

TEST(ColInfoListTest, ColInfoRecordsLoadAndClip) {
    TColInfoList list(nullptr, true);
    // Builds a 12-byte column record with low bytes first. Format and options are written as a
    // single byte, so callers must keep both below 256.
    auto record = [](int first, int last, int width, int xf, int options) {
        TBytes body{static_cast<uint8_t>(first),
                    static_cast<uint8_t>(first >> 8),
                    static_cast<uint8_t>(last),
                    static_cast<uint8_t>(last >> 8),
                    static_cast<uint8_t>(width),
                    static_cast<uint8_t>(width >> 8),
                    static_cast<uint8_t>(xf),
                    0,
                    static_cast<uint8_t>(options),
                    0,
                    0,
                    0};
        return TxBaseRecord(0x7D, body);
    };
    list.LoadColInfo(record(10, 255, 3000, 15, 2), nullptr);
    ASSERT_EQ(list.GetCount(), 1);
    // A last column of 255 is taken as the end of the sheet and stretched to MaxColCount().
    EXPECT_EQ(list.GetItem(0).Last, MaxColCount());
    list.LoadColInfo(record(7, 6, 3000, 15, 2), nullptr); // first after last: dropped
    EXPECT_EQ(list.GetCount(), 1);
    list.LoadColInfo(record(2, 4, 1000, 15, 2), nullptr);
    // The run that reaches the end of the sheet is not counted, otherwise the result would be the
    // full sheet width. Only 2 to 4 counts, giving 5, and the format of the long run is read
    // through GetTrailingXF().
    EXPECT_EQ(list.GetColCount(), 5);
    EXPECT_EQ(list.GetTrailingXF(), 15);
    // Three bytes cannot hold the fixed fields, so the load must fail before reading past the
    // body.
    EXPECT_ENGINE_ERROR(list.LoadColInfo(TxBaseRecord(0x7D, TBytes{1, 2, 3}), nullptr), TEngineError::FileInvalid);

    TSaveData saveData;
    // Maps every format index to 42, so a saved 42 proves that the run's own 15 went through the
    // map. The vector has to outlive saveData, which holds only its address.
    const std::vector<std::int32_t> map(100, 42);
    saveData.CellXFMap = &map;
    // The null range stands for the whole list.
    for (auto range : {TXlsCellRange::Create(0, 3, 0, 5), TXlsCellRange::CreateNull()}) {
        TMemoryDataStream stream;
        list.SaveToStream(stream, saveData, range);
        // The announced size has to match the bytes written exactly, for a partial range as well
        // as for the full list.
        EXPECT_EQ(list.TotalRangeSize(range), static_cast<int64_t>(stream.Bytes.size()));
        const auto records = SplitRecords(stream.Bytes);
        if (range.IsNull()) {
            // One leading record comes before the two runs, so the runs start at index 1.
            ASSERT_EQ(records.size(), 3u);
            // The shift binds tighter than the or, so this joins the low and high byte of the last
            // column. The stretched end is saved as 256, not as MaxColCount().
            EXPECT_EQ(records[2].Body[2] | records[2].Body[3] << 8, 256);
        } else {
            ASSERT_EQ(records.size(), 2u);
            // The run 2 to 4 is cut to its overlap with 3 to 5, giving 3 to 4, and the run from 10
            // on is left out.
            EXPECT_EQ(records[1].Body[0], 3);
            EXPECT_EQ(records[1].Body[2], 4);
            EXPECT_EQ(records[1].Body[6], 42);
        }
    }
}

// Measuring a font the engine does not know the size of goes through both events: the handlers
// see what is asked and what the platform gave, may change the request and may ask for another
// font, whose creation raises no events again.
TEST_F(UnitsTest, FontEventsSeeAndSteerTheFontsMeasured) {
    std::vector<std::u16string> seen;
    SetFontCreatingHandler([&](TFontCreatingEventArgs& e) {
        seen.push_back(u"creating " + e.Name);
        // The changed name replaces the request itself, so the created event that follows names
        // Arial as the requested font, not Missing.
        if (e.Name == u"Missing") e.Name = u"Arial";
    });
    SetFontCreatedHandler([&](TFontCreatedEventArgs& e) {
        seen.push_back(u"created " + e.ActualName + u" for " + e.RequestedName);
        if (e.ActualName == u"Wide") {
            // The replacement is made without events, so the log ends with the Wide entry and
            // shows no further line for Arial.
            e.CreateAnother = true;
            e.NewName = u"Arial";
            e.NewStyle = e.Style;
            e.NewSize = e.Size / 2;
        }
    });
    const int arial15 = ExcelMetrics::DefaultRowHeightForFont(Font(u"Arial", 300));
    EXPECT_EQ(ExcelMetrics::DefaultRowHeightForFont(Font(u"Missing", 300)), arial15);
    // Asked again at half the size.
    EXPECT_LT(ExcelMetrics::DefaultRowHeightForFont(Font(u"Wide", 300)), arial15);
    SetFontCreatingHandler({});
    SetFontCreatedHandler({});
    // Uses a size not measured above, so a height remembered from an earlier call could not hide
    // an event that is still being raised.
    ExcelMetrics::DefaultRowHeightForFont(Font(u"Arial", 320));
    EXPECT_EQ(seen,
              (std::vector<std::u16string>{u"creating Arial", u"created Arial for Arial", u"creating Missing",
                                           u"created Arial for Arial", u"creating Wide", u"created Wide for Wide"}));
}

// A font the platform refuses is made directly: only the creating event is raised for it.
TEST(GraphicsFactoryTest, DirectFontsRaiseOnlyTheCreatingEvent) {
    class TRefusing : public TFixedMetricGraphicsFactory {
    public:
        std::unique_ptr<TUIFont> CreateFont(std::u16string_view, std::uint32_t, double) override {
            throw Exception(TEngineError::GraphicsFactoryMissing);
        }
        std::unique_ptr<TUIFont> CreateFontDirect(std::u16string_view name, std::uint32_t style, double size) override {
            // The qualified call goes straight to the base class; an unqualified one would reach
            // the override above and throw.
            return TFixedMetricGraphicsFactory::CreateFont(name, style, size);
        }
    };
    SetCurrentGraphicsFactory(std::make_unique<TRefusing>());
    int creating = 0, created = 0;
    SetFontCreatingHandler([&](TFontCreatingEventArgs& e) {
        ++creating;
        // The request is for 10 points, so a final size of 20 shows that the direct path also uses
        // what the handler changed.
        e.Size = 20;
    });
    SetFontCreatedHandler([&](TFontCreatedEventArgs&) { ++created; });
    const auto font = CreateUIFontWithFallback(u"Arial", 0, 10);
    SetFontCreatingHandler({});
    SetFontCreatedHandler({});
    SetCurrentGraphicsFactory(nullptr);
    // The font is read after its factory has been replaced, so it must stay usable without it.
    EXPECT_EQ(font->SizeInPoints(), 20);
    EXPECT_EQ(creating, 2) << "once for the refused font, once for the direct one";
    EXPECT_EQ(created, 0);
}

// Text measured and drawn keeps the underline's kind: the accounting kinds draw as their plain
// ones, and a font made back from the measured one has the same single or double underline.
TEST(ExcelMetricsTest, UnderlineKindsMapToTheMeasuredStyle) {
    // Kind and Style go in, Measured is the combined flag set expected in between, and Back is the
    // underline after the return trip. The accounting kinds cannot be recovered, so there Back
    // differs from Kind.
    struct TCase {
        TDvrUnderline Kind;
        std::uint16_t Style;
        std::uint32_t Measured;
        TDvrUnderline Back;
    };
    const TCase cases[] = {
        {TDvrUnderline::None, 0, 0, TDvrUnderline::None},
        {TDvrUnderline::Single, 0, TUIFontStyle::Underline, TDvrUnderline::Single},
        {TDvrUnderline::Double, 0, TUIFontStyle::DoubleUnderline, TDvrUnderline::Double},
        {TDvrUnderline::SingleAccounting, 0, TUIFontStyle::Underline, TDvrUnderline::Single},
        {TDvrUnderline::DoubleAccounting, TDvrFontStyle::StrikeOut,
         TUIFontStyle::DoubleUnderline | TUIFontStyle::Strikeout, TDvrUnderline::Double},
    };
    TFixedMetricGraphicsFactory factory;
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Kind));
        TDvrFont font = Font(u"Arial", 200, c.Style);
        font.Underline = c.Kind;
        // Starts at a value no case expects, so the None case proves that the call overwrites the
        // style instead of adding bits to it.
        std::uint32_t style = 99;
        ExcelMetrics::UnderlineAndStrikeStyle(font, style);
        EXPECT_EQ(style, c.Measured);
        TDvrFont back;
        // The font itself is made with style 0, so the underline and strikeout found in back can
        // only come from the style passed beside it.
        ExcelMetrics::DvrFontFromUIFont(*factory.CreateFont(u"Arial", 0, 10), TExcelColor(), style, 1, back);
        EXPECT_EQ(back.Underline, c.Back);
        EXPECT_EQ(back.Style, c.Style);
    }
}
