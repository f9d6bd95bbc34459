// DrawingML colours, fills and lines as the theme and the drawing parts write them.
#include "engine/xlsx/XlsxDrawingMlWriter.h"

#include <cmath>
#include <iterator>

#include "engine/foundation/Blip.h"
#include "engine/foundation/DrawingHyperlink.h"
#include "engine/foundation/NumberText.h"
#include "engine/xlsx/XlsxDrawingMlNames.h"
#include "engine/xlsx/XlsxDrawingMlReader.h"

namespace sorvelin::engine {

namespace {

// Turns colours, fills and lines of the drawing model into DrawingML elements, streamed straight
// into the XML writer w. Line writes its own attributes and then hands its fill to Fill, which
// passes gradients and pictures to their own methods; solid, pattern and gradient fills all end in
// Color. Since output is streamed, every Start needs its End on the same path, and an element's
// attributes must come before its first child. Enum values serve as indexes into name tables, so
// the order of a table and the order of its enum have to stay in step.
constexpr const auto& TransformNames = DrawingMlTransformNames;
constexpr const auto& PatternNames = DrawingMlPatternNames;
constexpr const auto& DashNames = DrawingMlDashNames;
constexpr const auto& SchemeColorNames = DrawingMlSchemeColorNames;

std::u16string Int(std::int64_t value) {
    return IntToStrInv(value);
}
// Rounds to the nearest whole number rather than cutting off, so a scaled fraction that lands just
// below a whole number in floating point still gives the intended one.
std::u16string Fixed(double value) {
    return Int(static_cast<std::int64_t>(std::llround(value)));
}

// Copies a colour without its transforms. Color needs this for lastClr: the transforms are written
// as children of sysClr, so a lastClr that already included them would have them applied twice.
// The caller's colour stays unchanged.
TDrawingColor Plain(const TDrawingColor& color) {
    TDrawingColor plain = color;
    plain.ColorTransforms.reset();
    return plain;
}

} // namespace

// Opens one element for the colour kind and leaves it open through the switch, so that the
// transforms become its children; the last End closes it. Each case must therefore open exactly
// one element and not close it.
void TDrawingMlWriter::Color(const TDrawingColor& color) {
    switch (color.ColorType) {
    case TDrawingColorType::RGB:
    case TDrawingColorType::Preset:
        // A preset colour numbered 0 has no name to write, so it goes out as srgbClr with its RGB
        // value.
        if (color.ColorType == TDrawingColorType::Preset && color.Preset > 0) {
            Start(u"prstClr");
            w.WriteAttribute(u"val", PresetColorName(color.Preset));
        } else {
            Start(u"srgbClr");
            w.WriteAttributeRgb(u"val", false, static_cast<std::uint32_t>(color.GetRgb()));
        }
        break;
    case TDrawingColorType::HSL:
        Start(u"hslClr");
        // DrawingML counts angles in 60000ths of a degree and shares in 100000ths: a hue of 120 is
        // written as 7200000, a saturation of 0.5 as 50000.
        w.WriteAttribute(u"hue", Fixed(color.HSL.Hue * 60000));
        w.WriteAttribute(u"sat", Fixed(color.HSL.Sat * 100000));
        w.WriteAttribute(u"lum", Fixed(color.HSL.Lum * 100000));
        break;
    case TDrawingColorType::scRGB:
        Start(u"scrgbClr");
        w.WriteAttribute(u"r", Fixed(color.ScRGB.R * 100000));
        w.WriteAttribute(u"g", Fixed(color.ScRGB.G * 100000));
        w.WriteAttribute(u"b", Fixed(color.ScRGB.B * 100000));
        break;
    case TDrawingColorType::System:
        Start(u"sysClr");
        // System colour numbers start at 1 and the table at 0, so number 1 takes entry 0 and
        // number 30 entry 29. Numbers outside that range become windowText.
        w.WriteAttribute(u"val", color.System >= 1 && color.System <= 30 ? DrawingMlSystemColorNames[color.System - 1]
                                                                         : std::u16string_view(u"windowText"));
        // The colour the file last saw, when it came from one; else this system's.
        w.WriteAttributeRgb(u"lastClr", false,
                            color.RGB != 0 ? static_cast<std::uint32_t>(color.RGB)
                                           : TDrawingColor::ToUIColor(Plain(color), nullptr).ToArgb());
        break;
    case TDrawingColorType::Theme: {
        Start(u"schemeClr");
        const std::int32_t theme = static_cast<std::int32_t>(color.Theme);
        // For a theme colour the RGB field can hold a mark saying that the alias name is wanted,
        // which exists just for themes 0 to 3. With the mark, theme 2 takes alias 2; without it,
        // scheme name 2. Theme 5 takes its scheme name either way, and a number outside 0 to 11
        // becomes phClr.
        const bool alias = color.RGB == DrawingMlSchemeAliasMark && theme >= 0 && theme < 4;
        w.WriteAttribute(u"val", alias                      ? DrawingMlSchemeColorAliases[theme]
                                 : theme >= 0 && theme < 12 ? SchemeColorNames[theme]
                                                            : u"phClr");
        break;
    }
    }
    // Transforms are written in their stored order, which matters because DrawingML applies them
    // one after another.
    if (color.ColorTransforms)
        for (const TColorTransform& t : *color.ColorTransforms) {
            const auto type = static_cast<std::int32_t>(t.ColorTransformType);
            // Skips a transform that has no name before anything is opened, so no Start is left
            // without its End.
            if (type < 0 || type >= static_cast<std::int32_t>(std::size(TransformNames))) continue;
            Start(TransformNames[type]);
            switch (t.ColorTransformType) {
            // These transforms take no value, so the element stays empty.
            case TColorTransformType::Complement:
            case TColorTransformType::Inverse:
            case TColorTransformType::Gray:
            case TColorTransformType::Gamma:
            case TColorTransformType::InvGamma:
                break;
            // Hue values are angles and use the 60000 scale; the default case writes shares, so
            // 0.75 becomes 75000.
            case TColorTransformType::Hue:
            case TColorTransformType::HueOff:
                w.WriteAttribute(u"val", Fixed(t.Value * 60000));
                break;
            default:
                w.WriteAttribute(u"val", Fixed(t.Value * 100000));
                break;
            }
            End();
        }
    End();
}

// A null fill writes nothing, which Line relies on for a line without a fill of its own. The casts
// below trust GetFillType, so a fill class must report the type that matches it.
void TDrawingMlWriter::Fill(const IFillStyle* fill) {
    if (!fill) return;
    switch (fill->GetFillType()) {
    case TFillStyleType::NoFill:
        Start(u"noFill");
        End();
        break;
    case TFillStyleType::GroupFill:
        Start(u"grpFill");
        End();
        break;
    case TFillStyleType::SolidFill:
        Start(u"solidFill");
        Color(static_cast<const TSolidFill*>(fill)->GetColor());
        End();
        break;
    case TFillStyleType::PatternFill: {
        const auto* pattern = static_cast<const TPatternFill*>(fill);
        Start(u"pattFill");
        // The unsigned cast lets one comparison catch both ends: a negative value turns into a
        // huge one and also falls back to cross.
        const auto prst = static_cast<std::size_t>(pattern->GetPattern());
        w.WriteAttribute(u"prst", prst < std::size(PatternNames) ? PatternNames[prst] : u"cross");
        Start(u"fgClr");
        Color(pattern->GetForeColor());
        End();
        Start(u"bgClr");
        Color(pattern->GetBackColor());
        End();
        End();
        break;
    }
    case TFillStyleType::GradientFill:
        Gradient(*static_cast<const TGradientFill*>(fill));
        break;
    case TFillStyleType::BlipFill:
        // A picture needs a relationship to its image: nothing where the writer cannot give one (a theme).
        BlipFill(*static_cast<const TBlipFill*>(fill));
        break;
    }
}

void TDrawingMlWriter::BlipFill(const TBlipFill& fill) {
    // The id stays empty when there is no picture, no BlipId callback, or the callback returns
    // nothing. The check comes before the first Start, so the fill is then left out whole.
    const std::u16string id = fill.GetBlip() && BlipId ? BlipId(*fill.GetBlip()) : std::u16string();
    if (id.empty()) return;
    Start(u"blipFill");
    if (fill.GetDpi() != 0) w.WriteAttribute(u"dpi", Int(fill.GetDpi()));
    w.WriteAttribute(u"rotWithShape", fill.GetRotateWithShape() ? u"1" : u"0");
    Start(u"blip");
    w.WriteAttributePrefixed(u"r", u"embed", id, w.Namespaces->RelationshipsNs);
    End();
    if (fill.GetSourceRect()) RelativeRect(u"srcRect", *fill.GetSourceRect());
    // The schema wants blip, srcRect and then either tile or stretch, in this order.
    if (fill.GetMode() && fill.GetMode()->Kind() == TBlipFillModeKind::Tile) {
        static constexpr std::u16string_view flips[] = {u"none", u"x", u"y", u"xy"};
        static constexpr std::u16string_view aligns[] = {u"tl", u"t", u"tr", u"l", u"ctr", u"r", u"bl", u"b", u"br"};
        const auto& tile = static_cast<const TBlipFillTile&>(*fill.GetMode());
        Start(u"tile");
        // Offsets are already whole EMU and go out unscaled, while a scale of 1.0 becomes 100000.
        w.WriteAttribute(u"tx", Int(tile.OffsetX.Emu));
        w.WriteAttribute(u"ty", Int(tile.OffsetY.Emu));
        w.WriteAttribute(u"sx", Int(std::llround(tile.ScaleX * 100000)));
        w.WriteAttribute(u"sy", Int(std::llround(tile.ScaleY * 100000)));
        // The remainder keeps the index inside the table, so an unexpected value wraps round
        // instead of reading past the end: 4 would give none again.
        w.WriteAttribute(u"flip", flips[static_cast<std::size_t>(tile.Flip) % 4]);
        w.WriteAttribute(u"algn", aligns[static_cast<std::size_t>(tile.TileAlignment) % 9]);
        End();
    } else {
        // Also taken when the fill has no mode; the empty fillRect then stretches the picture over
        // the whole shape.
        Start(u"stretch");
        if (fill.GetMode() && fill.GetMode()->Kind() == TBlipFillModeKind::Stretch)
            RelativeRect(u"fillRect", static_cast<const TBlipFillStretch&>(*fill.GetMode()).FillRect);
        else {
            Start(u"fillRect");
            End();
        }
        End();
    }
    End();
}

// Optional properties that are not set are left out, so that they can still be inherited. The
// children follow the schema's order: fill, dash, join, head end, tail end, then the extra XML.
void TDrawingMlWriter::Line(const TLineStyle* line) {
    if (!line) return;
    Start(u"ln");
    if (line->GetWidth()) w.WriteAttribute(u"w", Int(*line->GetWidth()));
    if (line->GetCap()) {
        static constexpr std::u16string_view caps[] = {u"rnd", u"sq", u"flat"};
        w.WriteAttribute(u"cap", caps[static_cast<std::size_t>(*line->GetCap()) % 3]);
    }
    if (line->GetCompound()) {
        static constexpr std::u16string_view kinds[] = {u"sng", u"dbl", u"thickThin", u"thinThick", u"tri"};
        w.WriteAttribute(u"cmpd", kinds[static_cast<std::size_t>(*line->GetCompound()) % 5]);
    }
    // Any alignment other than Inset is written as ctr.
    if (line->GetAlignment()) w.WriteAttribute(u"algn", *line->GetAlignment() == TPenAlignment::Inset ? u"in" : u"ctr");
    Fill(line->GetFill().get());
    if (line->GetDashing()) {
        Start(u"prstDash");
        w.WriteAttribute(u"val", DashNames[static_cast<std::size_t>(*line->GetDashing()) % std::size(DashNames)]);
        End();
    }
    if (line->GetJoin()) {
        // Each case just opens its element and the End after the switch closes it, so a new join
        // kind needs its own Start here.
        switch (*line->GetJoin()) {
        case TLineJoin::Bevel:
            Start(u"bevel");
            break;
        case TLineJoin::Miter:
            Start(u"miter");
            break;
        case TLineJoin::Round:
            Start(u"round");
            break;
        }
        End();
    }
    // An end of no arrow is what a reader takes without the element.
    if (line->GetHeadEnd() && line->GetHeadEnd()->Style != TArrowStyle::None) Arrow(u"headEnd", *line->GetHeadEnd());
    if (line->GetTailEnd() && line->GetTailEnd()->Style != TArrowStyle::None) Arrow(u"tailEnd", *line->GetTailEnd());
    for (const std::u16string& xml : line->GetExtraXml())
        w.WriteRaw(xml);
    // The extra XML before this went in raw, without escaping, so each piece has to be complete
    // XML that fits as the last children of ln.
    End();
}

void TDrawingMlWriter::Gradient(const TGradientFill& fill) {
    Start(u"gradFill");
    w.WriteAttribute(u"rotWithShape", fill.GetRotateWithShape() ? u"1" : u"0");
    if (fill.GetFlip() != TFlipMode::None) {
        static constexpr std::u16string_view flips[] = {u"none", u"x", u"y", u"xy"};
        w.WriteAttribute(u"flip", flips[static_cast<std::size_t>(fill.GetFlip()) % 4]);
    }
    Start(u"gsLst");
    // A stop's position is a share of the gradient's length: 0.25 is written as 25000.
    for (const TDrawingGradientStop& stop : fill.GetStops()) {
        Start(u"gs");
        w.WriteAttribute(u"pos", Fixed(stop.Position * 100000));
        Color(stop.Color);
        End();
    }
    End();
    // Without a definition neither lin nor path is written; the stops and tileRect still are.
    if (const TDrawingGradientDef* def = fill.GetGradientDef()) {
        if (def->Kind() == TGradientDefKind::Linear) {
            const auto& linear = static_cast<const TDrawingLinearGradient&>(*def);
            Start(u"lin");
            // An angle of 90 degrees becomes 5400000.
            w.WriteAttribute(u"ang", Fixed(linear.Angle * 60000));
            w.WriteAttribute(u"scaled", linear.Scaled ? u"1" : u"0");
            End();
        } else if (def->Kind() == TGradientDefKind::Path) {
            const auto& path = static_cast<const TDrawingPathGradient&>(*def);
            static constexpr std::u16string_view kinds[] = {u"shape", u"circle", u"rect"};
            Start(u"path");
            w.WriteAttribute(u"path", kinds[static_cast<std::size_t>(path.Path) % 3]);
            if (path.FillToRect) RelativeRect(u"fillToRect", *path.FillToRect);
            End();
        }
    }
    if (fill.GetTileRect()) RelativeRect(u"tileRect", *fill.GetTileRect());
    End();
}

// Writes the four edges as shares in 100000ths, so 0.1 becomes 10000; negative edges are kept. An
// edge of exactly 0 is left out because that is the schema's default, and a rectangle of zeros
// gives an empty element.
void TDrawingMlWriter::RelativeRect(std::u16string_view name, const TDrawingRelativeRect& rect) {
    Start(name);
    auto edge = [&](std::u16string_view attribute, double value) {
        if (value != 0) w.WriteAttribute(attribute, Fixed(value * 100000));
    };
    edge(u"l", rect.Left);
    edge(u"t", rect.Top);
    edge(u"r", rect.Right);
    edge(u"b", rect.Bottom);
    End();
}

// Line calls this just for ends that have an arrow, but none stays in the table so that the style
// values match their indexes.
void TDrawingMlWriter::Arrow(std::u16string_view name, const TLineArrow& arrow) {
    static constexpr std::u16string_view styles[] = {u"none", u"triangle", u"stealth", u"diamond", u"oval", u"arrow"};
    static constexpr std::u16string_view sizes[] = {u"sm", u"med", u"lg"};
    Start(name);
    w.WriteAttribute(u"type", styles[static_cast<std::size_t>(arrow.Style) % 6]);
    w.WriteAttribute(u"w", sizes[static_cast<std::size_t>(arrow.Width) % 3]);
    w.WriteAttribute(u"len", sizes[static_cast<std::size_t>(arrow.Length) % 3]);
    End();
}

// Writes attributes only, so the caller must have opened the hyperlink element and not yet added a
// child to it. The flags are written just where they differ from the schema's defaults: history is
// on unless stated, highlightClick and endSnd are off.
void WriteDrawingHyperlinkAttributes(TOpenXmlWriter& w, const std::u16string& relationshipId,
                                     const TDrawingHyperlink& link) {
    w.WriteAttributePrefixed(u"r", u"id", relationshipId, w.Namespaces->RelationshipsNs);
    w.WriteAttribute(u"action", link.Action);
    w.WriteAttribute(u"tgtFrame", link.TgtFrame);
    w.WriteAttribute(u"tooltip", link.Tooltip);
    if (!link.History) w.WriteAttribute(u"history", u"0");
    if (link.HighlightClick) w.WriteAttribute(u"highlightClick", u"1");
    if (link.EndSnd) w.WriteAttribute(u"endSnd", u"1");
}

} // namespace sorvelin::engine
