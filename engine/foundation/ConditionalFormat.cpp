/*
 * Implements comparing, hashing, copying and validating for conditional formats, their rules and
 * the definitions the rules carry. Equality works downwards: a rule compares its own members and
 * then its definition, which compares its threshold and colour lists. Hashes are built the same
 * way from a shared mixing step, and the Clone methods copy the owned lists and thresholds so that
 * the two objects share none of them. Validate starts at the format, passes through the rules to
 * their definitions and returns the first non-zero code it meets, or 0 when nothing is wrong.
 */
#include "engine/foundation/ConditionalFormat.h"

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/TextUtils.h"

namespace sorvelin::engine {

namespace {

// Order matters: Mix(1, 2) is 33 while Mix(2, 1) is 63. The arithmetic is unsigned because long
// inputs overflow, which is undefined for signed integers but simply wraps here.
std::int32_t Mix(std::int32_t hash, std::int32_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(hash) * 31u + static_cast<std::uint32_t>(value));
}

// Packs the flags into bits with the first one highest, so {true, false, true} gives 5. Up to 31
// flags fit without touching the sign bit.
std::int32_t Flags(std::initializer_list<bool> flags) {
    std::int32_t result = 0;
    for (bool f : flags)
        result = (result << 1) | (f ? 1 : 0);
    return result;
}

bool SameTextIgnoringCase(const std::u16string& a, const std::u16string& b) {
    return StringEquals(a, b, 3);
}

// Both null, or both set and equal.
template <class T> bool SameObject(const T* a, const T* b) {
    // Past this line both pointers are set, so the dereference below needs no further test.
    if (!a || !b) return !a && !b;
    return a->Equals(*b);
}

// The type goes in first, so colours of different types hash apart even when their own hash codes
// agree.
std::int32_t ExcelColorHash(const TExcelColor& c) {
    return Mix(static_cast<std::int32_t>(c.ColorType), static_cast<std::int32_t>(c.GetHashCode()));
}

} // namespace

// Each combination of the six flags has its own value: Size and Underline alone give binary
// 100001, which is 33.
std::uint32_t TCondFmtApplyFont::GetHashCode() const {
    return static_cast<std::uint32_t>(Flags({Size, Color, Style, Strikeout, Script, Underline}));
}
std::uint32_t TCondFmtApplyFill::GetHashCode() const {
    return static_cast<std::uint32_t>(Flags({Pattern, FgColor, BgColor}));
}
std::uint32_t TCondFmtApplyBorders::GetHashCode() const {
    return static_cast<std::uint32_t>(Flags({Left, Top, Right, Bottom}));
}

// ---- thresholds ----

bool TConditionalFormatValueObject::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalFormatValueObject*>(&other);
    return o && GreaterOrEqual == o->GreaterOrEqual && ValueType == o->ValueType && Value == o->Value;
}

// Covers the same three members as Equals, so equal thresholds hash alike. With GreaterOrEqual
// set, ValueType 2 and Value "5", the steps are Mix(1, 2) = 33 and then 33 * 31 + 53 = 1076.
std::int32_t TConditionalFormatValueObject::GetHashCode() const {
    std::int32_t h = Mix(GreaterOrEqual ? 1 : 0, ValueType);
    for (char16_t c : Value)
        h = Mix(h, c);
    return h;
}

// The index is 0-based, so Count() itself is already out of range. The reference is not const
// although the method is, so changes made through it alter the item held by the list.
TConditionalFormatValueObject& TConditionalFormatValueList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FItems[static_cast<std::size_t>(index)];
}

std::unique_ptr<TConditionalFormatValueList> TConditionalFormatValueList::Clone() const {
    auto result = std::make_unique<TConditionalFormatValueList>();
    for (const auto& item : FItems)
        result->Add(item->Clone());
    return result;
}

// Position counts: the same thresholds in another order are not equal. The count test must come
// first because the loop indexes both lists by the size of this one. Items must not be null, as
// they are dereferenced unchecked.
bool TConditionalFormatValueList::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalFormatValueList*>(&other);
    if (!o || Count() != o->Count()) return false;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (!FItems[i]->Equals(*o->FItems[i])) return false;
    return true;
}

// Starting from the count makes an empty list hash to 0.
std::int32_t TConditionalFormatValueList::GetHashCode() const {
    std::int32_t h = Count();
    for (const auto& item : FItems)
        h = Mix(h, item->GetHashCode());
    return h;
}

// Both lists must be set, here and in Equals, since neither method tests for null.
std::unique_ptr<TConditionalFormatValueAndColorList> TConditionalFormatValueAndColorList::Clone() const {
    auto result = std::make_unique<TConditionalFormatValueAndColorList>();
    result->Values = Values->Clone();
    result->Colors = Colors->Clone();
    return result;
}

bool TConditionalFormatValueAndColorList::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalFormatValueAndColorList*>(&other);
    return o && Values->Equals(*o->Values) && Colors->Equals(*o->Colors);
}

// ---- definitions ----

bool TConditionalFormatDefStandard::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalFormatDefStandard*>(&other);
    // Once the flag sets are known to be equal, testing this object's flags below speaks for both
    // sides. The border tests further down rely on the same step.
    if (!o || ApplyFont != o->ApplyFont) return false;
    // Font members count only where they apply.
    if (ApplyFont.Size && Font.Size20 != o->Font.Size20) return false;
    if (ApplyFont.Color && !(Font.Color == o->Font.Color)) return false;
    // Style, strikeout and script all live in Font.Style, so any one of the three flags brings the
    // whole value into the comparison.
    if ((ApplyFont.Style || ApplyFont.Strikeout || ApplyFont.Script) && Font.Style != o->Font.Style) return false;
    if (ApplyFont.Underline && Font.Underline != o->Font.Underline) return false;
    // The format text matters only when both sides have one; leftover text with the flag off is
    // ignored.
    if (HasNumberFormat != o->HasNumberFormat || (HasNumberFormat && NumberFormat != o->NumberFormat)) return false;
    if (ApplyFill != o->ApplyFill || !TDvrFillPattern::Equals(Fill, o->Fill)) return false;
    if (ApplyBorders != o->ApplyBorders) return false;
    if (ApplyBorders.Left && !(Borders.Left == o->Borders.Left)) return false;
    if (ApplyBorders.Top && !(Borders.Top == o->Borders.Top)) return false;
    if (ApplyBorders.Right && !(Borders.Right == o->Borders.Right)) return false;
    if (ApplyBorders.Bottom && !(Borders.Bottom == o->Borders.Bottom)) return false;
    return true;
}

// Equal objects must hash alike, so a member may enter only if Equals always compares it or under
// the same condition. That is why Size20 is mixed in only when it applies. Members left out, such
// as the font colour and the border lines, merely cause collisions that Equals resolves.
std::int32_t TConditionalFormatDefStandard::GetHashCode() const {
    std::int32_t h = static_cast<std::int32_t>(ApplyFont.GetHashCode());
    if (ApplyFont.Size) h = Mix(h, Font.Size20);
    h = Mix(h, static_cast<std::int32_t>(ApplyFill.GetHashCode()));
    h = Mix(h, static_cast<std::int32_t>(ApplyBorders.GetHashCode()));
    // The length stands in for the text, and -1 keeps a missing format apart from an empty one,
    // which gives 0.
    h = Mix(h, HasNumberFormat ? static_cast<std::int32_t>(NumberFormat.size()) : -1);
    return Mix(h, static_cast<std::int32_t>(Fill.GetHashCode()));
}

std::unique_ptr<TConditionalFormatDefColorScale> TConditionalFormatDefColorScale::Clone() const {
    auto result = std::make_unique<TConditionalFormatDefColorScale>();
    result->ValuesAndColors = ValuesAndColors->Clone();
    return result;
}

// Needs at least two thresholds and exactly one colour for each. One threshold returns 12 whatever
// the colours; three thresholds with two colours return 13.
std::int32_t TConditionalFormatDefColorScale::Validate() const {
    if (ValuesAndColors->Values->Count() < 2) return 12;
    if (ValuesAndColors->Colors->Count() != ValuesAndColors->Values->Count()) return 13;
    return 0;
}

bool TConditionalFormatDefColorScale::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalFormatDefColorScale*>(&other);
    return o && ValuesAndColors->Equals(*o->ValuesAndColors);
}

std::int32_t TConditionalFormatDefColorScale::GetHashCode() const {
    std::int32_t h = ValuesAndColors->Values->GetHashCode();
    for (std::int32_t i = 0; i < ValuesAndColors->Colors->Count(); ++i)
        h = Mix(h, ExcelColorHash(ValuesAndColors->Colors->GetItem(i)));
    return h;
}

// MinValue and MaxValue may be null and are then skipped, but Colors must be set.
std::unique_ptr<TConditionalFormatDefDataBar> TConditionalFormatDefDataBar::Clone() const {
    auto result = std::make_unique<TConditionalFormatDefDataBar>();
    if (MinValue) result->MinValue = MinValue->Clone();
    if (MaxValue) result->MaxValue = MaxValue->Clone();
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

bool TConditionalFormatDefDataBar::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalFormatDefDataBar*>(&other);
    return o && SameObject(MinValue.get(), o->MinValue.get()) && SameObject(MaxValue.get(), o->MaxValue.get()) &&
           MinLength == o->MinLength && MaxLength == o->MaxLength && ShowValue == o->ShowValue;
}

// Uses only members that Equals compares, so equal bars hash alike. A null threshold adds nothing.
std::int32_t TConditionalFormatDefDataBar::GetHashCode() const {
    std::int32_t h = Mix(MinLength, MaxLength);
    h = Mix(h, ShowValue ? 1 : 0);
    if (MinValue) h = Mix(h, MinValue->GetHashCode());
    if (MaxValue) h = Mix(h, MaxValue->GetHashCode());
    return h;
}

std::unique_ptr<TConditionalFormatDefIconSet> TConditionalFormatDefIconSet::Clone() const {
    auto result = std::make_unique<TConditionalFormatDefIconSet>();
    result->Values = Values->Clone();
    result->IconSet = IconSet;
    result->CustomIcons = CustomIcons;
    result->Reverse = Reverse;
    result->ShowValue = ShowValue;
    return result;
}

// Thresholds separate neighbouring icons, so there is one fewer than there are icons: a set of
// three icons needs two values. None is rejected first, before IconCount is asked about it.
std::int32_t TConditionalFormatDefIconSet::Validate() const {
    if (IconSet == TCondFmtIconSet::None) return 11;
    if (Values->Count() + 1 != IconCount(IconSet)) return 10;
    return 0;
}

bool TConditionalFormatDefIconSet::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalFormatDefIconSet*>(&other);
    return o && Values->Equals(*o->Values) && IconSet == o->IconSet && Reverse == o->Reverse &&
           ShowValue == o->ShowValue;
}

std::int32_t TConditionalFormatDefIconSet::GetHashCode() const {
    return Mix(Mix(Values->GetHashCode(), IconSet), Flags({Reverse, ShowValue}));
}

// ---- rules ----

std::int32_t TConditionalFormatRule::Validate() const {
    if (Priority <= 0) return 9;
    if (const TConditionalFormatDef* def = Definition()) return def->Validate();
    return 0;
}

// Compares only what all rules share. The derived classes call this first and then add their
// definition and own members.
bool TConditionalFormatRule::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalFormatRule*>(&other);
    return o && Kind == o->Kind && Priority == o->Priority && StopIfTrue == o->StopIfTrue;
}

// Formulas, texts and ranks are not mixed in here, so two rules differing only in those get the
// same value from this method and Equals has to tell them apart.
std::int32_t TConditionalFormatRule::GetHashCode() const {
    std::int32_t h = Mix(Mix(Kind, Priority), StopIfTrue ? 1 : 0);
    if (const TConditionalFormatDef* def = Definition()) h = Mix(h, def->GetHashCode());
    return h;
}

// Def is cloned so that the copy owns its definition and later changes to one rule do not reach
// the other. A null Def stays null.
TConditionalFormatStandardDefRule::TConditionalFormatStandardDefRule(const TConditionalFormatStandardDefRule& source)
    : TConditionalFormatRule(source), Def(source.Def ? source.Def->Clone() : nullptr) {}

bool TConditionalFormatStandardDefRule::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalFormatStandardDefRule*>(&other);
    // The qualified call runs the base version directly. Calling plain Equals would dispatch to
    // the most derived override again and never end. The rules below use the same pattern.
    return o && TConditionalFormatRule::Equals(other) && SameObject(Def.get(), o->Def.get());
}

bool TConditionalFormatValuesRule::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalFormatValuesRule*>(&other);
    return o && TConditionalFormatRule::Equals(other) && SameTextIgnoringCase(Formula, o->Formula) &&
           SameObject(Definition(), o->Definition());
}

// Text is compared with ==, whereas the formulas of the neighbouring rules go through
// SameTextIgnoringCase.
bool TConditionalBaseTextRule::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalBaseTextRule*>(&other);
    return o && TConditionalFormatStandardDefRule::Equals(other) && Text == o->Text;
}

bool TConditionalExpressionRule::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalExpressionRule*>(&other);
    return o && TConditionalFormatStandardDefRule::Equals(other) && SameTextIgnoringCase(Formula, o->Formula);
}

// Both formulas are compared whatever the operator, so a differing Formula2 makes two rules
// unequal even if the rest matches.
bool TConditionalCellIsRule::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalCellIsRule*>(&other);
    return o && TConditionalFormatStandardDefRule::Equals(other) && Operator == o->Operator &&
           SameTextIgnoringCase(Formula1, o->Formula1) && SameTextIgnoringCase(Formula2, o->Formula2);
}

// The two flags change the meaning of the rank, so top 10, bottom 10 and top 10 percent are three
// different rules.
bool TConditionalTopNRule::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalTopNRule*>(&other);
    return o && TConditionalFormatStandardDefRule::Equals(other) && Rank == o->Rank && Bottom == o->Bottom &&
           Percent == o->Percent;
}

bool TConditionalTimePeriodRule::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalTimePeriodRule*>(&other);
    return o && TConditionalFormatStandardDefRule::Equals(other) && TimePeriod == o->TimePeriod;
}

bool TConditionalAboveAverageRule::Equals(const TDevuRerObject& other) const {
    const auto* o = dynamic_cast<const TConditionalAboveAverageRule*>(&other);
    return o && TConditionalFormatStandardDefRule::Equals(other) && BelowAverage == o->BelowAverage &&
           EqualAverage == o->EqualAverage && StdDev == o->StdDev;
}

// ---- the format ----

std::int32_t TConditionalFormat::Validate() const {
    // Missing ranges or rules are reported before any single range is looked at, and ranges before
    // rules, so a caller sees one problem at a time.
    if (Ranges.empty()) return 1;
    if (Rules.empty()) return 2;
    // Bounds are 1-based and inclusive. Top needs no test against the maximum: Bottom is within it
    // and Top may not exceed Bottom. A range with Top 5 and Bottom 3 returns 5.
    for (const TXlsCellRange& r : Ranges) {
        if (r.Top < 1) return 3;
        if (r.Bottom > MaxRowCount()) return 4;
        if (r.Bottom < r.Top) return 5;
        if (r.Left < 1) return 6;
        if (r.Right > MaxColCount()) return 7;
        if (r.Right < r.Left) return 8;
    }
    for (const IConditionalFormatRule& rule : Rules) {
        // A missing rule cannot be stored; it counts as one without priority.
        const std::int32_t code = rule ? rule->Validate() : 9;
        // Stops at the first failing rule and hands its code on unchanged, whether it comes from
        // the priority or the definition.
        if (code != 0) return code;
    }
    return 0;
}

} // namespace sorvelin::engine
