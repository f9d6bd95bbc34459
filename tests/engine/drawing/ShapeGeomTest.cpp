// Shape geometries: built-in variables, formula evaluation, guide chains,
// text forms, cloning and equality.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/ShapeGeom.h"
#include "engine/foundation/Utf16.h"
#include "tests/support/EngineErrors.h"

namespace sorvelin::engine {
namespace {

// Checks shape geometries as graphs of guides: a formula holds pointers to the guides it takes as
// arguments, and evaluation walks those pointers inside a box. The helpers make unnamed constants,
// guides over a formula and built-in variables, which the tests join into chains, lists and paths.
// An evaluation id marks one pass, and values cached under it are reused within that pass, so a
// test takes a new id when it wants a fresh calculation. Cloning is checked by pointer as well as
// by value, since a copy must refer to its own guides.
IShapeGuide Val(double v) {
    return std::make_shared<TShapeGuide>(u"", std::make_unique<TShapeVal>(v));
}

IShapeGuide Guide(const char16_t* name, TShapeOperator op, std::vector<IShapeGuide> args) {
    return std::make_shared<TShapeGuide>(name, CreateShapeFormula(op, args));
}

IShapeGuide BuiltIn(std::u16string_view name) {
    IShapeGuide g;
    EXPECT_TRUE(FindBuiltInGuide(name, g)) << ToUtf8(name);
    return g;
}

TEST(ShapeGeom, BuiltInVariablesByName) {
    const TDrawingRelativeRect box = TDrawingRelativeRect::Create(10, 20, 210, 120); // 200 x 100
    struct TCase {
        const char16_t* Name;
        double Value;
    };
    // The number before the letters multiplies and the one after them divides, with or without the
    // d: -2w3 is -2 * 200 / 3, and +5wd has no divisor, so 5 * 200 = 1000. Positions are relative
    // to the box, so l and t are 0 although it starts at 10, 20. ss and ls are the shorter and
    // longer side, and 3cd4 is 3/4 of the full circle 21600000.
    const TCase cases[] = {{u"wd2", 100},       {u"3cd4", 16200000},
                           {u"ssd2", 50},       {u"cd", 21600000},
                           {u"l", 0},           {u"t", 0},
                           {u"r", 200},         {u"b", 100},
                           {u"hc", 100},        {u"vc", 50},
                           {u"ls", 200},        {u"ss", 100},
                           {u"hd6", 100.0 / 6}, {u"-2w3", -400.0 / 3},
                           {u"+5wd", 1000},     {u"7cd8", 21600000.0 * 7 / 8}};
    for (const TCase& c : cases)
        EXPECT_DOUBLE_EQ(BuiltIn(c.Name)->Evaluate(0, box, NewShapeEvalId()), c.Value) << ToUtf8(c.Name);

    IShapeGuide g;
    // Unknown names give false instead of an error. Case counts, so W is not w, and letters left
    // over after a known name rule it out.
    for (const char16_t* none : {u"", u"123", u"-", u"x", u"wdx2", u"2wide", u"W"})
        EXPECT_FALSE(FindBuiltInGuide(none, g)) << ToUtf8(none);
    // One shared guide for a name with neither number, or with both numbers 1.
    EXPECT_EQ(BuiltIn(u"wd1").get(), BuiltIn(u"wd").get());
    EXPECT_EQ(BuiltIn(u"wd2")->GetName(), u"wd2");
    // Here the letters are a known variable but the number beside them cannot be read: a sign
    // without digits, or a value too large. That raises an error, unlike the lone sign above,
    // which is merely not found.
    EXPECT_ENGINE_ERROR(FindBuiltInGuide(u"-w", g), TEngineError::NotAnInteger);
    EXPECT_ENGINE_ERROR(FindBuiltInGuide(u"w99999999999", g), TEngineError::NotAnInteger);
    EXPECT_EQ(ShapePresetKindName(TShapePresetKind::ssd), u"Pr_ssd");
}

TEST(ShapeGeom, FormulasEvaluateInDoublePrecision) {
    const TDrawingRelativeRect box;
    // Angles are in 60000ths of a degree, so 360 * 60000 gives the 21600000 of a full circle.
    const double deg30 = 30 * 60000.0;
    struct TCase {
        TShapeOperator Op;
        std::vector<double> Args;
        double Value;
    };
    // The operators combine their arguments as 7 * 3 / 2 = 10.5, 7 + 3 - 2 = 8 and (7 + 3) / 4 =
    // 2.5. IfElse takes its second argument for 1 and its third for 0. Mod is the length of a
    // vector, the root of 4 + 9 + 36 = 49. Pin takes the lower bound, the value, then the upper
    // bound.
    const TCase cases[] = {
        {TShapeOperator::MulDiv, {7, 3, 2}, 10.5},
        {TShapeOperator::AddSub, {7, 3, 2}, 8},
        {TShapeOperator::AddDiv, {7, 3, 4}, 2.5},
        {TShapeOperator::IfElse, {1, 5, 6}, 5},
        {TShapeOperator::IfElse, {0, 5, 6}, 6},
        {TShapeOperator::Abs, {-4}, 4},
        {TShapeOperator::ArcTan, {1, 1}, 45 * 60000.0},
        {TShapeOperator::CosArcTan, {10, 1, 1}, 10 * std::cos(std::numbers::pi / 4)},
        {TShapeOperator::Cos, {10, deg30 * 2}, 10 * std::cos(std::numbers::pi / 3)},
        {TShapeOperator::Max, {3, 9}, 9},
        {TShapeOperator::Min, {3, 9}, 3},
        {TShapeOperator::Mod, {2, 3, 6}, 7},
        {TShapeOperator::Pin, {0, -5, 10}, 0},
        {TShapeOperator::Pin, {0, 15, 10}, 10},
        {TShapeOperator::Pin, {0, 5, 10}, 5},
        {TShapeOperator::SinArcTan, {10, 1, 1}, 10 * std::sin(std::numbers::pi / 4)},
        {TShapeOperator::Sin, {10, deg30}, 10 * std::sin(std::numbers::pi / 6)},
        {TShapeOperator::Sqrt, {16}, 4},
        {TShapeOperator::Tan, {10, deg30 * 1.5}, 10 * std::tan(std::numbers::pi / 4)},
    };
    for (const TCase& c : cases) {
        std::vector<IShapeGuide> args;
        for (double a : c.Args)
            args.push_back(Val(a));
        IShapeGuide g = Guide(u"g", c.Op, args);
        EXPECT_DOUBLE_EQ(g->Evaluate(0, box, NewShapeEvalId()), c.Value) << ToUtf8(g->GetFormula().GetFormulaText());
    }
    // Division by zero and the root of a negative number are IEEE results, not failures.
    EXPECT_TRUE(std::isinf(Guide(u"d", TShapeOperator::MulDiv, {Val(1), Val(1), Val(0)})->Evaluate(0, box, 1)));
    // Zero over zero is not a number, while 1 * 1 / 0 above is infinity.
    EXPECT_TRUE(std::isnan(Guide(u"n", TShapeOperator::AddDiv, {Val(0), Val(0), Val(0)})->Evaluate(0, box, 1)));
    EXPECT_TRUE(std::isnan(Guide(u"s", TShapeOperator::Sqrt, {Val(-1)})->Evaluate(0, box, 1)));
    // The argument count is checked when the formula is created, before anything is evaluated.
    EXPECT_ENGINE_ERROR(CreateShapeFormula(TShapeOperator::Pin, {Val(1), Val(2)}), TEngineError::RangeCheck);
}

TEST(ShapeGeom, LongChainEndsAtTheDepthLimitAndCachesPerPass) {
    // Each guide adds 1 to the one before: past the depth limit the chain reads 0.
    IShapeGeom geom = CreateShapeGeom(u"chain");
    IShapeGuide previous = Val(0);
    for (int i = 0; i < 3000; ++i) {
        // All these guides share one name, so the links rest on the pointer alone. The guide added
        // at step i is worth i + 1.
        IShapeGuide g = Guide(u"g", TShapeOperator::AddSub, {previous, Val(1), Val(0)});
        geom->GetGdList().Add(g);
        previous = g;
    }
    const TDrawingRelativeRect box;
    // Nothing is cached under a new id, so this call recurses down from the last guide. Each level
    // reached adds 1, which makes the result a measure of the depth limit.
    const double top = previous->Evaluate(0, box, NewShapeEvalId());
    EXPECT_GT(top, 1000);
    EXPECT_LT(top, 1030);
    // Evaluated from the bottom up, every guide is within reach.
    const TShapeEvalId id = NewShapeEvalId();
    // The order and the shared id both matter: every guide finds the one before it already cached,
    // so no call goes deep and the last one reaches the full 3000.
    for (const IShapeGuide& g : geom->GetGdList().Items())
        g->Evaluate(0, box, id);
    EXPECT_EQ(previous->Evaluate(0, box, id), 3000);
    // The cache answers for the pass it was filled in, and only for it.
    previous->SetCachedValue(id, -1);
    // Calculating again would give 3000, so -1 can only come from the cache.
    EXPECT_EQ(previous->Evaluate(0, box, id), -1);
    EXPECT_EQ(geom->GetGdList().GetItem(0)->Evaluate(0, box, NewShapeEvalId()), 1);
    // Adjust values that use the chain's end are cloned before the chain: the
    // chain is copied once for all of them, and no deeper than the limit.
    for (int i = 0; i < 500; ++i)
        geom->GetAvList().Add(Guide(u"", TShapeOperator::AddSub, {previous, Val(i), Val(0)}));
    IShapeGeom clone = geom->Clone();
    EXPECT_EQ(clone->GetGdList().Count(), 3000);
    EXPECT_TRUE(clone->Equals(*geom));
    const auto& first = dynamic_cast<const TShapeAddSub&>(clone->GetAvList().GetItem(0)->GetFormula());
    const auto& last = dynamic_cast<const TShapeAddSub&>(clone->GetAvList().GetItem(499)->GetFormula());
    // Comparing pointers proves the sharing, which equal values would not. A separate chain for
    // each of the 500 adjust values would mean 1.5 million guides.
    EXPECT_EQ(first.Args[0].get(), last.Args[0].get());
}

TEST(ShapeGeom, TextForms) {
    EXPECT_EQ(TShapeVal(0.5).GetFormulaText(), u"val 0.5");
    EXPECT_EQ(TShapeUndefFormula(u"foo 1 2").GetFormulaText(), u" foo 1 2");
    IShapeGuide g = Guide(u"x1", TShapeOperator::MulDiv, {BuiltIn(u"w"), Val(-1.25), BuiltIn(u"wd2")});
    // A named argument is written by its name and an unnamed one by its value.
    EXPECT_EQ(g->GetFormula().GetFormulaText(), u"*/ w -1.25 wd2");
    EXPECT_EQ(g->GetNameOrValue(), u"x1");
    EXPECT_EQ(Val(3)->GetNameOrValue(), u"3");
    // A built-in variable has no formula text to write, so asking for it is an error; formulas
    // refer to it by name, as above.
    EXPECT_ENGINE_ERROR(BuiltIn(u"w")->GetFormula().GetFormulaText(), TEngineError::InternalError);
    EXPECT_EQ(g->ToString(), u"[x1: ({[w] , [: (-1.25)] , [wd2] })] ");
}

TEST(ShapeGeom, CloneRebindsNamedGuidesAndEqualityIgnoresTheName) {
    // The guide x is w * adj / 100000, and the path starts at it, so the adjust value is reached
    // both through a formula and through a path point.
    auto build = [](const char16_t* name, double adj) {
        IShapeGeom geom = CreateShapeGeom(name);
        IShapeGuide a = std::make_shared<TShapeGuide>(u"adj", std::make_unique<TShapeVal>(adj));
        geom->GetAvList().Add(a);
        geom->GetGdList().Add(Guide(u"x", TShapeOperator::MulDiv, {BuiltIn(u"w"), a, Val(100000)}));
        auto path = std::make_unique<TShapePath>();
        path->Actions.push_back(
            std::make_unique<TShapeActionMoveTo>(TShapePoint{geom->GetGdList().GetItem(0), BuiltIn(u"t")}));
        path->Actions.push_back(std::make_unique<TShapeActionClose>());
        geom->GetPaths().push_back(std::move(path));
        return geom;
    };
    IShapeGeom one = build(u"one", 50000);
    IShapeGeom two = build(u"two", 50000);
    EXPECT_TRUE(one->Equals(*two));
    // Same name but another adjust value, so the difference lies in the content.
    EXPECT_FALSE(one->Equals(*build(u"one", 40000)));

    IShapeGeom clone = one->Clone();
    EXPECT_EQ(clone->GetName(), u"one");
    EXPECT_TRUE(clone->Equals(*one));
    const auto& mulDiv = dynamic_cast<const TShapeMulDiv&>(clone->GetGdList().GetItem(0)->GetFormula());
    // The copied formula must point at the copy's own adjust guide. If it still held the
    // original's, the two geometries would share state.
    EXPECT_EQ(mulDiv.Args[1].get(), clone->GetAvList().GetItem(0).get());
    EXPECT_NE(mulDiv.Args[1].get(), one->GetAvList().GetItem(0).get());
    const auto& move = dynamic_cast<const TShapeActionMoveTo&>(*clone->GetPaths()[0]->Actions[0]);
    EXPECT_EQ(move.Pt.X.get(), clone->GetGdList().GetItem(0).get());

    // Adjust values by name from another list; unnamed ones and the rest stay.
    TShapeGuideList given;
    given.Add(std::make_shared<TShapeGuide>(u"other", std::make_unique<TShapeVal>(1)));
    given.Add(std::make_shared<TShapeGuide>(u"adj", std::make_unique<TShapeVal>(25000)));
    // The first of two values with the same name wins: 200 * 25000 / 100000 = 50, where 75000
    // would give 150. The name that matches nothing is not added, so the count stays 1.
    given.Add(std::make_shared<TShapeGuide>(u"adj", std::make_unique<TShapeVal>(75000)));
    IShapeGeom adjusted = one->CloneWithAdjustValues(given);
    const TDrawingRelativeRect box = TDrawingRelativeRect::Create(0, 0, 200, 100);
    EXPECT_EQ(adjusted->GetAvList().Count(), 1);
    EXPECT_EQ(adjusted->GetGdList().GetItem(0)->Evaluate(0, box, NewShapeEvalId()), 50);
    // The original keeps its 50000, and 200 * 50000 / 100000 = 100.
    EXPECT_EQ(one->GetGdList().GetItem(0)->Evaluate(0, box, NewShapeEvalId()), 100);
}

TEST(ShapeGeom, CloneKeepsEachDefinitionOfARepeatedName) {
    // a = 1, b = a, a = 5, c = a: b sees the first a, c the second.
    IShapeGeom geom = CreateShapeGeom(u"g");
    TShapeGuideList& gd = geom->GetGdList();
    const auto after = [&](const char16_t* name) {
        IShapeGuide ref;
        // The lookup runs at the moment of adding, so the new formula is bound to the latest a
        // defined so far, not to the name.
        EXPECT_TRUE(geom->FindGuide(u"a", false, ref));
        gd.Add(Guide(name, TShapeOperator::AddSub, {ref, Val(0), Val(0)}));
    };
    gd.Add(std::make_shared<TShapeGuide>(u"a", std::make_unique<TShapeVal>(1)));
    after(u"b");
    gd.Add(std::make_shared<TShapeGuide>(u"a", std::make_unique<TShapeVal>(5)));
    after(u"c");
    IShapeGeom clone = geom->Clone();
    EXPECT_TRUE(clone->Equals(*geom));
    const TShapeEvalId id = NewShapeEvalId();
    // A clone that bound arguments again by name after copying the whole list would give 5 here
    // too.
    EXPECT_EQ(clone->GetGdList().FindByName(u"b")->Evaluate(0, {}, id), 1);
    EXPECT_EQ(clone->GetGdList().FindByName(u"c")->Evaluate(0, {}, id), 5);
}

TEST(ShapeGeom, GuideListsAndLookups) {
    TShapeGuideList list;
    IShapeGuide first = std::make_shared<TShapeGuide>(u"a", std::make_unique<TShapeVal>(1));
    IShapeGuide second = std::make_shared<TShapeGuide>(u"a", std::make_unique<TShapeVal>(2));
    list.Add(first);
    list.Add(second);
    EXPECT_EQ(list.Count(), 2);
    // With a repeated name the last definition is found, which lets a later guide redefine an
    // earlier one.
    EXPECT_EQ(list.FindByName(u"a").get(), second.get());
    EXPECT_EQ(list.FindByName(u"A"), nullptr);
    // Indexes start at 0, so the count itself is already out of range.
    EXPECT_ENGINE_ERROR(list.GetItem(2), TEngineError::RangeCheck);
    IShapeGeom geom = CreateShapeGeom(u"g");
    geom->GetAvList().Add(first);
    IShapeGuide found;
    EXPECT_TRUE(geom->FindGuide(u"a", false, found));
    // The flag decides whether built-in variables are searched too: w is in neither list and is
    // found only when it is true.
    EXPECT_FALSE(geom->FindGuide(u"w", false, found));
    EXPECT_TRUE(geom->FindGuide(u"w", true, found));
}

} // namespace
} // namespace sorvelin::engine
