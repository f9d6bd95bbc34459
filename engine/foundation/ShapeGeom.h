#pragma once
// The outline of a DrawingML shape in the shape guide language: named guides
// computed by formulas from the shape's box, adjust handles, connection sites,
// a text rectangle and paths of drawing actions. Preset shapes and custom
// geometries ("custGeom") both land here. A geometry is built once (by the
// reader or by cloning) and then only read; evaluating it fills the guides'
// caches, so a geometry shared between threads (a preset of the table) is
// cloned before it is evaluated.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/DrawingGradientStop.h"

namespace sorvelin::engine {

class TShapeGeom;
class TShapeGuide;
using IShapeGuide = std::shared_ptr<TShapeGuide>;
using IShapeGeom = std::shared_ptr<TShapeGeom>;

// One evaluation pass: a guide computed under an id answers from its cache for
// the rest of the pass. 0 is never handed out.
using TShapeEvalId = std::uint64_t;
TShapeEvalId NewShapeEvalId();

// Past this nesting every guide yields 0, so a cycle of guides ends.
constexpr std::int32_t MaxShapeGuideDepth = 1024;

class TShapeFormula {
public:
    virtual ~TShapeFormula() = default;
    // Plain IEEE arithmetic: a division by 0 or the root of a negative number
    // gives an infinite or NaN value, never an exception.
    virtual double Evaluate(std::int32_t depth, const TDrawingRelativeRect& rect, TShapeEvalId id) const = 0;
    virtual std::u16string GetOperator() const = 0;
    virtual std::u16string GetArgumentsText() const = 0;
    // Named argument guides are re-bound to the geometry's guides of that name.
    virtual std::unique_ptr<TShapeFormula> Clone(TShapeGeom& geometry, std::int32_t depth) const = 0;
    // Same class and equal arguments.
    virtual bool Equals(const TShapeFormula& other) const = 0;
    virtual std::u16string ToString() const = 0;
    // The "fmla" text: operator, a blank, arguments.
    std::u16string GetFormulaText() const;
};

class TShapeGuide {
public:
    TShapeGuide(std::u16string name, std::unique_ptr<TShapeFormula> formula);

    const std::u16string& GetName() const { return FName; }
    const TShapeFormula& GetFormula() const { return *FFormula; }
    double Evaluate(std::int32_t depth, const TDrawingRelativeRect& rect, TShapeEvalId id);
    // In points: the value scaled from the path's extent to the target's (when
    // the path gives one), over 12700.
    double EvaluateScaled(const TDrawingRelativeRect& rect, TShapeEvalId id, double pathExtent, double targetExtent);
    // A path coordinate in points, placed in the rectangle.
    double EvaluateX(const TDrawingRelativeRect& rect, TShapeEvalId id, double pathWidth);
    double EvaluateY(const TDrawingRelativeRect& rect, TShapeEvalId id, double pathHeight);
    // The name, or for an anonymous guide (a literal) its value as text.
    std::u16string GetNameOrValue() const;
    // A guide of that name that the geometry already has, else a new one.
    IShapeGuide Clone(TShapeGeom& geometry, std::int32_t depth = 0) const;
    // A new guide for a list of the geometry: a later guide of a name used
    // before keeps its own formula, and the guides after it refer to it.
    IShapeGuide CloneEntry(TShapeGeom& geometry) const;
    void SetCachedValue(TShapeEvalId id, double value);
    std::u16string ToString() const;
    // Equal names and formulas; named arguments of the formulas compare by
    // name (the guides they stand for are compared in their own lists).
    bool Equals(const TShapeGuide& other) const;
    static bool Equals(const IShapeGuide& a, const IShapeGuide& b);
    // Arguments inside a formula: by name when named, else by formula.
    static bool ArgumentEquals(const IShapeGuide& a, const IShapeGuide& b);

private:
    std::u16string FName;
    std::unique_ptr<TShapeFormula> FFormula;
    bool FPure; // a built-in variable: computed from the rectangle alone, never cached
    double FValue = 0;
    TShapeEvalId FEvalId = 0;
};

// ---- formulas ----

template <std::size_t N> class TNArgShapeFormula : public TShapeFormula {
public:
    explicit TNArgShapeFormula(std::array<IShapeGuide, N> args) : Args(std::move(args)) {}
    std::u16string GetArgumentsText() const override;
    bool Equals(const TShapeFormula& other) const override;
    std::u16string ToString() const override;

    const std::array<IShapeGuide, N> Args;

protected:
    std::array<IShapeGuide, N> CloneArgs(TShapeGeom& geometry, std::int32_t depth) const;
    double Arg(std::size_t i, std::int32_t depth, const TDrawingRelativeRect& rect, TShapeEvalId id) const;
};

using T1ArgShapeFormula = TNArgShapeFormula<1>;
using T2ArgShapeFormula = TNArgShapeFormula<2>;
using T3ArgShapeFormula = TNArgShapeFormula<3>;

// The formulas of the guide language by operator. Angles are in 60000ths of a degree.
enum class TShapeOperator : std::int32_t {
    MulDiv,    // "*/": x * y / z
    AddSub,    // "+-": x + y - z
    AddDiv,    // "+/": (x + y) / z
    IfElse,    // "?:": y when x > 0, else z
    Abs,       // "abs"
    ArcTan,    // "at2": atan2(y, x) as an angle
    CosArcTan, // "cat2": x * cos(atan2(z, y))
    Cos,       // "cos": x * cos(y)
    Max,       // "max"
    Min,       // "min"
    Mod,       // "mod": sqrt(x^2 + y^2 + z^2)
    Pin,       // "pin": y kept between x and z
    SinArcTan, // "sat2": x * sin(atan2(z, y))
    Sin,       // "sin": x * sin(y)
    Sqrt,      // "sqrt"
    Tan,       // "tan": x * tan(y)
};

constexpr std::size_t ShapeOperatorArity(TShapeOperator op) {
    switch (op) {
    case TShapeOperator::Abs:
    case TShapeOperator::Sqrt:
        return 1;
    case TShapeOperator::ArcTan:
    case TShapeOperator::Cos:
    case TShapeOperator::Max:
    case TShapeOperator::Min:
    case TShapeOperator::Sin:
    case TShapeOperator::Tan:
        return 2;
    default:
        return 3;
    }
}

// The operator of a text ("*/", "pin" ...); false for a text no operator has.
bool FindShapeOperator(std::u16string_view text, TShapeOperator& op);

template <TShapeOperator Op> class TShapeOperatorFormula : public TNArgShapeFormula<ShapeOperatorArity(Op)> {
public:
    using TBase = TNArgShapeFormula<ShapeOperatorArity(Op)>;
    using TBase::TBase;
    double Evaluate(std::int32_t depth, const TDrawingRelativeRect& rect, TShapeEvalId id) const override;
    std::u16string GetOperator() const override;
    std::unique_ptr<TShapeFormula> Clone(TShapeGeom& geometry, std::int32_t depth) const override;
};

using TShapeMulDiv = TShapeOperatorFormula<TShapeOperator::MulDiv>;
using TShapeAddSub = TShapeOperatorFormula<TShapeOperator::AddSub>;
using TShapeAddDiv = TShapeOperatorFormula<TShapeOperator::AddDiv>;
using TShapeIfElse = TShapeOperatorFormula<TShapeOperator::IfElse>;
using TShapeAbs = TShapeOperatorFormula<TShapeOperator::Abs>;
using TShapeArcTan = TShapeOperatorFormula<TShapeOperator::ArcTan>;
using TShapeCosArcTan = TShapeOperatorFormula<TShapeOperator::CosArcTan>;
using TShapeCos = TShapeOperatorFormula<TShapeOperator::Cos>;
using TShapeMax = TShapeOperatorFormula<TShapeOperator::Max>;
using TShapeMin = TShapeOperatorFormula<TShapeOperator::Min>;
using TShapeMod = TShapeOperatorFormula<TShapeOperator::Mod>;
using TShapePin = TShapeOperatorFormula<TShapeOperator::Pin>;
using TShapeSinArcTan = TShapeOperatorFormula<TShapeOperator::SinArcTan>;
using TShapeSin = TShapeOperatorFormula<TShapeOperator::Sin>;
using TShapeSqrt = TShapeOperatorFormula<TShapeOperator::Sqrt>;
using TShapeTan = TShapeOperatorFormula<TShapeOperator::Tan>;

// The formula of an operator over its arguments; RangeCheck when fewer than
// its arity are given (more are ignored).
std::unique_ptr<TShapeFormula> CreateShapeFormula(TShapeOperator op, const std::vector<IShapeGuide>& args);

// "val": a number.
class TShapeVal : public TShapeFormula {
public:
    explicit TShapeVal(double value) : Value(value) {}
    double Evaluate(std::int32_t, const TDrawingRelativeRect&, TShapeEvalId) const override { return Value; }
    std::u16string GetOperator() const override { return u"val"; }
    std::u16string GetArgumentsText() const override;
    std::unique_ptr<TShapeFormula> Clone(TShapeGeom&, std::int32_t) const override;
    bool Equals(const TShapeFormula& other) const override;
    std::u16string ToString() const override { return GetArgumentsText(); }

    const double Value;
};

// A formula whose operator is not known: kept as text, evaluates to 0.
class TShapeUndefFormula : public TShapeFormula {
public:
    explicit TShapeUndefFormula(std::u16string text) : Text(std::move(text)) {}
    double Evaluate(std::int32_t, const TDrawingRelativeRect&, TShapeEvalId) const override { return 0; }
    std::u16string GetOperator() const override { return {}; }
    std::u16string GetArgumentsText() const override { return Text; }
    std::unique_ptr<TShapeFormula> Clone(TShapeGeom&, std::int32_t) const override;
    bool Equals(const TShapeFormula& other) const override;
    std::u16string ToString() const override { return Text; }

    const std::u16string Text;
};

// The built-in variables, in this order: "cd" (a full circle), "b", "h",
// "hc", "hd", "l", "ls", "r", "ss", "ssd", "t", "vc", "w", "wd".
enum class TShapePresetKind : std::int32_t { cd, b, h, hc, hd, l, ls, r, ss, ssd, t, vc, w, wd };
constexpr std::int32_t ShapePresetKindCount = 14;
std::u16string ShapePresetKindName(TShapePresetKind kind); // "Pr_cd" ...

// A built-in variable times numerator over denominator ("3cd4", "wd2").
class TShapePresetFormula : public TShapeFormula {
public:
    TShapePresetFormula(TShapePresetKind kind, double numerator, double denominator)
        : Kind(kind), Numerator(numerator), Denominator(denominator) {}
    double Evaluate(std::int32_t, const TDrawingRelativeRect& rect, TShapeEvalId) const override;
    // A built-in variable is written by its name: asking for its text is an internal error.
    std::u16string GetOperator() const override;
    std::u16string GetArgumentsText() const override;
    std::unique_ptr<TShapeFormula> Clone(TShapeGeom&, std::int32_t) const override;
    bool Equals(const TShapeFormula& other) const override;
    std::u16string ToString() const override;

    const TShapePresetKind Kind;
    const double Numerator;
    const double Denominator;
};

// A built-in variable by name: an optional leading number, one of the fourteen
// names, an optional trailing number ("3cd4" is 3/4 of a circle, "wd2" half
// the width). Numbers that are no 32-bit integers (a sign alone, too many
// digits) raise the conversion error.
bool FindBuiltInGuide(std::u16string_view name, IShapeGuide& guide);

// ---- guide lists, points and actions ----

class TShapeGuideList {
public:
    // Appends; a named guide also goes into the lookup (a later one of the same name wins there).
    void Add(IShapeGuide guide);
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // RangeCheck outside the list.
    const IShapeGuide& GetItem(std::int32_t index) const;
    // Null when none.
    IShapeGuide FindByName(const std::u16string& name) const;
    bool Equals(const TShapeGuideList& other) const;
    const std::vector<IShapeGuide>& Items() const { return FItems; }

private:
    std::vector<IShapeGuide> FItems;
    std::unordered_map<std::u16string, IShapeGuide> FByName;
};

struct TShapePoint {
    IShapeGuide X;
    IShapeGuide Y;

    TShapePoint Clone(TShapeGeom& geometry) const;
    bool Equals(const TShapePoint& other) const;
};

enum class TShapeActionKind : std::int32_t {
    Close = 0,
    MoveTo = 1,
    LineTo = 2,
    ArcTo = 3,
    CubicBezierTo = 4,
    QuadBezierTo = 5
};

class TShapeAction {
public:
    explicit TShapeAction(TShapeActionKind kind) : Kind(kind) {}
    virtual ~TShapeAction() = default;
    virtual std::unique_ptr<TShapeAction> Clone(TShapeGeom& geometry) const = 0;
    virtual bool Equals(const TShapeAction& other) const = 0;
    const TShapeActionKind Kind;
};

class TShapeActionClose : public TShapeAction {
public:
    TShapeActionClose() : TShapeAction(TShapeActionKind::Close) {}
    std::unique_ptr<TShapeAction> Clone(TShapeGeom&) const override;
    bool Equals(const TShapeAction& other) const override { return other.Kind == Kind; }
};

class TShapeActionMoveTo : public TShapeAction {
public:
    explicit TShapeActionMoveTo(TShapePoint pt, TShapeActionKind kind = TShapeActionKind::MoveTo)
        : TShapeAction(kind), Pt(std::move(pt)) {}
    std::unique_ptr<TShapeAction> Clone(TShapeGeom& geometry) const override;
    bool Equals(const TShapeAction& other) const override;
    const TShapePoint Pt;
};

class TShapeActionLineTo : public TShapeActionMoveTo {
public:
    explicit TShapeActionLineTo(TShapePoint pt) : TShapeActionMoveTo(std::move(pt), TShapeActionKind::LineTo) {}
    std::unique_ptr<TShapeAction> Clone(TShapeGeom& geometry) const override;
};

class TShapeActionArcTo : public TShapeAction {
public:
    TShapeActionArcTo(IShapeGuide hR, IShapeGuide wR, IShapeGuide stAng, IShapeGuide swAng)
        : TShapeAction(TShapeActionKind::ArcTo), HR(std::move(hR)), WR(std::move(wR)), StAng(std::move(stAng)),
          SwAng(std::move(swAng)) {}
    std::unique_ptr<TShapeAction> Clone(TShapeGeom& geometry) const override;
    bool Equals(const TShapeAction& other) const override;
    const IShapeGuide HR, WR, StAng, SwAng;
};

// Control points, then the end point.
class TShapeActionBezierTo : public TShapeAction {
public:
    TShapeActionBezierTo(TShapeActionKind kind, std::vector<TShapePoint> points)
        : TShapeAction(kind), Points(std::move(points)) {}
    std::unique_ptr<TShapeAction> Clone(TShapeGeom& geometry) const override;
    bool Equals(const TShapeAction& other) const override;
    const std::vector<TShapePoint> Points;
};

class TShapeActionCubicBezierTo : public TShapeActionBezierTo {
public:
    explicit TShapeActionCubicBezierTo(std::vector<TShapePoint> points)
        : TShapeActionBezierTo(TShapeActionKind::CubicBezierTo, std::move(points)) {}
};

class TShapeActionQuadBezierTo : public TShapeActionBezierTo {
public:
    explicit TShapeActionQuadBezierTo(std::vector<TShapePoint> points)
        : TShapeActionBezierTo(TShapeActionKind::QuadBezierTo, std::move(points)) {}
};

enum class TShapePathFill : std::int32_t {
    Norm = 0,
    None = 1,
    Lighten = 2,
    LightenLess = 3,
    Darken = 4,
    DarkenLess = 5
};

class TShapePath {
public:
    bool ExtrusionOk = true;
    TShapePathFill Fill = TShapePathFill::Norm;
    bool Stroke = true;
    std::int32_t W = 0; // the path's own coordinate space; 0: the shape's
    std::int32_t H = 0;
    std::vector<std::unique_ptr<TShapeAction>> Actions;

    std::unique_ptr<TShapePath> Clone(TShapeGeom& geometry) const;
    bool Equals(const TShapePath& other) const;
};

// ---- handles, connection sites, text rectangle ----

class TShapeAdjustHandle {
public:
    virtual ~TShapeAdjustHandle() = default;
    virtual std::unique_ptr<TShapeAdjustHandle> Clone(TShapeGeom& geometry) const = 0;
    virtual bool Equals(const TShapeAdjustHandle& other) const = 0;
    TShapePoint Pos;
};

// Any of the six guides may be absent (null).
class TShapeAdjustHandleXY : public TShapeAdjustHandle {
public:
    std::unique_ptr<TShapeAdjustHandle> Clone(TShapeGeom& geometry) const override;
    bool Equals(const TShapeAdjustHandle& other) const override;
    IShapeGuide GdRefX, GdRefY, MinX, MaxX, MinY, MaxY;
};

class TShapeAdjustHandlePolar : public TShapeAdjustHandle {
public:
    std::unique_ptr<TShapeAdjustHandle> Clone(TShapeGeom& geometry) const override;
    bool Equals(const TShapeAdjustHandle& other) const override;
    IShapeGuide GdRefR, GdRefAng, MinR, MaxR, MinAng, MaxAng;
};

class TShapeConnection {
public:
    std::unique_ptr<TShapeConnection> Clone(TShapeGeom& geometry) const;
    bool Equals(const TShapeConnection& other) const;
    TShapePoint Pos;
    IShapeGuide Ang;
};

class TShapeTextRect {
public:
    std::unique_ptr<TShapeTextRect> Clone(TShapeGeom& geometry) const;
    bool Equals(const TShapeTextRect& other) const;
    IShapeGuide L, T, R, B;
};

using TShapeAdjustHandleList = std::vector<std::unique_ptr<TShapeAdjustHandle>>;
using TShapeConnectionList = std::vector<std::unique_ptr<TShapeConnection>>;
using TShapePathList = std::vector<std::unique_ptr<TShapePath>>;

// ---- the geometry ----

class TShapeGeom {
public:
    explicit TShapeGeom(std::u16string name) : FName(std::move(name)) {}
    TShapeGeom(const TShapeGeom&) = delete;
    TShapeGeom& operator=(const TShapeGeom&) = delete;

    // gdLst first, then avLst, then (when allowed) the built-in variables; names exact.
    bool FindGuide(const std::u16string& name, bool allowBuiltIns, IShapeGuide& guide) const;
    IShapeGeom Clone() const { return CloneWithAdjustValues(FAvList); }
    // A copy whose adjust values are taken, by name, from the list where it has them.
    IShapeGeom CloneWithAdjustValues(const TShapeGuideList& adjustValues) const;

    const std::u16string& GetName() const { return FName; }
    TShapeGuideList& GetAvList() { return FAvList; }
    const TShapeGuideList& GetAvList() const { return FAvList; }
    TShapeGuideList& GetGdList() { return FGdList; }
    const TShapeGuideList& GetGdList() const { return FGdList; }
    TShapeAdjustHandleList& GetAdjustHandles() { return FAdjustHandles; }
    const TShapeAdjustHandleList& GetAdjustHandles() const { return FAdjustHandles; }
    TShapeConnectionList& GetConnections() { return FConnections; }
    const TShapeConnectionList& GetConnections() const { return FConnections; }
    // Null when the geometry has none.
    const TShapeTextRect* GetTextRect() const { return FTextRect.get(); }
    void SetTextRect(std::unique_ptr<TShapeTextRect> rect) { FTextRect = std::move(rect); }
    TShapePathList& GetPaths() { return FPaths; }
    const TShapePathList& GetPaths() const { return FPaths; }

    // The content, not the name.
    bool Equals(const TShapeGeom& other) const;
    std::int32_t GetHashCode() const;

    // While a clone is made: the copy already made of a guide the clone has
    // no guide of that name for, so a guide many formulas use is copied once.
    IShapeGuide FindCloneOf(const TShapeGuide* source) const;
    void RememberCloneOf(const TShapeGuide* source, const IShapeGuide& copy);

private:
    std::u16string FName;
    TShapeGuideList FAvList;
    TShapeGuideList FGdList;
    TShapeAdjustHandleList FAdjustHandles;
    TShapeConnectionList FConnections;
    std::unique_ptr<TShapeTextRect> FTextRect;
    TShapePathList FPaths;
    std::unordered_map<const TShapeGuide*, IShapeGuide> FClones;
};

IShapeGeom CreateShapeGeom(std::u16string name);

} // namespace sorvelin::engine
