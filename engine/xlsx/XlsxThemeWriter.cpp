// The DrawingML theme part: colour, font and format schemes, with the XML the
// theme model does not hold written back where it was read.
#include <algorithm>
#include <cmath>

#include "engine/formats/ThemeRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/NumberText.h"
#include "engine/foundation/Theme.h"
#include "engine/foundation/ThemeColorScheme.h"
#include "engine/foundation/ThemeFontScheme.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxDrawingMlWriter.h"
#include "engine/xlsx/XlsxPackageParts.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "engine/xlsx/XlsxThemeReader.h"

namespace sorvelin::engine {

namespace {

// WriteXlsxThemeXml binds the prefix "a" to one of these two, the second for strict files. The
// choice is made on the root element alone, so the elements below it are written alike for both.
constexpr std::u16string_view ThemeWriterDrawingMain = u"http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::u16string_view ThemeWriterDrawingMainStrict = u"http://purl.oclc.org/ooxml/drawingml/main";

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

// A pitchFamily of 0 is the schema's default, so it is left out and reads back the same.
void WriteTextFont(TOpenXmlWriter& w, std::u16string_view name, const TThemeTextFont& font) {
    w.WriteStartElementEx(name, false);
    w.WriteAttributeEx(u"typeface", font.Typeface, false);
    w.WriteAttribute(u"panose", font.Panose);
    if (font.PitchFamily != 0) w.WriteAttributeInt(u"pitchFamily", font.PitchFamily);
    w.WriteEndElement();
}

// The schema fixes the order in a font collection: latin, ea and cs, then the fonts by script,
// then extensions. The first three are written even with a blank typeface, as the schema requires
// the elements, and the kept XML has to stay behind the script fonts.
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
    // The schema asks for at least three entries. A list of one gives its own item 0, then
    // builtIn(1) and builtIn(2); a list of five gives its five and builtIn is not called.
    const std::int32_t count = std::max(3, list.Count());
    for (std::int32_t i = 0; i < count; ++i)
        write(i < list.Count() ? list.GetItem(i) : builtIn(i));
    w.WriteEndElement();
}

} // namespace

// Writes the theme element into the part the caller has opened. The kept XML of each level follows
// the modelled children of that level, before the parent's end tag, so it lands in the element it
// belongs to.
void WriteXlsxThemeXml(TOpenXmlWriter& w, const TThemeRecord& record, bool strict) {
    const TThemeRef& themeRef = record.GetTheme();
    // A record without a theme is written with the default one. This local keeps that theme alive
    // to the end of the function, since the theme, elements and schemes below are references into
    // it.
    const TThemeRef fallback = themeRef ? nullptr : CreateDefaultTheme();
    const TTheme& theme = themeRef ? *themeRef : *fallback;
    const TThemeElements& elements = theme.GetElements();
    TDrawingMlWriter drawing(w);

    // The element names below are given without a prefix, so the default one has to be "a" while
    // the theme is written. The caller's prefix is put back at the end, as the writer can go on to
    // other parts.
    const std::u16string previousPrefix = w.DefaultPrefix();
    w.SetDefaultPrefix(u"a");
    w.WriteStartPartRootNs(u"theme", u"a", strict ? ThemeWriterDrawingMainStrict : ThemeWriterDrawingMain);
    w.WriteAttribute(u"name", theme.GetName());
    w.WriteStartElementEx(u"themeElements", false);

    const TThemeColorScheme& colors = elements.GetColorScheme();
    w.WriteStartElementEx(u"clrScheme", false);
    w.WriteAttributeEx(u"name", colors.GetName(), false);
    // The schema sets this order, dark before light. Pairing each element name with its colour
    // keeps the output independent of the order of the enum.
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
    // A format scheme kept as XML is written whole, its own element included, and the model's
    // style lists are then not looked at. Otherwise the scheme is built from those lists in the
    // schema's order: fills, lines, effects, background fills.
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
        // Written without an element around it, so either text has to be a complete
        // effectStyleLst. The default one spells its tags with "a:", which the root has bound.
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

// The part is created first because the relationship from the workbook is added to the current
// part. The relationship type and the strict flag come from the same namespace set, so they agree.
void TXlsxRecordWriter::WriteThemePart() {
    TOpenXmlWriter& w = Writer();
    const std::u16string name = GetDefaultPartNames().Theme.ToString();
    w.CreatePart(name, content_types::Theme);
    w.AddRelationshipToCurrentPart(WorkbookPartName(), FNamespaces->ThemeRel, ThemeRelationship());
    WriteXlsxThemeXml(w, Globals().ThemeRecord(), FNamespaces->IsStrict);
    if (const auto& kept = Globals().KeptPackageParts) WriteXlsxKeptThemeParts(w, *kept, name);
}

// Writes the theme by itself into a stream: no relationships, and the transitional namespace. The
// flush comes last so that the XML has left the writer when the method returns.
void TXlsxThemePartIO::WriteThemePart(TStream& part, const TThemeRecord& record) {
    TOpenXmlWriter writer(nullptr, GetOpenXmlNamespaces(false), true);
    writer.CreateWriterOnStream(part, false);
    WriteXlsxThemeXml(writer, record, false);
    writer.Flush();
}

} // namespace sorvelin::engine
