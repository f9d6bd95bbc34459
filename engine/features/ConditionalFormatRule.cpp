/*
 * Builds, copies and rewrites the rules of conditional formats: their one or two formulas, and the
 * thresholds and colours behind data bars, icon sets and colour scales. Formula text is parsed
 * once into token lists, and while parsing, a flag records whether it reaches other sheets. That
 * flag, together with the rule's kind and content, later decides whether the rule is stored in the
 * main list, the extension list or both. When cells are inserted or moved, names deleted or
 * references shifted, a single walk visits the rule's formulas and its thresholds' formulas alike.
 * Cloning with a sheet info also maps the differential format index for the destination.
 */
#include "engine/foundation/ConditionalFormatRule.h"

#include <vector>

#include "engine/formats/DXFRecord.h"
#include "engine/formulas/BaseFunctionToken.h"
#include "engine/formulas/DataToken.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/BaseParsedToken.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/SheetInfo.h"
#include "engine/model/WorkbookGlobals.h"

namespace sorvelin::engine {

namespace {

// Two absent formulas count as equal and an absent one never equals a present one; otherwise the
// tokens decide, not the text.
bool SameFormula(const TParsedTokenList* a, const TParsedTokenList* b) {
    if (!a || !b) return !a && !b;
    return a->SameTokens(b);
}

// A token error of the arrangers becomes the conditional-format message.
template <typename F> void ArrangeGuarded(F&& f) {
    // Wraps a whole walk over a rule's formulas, so the first token that cannot be adjusted ends
    // the walk.
    try {
        f();
    } catch (const EDevuRerException& e) {
        // Other errors are rethrown unchanged with a bare throw, which keeps the original
        // exception object.
        if (e.Error() != TEngineError::TokenNotAdjusted) throw;
        Raise(TEngineError::ConditionalFormatToken, {static_cast<std::int32_t>(e.Token())});
    }
}

} // namespace

// The ranges depend on the numbering of the icon sets: 4 gives 3 icons, 13 gives 4, 17 gives 5,
// and 18 and 19 go back to 3. Values outside 1 to 20 give 0, so callers can get a count of zero
// for a set without fixed icons.
std::int32_t TCondFmtIconSet::IconCount(std::int32_t iconSet) {
    if (iconSet >= 1 && iconSet <= 8) return 3;
    if (iconSet >= 9 && iconSet <= 13) return 4;
    if (iconSet >= 14 && iconSet <= 17) return 5;
    if (iconSet == 18 || iconSet == 19) return 3;
    if (iconSet == 20) return 5;
    return 0;
}

// ---- colours ----

std::int32_t TConditionalFormatColorList::Add(const TExcelColor& color) {
    // The returned index is the position of the new colour, so the first one added gets 0.
    FItems.push_back(color);
    return Count() - 1;
}

// Returns a copy, so changing the result leaves the list as it was. A negative index is rejected
// before the cast to an unsigned type, where it would turn into a huge position.
TExcelColor TConditionalFormatColorList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return FItems[static_cast<std::size_t>(index)];
}

bool TConditionalFormatColorList::Equals(const TConditionalFormatColorList& other) const {
    return FItems == other.FItems;
}

// ---- formulas ----

// Whether a rule's formula reaches other sheets, which only the extension list may hold: a 3-D
// reference, or an external name other than the one an add-in function is called through
// (EDATE, NETWORKDAYS and the like stay in the main list, where every reader finds them).
bool CondFmtRefersToSheets(TParsedTokenList& tokens) {
    // One flag per token, set for external names that merely name a called function. The first
    // pass fills it and the second pass reads it, because a name token comes before its call and
    // cannot be judged when it is first met.
    std::vector<bool> functionName(static_cast<std::size_t>(tokens.Count()), false);
    // The skipping below moves the list's own read position, so it is saved here and put back once
    // the first pass is done.
    const std::int32_t saved = tokens.GetPosition();
    for (std::int32_t i = 0; i < tokens.Count(); ++i) {
        const auto* call = dynamic_cast<const TUserDefinedToken*>(tokens.GetToken(i));
        // ArgCount includes the function's name, so a call with fewer than one argument has no
        // name to find.
        if (!call || call->ArgCount() < 1) continue;
        // The arguments lie before the call, the function's name first.
        tokens.SetPosition(i);
        bool whole = true;
        // Each skip steps back over one complete argument, however many tokens it has. Starting at
        // 1 leaves out the name, which is the last one reached going backwards.
        for (std::int32_t k = 1; k < call->ArgCount() && whole; ++k)
            whole = tokens.SkipNext();
        // For a call at index 3 with ArgCount 3 and tokens name, A1, 1, call, the two skips move
        // the position from 3 to 1, so the name is at 0. If a skip failed, the position is
        // unreliable and nothing is marked.
        const std::int32_t name = tokens.GetPosition() - 1;
        if (whole && name >= 0 && tokens.GetToken(name)->GetBaseId() == 0x39)
            functionName[static_cast<std::size_t>(name)] = true;
    }
    tokens.SetPosition(saved);
    for (std::int32_t i = 0; i < tokens.Count(); ++i) {
        const std::int32_t id = tokens.GetToken(i)->GetBaseId();
        // A single hit is enough. An external name counts only when the first pass did not mark
        // it, so the same id can give different answers at different positions.
        if (id == 0x3A || id == 0x3B || (id == 0x39 && !functionName[static_cast<std::size_t>(i)])) return true;
    }
    return false;
}

// Parses text relative to the cell at row and col and returns null for empty text, which is how an
// absent formula is represented. has3DRefs is only ever raised, never cleared, so a caller can
// pass the same flag for several formulas and must start it at false.
std::unique_ptr<TParsedTokenList> ParseConditionalFormula(const TCondFmtContext& context, const std::u16string& text,
                                                          std::int32_t row, std::int32_t col, bool addEquals,
                                                          bool& has3DRefs) {
    if (text.empty()) return nullptr;
    // With addEquals, text such as A1>5 is parsed as =A1>5; without it, the text must already have
    // the form the parser expects.
    auto parser = TFormulaConvertTextToInternal::CreateRelative(context.Workbook, addEquals ? u"=" + text : text, true,
                                                                context.Sheet, true);
    // The start cell and the options have to be set before Parse runs, and the tokens can be taken
    // out only afterwards.
    parser->SetStartCell(row, col);
    if (addEquals) parser->SetLoading(nullptr);
    parser->SetExternSheetOption();
    parser->Parse();
    std::unique_ptr<TParsedTokenList> tokens = parser->ExtractTokens();
    if (CondFmtRefersToSheets(*tokens)) has3DRefs = true;
    return tokens;
}

// The inverse of parsing: row and col should be the cell the formula is relative to, or relative
// references come out shifted. An absent formula gives an empty string.
std::u16string ConditionalFormulaText(const TParsedTokenList* formula, const TCondFmtContext& context, std::int32_t row,
                                      std::int32_t col, bool omitEquals) {
    if (!formula) return {};
    return TFormulaConvertInternalToText::AsString(*formula, row, col, context.Cells, context.Workbook,
                                                   MaxStringLength(), context.FileOutput, false, false, omitEquals, 0);
}

// ---- thresholds ----

TConditionalFormatValueObjectDXF::TConditionalFormatValueObjectDXF() = default;
// Defined here, where the token list type is complete, because destroying the owned formula needs
// its full definition.
TConditionalFormatValueObjectDXF::~TConditionalFormatValueObjectDXF() = default;

std::unique_ptr<TConditionalFormatValueObjectDXF>
TConditionalFormatValueObjectDXF::CreateFrom(bool greaterOrEqual, std::int32_t valueType,
                                             std::unique_ptr<TParsedTokenList> formula, bool has3DRefs) {
    auto result = std::make_unique<TConditionalFormatValueObjectDXF>();
    result->GreaterOrEqual = greaterOrEqual;
    result->ValueType = valueType;
    result->ValueFormula = std::move(formula);
    result->Has3DRefs = has3DRefs;
    return result;
}

std::unique_ptr<TConditionalFormatValueObjectDXF>
TConditionalFormatValueObjectDXF::CreateFromText(const TCondFmtContext& context, bool greaterOrEqual,
                                                 std::int32_t valueType, const std::u16string& text, std::int32_t row,
                                                 std::int32_t col, bool addEquals) {
    // Starts without a formula, so empty text leaves a threshold that has only its type and
    // comparison.
    auto result = CreateFrom(greaterOrEqual, valueType, nullptr, false);
    result->SetFormulaText(context, text, row, col, addEquals);
    return result;
}

void TConditionalFormatValueObjectDXF::SetFormulaText(const TCondFmtContext& context, const std::u16string& text,
                                                      std::int32_t row, std::int32_t col, bool addEquals) {
    // Empty text keeps the current formula and its flag; it does not clear them.
    if (text.empty()) return;
    // A fresh local flag is used because parsing never lowers it: replacing a formula that reaches
    // another sheet with a plain one must bring Has3DRefs back to false.
    bool has3D = false;
    ValueFormula = ParseConditionalFormula(context, text, row, col, addEquals, has3D);
    Has3DRefs = has3D;
}

std::u16string TConditionalFormatValueObjectDXF::FormulaText(const TCondFmtContext& context, bool omitEquals) const {
    // Thresholds are written relative to the first cell, row 0 and column 0, whatever cell was
    // used to parse them.
    return ConditionalFormulaText(ValueFormula.get(), context, 0, 0, omitEquals);
}

std::unique_ptr<TConditionalFormatValueObjectDXF>
TConditionalFormatValueObjectDXF::Clone(const TSheetInfo* sheetInfo) const {
    // Has3DRefs is copied rather than worked out again from the copied formula.
    return CreateFrom(GreaterOrEqual, ValueType, CopyFormulaFor(ValueFormula.get(), sheetInfo), Has3DRefs);
}

// Has3DRefs is not compared, so it cannot make two thresholds differ.
bool TConditionalFormatValueObjectDXF::Equals(const TConditionalFormatValueObjectDXF& other) const {
    return GreaterOrEqual == other.GreaterOrEqual && ValueType == other.ValueType &&
           SameFormula(ValueFormula.get(), other.ValueFormula.get());
}

TConditionalFormatValueListDXF::TConditionalFormatValueListDXF() {
    // Only avoids regrowth for short lists; longer ones are still accepted.
    FItems.reserve(4);
}
TConditionalFormatValueListDXF::~TConditionalFormatValueListDXF() = default;

void TConditionalFormatValueListDXF::Add(std::unique_ptr<TConditionalFormatValueObjectDXF> item) {
    // Null items are dropped, which keeps the list free of null pointers. The other methods
    // dereference items without checking and depend on this.
    if (item) FItems.push_back(std::move(item));
}

// The list is const but the item is not: the reference allows a threshold to be changed in place,
// and it stays valid only while the list owns that item.
TConditionalFormatValueObjectDXF& TConditionalFormatValueListDXF::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FItems[static_cast<std::size_t>(index)];
}

std::unique_ptr<TConditionalFormatValueListDXF>
TConditionalFormatValueListDXF::Clone(const TSheetInfo* sheetInfo) const {
    auto result = std::make_unique<TConditionalFormatValueListDXF>();
    for (const auto& item : FItems)
        result->Add(item->Clone(sheetInfo));
    return result;
}

void TConditionalFormatValueListDXF::MoveFrom(TConditionalFormatValueListDXF* other) {
    // Moving a list onto itself would empty it through the clear below, so that case returns
    // early, as does a null source.
    if (!other || other == this) return;
    FItems = std::move(other->FItems);
    // A moved-from vector is only guaranteed to be valid, not empty, so it is cleared explicitly.
    other->FItems.clear();
}

// Order matters: the same thresholds in a different sequence are not equal.
bool TConditionalFormatValueListDXF::Equals(const TConditionalFormatValueListDXF& other) const {
    if (Count() != other.Count()) return false;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (!FItems[i]->Equals(*other.FItems[i])) return false;
    return true;
}

bool TConditionalFormatValueListDXF::Any3DRefs() const {
    for (const auto& item : FItems)
        if (item->Has3DRefs) return true;
    return false;
}

// ---- definitions ----

std::unique_ptr<TConditionalFormatDefDataBarDXF>
TConditionalFormatDefDataBarDXF::Clone(const TSheetInfo* sheetInfo) const {
    // Values and Colors are dereferenced unchecked here, so both must be set on the source. The
    // remaining fields are copied one by one, and a new field has to be added here or copies will
    // keep its default.
    auto result = std::make_unique<TConditionalFormatDefDataBarDXF>();
    result->Values = Values->Clone(sheetInfo);
    result->Colors = Colors->Clone();
    result->MaxLength = MaxLength;
    result->MinLength = MinLength;
    result->ShowValue = ShowValue;
    result->Border = Border;
    result->Gradient = Gradient;
    result->Direction = Direction;
    result->NegativeBarColorSameAsPositive = NegativeBarColorSameAsPositive;
    result->NegativeBarBorderColorSameAsPositive = NegativeBarBorderColorSameAsPositive;
    result->AxisPosition = AxisPosition;
    return result;
}

std::unique_ptr<TConditionalFormatDefIconSetDXF>
TConditionalFormatDefIconSetDXF::Clone(const TSheetInfo* sheetInfo) const {
    auto result = std::make_unique<TConditionalFormatDefIconSetDXF>();
    result->Values = Values->Clone(sheetInfo);
    result->IconSet = IconSet;
    // The custom icons travel with the set, since they count towards whether the rule needs the
    // extension list.
    result->CustomIcons = CustomIcons;
    result->Reverse = Reverse;
    result->ShowValue = ShowValue;
    return result;
}

std::unique_ptr<TConditionalFormatDefColorScaleDXF>
TConditionalFormatDefColorScaleDXF::Clone(const TSheetInfo* sheetInfo) const {
    auto result = std::make_unique<TConditionalFormatDefColorScaleDXF>();
    result->Values = Values->Clone(sheetInfo);
    result->Colors = Colors->Clone();
    return result;
}

// ---- rule ----

TConditionalFormatRuleDXF::TConditionalFormatRuleDXF() = default;
TConditionalFormatRuleDXF::~TConditionalFormatRuleDXF() = default;

// Sets only what all kinds share. The other factories build on it and add formulas or an operator;
// data bars, icon sets and colour scales have to be attached afterwards.
std::unique_ptr<TConditionalFormatRuleDXF> TConditionalFormatRuleDXF::Create(std::int32_t kind, std::u16string id,
                                                                             std::int32_t dxfIndex,
                                                                             std::int32_t priority, bool stopIfTrue) {
    auto rule = std::make_unique<TConditionalFormatRuleDXF>();
    rule->Kind = kind;
    rule->Id = std::move(id);
    rule->DxfIndex = dxfIndex;
    rule->Priority = priority;
    rule->StopIfTrue = stopIfTrue;
    return rule;
}

std::unique_ptr<TConditionalFormatRuleDXF>
TConditionalFormatRuleDXF::CreateWithFormulas(const TCondFmtContext& context, std::int32_t kind, std::u16string id,
                                              std::int32_t dxfIndex, std::int32_t priority, bool stopIfTrue,
                                              const std::u16string& formula1Text, const std::u16string& formula2Text,
                                              std::int32_t row, std::int32_t col, bool addEquals) {
    auto rule = Create(kind, std::move(id), dxfIndex, priority, stopIfTrue);
    // Both calls pass the same flag: if the first formula reaches another sheet and the second is
    // a plain 5, the rule stays marked.
    rule->Formula1 = ParseConditionalFormula(context, formula1Text, row, col, addEquals, rule->Has3DRefs);
    rule->Formula2 = ParseConditionalFormula(context, formula2Text, row, col, addEquals, rule->Has3DRefs);
    return rule;
}

std::unique_ptr<TConditionalFormatRuleDXF>
TConditionalFormatRuleDXF::CreateCellIs(const TCondFmtContext& context, std::u16string id, std::int32_t dxfIndex,
                                        std::int32_t priority, bool stopIfTrue, std::int32_t op,
                                        const std::u16string& formula1Text, const std::u16string& formula2Text,
                                        std::int32_t row, std::int32_t col, bool addEquals) {
    auto rule = CreateWithFormulas(context, TConditionalFormatKind::CellIs, std::move(id), dxfIndex, priority,
                                   stopIfTrue, formula1Text, formula2Text, row, col, addEquals);
    rule->Operator = op;
    return rule;
}

// A literal is stored as it stands, while other text is parsed as a formula. IsSingleString later
// recognises the literal by its single string token.
std::unique_ptr<TConditionalFormatRuleDXF> TConditionalFormatRuleDXF::CreateText(
    const TCondFmtContext& context, std::int32_t kind, std::u16string id, std::int32_t dxfIndex, std::int32_t priority,
    bool stopIfTrue, const std::u16string& text, std::int32_t row, std::int32_t col, bool addEquals, bool isLiteral) {
    auto rule = Create(kind, std::move(id), dxfIndex, priority, stopIfTrue);
    if (isLiteral) {
        std::vector<TTokenPtr> tokens;
        // Ownership of the token passes to the list's pointer type, and no parsing takes place, so
        // a literal =A1 stays text and never raises Has3DRefs.
        tokens.emplace_back(std::make_unique<TStrDataToken>(text, false, u"").release());
        rule->Formula1 = std::make_unique<TParsedTokenList>(std::move(tokens));
    } else {
        rule->Formula1 = ParseConditionalFormula(context, text, row, col, addEquals, rule->Has3DRefs);
    }
    return rule;
}

// Makes a deep copy with formulas of its own. With a null sheetInfo the format index is kept,
// which suits a copy that uses the same differential formats.
std::unique_ptr<TConditionalFormatRuleDXF> TConditionalFormatRuleDXF::Clone(const TSheetInfo* sheetInfo) const {
    // The copy gets an empty Id, so it does not share the identifier of its source.
    auto copy = Create(Kind, u"", DxfIndex, Priority, StopIfTrue);
    copy->Has3DRefs = Has3DRefs;
    // Normally just one of the three definitions is present, but each is tested on its own, so
    // absent ones stay null in the copy.
    if (DataBar) copy->DataBar = DataBar->Clone(sheetInfo);
    if (IconSet) copy->IconSet = IconSet->Clone(sheetInfo);
    if (ColorScale) copy->ColorScale = ColorScale->Clone(sheetInfo);
    copy->Formula1 = CopyFormulaFor(Formula1.get(), sheetInfo);
    copy->Formula2 = CopyFormulaFor(Formula2.get(), sheetInfo);
    copy->Operator = Operator;
    copy->Bottom = Bottom;
    copy->Percent = Percent;
    copy->Rank = Rank;
    copy->TimePeriod = TimePeriod;
    copy->BelowAverage = BelowAverage;
    copy->EqualAverage = EqualAverage;
    copy->StdDev = StdDev;
    // Across workbooks the look is copied into the destination's differential formats.
    if (sheetInfo) copy->DxfIndex = MapDxfIndex(sheetInfo, DxfIndex);
    return copy;
}

std::u16string TConditionalFormatRuleDXF::Formula1Text(const TCondFmtContext& context, std::int32_t row,
                                                       std::int32_t col, bool omitEquals) const {
    return ConditionalFormulaText(Formula1.get(), context, row, col, omitEquals);
}

std::u16string TConditionalFormatRuleDXF::Formula2Text(const TCondFmtContext& context, std::int32_t row,
                                                       std::int32_t col, bool omitEquals) const {
    return ConditionalFormulaText(Formula2.get(), context, row, col, omitEquals);
}

// True only when the first formula is exactly one string token; a string joined to something else
// fails. The text is written only on success, and passing null just asks the question.
bool TConditionalFormatRuleDXF::IsSingleString(std::u16string* text) const {
    if (!Formula1 || Formula1->Count() != 1) return false;
    const auto* token = dynamic_cast<const TStrDataToken*>(Formula1->GetToken(0));
    if (!token) return false;
    if (text) *text = token->GetText();
    return true;
}

std::u16string TConditionalFormatRuleDXF::TextRuleText(const TCondFmtContext& context, std::int32_t row,
                                                       std::int32_t col, bool omitEquals) const {
    std::u16string text;
    // A literal is returned bare, without quotes. Empty text and text starting with = go through
    // the formula writer instead, because bare they would read as no text or as a formula.
    if (IsSingleString(&text) && !text.empty() && text[0] != u'=') return text;
    return Formula1Text(context, row, col, omitEquals);
}

bool TConditionalFormatRuleDXF::Formula1IsEmpty() const {
    // An absent formula and a token list without tokens are treated alike.
    return !Formula1 || Formula1->Count() == 0;
}

bool TConditionalFormatRuleDXF::Formula2IsEmpty() const {
    return !Formula2 || Formula2->Count() == 0;
}

bool TConditionalFormatRuleDXF::IsValuesRule() const {
    return Kind == TConditionalFormatKind::ColorScale || Kind == TConditionalFormatKind::DataBar ||
           Kind == TConditionalFormatKind::IconSet;
}

bool TConditionalFormatRuleDXF::IsValueDependent() const {
    if (Kind == TConditionalFormatKind::Expression || Kind == TConditionalFormatKind::CellIs) return false;
    // Relies on the text and date kinds being numbered in one unbroken run from ContainsText to
    // TimePeriod; a kind inserted into that run is classed with them.
    if (Kind >= TConditionalFormatKind::ContainsText && Kind <= TConditionalFormatKind::TimePeriod) return false;
    // Kinds not listed above count as value dependent, including any added later.
    return true;
}

// Looks at whichever definitions are present, whatever the Kind says. Has3DRefs on the rule covers
// only its own two formulas, so both checks are needed for the full answer.
bool TConditionalFormatRuleDXF::AnyThreshold3DRefs() const {
    if (DataBar && DataBar->Values->Any3DRefs()) return true;
    if (IconSet && IconSet->Values->Any3DRefs()) return true;
    if (ColorScale && ColorScale->Values->Any3DRefs()) return true;
    return false;
}

// Answers for the rule as a whole: a reference to another sheet in its own formulas settles it at
// once, and otherwise the kind decides. For data bars the answer is always yes, but BelongsToPart
// may place them in the main list as well.
bool TConditionalFormatRuleDXF::NeedsExtension() const {
    if (Has3DRefs) return true;
    switch (Kind) {
    case TConditionalFormatKind::ColorScale:
        // A colour scale has no other reason to leave the main list than a threshold on another
        // sheet.
        return ColorScale && ColorScale->Values->Any3DRefs();
    case TConditionalFormatKind::DataBar:
        return true;
    case TConditionalFormatKind::IconSet:
        // Without a definition there is nothing that would call for the extension.
        if (!IconSet) return false;
        return IconSet->Values->Any3DRefs() || IconSet->HasCustomIcons() || IconSet->IconSet == TCondFmtIconSet::None ||
               IconSet->IconSet >= TCondFmtIconSet::ThreeTriangles;
    default:
        break;
    }
    // A text rule stays in the main list only when it holds a plain literal. The literal abc
    // stays, while =abc or a real formula moves to the extension; an empty literal also stays.
    if (TConditionalFormatKind::IsTextRule(Kind) && Formula1) {
        std::u16string text;
        if (!IsSingleString(&text)) return true;
        return !text.empty() && text[0] == u'=';
    }
    return false;
}

// Apart from data bars, each rule belongs to exactly one of the two parts, so asking once for each
// part writes it once.
bool TConditionalFormatRuleDXF::BelongsToPart(bool inExtension) const {
    if (Kind != TConditionalFormatKind::DataBar) return inExtension == NeedsExtension();
    if (inExtension) return true;
    // A data bar is in the extension in any case, and also in the main list if nothing in it
    // reaches another sheet. With thresholds 0 and 100 both calls return true; with a threshold on
    // another sheet only the extension call does.
    return !Has3DRefs && !AnyThreshold3DRefs();
}

bool TConditionalFormatRuleDXF::HasNumberFormat(const TDXFRecordList& dxfs) const {
    // The range test comes first because a rule may carry a negative index or one beyond the list,
    // and both mean no number format.
    return DxfIndex >= 0 && DxfIndex < dxfs.Count() && dxfs.GetItem(DxfIndex)->FNumberFormat != nullptr;
}

// Completes a rule read from the main list with what its extension counterpart adds. Nothing
// happens if the kinds differ or either definition is missing. Formulas, priority and Has3DRefs of
// this rule are left alone.
void TConditionalFormatRuleDXF::MergeExtensionData(TConditionalFormatRuleDXF* ext) {
    if (!ext || ext->Kind != Kind) return;
    if (Kind == TConditionalFormatKind::DataBar && DataBar && ext->DataBar) {
        TConditionalFormatDefDataBarDXF& d = *DataBar;
        const TConditionalFormatDefDataBarDXF& e = *ext->DataBar;
        d.Border = e.Border;
        d.Gradient = e.Gradient;
        d.Direction = e.Direction;
        d.NegativeBarColorSameAsPositive = e.NegativeBarColorSameAsPositive;
        d.NegativeBarBorderColorSameAsPositive = e.NegativeBarBorderColorSameAsPositive;
        d.AxisPosition = e.AxisPosition;
        // Only these four colours are taken over; the other colours of the bar remain those of
        // this rule.
        d.Colors->BorderColor = e.Colors->BorderColor;
        d.Colors->NegativeFillColor = e.Colors->NegativeFillColor;
        d.Colors->NegativeBorderColor = e.Colors->NegativeBorderColor;
        d.Colors->AxisColor = e.Colors->AxisColor;
        // The thresholds are moved, not copied, so ext is left with an empty list and should not
        // be used as a complete rule afterwards.
        d.Values->MoveFrom(ext->DataBar->Values.get());
        d.MinLength = e.MinLength;
        d.MaxLength = e.MaxLength;
    } else if (Kind == TConditionalFormatKind::IconSet && IconSet && ext->IconSet) {
        // Only the choice of icons is replaced; thresholds, Reverse and ShowValue stay as this
        // rule had them.
        IconSet->IconSet = ext->IconSet->IconSet;
        IconSet->CustomIcons = ext->IconSet->CustomIcons;
    }
}

// The one place that knows where a rule keeps formulas; absent ones are skipped. All the rewriting
// methods below go through it, so a new member holding a formula must be added here or its
// references will go stale.
template <typename F> void TConditionalFormatRuleDXF::ForEachFormula(F&& f) {
    if (Formula1) f(*Formula1);
    if (Formula2) f(*Formula2);
    for (TConditionalFormatValueListDXF* values :
         {DataBar ? DataBar->Values.get() : nullptr, IconSet ? IconSet->Values.get() : nullptr,
          ColorScale ? ColorScale->Values.get() : nullptr}) {
        if (!values) continue;
        for (std::int32_t i = 0; i < values->Count(); ++i)
            if (values->GetItem(i).ValueFormula) f(*values->GetItem(i).ValueFormula);
    }
}

// Uses the same cell position for the rule's formulas and its thresholds. The sheet details are
// worked out once, before the walk, since they are the same for every formula.
void TConditionalFormatRuleDXF::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                                   std::int32_t colCount, const TSheetInfo* sheetInfo,
                                                   std::int32_t cellRow, std::int32_t cellCol) {
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    ArrangeGuarded([&] {
        ForEachFormula([&](TParsedTokenList& f) {
            TTokenManipulator::ArrangeInsertRange(f, range, cellRow, cellCol, rowCount, colCount, 0, 0, arrange, false);
        });
    });
}

// Follows the same path as an insertion, with a destination instead of row and column counts.
void TConditionalFormatRuleDXF::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                                 const TSheetInfo* sheetInfo, std::int32_t cellRow,
                                                 std::int32_t cellCol) {
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    ArrangeGuarded([&] {
        ForEachFormula([&](TParsedTokenList& f) {
            TTokenManipulator::ArrangeMoveRange(f, range, cellRow, cellCol, destRow, destCol, arrange);
        });
    });
}

void TConditionalFormatRuleDXF::OffsetRelativeRefs(std::int32_t rows, std::int32_t cols) {
    // Runs without the guard used for inserting and moving, so an error from the token code
    // reaches the caller unchanged.
    ForEachFormula([&](TParsedTokenList& f) { TTokenManipulator::OffsetRelativeRefs(f, rows, cols, 2); });
}

void TConditionalFormatRuleDXF::UpdateDeletedNames(IDeletedRanges& deleted) {
    // One deleted object is shared across all the formulas, so the whole rule is handled against
    // the same set of names.
    ForEachFormula([&](TParsedTokenList& f) { TTokenManipulator::UpdateDeletedNames(f, deleted); });
}

} // namespace sorvelin::engine
