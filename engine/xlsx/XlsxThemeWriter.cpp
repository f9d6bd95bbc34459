// The DrawingML theme part: colour, font and format schemes, with the XML the
// theme model does not hold written back where it was read.
#include <algorithm>
#include <cmath>

#include "engine/formats/Theme.h"
#include "engine/formats/ThemeColorScheme.h"
#include "engine/formats/ThemeFontScheme.h"
#include "engine/formats/ThemeRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxDrawingMlNames.h"
#include "engine/xlsx/XlsxDrawingMlReader.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "engine/xlsx/XlsxThemeReader.h"

namespace sorvelin::engine {

namespace {

constexpr std::u16string_view DrawingMain = u"http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::u16string_view DrawingMainStrict = u"http://purl.oclc.org/ooxml/drawingml/main";

constexpr const auto& TransformNames = DrawingMlTransformNames;
constexpr const auto& PatternNames = DrawingMlPatternNames;
constexpr const auto& DashNames = DrawingMlDashNames;
constexpr const auto& SchemeColorNames = DrawingMlSchemeColorNames;

std::u16string Int(std::int64_t value) {
    return IntToStrInv(value);
}
std::u16string Fixed(double value) {
    return Int(static_cast<std::int64_t>(std::llround(value)));
}

TDrawingColor Plain(const TDrawingColor& color) {
    TDrawingColor plain = color;
    plain.ColorTransforms.reset();
    return plain;
}

// Writes DrawingML colours, fills and lines with the "a" prefix.
class TDrawingMlWriter {
public:
    explicit TDrawingMlWriter(TOpenXmlWriter& writer) : w(writer) {}

    void Start(std::u16string_view name) { w.WriteStartElementEx(name, false); }
    void End() { w.WriteEndElement(); }

    void Color(const TDrawingColor& color) {
        switch (color.ColorType) {
        case TDrawingColorType::RGB:
        case TDrawingColorType::Preset:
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
            w.WriteAttribute(u"val", color.System >= 1 && color.System <= 30
                                         ? DrawingMlSystemColorNames[color.System - 1]
                                         : std::u16string_view(u"windowText"));
            // The colour the file last saw, when it came from one; else this system's.
            w.WriteAttributeRgb(u"lastClr", false,
                                color.RGB != 0 ? static_cast<std::uint32_t>(color.RGB)
                                               : TDrawingColor::ToUIColor(Plain(color), nullptr).ToArgb());
            break;
        case TDrawingColorType::Theme: {
            Start(u"schemeClr");
            const std::int32_t theme = static_cast<std::int32_t>(color.Theme);
            w.WriteAttribute(u"val", theme >= 0 && theme < 12 ? SchemeColorNames[theme] : u"phClr");
            break;
        }
        }
        if (color.ColorTransforms)
            for (const TColorTransform& t : *color.ColorTransforms) {
                const auto type = static_cast<std::int32_t>(t.ColorTransformType);
                if (type < 0 || type >= static_cast<std::int32_t>(std::size(TransformNames))) continue;
                Start(TransformNames[type]);
                switch (t.ColorTransformType) {
                case TColorTransformType::Complement:
                case TColorTransformType::Inverse:
                case TColorTransformType::Gray:
                case TColorTransformType::Gamma:
                case TColorTransformType::InvGamma:
                    break;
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

    void Fill(const IFillStyle* fill) {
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
            const auto prst = static_cast<std::size_t>(pattern->GetPattern());
            w.WriteAttribute(u"prst", prst < std::size(PatternNames) ? PatternNames[prst] : u"pct5");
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
            // Pictures have no place in a theme written by this engine.
            break;
        }
    }

    void Line(const TLineStyle* line) {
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
        if (line->GetAlignment())
            w.WriteAttribute(u"algn", *line->GetAlignment() == TPenAlignment::Inset ? u"in" : u"ctr");
        Fill(line->GetFill().get());
        if (line->GetDashing()) {
            Start(u"prstDash");
            w.WriteAttribute(u"val", DashNames[static_cast<std::size_t>(*line->GetDashing()) % std::size(DashNames)]);
            End();
        }
        if (line->GetJoin()) {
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
        if (line->GetHeadEnd()) Arrow(u"headEnd", *line->GetHeadEnd());
        if (line->GetTailEnd()) Arrow(u"tailEnd", *line->GetTailEnd());
        for (const std::u16string& xml : line->GetExtraXml())
            w.WriteRaw(xml);
        End();
    }

private:
    void Gradient(const TGradientFill& fill) {
        Start(u"gradFill");
        w.WriteAttribute(u"rotWithShape", fill.GetRotateWithShape() ? u"1" : u"0");
        if (fill.GetFlip() != TFlipMode::None) {
            static constexpr std::u16string_view flips[] = {u"none", u"x", u"y", u"xy"};
            w.WriteAttribute(u"flip", flips[static_cast<std::size_t>(fill.GetFlip()) % 4]);
        }
        Start(u"gsLst");
        for (const TDrawingGradientStop& stop : fill.GetStops()) {
            Start(u"gs");
            w.WriteAttribute(u"pos", Fixed(stop.Position * 100000));
            Color(stop.Color);
            End();
        }
        End();
        if (const TDrawingGradientDef* def = fill.GetGradientDef()) {
            if (def->Kind() == TGradientDefKind::Linear) {
                const auto& linear = static_cast<const TDrawingLinearGradient&>(*def);
                Start(u"lin");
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

    void RelativeRect(std::u16string_view name, const TDrawingRelativeRect& rect) {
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

    void Arrow(std::u16string_view name, const TLineArrow& arrow) {
        static constexpr std::u16string_view styles[] = {u"none",    u"triangle", u"stealth",
                                                         u"diamond", u"oval",     u"arrow"};
        static constexpr std::u16string_view sizes[] = {u"sm", u"med", u"lg"};
        Start(name);
        w.WriteAttribute(u"type", styles[static_cast<std::size_t>(arrow.Style) % 6]);
        w.WriteAttribute(u"w", sizes[static_cast<std::size_t>(arrow.Width) % 3]);
        w.WriteAttribute(u"len", sizes[static_cast<std::size_t>(arrow.Length) % 3]);
        End();
    }

    TOpenXmlWriter& w;
};

// The effect styles written when the theme kept none: three outer shadows,
// the last with a 3-D scene and bevel.
constexpr std::u16string_view DefaultEffectStyles =
    u"<a:effectStyleLst>\r\n"
    u"\t\t\t\t<a:effectStyle>\r\n"
    u"\t\t\t\t\t<a:effectLst>\r\n"
    u"\t\t\t\t\t\t<a:outerShdw blurRad=\"40000\" dist=\"20000\" dir=\"5400000\" rotWithShape=\"0\">\r\n"
    u"\t\t\t\t\t\t\t<a:srgbClr val=\"000000\">\r\n"
    u"\t\t\t\t\t\t\t\t<a:alpha val=\"38000\"/>\r\n"
    u"\t\t\t\t\t\t\t</a:srgbClr>\r\n"
    u"\t\t\t\t\t\t</a:outerShdw>\r\n"
    u"\t\t\t\t\t</a:effectLst>\r\n"
    u"\t\t\t\t</a:effectStyle>\r\n"
    u"\t\t\t\t<a:effectStyle>\r\n"
    u"\t\t\t\t\t<a:effectLst>\r\n"
    u"\t\t\t\t\t\t<a:outerShdw blurRad=\"40000\" dist=\"23000\" dir=\"5400000\" rotWithShape=\"0\">\r\n"
    u"\t\t\t\t\t\t\t<a:srgbClr val=\"000000\">\r\n"
    u"\t\t\t\t\t\t\t\t<a:alpha val=\"35000\"/>\r\n"
    u"\t\t\t\t\t\t\t</a:srgbClr>\r\n"
    u"\t\t\t\t\t\t</a:outerShdw>\r\n"
    u"\t\t\t\t\t</a:effectLst>\r\n"
    u"\t\t\t\t</a:effectStyle>\r\n"
    u"\t\t\t\t<a:effectStyle>\r\n"
    u"\t\t\t\t\t<a:effectLst>\r\n"
    u"\t\t\t\t\t\t<a:outerShdw blurRad=\"40000\" dist=\"23000\" dir=\"5400000\" rotWithShape=\"0\">\r\n"
    u"\t\t\t\t\t\t\t<a:srgbClr val=\"000000\">\r\n"
    u"\t\t\t\t\t\t\t\t<a:alpha val=\"35000\"/>\r\n"
    u"\t\t\t\t\t\t\t</a:srgbClr>\r\n"
    u"\t\t\t\t\t\t</a:outerShdw>\r\n"
    u"\t\t\t\t\t</a:effectLst>\r\n"
    u"\t\t\t\t\t<a:scene3d>\r\n"
    u"\t\t\t\t\t\t<a:camera prst=\"orthographicFront\">\r\n"
    u"\t\t\t\t\t\t\t<a:rot lat=\"0\" lon=\"0\" rev=\"0\"/>\r\n"
    u"\t\t\t\t\t\t</a:camera>\r\n"
    u"\t\t\t\t\t\t<a:lightRig rig=\"threePt\" dir=\"t\">\r\n"
    u"\t\t\t\t\t\t\t<a:rot lat=\"0\" lon=\"0\" rev=\"1200000\"/>\r\n"
    u"\t\t\t\t\t\t</a:lightRig>\r\n"
    u"\t\t\t\t\t</a:scene3d>\r\n"
    u"\t\t\t\t\t<a:sp3d>\r\n"
    u"\t\t\t\t\t\t<a:bevelT w=\"63500\" h=\"25400\"/>\r\n"
    u"\t\t\t\t\t</a:sp3d>\r\n"
    u"\t\t\t\t</a:effectStyle>\r\n"
    u"\t\t\t</a:effectStyleLst>";

void WriteTextFont(TOpenXmlWriter& w, std::u16string_view name, const TThemeTextFont& font) {
    w.WriteStartElementEx(name, false);
    w.WriteAttributeEx(u"typeface", font.Typeface, false);
    w.WriteAttribute(u"panose", font.Panose);
    if (font.PitchFamily != 0) w.WriteAttributeInt(u"pitchFamily", font.PitchFamily);
    w.WriteEndElement();
}

void WriteThemeFont(TOpenXmlWriter& w, std::u16string_view name, const TThemeFont& font, const TFutureStorage* kept) {
    w.WriteStartElementEx(name, false);
    WriteTextFont(w, u"latin", font.Latin);
    WriteTextFont(w, u"ea", font.EastAsian);
    WriteTextFont(w, u"cs", font.ComplexScript);
    for (const std::u16string& script : font.GetScripts()) {
        w.WriteStartElementEx(u"font", false);
        w.WriteAttributeEx(u"script", script, false);
        w.WriteAttributeEx(u"typeface", font.GetScriptFont(script), false);
        w.WriteEndElement();
    }
    w.WriteFutureStorage(kept);
    w.WriteEndElement();
}

// A fill or line style list with at least three entries, the missing ones
// taken from the default theme.
template <class List, class Default, class Write>
void WriteStyleList(TOpenXmlWriter& w, std::u16string_view name, const List& list, Default&& builtIn, Write&& write) {
    w.WriteStartElementEx(name, false);
    const std::int32_t count = std::max(3, list.Count());
    for (std::int32_t i = 0; i < count; ++i)
        write(i < list.Count() ? list.GetItem(i) : builtIn(i));
    w.WriteEndElement();
}

} // namespace

void WriteXlsxThemeXml(TOpenXmlWriter& w, const TThemeRecord& record, bool strict) {
    const TThemeRef& themeRef = record.GetTheme();
    const TThemeRef fallback = themeRef ? nullptr : CreateDefaultTheme();
    const TTheme& theme = themeRef ? *themeRef : *fallback;
    const TThemeElements& elements = theme.GetElements();
    TDrawingMlWriter drawing(w);

    const std::u16string previousPrefix = w.DefaultPrefix();
    w.SetDefaultPrefix(u"a");
    w.WriteStartPartRootNs(u"theme", u"a", strict ? DrawingMainStrict : DrawingMain);
    w.WriteAttribute(u"name", theme.GetName());
    w.WriteStartElementEx(u"themeElements", false);

    const TThemeColorScheme& colors = elements.GetColorScheme();
    w.WriteStartElementEx(u"clrScheme", false);
    w.WriteAttributeEx(u"name", colors.GetName(), false);
    static constexpr std::pair<std::u16string_view, TThemeColor> schemeOrder[] = {
        {u"dk1", TThemeColor::Foreground1}, {u"lt1", TThemeColor::Background1},
        {u"dk2", TThemeColor::Foreground2}, {u"lt2", TThemeColor::Background2},
        {u"accent1", TThemeColor::Accent1}, {u"accent2", TThemeColor::Accent2},
        {u"accent3", TThemeColor::Accent3}, {u"accent4", TThemeColor::Accent4},
        {u"accent5", TThemeColor::Accent5}, {u"accent6", TThemeColor::Accent6},
        {u"hlink", TThemeColor::HyperLink}, {u"folHlink", TThemeColor::FollowedHyperLink}};
    for (const auto& [name, index] : schemeOrder) {
        w.WriteStartElementEx(name, false);
        drawing.Color(colors.GetColor(index));
        w.WriteEndElement();
    }
    w.WriteFutureStorage(record.ColorSchemeExtra());
    w.WriteEndElement();

    const TThemeFontScheme& fonts = elements.GetFontScheme();
    w.WriteStartElementEx(u"fontScheme", false);
    w.WriteAttributeEx(u"name", fonts.GetName(), false);
    WriteThemeFont(w, u"majorFont", fonts.GetMajorFont(), record.MajorFontExtra());
    WriteThemeFont(w, u"minorFont", fonts.GetMinorFont(), record.MinorFontExtra());
    w.WriteFutureStorage(record.FontSchemeExtra());
    w.WriteEndElement();

    const TThemeFormatScheme& format = elements.GetFormatScheme();
    if (!format.KeptXml.empty()) {
        w.WriteRaw(format.KeptXml);
    } else {
        w.WriteStartElementEx(u"fmtScheme", false);
        w.WriteAttributeEx(u"name", format.GetName(), false);
        WriteStyleList(w, u"fillStyleLst", format.GetFillStyles(), DefaultFillStyle,
                       [&](const TFillStyleRef& fill) { drawing.Fill(fill.get()); });
        WriteStyleList(w, u"lnStyleLst", format.GetLineStyles(), DefaultLineStyle,
                       [&](const TLineStyleRef& line) { drawing.Line(line.get()); });
        const std::u16string& effects = format.GetEffectStyles().Text;
        w.WriteRaw(effects.empty() ? DefaultEffectStyles : std::u16string_view(effects));
        WriteStyleList(w, u"bgFillStyleLst", format.GetBgFillStyles(), DefaultBgFillStyle,
                       [&](const TFillStyleRef& fill) { drawing.Fill(fill.get()); });
        w.WriteEndElement();
    }

    w.WriteFutureStorage(record.ElementsExtra());
    w.WriteEndElement();
    w.WriteFutureStorage(record.ThemeExtra());
    w.WriteEndPartRoot();
    w.SetDefaultPrefix(previousPrefix);
}

void TXlsxRecordWriter::WriteThemePart() {
    TOpenXmlWriter& w = Writer();
    w.CreatePart(GetDefaultPartNames().Theme.ToString(), content_types::Theme);
    w.AddRelationshipToCurrentPart(WorkbookPartName(), FNamespaces->ThemeRel, ThemeRelationship());
    WriteXlsxThemeXml(w, Globals().ThemeRecord(), FNamespaces->IsStrict);
}

void TXlsxThemePartIO::WriteThemePart(TStream& part, const TThemeRecord& record) {
    TOpenXmlWriter writer(nullptr, GetOpenXmlNamespaces(false), true);
    writer.CreateWriterOnStream(part, false);
    WriteXlsxThemeXml(writer, record, false);
    writer.Flush();
}

} // namespace sorvelin::engine
