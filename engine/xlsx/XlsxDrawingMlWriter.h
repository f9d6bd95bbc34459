#pragma once
// Writes DrawingML colours, fills, lines, geometries and text runs with the
// "a" prefix; the theme, shape and text writers share it.
#include <functional>
#include <string>
#include <string_view>

#include "engine/foundation/DrawingColor.h"
#include "engine/foundation/FillStyle.h"
#include "engine/foundation/LineStyle.h"
#include "engine/xlsx/OpenXmlWriter.h"

namespace sorvelin::engine {

class TShapeGeom;
class TBlip;
class TBlipFill;
class TDrawingRichString;
struct TDrawingTextProperties;
struct TDrawingHyperlink;

// The attributes of a hyperlink element (hlinkClick, hlinkHover...) after its relationship id.
void WriteDrawingHyperlinkAttributes(TOpenXmlWriter& w, const std::u16string& relationshipId,
                                     const TDrawingHyperlink& link);

class TDrawingMlWriter {
public:
    // The part writer is not owned.
    explicit TDrawingMlWriter(TOpenXmlWriter& writer) : w(writer) {}

    TOpenXmlWriter& Writer() { return w; }
    // The relationship id a run's hyperlink target is written with; without it runs' hyperlinks are left out.
    std::function<std::u16string(const std::u16string& target)> HyperlinkId;
    // The relationship id a picture fill's image is written with; without it picture fills are left out.
    std::function<std::u16string(const TBlip& blip)> BlipId;
    void Start(std::u16string_view name) { w.WriteStartElementEx(name, false); }
    void End() { w.WriteEndElement(); }

    void Color(const TDrawingColor& color);
    // Nothing for none.
    void Fill(const IFillStyle* fill);
    void Line(const TLineStyle* line);
    // a:prstGeom, or a:custGeom for a geometry without a preset name; none writes the rectangle.
    void Geometry(const TShapeGeom* geometry);
    // The paragraphs of a text body; an empty text writes one empty paragraph.
    void Paragraphs(const TDrawingRichString& text);
    // a:rPr or a:endParaRPr, left out when it holds nothing.
    void RunProperties(std::u16string_view name, const TDrawingTextProperties& properties);

private:
    void Gradient(const TGradientFill& fill);
    void BlipFill(const TBlipFill& fill);
    void RelativeRect(std::u16string_view name, const TDrawingRelativeRect& rect);
    void Arrow(std::u16string_view name, const TLineArrow& arrow);

    TOpenXmlWriter& w;
};

} // namespace sorvelin::engine
