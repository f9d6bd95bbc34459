/*
 * Translates the conditional formats of one worksheet between spreadsheet XML and the engine's
 * rule lists. A rule can live in the sheet body, in the sheet's extension list, or in both, so
 * reading and writing each have two stages that share one rule reader and one rule writer. On
 * reading, the body stage registers rule ids in the sheet's format list, the extension stage
 * merges its rules into that list, and then the ids are released. On writing, the body has to go
 * first, because the ids it gives to data bars are used again by the extension stage. Extension
 * entries of other kinds are kept as raw XML and written back.
 */
#include "engine/xlsx/XlsxConditionalFormats.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/features/ConditionalFormatList.h"
#include "engine/formats/DXFRecord.h"
#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Guid.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xlsx/KeptXml.h"
#include "engine/xlsx/OpenXmlReader.h"
#include "engine/xlsx/OpenXmlWriter.h"
#include "engine/xlsx/XlsxDataValidations.h"
#include "engine/xlsx/XlsxRichText.h"
#include "engine/xlsx/XlsxStyles.h"
#include "engine/xlsx/XlsxStylesWriter.h"

namespace sorvelin::engine {

namespace {

namespace K = TConditionalFormatKind;

// The position in this table is the rule kind: Read turns the type name into its index and
// WriteRule indexes the table with the kind. The order therefore has to match
// TConditionalFormatKind; top10, for example, is 5.
constexpr std::array<std::u16string_view, 18> RuleTypes = {u"expression",     u"cellIs",
                                                           u"colorScale",     u"dataBar",
                                                           u"iconSet",        u"top10",
                                                           u"uniqueValues",   u"duplicateValues",
                                                           u"containsText",   u"notContainsText",
                                                           u"beginsWith",     u"endsWith",
                                                           u"containsBlanks", u"notContainsBlanks",
                                                           u"containsErrors", u"notContainsErrors",
                                                           u"timePeriod",     u"aboveAverage"};
// Slot 0 stands for no operator. IndexOf does not match an empty name, so a missing or unknown
// operator gives -1, which Read raises to 0, and WriteRule then leaves the attribute out.
constexpr std::array<std::u16string_view, 9> Operators = {u"",
                                                          u"between",
                                                          u"notBetween",
                                                          u"equal",
                                                          u"notEqual",
                                                          u"greaterThan",
                                                          u"lessThan",
                                                          u"greaterThanOrEqual",
                                                          u"lessThanOrEqual"};
// The order is shared with the formula patterns in WriteRule's time period case, which uses the
// same index for both tables; a period moved in one has to move in the other.
constexpr std::array<std::u16string_view, 10> TimePeriods = {u"today",     u"yesterday", u"tomorrow",  u"last7Days",
                                                             u"thisMonth", u"lastMonth", u"nextMonth", u"thisWeek",
                                                             u"lastWeek",  u"nextWeek"};
// The position is the value object's ValueType. The last two names are written only in the
// extension form; WriteCfvo replaces them for the sheet body.
constexpr std::array<std::u16string_view, 8> CfvoTypes = {u"num",     u"percent",    u"max",     u"min",
                                                          u"formula", u"percentile", u"autoMin", u"autoMax"};
// The position is the stored icon set number. Number 4, 3TrafficLights1, is the set assumed when
// the attribute is missing, and 0 means no set, which custom icons use for an empty icon.
constexpr std::array<std::u16string_view, 21> IconSets = {
    u"",           u"3Arrows",        u"3ArrowsGray", u"3Flags",      u"3TrafficLights1", u"3TrafficLights2",
    u"3Signs",     u"3Symbols",       u"3Symbols2",   u"4Arrows",     u"4ArrowsGray",     u"4RedToBlack",
    u"4Rating",    u"4TrafficLights", u"5Arrows",     u"5ArrowsGray", u"5Rating",         u"5Quarters",
    u"3Triangles", u"3Stars",         u"5Boxes"};
// Marks the entry inside a data bar rule that holds only the id of the rule's extension form.
constexpr std::u16string_view DataBarExtUri = u"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}";
constexpr std::u16string_view X14Ns = u"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
constexpr std::u16string_view XmNs = u"http://schemas.microsoft.com/office/excel/2006/main";
// The uri values select the handler in ReadXlsxSheetExtLst by exact comparison, so the mixed case
// of the letters matters.
constexpr std::u16string_view CfExtUri = u"{78C0D931-6437-407d-A8EE-F0AAD7539E65}";
constexpr std::u16string_view DvExtUri = u"{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}";
// In this table and the next, index 0 is the default: it is what a missing attribute is read as in
// the extension form, and WriteRule does not write it.
constexpr std::array<std::u16string_view, 3> Directions = {u"context", u"leftToRight", u"rightToLeft"};
constexpr std::array<std::u16string_view, 3> AxisPositions = {u"automatic", u"middle", u"none"};

// Exact, case-sensitive lookup that returns -1 for an unknown name and also for an empty one, even
// where the table has an empty slot. Callers decide what -1 means: raise an error, skip the rule,
// or clamp it to 0 with std::max.
template <std::size_t N> std::int32_t IndexOf(const std::array<std::u16string_view, N>& names, std::u16string_view s) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == s && !s.empty()) return static_cast<std::int32_t>(i);
    return -1;
}

// Reads one cfRule element at a time from a reader it only borrows, so the reader has to outlive
// it. The same code serves both forms of a rule; X14 and Dxfs are set by the caller before Read
// when the rule comes from the extension list.
struct TRuleReader {
    TOpenXmlReader& Reader;
    TCondFmtContext Context;
    // Row and Col are the zero-based base cell that relative references are parsed against. The
    // body stage sets them to the top left of the ranges; the extension stage leaves them at 0,
    // which is A1, and shifts the rules afterwards.
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    // The extension list's form: values and formulas in "xm:f" children, looks inline.
    bool X14 = false;
    // Null when the sheet has no workbook globals; an inline look is then skipped and the rule
    // keeps the index from its dxfId attribute, or -1.
    TDXFRecordList* Dxfs = nullptr;

    // Reads one threshold of a color scale, data bar or icon set and leaves the reader past its
    // element. An unknown type raises an error, because ValueType would have no meaning without
    // it.
    std::unique_ptr<TConditionalFormatValueObjectDXF> ReadCfvo() {
        const std::int32_t type = IndexOf(CfvoTypes, Reader.GetAttribute(u"type"));
        if (type < 0) RaiseFileInvalid();
        // A missing gte attribute means true, so WriteCfvo writes it only when it is false.
        auto value =
            TConditionalFormatValueObjectDXF::CreateFrom(Reader.GetAttributeBool(u"gte", true), type, nullptr, false);
        if (!X14) {
            // The body form keeps the value in an attribute, which has to be taken before SkipTag
            // moves the reader off the element.
            value->SetFormulaText(Context, Reader.GetAttribute(u"val"), Row, Col, true);
            Reader.SkipTag();
            return value;
        }
        // In the extension form the value is the text of an f child. Min, max and the automatic
        // types have no such child, and their formula then stays unset.
        Reader.ForEachChild([&] {
            if (Reader.GetLocalName() == u"f")
                value->SetFormulaText(Context, Reader.ReadElementText(), Row, Col, true);
            else
                Reader.SkipTag();
        });
        return value;
    }

    // Takes the color from the current element before skipping it; the other order would read the
    // element that follows.
    TExcelColor Color() {
        const TExcelColor color = ReadXlsxColor(Reader, TAutomaticColor::None);
        Reader.SkipTag();
        return color;
    }

    // The children of colorScale, dataBar and iconSet.
    void ReadValues(TConditionalFormatValueListDXF& values, TConditionalFormatColorList* colors,
                    TDataBarColors* barColors, TConditionalFormatDefIconSetDXF* icons = nullptr) {
        // The null pointers switch off the groups a caller has no use for: a color scale passes
        // only colors, a data bar only barColors, an icon set only icons. Elements that do not fit
        // the caller are skipped, so the reader still ends after the parent.
        Reader.ForEachChild([&] {
            const std::u16string& name = Reader.GetLocalName();
            if (name == u"cfvo") {
                values.Add(ReadCfvo());
            } else if (name == u"color" && colors) {
                colors->Add(Color());
            } else if ((name == u"color" || name == u"fillColor") && barColors) {
                // The body form calls the fill "color" and the extension form calls it
                // "fillColor"; both end up in the same field.
                barColors->FillColor = Color();
            } else if (name == u"borderColor" && barColors) {
                barColors->BorderColor = Color();
            } else if (name == u"negativeFillColor" && barColors) {
                barColors->NegativeFillColor = Color();
            } else if (name == u"negativeBorderColor" && barColors) {
                barColors->NegativeBorderColor = Color();
            } else if (name == u"axisColor" && barColors) {
                barColors->AxisColor = Color();
            } else if (name == u"cfIcon" && icons) {
                // A name missing from the table, such as NoIcons, becomes set 0, and WriteRule
                // turns 0 back into NoIcons.
                const std::u16string set = Reader.GetAttribute(u"iconSet");
                icons->CustomIcons.push_back(TConditionalFormatCustomIconDef::Create(
                    std::max(0, IndexOf(IconSets, set)), Reader.GetAttributeInt(u"iconId", 0)));
                Reader.SkipTag();
            } else {
                Reader.SkipTag();
            }
        });
    }

    // Reads one whole rule. Attributes come first, since visiting the children moves the reader
    // on; formula texts are only collected on the way and parsed at the end, when their number is
    // known. A rule of unknown type is skipped and gives null, which both callers leave out of
    // their lists.
    std::unique_ptr<TConditionalFormatRuleDXF> Read() {
        const std::int32_t kind = IndexOf(RuleTypes, Reader.GetAttribute(u"type"));
        if (kind < 0) {
            Reader.SkipTag();
            return nullptr;
        }
        // The defaults mean "not given": a dxfId of -1 is no look, and a priority of 0 is not
        // written back by WriteRule.
        auto rule = TConditionalFormatRuleDXF::Create(
            kind, Reader.GetAttribute(u"id"), Reader.GetAttributeInt(u"dxfId", -1),
            Reader.GetAttributeInt(u"priority", 0), Reader.GetAttributeBool(u"stopIfTrue", false));
        rule->Operator = std::max(0, IndexOf(Operators, Reader.GetAttribute(u"operator")));
        rule->Bottom = Reader.GetAttributeBool(u"bottom", false);
        rule->Percent = Reader.GetAttributeBool(u"percent", false);
        rule->Rank = Reader.GetAttributeInt(u"rank", 0);
        // Not clamped here, unlike the operator: -1 stays for rules of other kinds and is turned
        // into 0 at the end only for a time period rule.
        rule->TimePeriod = IndexOf(TimePeriods, Reader.GetAttribute(u"timePeriod"));
        // The attribute has the opposite sense and defaults to true, so only aboveAverage="0"
        // makes a below-average rule.
        rule->BelowAverage = !Reader.GetAttributeBool(u"aboveAverage", true);
        rule->EqualAverage = Reader.GetAttributeBool(u"equalAverage", false);
        rule->StdDev = Reader.GetAttributeInt(u"stdDev", 0);
        const std::u16string text = Reader.GetAttribute(u"text");
        std::vector<std::u16string> formulas;
        // Children may be either form's; the checks on kind and X14 keep, for instance, a dataBar
        // element out of a rule of another type.
        Reader.ForEachChild([&] {
            const std::u16string& name = Reader.GetLocalName();
            if (name == u"formula" || name == u"f") {
                formulas.push_back(Reader.ReadElementText());
            } else if (name == u"dxf" && X14 && Dxfs) {
                // The extension form carries its look inline. It is added to the workbook's shared
                // table, where an equal record is reused, and the rule stores only the index, just
                // as a body rule does with dxfId.
                std::unique_ptr<TDXFRecord> dxf = ReadXlsxDxf(Reader);
                bool existed = false;
                rule->DxfIndex = Dxfs->AddUnique(dxf, existed);
            } else if (name == u"colorScale" && kind == K::ColorScale) {
                rule->ColorScale = std::make_unique<TConditionalFormatDefColorScaleDXF>();
                ReadValues(*rule->ColorScale->Values, rule->ColorScale->Colors.get(), nullptr);
            } else if (name == u"dataBar" && kind == K::DataBar) {
                auto bar = std::make_unique<TConditionalFormatDefDataBarDXF>();
                // These defaults have to agree with the values WriteRule leaves out, or a bar
                // would change when it is saved and loaded again.
                bar->MinLength = Reader.GetAttributeInt(u"minLength", 10);
                bar->MaxLength = Reader.GetAttributeInt(u"maxLength", 90);
                bar->ShowValue = Reader.GetAttributeBool(u"showValue", true);
                // The body form has no attributes for border, gradient, negative colors or axis,
                // so its bars get fixed values here: no border, a gradient, a separate negative
                // fill, the same negative border color and no axis.
                bar->Border = X14 && Reader.GetAttributeBool(u"border", false);
                bar->Gradient = !X14 || Reader.GetAttributeBool(u"gradient", true);
                bar->Direction = std::max(0, IndexOf(Directions, Reader.GetAttribute(u"direction")));
                bar->NegativeBarColorSameAsPositive =
                    X14 && Reader.GetAttributeBool(u"negativeBarColorSameAsPositive", false);
                bar->NegativeBarBorderColorSameAsPositive =
                    !X14 || Reader.GetAttributeBool(u"negativeBarBorderColorSameAsPositive", true);
                bar->AxisPosition = X14 ? std::max(0, IndexOf(AxisPositions, Reader.GetAttribute(u"axisPosition")))
                                        : TDataBarAxisPosition::None;
                // Visiting the children leaves the dataBar start tag, so the attributes above have
                // to be read before this call.
                ReadValues(*bar->Values, nullptr, bar->Colors.get());
                rule->DataBar = std::move(bar);
            } else if (name == u"iconSet" && kind == K::IconSet) {
                auto icons = std::make_unique<TConditionalFormatDefIconSetDXF>();
                const std::u16string set = Reader.GetAttribute(u"iconSet");
                // A missing attribute means 3TrafficLights1, number 4. An unknown name gives 0,
                // and WriteRule treats 0 like 4.
                icons->IconSet = set.empty() ? 4 : std::max(0, IndexOf(IconSets, set));
                icons->ShowValue = Reader.GetAttributeBool(u"showValue", true);
                icons->Reverse = Reader.GetAttributeBool(u"reverse", false);
                ReadValues(*icons->Values, nullptr, nullptr, icons.get());
                rule->IconSet = std::move(icons);
            } else if (name == u"extLst" && kind == K::DataBar) {
                // The id found here replaces the one taken from the rule's attribute. It is what
                // RegisterRuleIds later has to go by when the extension list brings the other half
                // of the bar.
                Reader.ForEachChild([&] {
                    if (Reader.GetLocalName() == u"ext" && Reader.GetAttribute(u"uri") == DataBarExtUri) {
                        Reader.ForEachChild([&] {
                            if (Reader.GetLocalName() == u"id")
                                rule->Id = Reader.ReadElementText();
                            else
                                Reader.SkipTag();
                        });
                    } else {
                        Reader.SkipTag();
                    }
                });
            } else {
                Reader.SkipTag();
            }
        });
        if (K::IsTextRule(kind) && X14 && formulas.size() > 1) {
            // The second formula is the text itself.
            rule->Formula1 = ParseConditionalFormula(Context, formulas[1], Row, Col, true, rule->Has3DRefs);
        } else if (K::IsTextRule(kind)) {
            // The body form gives the text as an attribute, so a temporary rule is built from it
            // and only its parsed formula is taken over. The test formula in the file is ignored,
            // because WriteRule builds it again. An extension rule with fewer than two formulas
            // also ends up here.
            rule->Formula1 = std::move(
                TConditionalFormatRuleDXF::CreateText(Context, kind, u"", -1, 0, false, text, Row, Col, true, true)
                    ->Formula1);
        } else if (kind == K::Expression || kind == K::CellIs || rule->IsValuesRule()) {
            // Other kinds, such as blanks, errors and time periods, drop their formula, since
            // WriteRule can rebuild it from the kind and the cell.
            if (!formulas.empty())
                rule->Formula1 = ParseConditionalFormula(Context, formulas[0], Row, Col, true, rule->Has3DRefs);
            if (kind == K::CellIs && formulas.size() > 1)
                rule->Formula2 = ParseConditionalFormula(Context, formulas[1], Row, Col, true, rule->Has3DRefs);
        }
        // A time period rule without a known period becomes "today", because WriteRule raises an
        // error for an index outside 0 to 9.
        if (kind == K::TimePeriod && rule->TimePeriod < 0) rule->TimePeriod = 0;
        return rule;
    }
};

// Joins the ranges with single spaces, the list form used by both the sqref attribute and the
// sqref element; an empty list gives an empty text.
std::u16string SqrefText(const TRangeValuesList& ranges) {
    std::u16string text;
    for (std::int32_t i = 0; i < ranges.GetCount(); ++i) {
        if (i > 0) text += u' ';
        text += XlsxRangeToText(ranges.GetRange(i).ToCellRange(false), false);
    }
    return text;
}

// Copying char by char into UTF-16 works because std::to_string of an integer gives only ASCII
// digits and perhaps a minus sign.
std::u16string ConditionalFormatsNumberText(std::int32_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Counterpart of ReadCfvo. Attributes have to be written before the f child, so the value of the
// extension form comes last.
void WriteCfvo(TOpenXmlWriter& w, const TConditionalFormatValueObjectDXF& v, const TCondFmtContext& context, bool x14) {
    std::int32_t type = v.ValueType;
    // The body form has no automatic limits, so autoMin is written there as min and autoMax as
    // max; the extension form keeps the real type.
    if (!x14 && type == TCfvoType::AutoMin) type = TCfvoType::Min;
    if (!x14 && type == TCfvoType::AutoMax) type = TCfvoType::Max;
    // Guards the table lookup below; a type outside the table raises an error instead of reading
    // past its end.
    if (type < 0 || type >= static_cast<std::int32_t>(CfvoTypes.size())) RaiseFileInvalid();
    w.WriteStartElementEx(u"cfvo", false);
    w.WriteAttribute(u"type", CfvoTypes[static_cast<std::size_t>(type)]);
    // Only these four types carry a value; the minimum, maximum and automatic types are complete
    // with their name alone.
    const bool hasValue = type == TCfvoType::Number || type == TCfvoType::Percent || type == TCfvoType::Formula ||
                          type == TCfvoType::Percentile;
    const std::u16string value = hasValue ? ConditionalFormulaText(v.ValueFormula.get(), context, 0, 0, true) : u"";
    if (hasValue && !x14) w.WriteAttribute(u"val", value);
    if (!v.GreaterOrEqual) w.WriteAttribute(u"gte", u"0");
    if (hasValue && x14) {
        w.WriteStartElementPrefix(u"f", u"xm", false);
        w.WriteText(value);
        w.WriteEndElement();
    }
    w.WriteEndElement();
}

void WriteColorElement(TOpenXmlWriter& w, std::u16string_view name, const TExcelColor& color) {
    w.WriteStartElementEx(name, false);
    WriteXlsxColor(w, color);
    w.WriteEndElement();
}

std::u16string NewRuleId() {
    return GuidToUpperBracedText(NewRandomGuid());
}

// One rule of a pass: the sheet body (x14 false) or the extension list.
void WriteRule(TOpenXmlWriter& w, TConditionalFormatRuleDXF& rule, const TCondFmtContext& context, std::int32_t row,
               std::int32_t col, bool x14, const TDXFRecordList* dxfs) {
    // The kind is used as an index into RuleTypes further down, so a bad one has to stop the write
    // here.
    if (rule.Kind < 0 || rule.Kind >= static_cast<std::int32_t>(RuleTypes.size())) RaiseFileInvalid();
    // The top left cell of the format as a relative reference, from zero-based row and col: row 4
    // and col 2 give C5. The generated formulas test this cell, and the reference shifts for the
    // other cells of the ranges.
    const std::u16string cell = TCellAddress::CreateAbs(row + 1, col + 1, false, false).CellRef();
    // True when the rule is also written in the sheet body. The extension form then omits what the
    // body already holds, namely the priority and a bar's fill color.
    const bool inMain = rule.BelongsToPart(false);
    // In the body pass a bar always gets a new id and stores it in the rule; the extension pass
    // reuses it when the bar is in the body too. Running the extension pass first, or twice around
    // another body pass, would break the link between the two.
    if (rule.Kind == K::DataBar) {
        // The two forms of a data bar are linked by the id.
        if (!x14 || !inMain) rule.Id = NewRuleId();
    } else if (x14) {
        // Rules of other kinds have no partner in the body, so their id only has to be unique and
        // is made anew on each write.
        rule.Id = NewRuleId();
    }
    // From here to the first child only attributes may be written. That is why each case below
    // writes its own attributes before it calls formula.
    w.WriteStartElementEx(u"cfRule", false);
    w.WriteAttribute(u"type", RuleTypes[static_cast<std::size_t>(rule.Kind)]);
    // Only the body form refers to the look by index; the extension form writes the look itself at
    // the end of the rule.
    if (!x14 && rule.DxfIndex >= 0) w.WriteAttributeInt(u"dxfId", rule.DxfIndex);
    if (rule.Priority != 0 && (!x14 || !inMain)) w.WriteAttributeInt(u"priority", rule.Priority);
    if (rule.StopIfTrue && !rule.IsValuesRule()) w.WriteAttribute(u"stopIfTrue", u"1");
    if (x14) w.WriteAttribute(u"id", rule.Id);
    // Writes a formula child in the form of the current pass. Their order matters, since Read
    // tells the first from the second only by position.
    auto formula = [&](const std::u16string& text) {
        if (x14) {
            w.WriteStartElementPrefix(u"f", u"xm", false);
            w.WriteText(text);
            w.WriteEndElement();
        } else {
            w.WriteElementString(u"formula", text);
        }
    };
    switch (rule.Kind) {
    case K::Expression:
        if (rule.Formula1) formula(rule.Formula1Text(context, row, col, true));
        break;
    case K::CellIs:
        if (rule.Operator > 0 && rule.Operator < static_cast<std::int32_t>(Operators.size()))
            w.WriteAttribute(u"operator", Operators[static_cast<std::size_t>(rule.Operator)]);
        if (rule.Formula1) formula(rule.Formula1Text(context, row, col, true));
        if (rule.Formula2) formula(rule.Formula2Text(context, row, col, true));
        break;
    case K::ColorScale:
        if (rule.Formula1) formula(rule.Formula1Text(context, row, col, true));
        w.WriteStartElementEx(u"colorScale", false);
        if (rule.ColorScale) {
            // All thresholds go before all colors. Read collects them in two separate lists, so
            // the first color belongs to the first threshold by position alone.
            for (std::int32_t i = 0; i < rule.ColorScale->Values->Count(); ++i)
                WriteCfvo(w, rule.ColorScale->Values->GetItem(i), context, x14);
            for (std::int32_t i = 0; i < rule.ColorScale->Colors->Count(); ++i)
                WriteColorElement(w, u"color", rule.ColorScale->Colors->GetItem(i));
        }
        w.WriteEndElement();
        break;
    case K::DataBar:
        // An attribute of the cfRule element, so it has to come before the formula below opens a
        // child.
        if (x14 && !rule.Formula1IsEmpty()) w.WriteAttribute(u"activePresent", u"1");
        if (rule.Formula1) formula(rule.Formula1Text(context, row, col, true));
        w.WriteStartElementEx(u"dataBar", false);
        if (rule.DataBar && !x14) {
            const auto& d = *rule.DataBar;
            if (d.MinLength != 0 || d.MaxLength != 100) {
                if (d.MinLength != 10) w.WriteAttributeInt(u"minLength", d.MinLength);
                if (d.MaxLength != 90) w.WriteAttributeInt(u"maxLength", d.MaxLength);
            }
            if (!d.ShowValue) w.WriteAttribute(u"showValue", u"0");
            for (std::int32_t i = 0; i < d.Values->Count(); ++i)
                WriteCfvo(w, d.Values->GetItem(i), context, false);
            // The body form has room for one color only; border, negative and axis colors are
            // written by the extension form.
            WriteColorElement(w, u"color", d.Colors->FillColor);
        } else if (rule.DataBar) {
            // Each attribute below is left out when it equals the default Read uses for the
            // extension form, so a missing attribute comes back as the same value. A direction or
            // axis position outside its table is left out as well.
            const auto& d = *rule.DataBar;
            if (d.MinLength != 10) w.WriteAttributeInt(u"minLength", d.MinLength);
            if (d.MaxLength != 90) w.WriteAttributeInt(u"maxLength", d.MaxLength);
            if (!d.ShowValue) w.WriteAttribute(u"showValue", u"0");
            if (d.Border) w.WriteAttribute(u"border", u"1");
            if (!d.Gradient) w.WriteAttribute(u"gradient", u"0");
            if (d.Direction > 0 && d.Direction < static_cast<std::int32_t>(Directions.size()))
                w.WriteAttribute(u"direction", Directions[static_cast<std::size_t>(d.Direction)]);
            if (d.NegativeBarColorSameAsPositive) w.WriteAttribute(u"negativeBarColorSameAsPositive", u"1");
            if (!d.NegativeBarBorderColorSameAsPositive)
                w.WriteAttribute(u"negativeBarBorderColorSameAsPositive", u"0");
            if (d.AxisPosition > 0 && d.AxisPosition < static_cast<std::int32_t>(AxisPositions.size()))
                w.WriteAttribute(u"axisPosition", AxisPositions[static_cast<std::size_t>(d.AxisPosition)]);
            for (std::int32_t i = 0; i < d.Values->Count(); ++i)
                WriteCfvo(w, d.Values->GetItem(i), context, true);
            // Left out when the bar is also in the sheet body, whose color element already gives
            // the fill.
            if (!inMain) WriteColorElement(w, u"fillColor", d.Colors->FillColor);
            if (d.Border) WriteColorElement(w, u"borderColor", d.Colors->BorderColor);
            if (!d.NegativeBarColorSameAsPositive)
                WriteColorElement(w, u"negativeFillColor", d.Colors->NegativeFillColor);
            // Needs both a border and a color of its own; otherwise the bar has no negative border
            // color to tell apart.
            if (!d.NegativeBarBorderColorSameAsPositive && d.Border)
                WriteColorElement(w, u"negativeBorderColor", d.Colors->NegativeBorderColor);
            if (d.AxisPosition != TDataBarAxisPosition::None) WriteColorElement(w, u"axisColor", d.Colors->AxisColor);
        }
        w.WriteEndElement();
        // The link to the rule's settings kept in the sheet's extension list.
        if (!x14 && !rule.Id.empty()) {
            // Placed after the closed dataBar element, as a child of the rule. The x14 prefix is
            // declared on the ext element because the id child uses it.
            w.WriteStartElementEx(u"extLst", false);
            w.WriteStartElementEx(u"ext", false);
            w.WriteAttributeFull(u"xmlns", u"", X14Ns, u"x14");
            w.WriteAttribute(u"uri", DataBarExtUri);
            w.WriteStartElementNs(u"id", u"x14", X14Ns, false);
            w.WriteText(rule.Id);
            w.WriteEndElement();
            w.WriteEndElement();
            w.WriteEndElement();
        }
        break;
    case K::IconSet:
        if (x14 && !rule.Formula1IsEmpty()) w.WriteAttribute(u"activePresent", u"1");
        if (rule.Formula1) formula(rule.Formula1Text(context, row, col, true));
        w.WriteStartElementEx(u"iconSet", false);
        if (rule.IconSet) {
            const auto& d = *rule.IconSet;
            // A set of 0 or outside the table falls back to 4, the default that is not written.
            // Set 9, for example, is written as 4Arrows.
            const std::int32_t set =
                d.IconSet >= 1 && d.IconSet < static_cast<std::int32_t>(IconSets.size()) ? d.IconSet : 4;
            if (set != 4) w.WriteAttribute(u"iconSet", IconSets[static_cast<std::size_t>(set)]);
            if (!d.ShowValue) w.WriteAttribute(u"showValue", u"0");
            if (d.Reverse) w.WriteAttribute(u"reverse", u"1");
            if (x14 && d.HasCustomIcons()) w.WriteAttribute(u"custom", u"1");
            for (std::int32_t i = 0; i < d.Values->Count(); ++i)
                WriteCfvo(w, d.Values->GetItem(i), context, x14);
            // The custom icons follow the thresholds and exist only in the extension form; a body
            // rule keeps just the named set.
            if (x14) {
                for (const TConditionalFormatCustomIconDef& icon : d.CustomIcons) {
                    w.WriteStartElementEx(u"cfIcon", false);
                    const std::int32_t s =
                        icon.IconSet >= 1 && icon.IconSet < static_cast<std::int32_t>(IconSets.size()) ? icon.IconSet
                                                                                                       : 0;
                    w.WriteAttribute(u"iconSet", s == 0 ? u"NoIcons" : IconSets[static_cast<std::size_t>(s)]);
                    w.WriteAttributeInt(u"iconId", icon.IconIndex);
                    w.WriteEndElement();
                }
            }
        }
        w.WriteEndElement();
        break;
    case K::TopN:
        if (rule.Percent) w.WriteAttribute(u"percent", u"1");
        if (rule.Bottom) w.WriteAttribute(u"bottom", u"1");
        // Written even when it is 0, unlike the two flags above, which default to false on
        // reading.
        w.WriteAttributeInt(u"rank", rule.Rank);
        break;
    case K::ContainsText:
    case K::NotContainsText:
    case K::BeginsWith:
    case K::EndsWith: {
        // For the second kind the operator's name, notContains, differs from the rule type's name,
        // notContainsText. Read does not depend on the operator here, as the kind alone says which
        // test is meant.
        static constexpr std::u16string_view ops[] = {u"containsText", u"notContains", u"beginsWith", u"endsWith"};
        // {0} stands for the text and {1} for the cell. Begins with "ab" on B3 becomes
        // LEFT(B3,LEN("ab"))="ab".
        static constexpr std::u16string_view patterns[] = {u"NOT(ISERROR(SEARCH({0},{1})))",
                                                           u"ISERROR(SEARCH({0},{1}))", u"LEFT({1},LEN({0}))={0}",
                                                           u"RIGHT({1},LEN({0}))={0}"};
        // Works only while the four text kinds are numbered one after the other in the order of
        // these two tables; ends with gives 3.
        const std::size_t k = static_cast<std::size_t>(rule.Kind - K::ContainsText);
        w.WriteAttribute(u"operator", ops[k]);
        std::u16string literal;
        // The attribute can hold only a plain string. When the text is some other formula the
        // attribute stays empty and the text is found only inside the formula.
        if (!x14) w.WriteAttributeEx(u"text", rule.IsSingleString(&literal) ? literal : u"", false);
        std::u16string t = rule.Formula1Text(context, row, col, true);
        // Without a text an empty string literal is used, so that the function calls in the
        // pattern keep their argument.
        if (t.empty()) t = u"\"\"";
        std::u16string built(patterns[k]);
        for (std::size_t at; (at = built.find(u"{0}")) != std::u16string::npos;)
            built.replace(at, 3, t);
        for (std::size_t at; (at = built.find(u"{1}")) != std::u16string::npos;)
            built.replace(at, 3, cell);
        formula(built);
        // The extension form has no text attribute, so the text follows as a second formula, which
        // is where Read looks for it.
        if (x14) formula(t);
        break;
    }
    case K::ContainsBlanks:
        // This case and the next three build their test from the top left cell alone; for C5 this
        // one gives LEN(TRIM(C5))=0.
        formula(u"LEN(TRIM(" + cell + u"))=0");
        break;
    case K::NotContainsBlanks:
        formula(u"LEN(TRIM(" + cell + u"))>0");
        break;
    case K::ContainsErrors:
        formula(u"ISERROR(" + cell + u")");
        break;
    case K::NotContainsErrors:
        formula(u"NOT(ISERROR(" + cell + u"))");
        break;
    case K::TimePeriod: {
        // The index is used for both the pattern table and TimePeriods, which have ten entries
        // each.
        if (rule.TimePeriod < 0 || rule.TimePeriod > 9) RaiseFileInvalid();
        // One pattern for each entry of TimePeriods, in the same order. The last three count weeks
        // from Sunday, as WEEKDAY gives 1 for it. On a Tuesday, WEEKDAY 3, this week runs from 2
        // days back to 4 ahead, last week from 9 to 3 days back, and next week from 5 to 11 days
        // ahead, so the weeks meet without gap or overlap.
        static constexpr std::u16string_view patterns[] = {
            u"FLOOR({c},1)=TODAY()",
            u"FLOOR({c},1)=TODAY()-1",
            u"FLOOR({c},1)=TODAY()+1",
            u"AND(TODAY()-FLOOR({c},1)<=6,FLOOR({c},1)<=TODAY())",
            u"AND(MONTH({c})=MONTH(TODAY()),YEAR({c})=YEAR(TODAY()))",
            u"AND(MONTH({c})=MONTH(EDATE(TODAY(),0-1)),YEAR({c})=YEAR(EDATE(TODAY(),0-1)))",
            u"AND(MONTH({c})=MONTH(EDATE(TODAY(),0+1)),YEAR({c})=YEAR(EDATE(TODAY(),0+1)))",
            u"AND(TODAY()-ROUNDDOWN({c},0)<=WEEKDAY(TODAY())-1,ROUNDDOWN({c},0)-TODAY()<=7-WEEKDAY(TODAY()))",
            u"AND(TODAY()-ROUNDDOWN({c},0)>=(WEEKDAY(TODAY())),TODAY()-ROUNDDOWN({c},0)<(WEEKDAY(TODAY())+7))",
            u"AND(ROUNDDOWN({c},0)-TODAY()>(7-WEEKDAY(TODAY())),ROUNDDOWN({c},0)-TODAY()<(15-WEEKDAY(TODAY())))"};
        w.WriteAttribute(u"timePeriod", TimePeriods[static_cast<std::size_t>(rule.TimePeriod)]);
        std::u16string built(patterns[rule.TimePeriod]);
        for (std::size_t at; (at = built.find(u"{c}")) != std::u16string::npos;)
            built.replace(at, 3, cell);
        formula(built);
        break;
    }
    case K::AboveAverage:
        // Written only for the values that differ from what Read assumes: above the average,
        // without equal values, and no standard deviation.
        if (rule.BelowAverage) w.WriteAttribute(u"aboveAverage", u"0");
        if (rule.EqualAverage) w.WriteAttribute(u"equalAverage", u"1");
        if (rule.StdDev != 0) w.WriteAttribute(u"stdDev", ConditionalFormatsNumberText(rule.StdDev));
        break;
    default:
        break;
    }
    // The extension form's look comes after the formulas and the kind's own element. The index is
    // checked first, so a rule with no look or with an index beyond the table is written without
    // one.
    if (x14 && dxfs && rule.DxfIndex >= 0 && rule.DxfIndex < dxfs->Count())
        WriteXlsxDxf(w, *dxfs->GetItem(rule.DxfIndex), u"x14");
    w.WriteEndElement();
}

// Formula texts of the file name every sheet, the own one included.
std::int32_t SheetIndexOf(TSheet&) {
    return 1;
}

// The extension list's conditional formats: rules read against A1, then made
// relative to their ranges once the ranges (which follow them) are known.
void ReadX14ConditionalFormattings(TOpenXmlReader& reader, TSheet& sheet, IFormulaWorkbook* workbook,
                                   std::int32_t sheetIndex) {
    // The list into which the rules are merged; the body formats of the same sheet should be in it
    // by now, with their ids registered.
    TConditionalFormatDXFList& list = TConditionalFormatDXFList::Of(sheet);
    TDXFRecordList* dxfs = sheet.Globals() ? &sheet.Globals()->GetDXF() : nullptr;
    reader.ForEachChild([&] {
        if (reader.GetLocalName() != u"conditionalFormatting") {
            reader.SkipTag();
            return;
        }
        const bool pivot = reader.GetAttributeBool(u"pivot", false);
        // Row and Col stay 0, because the ranges stand after the rules in the file and the real
        // base cell is not known yet.
        TRuleReader rules{reader, TCondFmtContext{workbook, sheetIndex, nullptr}};
        rules.X14 = true;
        rules.Dxfs = dxfs;
        TConditionalFormatRuleList read;
        auto ranges = TConditionalFormatDXF::NewRangeList();
        std::int32_t top = -1, left = -1;
        reader.ForEachChild([&] {
            const std::u16string& name = reader.GetLocalName();
            if (name == u"cfRule") {
                if (auto rule = rules.Read()) read.push_back(std::move(rule));
            } else if (name == u"sqref") {
                // Ranges that are invalid or turned around are passed over. Top and left collect
                // the smallest row and column of the rest, with -1 meaning that none has been
                // seen.
                for (const TXlsCellRange& r : ParseXlsxRangeList(reader.ReadElementText(), false)) {
                    if (!r.Valid || r.Top < 0 || r.Left < 0 || r.Top > r.Bottom || r.Left > r.Right) continue;
                    ranges->Add(TExcelRange::CreateFromCellRange(r, false));
                    top = top < 0 ? r.Top : std::min(top, r.Top);
                    left = left < 0 ? r.Left : std::min(left, r.Left);
                }
            } else {
                reader.SkipTag();
            }
        });
        // Leaves only the handler for this element; the next conditionalFormatting is still read.
        if (read.empty() || ranges->GetCount() == 0) return;
        // Moves the base from A1 to the top left of the ranges. For a range starting at C5 the
        // shift is -4 rows and -2 columns, so a reference to C5, read as 4 down and 2 right of A1,
        // becomes the cell itself.
        for (auto& rule : read)
            rule->OffsetRelativeRefs(-top, -left);
        list.MergeExtensionRules(pivot, std::move(read), std::move(ranges));
    });
}

} // namespace

// Reads one conditionalFormatting element of the sheet body. Here the ranges are an attribute and
// so known before the rules, which lets formulas be parsed against the right base cell at once. It
// has to run before ReadXlsxSheetExtLst, which needs the ids registered here.
void ReadXlsxConditionalFormatting(TOpenXmlReader& reader, TSheet& sheet, IFormulaWorkbook* workbook,
                                   std::int32_t sheetIndex, bool recovering) {
    const bool pivot = reader.GetAttributeBool(u"pivot", false);
    const std::vector<TXlsCellRange> sqref = reader.GetAttributeRangeList(u"sqref", false);
    auto ranges = TConditionalFormatDXF::NewRangeList();
    TRuleReader rules{reader, TCondFmtContext{workbook, sheetIndex, nullptr}};
    bool first = true;
    for (const TXlsCellRange& r : sqref) {
        if (!r.Valid || r.Top < 0 || r.Left < 0 || r.Top > r.Bottom || r.Left > r.Right) continue;
        ranges->Add(TExcelRange::CreateFromCellRange(r, false));
        // The base is the corner of the box around all ranges and need not lie in one of them:
        // C5:C9 with A7:A8 gives row 4 and column 0, which is A5.
        rules.Row = first ? r.Top : std::min(rules.Row, r.Top);
        rules.Col = first ? r.Left : std::min(rules.Col, r.Left);
        first = false;
    }
    TConditionalFormatRuleList read;
    reader.ForEachChild([&] {
        if (reader.GetLocalName() == u"cfRule") {
            // The rule's formulas are parsed once its element was read whole: the reader stays in step.
            try {
                if (auto rule = rules.Read()) read.push_back(std::move(rule));
            } catch (const Exception& e) {
                // Without recovering, the first bad rule ends the read. With it, only that rule is
                // dropped and traced, and the others of the element are kept.
                if (!recovering) throw;
                TraceDropped(u"conditional format", reader.CurrentPartName(), e);
            }
        } else {
            reader.SkipTag();
        }
    });
    // Checked after the children, so the reader is past the element even when there is nothing to
    // store.
    if (read.empty() || ranges->GetCount() == 0) return;
    TConditionalFormatDXFList& list = TConditionalFormatDXFList::Of(sheet);
    // Kept until the extension list has been read (ReadXlsxSheetExtLst).
    list.RegisterRuleIds(read);
    // Has to follow the registration of the ids, because the move takes the rules out of read.
    list.AddFromRules(pivot, std::move(read), std::move(ranges));
}

// Sends each ext entry of the sheet to its handler by uri and adds the entries it does not handle
// to kept as raw XML, for WriteXlsxSheetExtLst to put back. Call it after the sheet's body formats
// were read; on return or on an exception the registered rule ids are released, so later merges
// could not find them.
void ReadXlsxSheetExtLst(TOpenXmlReader& reader, TSheet& sheet, IFormulaWorkbook* workbook, std::int32_t sheetIndex,
                         std::unique_ptr<TFutureStorage>& kept) {
    TConditionalFormatDXFList* list = &TConditionalFormatDXFList::Of(sheet);
    try {
        reader.ForEachChild([&] {
            if (reader.GetLocalName() != u"ext") {
                reader.SkipTag();
                return;
            }
            const std::u16string uri = reader.GetAttribute(u"uri");
            if (uri == CfExtUri) {
                reader.ForEachChild([&] {
                    if (reader.GetLocalName() == u"conditionalFormattings")
                        ReadX14ConditionalFormattings(reader, sheet, workbook, sheetIndex);
                    else
                        reader.SkipTag();
                });
            } else if (uri == DvExtUri) {
                // The whole element is taken as text first, because it has to be stored unchanged
                // when the handler returns false; by then the reader has already moved on.
                std::u16string xml = reader.ReadOuterXml();
                if (!ReadXlsxDataValidationsExtension(xml, sheet, workbook, sheetIndex))
                    AddToFutureStorage(kept, CreateFutureStorageRecord(xml));
            } else {
                AddToFutureStorage(kept, CreateFutureStorageRecord(reader.ReadOuterXml()));
            }
        });
    } catch (...) {
        // The ids are needed only during this read, so they are dropped on failure too before the
        // exception goes on to the caller.
        list->ReleaseRuleIds();
        throw;
    }
    list->ReleaseRuleIds();
}

// Drops the registered ids without reading an extension list. Find may give null, and a sheet with
// no formats is then left as it is.
void ReleaseXlsxConditionalFormatIds(TSheet& sheet) {
    if (TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(sheet)) list->ReleaseRuleIds();
}

// The body pass. It has to precede WriteXlsxSheetExtLst for the same sheet, since it gives the
// data bars the ids that the extension list repeats.
void WriteXlsxConditionalFormats(TOpenXmlWriter& writer, TSheet& sheet, IFormulaWorkbook* workbook) {
    WriteXlsxConditionalFormatPass(writer, sheet, workbook, false);
}

// Writes the formats that have at least one rule for the chosen part, and of those only the
// matching rules. Although it writes a file it also changes the sheet, because WriteRule stores
// new ids in the rules.
void WriteXlsxConditionalFormatPass(TOpenXmlWriter& writer, TSheet& sheet, IFormulaWorkbook* workbook, bool x14) {
    TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(sheet);
    if (!list) return;
    TCondFmtContext context{workbook, SheetIndexOf(sheet), nullptr};
    context.FileOutput = true;
    const TDXFRecordList* dxfs = sheet.Globals() ? &sheet.Globals()->GetDXF() : nullptr;
    for (std::int32_t i = 0; i < list->Count(); ++i) {
        // Keeps out a conditionalFormatting element with no rule inside; the next check does the
        // same for a format with no ranges.
        if (!list->FormatHasRuleForPart(i, x14)) continue;
        TConditionalFormatDXF& format = list->GetItem(i);
        if (format.Ranges->GetCount() == 0) continue;
        writer.WriteStartElementEx(u"conditionalFormatting", false);
        // Declares the prefix used by the f and sqref children below this element.
        if (x14) writer.WriteAttributeFull(u"xmlns", u"", XmNs, u"xm");
        if (format.Pivot) writer.WriteAttribute(u"pivot", u"1");
        if (!x14) writer.WriteAttribute(u"sqref", SqrefText(*format.Ranges));
        for (auto& rule : format.Rules)
            if (rule->BelongsToPart(x14))
                WriteRule(writer, *rule, context, format.Bounds.FirstRow, format.Bounds.FirstCol, x14, dxfs);
        if (x14) {
            // In the extension form the ranges are a child after the rules, which is why
            // ReadX14ConditionalFormattings has to shift its formulas afterwards.
            writer.WriteStartElementPrefix(u"sqref", u"xm", false);
            writer.WriteText(SqrefText(*format.Ranges));
            writer.WriteEndElement();
        }
        writer.WriteEndElement();
    }
}

// Writes the sheet's extension list from four sources in a fixed order: conditional formats, data
// validations, what the linked callback writes, and the kept raw entries. Both kept and linked may
// be null.
void WriteXlsxSheetExtLst(TOpenXmlWriter& writer, TSheet& sheet, IFormulaWorkbook* workbook, const TFutureStorage* kept,
                          const std::function<void()>* linked) {
    const TConditionalFormatDXFList* list = TConditionalFormatDXFList::Find(sheet);
    const bool cf = list && list->HasExtensionRules();
    const bool dv = XlsxDataValidationsNeedExtension(sheet);
    // Points into kept without copying, so kept must not change until the last loop has run.
    std::vector<const std::u16string*> others;
    // Takes only ext elements that do not link to related parts; their text goes out unchanged.
    if (kept)
        for (std::size_t i = 0; i < kept->Count(); ++i)
            if (KeptElementName(kept->Item(i).Xml) == u"ext" && !LinksRelatedParts(kept->Item(i).Xml))
                others.push_back(&kept->Item(i).Xml);
    // Avoids an empty extLst element. A callback that is given opens the list even if it then
    // writes nothing.
    if (!cf && !dv && !linked && others.empty()) return;
    writer.WriteStartElementEx(u"extLst", false);
    const std::u16string prefix = writer.DefaultPrefix();
    // Wraps one entry. The default prefix is x14 only while body runs, so the shared rule writer
    // produces x14 elements there, and it is set back before the ext element is closed.
    auto ext = [&](std::u16string_view uri, auto&& body) {
        writer.WriteStartElementEx(u"ext", false);
        writer.WriteAttributeFull(u"xmlns", u"", X14Ns, u"x14");
        writer.WriteAttribute(u"uri", uri);
        writer.SetDefaultPrefix(u"x14");
        body();
        writer.SetDefaultPrefix(prefix);
        writer.WriteEndElement();
    };
    if (cf)
        ext(CfExtUri, [&] {
            writer.WriteStartElementEx(u"conditionalFormattings", false);
            WriteXlsxConditionalFormatPass(writer, sheet, workbook, true);
            writer.WriteEndElement();
        });
    if (dv) ext(DvExtUri, [&] { WriteXlsxDataValidations(writer, sheet, workbook, SheetIndexOf(sheet), true); });
    // Runs while extLst is open and the default prefix is restored, so the callback has to write
    // complete ext elements of its own.
    if (linked) (*linked)();
    for (const std::u16string* xml : others)
        writer.WriteRaw(*xml);
    writer.WriteEndElement();
}

} // namespace sorvelin::engine
