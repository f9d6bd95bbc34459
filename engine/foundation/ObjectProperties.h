#pragma once
// Drawing objects that are not plain pictures (shapes, text boxes, groups,
// comment boxes, form controls, charts, embedded objects): the picture
// description plus text and its layout, fill, line and effects, hyperlinks,
// group members, control and embedded-object settings, and the DrawingML kept
// verbatim for saving. Comment boxes use the comment form.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/CellAddressRange.h"
#include "engine/foundation/DrawingHyperlink.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/LineStyle.h"

namespace sorvelin::engine {

class IDrawingWorkbook;

// Text layout of an object: alignments 1 left, 2 center, 3 right, 5 justify, 7 distributed
// across; 0 top, 1 center, 2 bottom, 3 justify, 4 distributed down.
struct TObjectTextProperties {
    bool LockText = true;
    std::int32_t HAlignment = 1;
    std::int32_t VAlignment = 0;
    std::int32_t TextRotation = 0;

    static TObjectTextProperties CreateFull(bool lockText, std::int32_t hAlignment, std::int32_t vAlignment,
                                            std::int32_t textRotation) {
        return TObjectTextProperties{lockText, hAlignment, vAlignment, textRotation};
    }
    friend bool operator==(const TObjectTextProperties&, const TObjectTextProperties&) = default;
};

// The DrawingML text body settings; equality by the element's XML alone.
struct TBodyPr {
    std::int64_t LeftInset = 91440;
    std::int64_t TopInset = 45720;
    std::int64_t RightInset = 91440;
    std::int64_t BottomInset = 45720;
    std::int32_t TextAnchor = 0;
    bool AnchorCenter = false;
    bool Upright = false;
    std::u16string Xml;
    bool SpAutoFit = false;
    bool Wrap = true;

    std::unique_ptr<TBodyPr> Clone() const { return std::make_unique<TBodyPr>(*this); }
    bool Equals(const TBodyPr& other) const { return Xml == other.Xml; }
    // Top, center or bottom, plus 3 when centred across.
    std::int32_t BinaryAnchor() const {
        return (TextAnchor == 1 || TextAnchor == 2 ? TextAnchor : 0) + (AnchorCenter ? 3 : 0);
    }
};

struct TComboBoxProperties {
    std::int32_t DropLines = 8;
    std::u16string ListRange;
    std::int32_t Selection = 0;
    std::int32_t SelectionType = 0;
    std::vector<bool> MultiSelection;
};

struct TSpinProperties {
    std::int32_t Value = 0;
    std::int32_t Min = 0;
    std::int32_t Max = 0;
    std::int32_t Incr = 0;
    std::int32_t Page = 0;
    std::int32_t Dx = 0;
    bool Horizontal = false;

    // The value is not looked at.
    bool IsEmpty() const { return Min == 0 && Max == 0 && Incr == 0 && Page == 0 && Dx == 0; }
    void InitDefault() { Dx = 16; }
};

// Graphic-frame content kept for xlsx: 1 chart, 2 and 3 slicers, 4 timeline, 5 web extension.
class TXlsxObjectExtension {
public:
    TXlsxObjectExtension(std::u16string xml, std::int32_t kind) : Xml(std::move(xml)), Kind(kind) {}
    virtual ~TXlsxObjectExtension() = default;
    virtual std::unique_ptr<TXlsxObjectExtension> Clone() const {
        return std::make_unique<TXlsxObjectExtension>(Xml, Kind);
    }
    std::u16string Xml;
    std::int32_t Kind;
};

struct TGroupPoint {
    std::int64_t X = 0;
    std::int64_t Y = 0;
};

class TObjectProperties;
class TPartsAndRelationships;
using IObjectProperties = std::shared_ptr<TObjectProperties>;

class TObjectProperties : public TImageProperties {
public:
    TObjectProperties() = default;
    TObjectProperties(const TObjectProperties& source);
    TObjectProperties& operator=(const TObjectProperties&) = delete;

    bool AutoSize = false;
    bool Hidden = false;
    TDrawingRichString Text;
    std::int32_t CheckboxState = 0;
    std::u16string TextLink;
    // The cell a form control writes its state to, as formula text.
    std::u16string LinkedCell;
    bool IsCamera = false;
    bool ThreeD = false;
    std::int32_t ObjectId = -1;
    IShapeFill Fill;
    IShapeLine Line;
    bool DisplayAsIcon = false;
    std::u16string ProgId;
    std::u16string OleLink;
    std::u16string OleUpdate;
    bool AutoLoad = false;
    bool IsDde = false;
    // The package parts that hold an ActiveX control's or embedded object's data.
    std::shared_ptr<const TPartsAndRelationships> EmbeddedParts;
    TDrawingHyperlink HyperlinkClick;
    TDrawingHyperlink HyperlinkHover;
    TEffectProperties EffectProperties;
    IShapeEffects StyleEffects;
    std::unique_ptr<TBodyPr> BodyPr;
    std::u16string ListStyleXml;
    std::unique_ptr<TXlsxObjectExtension> ObjectExtension;
    std::u16string CompatExtXml;
    std::unique_ptr<TComboBoxProperties> ComboBoxProperties;
    TSpinProperties SpinProperties;
    std::vector<IObjectProperties> Children;
    TGroupPoint Offset;
    TGroupPoint Extent;
    std::optional<TGroupPoint> ChildOffset;
    std::optional<TGroupPoint> ChildExtent;
    std::u16string LegacyShapeId;
    bool Consumed = false;

    static IObjectProperties Create();
    static IObjectProperties CreateWithAnchor(const TClientAnchor& anchor, const std::u16string& shapeName);

    // The text as engine text, over the workbook's fonts and the shape's font reference; empty without text.
    TRichString GetRichText(IDrawingWorkbook* workbook) const;

    const TObjectTextProperties& GetTextProperties() const { return FTextProperties; }
    // None installs the defaults.
    void SetTextProperties(const TObjectTextProperties* properties) {
        FTextProperties = properties ? *properties : TObjectTextProperties();
    }
    TGroupPoint GetGroupOffset() const { return ChildOffset ? *ChildOffset : Offset; }
    TGroupPoint GetGroupExtent() const { return ChildExtent ? *ChildExtent : Extent; }
    TComboBoxProperties& EnsureComboBoxProperties();
    bool IsWebExtension() const { return ObjectExtension && ObjectExtension->Kind == 5; }

    IBaseImageProperties CopyObject() const override;
    bool Equals(const TBaseImageProperties* other) const override;

protected:
    void MakeIndependent() override;
    TObjectTextProperties FTextProperties;
};

class TCommentProperties;
using ICommentProperties = std::shared_ptr<TCommentProperties>;

class TCommentProperties : public TObjectProperties {
public:
    TCommentProperties() = default;
    TCommentProperties(const TCommentProperties&) = default;
    // A new comment box for the cell (1-based): up and to the right of it, 130 x 75 pixels, hidden,
    // filled with the tool-tip colour. NoOpenFile when the workbook gives no cell sizes.
    static ICommentProperties CreateStandard(std::int32_t row, std::int32_t column, IDrawingWorkbook* workbook);
    IBaseImageProperties CopyObject() const override;
};

// What an object query answers: object indexes with shape ids and, when grouping, the ids inside each.
class TExcelObjectList {
public:
    struct TIdAndShapeId {
        std::int32_t Index;
        std::int64_t ShapeId;
    };
    explicit TExcelObjectList(bool grouping) : FGrouping(grouping) {}
    void Add(std::int32_t index, std::int64_t shapeId) { FItems.push_back({index, shapeId}); }
    void Reverse();
    // Internal error when the index is neither the current object nor the next one.
    void AddChild(std::int32_t index, std::int64_t shapeId);
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    const TIdAndShapeId& Get(std::int32_t i) const { return FItems.at(static_cast<std::size_t>(i)); }
    // The shape ids gathered inside each object, the current one included.
    std::vector<std::vector<std::int64_t>> Groups() const;

private:
    bool FGrouping;
    std::vector<TIdAndShapeId> FItems;
    std::vector<std::vector<std::int64_t>> FGroups;
    std::vector<std::int64_t> FCurrent;
    std::int32_t FCurrentIndex = -1;
};

} // namespace sorvelin::engine
