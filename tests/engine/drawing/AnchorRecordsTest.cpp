// Office Art anchor records: reading, following inserted and deleted rows,
// fitting into the xls grid when written, child anchors, and the records and
// caches a drawing keeps beside them. The real path is an xls picture file
// LibreOffice wrote, changed and saved through the workbook object, and read
// back by LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/api/inside/XlsFileInside.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDggRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherRuleRecords.h"
#include "engine/drawing/EscherXlsxShapeRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/GraphicsFactory.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/XlsCellRange.h"
#include "engine/model/Sheet.h"
#include "engine/model/SheetList.h"
#include "engine/model/Workbook.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"
#include "tests/support/SavedFileCheck.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TempFolder;

namespace {

const sorvelin::testing::TFixtureFolder AnchorFixture("engine/drawing");

// An anchor record of a drawing of its own, 0-based rows and columns.
std::unique_ptr<TEscherImageAnchorRecord> Anchor(TEscherDwgCache& cache, std::int32_t flags, std::int32_t row1,
                                                 std::int32_t row2, std::int32_t col1 = 1, std::int32_t col2 = 2) {
    // Flags 0 and 2 become the type of the same number; any other value, 1 included, becomes 3.
    const std::int32_t type = flags == 0 ? 0 : flags == 2 ? 2 : 3;
    // The top offset is fixed at 100, the bottom one at 50 and both column offsets at 0, so the
    // 100 expected for Dy1 in the tests comes from here. The record is handed a pointer to the
    // cache, and callers declare the cache before the record, so it outlives it.
    return TEscherImageAnchorRecord::CreateFromAnchor(
        TClientAnchor::Create(type, row1, 100, col1, 0, row2, 50, col2, 0), &cache, nullptr, false, false, nullptr,
        nullptr);
}

// Decimal bytes, each followed by a space, so an expected string must end in a space too.
std::string AnchorBytes(const TEscherBaseClientAnchorRecord& record) {
    std::string out;
    for (std::uint8_t b : record.GetAnchorBytes(nullptr))
        out += std::to_string(b) + " ";
    return out;
}

// LibreOffice's anchors of the saved file, "row1 col1 row2 col2" a line.
std::string AnchorReadBack(const std::filesystem::path& file) {
    // The path is joined by literal concatenation, which compiles only while SORVELIN_SOURCE_DIR
    // is a string literal.
    return sorvelin::testing::RunProgram(
        {sorvelin::testing::kPython3, SORVELIN_SOURCE_DIR "/tests/engine/drawing/anchor_read_back.py", file.string()});
}

// The drawing of the first sheet; GetItem counts from 0. The cast gives null for a missing drawing
// as well as for one of another type, and the throw then ends the test with a message instead of a
// null access. The reference is into the workbook, so the file must stay alive while it is used.
TDrawing& AnchorDrawingOf(TXlsFile& file) {
    auto* drawing =
        dynamic_cast<TDrawing*>(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(0).Drawing());
    if (!drawing) throw std::runtime_error("no drawing");
    return *drawing;
}

// Cell sizes measured with the fixed test metrics.
struct TMetricsScope {
    // The factory is shared by the whole process, so a scope must stand before the first
    // measurement. Its end sets null rather than the factory found at the start, so a scope nested
    // in another would end the outer one's metrics too.
    TMetricsScope() { SetCurrentGraphicsFactory(std::make_unique<TFixedMetricGraphicsFactory>()); }
    ~TMetricsScope() { SetCurrentGraphicsFactory(nullptr); }
};

} // namespace

TEST(AnchorRecords, ReadFieldsClampOffsetsAndKeepChartCoordinatesSigned) {
    TEscherDwgCache cache;
    TEscherImageAnchorRecord record(MakeEscherHeader(0, EscherClientAnchorType, 18), false, nullptr, &cache, nullptr);
    // dxL 2000 is above its maximum; the body arrives in two chunks that split no field.
    const std::vector<std::uint8_t> first = {0, 0, 1, 0, 0xD0, 0x07, 5, 0, 10, 0};
    // With the first chunk this makes 18 bytes, the length in the header: nine little-endian
    // words. They are the flags, then column, dx, row and dy of the top left corner, then the same
    // four for the bottom right.
    const std::vector<std::uint8_t> second = {2, 0, 0, 4, 8, 0, 0xFF, 0};
    record.Load(first);
    // The loaded size is reported by the caller after each Load; that is how the second chunk
    // comes to continue at byte 10 instead of starting over.
    record.AddLoadedDataSize(static_cast<std::int64_t>(first.size()));
    record.Load(second);
    record.AddLoadedDataSize(static_cast<std::int64_t>(second.size()));
    const TClientAnchor anchor = record.GetAnchor();
    // 0xD0 0x07 is 2000 and is cut to 1024, while dx2, stored as exactly 1024, is at the limit and
    // stays.
    EXPECT_EQ(anchor.GetDx1(), 1024);
    EXPECT_EQ(anchor.Row1, 5);
    EXPECT_EQ(anchor.Col2, 2);
    EXPECT_EQ(anchor.GetDx2(), 1024);
    EXPECT_EQ(anchor.GetDy2(), 255);
    // Nothing here adds the record to the cache: being built with it is enough, and loading in two
    // chunks still counts it once.
    EXPECT_EQ(cache.Anchors.Count(), 1);

    // Chart coordinates outside 0..4000 are written at the edge with no offset.
    TEscherDwgCache chartCache;
    auto chart = TEscherImageAnchorRecord::CreateFromAnchor(
        TClientAnchor::CreateFull(true, 0, -50, 10, 4100, 20, 100, 30, 200, 40), &chartCache, nullptr, true, false,
        nullptr, nullptr);
    // Create takes rows before columns, the record stores columns first. Column 4100 becomes 4000
    // (160 + 15 * 256) and its offset 20 becomes 0; row -50 becomes 0 and loses its offset 10. The
    // second corner, 200/40 and 100/30, is in range and goes out unchanged.
    EXPECT_EQ(AnchorBytes(*chart), "0 0 160 15 0 0 0 0 0 0 200 0 40 0 100 0 30 0 ");
}

TEST(AnchorRecords, MoveAndResizeFollowsInsertedAndDeletedRows) {
    struct TCase {
        const char* Name;
        TXlsCellRange Range;
        std::int32_t RowCount;
        std::int32_t Row1, Row2, Row1After, Row2After, Dy1After;
    } cases[] = {
        {"insert above", TXlsCellRange::Create(2, 0, 4, MaxColIndex()), 1, 5, 8, 8, 11, 100},
        {"insert inside", TXlsCellRange::Create(6, 0, 8, MaxColIndex()), 1, 5, 8, 5, 11, 100},
        {"insert below", TXlsCellRange::Create(9, 0, 9, MaxColIndex()), 1, 5, 8, 5, 8, 100},
        {"delete over the top", TXlsCellRange::Create(1, 0, 3, MaxColIndex()), -1, 2, 8, 1, 5, 0},
    };
    for (const TCase& c : cases) {
        TEscherDwgCache cache;
        auto record = Anchor(cache, 0, c.Row1, c.Row2);
        // The call goes to the cache, which moves the anchors registered in it. The shift is the
        // height of the range times the count: rows 2 to 4 once move row 5 to 8. With -1 the rows
        // 1 to 3 go, so an anchor starting in row 2 is pulled to row 1 and ends at 8 - 3 = 5.
        cache.Anchors.ArrangeInsertRange(c.Range, c.RowCount, 0, nullptr, false);
        const TClientAnchor after = record->GetAnchor();
        EXPECT_EQ(after.Row1, c.Row1After) << c.Name;
        EXPECT_EQ(after.Row2, c.Row2After) << c.Name;
        // The offset into the top row survives a shift, but is 0 once that row itself is deleted,
        // as it has no row left to measure from.
        EXPECT_EQ(after.GetDy1(), c.Dy1After) << c.Name;
    }
}

TEST(AnchorRecords, FitInXlsLimitsAndTheXlsGrid) {
    TEscherDwgCache cache;
    // Without a sheet only the end moves to the last row.
    auto tall = Anchor(cache, 0, 60000, 70000);
    std::int32_t r1 = 60000, dy1 = 100, c1 = 1, dx1 = 0, r2 = 70000, dy2 = 50, c2 = 300, dx2 = 0;
    // The limits are applied to the variables passed by reference, not to the record, so column
    // 300 can be tried here although the record's own last column is 2. The end lands on the far
    // edge of the last cell: row 65535 with 255, column 255 with 1024.
    tall->FitInXlsLimits(nullptr, r1, dy1, c1, dx1, r2, dy2, c2, dx2);
    EXPECT_EQ(r2, 65535);
    EXPECT_EQ(dy2, 255);
    EXPECT_EQ(c2, 255);
    EXPECT_EQ(dx2, 1024);
    EXPECT_EQ(r1, 60000);
    EXPECT_NO_THROW(tall->GetAnchorBytes(nullptr));
    // The record keeps its own values.
    EXPECT_EQ(tall->GetAnchor().Row2, 70000);

    auto below = Anchor(cache, 0, 70000, 70010);
    try {
        // Here the start is past row 65535 as well, so with no sheet given moving the end is not
        // enough and writing throws, whereas the tall anchor above could be written.
        below->GetAnchorBytes(nullptr);
        FAIL() << "no error";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::TooManyRows);
    }
    // Column 256 passes as the first column; 257 does not.
    EXPECT_NO_THROW(Anchor(cache, 0, 1, 2, 256, 256)->GetAnchorBytes(nullptr));
    EXPECT_ENGINE_ERROR(Anchor(cache, 0, 1, 2, 257, 257)->GetAnchorBytes(nullptr), TEngineError::TooManyColumns);
}

TEST(AnchorRecords, ChildAnchorRotationAndGroupPatriarch) {
    TEscherDwgCache cache;
    auto child = TEscherChildAnchorRecord::CreateRotated(&cache, nullptr, 90, 100, 50, 0, 0, nullptr);
    // A box 100 wide and 50 high at the origin has its centre at (50, 25). Turned by 90 degrees it
    // is 50 wide and 100 high around that same centre: 25 to 75 across, -25 to 75 down.
    EXPECT_EQ(child->GetBounds(), (std::vector<std::int64_t>{25, -25, 75, 75}));
    std::vector<std::int64_t> out;
    // At 30 degrees width and height are not swapped, so the bounds come out as they are stored.
    child->ApplyRotation(30, &out);
    EXPECT_EQ(out, child->GetBounds());

    TEscherSpgrContainerRecord top(MakeEscherHeader(0xF, EscherSpgrContainerType, 0), nullptr, &cache, nullptr);
    TEscherSpgrContainerRecord inner(MakeEscherHeader(0xF, EscherSpgrContainerType, 0), &top, &cache, nullptr);
    // The inner container has a parent and does not replace the outer one as the patriarch.
    EXPECT_EQ(cache.Patriarch, &top);
}

TEST(OfficeArtRecords, DgRecordHandsOutShapeIdsAndRefusesASecondOne) {
    TEscherDwgGroupCache group;
    auto dgg = TEscherDggRecord::CreateNew(nullptr, &group);
    std::int32_t dgid = 0;
    std::int64_t first = 0;
    // Both arguments are filled in by the call, and the drawing record below has to be created
    // with this same pair.
    dgg->NewDrawing(dgid, first);
    ASSERT_EQ(first, 1024);
    TEscherDwgCache cache;
    auto dg = TEscherDgRecord::CreateNew(dgid, first, 0, nullptr, &cache, &group);
    EXPECT_EQ(dg->GetShapeCount(), 0u);
    // The last id reads 1025 before any shape exists, yet the first id handed out is still 1024,
    // the first of the drawing.
    EXPECT_EQ(dg->GetLastShapeId(), 1025u);
    EXPECT_EQ(dg->NewShapeId(), 1024);
    EXPECT_EQ(dg->NewShapeId(), 1025);
    EXPECT_EQ(dg->GetShapeCount(), 2u);
    try {
        // The cache already holds a drawing record, so the constructor itself throws.
        TEscherDgRecord second(MakeEscherHeader(0, TEscherDgRecord::RecType, 8), nullptr, &cache, &group);
        FAIL() << "no error";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::EscherDuplicatedDg);
    }
    // Locals are destroyed in reverse order, so dg goes while cache and group still exist, and
    // finds this flag already set.
    cache.TearingDown = true;
}

TEST(OfficeArtRecords, TertiaryOptionTableKeepsIdOrder) {
    auto record = TEscherXlsxShapeRecord::CreateWithHyperlinkHint(u"Go", nullptr, nullptr, nullptr);
    EXPECT_EQ(record->OptionCount(), 1);
    // 0xC38D is option 909 (0x38D) with the two top bits set. The length 6 counts bytes: two
    // UTF-16 letters and a closing zero.
    EXPECT_EQ(record->Data(), (std::vector<std::uint8_t>{0x8D, 0xC3, 6, 0, 0, 0, 'G', 0, 'o', 0, 0, 0}));
    EXPECT_EQ(record->GetHyperlinkHint(), u"Go");

    const std::vector<std::uint8_t> a = {1, 2}, b = {3};
    record->SetOption(900, &a, 0);
    record->SetOption(937, &b, 0);
    record->SetHyperlinkHint(u"");
    // 909 is the hint's own option. It is set last but has to be stored between 900 and 937.
    record->SetOption(909, &b, 1);
    const std::vector<std::uint8_t>& data = record->Data();
    ASSERT_EQ(record->OptionCount(), 3);
    // An entry takes 6 bytes, 2 for the id with its flags and 4 for the length or value, so byte 6
    // starts the second entry.
    EXPECT_EQ(data[6] | (data[7] << 8), 0xC000 | 909);
    // Complex data in entry order: 900's, 909's with its extra zero, 937's.
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 18, data.end()), (std::vector<std::uint8_t>{1, 2, 3, 0, 3}));
    // Three entries of 6 bytes and 2 + 2 + 1 bytes of complex data.
    EXPECT_EQ(record->GetTotalDataSize(), 23);

    // Ten bytes hold one entry and part of the next while the count still says three, so the
    // lookup must throw rather than read on.
    record->Data().resize(10); // entries that run past the body
    EXPECT_ENGINE_ERROR(record->GetHyperlinkHint(), TEngineError::EscherLoadError);
}

TEST(OfficeArtRecords, RulesHoldTheirShapesAndAnAlignRuleIsNotCopied) {
    TEscherConnectorRuleRecord connector(MakeEscherHeader(1, TEscherConnectorRuleRecord::RecType, 24), nullptr, nullptr,
                                         nullptr, true);
    connector.SetRuleId(2);
    connector.SetShapeIdAt(2, 1026);
    connector.SetSiteB(3);
    // Shape index 2 lies at byte 12, behind the 4-byte rule id and two 4-byte shape ids.
    EXPECT_EQ(connector.Data()[12] | (connector.Data()[13] << 8), 1026);
    EXPECT_EQ(connector.GetSiteB(), 3u);
    EXPECT_EQ(connector.GetShapeIdAt(3), 0u);

    TEscherAlignRuleRecord align(MakeEscherHeader(0, TEscherAlignRuleRecord::RecType, 0), nullptr, nullptr, nullptr);
    try {
        align.CopyTo(TEscherCopyContext{});
        FAIL() << "no error";
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::RecordNotImplemented);
        EXPECT_NE(std::string(e.what()).find("Align Rule"), std::string::npos);
    }
}

TEST(OfficeArtRecords, ShapeOptionValueKinds) {
    const TEscherSubRecordValue number = TEscherSubRecordValue::Number(7);
    EXPECT_EQ(number.GetNumber(), 7u);
    EXPECT_TRUE(TEscherSubRecordValue::EmptyBlip().IsEmptyBlip());
    try {
        number.GetBytes();
        FAIL() << "no error";
    } catch (const EDevuRerException& e) {
        // A value answers only for the kind it holds; the message names that kind.
        EXPECT_EQ(e.Error(), TEngineError::IncompatibleTypes);
        EXPECT_NE(std::string(e.what()).find("Number"), std::string::npos);
    }
}

// The anchors of an xls file follow rows inserted and deleted through the
// workbook object, and a picture pushed past the xls grid is saved moved up.
TEST(AnchorRecords, PicturesFollowRowsThroughOpenChangeAndSave) {
    // Must live through open, change and save: the height kept in the last case is measured with
    // these metrics.
    TMetricsScope metrics;
    SORVELIN_NEED_ORACLE("soffice-calc");
    TempFolder folder;
    const std::string original = AnchorReadBack(AnchorFixture("anchored.xls"));
    // LibreOffice's rows count from 0, the ranges below from 1. The second picture, in row 1, lies
    // above every change and so stays put in all cases.
    ASSERT_EQ(original, "19 1 23 2\n1 1 1 1\n");

    struct TCase {
        const char* Name;
        std::function<void(TXlsFile&)> Change;
        const char* Expected;
    } cases[] = {
        {"3 rows inserted between",
         [](TXlsFile& f) { f.InsertAndCopyRange(TXlsCellRange::Create(4, 1, 6, 1), 4, 1, 1, 2, 2, nullptr, 0, false); },
         "22 1 26 2\n1 1 1 1\n"},
        {"3 rows deleted between", [](TXlsFile& f) { f.DeleteRange(TXlsCellRange::Create(4, 1, 6, 1), 2); },
         "16 1 20 2\n1 1 1 1\n"},
        {"pushed past the xls grid",
         [](TXlsFile& f) {
             // One row inserted 65515 times takes the start from 19 to 65534, still in the grid,
             // but the end from 23 to 65538, past the last row 65535. With a sheet to measure, the
             // start moves up too.
             f.InsertAndCopyRange(TXlsCellRange::Create(4, 1, 4, 1), 4, 1, 65515, 2, 2, nullptr, 0, false);
         },
         // Rows 65534 to 65538 would pass the grid: the picture ends in its last row, as high as
         // before (80 pixels, four rows).
         "65532 1 65535 2\n1 1 1 1\n"},
    };
    std::int32_t n = 0;
    for (const TCase& c : cases) {
        // Each case opens the file afresh, so the changes do not add up.
        TXlsFile file;
        file.OpenFileDefault(ToUtf16(AnchorFixture("anchored.xls").string()));
        EXPECT_EQ(AnchorDrawingOf(file).Cache()->Anchors.Count(), 2);
        c.Change(file);
        const std::filesystem::path saved = folder.Path / ("saved" + std::to_string(++n) + ".xls");
        file.SaveFileDefault(ToUtf16(saved.string()));
        EXPECT_EQ(AnchorReadBack(saved), c.Expected) << c.Name;
    }
}

TEST(AnchorRecords, DrawingCachesOfALoadedFile) {
    TXlsFile file;
    file.OpenFileDefault(ToUtf16(AnchorFixture("objects.xls").string()));
    TEscherDwgCache& cache = *AnchorDrawingOf(file).Cache();
    EXPECT_NE(cache.Patriarch, nullptr);
    EXPECT_NE(cache.Dg, nullptr);
    // Without an object the loop below would pass having checked nothing.
    ASSERT_GT(cache.Objects.Count(), 0);
    for (std::int32_t i = 0; i < cache.Objects.Count(); ++i) {
        TEscherClientDataRecord* record = cache.Objects.GetItem(i);
        if (record->GetObjId() != 0) {
            // Getting back the very same record also shows that no two objects of the drawing
            // share an id.
            EXPECT_EQ(cache.Objects.FindByObjId(record->GetObjId()), record);
        }
    }
    EXPECT_EQ(cache.Objects.FindByObjId(99999), nullptr);
    // A copied sheet's drawing has caches of its own, a new drawing id and the same anchors.
    file.InsertAndCopySheets(1, 2, 1, nullptr);
    file.SetActiveSheetIndex(2);
    auto* copy =
        dynamic_cast<TDrawing*>(sorvelin::engine::TXlsFileInside::Workbook(file).Sheets().GetItem(1).Drawing());
    ASSERT_NE(copy, nullptr);
    // The copy went in at position 2, so the source is still the first sheet and the cache
    // reference taken before the copy is compared here.
    EXPECT_EQ(copy->Cache()->Anchors.Count(), cache.Anchors.Count());
    EXPECT_NE(copy->Cache()->Dg->DrawingId(), cache.Dg->DrawingId());
}
