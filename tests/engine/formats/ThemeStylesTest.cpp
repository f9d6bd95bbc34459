// Fill, line and picture-fill styles: placeholders, order, equality, lists.
#include <gtest/gtest.h>

#include "engine/foundation/Blip.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/LineStyle.h"
#include "engine/foundation/Nullable.h"
#include "tests/support/EngineErrors.h"

namespace sorvelin::engine::test {
namespace {

// Styles are built through the factory functions and then checked from several sides that have to
// agree: equality by content, the result of CompareTo, and the hash code. Blue and Red serve as
// replacement and as fixed colour, so a wrong replacement shows up as the other value. Where a
// style holds other objects, some tests compare pointers as well, because an equal result may be
// either a copy or a shared object. The last tests cover picture data, picture fills and the byte
// copying helpers.
const TDrawingColor Blue = TDrawingColor::FromRgb(0x4F, 0x81, 0xBD);
const TDrawingColor Red = TDrawingColor::FromRgb(0xC0, 0x50, 0x4D);

TColorTransformArray TransformsOf(const TDrawingColor& c) {
    return c.GetTransforms();
}

// ---- fills ----

TEST(FillStyleTest, PlaceholderReplacement) {
    const TFillStyleRef fill = DefaultFillStyle(1)->ReplacePlaceholder(Blue);
    // A cast to a reference throws std::bad_cast on another fill kind, so the test fails here
    // instead of going on with a null pointer.
    const auto& gradient = dynamic_cast<const TGradientFill&>(*fill);
    ASSERT_EQ(gradient.GetStops().size(), 3u);
    const double positions[] = {0, 0.35, 1};
    for (size_t i = 0; i < 3; ++i) {
        const TDrawingColor& c = gradient.GetStops()[i].Color;
        EXPECT_EQ(gradient.GetStops()[i].Position, positions[i]);
        EXPECT_EQ(c.ColorType, TDrawingColorType::RGB);
        // The mask drops the top byte and leaves red, green and blue: 0x4F, 0x81, 0xBD give
        // 0x4F81BD.
        EXPECT_EQ(c.GetRgb() & 0xFFFFFF, 0x4F81BD);
        ASSERT_EQ(TransformsOf(c).size(), 2u);
        // Replacing the placeholder swaps the base colour but keeps the transforms of the stop and
        // their order.
        EXPECT_EQ(TransformsOf(c)[0].ColorTransformType, TColorTransformType::Tint);
        EXPECT_EQ(TransformsOf(c)[1].ColorTransformType, TColorTransformType::SatMod);
    }
    ASSERT_NE(gradient.GetGradientDef(), nullptr);
    const TDrawingLinearGradient expectedDef(true, 270);
    EXPECT_TRUE(ObjEquals(gradient.GetGradientDef(), &expectedDef));

    // Fixed colours stay, fills without colours come back as copies.
    EXPECT_TRUE(IntfEquals(CreateSolidFill(Red)->ReplacePlaceholder(Blue), CreateSolidFill(Red)));
    const TFillStyleRef pattern =
        CreatePatternFill(PlaceholderColor(), Red, TDrawingPattern::Plaid)->ReplacePlaceholder(Blue);
    EXPECT_TRUE(IntfEquals(pattern, CreatePatternFill(Blue, Red, TDrawingPattern::Plaid)));
    const TFillStyleRef none = CreateNoFill();
    const TFillStyleRef copy = none->ReplacePlaceholder(Blue);
    EXPECT_NE(copy.get(), none.get());
    EXPECT_TRUE(IntfEquals(copy, none));
}

TEST(FillStyleTest, GradientStopsSortAndCompareByValue) {
    // Given in the order 1, 0, 0.35; the fill has to return them as 0, 0.35, 1.
    const TDrawingGradientStops stops = {TDrawingGradientStop::Create(1, Red), TDrawingGradientStop::Create(0, Blue),
                                         TDrawingGradientStop::Create(0.35, Red)};
    auto make = [&] {
        // Each call makes its own TDrawingLinearGradient, so a and b share no definition and
        // equality has to look into it.
        return CreateGradientFill(TDrawingRelativeRect::Create(0, 0, 1, 1), false, TFlipMode::X,
                                  std::make_unique<TDrawingLinearGradient>(true, 90), stops);
    };
    const TFillStyleRef a = make(), b = make();
    const auto& ga = dynamic_cast<const TGradientFill&>(*a);
    EXPECT_EQ(ga.GetStops()[0].Position, 0);
    EXPECT_EQ(ga.GetStops()[1].Position, 0.35);
    EXPECT_EQ(ga.GetStops()[2].Position, 1);
    EXPECT_TRUE(IntfEquals(a, b));
    EXPECT_EQ(a->CompareTo(*b), 0);
    EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
    EXPECT_TRUE(IntfEquals(a->Clone(), a));

    // Positions end at 1, which is accepted above; 1.5 is refused as soon as the stop is created.
    EXPECT_ENGINE_ERROR(TDrawingGradientStop::Create(1.5, Red), TEngineError::ParameterOutOfRange);
}

TEST(FillStyleTest, OrderIsKindFirstAndAntisymmetric) {
    const TFillStyleRef fills[] = {
        CreateNoFill(),
        CreateSolidFill(Blue),
        CreateSolidFill(Red),
        DefaultFillStyle(1),
        DefaultFillStyle(2),
        DefaultBgFillStyle(1),
        CreateGradientFill(std::nullopt, true, TFlipMode::None, nullptr, {}),
        CreateBlipFill(0, false, CreateBlip(TBlipCompression::None, u"image/png", u"a.png", {}), nullptr, std::nullopt),
        CreatePatternFill(Blue, Red, TDrawingPattern::Pct5),
        CreateGroupFill(),
    };
    for (const auto& a : fills)
        for (const auto& b : fills) {
            // Exact negation, not just the opposite sign. When a fill meets itself, x == -x leaves
            // 0 as the one possible result.
            EXPECT_EQ(a->CompareTo(*b), -b->CompareTo(*a));
            // Zero and equality must coincide for the pair, otherwise a sorted lookup and an
            // equality test would disagree about duplicates.
            EXPECT_EQ(a->CompareTo(*b) == 0, IntfEquals(a, b));
        }
    EXPECT_EQ(CreateSolidFill(Blue)->CompareTo(*CreatePatternFill(Blue, Red, TDrawingPattern::Pct5)), -1);
    // A gradient definition is not a fill; the comparison still answers -1 instead of raising.
    EXPECT_EQ(CreateSolidFill(Blue)->CompareTo(*std::make_shared<TDrawingLinearGradient>(true, 0)), -1);
}

TEST(FillStyleTest, ListStandardness) {
    // Entries are matched by position: an empty list, a shorter one or a null entry still counts
    // as standard. Swapped built-ins do not, and neither does a fourth entry, although it is
    // DefaultFillStyle(3) at index 3. What names the case when a check fails.
    struct Case {
        const char* What;
        std::vector<TFillStyleRef> Items;
        bool Standard;
    } cases[] = {
        {"empty", {}, true},
        {"built-in", {DefaultFillStyle(0), DefaultFillStyle(1), DefaultFillStyle(2)}, true},
        {"other order", {DefaultFillStyle(1), DefaultFillStyle(0), DefaultFillStyle(2)}, false},
        {"four entries", {DefaultFillStyle(0), DefaultFillStyle(1), DefaultFillStyle(2), DefaultFillStyle(3)}, false},
        {"empty middle", {DefaultFillStyle(0), nullptr, DefaultFillStyle(2)}, true},
        {"one built-in", {DefaultFillStyle(0)}, true},
        {"coloured", {CreateSolidFill(Blue)}, false},
    };
    for (const Case& c : cases) {
        TFillStyleList list;
        for (const auto& f : c.Items)
            list.Add(f);
        EXPECT_EQ(list.IsStandard(false), c.Standard) << c.What;
        EXPECT_EQ(list.Clone()->IsStandard(false), c.Standard) << c.What;
    }
    TFillStyleList list;
    list.Add(DefaultFillStyle(0));
    list.Add(DefaultFillStyle(1));
    list.Add(DefaultFillStyle(2));
    EXPECT_ENGINE_ERROR(list.GetFillWithColor(3, Blue), TEngineError::IndexOutOfBounds);
    EXPECT_ENGINE_ERROR(list.GetItem(-1), TEngineError::IndexOutOfBounds);
    // The same three entries pass with false in the "built-in" case above, so here the flag alone
    // changes the answer.
    EXPECT_FALSE(list.IsStandard(true));
}

// ---- lines ----

TEST(LineStyleTest, BuiltInAndPlaceholder) {
    // GetFillWithColor returns the line's fill with the placeholder replaced; the built-in Shade
    // 0.95 and the second transform 1.05 have to stay attached to Red.
    const TFillStyleRef fill = DefaultLineStyle(0)->GetFillWithColor(Red);
    const auto& solid = dynamic_cast<const TSolidFill&>(*fill);
    EXPECT_EQ(solid.GetColor().GetRgb() & 0xFFFFFF, 0xC0504D);
    ASSERT_EQ(TransformsOf(solid.GetColor()).size(), 2u);
    EXPECT_EQ(TransformsOf(solid.GetColor())[0].ColorTransformType, TColorTransformType::Shade);
    EXPECT_DOUBLE_EQ(TransformsOf(solid.GetColor())[0].Value, 0.95);
    EXPECT_DOUBLE_EQ(TransformsOf(solid.GetColor())[1].Value, 1.05);

    // Index 5 does not raise; it yields a line with width 0 and no fill.
    const TLineStyleRef other = DefaultLineStyle(5);
    // A width of 0 is a value that was set, unlike the missing width of bare below.
    EXPECT_EQ(NullableValue(other->GetWidth()), 0);
    EXPECT_EQ(other->GetFill()->GetFillType(), TFillStyleType::NoFill);
    EXPECT_FALSE(other->GetCap().has_value());

    const TLineStyleRef bare = CreateLineStyle(nullptr);
    EXPECT_EQ(bare->GetFillWithColor(Red), nullptr);
    EXPECT_FALSE(bare->GetWidth() || bare->GetAlignment() || bare->GetCap() || bare->GetCompound() ||
                 bare->GetDashing() || bare->GetJoin() || bare->GetHeadEnd() || bare->GetTailEnd());
    try {
        NullableValue(bare->GetWidth());
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Invalid operation, Nullable type has no value");
    }
}

TEST(LineStyleTest, OrderAndEquality) {
    const TLineStyleRef none = CreateLineStyle(nullptr);
    const TLineStyleRef thin = CreateLineStyleWithWidth(nullptr, 9525);
    const TLineStyleRef thick = CreateLineStyleWithWidth(nullptr, 12700);
    EXPECT_LT(thin->CompareTo(*thick), 0);
    EXPECT_LT(none->CompareTo(*thin), 0);
    EXPECT_GT(thick->CompareTo(*none), 0);

    auto withHead = [](TLineArrow head) {
        // Everything but the eighth argument is left unset, so the arrow head alone decides the
        // comparison.
        return CreateLineStyleFull(nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, head, std::nullopt);
    };
    // Style outranks length and width: Triangle with Medium sizes sorts after None with Large
    // ones.
    EXPECT_GT(withHead(TLineArrow::Create(TArrowStyle::Triangle, TArrowLen::Medium, TArrowWidth::Medium))
                  ->CompareTo(*withHead(TLineArrow::Create(TArrowStyle::None, TArrowLen::Large, TArrowWidth::Large))),
              0);

    const TLineStyleRef xml =
        CreateLineStyleWithXml(nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, {u"<a:extLst/>"});
    // The two differ in nothing but the extension text, which counts for equality and puts the
    // line without it first.
    EXPECT_FALSE(IntfEquals(none, xml));
    EXPECT_LT(none->CompareTo(*xml), 0);

    const TLineStyleRef gradient = CreateLineStyleWithWidth(DefaultFillStyle(2), 100);
    const TLineStyleRef copy = gradient->Clone();
    EXPECT_TRUE(IntfEquals(copy, gradient));
    EXPECT_NE(copy->GetFill().get(), gradient->GetFill().get());
    EXPECT_EQ(copy->GetHashCode(), gradient->GetHashCode());

    EXPECT_TRUE(TEffectProperties::CreateFromXml(u"").IsEmpty());
    // The comparison is case-sensitive: 'A' is 0x41 and 'a' is 0x61. Folding case would make the
    // two equal.
    EXPECT_LT(TEffectProperties::CompareTo(TEffectProperties::CreateFromXml(u"<A/>"),
                                           TEffectProperties::CreateFromXml(u"<a/>")),
              0);
}

// ---- blips and picture fills ----

// A picture transform for the tests: one number.
class TTestBlipTransform : public TBlipTransform {
public:
    explicit TTestBlipTransform(int v) : V(v) {}
    int V;
    std::unique_ptr<TBlipTransform> Clone() const override { return std::make_unique<TTestBlipTransform>(V); }
    // The cast is unchecked: the lists in these tests hold this one type, and a mixed list would
    // break that precondition. Subtraction gives the sign, 1 - 2 = -1.
    int CompareTo(const TBlipTransform& other) const override {
        return V - static_cast<const TTestBlipTransform&>(other).V;
    }
    bool Equals(const TDevuRerObject& other) const override {
        const auto* b = dynamic_cast<const TTestBlipTransform*>(&other);
        return b && b->V == V;
    }
    int32_t GetHashCode() const override { return V; }
};

TEST(BlipTest, EqualityAndOrder) {
    const TBytes png = {0x89, 'P', 'N', 'G'};
    const TBlipRef a = CreateBlipFull(TBlipCompression::Print, 3, nullptr, u"image/png", u"/xl/media/a.png", png);
    const TBlipRef b = CreateBlipFull(TBlipCompression::Print, 7, nullptr, u"image/png", u"/xl/media/a.png", png);
    EXPECT_TRUE(IntfEquals(a, b)); // the image index takes no part
    EXPECT_EQ(a->CompareTo(*b), 0);
    EXPECT_EQ(a->GetHashCode(), b->GetHashCode());

    // Same type, name and compression but no bytes: empty data sorts before the four bytes of a.
    const TBlipRef empty = CreateBlip(TBlipCompression::Print, u"image/png", u"/xl/media/a.png", {});
    EXPECT_LT(empty->CompareTo(*a), 0);
    EXPECT_EQ(a->CompareTo(*CreateNoFill()), -1);

    // The list grows after t1 is made. t1 must still count 1, and the order t0, t1, t2 follows the
    // number of transforms.
    TBlipTransformList transforms;
    transforms.Add(std::make_unique<TTestBlipTransform>(1));
    const TBlipRef t1 = CreateBlipWithTransforms(TBlipCompression::None, u"image/png", u"x", png, &transforms);
    transforms.Add(std::make_unique<TTestBlipTransform>(2));
    const TBlipRef t2 = CreateBlipWithTransforms(TBlipCompression::None, u"image/png", u"x", png, &transforms);
    const TBlipRef t0 = CreateBlip(TBlipCompression::None, u"image/png", u"x", png);
    EXPECT_EQ(t1->GetTransforms()->Count(), 1); // copied when made
    EXPECT_LT(t0->CompareTo(*t1), 0);
    EXPECT_LT(t1->CompareTo(*t2), 0);
    EXPECT_FALSE(IntfEquals(t0, t1));
    const TBlipRef clone = t2->Clone();
    EXPECT_TRUE(IntfEquals(clone, t2));
    EXPECT_NE(clone->GetTransforms(), t2->GetTransforms());
}

TEST(BlipTest, PictureFillsShareTheirModeByIdentity) {
    const TBytes png = {1, 2, 3};
    const TBlipRef blip = CreateBlip(TBlipCompression::None, u"image/png", u"a.png", png);
    // Makes a new mode object with equal values on each call; the identity checks below depend on
    // that.
    auto stretch = [] { return std::make_shared<TBlipFillStretch>(TDrawingRelativeRect::Create(0, 0, 0, 0)); };

    const TFillStyleRef fill = CreateBlipFill(96, true, blip, stretch(), std::nullopt);
    const auto& picture = dynamic_cast<const TBlipFill&>(*fill);
    EXPECT_TRUE(IntfEquals(picture.GetBlip(), blip));
    EXPECT_NE(picture.GetBlip().get(), blip.get());

    const TFillStyleRef copy = fill->Clone();
    // A clone equals its source because it shares the mode object; a cloned mode would make the
    // two unequal, as separate shows.
    EXPECT_TRUE(IntfEquals(copy, fill));
    EXPECT_EQ(copy->CompareTo(*fill), 0);
    EXPECT_TRUE(IntfEquals(fill->ReplacePlaceholder(Blue), fill));

    // Same blip and equal values, but a second mode object: that alone makes the fill unequal. The
    // order is then non-zero too, and still mirrored.
    const TFillStyleRef separate = CreateBlipFill(96, true, blip, stretch(), std::nullopt);
    EXPECT_FALSE(IntfEquals(separate, fill));
    EXPECT_NE(separate->CompareTo(*fill), 0);
    EXPECT_EQ(separate->CompareTo(*fill), -fill->CompareTo(*separate));

    // Modes order by value among themselves, kind first.
    const TBlipFillTile tile(TDrawingRectAlign::Center, TFlipMode::None, {0}, {10}, 1, 1);
    const TBlipFillTile tile2(TDrawingRectAlign::Center, TFlipMode::None, {0}, {20}, 1, 1);
    EXPECT_LT(tile.CompareTo(tile2), 0);
    EXPECT_LT(stretch()->CompareTo(tile), 0);
    EXPECT_GT(tile.CompareTo(*stretch()), 0);

    auto owned = std::make_shared<TBlipFill>(0, false, nullptr, stretch(), std::nullopt);
    const TBlipFillModeRef mode = owned->DetachMode();
    EXPECT_NE(mode, nullptr);
    EXPECT_EQ(owned->GetMode(), nullptr);
}

TEST(BlipTest, ByteArrayCopies) {
    const TBytes buffer = {1, 2, 3, 4, 5};
    // The second argument is the last index to copy, not a count: 3 copies four bytes and -1 none.
    EXPECT_TRUE(ByteArrayFromBuffer(buffer, -1).empty());
    EXPECT_EQ(ByteArrayFromBuffer(buffer, 3), (TBytes{1, 2, 3, 4}));
    // Last valid index 4, start 1, count 3: the bytes at 1, 2 and 3.
    EXPECT_EQ(ByteArrayFromBufferRange(buffer, 4, 1, 3), (TBytes{2, 3, 4}));
    EXPECT_TRUE(ByteArrayFromBufferRange(buffer, 4, 2, 0).empty());
    // Start 2 and count 3 end at index 4, past the given limit 3, although the buffer itself has
    // that byte.
    EXPECT_ENGINE_ERROR(ByteArrayFromBufferRange(buffer, 3, 2, 3), TEngineError::RangeCheck);
    EXPECT_ENGINE_ERROR(ByteArrayFromBuffer(buffer, 9), TEngineError::RangeCheck);
}

} // namespace
} // namespace sorvelin::engine::test
