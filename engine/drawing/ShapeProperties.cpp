/*
 * Implements the property tree of a shape together with its fill, line and effects. A shape holds
 * its children in a list, and copying or asking for effective values walks down into them. Fills
 * and lines resolve in a fixed order: a value set on the object wins, then the theme style its
 * index picks, then a built-in default style. A style index alone gives no fill or line style,
 * because the theme's placeholder colour must be replaced by the object's style colour. The Create
 * functions at the end build these objects with their fields set.
 */
#include "engine/foundation/ShapeProperties.h"

#include "engine/drawing/BlipStoreEntry.h"
#include "engine/drawing/DrawingWorkbook.h"
#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Theme.h"

namespace sorvelin::engine {

// An index equal to Count appends; anything outside 0 to Count throws before the list is touched.
void TShapePropertiesList::Insert(std::int32_t index, IShapeProperties item) {
    if (index < 0 || index > Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    FItems.insert(FItems.begin() + index, std::move(item));
}

// Unlike Insert, Count itself is out of range here. The returned reference may be to a null entry
// and does not outlive a change to the list.
const IShapeProperties& TShapePropertiesList::Get(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return FItems[static_cast<std::size_t>(index)];
}

// Copies the whole subtree, since each child's Clone copies its own children. Null entries are
// passed on as null.
TShapePropertiesList TShapePropertiesList::Clone() const {
    TShapePropertiesList result;
    for (const IShapeProperties& item : FItems)
        result.Add(item ? item->Clone() : nullptr);
    return result;
}

// The copy constructor alone would leave both shapes pointing at the same objects, so each pointer
// member below is replaced by its own clone. A new pointer member that can be changed needs a line
// here too. A shape without options gets a new list in its copy.
IShapeProperties TShapeProperties::Clone() const {
    auto copy = std::make_shared<TShapeProperties>(*this);
    copy->Children = Children.Clone();
    copy->ShapeOptions = ShapeOptions ? ShapeOptions->Clone() : CreateShapeOptionList();
    copy->Geometry = Geometry ? Geometry->Clone() : nullptr;
    copy->FontReference = FontReference ? FontReference->Clone() : nullptr;
    return copy;
}

// Takes the first text that is not empty: description, Unicode text, RTF text, then the shape's
// name.
std::u16string TShapeProperties::GetDisplayText() const {
    if (!ShapeOptions) return Name;
    std::u16string text = ShapeOptions->GetString(TShapeOption::wzDescription, u"");
    if (!text.empty()) return text;
    text = ShapeOptions->GetString(TShapeOption::gtextUNICODE, u"");
    if (!text.empty()) return text;
    return ShapeOptions->GetString(TShapeOption::gtextRTF, Name);
}

// The fill option may hold a raw blip record, a complete image file or a number that the workbook
// turns into a picture. Each way ends in the same buffer, and an empty buffer means failure. The
// outputs are reset first, so a false result leaves no old picture or size behind.
bool TShapeProperties::GetFillPicture(IDrawingWorkbook* workbook, std::vector<std::uint8_t>& picture, double& width,
                                      double& height) const {
    picture.clear();
    width = height = 0;
    if (!ShapeOptions) return false;
    const TShapeOptionValue value = ShapeOptions->GetValue(TShapeOption::fillBlip);
    if (value.IsByteArray()) {
        // A blip record of its own: its instance tells the kind (a second identity adds 1).
        const TBytes bytes = value.GetBytes();
        if (bytes.size() < 4) return false;
        std::int32_t imageType = -1;
        // The low four bits of the first word are the record version and the rest is the instance:
        // 0x6E00 shifts to 0x6E0, a PNG, image type 3. An unknown instance ends the search with
        // false.
        switch ((BytesToUInt16(bytes, 0)) >> 4) {
        case 0x216:
        case 0x217:
            imageType = 1;
            break;
        case 0x3D4:
        case 0x3D5:
            imageType = 0;
            break;
        case 0x46A:
        case 0x46B:
            imageType = 2;
            break;
        case 0x6E0:
        case 0x6E1:
            imageType = 3;
            break;
        case 0x7A8:
        case 0x7A9:
            imageType = 4;
            break;
        default:
            return false;
        }
        SaveBlipRecordToStream(bytes.data(), bytes.size(), imageType, picture);
    } else if (value.IsImageByteArray()) {
        // A picture a description brought along, as a file of its kind.
        picture = value.GetBytes();
    } else if (value.IsNumber() && value.GetNumber() > 0 && workbook) {
        // The number is 64 bits wide but the workbook takes 32, so larger values are refused
        // before the cast. A failed write clears the buffer, so partial output is not taken for a
        // picture.
        const std::int64_t number = value.GetNumber();
        if (number > 0x7FFFFFFF ||
            !workbook->WriteWorkbookPicture(static_cast<std::int32_t>(number),
                                            ShapeOptions->GetString(TShapeOption::fillBlipName, u""), picture))
            picture.clear();
    }
    if (picture.empty()) return false;
    // A stored width of 1270000 gives 100. A missing size gives 0 and the method still returns
    // true, so callers must be ready for a picture without a size.
    width = static_cast<double>(ShapeOptions->GetNumber(TShapeOption::fillWidth, 0)) / 12700.0;
    height = static_cast<double>(ShapeOptions->GetNumber(TShapeOption::fillHeight, 0)) / 12700.0;
    return true;
}

// The text is turned into a rich string at each call, with the shape's font reference passed along
// for it.
TRichString TShapeProperties::GetRichText(IDrawingWorkbook* workbook) const {
    return Text.IsEmpty() ? TRichString() : Text.ToRichString(workbook, FontReference);
}

// Skips one leading backslash, then drops the first part of the path: "\A\B\C" gives "B\C", while
// "\A" gives an empty string.
std::u16string TShapeProperties::GetPathBelowRoot() const {
    const std::size_t from = !Path.empty() && Path[0] == u'\\' ? 1 : 0;
    const std::size_t at = Path.find(u'\\', from);
    return at == std::u16string::npos ? std::u16string() : Path.substr(at + 1);
}

// Shape id 1025 gives "|1025". The digits are ASCII, so widening them one by one is enough.
std::u16string TShapeProperties::GetIdKey() const {
    const std::string digits = std::to_string(ShapeId);
    return u"|" + std::u16string(digits.begin(), digits.end());
}

// A shape without an anchor is represented by its first child, and the search goes on down until a
// shape has an anchor or no usable first child. The list found is returned itself, not a clone.
IShapeOptionList TShapeProperties::GetEffectiveShapeOptions() const {
    if (Anchor.IsNotEmpty() || Children.Count() == 0 || !Children.Get(0)) return ShapeOptions;
    return Children.Get(0)->GetEffectiveShapeOptions();
}

// Stricter than GetEffectiveShapeOptions: it needs at least two children, a first child of type 0,
// and looks one level down only.
TClientAnchor TShapeProperties::GetEffectiveAnchor() const {
    if (Anchor.IsEmpty() && Children.Count() > 1 && Children.Get(0) && Children.Get(0)->ShapeType == 0)
        return Children.Get(0)->Anchor;
    return Anchor;
}

IShapeProperties CreateShapeProperties() {
    return std::make_shared<TShapeProperties>();
}

// ---- fills, lines, effects ----

namespace {
// Two missing colours are equal; a missing one differs from any colour that is set.
bool SameColor(const std::optional<TDrawingColor>& a, const std::optional<TDrawingColor>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || TDrawingColor::Equals(*a, *b);
}

// Compares by content, so two separate objects with the same values are equal, as are two null
// pointers.
template <typename T> bool SameObject(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
    if (!a || !b) return !a && !b;
    return a->CompareTo(*b) == 0;
}
} // namespace

IShapeFill TShapeFill::Clone() const {
    auto copy = std::make_shared<TShapeFill>(*this);
    copy->Fill = Fill ? Fill->Clone() : nullptr;
    return copy;
}

// The Filled flag is not looked at here, so a caller must test it before using the result. Without
// a style colour the result is null even when the index names a theme style.
TFillStyleRef TShapeFill::ResolveFromTheme(const std::vector<TFillStyleRef>& styles) const {
    if (Fill) return Fill;
    if (!StyleColor) return nullptr;
    TFillStyleRef style;
    if (StyleIndex >= 0 && StyleIndex < static_cast<std::int32_t>(styles.size()))
        style = styles[static_cast<std::size_t>(StyleIndex)];
    // Reached when the index is outside the list or its entry is null.
    if (!style) style = IsBackgroundStyle ? DefaultBgFillStyle(StyleIndex) : DefaultFillStyle(StyleIndex);
    return style ? style->ReplacePlaceholder(*StyleColor) : nullptr;
}

// A null scheme leaves the list empty, so a styled fill then takes the built-in default.
TFillStyleRef TShapeFill::GetEffectiveFill(const TThemeFormatScheme* scheme) const {
    std::vector<TFillStyleRef> styles;
    if (scheme) {
        const TFillStyleList& list = IsBackgroundStyle ? scheme->GetBgFillStyles() : scheme->GetFillStyles();
        for (std::int32_t i = 0; i < list.Count(); ++i)
            styles.push_back(list.GetItem(i));
    }
    return ResolveFromTheme(styles);
}

// References count from 1 and background styles start at 1001: index 0 gives 1, or 1001 for a
// background style. 0 is left to mean no fill.
std::int32_t TShapeFill::GetStyleReferenceValue() const {
    if (!Filled) return 0;
    return StyleIndex + 1 + (IsBackgroundStyle ? 1000 : 0);
}

bool TShapeFill::Equals(const TShapeFill& other) const {
    return Filled == other.Filled && SameObject<IFillStyle>(Fill, other.Fill) &&
           SameColor(StyleColor, other.StyleColor) && StyleIndex == other.StyleIndex &&
           IsBackgroundStyle == other.IsBackgroundStyle;
}

IShapeLine TShapeLine::Clone() const {
    auto copy = std::make_shared<TShapeLine>(*this);
    copy->LineStyle = LineStyle ? LineStyle->Clone() : nullptr;
    return copy;
}

// The result is borrowed: it belongs either to the given list or to the fallback below. Use it at
// once and do not store it.
const TLineStyle* TShapeLine::ThemeStyle(const std::vector<TLineStyleRef>& styles) const {
    if (StyleIndex >= 0 && StyleIndex < static_cast<std::int32_t>(styles.size()) &&
        styles[static_cast<std::size_t>(StyleIndex)])
        return styles[static_cast<std::size_t>(StyleIndex)].get();
    // Keeps the default style alive after the return. It is held per thread, so threads do not
    // disturb each other, but the next fallback on the same thread replaces it.
    static thread_local TLineStyleRef fallback;
    fallback = DefaultLineStyle(StyleIndex);
    return fallback.get();
}

// A line style of the object's own counts only when it has a fill. Otherwise a new style is built
// from the theme's, with its fill recoloured by the style colour and its other settings carried
// over.
TLineStyleRef TShapeLine::ResolveFromTheme(const std::vector<TLineStyleRef>& styles) const {
    if (LineStyle && LineStyle->GetFill()) return LineStyle;
    if (!StyleColor) return nullptr;
    const TLineStyle* theme = ThemeStyle(styles);
    if (!theme) return nullptr;
    return CreateLineStyleWithXml(theme->GetFillWithColor(*StyleColor), theme->GetWidth(), theme->GetAlignment(),
                                  theme->GetCap(), theme->GetCompound(), theme->GetDashing(), theme->GetJoin(),
                                  theme->GetHeadEnd(), theme->GetTailEnd(), theme->GetExtraXml());
}

TLineStyleRef TShapeLine::GetEffectiveLineStyle(const TThemeFormatScheme* scheme) const {
    std::vector<TLineStyleRef> styles;
    if (scheme)
        for (std::int32_t i = 0; i < scheme->GetLineStyles().Count(); ++i)
            styles.push_back(scheme->GetLineStyles().GetItem(i));
    return ResolveFromTheme(styles);
}

// A width of 0 that is set on the line still counts as set and stops the search.
std::int32_t TShapeLine::GetWidth(const std::vector<TLineStyleRef>& styles, std::int32_t defaultWidth) const {
    if (LineStyle && LineStyle->GetWidth()) return *LineStyle->GetWidth();
    if (const TLineStyle* theme = ThemeStyle(styles); theme && theme->GetWidth()) return *theme->GetWidth();
    return defaultWidth;
}

// Needs no style colour, unlike ResolveFromTheme, since dashing does not depend on one. Falls back
// to the enumeration's value 0.
TLineDashing TShapeLine::GetDashing(const std::vector<TLineStyleRef>& styles) const {
    if (LineStyle && LineStyle->GetDashing()) return *LineStyle->GetDashing();
    if (const TLineStyle* theme = ThemeStyle(styles); theme && theme->GetDashing()) return *theme->GetDashing();
    return static_cast<TLineDashing>(0);
}

TLineJoin TShapeLine::GetJoin(const std::vector<TLineStyleRef>& styles) const {
    if (LineStyle && LineStyle->GetJoin()) return *LineStyle->GetJoin();
    if (const TLineStyle* theme = ThemeStyle(styles); theme && theme->GetJoin()) return *theme->GetJoin();
    return TLineJoin::Miter;
}

// Compares the fields as held, without the theme, so two lines that would look alike can still
// differ.
bool TShapeLine::Equals(const TShapeLine& other) const {
    return HasLine == other.HasLine && SameObject<TLineStyle>(LineStyle, other.LineStyle) &&
           SameColor(StyleColor, other.StyleColor) && StyleIndex == other.StyleIndex;
}

bool TShapeEffects::Equals(const TShapeEffects& other) const {
    return StyleIndex == other.StyleIndex && TDrawingColor::Equals(StyleColor, other.StyleColor);
}

IShapeFill CreateShapeFill(bool filled, TFillStyleRef fill) {
    auto result = std::make_shared<TShapeFill>();
    result->Filled = filled;
    result->Fill = std::move(fill);
    return result;
}

// Pass a colour when the fill is to come from the theme: with neither fill nor colour,
// ResolveFromTheme returns null.
IShapeFill CreateShapeFillFull(TFillStyleRef fill, bool isBackgroundStyle, std::optional<TDrawingColor> color,
                               std::int32_t index, bool filled) {
    auto result = CreateShapeFill(filled, std::move(fill));
    result->IsBackgroundStyle = isBackgroundStyle;
    result->StyleColor = color;
    result->StyleIndex = index;
    return result;
}

// The black fill is the line's own, so ResolveFromTheme returns this style without consulting the
// theme.
IShapeLine CreateDefaultShapeLine() {
    return CreateShapeLine(true, CreateLineStyle(std::make_shared<TSolidFill>(TDrawingColor::FromRgb(0, 0, 0))));
}

IShapeLine CreateShapeLine(bool hasLine, TLineStyleRef lineStyle) {
    auto result = std::make_shared<TShapeLine>();
    result->HasLine = hasLine;
    result->LineStyle = std::move(lineStyle);
    return result;
}

IShapeLine CreateShapeLineFull(bool hasLine, std::int32_t index, std::optional<TDrawingColor> color,
                               TLineStyleRef lineStyle) {
    auto result = CreateShapeLine(hasLine, std::move(lineStyle));
    result->StyleIndex = index;
    result->StyleColor = color;
    return result;
}

IShapeEffects CreateShapeEffects(std::int32_t index, const TDrawingColor& color) {
    auto result = std::make_shared<TShapeEffects>();
    result->StyleIndex = index;
    result->StyleColor = color;
    return result;
}

// Groups the connector types by family: 32 is straight, 33 to 36 bent, 37 to 40 curved. For
// example 35 gives 1, and a type that is no connector gives 3.
std::int32_t ShapeTypeToConnectorStyle(std::int32_t shapeType) {
    if (shapeType == 32) return 0;
    if (shapeType >= 33 && shapeType <= 36) return 1;
    if (shapeType >= 37 && shapeType <= 40) return 2;
    return 3;
}

} // namespace sorvelin::engine
