// OBJ records of the objects the engine creates: their flags, ids and the
// values of form controls.
#include <gtest/gtest.h>

#include "engine/drawing/MsObj.h"
#include "engine/drawing/ObjRecord.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;

TEST(MsObjTemplates, FlagsIdsAndControlValues) {
    std::int32_t counter = 4;
    TMsObj::TObjectFlags flags;
    flags.Locked = true;
    flags.Print = true;
    flags.AutoFill = true;
    flags.AutoLine = false;
    auto checkBox = TMsObj::CreateCheckBox(counter, &flags);
    EXPECT_EQ(checkBox->GetFlags(), 0x0011);
    EXPECT_EQ(checkBox->GetId(), 5);
    EXPECT_EQ(checkBox->GetObjectType(), 11);
    EXPECT_TRUE(checkBox->IsFormControl());
    auto shape = TMsObj::CreateShape(counter, &flags, true);
    EXPECT_EQ(shape->GetFlags(), 0x2011);
    EXPECT_EQ(counter, 6);

    // A comment carries the fixed note GUID.
    auto comment = TMsObj::CreateComment(counter, nullptr, false);
    test::TMemoryDataStream out;
    comment->SaveToStream(out, TSaveData());
    EXPECT_EQ(static_cast<std::int64_t>(out.Bytes.size()), comment->TotalSize(nullptr));
    const TBytes guid = {0x00, 0x12, 0x23, 0x8C, 0x6C, 0x50, 0x8B, 0x4D,
                         0xA8, 0xC5, 0x7B, 0x64, 0xFF, 0xA8, 0xC5, 0xA3};
    ASSERT_GE(out.Bytes.size(), 4u + 22 + 4 + 16);
    EXPECT_EQ(TBytes(out.Bytes.begin() + 30, out.Bytes.begin() + 46), guid);

    // A stored state outside 0..2 reads as mixed.
    TxObjSubrecord* state = checkBox->ObjRecord()->FindRawSubrecord(TObjFt::CblsData);
    ASSERT_NE(state, nullptr);
    state->Bytes()[4] = 5;
    EXPECT_EQ(checkBox->GetCheckState(), 2);
    EXPECT_TRUE(checkBox->SetCheckState(1));
    EXPECT_FALSE(checkBox->SetCheckState(1));
    // The template's check box is flat.
    EXPECT_FALSE(checkBox->Get3D());
    checkBox->Set3D(true);
    EXPECT_TRUE(checkBox->Get3D());

    // Normalising a scroll bar: a minimum past 32767 becomes 0, the value is kept inside.
    auto scroll = TMsObj::CreateScrollBar(counter, nullptr);
    TxObjSubrecord* sbs = scroll->ObjRecord()->FindRawSubrecord(TObjFt::Sbs);
    ASSERT_NE(sbs, nullptr);
    sbs->Bytes()[10] = 0x40;
    sbs->Bytes()[11] = 0x9C; // 40000
    scroll->SetScrollValue(500);
    EXPECT_EQ(scroll->GetScrollValue(true, 0), 100);
    EXPECT_EQ(sbs->Bytes()[10] | (sbs->Bytes()[11] << 8), 0);
}
