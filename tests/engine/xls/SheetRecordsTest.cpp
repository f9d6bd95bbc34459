/*
 * Takes a sheet's tab colour through reading, saving and reading again, first as a palette index
 * from a short body and then as a full colour.
 */
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/model/SheetExtRecord.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;
using sorvelin::engine::test::TMemoryDataStream;

TEST(SheetRecords, TabColour) {
    TBytes shortExt(20, 0);
    // The colour index; the 20-byte body ends before the later fields, which then take their
    // defaults.
    shortExt[16] = 10;
    auto ext = TSheetExtRecord::CreateFromBody(shortExt);
    EXPECT_EQ(ext->GetColor().ColorType, TColorType::Indexed);
    EXPECT_EQ(ext->CondFmtCalc, 1);
    EXPECT_EQ(ext->NotPublished, 0);
    TMemoryDataStream saved;
    ext->SaveToStream(saved, TSaveData(), 0);
    // Saving always writes the long form, here 4 header and 40 body bytes.
    EXPECT_EQ(saved.Bytes.size(), 44u);
    EXPECT_EQ(static_cast<std::int32_t>(saved.Bytes.size()), ext->TotalSize());

    ext->SetColor(TExcelColor::FromArgbValue(0xFF112233));
    TMemoryDataStream rgb;
    ext->SaveToStream(rgb, TSaveData(), 0);
    // Type 2 marks a full colour, stored from body offset 28 as red, green, blue, alpha.
    EXPECT_EQ(rgb.Bytes[4 + 24], 2);
    EXPECT_EQ(TBytes(rgb.Bytes.begin() + 4 + 28, rgb.Bytes.begin() + 4 + 32), (TBytes{0x11, 0x22, 0x33, 0xFF}));
    // Read back, the full colour wins when both indexes agree.
    const auto back = TSheetExtRecord::CreateFromBody(TBytes(rgb.Bytes.begin() + 4, rgb.Bytes.end()));
    EXPECT_EQ(back->GetColor().ColorType, TColorType::RGB);
    EXPECT_EQ(back->GetColor().RGB & 0xFFFFFF, 0x112233);
    EXPECT_ENGINE_ERROR(TSheetExtRecord::CreateFromBody(TBytes(12, 0)), TEngineError::FileInvalid);
}
