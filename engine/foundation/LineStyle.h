#pragma once
// Line styles of drawings and themes: the line's fill, width, alignment, cap,
// compound kind, dashing, join and arrow heads, each optional; and the theme's
// effect styles and a shape's effects, kept as the XML they were read from.
// Line styles are immutable and shared through counted references.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/FillStyle.h"

namespace sorvelin::engine {

enum class TArrowStyle : std::int32_t { None = 0, Triangle = 1, Stealth = 2, Diamond = 3, Oval = 4, Arrow = 5 };
enum class TArrowLen : std::int32_t { Small = 0, Medium = 1, Large = 2 };
enum class TArrowWidth : std::int32_t { Small = 0, Medium = 1, Large = 2 };

struct TLineArrow {
    TArrowStyle Style = TArrowStyle::None;
    TArrowLen Length = TArrowLen::Medium;
    TArrowWidth Width = TArrowWidth::Medium;

    static TLineArrow Create(TArrowStyle style, TArrowLen length, TArrowWidth width) {
        return TLineArrow{style, length, width};
    }
    static TLineArrow CreateDefault() { return TLineArrow(); }
    // Style, then length, then width.
    static int CompareTo(const TLineArrow& a, const TLineArrow& b);
    friend bool operator==(const TLineArrow&, const TLineArrow&) = default;
};

enum class TPenAlignment : std::int32_t { Center = 0, Inset = 1 };
enum class TLineCap : std::int32_t { Round = 0, Square = 1, Flat = 2 };
enum class TCompoundLineType : std::int32_t { Single = 0, Double = 1, ThickThin = 2, ThinThick = 3, Triple = 4 };
enum class TLineDashing : std::int32_t {
    Solid = 0,
    DashSys,
    DotSys,
    DashDotSys,
    DashDotDotSys,
    DotGEL,
    DashGEL,
    LongDashGEL,
    DashDotGEL,
    LongDashDotGEL,
    LongDashDotDotGEL
};
enum class TLineJoin : std::int32_t { Bevel = 0, Miter = 1, Round = 2 };

class TLineStyle;
using TLineStyleRef = std::shared_ptr<const TLineStyle>;

class TLineStyle : public TRefCountObject {
public:
    TLineStyle(TFillStyleRef fill, std::optional<std::int32_t> width, std::optional<TPenAlignment> alignment,
               std::optional<TLineCap> cap, std::optional<TCompoundLineType> compound,
               std::optional<TLineDashing> dashing, std::optional<TLineJoin> join, std::optional<TLineArrow> headEnd,
               std::optional<TLineArrow> tailEnd, std::vector<std::u16string> extraXml);

    // The same values, sharing the fill.
    std::shared_ptr<TLineStyle> CloneObject() const { return std::make_shared<TLineStyle>(*this); }
    // A deep copy: the fill is cloned too.
    TLineStyleRef Clone() const;
    // The fill with the colour in place of its placeholder; null without a fill.
    TFillStyleRef GetFillWithColor(const TDrawingColor& color) const;
    // -1 for an object that is no line style.
    int CompareTo(const TDevuRerObject& other) const;

    const TFillStyleRef& GetFill() const { return FFill; }
    const std::optional<std::int32_t>& GetWidth() const { return FLineWidth; } // EMU
    const std::optional<TPenAlignment>& GetAlignment() const { return FAlignment; }
    const std::optional<TLineCap>& GetCap() const { return FCap; }
    const std::optional<TCompoundLineType>& GetCompound() const { return FCompound; }
    const std::optional<TLineDashing>& GetDashing() const { return FDashing; }
    const std::optional<TLineJoin>& GetJoin() const { return FJoin; }
    const std::optional<TLineArrow>& GetHeadEnd() const { return FHeadEnd; }
    const std::optional<TLineArrow>& GetTailEnd() const { return FTailEnd; }
    // XML of the line element that is not modelled, written back in order.
    const std::vector<std::u16string>& GetExtraXml() const { return FExtraXml; }

    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

private:
    TFillStyleRef FFill;
    std::optional<std::int32_t> FLineWidth;
    std::optional<TPenAlignment> FAlignment;
    std::optional<TLineCap> FCap;
    std::optional<TCompoundLineType> FCompound;
    std::optional<TLineDashing> FDashing;
    std::optional<TLineJoin> FJoin;
    std::optional<TLineArrow> FHeadEnd;
    std::optional<TLineArrow> FTailEnd;
    std::vector<std::u16string> FExtraXml;
};

using ILineStyle = TLineStyle;

inline const std::vector<std::u16string>& GetLineExtraXml(const TLineStyle& line) {
    return line.GetExtraXml();
}

TLineStyleRef CreateLineStyle(TFillStyleRef fill);
TLineStyleRef CreateLineStyleWithWidth(TFillStyleRef fill, std::optional<std::int32_t> width);
TLineStyleRef CreateLineStyleFull(TFillStyleRef fill, std::optional<std::int32_t> width,
                                  std::optional<TPenAlignment> alignment, std::optional<TLineCap> cap,
                                  std::optional<TCompoundLineType> compound, std::optional<TLineDashing> dashing,
                                  std::optional<TLineJoin> join, std::optional<TLineArrow> headEnd,
                                  std::optional<TLineArrow> tailEnd);
TLineStyleRef CreateLineStyleWithXml(TFillStyleRef fill, std::optional<std::int32_t> width,
                                     std::optional<TPenAlignment> alignment, std::optional<TLineCap> cap,
                                     std::optional<TCompoundLineType> compound, std::optional<TLineDashing> dashing,
                                     std::optional<TLineJoin> join, std::optional<TLineArrow> headEnd,
                                     std::optional<TLineArrow> tailEnd, std::vector<std::u16string> extraXml);

// 0.75 point in EMU: the width of a line that does not give one.
constexpr std::int32_t DefaultLineWidth() {
    return 9525;
}

// The built-in theme line styles; index 3 and up give a line of width 0 with no fill.
TLineStyleRef DefaultLineStyle(TFormattingType index);

class TLineStyleList : public TDevuRerObject {
public:
    // Each entry cloned; empty entries stay empty.
    std::unique_ptr<TLineStyleList> Clone() const;
    void Add(TLineStyleRef line) { FItems.push_back(std::move(line)); }
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // "Index out of bounds" outside 0..Count-1.
    const TLineStyleRef& GetItem(std::int32_t index) const;
    // The entry's fill (not the line) with the colour in place of the placeholder.
    TFillStyleRef GetFillWithColor(std::int32_t index, const TDrawingColor& color) const;

private:
    std::vector<TLineStyleRef> FItems;
};

// The theme's effect style list as the XML it was read from; empty for the built-in one.
class TEffectStyleList : public TDevuRerObject {
public:
    std::u16string Text;
    std::unique_ptr<TEffectStyleList> Clone() const {
        auto copy = std::make_unique<TEffectStyleList>();
        copy->Text = Text;
        return copy;
    }
};

// A shape's effect element as read; empty when the shape has no effects.
struct TEffectProperties {
    std::u16string Xml;

    static TEffectProperties Create() { return TEffectProperties(); }
    static TEffectProperties CreateFromXml(std::u16string xml) { return TEffectProperties{std::move(xml)}; }
    void Assign(const TEffectProperties& source) { Xml = source.Xml; }
    bool IsEmpty() const { return Xml.empty(); }
    bool HasValue() const { return !Xml.empty(); }
    static int CompareTo(const TEffectProperties& a, const TEffectProperties& b);
    static bool Equals(const TEffectProperties& a, const TEffectProperties& b) { return CompareTo(a, b) == 0; }
};

} // namespace sorvelin::engine
