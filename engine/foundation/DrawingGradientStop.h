#pragma once
// Small value types of DrawingML fills that themes, shapes and charts share:
// gradient stops, rectangles given as fractions of a shape's box, flips,
// rectangle alignments, EMU coordinates and the preset patterns.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/foundation/DrawingColor.h"

namespace sorvelin::engine {

// Edges as fractions of the shape's box; values outside 0..1 reach outside it.
// As the box a shape geometry is evaluated against, the edges are EMU positions.
struct TDrawingRelativeRect {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;

    static TDrawingRelativeRect Create(double left, double top, double right, double bottom) {
        return TDrawingRelativeRect{left, top, right, bottom};
    }
    void Clear() { *this = TDrawingRelativeRect(); }
    double Width() const { return Right - Left; }
    double Height() const { return Bottom - Top; }
    // Left, top, right, bottom in turn.
    static int CompareTo(const TDrawingRelativeRect& a, const TDrawingRelativeRect& b);
    friend bool operator==(const TDrawingRelativeRect&, const TDrawingRelativeRect&) = default;
    std::uint32_t GetHashCode() const;
};

using TOptionalRelativeRect = std::optional<TDrawingRelativeRect>;
// Copies the value out, or zeroes it and answers false when there is none.
bool TryGetValue(const TOptionalRelativeRect& rect, TDrawingRelativeRect& value);
// An absent rectangle sorts first.
int CompareOptionalRect(const TOptionalRelativeRect& a, const TOptionalRelativeRect& b);

enum class TFlipMode : std::int32_t { None = 0, X = 1, Y = 2, XY = 3 };

enum class TDrawingRectAlign : std::int32_t {
    TopLeft = 0,
    Top = 1,
    TopRight = 2,
    Left = 3,
    Center = 4,
    Right = 5,
    BottomLeft = 6,
    Bottom = 7,
    BottomRight = 8
};

// The units a length may be given in (the suffixes of a DrawingML measure:
// "cm", "mm", "in", "pt", "pc", "pi").
enum class TDrawingUnit : std::int32_t { Emu = 0, Cm = 1, Mm = 2, Inches = 3, Points = 4, Pc = 5, Pi = 6 };

// A length in EMU (914400 per inch, 12700 per point, 9525 per pixel at 96 dpi).
struct TDrawingCoordinate {
    std::int64_t Emu = 0;

    static TDrawingCoordinate Create(std::int64_t emu) { return TDrawingCoordinate{emu}; }
    void Clear() { Emu = 0; }
    // The value times the unit's EMU, rounded half to even; internal error for
    // an unknown unit, RangeCheck past 64 bits.
    static TDrawingCoordinate FromUnit(TDrawingUnit unit, double value);
    static TDrawingCoordinate FromCm(double value) { return FromUnit(TDrawingUnit::Cm, value); }
    static TDrawingCoordinate FromMm(double value) { return FromUnit(TDrawingUnit::Mm, value); }
    static TDrawingCoordinate FromInches(double value) { return FromUnit(TDrawingUnit::Inches, value); }
    static TDrawingCoordinate FromPoints(double value) { return FromUnit(TDrawingUnit::Points, value); }
    static TDrawingCoordinate FromPc(double value) { return FromUnit(TDrawingUnit::Pc, value); }
    static TDrawingCoordinate FromPi(double value) { return FromUnit(TDrawingUnit::Pi, value); }
    static TDrawingCoordinate FromPixels(double value) { return FromPoints(value / (4.0 / 3.0)); }
    double ToPixels() const { return static_cast<double>(Emu) / 12700.0 * 4.0 / 3.0; }
    // RangeCheck outside 32 bits.
    std::int32_t ToInt32() const;
    static int CompareTo(const TDrawingCoordinate& a, const TDrawingCoordinate& b) {
        return a.Emu < b.Emu ? -1 : (a.Emu > b.Emu ? 1 : 0);
    }
    friend auto operator<=>(const TDrawingCoordinate&, const TDrawingCoordinate&) = default;
};

// The preset patterns in the order of the standard's list.
enum class TDrawingPattern : std::int32_t {
    Pct5 = 0,
    Pct10,
    Pct20,
    Pct25,
    Pct30,
    Pct40,
    Pct50,
    Pct60,
    Pct70,
    Pct75,
    Pct80,
    Pct90,
    Horz,
    Vert,
    LtHorz,
    LtVert,
    DkHorz,
    DkVert,
    NarHorz,
    NarVert,
    DashHorz,
    DashVert,
    Cross,
    DnDiag,
    UpDiag,
    LtDnDiag,
    LtUpDiag,
    DkDnDiag,
    DkUpDiag,
    WdDnDiag,
    WdUpDiag,
    DashDnDiag,
    DashUpDiag,
    DiagCross,
    SmCheck,
    LgCheck,
    SmGrid,
    LgGrid,
    DotGrid,
    SmConfetti,
    LgConfetti,
    HorzBrick,
    DiagBrick,
    SolidDmnd,
    OpenDmnd,
    DotDmnd,
    Plaid,
    Sphere,
    Weave,
    Divot,
    Shingle,
    Wave,
    Trellis,
    ZigZag = 53
};

struct TDrawingGradientStop {
    double Position = 0; // 0..1
    TDrawingColor Color;

    // ParameterOutOfRange naming "Position" outside 0..1.
    static TDrawingGradientStop Create(double position, const TDrawingColor& color);
    // Position, then colour.
    static int CompareTo(const TDrawingGradientStop& a, const TDrawingGradientStop& b);
    friend bool operator==(const TDrawingGradientStop& a, const TDrawingGradientStop& b) {
        return CompareTo(a, b) == 0;
    }
    std::uint32_t GetHashCode() const;
};

using TDrawingGradientStops = std::vector<TDrawingGradientStop>;

// Compare is TDrawingGradientStop::CompareTo. Sorting uses the position
// alone, with a stable sort: two stops at one position make a hard edge, and
// their order in the file is which colour ends and which begins there.
struct TDrawingGradientStopComparer {
    static int Compare(const TDrawingGradientStop& a, const TDrawingGradientStop& b) {
        return TDrawingGradientStop::CompareTo(a, b);
    }
    bool operator()(const TDrawingGradientStop& a, const TDrawingGradientStop& b) const {
        return a.Position < b.Position;
    }
};

} // namespace sorvelin::engine
