// Shape option lists: defaults that remove, fixed point, boolean groups,
// texts in their encodings, byte arrays, checked setters, clone and equality.
#include <gtest/gtest.h>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ShapeOptionList.h"
#include "tests/support/EngineErrors.h"

namespace sorvelin::engine {
namespace {

using O = TShapeOption;

// Runs f and returns the code of an EDevuRerException it throws, or nullopt when it returns
// normally. Other exception types pass through to the calling test. The code comes back as a
// value, so a test can compare it or hand it to a predicate such as IsCoreError.
std::optional<TEngineError> CoreCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const EDevuRerException& e) {
        return e.Error();
    }
    return std::nullopt;
}

TEST(ShapeOption, NamesAndKinds) {
    EXPECT_EQ(ShapeOptionToString(O::fillColor), u"fillColor");
    EXPECT_EQ(ShapeOptionToString(static_cast<O>(1551)), u"lineBottomDashStyle");
    // An id without a name gives an empty text, not an error.
    EXPECT_EQ(ShapeOptionToString(static_cast<O>(5)), u"");
    // Numeric ids are cast so that values with no kind can be asked for too: 0, 5000 and -3 must
    // come out as Unknown.
    const std::pair<std::int32_t, TShapeOptionType> kinds[] = {
        {4, TShapeOptionType::FixedPoint},  {128, TShapeOptionType::Integer}, {385, TShapeOptionType::Enumeration},
        {898, TShapeOptionType::Hyperlink}, {127, TShapeOptionType::Boolean}, {896, TShapeOptionType::String},
        {325, TShapeOptionType::Array},     {260, TShapeOptionType::Blip},    {0, TShapeOptionType::Unknown},
        {5000, TShapeOptionType::Unknown},  {-3, TShapeOptionType::Unknown}};
    for (const auto& [id, kind] : kinds)
        EXPECT_EQ(GetShapeOptionType(static_cast<O>(id)), kind) << id;
    EXPECT_EQ(ShapeOptionValueTypeToString(TShapeOptionValueType::ImageByteArray), u"ImageByteArray");
}

TEST(ShapeOptionList, NumbersAndFixedPoint) {
    IShapeOptionList list = CreateShapeOptionList();
    list->SetNumber(O::fillColor, 0x123456, 0);
    EXPECT_EQ(list->GetNumber(O::fillColor, 5), 0x123456);
    // The last argument is the default. Storing a value equal to it removes the option, so the
    // next read falls back to its own default, 5, and no key is left.
    list->SetNumber(O::fillColor, 0, 0);
    EXPECT_EQ(list->GetNumber(O::fillColor, 5), 5);
    EXPECT_TRUE(list->GetKeys().empty());

    // The value is kept wider than 32 bits and narrowed on reading: 0xFFFFFFFF read as a signed
    // 32-bit number is -1.
    list->SetNumber(O::lineWidth, 0xFFFFFFFF, 0);
    EXPECT_EQ(list->GetNumberInt32(O::lineWidth, 0), -1);
    // fillOpacity is not set yet, so both reads return the caller's default unchanged, whether
    // unsigned or negative.
    EXPECT_EQ(list->GetNumberUInt(O::fillOpacity, 0xFFFFFFFFu), 0xFFFFFFFF);
    EXPECT_EQ(list->GetNumberInt(O::fillOpacity, -1), -1);

    // Fixed point keeps 16 fraction bits: 0.5 * 65536 = 32768, and below -1.5 * 65536 = -98304.
    // Storing 1.0 with a default of 1.0 removes the option, as with whole numbers.
    list->SetFixed(O::fillOpacity, 0.5, 1.0);
    EXPECT_EQ(list->GetValue(O::fillOpacity).GetNumber(), 32768);
    EXPECT_EQ(list->GetFixed(O::fillOpacity, 1.0), 0.5);
    list->SetFixed(O::fillOpacity, 1.0, 1.0);
    EXPECT_TRUE(list->GetValue(O::fillOpacity).IsEmpty());
    list->SetFixed(O::Rotation, -1.5, 0);
    EXPECT_EQ(list->GetValue(O::Rotation).GetNumber(), -98304);
    EXPECT_EQ(list->GetFixed(O::Rotation, 0), -1.5);
    EXPECT_ENGINE_ERROR(list->SetFixed(O::Rotation, 1e300, 0), TEngineError::RangeCheck);
    // A byte array read as a number gives the default, never the kind error.
    list->SetBytes(O::pVertices, {1, 2}, false);
    EXPECT_EQ(list->GetNumber(O::pVertices, 9), 9);
    // The value itself is strict about its kind, where the list's GetNumber falls back to the
    // default.
    EXPECT_EQ(CoreCode([&] { list->GetValue(O::pVertices).GetNumber(); }), TEngineError::IncompatibleTypes);
}

TEST(ShapeOptionList, BooleanGroups) {
    IShapeOptionList list = CreateShapeOptionList();
    list->SetBool(O::LockRotation, true);
    // LockRotation is bit 8 of the group 127; its use bit is 24.
    EXPECT_EQ(list->GetValue(O::fLockAgainstGrouping).GetNumber(), (1 << 8) | (1 << 24));
    EXPECT_TRUE(list->GetBool(O::LockRotation, false));
    // The use bit of this flag is not set in the group, so the caller's default decides, once true
    // and once false.
    EXPECT_TRUE(list->GetBool(O::fLockAspectRatio, true));
    EXPECT_FALSE(list->GetBool(O::fLockAspectRatio, false));
    // Setting false clears bit 8 but leaves use bit 24. That is how a stored false differs from a
    // flag never set, and why it wins over the default true.
    list->SetBool(O::LockRotation, false);
    EXPECT_EQ(list->GetValue(O::fLockAgainstGrouping).GetNumber(), 1 << 24);
    EXPECT_FALSE(list->GetBool(O::LockRotation, true));
    std::int32_t bit = -1;
    // A flag resolves to the option that stores its group and to its bit there; an option that is
    // not a flag is its own group with bit 0.
    EXPECT_EQ(TShapeOptionList::FindGroup(O::fFilled, bit), O::fNoFillHitTest);
    EXPECT_EQ(bit, 4);
    EXPECT_EQ(TShapeOptionList::FindGroup(O::fillColor, bit), O::fillColor);
    EXPECT_EQ(bit, 0);
    // Clearing a flag also clears the high half of a group read from a file.
    list->SetValue(O::fPrint, TShapeOptionValue::CreateNumber(std::int64_t(1) << 40 | 1 | 1 << 16));
    // Of the three bits stored, bit 0 is the flag and goes, bit 16 is its use bit and stays, and
    // bit 40 goes with the high half.
    list->SetGroupBool(O::fPrint, false, 0);
    EXPECT_EQ(list->GetValue(O::fPrint).GetNumber(), 1 << 16);
}

TEST(ShapeOptionList, TextsInTheirEncodings) {
    IShapeOptionList list = CreateShapeOptionList();
    list->SetString(O::wzName, u"Pic\u00e91");
    // wzName is UTF-16 with the low byte first and a two-byte terminator; gtextRTF below takes one
    // byte a character and wzEquationXML UTF-8, each ending in a single zero.
    EXPECT_EQ(list->GetBytes(O::wzName), (TBytes{'P', 0, 'i', 0, 'c', 0, 0xE9, 0, '1', 0, 0, 0}));
    EXPECT_EQ(list->GetString(O::wzName, u"x"), u"Pic\u00e91");
    list->SetString(O::gtextRTF, u"ab");
    EXPECT_EQ(list->GetBytes(O::gtextRTF), (TBytes{'a', 'b', 0}));
    EXPECT_EQ(list->GetString(O::gtextRTF, u""), u"ab");
    list->SetString(O::wzEquationXML, u"\u00e9");
    EXPECT_EQ(list->GetBytes(O::wzEquationXML), (TBytes{0xC3, 0xA9, 0}));
    EXPECT_EQ(list->GetString(O::wzEquationXML, u""), u"\u00e9");
    // Trailing NULs go, inner ones stay; an odd byte is dropped.
    list->SetBytes(O::wzDescription, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0, 7}, false);
    // Of the 11 bytes the last is dropped, leaving a, 0, b, 0, 0; the two trailing zeros go. The
    // length 3 is given because a literal would otherwise end at its inner NUL.
    EXPECT_EQ(list->GetString(O::wzDescription, u""), std::u16string(u"a\0b", 3));
    list->SetString(O::wzName, u"");
    EXPECT_EQ(list->GetString(O::wzName, u"none"), u"none");
}

TEST(ShapeOptionList, CheckedSetters) {
    IShapeOptionList list = CreateShapeOptionList();
    list->SetNumberChecked(O::Rotation, 2.25);
    EXPECT_EQ(list->GetFixed(O::Rotation, 0), 2.25);
    // A whole-number option drops the fraction, so 12700.9 is stored as 12700 and 0.4 becomes 0,
    // which removes the option.
    list->SetNumberChecked(O::lineWidth, 12700.9);
    EXPECT_EQ(list->GetNumber(O::lineWidth, 0), 12700);
    list->SetNumberChecked(O::lineWidth, 0.4);
    EXPECT_TRUE(list->GetValue(O::lineWidth).IsEmpty());
    list->SetBoolChecked(O::fHidden, true);
    EXPECT_TRUE(list->GetBool(O::fHidden, false));
    list->SetStringChecked(O::wzDescription, u"d");
    EXPECT_EQ(list->GetString(O::wzDescription, u""), u"d");
    list->SetArrayChecked(O::pVertices, {1, 2, 3});
    EXPECT_EQ(list->GetBytes(O::pVertices), (TBytes{1, 2, 3}));
    list->SetBlipChecked(O::pib, {9, 9});
    // GetBytes gives nothing for a picture although the value holds its bytes. GetBlipBytes
    // returns them, and needs no picture source when they are in the value itself.
    EXPECT_TRUE(list->GetBytes(O::pib).empty());
    EXPECT_EQ(list->GetValue(O::pib).GetBytes(), (TBytes{9, 9}));
    EXPECT_EQ(list->GetBlipBytes(nullptr, u"", O::pib), (TBytes{9, 9}));

    // Each call pairs a setter with an option of another kind.
    const std::function<void()> wrong[] = {
        [&] { list->SetNumberChecked(O::wzName, 3); }, [&] { list->SetBoolChecked(O::fillColor, true); },
        [&] { list->SetStringChecked(O::pib, u"x"); }, [&] { list->SetBlipChecked(O::pVertices, {1}); },
        [&] { list->SetArrayChecked(O::pib, {1}); },   [&] { list->SetHyperlinkChecked(O::wzName, {}); }};
    // The copy must come from Clone: a list rebuilt with equal bytes would not compare equal. It
    // shows below that the refused calls changed nothing.
    const IShapeOptionList before = list->Clone();
    for (const auto& f : wrong) {
        const std::optional<TEngineError> error = CoreCode(f);
        EXPECT_TRUE(error && IsCoreError(*error));
    }
    EXPECT_ENGINE_ERROR(list->SetNumberChecked(O::lineWidth, 1e300), TEngineError::RangeCheck);
    EXPECT_TRUE(list->Equals(*before));
    // The first wrong call again, now for its exact code and message.
    try {
        list->SetNumberChecked(O::wzName, 3);
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::ShapeOptionValueType);
        EXPECT_EQ(e.Message(), u"Value type is invalid for ShapeOption \"wzName\".");
    }
}

// A workbook picture store of one picture.
class TOnePicture : public IDrawingImageSource {
public:
    TBytes GetImageDataByName(std::int64_t imageIndex, const std::u16string& objectName) override {
        Asked = objectName;
        return imageIndex == 1 ? TBytes{7} : TBytes{};
    }
    std::u16string Asked;
};

TEST(ShapeOptionList, PicturesKeptInTheWorkbook) {
    IShapeOptionList list = CreateShapeOptionList();
    TOnePicture pictures;
    // The flag marks the number as the index of a workbook picture. The plain number 1 in pib is
    // not looked up, so it gives no bytes although picture 1 exists.
    list->SetValue(O::fillBlip, TShapeOptionValue::CreateNumberFlagged(true, 1));
    list->SetValue(O::pib, TShapeOptionValue::CreateNumber(1));
    EXPECT_EQ(list->GetBlipBytes(&pictures, u"Picture 1", O::fillBlip), TBytes{7});
    EXPECT_EQ(pictures.Asked, u"Picture 1");
    EXPECT_TRUE(list->GetBlipBytes(&pictures, u"", O::pib).empty());
    EXPECT_TRUE(list->GetBlipBytes(&pictures, u"", O::lineFillBlip).empty());
}

TEST(ShapeOptionList, CloneAndEquality) {
    IShapeOptionList list = CreateShapeOptionList();
    list->SetNumber(O::fillColor, 3, 0);
    list->SetBytes(O::pVertices, {1, 2}, false);
    list->SetExtraData({5});
    IShapeOptionList clone = list->Clone();
    EXPECT_TRUE(clone->Equals(*list));
    EXPECT_EQ(clone->GetExtraData(), TBytes{5});
    // Equal bytes held apart are not the same value.
    IShapeOptionList separate = CreateShapeOptionList();
    separate->SetNumber(O::fillColor, 3, 0);
    separate->SetBytes(O::pVertices, {1, 2}, false);
    separate->SetExtraData({5});
    EXPECT_FALSE(separate->Equals(*list));
    // Empty values are not equal even to each other, while two equal numbers match whether or not
    // they carry the flag.
    EXPECT_FALSE(TShapeOptionValue().Equals(TShapeOptionValue()));
    EXPECT_TRUE(TShapeOptionValue::CreateNumber(4).Equals(TShapeOptionValue::CreateNumberFlagged(true, 4)));
    // The list's own hyperlink is not cloned.
    list->SetHyperlinkChecked(O::pihlShape, TDrawingHyperlink::Create(u"http://a", u"", u"", u"", false, true, false));
    EXPECT_FALSE(list->Clone()->Equals(*list));
    EXPECT_EQ(list->GetHyperlink(O::pihlShape, {}).Target, u"http://a");
    EXPECT_TRUE(list->Clone()->GetHyperlink(O::pihlShape, {}).IsEmpty());
}

} // namespace
} // namespace sorvelin::engine
