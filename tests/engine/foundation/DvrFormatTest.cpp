/*
 * Checks cell formats as values: when fills, borders and gradients are equal, that equal ones hash
 * alike, and that copies share no gradient. Later tests apply a source format to a destination
 * under a set of flags, and the boolean result tells whether anything changed. That result leans
 * on the same notion of equality, so a colour that has no effect on a border must not count as a
 * change. Small helpers build the fills and gradients, and one test feeds random values through
 * the equality and hash functions.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/DvrApplyFormat.h"
#include "engine/foundation/DvrFormat.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/ValueTestHelpers.h"

namespace sorvelin::engine::test {
namespace {

// Sets the fields directly, so a Gradient pattern can be made with no gradient attached, a state
// that several cases need.
TDvrFillPattern Fill(TDvrPatternStyle pattern, TExcelColor fg, TExcelColor bg) {
    TDvrFillPattern f;
    f.Pattern = pattern;
    f.FgColor = fg;
    f.BgColor = bg;
    return f;
}

// One stop is enough, since tests vary only the angle and the position.
TExcelGradientRef Linear(double angle, double position = 0.5) {
    return CreateLinearGradient({TGradientStop::Create(TExcelColor::FromRgb(1, 2, 3), position)}, angle);
}

const TExcelColor Red = TExcelColor::FromRgb(255, 0, 0);
const TExcelColor Blue = TExcelColor::FromRgb(0, 0, 255);

TEST(DvrFormatTest, FillEqualityAndHash) {
    struct TCase {
        const char* What;
        TDvrFillPattern A, B;
        bool Equal;
    };
    // The two fills have different colours but equal, separately built gradients. Their equality
    // shows that under this pattern the gradient is compared by content and the colours are left
    // out.
    TDvrFillPattern gradientA = Fill(TDvrPatternStyle::Gradient, Red, Red);
    gradientA.SetGradient(Linear(90));
    TDvrFillPattern gradientB = Fill(TDvrPatternStyle::Gradient, Blue, Blue);
    gradientB.SetGradient(Linear(90));
    TDvrFillPattern gradientC = gradientB;
    // Installs a new gradient in the copy; gradientB stays at 90, so the pair differs only by this
    // tiny angle.
    gradientC.SetGradient(Linear(90.0000001));
    const TCase cases[] = {
        {"none ignores colours", Fill(TDvrPatternStyle::None, Red, Red), Fill(TDvrPatternStyle::None, Blue, Blue),
         true},
        {"solid ignores background", Fill(TDvrPatternStyle::Solid, Red, Red), Fill(TDvrPatternStyle::Solid, Red, Blue),
         true},
        {"grid compares background", Fill(TDvrPatternStyle::DarkGrid, Red, Red),
         Fill(TDvrPatternStyle::DarkGrid, Red, Blue), false},
        {"automatic kinds count", Fill(TDvrPatternStyle::Solid, TExcelColor::Automatic(), Red),
         Fill(TDvrPatternStyle::Solid, TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic), Red), false},
        {"patterns differ", Fill(TDvrPatternStyle::Solid, Red, Red), Fill(TDvrPatternStyle::Gray125, Red, Red), false},
        {"gradients by value", gradientA, gradientB, true},
        {"gradient angles", gradientB, gradientC, false},
        {"gradient against none", gradientA, Fill(TDvrPatternStyle::Gradient, Red, Red), false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(c.Equal, TDvrFillPattern::Equals(c.A, c.B)) << c.What;
        // Hashes are compared for equal pairs only, because unequal values may collide.
        if (c.Equal) {
            EXPECT_EQ(c.A.GetHashCode(), c.B.GetHashCode()) << c.What;
        }
    }
}

TEST(DvrFormatTest, BorderEqualityAndHash) {
    TDvrBorders a, b;
    a.Init();
    b.Init();
    // A line of style None shows nothing, so its red is ignored by both equality and hash.
    a.Left = MakeBorder(TDvrBorderStyle::None, Red);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
    // Unlike in fills, where automatic kinds count, two automatic colours on a border are equal
    // whatever their kind.
    a.Top = MakeBorder(TDvrBorderStyle::Thin, TExcelColor::FromAutomatic(TAutomaticColor::None));
    b.Top = MakeBorder(TDvrBorderStyle::Thin, TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
    // The lines still match here; the diagonal direction alone makes the borders unequal.
    b.DiagonalStyle = TDvrDiagonalBorder::Both;
    EXPECT_FALSE(a == b);

    // Init and SetAll leave the diagonal alone.
    TDvrBorders c;
    c.Init();
    c.SetAll(TDvrBorderStyle::Thick, Red);
    // The diagonal keeps the values it was constructed with, though SetAll has just set the other
    // lines to Thick.
    EXPECT_EQ(0, c.Diagonal.Style);
    EXPECT_EQ(TExcelColor(), c.Diagonal.Color);
    EXPECT_TRUE(c.IsSet());
    EXPECT_EQ(static_cast<int32_t>(TDvrBorderStyle::Thick), c.Bottom.Style);
}

// Whatever two random borders or fills are, when they are equal they hash alike.
TEST(DvrFormatTest, EqualValuesHashAlike) {
    // The fixed seed lets a failure be repeated on the next run.
    std::mt19937 rng(108);
    // Yields 0 to n - 1, so n must be positive.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // The choice is kept tiny on purpose: three automatic kinds, four RGB and tint pairs, two
    // theme and two indexed colours. With a wide range, equal pairs would hardly turn up.
    auto color = [&]() {
        switch (pick(4)) {
        case 0:
            return TExcelColor::FromAutomatic(static_cast<TAutomaticColor>(pick(3)));
        case 1:
            return TExcelColor::FromRgb(0, 0, static_cast<uint8_t>(pick(2)), pick(2) * 0.25);
        case 2:
            return TExcelColor::FromTheme(static_cast<TThemeColor>(pick(2)));
        default:
            return TExcelColor::FromIndex(1 + pick(2));
        }
    };
    const TDvrPatternStyle patterns[] = {TDvrPatternStyle::None, TDvrPatternStyle::Solid, TDvrPatternStyle::DarkGrid,
                                         TDvrPatternStyle::Gradient};
    auto fill = [&]() {
        TDvrFillPattern f = Fill(patterns[pick(4)], color(), color());
        // A third of the Gradient fills stay without a gradient. The rest take one of four, from
        // angle 0 or 45 and position 0 or 0.5.
        if (f.Pattern == TDvrPatternStyle::Gradient && pick(3) > 0) f.SetGradient(Linear(pick(2) * 45, pick(2) * 0.5));
        return f;
    };
    auto borders = [&]() {
        TDvrBorders b;
        b.Init();
        // The diagonal is drawn here as well, since Init does not set it.
        for (TDvrOneBorder* line : {&b.Left, &b.Right, &b.Top, &b.Bottom, &b.Diagonal})
            *line = MakeBorder(static_cast<TDvrBorderStyle>(pick(2)),
                               pick(2) ? Red : TExcelColor::FromAutomatic(static_cast<TAutomaticColor>(pick(3))));
        b.DiagonalStyle = static_cast<TDvrDiagonalBorder>(pick(2));
        return b;
    };
    int equalFills = 0, equalBorders = 0;
    for (int i = 0; i < 20000; ++i) {
        const TDvrFillPattern f1 = fill(), f2 = fill();
        if (TDvrFillPattern::Equals(f1, f2)) {
            ++equalFills;
            ASSERT_EQ(f1.GetHashCode(), f2.GetHashCode());
            // Equality must also hold with the operands swapped.
            ASSERT_TRUE(TDvrFillPattern::Equals(f2, f1));
        }
        const TDvrBorders b1 = borders(), b2 = borders();
        if (b1 == b2) {
            ++equalBorders;
            ASSERT_EQ(b1.GetHashCode(), b2.GetHashCode());
        }
    }
    // The generator must produce equal pairs that are not identical.
    EXPECT_GT(equalFills, 100);
    // The limit is lower than for fills because five lines and the diagonal style have to agree at
    // once.
    EXPECT_GT(equalBorders, 10);
}

TEST(DvrFormatTest, CopiesCloneTheGradient) {
    TDvrFormat source = TDvrFormat::InitDefault();
    source.FillPattern.SetGradient(Linear(0));
    TDvrFormat copy;
    copy.Copy(source);
    // Changes the copy's gradient in place. Were it shared with the source, the source's stop
    // would now read 1 instead of 0.5.
    copy.FillPattern.GetGradient()->SetStops({TGradientStop::Create(Red, 1)});
    EXPECT_EQ(0.5, source.FillPattern.GetGradient()->GetStops()[0].Position);
    const TDvrFormat clone = source.Clone();
    // Reads the field itself to compare addresses: the clone has its own object, yet is equal by
    // value.
    EXPECT_NE(clone.FillPattern.Gradient.get(), source.FillPattern.Gradient.get());
    EXPECT_TRUE(TDvrFillPattern::Equals(clone.FillPattern, source.FillPattern));

    // Dropping the gradient keeps the pattern, which then reports no gradient.
    TDvrFillPattern fill = TDvrFillPattern::InitDefault();
    fill.SetGradient(Linear(0));
    fill.SetGradient(nullptr);
    EXPECT_EQ(TDvrPatternStyle::Gradient, fill.Pattern);
    EXPECT_EQ(nullptr, fill.GetGradient());
    // A gradient left under another pattern is ignored.
    fill.Gradient = Linear(0);
    // The gradient is still stored; GetGradient returns null because it looks at the pattern
    // first.
    fill.Pattern = TDvrPatternStyle::Solid;
    EXPECT_EQ(nullptr, fill.GetGradient());
}

// Three starting points are told apart: default carries usable values, empty has plain ones but
// still counts as set, and unset marks its fields as having no value, such as the -1 for the font
// size.
TEST(DvrFormatTest, Initialisers) {
    const TDvrFormat def = TDvrFormat::InitDefault();
    const TDvrFormat empty = TDvrFormat::InitEmpty();
    const TDvrFormat unset = TDvrFormat::InitUnset();
    EXPECT_EQ(TVDvrAlignment::Bottom, def.VAlignment);
    EXPECT_TRUE(def.Locked);
    EXPECT_EQ(u"Calibri", def.Font.Name);
    EXPECT_EQ(220, def.Font.Size20);
    EXPECT_EQ(TExcelColor::FromTheme(TThemeColor::Foreground1), def.Font.Color);
    EXPECT_EQ(TDvrPatternStyle::None, def.FillPattern.Pattern);
    EXPECT_EQ(TVDvrAlignment::Top, empty.VAlignment);
    EXPECT_FALSE(empty.Locked);
    EXPECT_TRUE(empty.IsSet() && empty.LinkedStyle.AutomaticChoice && empty.LinkedStyle.LinkedFill);
    EXPECT_TRUE(unset.IsUnset());
    EXPECT_EQ(-1, unset.Font.Size20);
    TDvrFormat cleared = def;
    cleared.Clear();
    // Clear leads to the unset state, not back to the default, and drops the style links too.
    EXPECT_TRUE(cleared.IsUnset());
    EXPECT_FALSE(cleared.LinkedStyle.LinkedFont);

    TDvrFormat wraps = empty;
    EXPECT_FALSE(wraps.WrapsText());
    // Distributed alignment implies wrapping even though the WrapText flag is untouched.
    wraps.HAlignment = THDvrAlignment::Distributed;
    EXPECT_TRUE(wraps.WrapsText());
    EXPECT_EQ(u"Normal", empty.ParentStyleOrNormal());
}

// ---- gradients ----

TEST(ExcelGradientTest, StopsAndEdgesAreChecked) {
    EXPECT_EQ(1, TGradientStop::Create(Red, 1).Position);
    // NaN compares false with every bound, so a check for below 0 or above 1 alone would let it
    // through.
    for (double bad : {1.0000001, -0.1, double(NAN)}) {
        const std::u16string message = MessageOf([&] { TGradientStop::Create(Red, bad); });
        // Only the start and end of the message are fixed, which leaves open how the bad number in
        // between is written.
        EXPECT_EQ(0u, message.find(u"Invalid value for parameter \"Position\": ")) << bad;
        EXPECT_TRUE(message.ends_with(u" is not on the range 0 - 1")) << bad;
    }
    try {
        // 0.5 is accepted; the 2 is out of range, and the message must name its edge.
        TExcelRectangularGradient({}, 0.5, 2, 0, 0);
        FAIL();
    } catch (const EDevuRerException& e) {
        EXPECT_EQ(e.Error(), TEngineError::ParameterOutOfRange);
        EXPECT_NE(std::u16string::npos, e.Message().find(u"\"Left\""));
    }
    TGradientStop stop = TGradientStop::Create(Red, 0.25);
    EXPECT_ENGINE_ERROR(stop.SetPosition(2), TEngineError::ParameterOutOfRange);
    // The check comes before the assignment, so a refused position leaves the stop at 0.25.
    EXPECT_EQ(0.25, stop.Position);
}

TEST(ExcelGradientTest, EqualityCloneAndHash) {
    const TGradientStops stops = {TGradientStop::Create(Red, 0), TGradientStop::Create(Blue, 1)};
    const TExcelGradientRef a = CreateLinearGradient(stops, 90);
    // Angles are compared without tolerance.
    EXPECT_FALSE(SameGradient(a, CreateLinearGradient(stops, 90.0000001)));
    // A linear and a rectangular gradient differ even with the same stops.
    EXPECT_FALSE(SameGradient(a, std::make_shared<TExcelRectangularGradient>(stops, 0, 0, 0, 0)));
    EXPECT_TRUE(SameGradient(CreateLinearGradient(), CreateLinearGradient()));
    EXPECT_EQ(CreateLinearGradient()->GetHashCode(), CreateLinearGradient()->GetHashCode());
    EXPECT_FALSE(SameGradient(a, CreateLinearGradient({}, 90)));

    const TExcelGradientRef clone = a->Clone();
    EXPECT_TRUE(SameGradient(a, clone));
    EXPECT_EQ(a->GetHashCode(), clone->GetHashCode());
    // Emptying the clone must leave both stops of the original in place.
    clone->SetStops({});
    EXPECT_EQ(2u, a->GetStops().size());
    // Growing from none to three fills the new stops with the default colour.
    clone->SetStopCount(3);
    EXPECT_EQ(TExcelColor(), clone->GetStops()[2].Color);
}

// ---- partial application ----

TEST(DvrApplyFormatTest, FontStyleBitsApplySingly) {
    TDvrApplyFont apply = TDvrApplyFont::InitPartial();
    // Only the Bold bit is taken from the source. The destination's Italic lies outside the mask
    // and survives, though the source lacks it. A second pass finds Bold already there and reports
    // no change.
    apply.StyleMask = TDvrFontStyle::Bold;
    TDvrFont destination = TDvrFont::InitDefault(), source = TDvrFont::InitDefault();
    destination.Style = TDvrFontStyle::Italic;
    source.Style = TDvrFontStyle::Bold;
    EXPECT_TRUE(TDvrApplyFont::ApplyTo(apply, destination, source));
    EXPECT_EQ(TDvrFontStyle::Bold | TDvrFontStyle::Italic, destination.Style);
    EXPECT_FALSE(TDvrApplyFont::ApplyTo(apply, destination, source));

    TDvrApplyFont italic = apply;
    italic.StyleMask = TDvrFontStyle::Italic;
    EXPECT_FALSE(apply == italic);
    EXPECT_TRUE(apply.BoldOrItalicApplies() && !apply.ScriptApplies());
}

TEST(DvrApplyFormatTest, IdenticalFormatsReportNoChange) {
    TDvrApplyFormat all;
    // Turns on every flag by hand so that each part of the format is compared. One part that
    // reported a change for equal values would make the first ApplyTo return true.
    all.Format = all.HAlignment = all.VAlignment = all.Locked = all.Hidden = all.ParentStyle = all.WrapText =
        all.ShrinkToFit = all.Rotation = all.Indent = all.ReadingOrder = all.Lotus123Prefix = true;
    all.ApplyFont = TDvrApplyFont::InitPartial();
    all.ApplyFont.Name = all.ApplyFont.Size = all.ApplyFont.Color = true;
    all.ApplyFont.StyleMask = TDvrFontStyle::All;
    all.ApplyBorders = TDvrApplyBorders::InitAllFlags(true);
    all.ApplyFill = TDvrApplyFillPattern{true, true, true, true};
    TDvrFormat source = TDvrFormat::InitDefault();
    // Gives the comparison a gradient to go through as well, not just plain fields.
    source.FillPattern.SetGradient(Linear(30));
    TDvrFormat destination = source;
    EXPECT_FALSE(TDvrApplyFormat::ApplyTo(all, destination, source));

    source.Rotation = 255;
    source.Borders.Left = MakeBorder(TDvrBorderStyle::Dotted, Red);
    EXPECT_TRUE(TDvrApplyFormat::ApplyTo(all, destination, source));
    EXPECT_EQ(255, destination.Rotation);
    EXPECT_EQ(source.Borders, destination.Borders);
}

TEST(DvrApplyFormatTest, ParentStyleAndGradient) {
    TDvrApplyFormat parent;
    parent.ParentStyle = true;
    TDvrFormat destination = TDvrFormat::InitDefault(), source = TDvrFormat::InitDefault();
    source.ParentStyle = u"Normal";
    // The destination has no parent name yet, which means the same as Normal, so nothing changes.
    EXPECT_FALSE(TDvrApplyFormat::ApplyTo(parent, destination, source));
    source.LinkedStyle.LinkedFill = false;
    source.LinkedStyle.AutomaticChoice = false;
    EXPECT_TRUE(TDvrApplyFormat::ApplyTo(parent, destination, source));
    // The links travel with the parent style, but AutomaticChoice does not: it stays true in the
    // destination although the source says false.
    EXPECT_FALSE(destination.LinkedStyle.LinkedFill);
    EXPECT_TRUE(destination.LinkedStyle.AutomaticChoice);
    EXPECT_EQ(u"Normal", destination.ParentStyle);

    TDvrApplyFormat gradient;
    // Just the gradient flag is on. The source has none, so the destination loses its own, while
    // its pattern stays Gradient because the pattern flag is off.
    gradient.ApplyFill.Gradient = true;
    TDvrFormat withGradient = TDvrFormat::InitDefault();
    withGradient.FillPattern.SetGradient(Linear(0));
    EXPECT_TRUE(TDvrApplyFormat::ApplyTo(gradient, withGradient, TDvrFormat::InitDefault()));
    EXPECT_EQ(TDvrPatternStyle::Gradient, withGradient.FillPattern.Pattern);
    EXPECT_EQ(nullptr, withGradient.FillPattern.GetGradient());
}

TEST(DvrApplyFormatTest, EmptinessAndEquality) {
    TDvrApplyFormat borderOnly;
    borderOnly.ApplyBorders = TDvrApplyBorders::InitPartial();
    borderOnly.ApplyBorders.Top = true;
    // IsEmpty leaves the borders out; IsEmptyEx with true takes them into account.
    EXPECT_TRUE(borderOnly.IsEmpty());
    EXPECT_FALSE(borderOnly.IsEmptyEx(true));
    TDvrApplyBorders bottom = TDvrApplyBorders::InitPartial();
    bottom.Bottom = true;
    // Both have a single flag on, so the comparison must look at which one it is, not at how many.
    EXPECT_TRUE(TDvrApplyBorders::NotEquals(borderOnly.ApplyBorders, bottom));
    TDvrApplyBorders allOff = TDvrApplyBorders::InitAll();
    EXPECT_EQ(TDvrApplyBorders::InitAllFlags(false), allOff);
    // InitAll counts as empty and as applying everything at once, so IsEmpty alone does not tell
    // that nothing will be applied.
    EXPECT_TRUE(TDvrApplyFont::InitAll().IsEmpty() && TDvrApplyFont::InitAll().AppliesAll());

    // Two missing lines never differ; an automatic colour of another kind is alike.
    TDvrApplyBorders all = TDvrApplyBorders::InitAllFlags(true);
    TDvrBorders destination, source;
    destination.Init();
    source.Init();
    source.Left = MakeBorder(TDvrBorderStyle::None, Red);
    source.Right = MakeBorder(TDvrBorderStyle::None, TExcelColor::FromAutomatic(TAutomaticColor::FontAutomatic));
    // All flags are on and the colours differ, yet both sides have style None on each line, so no
    // change is reported.
    EXPECT_FALSE(TDvrApplyBorders::ApplyTo(all, destination, source));
}

} // namespace
} // namespace sorvelin::engine::test
