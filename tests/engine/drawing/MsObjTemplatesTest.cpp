// OBJ records of the objects the engine creates: their flags, ids and the
// values of form controls.
#include <gtest/gtest.h>

#include "engine/drawing/MsObj.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/xlsx/PackageReader.h"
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

namespace {

// A picture OBJ with the picture options and a picture formula of the tokens (none: no formula);
// a control's formula is followed by an empty key and two empty formulas.
std::unique_ptr<TMsObj> PictureObj(std::uint16_t pioFlags, const TBytes& tokens) {
    TBytes body = {0x15, 0x00, 0x12, 0x00, 0x08, 0x00, 0x01, 0x00, 0x11, 0x60};
    body.resize(22, 0);
    body.insert(body.end(), {0x08, 0x00, 0x02, 0x00, static_cast<std::uint8_t>(pioFlags),
                             static_cast<std::uint8_t>(pioFlags >> 8)});
    if (!tokens.empty()) {
        TBytes formula = {
            static_cast<std::uint8_t>(6 + tokens.size()), 0, static_cast<std::uint8_t>(tokens.size()), 0, 0, 0, 0, 0};
        formula.insert(formula.end(), tokens.begin(), tokens.end());
        // An embedding formula is followed by the object's position in its stream.
        if (tokens[0] == 0x02) formula.insert(formula.end(), {0, 0, 0, 0});
        if (pioFlags & 0x10) formula.insert(formula.end(), {0, 0, 0, 0, 0, 0, 0, 0});
        body.insert(body.end(), {0x09, 0x00, static_cast<std::uint8_t>(formula.size()), 0x00});
        body.insert(body.end(), formula.begin(), formula.end());
    }
    body.insert(body.end(), {0, 0, 0, 0});
    static TFunctionCache cache;
    return TMsObj::CreateFromRecord(TObjRecord::Create(body, &cache, nullptr));
}

} // namespace

// What a picture object is, from its picture options and picture formula.
TEST(MsObjTemplates, PictureObjectKinds) {
    const TBytes cell = {0x24, 1, 0, 2, 0};      // a cell reference
    const TBytes embedding = {0x02, 0, 0, 0, 0}; // an embedded object's table
    struct TCase {
        std::uint16_t Flags;
        TBytes Tokens;
        bool Parts;
        bool Control, ActiveX, Linked, Ole, AutoPict;
    };
    const TCase cases[] = {
        {0x0001, {}, false, false, false, false, false, true},        // a plain picture
        {0x0000, cell, false, false, false, true, false, false},      // a linked picture
        {0x0002, cell, false, false, false, false, true, false},      // a DDE link
        {0x0001, embedding, false, false, false, false, false, true}, // embedded, parts not kept
        {0x0009, embedding, true, false, false, false, true, true},   // embedded with parts, as icon
        {0x0010, embedding, false, true, false, false, false, false}, // a control without parts
        {0x0010, embedding, true, true, true, false, false, false},   // an ActiveX control
    };
    for (const TCase& c : cases) {
        auto obj = PictureObj(c.Flags, c.Tokens);
        if (c.Parts) obj->SetParts(std::make_shared<TPartsAndRelationships>());
        SCOPED_TRACE(::testing::Message() << std::hex << c.Flags << " " << c.Tokens.size() << " " << c.Parts);
        EXPECT_EQ(obj->IsControlFlag(), c.Control);
        EXPECT_EQ(obj->IsActiveX(), c.ActiveX);
        EXPECT_EQ(obj->IsLinkedPicture(), c.Linked);
        EXPECT_EQ(obj->IsOleObject(), c.Ole);
        EXPECT_EQ(obj->GetAutoPict(), c.AutoPict);
        EXPECT_EQ(obj->GetIsIcon(), (c.Flags & 8) != 0);
        EXPECT_EQ(obj->GetIsDde(), (c.Flags & 2) != 0);
        EXPECT_EQ(obj->HasLegacyForm(), c.ActiveX || c.Linked || c.Ole);
    }
    // An object that only DrawingML holds does not print.
    auto slicer = PictureObj(1, {});
    EXPECT_TRUE(slicer->GetPrint());
    slicer->SetExtension(std::make_unique<TXlsxObjectExtension>(u"<x/>", 2));
    EXPECT_TRUE(slicer->HasRawGraphicData());
    EXPECT_FALSE(slicer->GetPrint());
    EXPECT_FALSE(slicer->IsWebExtension());
}
