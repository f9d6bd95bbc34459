// A shape's outline as DrawingML: a preset with its adjust values, or a custom
// geometry with guides, handles, connection sites, text rectangle and paths.
#include "engine/foundation/NumberText.h"
#include "engine/foundation/ShapeGeom.h"
#include "engine/xlsx/XlsxDrawingMlWriter.h"

namespace sorvelin::engine {

namespace {

// An unset guide gives an empty text, so callers can pass optional limits and coordinates without
// a check of their own.
std::u16string ValueText(const IShapeGuide& guide) {
    return guide ? guide->GetNameOrValue() : std::u16string();
}

// Writes the list element even when no guide qualifies. The name tells adjust values (avLst) from
// computed guides (gdLst); the entries have the same form in both.
void GuideList(TDrawingMlWriter& d, std::u16string_view name, const TShapeGuideList& guides) {
    TOpenXmlWriter& w = d.Writer();
    d.Start(name);
    for (const IShapeGuide& guide : guides.Items()) {
        // Other parts of the geometry refer to a guide by its name, so one without a name could
        // not be used and is left out.
        if (!guide || guide->GetName().empty()) continue;
        d.Start(u"gd");
        w.WriteAttribute(u"name", guide->GetName());
        // A formula of an operator this model does not know is its text as read.
        const TShapeFormula& formula = guide->GetFormula();
        w.WriteAttribute(u"fmla",
                         formula.GetOperator().empty() ? formula.GetArgumentsText() : formula.GetFormulaText());
        d.End();
    }
    d.End();
}

void Point(TDrawingMlWriter& d, std::u16string_view name, const TShapePoint& point) {
    TOpenXmlWriter& w = d.Writer();
    d.Start(name);
    w.WriteAttribute(u"x", ValueText(point.X));
    w.WriteAttribute(u"y", ValueText(point.Y));
    d.End();
}

// Writes the handles that drag adjust values. An XY handle can steer one guide per axis and a
// polar one a radius and an angle; the limits of a direction are written only together with the
// guide it steers.
void Handles(TDrawingMlWriter& d, const TShapeAdjustHandleList& handles) {
    TOpenXmlWriter& w = d.Writer();
    d.Start(u"ahLst");
    for (const auto& handle : handles) {
        if (const auto* xy = dynamic_cast<const TShapeAdjustHandleXY*>(handle.get())) {
            d.Start(u"ahXY");
            if (xy->GdRefX) {
                w.WriteAttribute(u"gdRefX", xy->GdRefX->GetName());
                w.WriteAttribute(u"minX", ValueText(xy->MinX));
                w.WriteAttribute(u"maxX", ValueText(xy->MaxX));
            }
            if (xy->GdRefY) {
                w.WriteAttribute(u"gdRefY", xy->GdRefY->GetName());
                w.WriteAttribute(u"minY", ValueText(xy->MinY));
                w.WriteAttribute(u"maxY", ValueText(xy->MaxY));
            }
        } else if (const auto* polar = dynamic_cast<const TShapeAdjustHandlePolar*>(handle.get())) {
            d.Start(u"ahPolar");
            if (polar->GdRefR) {
                w.WriteAttribute(u"gdRefR", polar->GdRefR->GetName());
                w.WriteAttribute(u"minR", ValueText(polar->MinR));
                w.WriteAttribute(u"maxR", ValueText(polar->MaxR));
            }
            if (polar->GdRefAng) {
                w.WriteAttribute(u"gdRefAng", polar->GdRefAng->GetName());
                w.WriteAttribute(u"minAng", ValueText(polar->MinAng));
                w.WriteAttribute(u"maxAng", ValueText(polar->MaxAng));
            }
        } else {
            // Nothing has been started for this handle yet, so skipping it here keeps starts and
            // ends paired. A null handle fails both casts and lands here too.
            continue;
        }
        // Shared by both handle kinds. It comes after the branches because attributes cannot
        // follow a child element.
        Point(d, u"pos", handle->Pos);
        d.End();
    }
    d.End();
}

void Path(TDrawingMlWriter& d, const TShapePath& path) {
    // Indexed by the numeric value of path.Fill, so the order has to match that enumeration. A
    // value beyond the table is written as "norm".
    static constexpr std::u16string_view fills[] = {u"norm",        u"none",   u"lighten",
                                                    u"lightenLess", u"darken", u"darkenLess"};
    TOpenXmlWriter& w = d.Writer();
    d.Start(u"path");
    // A size of 0 is left out, 0 being the format's default for both attributes.
    if (path.W != 0) w.WriteAttribute(u"w", IntToStrInv(path.W));
    if (path.H != 0) w.WriteAttribute(u"h", IntToStrInv(path.H));
    const auto fill = static_cast<std::size_t>(path.Fill);
    w.WriteAttribute(u"fill", fill < std::size(fills) ? fills[fill] : fills[0]);
    // Stroke and extrusion are on by default in the format, so only the switched-off state is
    // written.
    if (!path.Stroke) w.WriteAttribute(u"stroke", u"0");
    if (!path.ExtrusionOk) w.WriteAttribute(u"extrusionOk", u"0");
    for (const auto& action : path.Actions) {
        switch (action->Kind) {
        case TShapeActionKind::Close:
            d.Start(u"close");
            d.End();
            break;
        case TShapeActionKind::MoveTo:
        case TShapeActionKind::LineTo:
            d.Start(action->Kind == TShapeActionKind::MoveTo ? u"moveTo" : u"lnTo");
            // Both actions are read as TShapeActionMoveTo, which holds only while a LineTo action
            // is of that type or derived from it.
            Point(d, u"pt", static_cast<const TShapeActionMoveTo&>(*action).Pt);
            d.End();
            break;
        case TShapeActionKind::ArcTo: {
            const auto& arc = static_cast<const TShapeActionArcTo&>(*action);
            d.Start(u"arcTo");
            w.WriteAttribute(u"wR", ValueText(arc.WR));
            w.WriteAttribute(u"hR", ValueText(arc.HR));
            w.WriteAttribute(u"stAng", ValueText(arc.StAng));
            w.WriteAttribute(u"swAng", ValueText(arc.SwAng));
            d.End();
            break;
        }
        case TShapeActionKind::CubicBezierTo:
        case TShapeActionKind::QuadBezierTo:
            d.Start(action->Kind == TShapeActionKind::CubicBezierTo ? u"cubicBezTo" : u"quadBezTo");
            // Writes as many points as the action holds; the format expects three for a cubic
            // curve and two for a quadratic one.
            for (const TShapePoint& point : static_cast<const TShapeActionBezierTo&>(*action).Points)
                Point(d, u"pt", point);
            d.End();
            break;
        }
    }
    d.End();
}

} // namespace

// The geometry's name decides the form. A named geometry is a preset written with its adjust
// values only, and a null pointer becomes a plain "rect" with an empty avLst. A geometry with an
// empty name is written in full as custGeom.
void TDrawingMlWriter::Geometry(const TShapeGeom* geometry) {
    if (!geometry || !geometry->GetName().empty()) {
        Start(u"prstGeom");
        w.WriteAttribute(u"prst", geometry ? geometry->GetName() : u"rect");
        if (geometry) {
            GuideList(*this, u"avLst", geometry->GetAvList());
        } else {
            Start(u"avLst");
            End();
        }
        End();
        return;
    }
    // From here on the geometry is not null and has no name. DrawingML fixes the order of the
    // children: avLst, gdLst, ahLst, cxnLst, rect, pathLst, so the steps below cannot be swapped.
    Start(u"custGeom");
    GuideList(*this, u"avLst", geometry->GetAvList());
    GuideList(*this, u"gdLst", geometry->GetGdList());
    Handles(*this, geometry->GetAdjustHandles());
    Start(u"cxnLst");
    for (const auto& site : geometry->GetConnections()) {
        Start(u"cxn");
        w.WriteAttribute(u"ang", ValueText(site->Ang));
        Point(*this, u"pos", site->Pos);
        End();
    }
    End();
    // The text rectangle is optional and gets no element when the geometry has none.
    if (const TShapeTextRect* rect = geometry->GetTextRect()) {
        Start(u"rect");
        w.WriteAttribute(u"l", ValueText(rect->L));
        w.WriteAttribute(u"t", ValueText(rect->T));
        w.WriteAttribute(u"r", ValueText(rect->R));
        w.WriteAttribute(u"b", ValueText(rect->B));
        End();
    }
    Start(u"pathLst");
    for (const auto& path : geometry->GetPaths())
        Path(*this, *path);
    End();
    End();
}

} // namespace sorvelin::engine
