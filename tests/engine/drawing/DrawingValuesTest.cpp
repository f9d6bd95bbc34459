// Small drawing values: lengths and their units, shape type names, gradient
// stops, font references, connector ends, picture transforms and the L*a*b*
// colours of the palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/drawing/ShapeConnector.h"
#include "engine/drawing/ShapeType.h"
#include "engine/formats/PaletteRecord.h"
#include "engine/foundation/BlipTransform.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DrawingGradientStop.h"
#include "engine/foundation/FillStyle.h"
#include "engine/foundation/LabColor.h"
#include "engine/foundation/ShapeFont.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "tests/support/EngineErrors.h"

namespace sorvelin::engine {
namespace {

// Checks the drawing value types by building values through their factories and comparing them
// with numbers worked out by hand, with each other, or with rows of a CSV fixture. Bad input has
// to raise a particular engine error code, so the codes are pinned as firmly as the results. The
// tests share only the two colours below and can run in any order. Ordering, equality and hashing
// are checked side by side, since sorted stops and transform lists depend on them agreeing.
const TDrawingColor Red = TDrawingColor::FromRgb(255, 0, 0);
const TDrawingColor Blue = TDrawingColor::FromRgb(0, 0, 255);

TEST(DrawingCoordinate, UnitsAndConversions) {
    struct TCase {
        TDrawingUnit Unit;
        double Value;
        std::int64_t Emu;
    };
    // An inch is 914400 EMU, so 2.54 cm gives the same number, half a point is 12700 / 2 = 6350,
    // and a pica of 12 points is 152400. The last two rows pin rounding of ties to the even
    // neighbour: 2.5 becomes 2 but 3.5 becomes 4, where rounding half up would give 3 and 4.
    const TCase cases[] = {
        {TDrawingUnit::Mm, 1, 36000},      {TDrawingUnit::Cm, 2.54, 914400}, {TDrawingUnit::Inches, 1, 914400},
        {TDrawingUnit::Points, 0.5, 6350}, {TDrawingUnit::Pc, 1, 152400},    {TDrawingUnit::Pi, -2, -304800},
        {TDrawingUnit::Emu, 2.5, 2},       {TDrawingUnit::Emu, 3.5, 4},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TDrawingCoordinate::FromUnit(c.Unit, c.Value).Emu, c.Emu) << c.Value;
    EXPECT_EQ(TDrawingCoordinate::FromMm(1).Emu, 36000);
    // A pixel is 1/96 inch, or 9525 EMU, so 96 of them make exactly one inch.
    EXPECT_EQ(TDrawingCoordinate::FromPixels(96).Emu, 914400);
    EXPECT_EQ(TDrawingCoordinate::FromPoints(0.5).Emu, 6350);
    EXPECT_DOUBLE_EQ(TDrawingCoordinate::Create(914400).ToPixels(), 96);
    EXPECT_ENGINE_ERROR(TDrawingCoordinate::FromUnit(static_cast<TDrawingUnit>(7), 1), TEngineError::InternalError);
    // 1e20 inches would be about 9e25 EMU, far past the 64-bit limit near 9.2e18, so the
    // conversion must raise instead of wrapping.
    EXPECT_ENGINE_ERROR(TDrawingCoordinate::FromInches(1e20), TEngineError::RangeCheck);
    EXPECT_EQ(TDrawingCoordinate::Create(-5).ToInt32(), -5);
    // 2^40 fits the 64-bit Emu field, so creating the value succeeds and only the narrowing to 32
    // bits raises.
    EXPECT_ENGINE_ERROR(TDrawingCoordinate::Create(std::int64_t(1) << 40).ToInt32(), TEngineError::RangeCheck);
    EXPECT_EQ(TDrawingCoordinate::CompareTo({3}, {5}), -1);
    // The xlsx readers read DrawingML measures through the same conversion.
    EXPECT_EQ(ParseUniversalMeasure(u"1mm"), 36000);
    EXPECT_EQ(ParseUniversalMeasure(u"0.5pt"), 6350);
    // A bare number is already in EMU and is not scaled.
    EXPECT_EQ(ParseUniversalMeasure(u"12345"), 12345);
    // Overflow in parsed text is reported as NumberOutOfRange, unlike the RangeCheck raised by the
    // factories above.
    EXPECT_ENGINE_ERROR(ParseUniversalMeasure(u"1e300in"), TEngineError::NumberOutOfRange);
}

TEST(DrawingRelativeRect, SizeAndOptionalValue) {
    // The arguments run left, top, right, bottom: the width is 4 - 1 = 3 and the height 8 - 2 = 6.
    const TDrawingRelativeRect r = TDrawingRelativeRect::Create(1, 2, 4, 8);
    EXPECT_EQ(r.Width(), 3);
    EXPECT_EQ(r.Height(), 6);
    // Starts out filled, so that the failing call below shows it resets the output to the default
    // instead of leaving the old value.
    TDrawingRelativeRect out = r;
    EXPECT_FALSE(TryGetValue(std::nullopt, out));
    EXPECT_EQ(out, TDrawingRelativeRect());
    EXPECT_TRUE(TryGetValue(r, out));
    EXPECT_EQ(out, r);
}

TEST(ShapeType, Names) {
    // The values sit on both sides of each edge of the named numbers: 202 and 203, 999 and 1000,
    // 1047 and 1048, plus the hole at 1005. A number without a name gives an empty string, not an
    // error.
    const std::pair<std::int32_t, const char16_t*> cases[] = {{0, u"NotPrimitive"},
                                                              {1, u"Rectangle"},
                                                              {5, u"IsocelesTriangle"},
                                                              {100, u"NotchedCircularArrow"},
                                                              {202, u"TextBox"},
                                                              {203, u""},
                                                              {999, u""},
                                                              {1000, u"LineInv"},
                                                              {1004, u"Dodecagon"},
                                                              {1005, u""},
                                                              {1006, u"Star6"},
                                                              {1047, u"Trapezoid2007"},
                                                              {1048, u""},
                                                              {4095, u"Nil"},
                                                              {-1, u""}};
    for (const auto& [value, name] : cases)
        EXPECT_EQ(ShapeTypeToString(static_cast<TShapeType>(value)), name) << value;
}

TEST(DrawingGradientStop, RangeOrderAndHardEdges) {
    EXPECT_EQ(TDrawingGradientStop::Create(1, Red).Position, 1);
    // NaN is listed because every ordered comparison with it is false, so a check written as
    // "below 0 or above 1" would let it through.
    for (double bad : {1.0001, -0.1, std::nan("")}) {
        try {
            TDrawingGradientStop::Create(bad, Red);
            ADD_FAILURE() << bad;
        } catch (const EDevuRerException& e) {
            EXPECT_EQ(e.Error(), TEngineError::ParameterOutOfRange);
            // The message has to name the rejected parameter, which is why the exception is caught
            // here by hand.
            EXPECT_NE(e.Message().find(u"Position"), std::u16string::npos);
        }
    }
    const TDrawingGradientStop red = TDrawingGradientStop::Create(0.2, Red);
    const TDrawingGradientStop blue = TDrawingGradientStop::Create(0.2, Blue);
    // At equal positions the comparer falls back to the colour.
    EXPECT_EQ(TDrawingGradientStopComparer::Compare(red, blue), TDrawingColor::CompareTo(Red, Blue));
    EXPECT_EQ(TDrawingGradientStopComparer::Compare(red, TDrawingGradientStop::Create(0.7, Blue)), -1);
    EXPECT_EQ(red.GetHashCode(), TDrawingGradientStop::Create(0.2, Red).GetHashCode());
    // A gradient keeps stops at one position in their order: they make a hard
    // edge, and swapping them would swap the colours on either side of it.
    for (const auto& [first, second] : {std::pair{red, blue}, std::pair{blue, red}}) {
        // The 0.7 stop is passed first to show that the fill sorts by position. Running both
        // orders of the 0.2 pair catches a sort that uses the comparer's colour tie-break, as that
        // would give the same result for both.
        const TFillStyleRef fill = CreateGradientFill(std::nullopt, true, TFlipMode::None, nullptr,
                                                      {TDrawingGradientStop::Create(0.7, Red), first, second});
        const auto& stops = dynamic_cast<const TGradientFill&>(*fill).GetStops();
        ASSERT_EQ(stops.size(), 3u);
        EXPECT_TRUE(stops[0] == first);
        EXPECT_TRUE(stops[1] == second);
        EXPECT_EQ(stops[2].Position, 0.7);
    }
}

TEST(ShapeFontAndConnector, Values) {
    IShapeFont font = CreateShapeFont(1, Red);
    IShapeFont copy = font->Clone();
    EXPECT_NE(copy.get(), font.get());
    EXPECT_TRUE(copy->Equals(*font));
    EXPECT_EQ(copy->GetHashCode(), font->GetHashCode());
    copy->SetFontIndex(2);
    EXPECT_FALSE(copy->Equals(*font));
    // Puts the index back so that the colour is the only difference left.
    copy->SetFontIndex(1);
    copy->SetColor(Blue);
    EXPECT_FALSE(copy->Equals(*font));
    EXPECT_EQ(TShapeFont::FontIndexFromXml(u"minor"), 1);
    EXPECT_EQ(TShapeFont::FontIndexFromXml(u"major"), 2);
    EXPECT_EQ(TShapeFont::FontIndexFromXml(u"none"), 0);

    // Site 0 is a real connection site, so the unconnected state is marked by -1 in both fields,
    // not by 0.
    TShapeConnector c = TShapeConnector::Create(5, 0);
    EXPECT_EQ(c.GetShapeId(), 5);
    EXPECT_EQ(c.GetSiteIndex(), 0);
    c.Clear();
    EXPECT_EQ(c.GetShapeId(), -1);
    EXPECT_EQ(c.GetSiteIndex(), -1);
    EXPECT_EQ(TShapeConnector::Create(-1, -1), TShapeConnector());
}

TEST(BlipTransform, OrderAndEquality) {
    const TColorChangeBlipTransform change(Red, Blue, true);
    const TUnknownBlipTransform unknown(u"grayscl", u"<a:grayscl/>");
    // The cast picks the overload taking a pointer; a transform sorts after null.
    EXPECT_EQ(change.CompareTo(static_cast<const TBlipTransform*>(nullptr)), 1);
    // Different kinds have a fixed order between them, and the two directions must give opposite
    // signs.
    EXPECT_EQ(change.CompareTo(unknown), 1);
    EXPECT_EQ(unknown.CompareTo(change), -1);
    EXPECT_EQ(change.CompareTo(TColorChangeBlipTransform(Red, Blue, false)), 1);
    EXPECT_EQ(change.CompareTo(TColorChangeBlipTransform(Red, Red, true)), TDrawingColor::CompareTo(Blue, Red));
    // Empty texts sort after others.
    EXPECT_EQ(TUnknownBlipTransform(u"", u"<x/>").CompareTo(TUnknownBlipTransform(u"", u"")), -1);
    EXPECT_EQ(TBlipTransform::CompareStrings(u"", u""), 0);
    EXPECT_EQ(TBlipTransform::CompareStrings(u"a", u"b"), -1);

    EXPECT_TRUE(change.Equals(*change.Clone()));
    EXPECT_EQ(change.GetHashCode(), change.Clone()->GetHashCode());
    EXPECT_FALSE(change.Equals(TColorChangeBlipTransform(Red, Blue, false)));
    EXPECT_TRUE(unknown.Equals(TUnknownBlipTransform(u"grayscl", u"<a:grayscl/>")));
    // Unknown transforms compare by their raw text, so a single extra space makes them unequal
    // even though the XML means the same.
    EXPECT_FALSE(unknown.Equals(TUnknownBlipTransform(u"grayscl", u"<a:grayscl />")));
    EXPECT_FALSE(unknown.Equals(change));
}

TEST(BlipTransformList, SlotsCopiesAndAppend) {
    TBlipTransformArray items;
    items.push_back(std::make_unique<TColorChangeBlipTransform>(Red, Blue, true));
    items.push_back(nullptr);
    // Kept as a raw pointer to tell a cloned element from one handed over. It stays valid after
    // the second call below because the list then owns the same object.
    const TBlipTransform* given = items[0].get();
    // With true the elements are cloned and the array keeps its own; with false they move into the
    // list and the array is left empty. A null slot is kept and counted either way.
    auto copied = TBlipTransformList::CreateFromArray(items, true);
    ASSERT_EQ(copied->Count(), 2);
    EXPECT_EQ(copied->Items(1), nullptr);
    EXPECT_NE(copied->Items(0), given);
    EXPECT_TRUE(copied->Items(0)->Equals(*given));
    EXPECT_ENGINE_ERROR(copied->Items(2), TEngineError::RangeCheck);
    auto taken = TBlipTransformList::CreateFromArray(items, false);
    EXPECT_EQ(taken->Items(0), given);
    EXPECT_TRUE(items.empty());

    EXPECT_EQ(TBlipTransformList::CompareTo(nullptr, nullptr), 0);
    TBlipTransformList empty;
    EXPECT_EQ(TBlipTransformList::CompareTo(nullptr, &empty), -1);
    EXPECT_EQ(TBlipTransformList::CompareTo(&empty, copied.get()), -1);
    EXPECT_EQ(TBlipTransformList::CompareTo(copied.get(), taken.get()), 0);
    // Has two null slots, so the counts match and the first slot decides: a transform sorts after
    // null.
    TBlipTransformList twoEmpty(2);
    EXPECT_EQ(TBlipTransformList::CompareTo(copied.get(), &twoEmpty), 1);

    auto one = TBlipTransformList::Append(std::make_unique<TBlipTransformList>(),
                                          std::make_unique<TUnknownBlipTransform>(u"a", u"<a/>"), false);
    EXPECT_EQ(one->Count(), 1);
    const TBlipTransform* kept = one->Items(0);
    // Appending null still adds a slot. The source list is consumed, and with false its elements
    // move across, so the first one keeps its address.
    auto two = TBlipTransformList::Append(std::move(one), nullptr, false);
    EXPECT_EQ(two->Count(), 2);
    EXPECT_EQ(two->Items(0), kept);
    EXPECT_EQ(two->Items(1), nullptr);
    // With true only equal content is expected of the earlier elements, not the same objects.
    auto three = TBlipTransformList::Append(std::move(two), std::make_unique<TUnknownBlipTransform>(u"b", u""), true);
    EXPECT_EQ(three->Count(), 3);
    EXPECT_TRUE(three->Items(0)->Equals(TUnknownBlipTransform(u"a", u"<a/>")));
    EXPECT_TRUE(three->Clone()->Equals(*three));
}

TEST(LabColor, PaletteMatchesAnIndependentComputation) {
    std::ifstream file(std::string(SORVELIN_FIXTURES) + "/engine/drawing/lab_palette.csv");
    ASSERT_TRUE(file);
    std::string line;
    // Skips the heading row, so that the first data row lines up with palette entry 0.
    std::getline(file, line);
    // Two zero bytes cannot hold any colours, so the entries compared below do not come from the
    // record's body.
    const TPaletteRecord palette(PaletteRecordId, TBytes{0, 0});
    std::int32_t entry = 0;
    while (std::getline(file, line)) {
        // Stream extraction skips blanks but would stop at a comma, leaving the remaining fields
        // unread.
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream in(line);
        int r = 0, g = 0, b = 0;
        double l = 0, a = 0, bb = 0;
        in >> r >> g >> b >> l >> a >> bb;
        const TUIColor color = palette.GetColor(entry);
        EXPECT_EQ(color.R(), r);
        EXPECT_EQ(color.G(), g);
        EXPECT_EQ(color.B(), b);
        const TLabColor& lab = palette.GetLabColor(entry);
        EXPECT_NEAR(lab.L, l, 1e-9) << entry;
        EXPECT_NEAR(lab.A, a, 1e-9) << entry;
        EXPECT_NEAR(lab.B, bb, 1e-9) << entry;
        EXPECT_EQ(lab.Red, r);
        ++entry;
    }
    // Without this count a fixture cut short, or holding only its heading, would pass unnoticed.
    EXPECT_EQ(entry, 56);
    const TLabColor black = ColorToLab(TUIColor::FromRgb(0, 0, 0));
    EXPECT_EQ(black.L, 0);
    EXPECT_EQ(black.A, 0);
    EXPECT_EQ(black.B, 0);
    // The alpha is not looked at.
    const TLabColor seeThrough = ColorToLab(TUIColor::FromArgb(0, 255, 0, 0));
    EXPECT_EQ(seeThrough.L, ColorToLab(TUIColor::FromRgb(255, 0, 0)).L);
}

TEST(LabColor, DistanceWeighsCrossingAnAxis) {
    const TLabColor black = ColorToLab(TUIColor::FromRgb(0, 0, 0));
    const TLabColor red = ColorToLab(TUIColor::FromRgb(255, 0, 0));
    const TLabColor darkRed = ColorToLab(TUIColor::FromRgb(250, 0, 0));
    // Black has a = b = 0, so each difference is red's own value. Going from zero to a positive
    // value already counts as crossing, and that squared term is multiplied by 100000, while
    // lightness keeps its plain weight.
    EXPECT_DOUBLE_EQ(LabDistance(black, red), red.L * red.L + red.A * red.A * 100000 + red.B * red.B * 100000);
    const double dl = red.L - darkRed.L, da = red.A - darkRed.A, db = red.B - darkRed.B;
    // Both reds lie on the same side of the a and b axes, so the result is the plain squared
    // distance, with no root taken.
    EXPECT_DOUBLE_EQ(LabDistance(red, darkRed), dl * dl + da * da + db * db);
    EXPECT_EQ(LabDistance(red, red), 0);
}

} // namespace
} // namespace sorvelin::engine
