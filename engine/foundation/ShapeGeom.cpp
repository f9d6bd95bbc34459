/*
 * Evaluates, copies, compares and writes as text the guides that a shape's geometry is built from.
 * A guide wraps one formula whose arguments are again guides, so evaluation recurses from guide to
 * formula to arguments; a depth count bounds the recursion and an evaluation id tells which pass a
 * cached value belongs to. Handles, connections, the text rectangle and path actions refer to
 * guides too. Copying a geometry therefore fills its adjust values and calculated guides first,
 * because the other parts look up their names there. Built-in variables come from one shared table
 * and are never cached.
 */
#include "engine/foundation/ShapeGeom.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <typeinfo>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/StartupTable.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

namespace {

// Angles are in 60000ths of a degree, so 5400000 is 90 degrees and times this factor gives pi / 2.
constexpr double AngleToRadians = std::numbers::pi / 180.0 / 60000.0;

// The last id handed out; 0 is never handed out first, which leaves it free to mean "do not use
// the cache" in TShapeGuide::Evaluate.
std::atomic<TShapeEvalId> LastEvalId{0};

// Indexed by the numeric value of TShapePresetKind, here and in ShapePresetKindName, so the order
// has to follow the enumerators exactly.
const char16_t* const PresetGeometryNames[ShapePresetKindCount] = {u"cd", u"b",  u"h",   u"hc", u"hd", u"l", u"ls",
                                                                   u"r",  u"ss", u"ssd", u"t",  u"vc", u"w", u"wd"};

// Maps a bare name such as "w" to its kind and to the one shared guide for it. The kind is kept
// beside the guide so that FindBuiltInGuide can build a scaled variant such as "wd2" without
// taking the guide apart.
struct TBuiltInGuides {
    std::unordered_map<std::u16string, std::pair<TShapePresetKind, IShapeGuide>> ByName;
};

std::unique_ptr<const TBuiltInGuides> BuildBuiltInGuides() {
    auto table = std::make_unique<TBuiltInGuides>();
    for (std::int32_t i = 0; i < ShapePresetKindCount; ++i) {
        const auto kind = static_cast<TShapePresetKind>(i);
        // The fraction 1/1 marks the plain variable; TShapeGuide::Clone tests for it before it
        // reuses a shared guide.
        table->ByName.emplace(
            PresetGeometryNames[i],
            std::make_pair(kind, std::make_shared<TShapeGuide>(PresetGeometryNames[i],
                                                               std::make_unique<TShapePresetFormula>(kind, 1, 1))));
    }
    return table;
}

// With constinit the holder needs no dynamic initialisation, so it is usable from other static
// initialisers whatever their order.
constinit TStartupTable<TBuiltInGuides> BuiltInGuides(&BuildBuiltInGuides);

bool IsGuideDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// A missing guide stays missing in the copy, which lets optional references such as the limits of
// a handle pass through the Clone methods unchecked.
IShapeGuide CloneGuide(const IShapeGuide& guide, TShapeGeom& geometry, std::int32_t depth = 0) {
    return guide ? guide->Clone(geometry, depth) : nullptr;
}

// Compares the pointed-to objects in order. When at least one of a pair is null, the pointers
// differ exactly if only one is null, so two nulls count as equal.
template <class T> bool ListEquals(const std::vector<std::unique_ptr<T>>& a, const std::vector<std::unique_ptr<T>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a[i] || !b[i]) {
            if (a[i] != b[i]) return false;
            continue;
        }
        if (!a[i]->Equals(*b[i])) return false;
    }
    return true;
}

std::uint32_t AddressHash(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p) >> 3);
}

} // namespace

// Relaxed ordering is enough because only the uniqueness of the number matters, no other data is
// published with it. The first id is 1.
TShapeEvalId NewShapeEvalId() {
    return LastEvalId.fetch_add(1, std::memory_order_relaxed) + 1;
}

// ---- guides ----

std::u16string TShapeFormula::GetFormulaText() const {
    // For example, the "max" operator with the guides w and h as arguments gives "max w h".
    return GetOperator() + u" " + GetArgumentsText();
}

// FPure is worked out from the member FFormula, since the parameter is already emptied by the
// move; FFormula must therefore be declared before FPure. A null formula is refused here because
// the other methods use FFormula without checking it.
TShapeGuide::TShapeGuide(std::u16string name, std::unique_ptr<TShapeFormula> formula)
    : FName(std::move(name)), FFormula(std::move(formula)),
      FPure(dynamic_cast<const TShapePresetFormula*>(FFormula.get()) != nullptr) {
    if (!FFormula) Raise(TEngineError::InternalError);
}

// Gives the value for one pass and stores it, so a guide used by many others is computed once per
// id. The rectangle is not part of the cache check: another rectangle or changed input needs a new
// id, or the earlier value comes back.
double TShapeGuide::Evaluate(std::int32_t depth, const TDrawingRelativeRect& rect, TShapeEvalId id) {
    // The built-in variables are shared by every geometry (and thread): they
    // are cheap and never cached, so evaluating them writes nothing shared.
    if (FPure) return FFormula->Evaluate(depth, rect, id);
    if (FEvalId == id && id != 0) return FValue;
    // The depth grows by one per guide, so guides that refer to each other in a circle end with 0
    // at the limit instead of recursing forever.
    const double value = depth > MaxShapeGuideDepth ? 0.0 : FFormula->Evaluate(depth + 1, rect, id);
    FValue = value;
    FEvalId = id;
    return value;
}

// Converts a length, not a position: it scales from path units to the target extent and adds no
// offset. A path extent of 0 means that the path has no coordinate system of its own, and the
// value is taken unscaled. With value 50, path 100 and target 1270000 the result is 635000 / 12700
// = 50.
double TShapeGuide::EvaluateScaled(const TDrawingRelativeRect& rect, TShapeEvalId id, double pathExtent,
                                   double targetExtent) {
    double value = Evaluate(0, rect, id);
    if (pathExtent != 0) value = value * targetExtent / pathExtent;
    return value / 12700.0;
}

// Converts a horizontal position, so the left edge is added after scaling. With value 50, path
// width 100 and a rectangle from 1270000 to 3810000, the scaled value is 1270000, the sum 2540000
// and the result 200.
double TShapeGuide::EvaluateX(const TDrawingRelativeRect& rect, TShapeEvalId id, double pathWidth) {
    double value = Evaluate(0, rect, id);
    if (pathWidth != 0) value = value * (rect.Right - rect.Left) / pathWidth;
    return (rect.Left + value) / 12700.0;
}

// The vertical counterpart of EvaluateX, measured from the top edge with the rectangle's height.
double TShapeGuide::EvaluateY(const TDrawingRelativeRect& rect, TShapeEvalId id, double pathHeight) {
    double value = Evaluate(0, rect, id);
    if (pathHeight != 0) value = value * (rect.Bottom - rect.Top) / pathHeight;
    return (rect.Top + value) / 12700.0;
}

// Named guides are written by name, which keeps a formula's text short and lets it be resolved
// again through the guide lists.
std::u16string TShapeGuide::GetNameOrValue() const {
    if (!FName.empty()) return FName;
    // Anonymous guides are literals; a fresh pass leaves no trace in any cache.
    return FormatDoubleText(FFormula->Evaluate(0, TDrawingRelativeRect(), NewShapeEvalId()));
}

// Returns the guide that stands for this one in the geometry being built, which may be an existing
// one. The order of the lookups matters: the new geometry's own lists, then the shared built-ins,
// then copies made earlier in the same run, and only then a new copy.
IShapeGuide TShapeGuide::Clone(TShapeGeom& geometry, std::int32_t depth) const {
    IShapeGuide found;
    // Built-ins are left out of this lookup, so a guide that the geometry defines under a
    // built-in's name is found first.
    if (!FName.empty() && geometry.FindGuide(FName, false, found)) return found;
    if (FPure) {
        const auto& f = static_cast<const TShapePresetFormula&>(*FFormula);
        // Only an unscaled variable can be shared. One such as "wd2" carries its fraction in the
        // formula and is copied below under its full name.
        if (f.Numerator == 1 && f.Denominator == 1 && FindBuiltInGuide(FName, found)) return found;
    }
    // A chain of guides that the geometry lacks is cloned link by link; past
    // the evaluation's depth every guide would yield 0 anyway.
    if (depth > MaxShapeGuideDepth) return std::make_shared<TShapeGuide>(FName, std::make_unique<TShapeVal>(0));
    if (FName.empty()) return std::make_shared<TShapeGuide>(FName, FFormula->Clone(geometry, depth + 1));
    // Without this memory, a guide reached along several routes would be copied once per route; a
    // chain of 20 guides that each use the previous one twice would take about a million copies.
    if ((found = geometry.FindCloneOf(this))) return found;
    found = std::make_shared<TShapeGuide>(FName, FFormula->Clone(geometry, depth + 1));
    geometry.RememberCloneOf(this, found);
    return found;
}

// Makes the list entry itself and so skips the lookup by name, which could return an earlier entry
// of the same name instead of a copy of this one. The formula's arguments still go through the
// lookup.
IShapeGuide TShapeGuide::CloneEntry(TShapeGeom& geometry) const {
    return std::make_shared<TShapeGuide>(FName, FFormula->Clone(geometry, 0));
}

// Presets the result for one pass: a later Evaluate with the same non-zero id returns this value
// without running the formula. Built-in variables ignore it, because they are shared between
// geometries.
void TShapeGuide::SetCachedValue(TShapeEvalId id, double value) {
    if (FPure) return;
    FValue = value;
    FEvalId = id;
}

std::u16string TShapeGuide::ToString() const {
    return u"[" + FName + u": (" + FFormula->ToString() + u")] ";
}

// Compares name and formula, as is needed for list entries; for a guide used as an argument see
// ArgumentEquals.
bool TShapeGuide::Equals(const TShapeGuide& other) const {
    return FName == other.FName && FFormula->Equals(*other.FFormula);
}

bool TShapeGuide::Equals(const IShapeGuide& a, const IShapeGuide& b) {
    if (!a || !b) return !a && !b;
    return a->Equals(*b);
}

// Compares references to guides. Equal names are enough, which also keeps the comparison from
// walking down long or circular chains; unnamed guides have no list entry, so their formulas are
// compared here.
bool TShapeGuide::ArgumentEquals(const IShapeGuide& a, const IShapeGuide& b) {
    if (!a || !b) return !a && !b;
    if (a->FName != b->FName) return false;
    if (!a->FName.empty()) {
        // Built-in variables are known by name; other named guides are compared in their lists.
        return true;
    }
    return a->FFormula->Equals(*b->FFormula);
}

// ---- formulas with arguments ----

template <std::size_t N> std::u16string TNArgShapeFormula<N>::GetArgumentsText() const {
    std::u16string text;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) text += u' ';
        text += Args[i] ? Args[i]->GetNameOrValue() : std::u16string();
    }
    return text;
}

// The type check separates operators with the same number of arguments and makes the static_cast
// below valid.
template <std::size_t N> bool TNArgShapeFormula<N>::Equals(const TShapeFormula& other) const {
    if (typeid(*this) != typeid(other)) return false;
    const auto& b = static_cast<const TNArgShapeFormula<N>&>(other);
    for (std::size_t i = 0; i < N; ++i)
        if (!TShapeGuide::ArgumentEquals(Args[i], b.Args[i])) return false;
    return true;
}

template <std::size_t N> std::u16string TNArgShapeFormula<N>::ToString() const {
    std::u16string text = u"{";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) text += u", ";
        // Named arguments by name: a long chain of guides would give a text without end.
        if (Args[i]) text += Args[i]->GetName().empty() ? Args[i]->ToString() : u"[" + Args[i]->GetName() + u"] ";
    }
    return text + u"}";
}

// Hands the depth on unchanged; TShapeGuide::Clone has already raised it for this link of the
// chain.
template <std::size_t N>
std::array<IShapeGuide, N> TNArgShapeFormula<N>::CloneArgs(TShapeGeom& geometry, std::int32_t depth) const {
    std::array<IShapeGuide, N> args;
    for (std::size_t i = 0; i < N; ++i)
        args[i] = CloneGuide(Args[i], geometry, depth);
    return args;
}

// A missing argument counts as 0. The depth is passed on as it is, because TShapeGuide::Evaluate
// raises it.
template <std::size_t N>
double TNArgShapeFormula<N>::Arg(std::size_t i, std::int32_t depth, const TDrawingRelativeRect& rect,
                                 TShapeEvalId id) const {
    return Args[i] ? Args[i]->Evaluate(depth, rect, id) : 0.0;
}

// The member definitions are in this source file, so each argument count used elsewhere has to be
// instantiated here.
template class TNArgShapeFormula<1>;
template class TNArgShapeFormula<2>;
template class TNArgShapeFormula<3>;

// Op is a template parameter, so each instantiation runs one fixed case. Arguments are fetched
// through lambdas, when a case asks for them: an operator with one argument never touches the
// missing second and third, and the depth and id reach each argument unchanged.
template <TShapeOperator Op>
double TShapeOperatorFormula<Op>::Evaluate(std::int32_t depth, const TDrawingRelativeRect& rect,
                                           TShapeEvalId id) const {
    const auto x = [&] { return this->Arg(0, depth, rect, id); };
    const auto y = [&] { return this->Arg(1, depth, rect, id); };
    const auto z = [&] { return this->Arg(2, depth, rect, id); };
    switch (Op) {
    case TShapeOperator::MulDiv:
        return x() * y() / z();
    case TShapeOperator::AddSub:
        return x() + y() - z();
    case TShapeOperator::AddDiv:
        return (x() + y()) / z();
    case TShapeOperator::IfElse:
        // Only the chosen branch is evaluated. The test is strictly greater than 0, so a condition
        // of 0 takes the third argument.
        return x() > 0 ? y() : z();
    case TShapeOperator::Abs:
        return std::fabs(x());
    case TShapeOperator::ArcTan:
        // The first argument is the horizontal part and the second the vertical one, the reverse
        // of atan2's own order. The arguments 1 and 1 give 45 degrees, that is 2700000.
        return std::atan2(y(), x()) / AngleToRadians;
    case TShapeOperator::CosArcTan:
        // Scales the first argument by the cosine of the direction (y, z): 10, 3 and 4 give 10 * 3
        // / 5 = 6. SinArcTan gives 8 for the same arguments.
        return x() * std::cos(std::atan2(z(), y()));
    case TShapeOperator::Cos:
        return x() * std::cos(y() * AngleToRadians);
    case TShapeOperator::Max:
        return std::max(x(), y());
    case TShapeOperator::Min:
        return std::min(x(), y());
    // Not a remainder but the length of a three-part vector: 3, 4 and 12 give 13.
    case TShapeOperator::Mod: {
        const double a = x(), b = y(), c = z();
        return std::sqrt(a * a + b * b + c * c);
    }
    // Limits the second argument to the range from the first to the third. The lower limit is
    // tested first and wins if the limits are crossed: 10, 5 and 0 give 10.
    case TShapeOperator::Pin: {
        const double lo = x(), v = y(), hi = z();
        return v < lo ? lo : (v > hi ? hi : v);
    }
    case TShapeOperator::SinArcTan:
        return x() * std::sin(std::atan2(z(), y()));
    case TShapeOperator::Sin:
        return x() * std::sin(y() * AngleToRadians);
    case TShapeOperator::Sqrt:
        return std::sqrt(x());
    case TShapeOperator::Tan:
        return x() * std::tan(y() * AngleToRadians);
    }
    return 0;
}

namespace {
struct TOperatorName {
    const char16_t* Text;
    TShapeOperator Op;
};
// Serves both directions, reading in FindShapeOperator and writing in GetOperator, so the texts
// match. A new operator needs an entry here, a case in Evaluate and one in CreateShapeFormula.
constexpr TOperatorName OperatorNames[] = {
    {u"*/", TShapeOperator::MulDiv},      {u"+-", TShapeOperator::AddSub}, {u"+/", TShapeOperator::AddDiv},
    {u"?:", TShapeOperator::IfElse},      {u"abs", TShapeOperator::Abs},   {u"at2", TShapeOperator::ArcTan},
    {u"cat2", TShapeOperator::CosArcTan}, {u"cos", TShapeOperator::Cos},   {u"max", TShapeOperator::Max},
    {u"min", TShapeOperator::Min},        {u"mod", TShapeOperator::Mod},   {u"pin", TShapeOperator::Pin},
    {u"sat2", TShapeOperator::SinArcTan}, {u"sin", TShapeOperator::Sin},   {u"sqrt", TShapeOperator::Sqrt},
    {u"tan", TShapeOperator::Tan},
};

// Too few arguments raise a range error, which also keeps copy_n within the vector; surplus ones
// are ignored. Null guides are accepted and later count as 0.
template <TShapeOperator Op> std::unique_ptr<TShapeFormula> MakeOp(const std::vector<IShapeGuide>& args) {
    constexpr std::size_t n = ShapeOperatorArity(Op);
    if (args.size() < n) throw EDevuRerException(TEngineError::RangeCheck);
    std::array<IShapeGuide, n> a;
    std::copy_n(args.begin(), n, a.begin());
    return std::make_unique<TShapeOperatorFormula<Op>>(std::move(a));
}
} // namespace

// Matches the whole text, case-sensitively. When nothing matches, op keeps its earlier value, so
// the result has to be checked.
bool FindShapeOperator(std::u16string_view text, TShapeOperator& op) {
    for (const TOperatorName& n : OperatorNames)
        if (text == n.Text) {
            op = n.Op;
            return true;
        }
    return false;
}

template <TShapeOperator Op> std::u16string TShapeOperatorFormula<Op>::GetOperator() const {
    for (const TOperatorName& n : OperatorNames)
        if (n.Op == Op) return n.Text;
    return {};
}

template <TShapeOperator Op>
std::unique_ptr<TShapeFormula> TShapeOperatorFormula<Op>::Clone(TShapeGeom& geometry, std::int32_t depth) const {
    return std::make_unique<TShapeOperatorFormula<Op>>(this->CloneArgs(geometry, depth));
}

// Turns the operator known at run time into the template argument that the formula classes need,
// which is why each operator has its own case. A value outside the enumeration ends in the
// internal error.
std::unique_ptr<TShapeFormula> CreateShapeFormula(TShapeOperator op, const std::vector<IShapeGuide>& args) {
    switch (op) {
    case TShapeOperator::MulDiv:
        return MakeOp<TShapeOperator::MulDiv>(args);
    case TShapeOperator::AddSub:
        return MakeOp<TShapeOperator::AddSub>(args);
    case TShapeOperator::AddDiv:
        return MakeOp<TShapeOperator::AddDiv>(args);
    case TShapeOperator::IfElse:
        return MakeOp<TShapeOperator::IfElse>(args);
    case TShapeOperator::Abs:
        return MakeOp<TShapeOperator::Abs>(args);
    case TShapeOperator::ArcTan:
        return MakeOp<TShapeOperator::ArcTan>(args);
    case TShapeOperator::CosArcTan:
        return MakeOp<TShapeOperator::CosArcTan>(args);
    case TShapeOperator::Cos:
        return MakeOp<TShapeOperator::Cos>(args);
    case TShapeOperator::Max:
        return MakeOp<TShapeOperator::Max>(args);
    case TShapeOperator::Min:
        return MakeOp<TShapeOperator::Min>(args);
    case TShapeOperator::Mod:
        return MakeOp<TShapeOperator::Mod>(args);
    case TShapeOperator::Pin:
        return MakeOp<TShapeOperator::Pin>(args);
    case TShapeOperator::SinArcTan:
        return MakeOp<TShapeOperator::SinArcTan>(args);
    case TShapeOperator::Sin:
        return MakeOp<TShapeOperator::Sin>(args);
    case TShapeOperator::Sqrt:
        return MakeOp<TShapeOperator::Sqrt>(args);
    case TShapeOperator::Tan:
        return MakeOp<TShapeOperator::Tan>(args);
    }
    Raise(TEngineError::InternalError);
}

// ---- formulas without arguments ----

std::u16string TShapeVal::GetArgumentsText() const {
    return FormatDoubleText(Value);
}

// A literal refers to no guide, so neither the geometry nor the depth plays a part.
std::unique_ptr<TShapeFormula> TShapeVal::Clone(TShapeGeom&, std::int32_t) const {
    return std::make_unique<TShapeVal>(Value);
}

bool TShapeVal::Equals(const TShapeFormula& other) const {
    const auto* b = dynamic_cast<const TShapeVal*>(&other);
    return b && b->Value == Value;
}

std::unique_ptr<TShapeFormula> TShapeUndefFormula::Clone(TShapeGeom&, std::int32_t) const {
    return std::make_unique<TShapeUndefFormula>(Text);
}

bool TShapeUndefFormula::Equals(const TShapeFormula& other) const {
    const auto* b = dynamic_cast<const TShapeUndefFormula*>(&other);
    return b && b->Text == Text;
}

// For example, the kind cd gives "Pr_cd"; a value outside the table gives an empty text instead of
// reading past its end.
std::u16string ShapePresetKindName(TShapePresetKind kind) {
    const auto i = static_cast<std::int32_t>(kind);
    return i >= 0 && i < ShapePresetKindCount ? u"Pr_" + std::u16string(PresetGeometryNames[i]) : std::u16string();
}

// Works in coordinates relative to the rectangle's top left corner: l and t are 0, while r and b
// equal the width and height. EvaluateX and EvaluateY add the real position later. The fraction is
// applied last, so "3cd4" gives 21600000 * 3 / 4 = 16200000, or 270 degrees.
double TShapePresetFormula::Evaluate(std::int32_t, const TDrawingRelativeRect& rect, TShapeEvalId) const {
    const double w = rect.Right - rect.Left;
    const double h = rect.Bottom - rect.Top;
    double value = 0;
    switch (Kind) {
    case TShapePresetKind::cd:
        value = 21600000;
        break;
    case TShapePresetKind::b:
    case TShapePresetKind::h:
    case TShapePresetKind::hd:
        value = h;
        break;
    case TShapePresetKind::hc:
        value = w / 2;
        break;
    case TShapePresetKind::l:
    case TShapePresetKind::t:
        value = 0;
        break;
    case TShapePresetKind::ls:
        value = std::max(w, h);
        break;
    case TShapePresetKind::r:
    case TShapePresetKind::w:
    case TShapePresetKind::wd:
        value = w;
        break;
    case TShapePresetKind::ss:
    case TShapePresetKind::ssd:
        value = std::min(w, h);
        break;
    case TShapePresetKind::vc:
        value = h / 2;
        break;
    }
    return value * Numerator / Denominator;
}

// A built-in variable has no formula text; it is written by its guide's name, so asking for an
// operator or arguments is an internal error.
std::u16string TShapePresetFormula::GetOperator() const {
    Raise(TEngineError::InternalError);
}

std::u16string TShapePresetFormula::GetArgumentsText() const {
    Raise(TEngineError::InternalError);
}

std::unique_ptr<TShapeFormula> TShapePresetFormula::Clone(TShapeGeom&, std::int32_t) const {
    return std::make_unique<TShapePresetFormula>(Kind, Numerator, Denominator);
}

bool TShapePresetFormula::Equals(const TShapeFormula& other) const {
    const auto* b = dynamic_cast<const TShapePresetFormula*>(&other);
    return b && b->Kind == Kind && b->Numerator == Numerator && b->Denominator == Denominator;
}

std::u16string TShapePresetFormula::ToString() const {
    return ShapePresetKindName(Kind);
}

// Splits a name into an optional signed numerator, the variable and an optional denominator:
// "3cd4" becomes 3, "cd" and 4, and "wd2" becomes 1, "wd" and 2. On failure guide is left
// untouched.
bool FindBuiltInGuide(std::u16string_view name, IShapeGuide& guide) {
    std::size_t i = 0;
    if (i < name.size() && (name[i] == u'-' || name[i] == u'+')) ++i;
    while (i < name.size() && IsGuideDigit(name[i]))
        ++i;
    // Nothing but a sign or digits: the name is a number and not a variable.
    if (i >= name.size()) return false;
    std::size_t j = name.size();
    while (j > i && IsGuideDigit(name[j - 1]))
        --j;
    if (j <= i) return false;
    const auto& table = BuiltInGuides.Get().ByName;
    const auto it = table.find(std::u16string(name.substr(i, j - i)));
    if (it == table.end()) return false;
    const std::int32_t numerator = i > 0 ? StrToIntInv(name.substr(0, i)) : 1;
    const std::int32_t denominator = j < name.size() ? StrToIntInv(name.substr(j)) : 1;
    if (numerator == 1 && denominator == 1) {
        guide = it->second.second;
        return true;
    }
    // Scaled variables are not kept in the table, so each call makes a new guide. It keeps the
    // full name, so that formulas write it back as it was read.
    guide = std::make_shared<TShapeGuide>(
        std::u16string(name), std::make_unique<TShapePresetFormula>(it->second.first, numerator, denominator));
    return true;
}

// ---- lists, points, actions ----

void TShapeGuideList::Add(IShapeGuide guide) {
    if (!guide) Raise(TEngineError::InternalError);
    // With duplicate names the last one added answers FindByName, while the list keeps them all in
    // order. The map has to be filled before the move on the next line empties the pointer.
    if (!guide->GetName().empty()) FByName[guide->GetName()] = guide;
    FItems.push_back(std::move(guide));
}

const IShapeGuide& TShapeGuideList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::RangeCheck);
    return FItems[static_cast<std::size_t>(index)];
}

IShapeGuide TShapeGuideList::FindByName(const std::u16string& name) const {
    const auto it = FByName.find(name);
    return it == FByName.end() ? nullptr : it->second;
}

// The order counts: the same guides in another sequence are not equal.
bool TShapeGuideList::Equals(const TShapeGuideList& other) const {
    if (FItems.size() != other.FItems.size()) return false;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (!TShapeGuide::Equals(FItems[i], other.FItems[i])) return false;
    return true;
}

TShapePoint TShapePoint::Clone(TShapeGeom& geometry) const {
    return TShapePoint{CloneGuide(X, geometry), CloneGuide(Y, geometry)};
}

bool TShapePoint::Equals(const TShapePoint& other) const {
    return TShapeGuide::ArgumentEquals(X, other.X) && TShapeGuide::ArgumentEquals(Y, other.Y);
}

std::unique_ptr<TShapeAction> TShapeActionClose::Clone(TShapeGeom&) const {
    return std::make_unique<TShapeActionClose>();
}

std::unique_ptr<TShapeAction> TShapeActionMoveTo::Clone(TShapeGeom& geometry) const {
    return std::make_unique<TShapeActionMoveTo>(Pt.Clone(geometry));
}

// The Kind test takes the place of a type check and has to come before the static_cast; the other
// actions' Equals work the same way.
bool TShapeActionMoveTo::Equals(const TShapeAction& other) const {
    if (other.Kind != Kind) return false;
    return Pt.Equals(static_cast<const TShapeActionMoveTo&>(other).Pt);
}

std::unique_ptr<TShapeAction> TShapeActionLineTo::Clone(TShapeGeom& geometry) const {
    return std::make_unique<TShapeActionLineTo>(Pt.Clone(geometry));
}

std::unique_ptr<TShapeAction> TShapeActionArcTo::Clone(TShapeGeom& geometry) const {
    // The height radius comes before the width radius. All four parameters have the same type, so
    // a swap would compile unnoticed.
    return std::make_unique<TShapeActionArcTo>(CloneGuide(HR, geometry), CloneGuide(WR, geometry),
                                               CloneGuide(StAng, geometry), CloneGuide(SwAng, geometry));
}

bool TShapeActionArcTo::Equals(const TShapeAction& other) const {
    if (other.Kind != Kind) return false;
    const auto& b = static_cast<const TShapeActionArcTo&>(other);
    return TShapeGuide::ArgumentEquals(HR, b.HR) && TShapeGuide::ArgumentEquals(WR, b.WR) &&
           TShapeGuide::ArgumentEquals(StAng, b.StAng) && TShapeGuide::ArgumentEquals(SwAng, b.SwAng);
}

std::unique_ptr<TShapeAction> TShapeActionBezierTo::Clone(TShapeGeom& geometry) const {
    std::vector<TShapePoint> points;
    points.reserve(Points.size());
    for (const TShapePoint& p : Points)
        points.push_back(p.Clone(geometry));
    // Kind is passed on because this class receives it at construction, unlike the other actions.
    return std::make_unique<TShapeActionBezierTo>(Kind, std::move(points));
}

bool TShapeActionBezierTo::Equals(const TShapeAction& other) const {
    if (other.Kind != Kind) return false;
    const auto& b = static_cast<const TShapeActionBezierTo&>(other);
    if (Points.size() != b.Points.size()) return false;
    for (std::size_t i = 0; i < Points.size(); ++i)
        if (!Points[i].Equals(b.Points[i])) return false;
    return true;
}

// Only the actions refer to guides and need the new geometry; the flags and the path's own size
// are copied directly.
std::unique_ptr<TShapePath> TShapePath::Clone(TShapeGeom& geometry) const {
    auto path = std::make_unique<TShapePath>();
    path->ExtrusionOk = ExtrusionOk;
    path->Fill = Fill;
    path->Stroke = Stroke;
    path->W = W;
    path->H = H;
    path->Actions.reserve(Actions.size());
    for (const auto& a : Actions)
        path->Actions.push_back(a->Clone(geometry));
    return path;
}

bool TShapePath::Equals(const TShapePath& other) const {
    return ExtrusionOk == other.ExtrusionOk && Fill == other.Fill && Stroke == other.Stroke && W == other.W &&
           H == other.H && ListEquals(Actions, other.Actions);
}

// ---- handles, connections, text rectangle ----

std::unique_ptr<TShapeAdjustHandle> TShapeAdjustHandleXY::Clone(TShapeGeom& geometry) const {
    // The guide references are resolved by name first, so the copied handle points at the new
    // geometry's own adjust values where it has them, not at the source's.
    auto h = std::make_unique<TShapeAdjustHandleXY>();
    h->Pos = Pos.Clone(geometry);
    h->GdRefX = CloneGuide(GdRefX, geometry);
    h->GdRefY = CloneGuide(GdRefY, geometry);
    h->MinX = CloneGuide(MinX, geometry);
    h->MaxX = CloneGuide(MaxX, geometry);
    h->MinY = CloneGuide(MinY, geometry);
    h->MaxY = CloneGuide(MaxY, geometry);
    return h;
}

bool TShapeAdjustHandleXY::Equals(const TShapeAdjustHandle& other) const {
    const auto* b = dynamic_cast<const TShapeAdjustHandleXY*>(&other);
    return b && Pos.Equals(b->Pos) && TShapeGuide::ArgumentEquals(GdRefX, b->GdRefX) &&
           TShapeGuide::ArgumentEquals(GdRefY, b->GdRefY) && TShapeGuide::ArgumentEquals(MinX, b->MinX) &&
           TShapeGuide::ArgumentEquals(MaxX, b->MaxX) && TShapeGuide::ArgumentEquals(MinY, b->MinY) &&
           TShapeGuide::ArgumentEquals(MaxY, b->MaxY);
}

std::unique_ptr<TShapeAdjustHandle> TShapeAdjustHandlePolar::Clone(TShapeGeom& geometry) const {
    auto h = std::make_unique<TShapeAdjustHandlePolar>();
    h->Pos = Pos.Clone(geometry);
    h->GdRefR = CloneGuide(GdRefR, geometry);
    h->GdRefAng = CloneGuide(GdRefAng, geometry);
    h->MinR = CloneGuide(MinR, geometry);
    h->MaxR = CloneGuide(MaxR, geometry);
    h->MinAng = CloneGuide(MinAng, geometry);
    h->MaxAng = CloneGuide(MaxAng, geometry);
    return h;
}

bool TShapeAdjustHandlePolar::Equals(const TShapeAdjustHandle& other) const {
    const auto* b = dynamic_cast<const TShapeAdjustHandlePolar*>(&other);
    return b && Pos.Equals(b->Pos) && TShapeGuide::ArgumentEquals(GdRefR, b->GdRefR) &&
           TShapeGuide::ArgumentEquals(GdRefAng, b->GdRefAng) && TShapeGuide::ArgumentEquals(MinR, b->MinR) &&
           TShapeGuide::ArgumentEquals(MaxR, b->MaxR) && TShapeGuide::ArgumentEquals(MinAng, b->MinAng) &&
           TShapeGuide::ArgumentEquals(MaxAng, b->MaxAng);
}

std::unique_ptr<TShapeConnection> TShapeConnection::Clone(TShapeGeom& geometry) const {
    auto c = std::make_unique<TShapeConnection>();
    c->Pos = Pos.Clone(geometry);
    c->Ang = CloneGuide(Ang, geometry);
    return c;
}

bool TShapeConnection::Equals(const TShapeConnection& other) const {
    return Pos.Equals(other.Pos) && TShapeGuide::ArgumentEquals(Ang, other.Ang);
}

// Each edge goes through the same lookup as the handles' guides, so the rectangle follows adjust
// values replaced in the copy.
std::unique_ptr<TShapeTextRect> TShapeTextRect::Clone(TShapeGeom& geometry) const {
    auto r = std::make_unique<TShapeTextRect>();
    r->L = CloneGuide(L, geometry);
    r->T = CloneGuide(T, geometry);
    r->R = CloneGuide(R, geometry);
    r->B = CloneGuide(B, geometry);
    return r;
}

bool TShapeTextRect::Equals(const TShapeTextRect& other) const {
    return TShapeGuide::ArgumentEquals(L, other.L) && TShapeGuide::ArgumentEquals(T, other.T) &&
           TShapeGuide::ArgumentEquals(R, other.R) && TShapeGuide::ArgumentEquals(B, other.B);
}

// ---- the geometry ----

bool TShapeGeom::FindGuide(const std::u16string& name, bool allowBuiltIns, IShapeGuide& guide) const {
    if ((guide = FGdList.FindByName(name))) return true;
    if ((guide = FAvList.FindByName(name))) return true;
    return allowBuiltIns && FindBuiltInGuide(name, guide);
}

// Copies the geometry with some adjust values exchanged. Names are matched against this geometry's
// own list: given values with unknown names are ignored, and values that are not given keep their
// definition. Passing the geometry's own list makes a plain copy.
IShapeGeom TShapeGeom::CloneWithAdjustValues(const TShapeGuideList& adjustValues) const {
    auto geom = std::make_shared<TShapeGeom>(FName);
    const bool replace = &adjustValues != &FAvList;
    for (const IShapeGuide& av : FAvList.Items()) {
        const TShapeGuide* source = av.get();
        if (replace && !av->GetName().empty()) {
            // If the given list repeats a name, its first entry counts.
            for (const IShapeGuide& given : adjustValues.Items())
                if (given->GetName() == av->GetName()) {
                    source = given.get();
                    break;
                }
        }
        geom->FAvList.Add(source->CloneEntry(*geom));
    }
    // The guides are added one by one after the adjust values, so each formula finds the new
    // adjust values and the guides copied before it. The handles, connections, text rectangle and
    // paths below need both lists complete.
    for (const IShapeGuide& gd : FGdList.Items())
        geom->FGdList.Add(gd->CloneEntry(*geom));
    for (const auto& h : FAdjustHandles)
        geom->FAdjustHandles.push_back(h->Clone(*geom));
    for (const auto& c : FConnections)
        geom->FConnections.push_back(c->Clone(*geom));
    if (FTextRect) geom->FTextRect = FTextRect->Clone(*geom);
    for (const auto& p : FPaths)
        geom->FPaths.push_back(p->Clone(*geom));
    // The keys are plain addresses of guides in the source, which mean nothing once those guides
    // are gone, so the memory lasts for this one copy only.
    geom->FClones.clear();
    return geom;
}

IShapeGuide TShapeGeom::FindCloneOf(const TShapeGuide* source) const {
    const auto it = FClones.find(source);
    return it == FClones.end() ? nullptr : it->second;
}

void TShapeGeom::RememberCloneOf(const TShapeGuide* source, const IShapeGuide& copy) {
    FClones[source] = copy;
}

// The two guide lists are compared with their formulas. This has to be part of the test, since the
// remaining parts compare named guides by name alone and would not notice a changed definition.
bool TShapeGeom::Equals(const TShapeGeom& other) const {
    if (!FAvList.Equals(other.FAvList) || !FGdList.Equals(other.FGdList)) return false;
    if (!ListEquals(FAdjustHandles, other.FAdjustHandles) || !ListEquals(FConnections, other.FConnections))
        return false;
    // Two geometries without a text rectangle match in this respect; if only one has it, they
    // differ.
    if (!FTextRect || !other.FTextRect) {
        if (FTextRect || other.FTextRect) return false;
    } else if (!FTextRect->Equals(*other.FTextRect)) {
        return false;
    }
    return ListEquals(FPaths, other.FPaths);
}

std::int32_t TShapeGeom::GetHashCode() const {
    return static_cast<std::int32_t>(HashValues(std::u16string_view(FName), AddressHash(&FPaths)));
}

IShapeGeom CreateShapeGeom(std::u16string name) {
    return std::make_shared<TShapeGeom>(std::move(name));
}

} // namespace sorvelin::engine
