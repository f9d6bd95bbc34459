/*
 * Converts free-form outlines between path actions and the packed vertex and segment arrays of
 * Office Art options. On the way out, guides are evaluated to numbers, gathered with their segment
 * entries in a TVertexOutline, and turned into bytes; the options are touched only after the last
 * check has passed. On the way back, VertexArrayOf checks the array headers, then the segment
 * entries consume the vertices strictly in order to rebuild one path. The trip is not symmetric:
 * arcs and quadratic curves return as cubic ones, formulas as constants, and several paths as one.
 */
#include "engine/drawing/ShapeVertices.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/drawing/EscherOPTRecord.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/ShapeOption.h"
#include "engine/foundation/ShapeOptionList.h"

namespace sorvelin::engine {

namespace {

// Segment entries: the kind in the top three bits, a count below.
constexpr std::uint16_t VertexLineTo = 0x0000, VertexCurveTo = 0x2000, VertexMoveTo = 0x4000, VertexClose = 0x6001,
                        VertexEnd = 0x8000;
// Splits an entry into its two parts: 0x2003 has the kind 0x2000 (curves) and the count 3.
constexpr std::uint16_t VertexKindMask = 0xE000, VertexCountMask = 0x1FFF;
// Angles of the guide language: 60000ths of a degree.
constexpr double VertexAngleUnit = 60000.0;

// Doubles are kept until the bytes are written, so scaling and arc steps do not add up rounding
// errors.
struct TVertexPoint {
    double X = 0, Y = 0;
};

// The outline being built: vertices and segment entries, runs of lines or curves sharing one entry.
struct TVertexOutline {
    // Filled by the callers, not by Add: one vertex for a move or a line, three for a curve, in
    // the order of the entries. The reader pairs the two lists by that order alone.
    std::vector<TVertexPoint> Vertices;
    std::vector<std::uint16_t> Segments;

    // Records one drawn piece. A move followed by three lines gives 0x4000, 0x0003, not four
    // entries; a move carries no count. For curves the count is of curves, not of points, so
    // 0x2002 covers six vertices. A run that has reached 0x1FFF gets a fresh entry, as one more
    // would spill into the kind bits.
    void Add(std::uint16_t kind) {
        const bool counted = kind == VertexLineTo || kind == VertexCurveTo;
        if (counted && !Segments.empty() && (Segments.back() & VertexKindMask) == kind &&
            (Segments.back() & VertexCountMask) < VertexCountMask)
            ++Segments.back();
        else
            Segments.push_back(static_cast<std::uint16_t>(kind | (counted ? 1 : 0)));
    }
};

// The value of a guide for this pass; none when it is missing or not a finite number.
std::optional<double> VertexGuideValue(const IShapeGuide& guide, const TDrawingRelativeRect& rect, TShapeEvalId id) {
    if (!guide) return std::nullopt;
    const double value = guide->Evaluate(0, rect, id);
    // An infinite or NaN result stops here, before it can reach the scaling and the rounding to
    // integers.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// The arc of an ellipse from the current point as curves: the angles are those of the rays from the centre
// (not the ellipse's parameter), so the parameter is found for each end; curves span at most a quarter turn.
void AddVertexArc(TVertexOutline& outline, TVertexPoint& current, double wR, double hR, double stAng, double swAng) {
    // Without this return a zero sweep would still add one degenerate curve, because there is
    // always at least one piece.
    if (swAng == 0) return;
    const double toRadians = std::numbers::pi / (180.0 * VertexAngleUnit);
    // A point at parameter t is (wR cos t, hR sin t), so a ray at angle a meets the ellipse where
    // tan t = wR sin a / (hR cos a). With wR 200 and hR 100, a ray at 45 degrees gives a parameter
    // of about 63.4 degrees; on a circle both are equal.
    auto parameter = [&](double angle) {
        const double a = angle * toRadians;
        return std::atan2(wR * std::sin(a), hR * std::cos(a));
    };
    const double start = parameter(stAng);
    // atan2 returns values between minus and plus half a turn, so the plain difference can lose a
    // turn and is put right by the sign of swAng. From 90 degrees through 180, the ends come out
    // as 90 and -90; the difference of -180 becomes 180 after adding a full turn.
    double sweep = parameter(stAng + swAng) - start;
    const double fullTurn = 2 * std::numbers::pi;
    // Tested first because the two ends of a full turn coincide and their difference says nothing.
    // Anything beyond one turn is drawn as exactly one.
    if (std::fabs(swAng) >= 360.0 * VertexAngleUnit)
        sweep = swAng > 0 ? fullTurn : -fullTurn;
    else if (swAng > 0 && sweep <= 0)
        sweep += fullTurn;
    else if (swAng < 0 && sweep >= 0)
        sweep -= fullTurn;
    // The path gives no centre: the current point lies on the ellipse at the start parameter, so
    // the centre is found by going back from it.
    const TVertexPoint centre{current.X - wR * std::cos(start), current.Y - hR * std::sin(start)};
    // A sweep of 270 degrees gives three pieces, one of 100 degrees two pieces of 50.
    const std::int32_t pieces = std::max(1, static_cast<std::int32_t>(std::ceil(std::fabs(sweep) / (fullTurn / 4))));
    const double step = sweep / pieces;
    // Length of the control handles relative to the radii, about 0.5523 for a quarter turn. It
    // takes the sign of the step, so backward sweeps need no case of their own.
    const double handle = 4.0 / 3.0 * std::tan(step / 4);
    double t0 = start;
    for (std::int32_t i = 0; i < pieces; ++i) {
        const double t1 = t0 + step;
        const TVertexPoint end{centre.X + wR * std::cos(t1), centre.Y + hR * std::sin(t1)};
        // The control points lie on the tangents, whose direction at t is (-wR sin t, hR cos t):
        // forwards from the start of the piece, backwards from its end.
        outline.Vertices.push_back({current.X - handle * wR * std::sin(t0), current.Y + handle * hR * std::cos(t0)});
        outline.Vertices.push_back({end.X + handle * wR * std::sin(t1), end.Y - handle * hR * std::cos(t1)});
        outline.Vertices.push_back(end);
        outline.Add(VertexCurveTo);
        // The caller's current point moves along too, so the next action starts where the arc
        // ended.
        current = end;
        t0 = t1;
    }
}

// Appends the low size bytes of the value, lowest first: 21600 in 2 bytes becomes 0x60, 0x54.
// Higher bits are dropped without notice, so callers must check the range beforehand.
void VertexArrayAppend(TBytes& bytes, std::uint32_t value, std::int32_t size) {
    for (std::int32_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An Office Art array: element count, allocated count, element size, then the elements.
struct TVertexArray {
    // Only a view into the option's bytes, which must outlive this struct.
    std::span<const std::uint8_t> Data; // the elements
    std::uint32_t Count = 0;
    std::uint32_t ElementSize = 0;
};

// A little-endian element part of 2 or 4 bytes, read with the checked readers.
std::uint32_t VertexReadUInt(std::span<const std::uint8_t> data, std::size_t at, std::int32_t size) {
    return size == 2 ? BytesToUInt16(data, at) : BytesToUInt32(data, at);
}

// Reads the 6-byte header; the allocated count at offset 2 is ignored. None for a missing option,
// a short header or an element size of 0.
std::optional<TVertexArray> VertexArrayOf(const std::vector<std::uint8_t>* bytes) {
    if (!bytes || bytes->size() < 6) return std::nullopt;
    TVertexArray array;
    array.Data = std::span<const std::uint8_t>(*bytes).subspan(6);
    array.Count = BytesToUInt16(*bytes, 0);
    array.ElementSize = BytesToUInt16(*bytes, 4);
    // 0xFFF0 marks elements of two 16-bit halves.
    if (array.ElementSize == 0xFFF0) array.ElementSize = 4;
    // Once the claimed elements are known to fit, an index below Count can be read without leaving
    // the data. Surplus bytes after them are accepted.
    if (array.ElementSize == 0 || static_cast<std::uint64_t>(array.Count) * array.ElementSize > bytes->size() - 6)
        return std::nullopt;
    return array;
}

// Path points hold guides rather than numbers, so each coordinate is wrapped as a constant one.
TShapePoint VertexGuidePoint(double x, double y) {
    return TShapePoint{std::make_shared<TShapeGuide>(u"", std::make_unique<TShapeVal>(x)),
                       std::make_shared<TShapeGuide>(u"", std::make_unique<TShapeVal>(y))};
}

} // namespace

bool CustomGeometryToVertexOptions(const TShapeGeom& geometry, double width, double height, TShapeOptionList& options) {
    const auto& paths = geometry.GetPaths();
    if (paths.empty()) return false;
    // Null paths are refused before the size comparison below dereferences them.
    for (const auto& path : paths)
        if (!path) return false;
    // Paths of one size keep their own coordinates; paths of different sizes are brought to the shape's.
    const bool sameSize = std::all_of(paths.begin(), paths.end(),
                                      [&](const auto& p) { return p->W == paths[0]->W && p->H == paths[0]->H; });
    // The coordinate space to be stored: the common path size where it is positive, otherwise the
    // shape's size, decided separately for width and height.
    double spaceWidth = sameSize && paths[0]->W > 0 ? paths[0]->W : width;
    double spaceHeight = sameSize && paths[0]->H > 0 ? paths[0]->H : height;
    const TDrawingRelativeRect rect{0, 0, width, height};
    const TShapeEvalId id = NewShapeEvalId();
    TVertexOutline outline;
    for (const auto& path : paths) {
        // With paths 100 and 200 wide in a shape 400 wide, the factors are 4 and 2, so both end up
        // in the shape's coordinates. A path without a size is left unscaled.
        const double scaleX = !sameSize && path->W > 0 ? width / path->W : 1.0;
        const double scaleY = !sameSize && path->H > 0 ? height / path->H : 1.0;
        auto point = [&](const TShapePoint& pt) -> std::optional<TVertexPoint> {
            const auto x = VertexGuideValue(pt.X, rect, id), y = VertexGuideValue(pt.Y, rect, id);
            if (!x || !y) return std::nullopt;
            return TVertexPoint{*x * scaleX, *y * scaleY};
        };
        // Arcs and quadratic curves are computed from this point, so each action that draws must
        // update it. It starts at the origin again for each path.
        TVertexPoint current;
        for (const auto& action : path->Actions) {
            switch (action->Kind) {
            case TShapeActionKind::MoveTo:
            case TShapeActionKind::LineTo: {
                // Lines are read through the move type as well, so a line action must stay usable
                // as one.
                const auto to = point(static_cast<const TShapeActionMoveTo&>(*action).Pt);
                if (!to) return false;
                outline.Vertices.push_back(*to);
                current = *to;
                outline.Add(action->Kind == TShapeActionKind::MoveTo ? VertexMoveTo : VertexLineTo);
                break;
            }
            case TShapeActionKind::ArcTo: {
                const auto& arc = static_cast<const TShapeActionArcTo&>(*action);
                const auto wR = VertexGuideValue(arc.WR, rect, id), hR = VertexGuideValue(arc.HR, rect, id);
                const auto stAng = VertexGuideValue(arc.StAng, rect, id);
                const auto swAng = VertexGuideValue(arc.SwAng, rect, id);
                if (!wR || !hR || !stAng || !swAng) return false;
                AddVertexArc(outline, current, *wR * scaleX, *hR * scaleY, *stAng, *swAng);
                break;
            }
            case TShapeActionKind::CubicBezierTo: {
                const auto& curve = static_cast<const TShapeActionBezierTo&>(*action);
                if (curve.Points.size() != 3) return false;
                for (const TShapePoint& pt : curve.Points) {
                    const auto p = point(pt);
                    if (!p) return false;
                    outline.Vertices.push_back(*p);
                }
                current = outline.Vertices.back();
                outline.Add(VertexCurveTo);
                break;
            }
            case TShapeActionKind::QuadBezierTo: {
                // A quadratic curve is the cubic one with its control points two thirds of the way to the middle one.
                const auto& curve = static_cast<const TShapeActionBezierTo&>(*action);
                if (curve.Points.size() != 2) return false;
                const auto c = point(curve.Points[0]), e = point(curve.Points[1]);
                if (!c || !e) return false;
                // From 0 towards a middle point at 30 this gives 20; from an end at 60 it gives
                // 40.
                auto towards = [&](const TVertexPoint& from) {
                    return TVertexPoint{from.X + 2.0 * (c->X - from.X) / 3.0, from.Y + 2.0 * (c->Y - from.Y) / 3.0};
                };
                // The control point next to the start must be computed before current moves to the
                // end point.
                outline.Vertices.push_back(towards(current));
                outline.Vertices.push_back(towards(*e));
                outline.Vertices.push_back(*e);
                current = *e;
                outline.Add(VertexCurveTo);
                break;
            }
            case TShapeActionKind::Close:
                // Takes no vertex, and its constant already includes its count.
                outline.Segments.push_back(VertexClose);
                break;
            }
        }
        outline.Segments.push_back(VertexEnd);
    }
    // Both counts are stored in 16 bits, so more than 65535 would be cut off in the header.
    if (outline.Vertices.empty() || outline.Vertices.size() > 0xFFFF || outline.Segments.size() > 0xFFFF) return false;
    if (spaceWidth <= 0 || spaceHeight <= 0) {
        // Without a size of their own the points span the outline.
        for (const TVertexPoint& v : outline.Vertices) {
            // The maximum starts from the present value, so a side that already had a size can
            // still grow when points lie beyond it.
            spaceWidth = std::max(spaceWidth, v.X);
            spaceHeight = std::max(spaceHeight, v.Y);
        }
    }
    constexpr double Limit = 2147483647.0;
    // Written as a negated condition so that NaN, for which every comparison is false, is refused
    // too.
    if (!(spaceWidth > 0 && spaceHeight > 0 && spaceWidth <= Limit && spaceHeight <= Limit)) return false;
    TBytes vertexBytes, segmentBytes;
    // Writes the element count and then the allocated count, which are equal here.
    for (std::int32_t n = 0; n < 2; ++n)
        VertexArrayAppend(vertexBytes, static_cast<std::uint32_t>(outline.Vertices.size()), 2);
    // Eight bytes per vertex: x and y with 4 bytes each.
    VertexArrayAppend(vertexBytes, 8, 2);
    for (const TVertexPoint& v : outline.Vertices) {
        if (!(std::fabs(v.X) <= Limit && std::fabs(v.Y) <= Limit)) return false;
        // Going through the signed type keeps negative coordinates in two's complement, so -1 is
        // stored as four 0xFF bytes.
        VertexArrayAppend(vertexBytes, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(v.X))), 4);
        VertexArrayAppend(vertexBytes, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(v.Y))), 4);
    }
    for (std::int32_t n = 0; n < 2; ++n)
        VertexArrayAppend(segmentBytes, static_cast<std::uint32_t>(outline.Segments.size()), 2);
    VertexArrayAppend(segmentBytes, 2, 2);
    for (const std::uint16_t entry : outline.Segments)
        VertexArrayAppend(segmentBytes, entry, 2);
    // Nothing below can return false, which is what keeps a failed conversion from leaving half
    // the options set. 21600 is also what the reading side assumes when the value is absent.
    options.SetNumber(TShapeOption::geoRight, std::llround(spaceWidth), 21600);
    options.SetNumber(TShapeOption::geoBottom, std::llround(spaceHeight), 21600);
    options.SetBytes(TShapeOption::pVertices, std::move(vertexBytes), false);
    options.SetBytes(TShapeOption::pSegmentInfo, std::move(segmentBytes), false);
    return true;
}

IShapeGeom CustomGeometryFromVertexOptions(const TEscherOPTRecord& options) {
    const auto vertices = VertexArrayOf(options.GetComplex(static_cast<std::int32_t>(TShapeOption::pVertices)));
    if (!vertices || vertices->Count == 0 || (vertices->ElementSize != 4 && vertices->ElementSize != 8)) return nullptr;
    // Bytes per coordinate: 2 for packed vertices, 4 for full ones.
    const std::int32_t half = static_cast<std::int32_t>(vertices->ElementSize / 2);
    // Reads x (which = 0) or y (which = 1) of a vertex; the index must be below Count. With 8-byte
    // elements, y of vertex 2 is at 2 * 8 + 4 = 20.
    auto coordinate = [&](std::uint32_t index, std::int32_t which) -> double {
        const std::uint32_t raw =
            VertexReadUInt(vertices->Data, std::size_t{index} * vertices->ElementSize + which * half, half);
        // The narrowing cast restores the sign: a 16-bit 0xFFFF is -1, not 65535.
        return half == 2 ? static_cast<std::int16_t>(raw) : static_cast<std::int32_t>(raw);
    };
    double left = options.GetInt(static_cast<std::int32_t>(TShapeOption::geoLeft), 0);
    double top = options.GetInt(static_cast<std::int32_t>(TShapeOption::geoTop), 0);
    double right = options.GetInt(static_cast<std::int32_t>(TShapeOption::geoRight), 21600);
    double bottom = options.GetInt(static_cast<std::int32_t>(TShapeOption::geoBottom), 21600);
    if (right <= left || bottom <= top) {
        // Some writers leave the rectangle empty: the vertices span it.
        left = top = right = bottom = 0;
        for (std::uint32_t i = 0; i < vertices->Count; ++i) {
            right = std::max(right, coordinate(i, 0));
            bottom = std::max(bottom, coordinate(i, 1));
        }
    }
    // The differences are taken in doubles, so a rectangle wider than 32 bits is noticed instead
    // of wrapping. An outline with no positive extent on one axis also ends here.
    if (right <= left || bottom <= top || right - left > 2147483647.0 || bottom - top > 2147483647.0) return nullptr;

    auto path = std::make_unique<TShapePath>();
    path->W = static_cast<std::int32_t>(right - left);
    path->H = static_cast<std::int32_t>(bottom - top);
    std::uint32_t next = 0;
    // Hands out the next vertex, moved so that the rectangle's corner becomes the origin: x 150
    // with left 100 gives 50. None once the vertices are used up.
    auto take = [&]() -> std::optional<TShapePoint> {
        if (next >= vertices->Count) return std::nullopt;
        const TShapePoint pt = VertexGuidePoint(coordinate(next, 0) - left, coordinate(next, 1) - top);
        ++next;
        return pt;
    };
    const auto segments = VertexArrayOf(options.GetComplex(static_cast<std::int32_t>(TShapeOption::pSegmentInfo)));
    // A damaged segment array is treated like a missing one. The first take always has a vertex,
    // since a vertex count of 0 has already returned.
    if (!segments || segments->Count == 0) {
        // Without segment entries the vertices are one open line.
        path->Actions.push_back(std::make_unique<TShapeActionMoveTo>(*take()));
        while (const auto pt = take())
            path->Actions.push_back(std::make_unique<TShapeActionLineTo>(*pt));
    } else {
        if (segments->ElementSize != 2) return nullptr;
        bool ended = false;
        for (std::uint32_t i = 0; i < segments->Count && !ended; ++i) {
            const std::uint16_t entry =
                static_cast<std::uint16_t>(VertexReadUInt(segments->Data, std::size_t{2} * i, 2));
            // A count of 0 stands for 1.
            const std::uint32_t count = std::max<std::uint32_t>(1, entry & VertexCountMask);
            switch (entry & VertexKindMask) {
            case VertexLineTo:
                for (std::uint32_t n = 0; n < count; ++n) {
                    const auto pt = take();
                    // Entries that ask for more vertices than there are reject the whole geometry
                    // rather than give a shortened outline.
                    if (!pt) return nullptr;
                    path->Actions.push_back(std::make_unique<TShapeActionLineTo>(*pt));
                }
                break;
            case VertexCurveTo:
                for (std::uint32_t n = 0; n < count; ++n) {
                    std::vector<TShapePoint> points;
                    for (std::int32_t k = 0; k < 3; ++k) {
                        const auto pt = take();
                        if (!pt) return nullptr;
                        points.push_back(*pt);
                    }
                    path->Actions.push_back(std::make_unique<TShapeActionCubicBezierTo>(std::move(points)));
                }
                break;
            // The count is not used here: a move takes one vertex whatever it says.
            case VertexMoveTo: {
                const auto pt = take();
                if (!pt) return nullptr;
                path->Actions.push_back(std::make_unique<TShapeActionMoveTo>(*pt));
                break;
            }
            // The constant includes a count of 1, so it is masked to match the bare kind in the
            // switch.
            case VertexClose& VertexKindMask:
                path->Actions.push_back(std::make_unique<TShapeActionClose>());
                break;
            // Two paths written by CustomGeometryToVertexOptions have an end entry each; the first
            // is passed over while vertices remain, so both figures land in this path.
            case VertexEnd:
                // Segments after an end start a new figure with a move; those before it are the outline.
                if (next >= vertices->Count) ended = true;
                break;
            default:
                // Escapes draw what the vertices alone do not say.
                return nullptr;
            }
        }
    }
    // Lines and curves need a starting point, so an outline that does not open with a move is
    // refused.
    if (path->Actions.empty() || path->Actions.front()->Kind != TShapeActionKind::MoveTo) return nullptr;
    IShapeGeom geometry = CreateShapeGeom(u"");
    geometry->GetPaths().push_back(std::move(path));
    return geometry;
}

} // namespace sorvelin::engine
