// Shape records: the shape types the format lacks are written as their nearest
// relative and kept in memory; a drawing has one solver container.
#include <gtest/gtest.h>

#include "engine/drawing/DrawingRecords.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/foundation/DevuRerException.h"
#include "tests/support/EscherBytes.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;

namespace {

// The record goes out with an empty break list, so the result is just the record's 8-byte header
// and its 8-byte body: shape id in bytes 8 to 11, flags in bytes 12 to 15.
std::vector<std::uint8_t> Written(TEscherSpRecord& sp) {
    test::TMemoryDataStream out;
    TBreakList breaks({}, 0);
    sp.SaveToStream(out, TSaveData(), breaks);
    return out.Bytes;
}

} // namespace

TEST(EscherShapeRecords, ModelShapeTypesAreWrittenAsOfficeArtTypes) {
    struct Case {
        std::int32_t Type;
        std::int32_t Written;
        std::uint32_t Flags;
    };
    // 1047 becomes 8 and also gains 0x80, the vertical flip bit, so 0xA00 turns into 0xA80. Type 5
    // is the control case, which must pass through unchanged.
    const Case cases[] = {{1047, 8, 0xA80}, {1021, 13, 0xA00}, {1030, 0, 0xA00}, {5, 5, 0xA00}};
    for (const Case& c : cases) {
        // The type sits above the 4-bit version in the header word: 1047 gives 0x4172 in memory,
        // and 0x0082 once written as type 8.
        auto sp = TEscherSpRecord::CreateNew((c.Type << 4) | 2, false, true, true, false, false, false, nullptr,
                                             nullptr, nullptr, 1025);
        const std::vector<std::uint8_t> bytes = Written(*sp);
        ASSERT_EQ(bytes.size(), 16u);
        EXPECT_EQ((bytes[0] | (bytes[1] << 8)) >> 4, c.Written) << c.Type;
        EXPECT_EQ(bytes[0] & 0xF, 2);
        EXPECT_EQ(bytes[12] | (bytes[13] << 8), static_cast<int>(c.Flags)) << c.Type;
        // The record in memory is unchanged.
        EXPECT_EQ(sp->GetShapeType(), c.Type);
        EXPECT_EQ(sp->GetFlags(), 0xA00u);
        EXPECT_EQ(sp->GetShapeId(), 1025);
    }
}

TEST(EscherShapeRecords, OneSolverContainerPerDrawingWithEvenRuleIds) {
    TEscherDwgCache cache;
    const TEscherRecordHeader header = MakeEscherHeader(0xF, EscherSolverContainerType, 0);
    TEscherSolverContainerRecord solver(header, nullptr, &cache, nullptr);
    EXPECT_EQ(cache.Solver, &solver);
    try {
        // The first container put itself into the cache when it was constructed, and finding that
        // slot taken is what makes this constructor throw.
        TEscherSolverContainerRecord second(header, nullptr, &cache, nullptr);
        FAIL();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::EscherDuplicatedSolver);
    }
    // Ids start at 2 and go up by 2. Raising the maximum to 10 makes the next one 12, not 6.
    EXPECT_EQ(solver.NewRuleId(), 2);
    EXPECT_EQ(solver.NewRuleId(), 4);
    solver.UpdateMaxRuleId(10);
    EXPECT_EQ(solver.NewRuleId(), 12);
}

// The drawing data records read in the globals and in a sheet, with their CONTINUE chains.
TEST(EscherShapeRecords, DrawingDataRecordsByPlace) {
    // The chain is handed over as an lvalue, so each call builds a fresh one; the last check shows
    // it ending up in the record's Continue.
    auto record = [](std::int32_t id, bool inSheet) {
        std::unique_ptr<TContinueRecord> chain = std::make_unique<TContinueRecord>(0x3C, TBytes{1, 2});
        return CreateDrawingDataRecord(id, inSheet, chain, TBytes{0});
    };
    EXPECT_NE(dynamic_cast<THeaderImageGroupRecord*>(record(0x0866, false).get()), nullptr);
    EXPECT_NE(dynamic_cast<THeaderImageRecord*>(record(0x0866, true).get()), nullptr);
    EXPECT_NE(dynamic_cast<TDrawingGroupRecord*>(record(0x00EB, false).get()), nullptr);
    auto drawing = record(0x00EC, true);
    EXPECT_NE(dynamic_cast<TDrawingRecord*>(drawing.get()), nullptr);
    ASSERT_NE(drawing->Continue, nullptr);
    EXPECT_EQ(drawing->Continue->Data, (TBytes{1, 2}));
}
