// Conversions between the conditional formats callers see and the stored
// form the sheets keep: looks become (shared) differential formats, formula
// texts token lists relative to A1, and back.
#include <algorithm>

#include "engine/features/ConditionalFormatList.h"
#include "engine/formats/DXFRecord.h"
#include "engine/formats/WorkbookStyles.h"
#include "engine/formulas/DataToken.h"
#include "engine/foundation/ConditionalFormat.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"

namespace sorvelin::engine {

namespace {

namespace K = TConditionalFormatKind;

// Tells the kinds that carry a differential format from the visual ones, which are stored with
// index -1. The range test relies on the numeric order of the kinds, so a kind placed between TopN
// and AboveAverage is counted in without further change here.
bool HasStandardDef(std::int32_t kind) {
    return kind == K::Expression || kind == K::CellIs || (kind >= K::TopN && kind <= K::AboveAverage);
}

// The index of a differential format equal to the definition; an empty one for none.
std::int32_t StandardDefToDxf(const TConditionalFormatDefStandard* def, TWorkbookStyles& styles) {
    // Starts as an empty record, and stays so for a null definition; the rule still gets a valid
    // index that way.
    auto dxf = std::make_unique<TDXFRecord>();
    if (def) {
        if (def->HasFontChanges()) {
            // A font is present when it has a name; the name itself never applies.
            dxf->FFont = TDvrFont::Init(u".", def->Font.Size20, def->Font.Color, def->Font.Style, def->Font.Underline,
                                        0, 0, TFontScheme::None);
            // The apply flags say which font properties override the cell's. Name is switched off,
            // so the placeholder name given above is never used.
            TDvrApplyFont apply = TDvrApplyFont::InitPartial();
            apply.Name = false;
            apply.Size = def->ApplyFont.Size;
            apply.Color = def->ApplyFont.Color;
            // The three public flags map to separate bits, so they combine without disturbing each
            // other: Style and Script together give 3 + 24 = 27, and Strikeout adds 4 for 31. Bold
            // and italic share one flag, so they can only be applied together.
            apply.StyleMask = static_cast<std::uint16_t>(
                (def->ApplyFont.Style ? 3 : 0) | (def->ApplyFont.Strikeout ? 4 : 0) | (def->ApplyFont.Script ? 24 : 0));
            apply.Underline = def->ApplyFont.Underline;
            dxf->FApplyFont = apply;
        }
        // A format that is flagged but has no text is treated as no number format.
        if (def->HasNumberFormat && !def->NumberFormat.empty()) {
            // The text is registered with the workbook's formats first, because the record stores
            // the index along with the text.
            const std::int32_t index = styles.GetFormats().AddFormat(def->NumberFormat);
            dxf->SetFormat(std::make_unique<TFormatRecord>(def->NumberFormat, u"", true, index));
        }
        // The fill is copied without a condition; its three flags decide which parts take effect,
        // so a fill with none set changes nothing.
        dxf->FApplyPattern = def->ApplyFill.Pattern;
        dxf->FApplyFgColor = def->ApplyFill.FgColor;
        dxf->FApplyBgColor = def->ApplyFill.BgColor;
        dxf->FFill = def->Fill;
        if (def->HasBorderChanges()) {
            dxf->FApplyBorders = TDvrApplyBorders::InitPartial();
            dxf->FBorders.Init();
            const TCondFmtApplyBorders& a = def->ApplyBorders;
            // Flags are copied for the four sides, but a line only for a side that is applied.
            // Whatever the definition holds for the other sides is not carried into the record.
            dxf->FApplyBorders.Left = a.Left;
            dxf->FApplyBorders.Top = a.Top;
            dxf->FApplyBorders.Right = a.Right;
            dxf->FApplyBorders.Bottom = a.Bottom;
            if (a.Left) dxf->FBorders.Left = def->Borders.Left;
            if (a.Top) dxf->FBorders.Top = def->Borders.Top;
            if (a.Right) dxf->FBorders.Right = def->Borders.Right;
            if (a.Bottom) dxf->FBorders.Bottom = def->Borders.Bottom;
        }
    }
    bool existed = false;
    // Returns the index of an equal record if there is one and adds this one otherwise, so rules
    // with the same look share a record. Whether it existed makes no difference here.
    return styles.GetDXF().AddUnique(dxf, existed);
}

// The way back from StandardDefToDxf. An index outside the list, including the -1 of a rule
// without a look, leaves the definition as the caller created it.
void DxfToPublicDef(std::int32_t index, const TWorkbookStyles& styles, TConditionalFormatDefStandard& def) {
    const TDXFRecordList& dxfs = styles.GetDXF();
    if (index < 0 || index >= dxfs.Count()) return;
    const TDXFRecord& dxf = *dxfs.GetItem(index);
    // Both conditions are needed because a name marks the font as present. The placeholder name
    // set by StandardDefToDxf passes this test, and the name is not handed to the caller.
    if (dxf.FApplyFont.HasApplyFlags() && dxf.FFont.HasName()) {
        const TDvrApplyFont& a = dxf.FApplyFont;
        def.ApplyFont.Size = a.Size;
        def.Font.Size20 = dxf.FFont.Size20;
        def.ApplyFont.Color = a.Color;
        def.Font.Color = dxf.FFont.Color;
        // Undoes the style mask: its bits are read back as the three separate flags they were
        // combined from.
        def.ApplyFont.Style = a.BoldOrItalicApplies();
        def.ApplyFont.Strikeout = a.StrikeoutApplies();
        def.ApplyFont.Script = a.ScriptApplies();
        def.Font.Style = dxf.FFont.Style;
        def.ApplyFont.Underline = a.Underline;
        def.Font.Underline = dxf.FFont.Underline;
    }
    // The presence of the record sets the flag, so callers can tell a missing number format from
    // one with a text.
    def.HasNumberFormat = dxf.FNumberFormat != nullptr;
    if (dxf.FNumberFormat) def.NumberFormat = dxf.FNumberFormat->FormatText();
    def.ApplyFill = TCondFmtApplyFill::Create(dxf.FApplyPattern, dxf.FApplyFgColor, dxf.FApplyBgColor);
    def.Fill = dxf.FFill;
    // Borders are reported only if a side is applied and lines are set; otherwise the definition
    // keeps its initial borders.
    if (dxf.FApplyBorders.HasApplyFlags() && dxf.FBorders.IsSet()) {
        const TDvrApplyBorders& a = dxf.FApplyBorders;
        def.ApplyBorders = TCondFmtApplyBorders{a.Left, a.Top, a.Right, a.Bottom};
        def.Borders = TCondFmtBorders{dxf.FBorders.Left, dxf.FBorders.Top, dxf.FBorders.Right, dxf.FBorders.Bottom};
    }
}

std::unique_ptr<TConditionalFormatValueObjectDXF> ValueFromPublic(const TConditionalFormatValueObject& v,
                                                                  const TCondFmtContext& context) {
    // The two zeros are the base row and column, so relative references in the value are read as
    // seen from A1, like the rules' own formulas.
    return TConditionalFormatValueObjectDXF::CreateFromText(context, v.GreaterOrEqual, v.ValueType, v.Value, 0, 0,
                                                            false);
}

std::unique_ptr<TConditionalFormatValueObject> ValueToPublic(const TConditionalFormatValueObjectDXF& v,
                                                             const TCondFmtContext& context) {
    return TConditionalFormatValueObject::Create(v.GreaterOrEqual, v.ValueType, v.FormulaText(context, false));
}

// A threshold without a value: its formula holds no token.
std::unique_ptr<TConditionalFormatValueObjectDXF> EmptyThreshold(bool greaterOrEqual, std::int32_t type) {
    return TConditionalFormatValueObjectDXF::CreateFrom(
        greaterOrEqual, type, std::make_unique<TParsedTokenList>(std::vector<TTokenPtr>{}), false);
}

std::unique_ptr<TConditionalFormatValueObjectDXF> ZeroPercentThreshold() {
    std::vector<TTokenPtr> tokens;
    // Builds the formula from a ready token, so no text has to be parsed. The resulting threshold
    // is "at least 0 percent", the lower end of the scale, which makes the lowest icon the one
    // left for values under the next threshold.
    tokens.emplace_back(std::make_unique<TIntDataToken>(0).release());
    return TConditionalFormatValueObjectDXF::CreateFrom(true, TCfvoType::Percent,
                                                        std::make_unique<TParsedTokenList>(std::move(tokens)), false);
}

} // namespace

// Works in three steps: checks the kind, stores the look as a differential format where the kind
// has one, and builds the rule by kind. The kind and the object's class are set separately by
// callers, so the branches that need a class's fields cast to it and raise
// InvalidConditionalFormat if it does not match.
std::unique_ptr<TConditionalFormatRuleDXF> TConditionalFormatRuleDXF::FromPublic(const TConditionalFormatRule& rule,
                                                                                 const TCondFmtContext& context,
                                                                                 TWorkbookStyles& styles) {
    const std::int32_t kind = rule.Kind;
    // AboveAverage is the highest kind; anything outside the range is refused before the styles
    // are touched.
    if (kind < 0 || kind > K::AboveAverage) Raise(TEngineError::InvalidConditionalFormat);
    // Null when the object's class has no standard definition. A kind that needs a look then gets
    // the empty record instead of an error.
    const auto* standard = dynamic_cast<const TConditionalFormatStandardDefRule*>(&rule);
    // Stays -1 for the visual kinds, whose looks are kept in the rule itself.
    std::int32_t dxf = -1;
    if (HasStandardDef(kind)) dxf = StandardDefToDxf(standard ? standard->Def.get() : nullptr, styles);
    const std::int32_t priority = rule.Priority;
    const bool stop = rule.StopIfTrue;
    std::unique_ptr<TConditionalFormatRuleDXF> result;
    switch (kind) {
    case K::Expression: {
        const auto* r = dynamic_cast<const TConditionalExpressionRule*>(&rule);
        // An object of another class is accepted here, with an empty formula. The zeros make A1
        // the base cell, so relative references count from there.
        result = CreateWithFormulas(context, kind, u"", dxf, priority, stop, r ? r->Formula : u"", u"", 0, 0, false);
        break;
    }
    case K::CellIs: {
        const auto* r = dynamic_cast<const TConditionalCellIsRule*>(&rule);
        if (!r) Raise(TEngineError::InvalidConditionalFormat);
        result = CreateCellIs(context, u"", dxf, priority, stop, r->Operator, r->Formula1, r->Formula2, 0, 0, false);
        break;
    }
    case K::ColorScale:
    case K::DataBar:
    case K::IconSet: {
        // The three visual kinds share a base class that carries their optional formula. They are
        // created with index -1, as none of them uses a differential format.
        const auto* r = dynamic_cast<const TConditionalFormatValuesRule*>(&rule);
        if (!r) Raise(TEngineError::InvalidConditionalFormat);
        result = CreateWithFormulas(context, kind, u"", -1, priority, stop, r->Formula, u"", 0, 0, false);
        // From here the object's class, not its kind, decides which definition is filled in. If
        // the matching definition is null, the rule is kept without one, and ToPublic allows for
        // that.
        if (const auto* scale = dynamic_cast<const TConditionalColorScaleRule*>(r); scale && scale->ColorScaleDef) {
            auto def = std::make_unique<TConditionalFormatDefColorScaleDXF>();
            // Values and colours are separate lists that belong together by position, so both are
            // copied in their given order.
            const TConditionalFormatValueAndColorList& vc = *scale->ColorScaleDef->ValuesAndColors;
            def->Colors->AssignFrom(*vc.Colors);
            for (std::int32_t i = 0; i < vc.Values->Count(); ++i)
                def->Values->Add(ValueFromPublic(vc.Values->GetItem(i), context));
            result->ColorScale = std::move(def);
        } else if (const auto* bar = dynamic_cast<const TConditionalDataBarRule*>(r); bar && bar->DataBarDef) {
            const TConditionalFormatDefDataBar& d = *bar->DataBarDef;
            auto def = std::make_unique<TConditionalFormatDefDataBarDXF>();
            // The minimum has to be added before the maximum, because ToPublic tells them apart
            // only by position. A limit left null is stored as an automatic one, so there are two
            // entries in either case.
            def->Values->Add(d.MinValue ? ValueFromPublic(*d.MinValue, context)
                                        : EmptyThreshold(false, TCfvoType::AutoMin));
            def->Values->Add(d.MaxValue ? ValueFromPublic(*d.MaxValue, context)
                                        : EmptyThreshold(false, TCfvoType::AutoMax));
            def->Colors->CopyFrom(*d.Colors);
            def->MaxLength = d.MaxLength;
            def->MinLength = d.MinLength;
            def->ShowValue = d.ShowValue;
            def->Border = d.Border;
            def->Gradient = d.Gradient;
            def->Direction = d.Direction;
            def->NegativeBarColorSameAsPositive = d.NegativeBarColorSameAsPositive;
            def->NegativeBarBorderColorSameAsPositive = d.NegativeBarBorderColorSameAsPositive;
            def->AxisPosition = d.AxisPosition;
            result->DataBar = std::move(def);
        } else if (const auto* icons = dynamic_cast<const TConditionalIconSetRule*>(r); icons && icons->IconSetDef) {
            const TConditionalFormatDefIconSet& d = *icons->IconSetDef;
            auto def = std::make_unique<TConditionalFormatDefIconSetDXF>();
            // The stored list starts with the lowest icon's threshold, which callers leave out.
            def->Values->Add(ZeroPercentThreshold());
            for (std::int32_t i = 0; i < d.Values->Count(); ++i)
                def->Values->Add(ValueFromPublic(d.Values->GetItem(i), context));
            def->IconSet = d.IconSet;
            def->CustomIcons = d.CustomIcons;
            def->Reverse = d.Reverse;
            def->ShowValue = d.ShowValue;
            result->IconSet = std::move(def);
        }
        break;
    }
    case K::TopN: {
        const auto* r = dynamic_cast<const TConditionalTopNRule*>(&rule);
        if (!r) Raise(TEngineError::InvalidConditionalFormat);
        // Needs no formula: the rank and its two switches describe the rule completely, so no
        // context is passed.
        result = Create(kind, u"", dxf, priority, stop);
        result->Rank = r->Rank;
        result->Bottom = r->Bottom;
        result->Percent = r->Percent;
        break;
    }
    case K::ContainsText:
    case K::NotContainsText:
    case K::BeginsWith:
    case K::EndsWith: {
        const auto* r = dynamic_cast<const TConditionalBaseTextRule*>(&rule);
        if (!r) Raise(TEngineError::InvalidConditionalFormat);
        // A text starting with an equals sign is taken as a formula and anything else as plain
        // text: "abc" is searched for as it stands, while "=B1" refers to a cell. An empty text
        // counts as plain.
        const bool literal = r->Text.empty() || r->Text[0] != u'=';
        result = CreateText(context, kind, u"", dxf, priority, stop, r->Text, 0, 0, false, literal);
        break;
    }
    case K::TimePeriod: {
        const auto* r = dynamic_cast<const TConditionalTimePeriodRule*>(&rule);
        if (!r) Raise(TEngineError::InvalidConditionalFormat);
        // Only the period is stored; there is no text to parse, so the context is not needed.
        result = Create(kind, u"", dxf, priority, stop);
        result->TimePeriod = r->TimePeriod;
        break;
    }
    case K::AboveAverage: {
        const auto* r = dynamic_cast<const TConditionalAboveAverageRule*>(&rule);
        if (!r) Raise(TEngineError::InvalidConditionalFormat);
        result = Create(kind, u"", dxf, priority, stop);
        // These three refine the comparison with the average and are copied unchecked; ToPublic
        // hands them back in the same order.
        result->BelowAverage = r->BelowAverage;
        result->EqualAverage = r->EqualAverage;
        result->StdDev = r->StdDev;
        break;
    }
    // Reached by kinds that need nothing beyond the look, priority and stop flag, such as unique
    // values, blanks or errors. They read no class-specific field, so the object's class is not
    // checked.
    default:
        result = Create(kind, u"", dxf, priority, stop);
        break;
    }
    return result;
}

// The stored kind alone chooses the public class, and the branch fills in what that kind uses. The
// look is added at the end in one place for the classes that have one. The result is a new object,
// so callers can change it without touching the sheet.
std::shared_ptr<TConditionalFormatRule> TConditionalFormatRuleDXF::ToPublic(const TCondFmtContext& context,
                                                                            const TWorkbookStyles& styles) const {
    const std::int32_t p = Priority;
    const bool stop = StopIfTrue;
    std::shared_ptr<TConditionalFormatRule> result;
    switch (Kind) {
    case K::Expression:
        // Formulas are written out as seen from A1, row 0 and column 0, the same base FromPublic
        // reads them with. Another base here would shift relative references each time a format is
        // read and stored again.
        result = TConditionalExpressionRule::Create(p, stop, Formula1Text(context, 0, 0, false));
        break;
    case K::CellIs:
        result = TConditionalCellIsRule::Create(p, stop, Operator, Formula1Text(context, 0, 0, false),
                                                Formula2Text(context, 0, 0, false));
        break;
    case K::ColorScale: {
        auto r = TConditionalColorScaleRule::Create(p, Formula1Text(context, 0, 0, false));
        // A rule stored without a definition comes back with the one its public class creates.
        if (ColorScale) {
            TConditionalFormatValueAndColorList& vc = *r->ColorScaleDef->ValuesAndColors;
            for (std::int32_t i = 0; i < ColorScale->Values->Count(); ++i)
                vc.Values->Add(ValueToPublic(ColorScale->Values->GetItem(i), context));
            vc.Colors->AssignFrom(*ColorScale->Colors);
        }
        result = r;
        break;
    }
    case K::DataBar: {
        auto r = TConditionalDataBarRule::Create(p, Formula1Text(context, 0, 0, false));
        if (DataBar) {
            TConditionalFormatDefDataBar& d = *r->DataBarDef;
            const TConditionalFormatDefDataBarDXF& s = *DataBar;
            // The limits are read by position, minimum first, and a short list leaves the
            // remaining one as created. A limit that callers had left null comes back as an object
            // of the automatic type, not as null.
            if (s.Values->Count() > 0) d.MinValue = ValueToPublic(s.Values->GetItem(0), context);
            if (s.Values->Count() > 1) d.MaxValue = ValueToPublic(s.Values->GetItem(1), context);
            d.Colors->CopyFrom(*s.Colors);
            d.MaxLength = s.MaxLength;
            d.MinLength = s.MinLength;
            d.ShowValue = s.ShowValue;
            d.Border = s.Border;
            d.Gradient = s.Gradient;
            d.Direction = s.Direction;
            d.NegativeBarColorSameAsPositive = s.NegativeBarColorSameAsPositive;
            d.NegativeBarBorderColorSameAsPositive = s.NegativeBarBorderColorSameAsPositive;
            d.AxisPosition = s.AxisPosition;
        }
        result = r;
        break;
    }
    case K::IconSet: {
        auto r = TConditionalIconSetRule::Create(p, Formula1Text(context, 0, 0, false));
        if (IconSet) {
            TConditionalFormatDefIconSet& d = *r->IconSetDef;
            // Begins at 1 to leave out the lowest icon's threshold, which FromPublic put in front.
            // Stored values 0, 33, 67 are returned as 33 and 67, and an empty list returns none.
            for (std::int32_t i = 1; i < IconSet->Values->Count(); ++i)
                d.Values->Add(ValueToPublic(IconSet->Values->GetItem(i), context));
            d.IconSet = IconSet->IconSet;
            d.CustomIcons = IconSet->CustomIcons;
            d.Reverse = IconSet->Reverse;
            d.ShowValue = IconSet->ShowValue;
        }
        result = r;
        break;
    }
    case K::TopN:
        result = TConditionalTopNRule::Create(p, stop, Rank, Bottom, Percent);
        break;
    case K::UniqueValues:
        result = TConditionalUniqueValuesRule::Create(p, stop);
        break;
    case K::DuplicateValues:
        result = TConditionalDuplicateValuesRule::Create(p, stop);
        break;
    case K::ContainsText:
        // The four text kinds return the text searched for, read with the same A1 base, and differ
        // only in the public class they create.
        result = TConditionalContainsTextRule::Create(p, stop, TextRuleText(context, 0, 0, false));
        break;
    case K::NotContainsText:
        result = TConditionalNotContainsTextRule::Create(p, stop, TextRuleText(context, 0, 0, false));
        break;
    case K::BeginsWith:
        result = TConditionalBeginsWithTextRule::Create(p, stop, TextRuleText(context, 0, 0, false));
        break;
    case K::EndsWith:
        result = TConditionalEndsWithTextRule::Create(p, stop, TextRuleText(context, 0, 0, false));
        break;
    case K::ContainsBlanks:
        result = TConditionalContainsBlanksRule::Create(p, stop);
        break;
    case K::NotContainsBlanks:
        result = TConditionalNotContainsBlanksRule::Create(p, stop);
        break;
    case K::ContainsErrors:
        result = TConditionalContainsErrorsRule::Create(p, stop);
        break;
    case K::NotContainsErrors:
        result = TConditionalNotContainsErrorsRule::Create(p, stop);
        break;
    case K::TimePeriod:
        result = TConditionalTimePeriodRule::Create(p, stop, TimePeriod);
        break;
    case K::AboveAverage:
        result = TConditionalAboveAverageRule::Create(p, stop, BelowAverage, EqualAverage, StdDev);
        break;
    default:
        // Unlike in FromPublic, an unlisted kind is an error here, since there is no public class
        // to represent it.
        Raise(TEngineError::InvalidConditionalFormat);
    }
    // Classes without a standard definition, such as the colour scale, fail the cast and are
    // returned as they are, so their index of -1 is not looked up.
    if (auto* standard = dynamic_cast<TConditionalFormatStandardDefRule*>(result.get()))
        DxfToPublicDef(DxfIndex, styles, *standard->Def);
    return result;
}

// Converts a caller's format into a stored one but does not put it in a sheet; the result still
// has to go to a list's Add, which also marks the priorities for renumbering.
std::unique_ptr<TConditionalFormatDXF> TConditionalFormatDXF::FromPublic(const TConditionalFormat& format,
                                                                         const TCondFmtContext& context,
                                                                         TWorkbookStyles& styles) {
    // Validation comes first, so an invalid format is reported before its rules start to add
    // records to the shared styles.
    if (const std::int32_t code = format.Validate(); code != 0) RaiseCondFmtError(code);
    // The fresh empty list serves as a pattern for the limits, so formats from callers follow the
    // same range rules as those made elsewhere.
    auto ranges = TRangeValuesList::CreateFromRanges(*NewRangeList(), format.Ranges, true);
    TConditionalFormatRuleList rules;
    rules.reserve(format.Rules.size());
    // Rules are converted in order. If one raises, the ranges and the rules built so far are
    // released by their owning pointers, and the caller gets no half-made format.
    for (const IConditionalFormatRule& rule : format.Rules)
        rules.push_back(TConditionalFormatRuleDXF::FromPublic(*rule, context, styles));
    return std::make_unique<TConditionalFormatDXF>(format.Pivot, std::move(ranges), std::move(rules));
}

// Builds an independent public copy with the rules in their stored order. The bounding box is not
// included, as FromPublic works it out again from the ranges.
TConditionalFormat TConditionalFormatDXF::ToPublic(const TCondFmtContext& context,
                                                   const TWorkbookStyles& styles) const {
    TConditionalFormat result;
    result.Ranges = Ranges->GetRanges(true);
    for (const auto& rule : Rules)
        result.Rules.push_back(rule->ToPublic(context, styles));
    result.Pivot = Pivot;
    return result;
}

} // namespace sorvelin::engine
