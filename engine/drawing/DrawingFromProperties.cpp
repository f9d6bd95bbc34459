// Shapes, groups and connectors built from their description: the records a
// loaded shape has (shape container, shape record, options, anchor, OBJ client
// data, text box), so they save to xls like any other; and the description
// read back from the records.
#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/drawing/BlipStoreEntry.h"
#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingCreate.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/DrawingWorkbook.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherRuleRecords.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/EscherXlsxShapeRecord.h"
#include "engine/drawing/MsObj.h"
#include "engine/drawing/NoteShapes.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/drawing/PictureShapes.h"
#include "engine/drawing/PresetShapeNames.h"
#include "engine/drawing/PresetShapes.h"
#include "engine/drawing/ShapeExtent.h"
#include "engine/drawing/ShapeVertices.h"
#include "engine/drawing/TXO.h"
#include "engine/foundation/Blip.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/InputLimits.h"
#include "engine/foundation/ObjectProperties.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/ShapeGeom.h"
#include "engine/foundation/ShapeProperties.h"
#include "engine/foundation/Theme.h"
#include "engine/foundation/Utf16.h"
#include "engine/foundation/ValueWorkbook.h"
#include "engine/model/CellWorkbook.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t GroupShapeType = 0;
constexpr std::int32_t ChartFrameShapeType = 201;
constexpr std::int32_t ChartFrameKind = 1;
constexpr std::uint32_t FlipHFlag = 0x040;
// The system colour a fill or line falls back to when its colour cannot be stored.
constexpr std::int32_t WindowColor = 0x80000040;

// OBJ client data from a template, with the drawing's next object id.
std::unique_ptr<TMsObj> NewObject(TDrawing& drawing, const TBaseImageProperties& properties,
                                  std::unique_ptr<TMsObj> (*make)(std::int32_t&, const TMsObj::TObjectFlags*, bool)) {
    TEscherDwgCache* cache = drawing.Cache();
    std::int32_t counter = cache->MaxObjectId;
    const TMsObj::TObjectFlags flags = ObjectFlagsOf(properties);
    std::unique_ptr<TMsObj> data = make(counter, &flags, true);
    cache->MaxObjectId = std::max(cache->MaxObjectId, counter);
    return data;
}

IValueWorkbook* ValueWorkbookOf(TWorkbookGlobals& globals) {
    ICellWorkbook* workbook = globals.GetWorkbookObject();
    return workbook ? workbook->GetValueWorkbook() : nullptr;
}

// While a file loads its shapes, no workbook object is tied to the globals yet; the theme colours of
// their fills and lines are then those of the theme the file brought.
class TLoadingThemeColors final : public IValueWorkbook {
public:
    explicit TLoadingThemeColors(const TWorkbookGlobals& globals) : FGlobals(globals) {}
    std::int32_t AddFont(const TDvrFont&) override { return 0; }
    TDvrFont GetFont(std::int32_t) override { return TDvrFont(); }
    std::u16string GetSheetName(std::int32_t) override { return u""; }
    TDrawingColor GetColorTheme(TThemeColor themeColor) override {
        // A damaged theme defining a scheme colour by another one gets the built-in colour.
        if (const TTheme* theme = FGlobals.GetTheme().get()) {
            TDrawingColor color = theme->GetElements().GetColorScheme().GetColor(themeColor);
            if (color.ColorType != TDrawingColorType::Theme) return color;
        }
        return IValueWorkbook::GetColorTheme(themeColor);
    }

private:
    const TWorkbookGlobals& FGlobals;
};

void AddTextBox(TEscherContainerRecord& shape, const TRichString& text, const TObjectTextProperties& layout) {
    auto textBox = std::make_unique<TEscherClientTextBoxRecord>(MakeEscherHeader(0, 0xF00D, 0), &shape,
                                                                shape.DwgCache(), shape.DwgGroupCache());
    textBox->SetLoadedAll();
    auto txo = std::make_unique<TTXO>();
    txo->SetText(text);
    txo->SetLayout(layout.HAlignment, layout.VAlignment, layout.TextRotation, layout.LockText);
    textBox->AssignClientData(std::move(txo), false);
    shape.Children().Add(std::move(textBox));
}

TChildRect ChildRectOf(const TObjectProperties& properties, double rotation) {
    TChildRect rect;
    rect.Left = properties.Offset.X;
    rect.Top = properties.Offset.Y;
    rect.Width = properties.Extent.X;
    rect.Height = properties.Extent.Y;
    rect.Rotation = rotation;
    return rect;
}

double RotationOf(const TShapeProperties* shape) {
    return shape ? shape->ShapeOptions->GetFixed(TShapeOption::Rotation, 0) : 0;
}

} // namespace

TEscherSolverContainerRecord& SolverOf(TDrawing& drawing) {
    TEscherDwgCache* cache = drawing.Cache();
    if (TEscherSolverContainerRecord* solver = cache->Solver) {
        // New rule ids come after those of the rules read from the file.
        for (std::int32_t i = 0; i < solver->Children().Count(); ++i)
            if (const auto* rule = dynamic_cast<const TRuleRecord*>(solver->Children().GetItem(i)))
                solver->UpdateMaxRuleId(rule->GetRuleId());
        return *solver;
    }
    TEscherContainerRecord* root = drawing.DgContainer();
    if (!root) Raise(TEngineError::EscherLoadError);
    auto solver = std::make_unique<TEscherSolverContainerRecord>(MakeEscherHeader(0xF, EscherSolverContainerType, 0),
                                                                 root, cache, root->DwgGroupCache());
    solver->SetLoadedAll();
    TEscherSolverContainerRecord& result = *solver;
    root->Children().Add(std::move(solver));
    return result;
}

namespace {

// A connector rule ties the connector to the shapes at its ends (shape id, connection site).
TEscherConnectorRuleRecord* AddConnectorRule(TDrawing& drawing, const TShapeProperties& connector,
                                             std::int64_t connectorId) {
    TEscherSolverContainerRecord& solver = SolverOf(drawing);
    auto rule =
        std::make_unique<TEscherConnectorRuleRecord>(MakeEscherHeader(0x10, TEscherConnectorRuleRecord::RecType, 24),
                                                     &solver, solver.DwgCache(), solver.DwgGroupCache(), true);
    rule->SetLoadedAll();
    rule->SetRuleId(static_cast<std::uint32_t>(solver.NewRuleId()));
    rule->SetShapeIdAt(0, static_cast<std::uint32_t>(connector.StartConnection.first));
    rule->SetShapeIdAt(1, static_cast<std::uint32_t>(connector.EndConnection.first));
    rule->SetShapeIdAt(2, static_cast<std::uint32_t>(connectorId));
    rule->SetSiteA(static_cast<std::uint32_t>(connector.StartConnection.second));
    rule->SetSiteB(static_cast<std::uint32_t>(connector.EndConnection.second));
    TEscherConnectorRuleRecord* result = rule.get();
    solver.Children().Add(std::move(rule));
    return result;
}

// The picture a picture option of a description names: bytes of its own, or the picture of the workbook's
// store at the 1-based place it gives. Empty when it names none, or when the stored picture is damaged.
std::vector<std::uint8_t> DescribedPicture(const TEscherDwgGroupCache* groupCache, const TShapeOptionValue& value) {
    if (value.IsImageByteArray()) return value.GetBytes();
    if (!value.IsNumber() || !value.BlipReference) return {};
    const TEscherBStoreRecord* store = groupCache ? groupCache->BStore() : nullptr;
    if (!store || value.Number < 1 || value.Number > store->Children().Count()) return {};
    const auto* entry =
        dynamic_cast<const TEscherBSERecord*>(store->Children().GetItem(static_cast<std::int32_t>(value.Number - 1)));
    std::vector<std::uint8_t> bytes;
    try {
        if (entry) SaveBlipToStream(*entry, bytes);
    } catch (const Exception& e) {
        TraceDropped(u"picture", u"picture store", e);
        bytes.clear();
    }
    return bytes;
}

// The text a slicer, table slicer or timeline shows where it cannot be used; null for other kinds.
const char16_t* PlaceholderText(std::int32_t kind) {
    switch (kind) {
    case 2:
        return u"This shape represents a slicer. Slicers are supported in Excel 2010 or later. If the shape was "
               u"modified in an earlier version of Excel, or if the workbook was saved in Excel 2003 or earlier, the "
               u"slicer cannot be used.";
    case 3:
        return u"This shape represents a table slicer. Table slicers are supported in Excel 2013 or later. If the "
               u"shape was modified in an earlier version of Excel, or if the workbook was saved in Excel 2007 or "
               u"earlier, the slicer can't be used.";
    case 4:
        return u"Timeline: Works in Excel or higher. Do not move or resize.";
    default:
        return nullptr;
    }
}

// The effects given to the object, else those of its description.
const TEffectProperties& EffectsOf(const TObjectProperties& properties) {
    if (properties.EffectProperties.IsEmpty() && properties.ShapeProperties) return properties.ShapeProperties->Effects;
    return properties.EffectProperties;
}

// The picture of a picture frame. A shape whose fill shows a picture stays a shape with that fill.
const TBlipFill* PictureFillOf(const TObjectProperties& properties) {
    return properties.BlipFill && properties.BlipFill->GetBlip() ? properties.BlipFill.get() : nullptr;
}

// A picture whose data, name and crop come from its picture fill.
TEscherContainerRecord* AddPictureFromProperties(TSheet& sheet, TWorkbookGlobals& globals,
                                                 const TObjectProperties& properties, const TBlipFill& fill,
                                                 TEscherContainerRecord* parent, const TChildRect& childRect) {
    const TBlip& blip = *fill.GetBlip();
    // The blip's bytes as they are: pictures sharing one blip (many showing one image part) share
    // its blip store entry too, with no copy or digest each.
    const std::shared_ptr<const std::vector<std::uint8_t>> data(fill.GetBlip(), &blip.GetData());
    const TXlsImgType type = ImageTypeOf(*data, blip.GetContentType());
    TImageProperties picture(properties);
    if (picture.FileName.empty()) picture.FileName = blip.GetFileName();
    if (const TOptionalRelativeRect& source = fill.GetSourceRect(); source) {
        auto edge = [](double value) { return static_cast<std::int32_t>(std::lround(value * 65536)); };
        picture.SetCropArea(
            TCropArea::Create(edge(source->Top), edge(source->Bottom), edge(source->Left), edge(source->Right)));
    }
    TEscherClientDataRecord* record = AddSharedPictureShape(sheet, globals, {}, data, static_cast<std::int32_t>(type),
                                                            picture, properties.ShapeName, 0, parent, &childRect);
    auto* container = record ? dynamic_cast<TEscherSpContainerRecord*>(record->GetParent()) : nullptr;
    if (!container) return nullptr;
    // The picture's turn and flips, description and visibility.
    if (TEscherSpRecord* sp = container->Sp(); sp && properties.ShapeProperties) {
        std::uint32_t flags = sp->GetFlags() & ~(FlipHFlag | TEscherSpRecord::FlipVFlag);
        if (properties.ShapeProperties->FlipH) flags |= FlipHFlag;
        if (properties.ShapeProperties->FlipV) flags |= TEscherSpRecord::FlipVFlag;
        sp->SetFlags(flags);
    }
    if (TEscherOPTRecord* options = container->Opt()) {
        if (const double rotation = RotationOf(properties.ShapeProperties.get()); rotation != 0)
            options->SetFixed(static_cast<std::int32_t>(TShapeOption::Rotation), 0.0, rotation);
        if (!properties.AltText.empty()) options->SetString(0x0381, properties.AltText);
        if (!properties.Title.empty()) options->SetTitle(properties.Title);
        if (properties.Hidden) options->SetVisible(false);
        if (const TEffectProperties& effects = EffectsOf(properties); !effects.IsEmpty())
            options->SetEffectXml(effects.Xml);
    }
    return container;
}

void SetFormula(TMsObj& control, const TControlFormulaParser* formulas, const std::u16string& text,
                void (TMsObj::*set)(std::unique_ptr<TParsedTokenList>)) {
    if (!formulas || text.empty()) return;
    if (std::unique_ptr<TParsedTokenList> tokens = (*formulas)(text)) (control.*set)(std::move(tokens));
}

// A form control by its OBJ type, with the values and formulas the properties give.
TEscherContainerRecord* AddFormControl(TSheet& sheet, TWorkbookGlobals& globals, const TObjectProperties& properties,
                                       std::int32_t objectType, const TClientAnchor& anchor,
                                       TEscherContainerRecord* parent, const TChildRect& childRect,
                                       const TRichString* text, const TControlFormulaParser* formulas) {
    const TNewShape shape = AddControlRecords(sheet, globals, objectType, anchor, text, properties.ShapeName, parent,
                                              parent ? &childRect : nullptr);
    auto* container = static_cast<TEscherSpContainerRecord*>(shape.Container);
    auto* control = shape.ClientData ? dynamic_cast<TMsObj*>(shape.ClientData->ClientData()) : nullptr;
    if (!control) return container;
    control->SetFlags((control->GetFlags() & ~0x0011) | (properties.Lock ? 0x0001 : 0) |
                      (properties.Print ? 0x0010 : 0));
    if (properties.ThreeD) control->Set3D(true);
    if (objectType == 11 || objectType == 12) control->SetCheckState(properties.CheckboxState);
    if (properties.ComboBoxProperties) control->SetComboBoxProperties(properties.ComboBoxProperties.get());
    if (control->HasScrollData() && !properties.SpinProperties.IsEmpty()) {
        control->SetSpinProperties(properties.SpinProperties);
        control->SetScrollValue(properties.SpinProperties.Value);
    }
    if (control->LinkedCellFt() != 0)
        SetFormula(*control, formulas, properties.LinkedCell, &TMsObj::SetLinkedCellTokens);
    if (control->HasInputRange() && properties.ComboBoxProperties)
        SetFormula(*control, formulas, properties.ComboBoxProperties->ListRange, &TMsObj::SetInputRangeTokens);
    SetFormula(*control, formulas, properties.Macro, &TMsObj::SetMacroTokens);
    if (objectType == 14 && formulas && !properties.TextLink.empty())
        if (std::unique_ptr<TParsedTokenList> tokens = (*formulas)(properties.TextLink))
            for (std::int32_t i = 0; i < container->Children().Count(); ++i)
                if (auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(container->Children().GetItem(i)))
                    if (auto* txo = dynamic_cast<TTXO*>(box->ClientData()))
                        txo->SetLinkFormula(TObjFormula::CreateFromTokens(std::move(tokens)));
    if (TEscherOPTRecord* options = container->Opt()) ApplyObjectProperties(globals, properties, true, *options);
    return container;
}

// An ActiveX control or OLE object that shows as the picture of its picture fill.
TEscherContainerRecord* AddEmbeddedObjectFromProperties(TSheet& sheet, TWorkbookGlobals& globals,
                                                        const TObjectProperties& properties, const TBlipFill& fill,
                                                        TEscherContainerRecord* parent, const TChildRect& childRect,
                                                        const TControlFormulaParser* formulas) {
    auto parse = [&](const std::u16string& text) -> std::unique_ptr<TParsedTokenList> {
        return formulas && !text.empty() ? (*formulas)(text) : nullptr;
    };
    TEmbeddedObjectSettings settings;
    settings.ActiveX = properties.ShapeProperties->IsActiveXControl;
    settings.ClassName = properties.ProgId;
    settings.Ole = {properties.ProgId,        properties.OleLink, properties.OleUpdate,
                    properties.DisplayAsIcon, properties.IsDde,   properties.AutoLoad};
    settings.Parts = properties.EmbeddedParts;
    if (settings.ActiveX) {
        settings.LinkedCell = parse(properties.LinkedCell);
        if (properties.ComboBoxProperties) settings.ListFillRange = parse(properties.ComboBoxProperties->ListRange);
    } else {
        settings.LinkFormula = parse(properties.OleLink);
    }
    const TBlip& blip = *fill.GetBlip();
    std::vector<std::uint8_t> data(blip.GetData().begin(), blip.GetData().end());
    const TXlsImgType type = ImageTypeOf(data, blip.GetContentType());
    TEscherClientDataRecord* record = AddEmbeddedObjectShape(
        sheet, globals, std::move(data), static_cast<std::int32_t>(type), TImageProperties(properties),
        properties.ShapeName, std::move(settings), parent, parent ? &childRect : nullptr);
    auto* container = record ? dynamic_cast<TEscherSpContainerRecord*>(record->GetParent()) : nullptr;
    if (TEscherOPTRecord* options = container ? container->Opt() : nullptr) {
        if (!properties.AltText.empty()) options->SetString(0x0381, properties.AltText);
        if (!properties.Title.empty()) options->SetTitle(properties.Title);
        if (properties.Hidden) options->SetVisible(false);
    }
    return container;
}

TEscherSpContainerRecord* OwnShapeOf(TEscherContainerRecord* container) {
    if (auto* shape = dynamic_cast<TEscherSpContainerRecord*>(container)) return shape;
    if (!container || container->Children().Count() == 0) return nullptr;
    return dynamic_cast<TEscherSpContainerRecord*>(container->Children().GetItem(0));
}

} // namespace

void ApplyShapeOptions(const TShapeProperties* shape, TEscherOPTRecord& options, TEscherSpContainerRecord& container) {
    if (!shape) return;
    if (TEscherSpRecord* sp = container.Sp()) {
        std::uint32_t flags = sp->GetFlags() & ~(FlipHFlag | TEscherSpRecord::FlipVFlag);
        if (shape->FlipH) flags |= FlipHFlag;
        if (shape->FlipV) flags |= TEscherSpRecord::FlipVFlag;
        sp->SetFlags(flags);
    }
    for (const TShapeOption key : shape->ShapeOptions->GetKeys()) {
        const TShapeOptionValue value = shape->ShapeOptions->GetValue(key);
        const auto id = static_cast<std::int32_t>(key);
        if (value.IsNumber() && !value.BlipReference) {
            options.SetUInt(id, static_cast<std::uint32_t>(value.GetNumber()));
        } else if (value.IsByteArray()) {
            const TBytes bytes = value.GetBytes();
            options.SetComplex(id, &bytes);
        } else if (const std::vector<std::uint8_t> picture = DescribedPicture(options.DwgGroupCache(), value);
                   !picture.empty()) {
            // A picture (of a picture fill, say) enters the blip store, sharing an equal entry.
            options.SetBlipData(id, picture);
        }
    }
}

void ApplyObjectProperties(TWorkbookGlobals& globals, const TObjectProperties& properties, bool withLine,
                           TEscherOPTRecord& options) {
    if (!properties.ShapeName.empty()) options.SetName(properties.ShapeName);
    if (!properties.AltText.empty()) options.SetString(0x0381, properties.AltText);
    if (!properties.Title.empty()) options.SetTitle(properties.Title);
    if (const TShapeProperties* shape = properties.ShapeProperties.get()) {
        // These shapes show their first adjust value's default only when it is stored.
        static constexpr std::int32_t AdjustedTypes[] = {13, 14, 66, 67, 68, 69, 70, 93, 94, 1021};
        constexpr std::int32_t FirstAdjust = 327;
        if (std::find(std::begin(AdjustedTypes), std::end(AdjustedTypes), shape->ShapeType) !=
                std::end(AdjustedTypes) &&
            options.GetInt(FirstAdjust, 10800) == 10800)
            options.SetUInt(FirstAdjust, 10800);
    }
    if (properties.BodyPr) options.SetBodyProperties(*properties.BodyPr);
    if (properties.HyperlinkClick.HasValue()) options.SetHyperlink(properties.HyperlinkClick.ToHyperLink());
    if (const TEffectProperties& effects = EffectsOf(properties); !effects.IsEmpty()) options.SetEffectXml(effects.Xml);
    if (properties.AutoSize) options.SetBoolBit(true, 0x00BF, 1);
    if (properties.LockAspectRatio) options.SetLockAspectRatio(true);
    TLoadingThemeColors loading(globals);
    IValueWorkbook* workbook = ValueWorkbookOf(globals);
    if (!workbook) workbook = &loading;
    const TThemeFormatScheme* scheme =
        globals.GetTheme() ? &globals.GetTheme()->GetElements().GetFormatScheme() : nullptr;
    if (properties.Fill) options.SetFill(workbook, properties.Fill, properties.Fill->Filled, WindowColor, scheme);
    if (withLine && properties.Line) options.SetLine(workbook, properties.Line, WindowColor, scheme);
    if (properties.Hidden) options.SetVisible(false);
}

namespace {

// The members a group's description holds, as object properties placed in the group's box (its own, or a
// box of DescriptionBoxSize when the description has none); members of members the same way.
void AddMembersFromDescription(TObjectProperties& group, const TShapeProperties& node) {
    constexpr double DescriptionBoxSize = 1000000;
    const TChildAnchor box =
        node.GroupBox.IsSet && node.GroupBox.X2 > node.GroupBox.X1 && node.GroupBox.Y2 > node.GroupBox.Y1
            ? node.GroupBox
            : TChildAnchor::Create(0, 0, DescriptionBoxSize, DescriptionBoxSize);
    const double width = box.X2 - box.X1, height = box.Y2 - box.Y1;
    group.ChildOffset = TGroupPoint{std::llround(box.X1), std::llround(box.Y1)};
    group.ChildExtent = TGroupPoint{std::llround(width), std::llround(height)};
    for (std::int32_t i = 1; i <= node.GetChildCount(); ++i) {
        const TShapeProperties& described = *node.GetChild(i);
        IObjectProperties member = TObjectProperties::Create();
        member->ShapeProperties = described.Clone();
        member->ShapeName = described.Name;
        member->Hidden = !described.Visible;
        member->Print = described.Print;
        member->LockAspectRatio = false;
        member->Text = described.Text;
        if (const TChildAnchor& at = described.Anchor.ChildAnchor; at.IsSet) {
            member->Offset = TGroupPoint{std::llround(box.X1 + at.X1 * width), std::llround(box.Y1 + at.Y1 * height)};
            member->Extent = TGroupPoint{std::llround((at.X2 - at.X1) * width), std::llround((at.Y2 - at.Y1) * height)};
        }
        if (described.GetChildCount() > 0) AddMembersFromDescription(*member, described);
        group.Children.push_back(std::move(member));
    }
}

// The connector rules made while objects are added, with the drawing their descriptions were read from;
// tied to their shapes once all are there.
struct TNewRule {
    TEscherConnectorRuleRecord* Rule;
    std::uint64_t Source;
};
using TNewRules = std::vector<TNewRule>;

TEscherContainerRecord* AddObjectRecords(TSheet& sheet, TWorkbookGlobals& globals, const TObjectProperties& properties,
                                         TEscherContainerRecord* parent, const TRichString* text,
                                         const TControlFormulaParser* formulas, TNewRules& rules, std::int32_t depth);

// A picture whose description names its image in its options (as the drawing reads pictures back) but
// that has no picture fill: the description with a fill of that image. Nothing for other objects.
std::optional<TObjectProperties> WithDescribedPicture(const TObjectProperties& properties, TDrawing& drawing) {
    const TShapeProperties* shape = properties.ShapeProperties.get();
    if (PictureFillOf(properties) || !shape || shape->ObjectType != TMsObj::PictureObject) return std::nullopt;
    const TEscherDwgGroupCache* groupCache = drawing.DrawingGroup() ? drawing.DrawingGroup()->GroupCache() : nullptr;
    const std::vector<std::uint8_t> picture =
        DescribedPicture(groupCache, shape->ShapeOptions->GetValue(TShapeOption::pib));
    if (picture.empty()) return std::nullopt;
    std::optional<TObjectProperties> result(std::in_place, properties);
    result->BlipFill = std::make_shared<TBlipFill>(0, true, CreateBlip(TBlipCompression::None, u"", u"", picture),
                                                   std::make_shared<TBlipFillStretch>(TDrawingRelativeRect()),
                                                   TOptionalRelativeRect());
    // The picture is the fill's; the other options of the description (crop, name, colours) follow it.
    IShapeProperties own = shape->Clone();
    own->ShapeOptions->SetValue(TShapeOption::pib, TShapeOptionValue::Clear());
    result->ShapeProperties = std::move(own);
    return result;
}

// Connectors tie to the shapes made from the descriptions of their ends. An end whose shape is not made
// yet waits for it; until then it is tied to the shape of this drawing its id names, when its description
// was read here or made by hand, and else to none.
void TieConnectors(TDrawing& drawing, const TNewRules& rules) {
    TEscherDwgCache& cache = *drawing.Cache();
    for (const TNewRule& made : rules)
        for (std::int32_t end = 0; end < 2; ++end) {
            TEscherConnectorRuleRecord& rule = *made.Rule;
            const std::uint32_t id = rule.GetShapeIdAt(end);
            if (id == 0) continue;
            const TEscherDwgCache::TDescribedShape described{made.Source, id};
            // A shape made from the end's description, while it is there.
            if (const auto found = cache.RebuiltShapeIds.find(described);
                found != cache.RebuiltShapeIds.end() && drawing.FindShapeById(found->second)) {
                rule.SetShapeIdAt(end, static_cast<std::uint32_t>(found->second));
                continue;
            }
            const bool namesThisDrawing = made.Source == 0 || made.Source == cache.Identity;
            if (!namesThisDrawing || id == rule.GetShapeIdAt(2) || !drawing.FindShapeById(id))
                rule.SetShapeIdAt(end, 0);
            cache.WaitingConnectorEnds.emplace(described, std::make_pair(std::int64_t(rule.GetShapeIdAt(2)), end));
        }
}

// A shape made from a description: the connector ends that wait for it are tied to it.
void TieWaitingEnds(TDrawing& drawing, const TEscherDwgCache::TDescribedShape& described, std::int64_t shapeId) {
    TEscherDwgCache& cache = *drawing.Cache();
    const auto [first, last] = cache.WaitingConnectorEnds.equal_range(described);
    if (first == last) return;
    if (const TEscherSolverContainerRecord* solver = cache.Solver)
        for (auto at = first; at != last; ++at)
            for (std::int32_t i = 0; i < solver->Children().Count(); ++i) {
                auto* rule = dynamic_cast<TEscherConnectorRuleRecord*>(solver->Children().GetItem(i));
                if (rule && rule->GetShapeIdAt(2) == static_cast<std::uint32_t>(at->second.first) &&
                    shapeId != at->second.first)
                    rule->SetShapeIdAt(at->second.second, static_cast<std::uint32_t>(shapeId));
            }
    cache.WaitingConnectorEnds.erase(first, last);
}

// The group container, then its own shape with the coordinate box its members are placed in; no members yet.
TEscherContainerRecord* AddGroupRecords(TSheet& sheet, TWorkbookGlobals& globals, const TObjectProperties& properties,
                                        TEscherContainerRecord* parent, const TClientAnchor& anchor,
                                        const TChildRect& childRect) {
    TDrawing& drawing = EnsureSheetDrawing(sheet, globals);
    TEscherDwgCache* cache = drawing.Cache();
    TEscherContainerRecord* const addTo = parent ? parent : &PatriarchForNewShapes(drawing);
    auto group = NewShapeContainer(EscherSpgrContainerType, addTo, cache,
                                   drawing.DrawingGroup() ? drawing.DrawingGroup()->GroupCache() : nullptr);
    TEscherContainerRecord* groupContainer = group.get();
    addTo->Children().Add(std::move(group));
    const TNewShape own = AddShapeRecords(
        drawing, &sheet, parent, GroupShapeType, false, true,
        [](TEscherContainerRecord* container, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) {
            return TEscherOPTRecord::CreateForGroup(groupCache, dwgCache, container);
        },
        &anchor, nullptr, NewObject(drawing, properties, &TMsObj::CreateGroup), &childRect, groupContainer);
    const TGroupPoint origin = properties.GetGroupOffset();
    const TGroupPoint extent = properties.GetGroupExtent();
    own.Container->Children().Insert(0, TEscherSpgrRecord::CreateRect(cache, own.Container->DwgGroupCache(), extent.X,
                                                                      extent.Y, origin.X, origin.Y, own.Container));
    auto* ownShape = static_cast<TEscherSpContainerRecord*>(own.Container);
    if (TEscherOPTRecord* options = ownShape->Opt()) {
        ApplyShapeOptions(properties.ShapeProperties.get(), *options, *ownShape);
        ApplyObjectProperties(globals, properties, false, *options);
    }
    return groupContainer;
}

// A straight line of no height or width: readers of xls files keep it only as a line object (not as a drawn
// shape) whose options say what its path is, which of the shape's parts it shows and that its line is drawn (a
// line set off stays off).
void MarkFlatLine(TEscherOPTRecord& options, TEscherClientDataRecord* data, std::int32_t shapeType,
                  const TClientAnchor& anchor, const TChildRect& childRect) {
    constexpr std::int32_t LineShapeType = 20, LineObjectType = 1;
    if (shapeType != LineShapeType) return;
    const bool flat = anchor.IsNotEmpty() ? (anchor.Row1 == anchor.Row2 && anchor.GetDy1() == anchor.GetDy2()) ||
                                                (anchor.Col1 == anchor.Col2 && anchor.GetDx1() == anchor.GetDx2())
                                          : childRect.Height == 0 || childRect.Width == 0;
    if (!flat) return;
    constexpr std::int32_t ShapePathOption = 0x0144, GeometryFlagsOption = 0x017F, LineFlagsOption = 0x01FF;
    constexpr std::uint32_t ComplexPath = 4, FillAndPathFlags = 0x1001, LineOn = 0x80008, LineUse = 0x80000;
    options.SetUInt(ShapePathOption, ComplexPath);
    options.SetUInt(GeometryFlagsOption, FillAndPathFlags);
    const std::uint32_t line = options.GetUInt(LineFlagsOption, 0);
    if ((line & LineOn) != LineUse) options.SetUInt(LineFlagsOption, line | LineOn);
    // The object type is the second word of the OBJ record's common data.
    const auto* object = data ? dynamic_cast<const TMsObj*>(data->ClientData()) : nullptr;
    TxObjSubrecord* common =
        object && object->ObjRecord() ? object->ObjRecord()->FindRawSubrecord(TObjFt::Cmo) : nullptr;
    if (common && common->Bytes().size() >= 6) PutUInt16(common->Bytes(), 4, LineObjectType);
}

// The frame of a chart an xlsx drawing shows: an object like any other, whose OBJ record holds no chart of
// its own (the chart stays with the xlsx part it came from).
TEscherContainerRecord* AddChartFrame(TSheet& sheet, TWorkbookGlobals& globals, const TObjectProperties& properties,
                                      TEscherContainerRecord* parent, const TChildRect& childRect) {
    TDrawing& drawing = EnsureSheetDrawing(sheet, globals);
    const TClientAnchor anchor = parent ? TClientAnchor() : properties.GetAnchor();
    const TNewShape added = AddShapeRecords(
        drawing, &sheet, parent, ChartFrameShapeType, false, false,
        [](TEscherContainerRecord* container, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) {
            return TEscherOPTRecord::CreateForChart(groupCache, dwgCache, container);
        },
        &anchor, nullptr, NewObject(drawing, properties, &TMsObj::CreateChart), &childRect);
    auto* container = static_cast<TEscherSpContainerRecord*>(added.Container);
    if (added.ClientData)
        if (auto* obj = dynamic_cast<TMsObj*>(added.ClientData->ClientData()))
            obj->SetExtension(properties.ObjectExtension->Clone());
    if (TEscherOPTRecord* options = container->Opt()) ApplyObjectProperties(globals, properties, false, *options);
    return container;
}

// depth: how many groups hold the object; groups nested deeper than any file holds are damage.
TEscherContainerRecord* AddOneObject(TSheet& sheet, TWorkbookGlobals& globals, const TObjectProperties& properties,
                                     TEscherContainerRecord* parent, const TRichString* text,
                                     const TControlFormulaParser* formulas, TNewRules& rules, std::int32_t depth) {
    if (depth > MaxFileNestingDepth()) RaiseFileInvalid();
    if (properties.Children.empty() && properties.ShapeProperties && properties.ShapeProperties->GetChildCount() > 0) {
        // A group given by its description (as the drawing reads objects back): its members come from it.
        TObjectProperties group(properties);
        AddMembersFromDescription(group, *properties.ShapeProperties);
        return AddOneObject(sheet, globals, group, parent, text, formulas, rules, depth);
    }
    TDrawing& drawing = EnsureSheetDrawing(sheet, globals);
    TEscherDwgCache* cache = drawing.Cache();
    const TShapeProperties* shape = properties.ShapeProperties.get();
    const bool inGroup = parent && parent != cache->Patriarch;
    const TClientAnchor anchor = inGroup ? TClientAnchor() : properties.GetAnchor();
    const TChildRect childRect = ChildRectOf(properties, RotationOf(shape));
    if (!inGroup && !anchor.IsNotEmpty()) Raise(TEngineError::ParameterNull, {u"anchor"});

    if (!properties.Children.empty()) {
        TEscherContainerRecord* groupContainer = AddGroupRecords(sheet, globals, properties, parent, anchor, childRect);
        // Members' texts take their fonts from the workbook (its theme and Normal font), as a shape's alone does.
        IDrawingWorkbook* fonts = dynamic_cast<IDrawingWorkbook*>(globals.GetWorkbookObject());
        for (const IObjectProperties& child : properties.Children) {
            if (!child) continue;
            const TRichString childText = child->GetRichText(fonts);
            // Members take their own texts when the caller gives texts at all.
            AddObjectRecords(sheet, globals, *child, groupContainer, text ? &childText : nullptr, formulas, rules,
                             depth + 1);
        }
        return groupContainer;
    }

    const std::int32_t objectType = shape ? shape->ObjectType : -1;
    TEscherContainerRecord* const memberOf = inGroup ? parent : nullptr;
    if (objectType == TMsObj::PictureObject && shape && (shape->IsActiveXControl || shape->IsEmbeddedObject))
        if (const TBlipFill* fill = PictureFillOf(properties))
            return AddEmbeddedObjectFromProperties(sheet, globals, properties, *fill, memberOf, childRect, formulas);
    if (IsFormControlType(objectType))
        return AddFormControl(sheet, globals, properties, objectType, anchor, memberOf, childRect, text, formulas);
    if (const TBlipFill* fill = PictureFillOf(properties))
        return AddPictureFromProperties(sheet, globals, properties, *fill, memberOf, childRect);
    if (const std::optional<TObjectProperties> described = WithDescribedPicture(properties, drawing)) {
        TEscherContainerRecord* picture =
            AddPictureFromProperties(sheet, globals, *described, *described->BlipFill, memberOf, childRect);
        if (auto* own = dynamic_cast<TEscherSpContainerRecord*>(picture); own && own->Opt())
            ApplyShapeOptions(described->ShapeProperties.get(), *own->Opt(), *own);
        return picture;
    }

    const TXlsxObjectExtension* extension = properties.ObjectExtension.get();
    if (extension && extension->Kind == ChartFrameKind)
        return AddChartFrame(sheet, globals, properties, memberOf, childRect);
    // A slicer or timeline stands in a shape of its own: white, outlined, with a text saying what it is.
    const char16_t* placeholder = extension ? PlaceholderText(extension->Kind) : nullptr;
    std::optional<TObjectProperties> standIn;
    if (placeholder) {
        standIn.emplace(properties);
        standIn->Fill = CreateShapeFill(true, std::make_shared<TSolidFill>(TDrawingColor::FromRgb(255, 255, 255)));
        standIn->Line = CreateDefaultShapeLine();
    }
    const TRichString placeholderText(placeholder ? placeholder : u"");
    if (placeholder && (!text || text->IsEmpty())) text = &placeholderText;

    const std::int32_t shapeType = shape ? shape->ShapeType : 1;
    const bool connector = shape && shape->IsConnector;
    const TNewShape added = AddShapeRecords(
        drawing, &sheet, parent, shapeType, connector, false,
        [](TEscherContainerRecord* container, TEscherDwgGroupCache* groupCache, TEscherDwgCache* dwgCache) {
            return TEscherOPTRecord::CreateForShape(groupCache, dwgCache, container);
        },
        &anchor, nullptr, NewObject(drawing, properties, &TMsObj::CreateShape), &childRect);
    auto* container = static_cast<TEscherSpContainerRecord*>(added.Container);
    TEscherOPTRecord* options = container->Opt();
    if (!options) Raise(TEngineError::InternalError);
    ApplyShapeOptions(shape, *options, *container);
    if (text && !text->IsEmpty()) AddTextBox(*container, *text, properties.GetTextProperties());
    if (connector)
        rules.push_back({AddConnectorRule(drawing, *shape, container->Sp()->GetShapeId()), shape->SourceDrawing});
    // The graphic frame's content is kept with the object for writing it back.
    if (extension && added.ClientData)
        if (auto* obj = dynamic_cast<TMsObj*>(added.ClientData->ClientData())) obj->SetExtension(extension->Clone());
    ApplyObjectProperties(globals, standIn ? *standIn : properties, true, *options);
    MarkFlatLine(*options, added.ClientData, shapeType, anchor, childRect);
    return container;
}

TEscherContainerRecord* AddObjectRecords(TSheet& sheet, TWorkbookGlobals& globals, const TObjectProperties& properties,
                                         TEscherContainerRecord* parent, const TRichString* text,
                                         const TControlFormulaParser* formulas, TNewRules& rules, std::int32_t depth) {
    TEscherContainerRecord* added = AddOneObject(sheet, globals, properties, parent, text, formulas, rules, depth);
    // A description read from a shape names that shape's id: connectors made from descriptions find the new one.
    const TShapeProperties* shape = properties.ShapeProperties.get();
    const TEscherSpContainerRecord* own = OwnShapeOf(added);
    if (shape && shape->ShapeId > 0 && own && own->Sp()) {
        auto& drawing = *static_cast<TDrawing*>(sheet.Drawing());
        const TEscherDwgCache::TDescribedShape described{shape->SourceDrawing, shape->ShapeId};
        drawing.Cache()->RebuiltShapeIds[described] = own->Sp()->GetShapeId();
        TieWaitingEnds(drawing, described, own->Sp()->GetShapeId());
    }
    return added;
}

} // namespace

TEscherContainerRecord* AddObjectFromProperties(TSheet& sheet, TWorkbookGlobals& globals,
                                                const TObjectProperties& properties, TEscherContainerRecord* parent,
                                                const TRichString* text, const TControlFormulaParser* formulas) {
    TNewRules rules;
    TEscherContainerRecord* added = AddObjectRecords(sheet, globals, properties, parent, text, formulas, rules, 0);
    if (!rules.empty()) TieConnectors(*static_cast<TDrawing*>(sheet.Drawing()), rules);
    return added;
}

TEscherContainerRecord* AddGroupShape(TSheet& sheet, TWorkbookGlobals& globals, const TObjectProperties& properties) {
    const TClientAnchor anchor = properties.GetAnchor();
    if (!anchor.IsNotEmpty()) Raise(TEngineError::ParameterNull, {u"anchor"});
    return AddGroupRecords(sheet, globals, properties, nullptr, anchor, TChildRect());
}

TRichString GetObjectText(const TEscherContainerRecord& object) {
    TEscherSpContainerRecord* shape = OwnShapeOf(const_cast<TEscherContainerRecord*>(&object));
    for (std::int32_t i = 0; shape && i < shape->Children().Count(); ++i)
        if (auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(shape->Children().GetItem(i)))
            if (const auto* txo = dynamic_cast<const TTXO*>(box->ClientData())) return txo->GetText();
    return TRichString();
}

TTXO* ObjectTextObject(TEscherContainerRecord& object) {
    TEscherSpContainerRecord* shape = OwnShapeOf(&object);
    if (!shape) return nullptr;
    for (std::int32_t i = 0; i < shape->Children().Count(); ++i)
        if (auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(shape->Children().GetItem(i)))
            return dynamic_cast<TTXO*>(box->ClientData());
    AddTextBox(*shape, TRichString(), TObjectTextProperties());
    for (std::int32_t i = 0; i < shape->Children().Count(); ++i)
        if (auto* box = dynamic_cast<TEscherClientTextBoxRecord*>(shape->Children().GetItem(i)))
            return dynamic_cast<TTXO*>(box->ClientData());
    return nullptr;
}

void SetObjectText(TEscherContainerRecord& object, const TRichString& newText) {
    TEscherSpContainerRecord* shape = OwnShapeOf(&object);
    if (!shape) return;
    TEscherClientTextBoxRecord* box = nullptr;
    for (std::int32_t i = 0; i < shape->Children().Count() && !box; ++i)
        box = dynamic_cast<TEscherClientTextBoxRecord*>(shape->Children().GetItem(i));
    TRichString text = newText;
    const auto* current = box ? dynamic_cast<const TTXO*>(box->ClientData()) : nullptr;
    if (!text.IsEmpty() && text.RunCount() == 0 && current && current->GetText().RunCount() > 0 &&
        current->GetText().GetRTFRun(0).FirstChar == 0) {
        // A text without fonts takes the font the current text starts with.
        const TRTFRun run = TRTFRun::Create(0, current->GetText().GetRTFRun(0).Font);
        text = TRichString::CreateWithRuns(text.Value(), std::span<const TRTFRun>(&run, 1));
    }
    const TEscherClientDataRecord* data = shape->ClientData();
    const auto* control = data ? dynamic_cast<const TMsObj*>(data->ClientData()) : nullptr;
    const std::int32_t objectType = control ? control->GetObjectType() : -1;
    if (!text.IsEmpty() && (objectType == 11 || objectType == 12 || objectType == 19) &&
        (text.RunCount() == 0 || text.GetRTFRun(0).FirstChar != 0)) {
        // Check boxes, option buttons and group boxes show a text without a font of its own in Tahoma 8.
        TRTFRunArray runs = text.GetRTFRuns();
        runs.insert(runs.begin(), TRTFRun::Create(0, TDvrFont::Init(u"Tahoma", 160, TExcelColor::FromRgb(0, 0, 0), 0,
                                                                    TDvrUnderline::None, 0, 0, TFontScheme::None)));
        text = TRichString::CreateWithRuns(text.Value(), runs);
    }
    if (text.IsEmpty()) {
        // No text, no text box, no text options.
        if (box) shape->Children().Remove(box);
        if (TEscherOPTRecord* options = shape->Opt()) options->RemoveRange(0x0080, 0x00FF);
        return;
    }
    if (auto* txo = box ? dynamic_cast<TTXO*>(box->ClientData()) : nullptr) {
        txo->SetText(text);
        return;
    }
    AddTextBox(*shape, text, TObjectTextProperties());
}

IShapeGeom ShapeGeometryOf(const TEscherSpContainerRecord& shape, std::int32_t shapeType) {
    // Option ids of the ten adjust values.
    constexpr std::int32_t FirstAdjustOption = 0x0147;
    std::u16string name = PresetNameOfShapeType(shapeType);
    const TEscherOPTRecord* options = shape.Opt();
    // A free form of an xls file: its vertices, as a custom geometry.
    if (name.empty() && options)
        if (IShapeGeom custom = CustomGeometryFromVertexOptions(*options)) return custom;
    if (name.empty()) name = u"rect";
    IShapeGeom geometry = CreateShapeGeom(name);
    const auto& presets = GetPresetShapes();
    const auto found = presets.find(name);
    if (!options || found == presets.end()) return geometry;
    const TShapeGuideList& adjust = found->second->GetAvList();
    // A block arrow read from an xls file holds Office Art values that mean other things than the
    // DrawingML ones and depend on its size.
    const bool officeArtArrow = IsBlockArrowShape(shapeType) && !options->GetArrowAdjustsFromDrawingML();
    TShapeExtent extent;
    if (officeArtArrow) ShapeExtentOnSheet(&shape, shape.DwgCache() ? shape.DwgCache()->Sheet : nullptr, extent);
    const TBlockArrowSize arrow = BlockArrowSize(shapeType, extent.Height, extent.Width);
    for (std::int32_t i = 0; i < adjust.Count() && i < 10; ++i) {
        const bool arrowValue = officeArtArrow && i < 2;
        const std::int32_t id = arrowValue ? (i == 0 ? ArrowShaftAdjustId(shapeType) : ArrowHeadAdjustId(shapeType))
                                           : FirstAdjustOption + i;
        if (!options->Has(id)) continue;
        const std::int64_t value =
            arrowValue
                ? BlockArrowAdjustToDrawingML(shapeType, i, arrow, options->GetInt(ArrowHeadAdjustId(shapeType), 0),
                                              options->GetInt(ArrowShaftAdjustId(shapeType), 5400))
                : AdjustToDrawingML(options->GetInt(id, 0));
        // A value equal to the preset's own needs no guide.
        const auto* preset = dynamic_cast<const TShapeVal*>(&adjust.GetItem(i)->GetFormula());
        if (preset && std::llround(preset->Value) == value) continue;
        geometry->GetAvList().Add(
            std::make_shared<TShapeGuide>(adjust.GetItem(i)->GetName(), std::make_unique<TShapeVal>(value)));
    }
    return geometry;
}

namespace {

// A shape that keeps the DrawingML it was made from answers with its name (when its options have
// none), shape type, geometry and text as the DrawingML gives them. A damaged package gives nothing.
void TakeShapeDefinition(const TEscherSpContainerRecord& shape, IDrawingWorkbook* workbook, bool withGeometry,
                         TShapeProperties& result) {
    const TShapeDefinitionReader reader = workbook ? workbook->GetShapeDefinitionReader() : nullptr;
    if (!reader) return;
    for (std::int32_t i = 0; i < shape.Children().Count(); ++i) {
        auto* record = dynamic_cast<TEscherXlsxShapeRecord*>(shape.Children().GetItem(i));
        if (!record) continue;
        std::shared_ptr<const TShapeDefinition> definition;
        try {
            definition = record->GetShape(reader);
        } catch (const Exception& e) {
            TraceDropped(u"shape definition", u"", e);
            return;
        }
        if (!definition) return;
        if (result.Name.empty()) result.Name = definition->Name;
        // A text box stays one: its DrawingML is a rectangle marked as a text box.
        constexpr std::int32_t TextBoxShapeType = 202;
        if (definition->ShapeType > 0 && result.ShapeType != TextBoxShapeType) result.ShapeType = definition->ShapeType;
        if (withGeometry && definition->Geometry) result.Geometry = definition->Geometry;
        if (definition->HasText) result.Text = definition->Text;
        return;
    }
}

void ReadShape(const TEscherSpContainerRecord& shape, const TEscherSolverContainerRecord* solver,
               IDrawingWorkbook* workbook, bool withGeometry, TShapeProperties& result) {
    if (const TEscherSpRecord* sp = shape.Sp()) {
        result.ShapeId = sp->GetShapeId();
        result.ShapeType = sp->GetShapeType();
        const std::uint32_t flags = sp->GetFlags();
        result.FlipH = (flags & FlipHFlag) != 0;
        result.FlipV = (flags & TEscherSpRecord::FlipVFlag) != 0;
        result.IsConnector = (flags & TEscherSpRecord::ConnectorFlag) != 0;
    }
    if (const TEscherOPTRecord* options = shape.Opt()) {
        result.Name = options->GetName();
        result.Visible = result.Visible && options->IsVisible();
        result.ShapeOptions = options->FillShapeOptions();
        // Pictures of the options come with their bytes, so the description brings them into any workbook.
        for (const TShapeOption key : result.ShapeOptions->GetKeys())
            if (const TShapeOptionValue value = result.ShapeOptions->GetValue(key); value.BlipReference)
                if (std::vector<std::uint8_t> picture = DescribedPicture(options->DwgGroupCache(), value);
                    !picture.empty())
                    result.ShapeOptions->SetValue(key, TShapeOptionValue::CreateBytes(std::move(picture), true));
        result.Effects = TEffectProperties::CreateFromXml(options->GetEffectXml());
        // The click hyperlink as the engine reads it, whatever form the option holds it in.
        if (const THyperLink link = options->GetHyperlink(); !link.IsEmpty())
            result.ShapeOptions->SetHyperlink(TDrawingHyperlink::FromHyperLink(link));
    }
    for (std::int32_t i = 0; i < shape.Children().Count(); ++i) {
        const TEscherRecord* child = shape.Children().GetItem(i);
        if (const auto* anchor = dynamic_cast<const TEscherImageAnchorRecord*>(child)) {
            result.Anchor = anchor->GetAnchor();
        } else if (const auto* box = dynamic_cast<const TEscherSpgrRecord*>(child)) {
            const std::vector<std::int64_t> b = box->GetBounds();
            result.GroupBox = TChildAnchor::Create(double(b[0]), double(b[1]), double(b[2]), double(b[3]));
        } else if (const auto* member = dynamic_cast<const TEscherChildAnchorRecord*>(child)) {
            // In the group's coordinates here; the group makes them fractions of its box.
            const std::vector<std::int64_t> b = member->GetBounds();
            result.Anchor.ChildAnchor = TChildAnchor::Create(double(b[0]), double(b[1]), double(b[2]), double(b[3]));
        } else if (const auto* box = dynamic_cast<const TEscherClientTextBoxRecord*>(child)) {
            const auto* txo = dynamic_cast<const TTXO*>(box->ClientData());
            if (!txo) continue;
            result.Text = TDrawingRichString::FromRichStringWithTemplate(
                txo->GetText(), workbook, TDrawingRichString(),
                TDrawingRichString::AlignmentFromHAlign(txo->GetHAlign()));
            result.TextFlags = txo->GetFlags();
            result.TextRotationValue = txo->GetRotation();
        } else if (const auto* data = dynamic_cast<const TEscherClientDataRecord*>(child)) {
            if (const auto* obj = dynamic_cast<const TMsObj*>(data->ClientData())) {
                result.ObjectType = obj->GetObjectType();
                result.Print = obj->GetPrint();
                result.IsActiveXControl = obj->IsActiveX();
                result.IsEmbeddedObject = obj->IsOleObject();
                result.IsInternalObject = obj->IsAutoFilter() || result.ObjectType == TMsObj::CommentObject;
                // The shape standing in for a slicer or timeline is not what the sheet shows.
                if (const TXlsxObjectExtension* extension = obj->GetExtension();
                    extension && obj->HasRawGraphicData() && PlaceholderText(extension->Kind))
                    result.Visible = false;
            }
        }
    }
    // Office Art gives a group's own shape and a free form one shape type; only the first is a group.
    const bool group = shape.Sp() && (shape.Sp()->GetFlags() & TEscherSpRecord::GroupFlag) != 0;
    if (withGeometry && !group) result.Geometry = ShapeGeometryOf(shape, result.ShapeType);
    TakeShapeDefinition(shape, workbook, withGeometry, result);
    if (!result.IsConnector || !solver) return;
    for (std::int32_t i = 0; i < solver->Children().Count(); ++i) {
        const auto* rule = dynamic_cast<const TEscherConnectorRuleRecord*>(solver->Children().GetItem(i));
        if (!rule || rule->GetShapeIdAt(2) != static_cast<std::uint32_t>(result.ShapeId)) continue;
        result.StartConnection = {static_cast<std::int32_t>(rule->GetShapeIdAt(0)),
                                  static_cast<std::int32_t>(rule->GetSiteA())};
        result.EndConnection = {static_cast<std::int32_t>(rule->GetShapeIdAt(1)),
                                static_cast<std::int32_t>(rule->GetSiteB())};
        break;
    }
}

} // namespace

IShapeProperties ReadObjectProperties(const TEscherContainerRecord& object, const TEscherSolverContainerRecord* solver,
                                      const std::u16string& path, IDrawingWorkbook* workbook, bool withGeometry) {
    IShapeProperties result = CreateShapeProperties();
    result->Path = path;
    if (const TEscherDwgCache* cache = object.DwgCache()) result->SourceDrawing = cache->Identity;
    if (const auto* shape = dynamic_cast<const TEscherSpContainerRecord*>(&object)) {
        ReadShape(*shape, solver, workbook, withGeometry, *result);
        return result;
    }
    // A group: its own shape first, then its members.
    const TEscherRecordList& children = object.Children();
    for (std::int32_t i = 0; i < children.Count(); ++i) {
        const auto* child = dynamic_cast<const TEscherContainerRecord*>(children.GetItem(i));
        if (!child) continue;
        if (i == 0) {
            if (const auto* own = dynamic_cast<const TEscherSpContainerRecord*>(child))
                ReadShape(*own, solver, workbook, withGeometry, *result);
            continue;
        }
        IShapeProperties member =
            ReadObjectProperties(*child, solver, path + u"\\" + ToUtf16(std::to_string(i)), workbook, withGeometry);
        if (!result->Visible) member->Visible = false;
        TChildAnchor& place = member->Anchor.ChildAnchor;
        const TChildAnchor& box = result->GroupBox;
        if (place.IsSet && box.IsSet && box.X2 != box.X1 && box.Y2 != box.Y1)
            place =
                TChildAnchor::Create((place.X1 - box.X1) / (box.X2 - box.X1), (place.Y1 - box.Y1) / (box.Y2 - box.Y1),
                                     (place.X2 - box.X1) / (box.X2 - box.X1), (place.Y2 - box.Y1) / (box.Y2 - box.Y1));
        else
            place = TChildAnchor();
        result->AddChild(std::move(member));
    }
    return result;
}

} // namespace sorvelin::engine
