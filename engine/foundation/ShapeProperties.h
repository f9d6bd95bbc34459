#pragma once
// The shape tree kept for every drawing object (kind, ids, name, anchor, text,
// options, geometry, connections and the child shapes of a group), and the
// fill, line and effect settings of a shape: an explicit DrawingML style or a
// reference into the theme's style lists.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/DrawingColor.h"
#include "engine/foundation/DrawingRichString.h"
#include "engine/foundation/FillStyle.h"
#include "engine/foundation/LineStyle.h"
#include "engine/foundation/ShapeFont.h"
#include "engine/foundation/ShapeGeom.h"
#include "engine/foundation/ShapeOptionList.h"

namespace sorvelin::engine {

class IDrawingWorkbook;
class TShapeProperties;
using IShapeProperties = std::shared_ptr<TShapeProperties>;

class TShapePropertiesList {
public:
    void Add(IShapeProperties item) { FItems.push_back(std::move(item)); }
    // index 0..Count; "Index out of bounds" outside.
    void Insert(std::int32_t index, IShapeProperties item);
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    const IShapeProperties& Get(std::int32_t index) const;
    // Every member cloned.
    TShapePropertiesList Clone() const;

private:
    std::vector<IShapeProperties> FItems;
};

class TShapeProperties {
public:
    std::int64_t ShapeId = 0;
    // The number of the drawing the description was read from; 0 for a description made by hand.
    // Ids of shapes (its own, its connector's ends) are that drawing's.
    std::uint64_t SourceDrawing = 0;
    TDrawingRichString Text;
    std::int32_t TextFlags = 0;
    std::int32_t TextRotationValue = 0;
    bool RotateText = false;
    bool FlipH = false;
    bool FlipV = false;
    bool IsConnector = false;
    std::pair<std::int32_t, std::int32_t> StartConnection{0, 0};
    std::pair<std::int32_t, std::int32_t> EndConnection{0, 0};
    // For a member of a group, Anchor.ChildAnchor gives its rectangle as fractions of the group's box.
    TClientAnchor Anchor;
    // A group's own coordinate box, the space its members are placed in: X1, Y1 the left and top, X2, Y2
    // the right and bottom; empty for other shapes.
    TChildAnchor GroupBox;
    TShapePropertiesList Children;
    std::int32_t ShapeType = 0;
    std::int32_t ObjectType = -1;
    std::u16string Name;
    std::u16string Path;
    IShapeOptionList ShapeOptions = CreateShapeOptionList();
    // The DrawingML effects, scene and 3-D settings of the shape (elements of its spPr as text), which
    // its options cannot hold; empty without any.
    TEffectProperties Effects;
    bool Print = true;
    bool Visible = true;
    IShapeGeom Geometry;
    IShapeFont FontReference;
    std::u16string GeometryXml;
    bool IsActiveXControl = false;
    bool IsEmbeddedObject = false;
    bool IsInternalObject = false;
    std::int32_t ExtraValue = 0;

    // The text as engine text, over the workbook's fonts and the font reference; empty without text.
    TRichString GetRichText(IDrawingWorkbook* workbook) const;
    // 1-based; "Index out of bounds" outside.
    const IShapeProperties& GetChild(std::int32_t index) const { return Children.Get(index - 1); }
    void AddChild(IShapeProperties child) { Children.Add(std::move(child)); }
    std::int32_t GetChildCount() const { return Children.Count(); }
    // A deep copy: text, anchor, children, options, geometry and font reference are the copy's own.
    IShapeProperties Clone() const;
    // The description option, else the WordArt text, else option 0xC1 with the name as its default.
    std::u16string GetDisplayText() const;
    // The picture of the shape's picture fill as a file of its kind, with its size in points: a
    // picture the fill keeps itself, or a workbook picture it names. False when there is none.
    bool GetFillPicture(IDrawingWorkbook* workbook, std::vector<std::uint8_t>& picture, double& width,
                        double& height) const;
    // The path without its first element.
    std::u16string GetPathBelowRoot() const;
    std::u16string GetIdKey() const;
    // The options of the node, or of its first child for a group without an anchor of its own.
    IShapeOptionList GetEffectiveShapeOptions() const;
    TClientAnchor GetEffectiveAnchor() const;
};

IShapeProperties CreateShapeProperties();

class TThemeFormatScheme;
class TShapeFill;
using IShapeFill = std::shared_ptr<TShapeFill>;

class TShapeFill {
public:
    bool Filled = false;
    TFillStyleRef Fill;
    std::optional<TDrawingColor> StyleColor;
    std::int32_t StyleIndex = 0;
    bool IsBackgroundStyle = false;

    IShapeFill Clone() const;
    // The explicit fill, else the theme's style at the index (or the default one past the list)
    // coloured with the style colour; none without a colour.
    TFillStyleRef ResolveFromTheme(const std::vector<TFillStyleRef>& styles) const;
    // ResolveFromTheme over the workbook theme's fill (or background fill) styles; the built-in ones
    // without a theme.
    TFillStyleRef GetEffectiveFill(const TThemeFormatScheme* scheme) const;
    // 0 when not filled, else the index + 1, plus 1000 for the background list.
    std::int32_t GetStyleReferenceValue() const;
    bool Equals(const TShapeFill& other) const;
};

class TShapeLine;
using IShapeLine = std::shared_ptr<TShapeLine>;

class TShapeLine {
public:
    bool HasLine = false;
    TLineStyleRef LineStyle;
    std::optional<TDrawingColor> StyleColor;
    std::int32_t StyleIndex = 0;

    IShapeLine Clone() const;
    // The explicit style when its fill is set, else the theme's style at the index coloured.
    TLineStyleRef ResolveFromTheme(const std::vector<TLineStyleRef>& styles) const;
    // ResolveFromTheme over the workbook theme's line styles; the built-in ones without a theme.
    TLineStyleRef GetEffectiveLineStyle(const TThemeFormatScheme* scheme) const;
    // Each value from the explicit style, else the theme style, else the default.
    std::int32_t GetWidth(const std::vector<TLineStyleRef>& styles, std::int32_t defaultWidth) const;
    TLineDashing GetDashing(const std::vector<TLineStyleRef>& styles) const;
    TLineJoin GetJoin(const std::vector<TLineStyleRef>& styles) const;
    std::int32_t GetStyleReferenceValue() const { return HasLine ? StyleIndex + 1 : 0; }
    bool Equals(const TShapeLine& other) const;

private:
    const TLineStyle* ThemeStyle(const std::vector<TLineStyleRef>& styles) const;
};

class TShapeEffects;
using IShapeEffects = std::shared_ptr<TShapeEffects>;

class TShapeEffects {
public:
    std::int32_t StyleIndex = 0;
    TDrawingColor StyleColor;

    IShapeEffects Clone() const { return std::make_shared<TShapeEffects>(*this); }
    bool Equals(const TShapeEffects& other) const;
};

IShapeFill CreateShapeFill(bool filled, TFillStyleRef fill);
IShapeFill CreateShapeFillFull(TFillStyleRef fill, bool isBackgroundStyle, std::optional<TDrawingColor> color,
                               std::int32_t index, bool filled);
// A solid black line.
IShapeLine CreateDefaultShapeLine();
IShapeLine CreateShapeLine(bool hasLine, TLineStyleRef lineStyle);
IShapeLine CreateShapeLineFull(bool hasLine, std::int32_t index, std::optional<TDrawingColor> color,
                               TLineStyleRef lineStyle);
IShapeEffects CreateShapeEffects(std::int32_t index, const TDrawingColor& color);
// 0 straight, 1 bent, 2 curved, 3 none.
std::int32_t ShapeTypeToConnectorStyle(std::int32_t shapeType);

} // namespace sorvelin::engine
