// The chart substream as a record tree: how blocks nest, what a damaged block
// raises, how series find their parent series, and how a series leaves the chart.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <vector>

#include "engine/features/DvrChart.h"
#include "engine/formats/FontRecord.h"
#include "engine/formats/FormatRecord.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/InputLimits.h"
#include "engine/foundation/Utf16.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/MemoryDataStream.h"
#include "tests/support/MemoryRecordLoader.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One record before it is serialised. It holds no length because Stream takes that from Body, so a
// test can't state a size that disagrees with the payload.
struct Rec {
    std::uint16_t Id;
    Bytes Body;
};

// Lays the records end to end, each as a two-byte id, a two-byte body length and the body, low
// byte first. Window, with id 0x023E and ten bytes of body, starts 3E 02 0A 00. The length field
// has 16 bits, so a body must stay below 65536 bytes.
Bytes Stream(std::initializer_list<Rec> records) {
    Bytes out;
    for (const Rec& r : records) {
        out.push_back(static_cast<std::uint8_t>(r.Id));
        out.push_back(static_cast<std::uint8_t>(r.Id >> 8));
        out.push_back(static_cast<std::uint8_t>(r.Body.size()));
        out.push_back(static_cast<std::uint8_t>(r.Body.size() >> 8));
        out.insert(out.end(), r.Body.begin(), r.Body.end());
    }
    return out;
}

// BEGIN and END have empty bodies. Nesting comes from their order in the stream alone, and a block
// belongs to the record just before its BEGIN.
const Rec Begin{0x1033, {}};
const Rec End{0x1034, {}};
const Rec Eof{0x000A, {}};
const Rec Chart{0x1002, Bytes(16, 0)};
// A chart sheet is written with its PRINTSIZE (fit to page when the file gave none) and its UNITS.
const Rec PrintSize{0x0033, {3, 0}};
const Rec Units{0x1001, {0, 0}};
// A chart sheet's window, as one that read none gets it.
const Rec Window{0x023E, {0xB6, 0x04, 0, 0, 0, 0, 0x40, 0, 0, 0}};
Rec Series() {
    return {0x1003, Bytes(12, 0)};
}
// The number counts series from 1, so SerParent(1) names the chart's first series. Just the low
// byte is written, which limits it to 255.
Rec SerParent(std::uint16_t number) {
    return {0x104A, {static_cast<std::uint8_t>(number), 0}};
}
// The index goes in twice, as the words at offsets 2 and 4. A freshly built record has them equal,
// but they can part later: deleting a series changes the first and leaves the second.
Rec DataFormat(std::uint16_t index) {
    return {0x1006, {0xFF, 0xFF, static_cast<std::uint8_t>(index), 0, static_cast<std::uint8_t>(index), 0, 0, 0}};
}

// The chart is built with a pointer to Globals, so the order of the members matters: Chart is
// declared last and is therefore destroyed first, while the globals still exist.
struct Loaded {
    TWorkbookGlobals Globals;
    std::unique_ptr<TDvrChart> Chart;
};

// Loads a chart from bytes that start after the BOF, which is made here and handed over
// separately. The result lives on the heap so that the address of Globals, given to the chart,
// stays the same when the owner is passed around.
std::unique_ptr<Loaded> Load(const Bytes& bytes) {
    auto loaded = std::make_unique<Loaded>();
    loaded->Chart = std::make_unique<TDvrChart>(&loaded->Globals, false, false, NewSheetGuid(), false);
    TMemoryRecordLoader loader(bytes);
    loaded->Chart->LoadFromStream(loader, TRecordPtr(CreateSheetBOF(1).release()));
    return loaded;
}

// Saves the chart and returns what follows its BOF, so the result compares directly with a Stream
// that was given to Load. Each call also checks that TotalSize foretells exactly the number of
// bytes written.
Bytes Saved(TDvrChart& chart) {
    TMemoryDataStream out;
    chart.SaveToStream(out, TSaveData());
    EXPECT_EQ(chart.TotalSize(), static_cast<std::int64_t>(out.Bytes.size()));
    // The BOF takes its four header bytes plus its body, whose length is read from the low length
    // byte at offset 2. This holds while that body is shorter than 256 bytes.
    const std::size_t bof = 4 + static_cast<std::size_t>(out.Bytes[2]);
    return Bytes(out.Bytes.begin() + static_cast<std::ptrdiff_t>(bof), out.Bytes.end());
}

// Turns the outcome of a load into a value that a table of cases can compare: the engine's error
// code, or nullopt when the load succeeds. An exception of another type passes through and fails
// the test.
std::optional<TEngineError> LoadError(const Bytes& bytes) {
    try {
        Load(bytes);
    } catch (const EDevuRerException& e) {
        return e.Error();
    }
    return std::nullopt;
}

TEST(ChartRecords, UnknownRecordsAndNestedBlocksWriteBackAsRead) {
    // An unknown chart record owning a block, a record below 0x1001 inside one, and
    // records of the sheet around the chart block.
    const Bytes bytes = Stream({{0x0014, {1, 2}},
                                PrintSize,
                                {0x1001, {0, 0}},
                                Chart,
                                Begin,
                                {0x10FF, {9, 9, 9}},
                                Begin,
                                {0x0866, {1}},
                                End,
                                End,
                                {0x0200, Bytes(14, 0)},
                                Window,
                                Eof});
    auto loaded = Load(bytes);
    // Cached series values get the three SIINDEX records a chart's cache holds.
    EXPECT_EQ(Saved(*loaded->Chart), Stream({{0x0014, {1, 2}},
                                             PrintSize,
                                             {0x1001, {0, 0}},
                                             Chart,
                                             Begin,
                                             {0x10FF, {9, 9, 9}},
                                             Begin,
                                             {0x0866, {1}},
                                             End,
                                             End,
                                             {0x0200, Bytes(14, 0)},
                                             {0x1065, {1, 0}},
                                             {0x1065, {2, 0}},
                                             {0x1065, {3, 0}},
                                             Window,
                                             Eof}));
    // The tree holds the chart block alone. The records before and after it are saved from
    // elsewhere, so the one top item is Chart, and BEGIN and END count among its children.
    TChartRecordList& top = loaded->Chart->ChartDef().Records();
    ASSERT_EQ(top.Count(), 1);
    ASSERT_NE(top.Item(0).Children(), nullptr);
    EXPECT_EQ(top.Item(0).Children()->Count(), 3); // BEGIN, the record with its block, END
}

TEST(ChartRecords, LineAndChartFormatsAreNormalisedWhenRead) {
    // LineFormat: automatic colour flag set, index not 77; ChartFormat: a rectangle and high bits.
    const Bytes bytes = Stream({PrintSize,
                                Units,
                                Chart,
                                Begin,
                                {0x1007, {1, 2, 3, 0, 0, 0, 0, 0, 0x08, 0, 5, 0}},
                                {0x1014, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xFF, 0xFF, 3, 0}},
                                {0x1007, {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 77, 0}},
                                End,
                                Window,
                                Eof});
    auto loaded = Load(bytes);
    // The first line format already has flag 0x08, so its index 5 becomes 77. The second has index
    // 77 but flags 0x01, so it gains 0x08 and becomes 0x09. In the chart format the sixteen
    // rectangle bytes are cleared and the flags 0xFFFF shrink to 0x0001, while the last word, 3,
    // is kept.
    const Bytes expected = Stream({PrintSize,
                                   Units,
                                   Chart,
                                   Begin,
                                   {0x1007, {1, 2, 3, 0, 0, 0, 0, 0, 0x08, 0, 77, 0}},
                                   {0x1014, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 3, 0}},
                                   {0x1007, {0, 0, 0, 0, 0, 0, 0, 0, 0x09, 0, 77, 0}},
                                   End,
                                   Window,
                                   Eof});
    EXPECT_EQ(Saved(*loaded->Chart), expected);
}

// A chart block holding `depth` blocks, each in the one before (a series owns each).
Bytes NestedBlocks(std::int32_t depth) {
    Bytes out = Stream({Chart, Begin});
    // Counting starts at 1 because the chart's own block is the first level. A depth of 3 gives
    // the chart and two series, closed by three ENDs.
    for (std::int32_t i = 1; i < depth; ++i) {
        const Bytes level = Stream({Series(), Begin});
        out.insert(out.end(), level.begin(), level.end());
    }
    for (std::int32_t i = 0; i < depth; ++i) {
        const Bytes level = Stream({End});
        out.insert(out.end(), level.begin(), level.end());
    }
    const Bytes eof = Stream({Eof});
    out.insert(out.end(), eof.begin(), eof.end());
    return out;
}

TEST(ChartRecords, DamagedBlocksRaiseTheirErrors) {
    // A case whose Error is nullopt must load without raising anything.
    struct Case {
        const char* What;
        Bytes Stream;
        std::optional<TEngineError> Error;
    };
    const Case cases[] = {
        {"END too many", Stream({Chart, Begin, Begin, End, End, End, Eof}), TEngineError::FileInvalid},
        {"END before any BEGIN", Stream({Chart, End, Eof}), TEngineError::FileInvalid},
        {"BEGIN after a record below 0x1001", Stream({Chart, Begin, {0x0866, {}}, Begin, End, End, Eof}),
         TEngineError::InvalidChart},
        {"substream ends inside the block", Stream({Chart, Begin, Series(), Eof}), TEngineError::FileInvalid},
        {"stream ends inside the block", Stream({Chart, Begin, Series()}), TEngineError::FileInvalid},
        // Everything that walks the tree recurses into it: a file nesting deeper than any chart is damaged.
        {"blocks nested past the bound", NestedBlocks(MaxFileNestingDepth() + 1), TEngineError::FileInvalid},
        {"blocks nested to the bound", NestedBlocks(MaxFileNestingDepth()), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadError(c.Stream), c.Error) << c.What;
    // The table above already requires this stream to raise; here it is loaded again to check the
    // text that goes with the code.
    try {
        Load(Stream({Chart, Begin, {0x0866, {}}, Begin, End, End, Eof}));
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::InvalidChart);
        EXPECT_EQ(ToUtf8(e.Message()), "The file contains a chart that is invalid.");
    }
}

TEST(ChartRecords, SeriesNamingAParentMoveIntoItsChildSeries) {
    // Series 3 names series 1; series 4 names a series beyond the chart's.
    Bytes bytes =
        Stream({Chart,    Begin, Series(),     Begin, DataFormat(0), End,   Series(),     Begin, DataFormat(1), End,
                Series(), Begin, SerParent(1), End,   Series(),      Begin, SerParent(9), End,   End,           Eof});
    auto loaded = Load(bytes);
    TChartCache& cache = loaded->Chart->ChartDef().Cache();
    // Four series are read and three stay in the list. The third has moved under Series[0], since
    // parent number 1 means index 0. The fourth finds no series 9, so it keeps its place and its
    // number and ends up at index 2.
    ASSERT_EQ(cache.Series.size(), 3u);
    ASSERT_EQ(cache.Series[0]->ChildSeries.size(), 1u);
    EXPECT_EQ(cache.Series[0]->ChildSeries[0]->ParentNumber(), 1);
    EXPECT_EQ(cache.Series[2]->ParentNumber(), 9);
}

// The linked text carries the series index as the second word of its 0x1027 record, here 1.
// Deleting that series must remove the text together with its whole block, or it would point at
// the series that takes over the index.
TEST(ChartRecords, DeletingASeriesTakesItsLinkedTextAndRenumbersTheRest) {
    const Rec linkedText{0x1025, Bytes(32, 0)};
    const Bytes bytes = Stream({PrintSize,
                                Units,
                                Chart,
                                Begin,
                                Series(),
                                Begin,
                                DataFormat(0),
                                End,
                                Series(),
                                Begin,
                                DataFormat(1),
                                End,
                                Series(),
                                Begin,
                                DataFormat(2),
                                End,
                                linkedText,
                                Begin,
                                {0x1027, {4, 0, 1, 0, 0, 0}},
                                End,
                                End,
                                Window,
                                Eof});
    auto loaded = Load(bytes);
    TChartDef& def = loaded->Chart->ChartDef();
    // The index counts from 0, so this removes the middle series.
    def.DeleteSeries(1);
    EXPECT_EQ(def.Cache().Series.size(), 2u);
    // The last series moves from index 2 to 1. In its data format the word at offset 2 follows,
    // while the word at offset 4 still says 2.
    const Bytes expected = Stream({PrintSize,
                                   Units,
                                   Chart,
                                   Begin,
                                   Series(),
                                   Begin,
                                   DataFormat(0),
                                   End,
                                   Series(),
                                   Begin,
                                   {0x1006, {0xFF, 0xFF, 1, 0, 2, 0, 0, 0}},
                                   End,
                                   End,
                                   Window,
                                   Eof});
    EXPECT_EQ(Saved(*loaded->Chart), expected);
    // A new series goes after the last one.
    def.AddSeries(std::make_unique<TChartSeriesRecord>(0x1003, Bytes(12, 1)));
    EXPECT_EQ(def.Cache().Series.size(), 3u);
    // Item 0 is BEGIN and items 1 and 2 are the remaining series, whose blocks hang below them and
    // take no place here. The body of ones tells the new series from the others, which are all
    // zeros.
    EXPECT_EQ(def.ChartRecord()->Children()->Item(3).Data, Bytes(12, 1));
}

// Font and format numbers are positions in one workbook's own lists, so a copied chart can't just
// keep them. The test looks the copied numbers up in the destination and compares the name and
// format string found there.
TEST(ChartRecords, ACopyIntoAnotherWorkbookNamesItsFontsAndFormatsThere) {
    TWorkbookGlobals source, dest;
    TDvrFont font = TDvrFont::InitDefault();
    font.Name = u"Chart Font";
    font.Size20 = 260;
    const std::int32_t fontIndex = source.GetFonts().AddFont(font);
    const std::int32_t formatIndex = source.GetFormats().AddFormat(u"0.000");
    // A text's font and an axis' number format, and the same format linked by a series definition.
    auto word = [](std::int32_t v) { return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; };
    // The format number follows four fixed bytes, which is why the copy is later read with
    // GetWord(4).
    Bytes ai{1, 2, 1, 0};
    const Bytes format = word(formatIndex);
    ai.insert(ai.end(), format.begin(), format.end());
    ai.insert(ai.end(), {0, 0});
    const Bytes bytes =
        Stream({Chart, Begin, {0x1026, word(fontIndex)}, {0x104E, word(formatIndex)}, {0x1051, ai}, End, Eof});
    // Built here and not through Load, because the font and format must be in the workbook's lists
    // before the records that use their numbers are made.
    TDvrChart chart(&source, false, false, NewSheetGuid(), false);
    TMemoryRecordLoader loader(bytes);
    chart.LoadFromStream(loader, TRecordPtr(CreateSheetBOF(1).release()));
    TSheetInfo info(0, 0, 0, &source, &dest, nullptr, nullptr, false);
    std::unique_ptr<TChartDef> copy = chart.ChartDef().Clone(&info);
    // Item 0 is BEGIN, so the three records under test are items 1 to 3, in the order they were
    // written.
    const TChartRecordList& kids = *copy->ChartRecord()->Children();
    EXPECT_EQ(dest.GetFonts().GetFont(kids.Item(1).GetWord(0)).Name, u"Chart Font");
    EXPECT_EQ(dest.GetFormats().GetFormatString(kids.Item(2).GetWord(0)), u"0.000");
    EXPECT_EQ(dest.GetFormats().GetFormatString(kids.Item(3).GetWord(4)), u"0.000");
}

} // namespace
