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
struct TDrawingRelativeRect {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;

    static TDrawingRelativeRect Create(double left, double top, double right, double bottom) {
        return TDrawingRelativeRect{left, top, right, bottom};
    }
    // Left, top, right, bottom in turn.
    static int CompareTo(const TDrawingRelativeRect& a, const TDrawingRelativeRect& b);
    friend bool operator==(const TDrawingRelativeRect&, const TDrawingRelativeRect&) = default;
    std::uint32_t GetHashCode() const;
};

using TOptionalRelativeRect = std::optional<TDrawingRelativeRect>;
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

// A length in EMU (914400 per inch).
struct TDrawingCoordinate {
    std::int64_t Emu = 0;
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

    // Core error 5 naming "Position" outside 0..1.
    static TDrawingGradientStop Create(double position, const TDrawingColor& color);
    // Position, then colour.
    static int CompareTo(const TDrawingGradientStop& a, const TDrawingGradientStop& b);
    friend bool operator==(const TDrawingGradientStop& a, const TDrawingGradientStop& b) {
        return CompareTo(a, b) == 0;
    }
    std::uint32_t GetHashCode() const;
};

using TDrawingGradientStops = std::vector<TDrawingGradientStop>;

// Orders stops by position only.
struct TDrawingGradientStopComparer {
    bool operator()(const TDrawingGradientStop& a, const TDrawingGradientStop& b) const {
        return a.Position < b.Position;
    }
};

} // namespace sorvelin::engine
