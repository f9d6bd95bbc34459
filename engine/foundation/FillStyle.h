#pragma once
// Fill styles of drawings and themes: none, one colour, a gradient, a pattern
// of two colours, a picture (Blip.h) or the enclosing group's fill. Fills are
// immutable and shared through counted references; every variation is a new
// fill. Theme styles paint with the placeholder colour, which a shape's own
// colour replaces when the shape refers to the style.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/DrawingColor.h"
#include "engine/foundation/DrawingGradientStop.h"

namespace sorvelin::engine {

enum class TFillStyleType : std::int32_t {
    NoFill = 0,
    SolidFill = 1,
    GradientFill = 2,
    BlipFill = 3,
    PatternFill = 4,
    GroupFill = 5
};

// Index of a theme style: 0 subtle, 1 moderate, 2 intense.
using TFormattingType = std::int32_t;

class IFillStyle;
using TFillStyleRef = std::shared_ptr<const IFillStyle>;

class IFillStyle : public TRefCountObject {
public:
    virtual TFillStyleRef Clone() const = 0;
    // Kinds first, then the fields of the kind; -1 for an object that is no fill.
    virtual int CompareTo(const TDevuRerObject& other) const = 0;
    // The fill with every placeholder colour replaced by the colour.
    virtual TFillStyleRef ReplacePlaceholder(const TDrawingColor& color) const = 0;
    virtual TFillStyleType GetFillType() const = 0;
};

class TFillStyle : public IFillStyle {
public:
    virtual std::shared_ptr<TFillStyle> CloneObject() const = 0;
    TFillStyleRef Clone() const override { return CloneObject(); }
    int CompareTo(const TDevuRerObject& other) const override;
    // Fills without colours give a copy.
    TFillStyleRef ReplacePlaceholder(const TDrawingColor& color) const override { return Clone(); }
    TFillStyleType GetFillType() const override { return FFillType; }
    // Same kind; kinds with fields add theirs.
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override { return static_cast<std::int32_t>(FFillType); }

protected:
    explicit TFillStyle(TFillStyleType type) : FFillType(type) {}
    // The fields of two fills of this kind, once the kinds are known equal.
    virtual int CompareFields(const TFillStyle& other) const { return 0; }

private:
    TFillStyleType FFillType;
};

class TNoFill : public TFillStyle {
public:
    TNoFill() : TFillStyle(TFillStyleType::NoFill) {}
    std::shared_ptr<TFillStyle> CloneObject() const override { return std::make_shared<TNoFill>(); }
};

class TGroupFill : public TFillStyle {
public:
    TGroupFill() : TFillStyle(TFillStyleType::GroupFill) {}
    std::shared_ptr<TFillStyle> CloneObject() const override { return std::make_shared<TGroupFill>(); }
};

class TSolidFill : public TFillStyle {
public:
    explicit TSolidFill(const TDrawingColor& color) : TFillStyle(TFillStyleType::SolidFill), FColor(color) {}
    const TDrawingColor& GetColor() const { return FColor; }

    std::shared_ptr<TFillStyle> CloneObject() const override { return std::make_shared<TSolidFill>(FColor); }
    TFillStyleRef ReplacePlaceholder(const TDrawingColor& color) const override;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

protected:
    int CompareFields(const TFillStyle& other) const override;

private:
    TDrawingColor FColor;
};

class TPatternFill : public TFillStyle {
public:
    TPatternFill(const TDrawingColor& foreColor, const TDrawingColor& backColor, TDrawingPattern pattern)
        : TFillStyle(TFillStyleType::PatternFill), FForeColor(foreColor), FBackColor(backColor), FPattern(pattern) {}
    const TDrawingColor& GetForeColor() const { return FForeColor; }
    const TDrawingColor& GetBackColor() const { return FBackColor; }
    TDrawingPattern GetPattern() const { return FPattern; }

    std::shared_ptr<TFillStyle> CloneObject() const override { return std::make_shared<TPatternFill>(*this); }
    TFillStyleRef ReplacePlaceholder(const TDrawingColor& color) const override;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

protected:
    int CompareFields(const TFillStyle& other) const override;

private:
    TDrawingColor FForeColor;
    TDrawingColor FBackColor;
    TDrawingPattern FPattern;
};

enum class TGradientDefKind : std::int32_t { None = 0, Linear = 1, Path = 2 };

// How the stops of a gradient run: along a line or out from a path.
class TDrawingGradientDef : public TDevuRerObject {
public:
    virtual std::unique_ptr<TDrawingGradientDef> CloneObject() const { return std::make_unique<TDrawingGradientDef>(); }
    std::unique_ptr<TDrawingGradientDef> Clone() const { return CloneObject(); }
    // Kinds first, so that a linear and a path definition order the same both ways round.
    virtual int CompareTo(const TDrawingGradientDef& other) const;
    virtual TGradientDefKind Kind() const { return TGradientDefKind::None; }
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override { return static_cast<std::int32_t>(Kind()); }
};

class TDrawingLinearGradient : public TDrawingGradientDef {
public:
    TDrawingLinearGradient(bool scaled, double angle) : Angle(angle), Scaled(scaled) {}
    const double Angle; // degrees
    const bool Scaled;

    std::unique_ptr<TDrawingGradientDef> CloneObject() const override {
        return std::make_unique<TDrawingLinearGradient>(Scaled, Angle);
    }
    int CompareTo(const TDrawingGradientDef& other) const override;
    TGradientDefKind Kind() const override { return TGradientDefKind::Linear; }
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};

enum class TPathShadeType : std::int32_t { Shape = 0, Circle = 1, Rect = 2 };

class TDrawingPathGradient : public TDrawingGradientDef {
public:
    TDrawingPathGradient(const TOptionalRelativeRect& fillToRect, TPathShadeType path)
        : FillToRect(fillToRect), Path(path) {}
    const TOptionalRelativeRect FillToRect;
    const TPathShadeType Path;

    std::unique_ptr<TDrawingGradientDef> CloneObject() const override {
        return std::make_unique<TDrawingPathGradient>(FillToRect, Path);
    }
    int CompareTo(const TDrawingGradientDef& other) const override;
    TGradientDefKind Kind() const override { return TGradientDefKind::Path; }
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};

class TGradientFill : public TFillStyle {
public:
    // Takes the definition; the stops are sorted by position.
    TGradientFill(const TOptionalRelativeRect& tileRect, bool rotateWithShape, TFlipMode flip,
                  std::unique_ptr<TDrawingGradientDef> gradientDef, TDrawingGradientStops stops);

    bool GetRotateWithShape() const { return FRotateWithShape; }
    const TOptionalRelativeRect& GetTileRect() const { return FTileRect; }
    TFlipMode GetFlip() const { return FFlip; }
    const TDrawingGradientStops& GetStops() const { return FStops; }
    // Owned by the fill; null when the fill has none.
    const TDrawingGradientDef* GetGradientDef() const { return FGradientDef.get(); }

    std::shared_ptr<TFillStyle> CloneObject() const override;
    TFillStyleRef ReplacePlaceholder(const TDrawingColor& color) const override;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

protected:
    int CompareFields(const TFillStyle& other) const override;

private:
    TOptionalRelativeRect FTileRect;
    bool FRotateWithShape;
    TFlipMode FFlip;
    std::unique_ptr<TDrawingGradientDef> FGradientDef;
    TDrawingGradientStops FStops;
};

using INoFill = TNoFill;
using IGroupFill = TGroupFill;
using ISolidFill = TSolidFill;
using IPatternFill = TPatternFill;
using IGradientFill = TGradientFill;

TFillStyleRef CreateNoFill();
TFillStyleRef CreateSolidFill(const TDrawingColor& color);
TFillStyleRef CreateGradientFill(const TOptionalRelativeRect& tileRect, bool rotateWithShape, TFlipMode flip,
                                 std::unique_ptr<TDrawingGradientDef> gradientDef, const TDrawingGradientStops& stops);
TFillStyleRef CreatePatternFill(const TDrawingColor& foreColor, const TDrawingColor& backColor,
                                TDrawingPattern pattern);
TFillStyleRef CreateGroupFill();

// The placeholder colour ("phClr") of theme styles.
TDrawingColor PlaceholderColor();

// Fill styles of a theme; entries may be empty.
class TFillStyleList : public TDevuRerObject {
public:
    // Each entry cloned; empty entries stay empty.
    std::unique_ptr<TFillStyleList> Clone() const;
    void Add(TFillStyleRef fill) { FItems.push_back(std::move(fill)); }
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // "Index out of bounds" outside 0..Count-1.
    const TFillStyleRef& GetItem(std::int32_t index) const;
    TFillStyleRef GetFillWithColor(std::int32_t index, const TDrawingColor& color) const;
    // At most 3 entries, each empty or equal to the built-in style of its index.
    bool IsStandard(bool background) const;

private:
    std::vector<TFillStyleRef> FItems;
};

// The built-in theme styles for an index a list lacks; a no-fill beyond 2.
TFillStyleRef DefaultFillStyle(TFormattingType index);
TFillStyleRef DefaultBgFillStyle(TFormattingType index);

} // namespace sorvelin::engine
