/*
 * Holds editable rule objects that own their look or thresholds, and the value struct that groups
 * them with ranges. A caller makes a rule with its class's Create, fills in the definition the
 * rule was built with and puts the handle into a TConditionalFormat. Code that holds only the base
 * handle reaches the definition through Definition(). Ownership below a rule runs through
 * unique_ptr, so copying goes through Clone level by level, while the rules themselves sit behind
 * shared handles. The constructors store their arguments unchecked; Validate gives its code only
 * when asked.
 */
#pragma once
// One conditional format as callers of the workbook object see it: its ranges
// (1-based) and its rules, each rule an object of one of eighteen classes.
// Rules that change a matching cell's look carry a standard definition (font,
// number format, fill and borders with apply flags); colour scales, data bars
// and icon sets carry thresholds with colours or icons. The sheet keeps the
// stored form of the rules and converts from and to this one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ConditionalFormatRule.h"
#include "engine/foundation/DvrFormat.h"

namespace sorvelin::engine {

// Says which members of TCondFmtFont count. The values there carry no mark of their own, so a size
// or colour set without its flag is not a font change.
struct TCondFmtApplyFont {
    bool Size = false;
    bool Color = false;
    // Bold and italic together.
    bool Style = false;
    bool Strikeout = false;
    // Superscript and subscript together.
    bool Script = false;
    bool Underline = false;

    // Names the flags one by one: a flag added to the struct must be added here too, or a font
    // with only that flag set would pass as unchanged in HasFontChanges.
    bool IsEmpty() const { return !(Size || Color || Style || Strikeout || Script || Underline); }
    static bool Equals(const TCondFmtApplyFont& a, const TCondFmtApplyFont& b) { return a == b; }
    static bool NotEquals(const TCondFmtApplyFont& a, const TCondFmtApplyFont& b) { return !(a == b); }
    std::uint32_t GetHashCode() const;
    // The defaulted comparison covers every member, so a new flag joins equality by itself.
    // GetHashCode must keep giving equal values the same hash.
    friend bool operator==(const TCondFmtApplyFont&, const TCondFmtApplyFont&) = default;
};

struct TCondFmtFont {
    std::int32_t Size20 = 0;
    TExcelColor Color;
    TDvrFontStyles Style = 0;
    TDvrUnderline Underline = TDvrUnderline::None;
};

struct TCondFmtApplyFill {
    bool Pattern = false;
    bool FgColor = false;
    bool BgColor = false;

    // The braces fill the members by position, and all three are bool, so reordering the fields
    // without reordering this list would still compile and swap the flags.
    static TCondFmtApplyFill Create(bool pattern, bool fgColor, bool bgColor) { return {pattern, fgColor, bgColor}; }
    // CreateAll(false) equals Empty().
    static TCondFmtApplyFill CreateAll(bool value) { return {value, value, value}; }
    static TCondFmtApplyFill Empty() { return {}; }
    bool IsEmpty() const { return !(Pattern || FgColor || BgColor); }
    static bool Equals(const TCondFmtApplyFill& a, const TCondFmtApplyFill& b) { return a == b; }
    static bool NotEquals(const TCondFmtApplyFill& a, const TCondFmtApplyFill& b) { return !(a == b); }
    std::uint32_t GetHashCode() const;
    friend bool operator==(const TCondFmtApplyFill&, const TCondFmtApplyFill&) = default;
};

// One flag per side of TCondFmtBorders, so a rule can change a single edge and leave the other
// three as the cell has them.
struct TCondFmtApplyBorders {
    bool Left = false;
    bool Top = false;
    bool Right = false;
    bool Bottom = false;

    bool IsEmpty() const { return !(Left || Top || Right || Bottom); }
    static bool Equals(const TCondFmtApplyBorders& a, const TCondFmtApplyBorders& b) { return a == b; }
    static bool NotEquals(const TCondFmtApplyBorders& a, const TCondFmtApplyBorders& b) { return !(a == b); }
    std::uint32_t GetHashCode() const;
    friend bool operator==(const TCondFmtApplyBorders&, const TCondFmtApplyBorders&) = default;
};

struct TCondFmtBorders {
    TDvrOneBorder Left;
    TDvrOneBorder Top;
    TDvrOneBorder Right;
    TDvrOneBorder Bottom;
};

// ---- thresholds ----

class TConditionalFormatValueObject : public TDevuRerObject {
public:
    // Values equal to the threshold meet it too.
    bool GreaterOrEqual = false;
    // One of the TCfvoType constants. It is a plain integer, so a value outside that list can be
    // stored here without complaint.
    std::int32_t ValueType = TCfvoType::Number;
    // Formula text with "=", empty for the types that need no value.
    std::u16string Value;

    TConditionalFormatValueObject() = default;
    TConditionalFormatValueObject(bool greaterOrEqual, std::int32_t valueType, std::u16string value)
        : GreaterOrEqual(greaterOrEqual), ValueType(valueType), Value(std::move(value)) {}
    static std::unique_ptr<TConditionalFormatValueObject> Create(bool greaterOrEqual, std::int32_t valueType,
                                                                 std::u16string value) {
        return std::make_unique<TConditionalFormatValueObject>(greaterOrEqual, valueType, std::move(value));
    }
    // A memberwise copy is enough because the object holds no pointers. A member that owned
    // something through unique_ptr would stop this from compiling.
    std::unique_ptr<TConditionalFormatValueObject> Clone() const {
        return std::make_unique<TConditionalFormatValueObject>(*this);
    }
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};

class TConditionalFormatValueList : public TDevuRerObject {
public:
    // Reserves capacity only: Count() is still 0, and a fifth item simply makes the vector grow.
    TConditionalFormatValueList() { FItems.reserve(4); }
    // Takes ownership; a null item is ignored.
    void Add(std::unique_ptr<TConditionalFormatValueObject> item) {
        // A skipped null leaves no gap, so later items move up: adding A, null and B gives a count
        // of 2 with B at index 1.
        if (item) FItems.push_back(std::move(item));
    }
    // Destroys the items, so references obtained earlier from GetItem are dangling afterwards.
    void Clear() { FItems.clear(); }
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // "Index out of bounds" outside the list.
    TConditionalFormatValueObject& GetItem(std::int32_t index) const;
    // The vector of unique_ptr cannot be copied, so the one-line copy used for a single threshold
    // would not compile for the list.
    std::unique_ptr<TConditionalFormatValueList> Clone() const;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;

private:
    // The items live on the heap: when the vector grows, the pointers move and the items stay
    // where they are. Add keeps null out.
    std::vector<std::unique_ptr<TConditionalFormatValueObject>> FItems;
};

// Two parallel lists: the colour at index i belongs to the threshold at index i. Nothing here ties
// their lengths together, so whoever adds a threshold must add its colour as well; with two values
// and one colour, Colors->GetItem(1) is out of bounds.
class TConditionalFormatValueAndColorList : public TDevuRerObject {
public:
    std::unique_ptr<TConditionalFormatValueList> Values = std::make_unique<TConditionalFormatValueList>();
    std::unique_ptr<TConditionalFormatColorList> Colors = std::make_unique<TConditionalFormatColorList>();

    std::unique_ptr<TConditionalFormatValueAndColorList> Clone() const;
    bool Equals(const TDevuRerObject& other) const override;
};

// ---- definitions ----

class TConditionalFormatDef : public TDevuRerObject {
public:
    // A deep copy.
    virtual std::unique_ptr<TConditionalFormatDef> CloneDef() const = 0;
    // 0 when valid, else the validation code.
    virtual std::int32_t Validate() const = 0;
    // The other definition is of this class (or derives from it) and equal.
    bool Equals(const TDevuRerObject& other) const override = 0;
    // Pure like Equals above, so a concrete definition has to supply both together. Definitions
    // that compare equal must return the same hash.
    virtual std::int32_t GetHashCode() const override = 0;
};

// The look of a differential format, each group of values paired with flags that say which of them
// apply. The copy in Clone is the implicit memberwise one, so a member added here must be copyable
// and must not share state with its source.
class TConditionalFormatDefStandard : public TConditionalFormatDef {
public:
    // An empty NumberFormat does not by itself mean that the rule leaves the number format alone;
    // this flag says so.
    bool HasNumberFormat = false;
    std::u16string NumberFormat;
    TCondFmtApplyFont ApplyFont;
    TCondFmtFont Font;
    TCondFmtApplyFill ApplyFill;
    TDvrFillPattern Fill;
    TCondFmtApplyBorders ApplyBorders;
    TCondFmtBorders Borders;

    // Looks at the flags alone: Font.Size20 set to 240 with ApplyFont.Size left false still gives
    // false.
    bool HasFontChanges() const { return !ApplyFont.IsEmpty(); }
    bool HasBorderChanges() const { return !ApplyBorders.IsEmpty(); }
    std::unique_ptr<TConditionalFormatDefStandard> Clone() const {
        return std::make_unique<TConditionalFormatDefStandard>(*this);
    }
    // A unique_ptr return type cannot be covariant, so the virtual copy needs a name of its own.
    // It converts the typed result of Clone to the base pointer.
    std::unique_ptr<TConditionalFormatDef> CloneDef() const override { return Clone(); }
    // No combination of flags and values is rejected, so a definition that changes nothing is
    // valid too.
    std::int32_t Validate() const override { return 0; }
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};

class TConditionalFormatDefColorScale : public TConditionalFormatDef {
public:
    // One colour per threshold, the thresholds ascending.
    std::unique_ptr<TConditionalFormatValueAndColorList> ValuesAndColors =
        std::make_unique<TConditionalFormatValueAndColorList>();

    // The unique_ptr member removes the implicit copy constructor, so the copy cannot be made
    // inline from *this as in the standard definition.
    std::unique_ptr<TConditionalFormatDefColorScale> Clone() const;
    std::unique_ptr<TConditionalFormatDef> CloneDef() const override { return Clone(); }
    std::int32_t Validate() const override;
    bool Equals(const TDevuRerObject& other) const override;
    std::int32_t GetHashCode() const override;
};

class TConditionalFormatDefDataBar : public TConditionalFormatDef {
public:
    // Either may be null.
    std::unique_ptr<TConditionalFormatValueObject> MinValue;
    // Null in a new definition, unlike Colors, so test both bounds before reading them.
    std::unique_ptr<TConditionalFormatValueObject> MaxValue;
    std::unique_ptr<TDataBarColors> Colors = std::make_unique<TDataBarColors>();
    // Percentages of the cell width.
    std::int32_t MaxLength = 0;
    // Both lengths start at 0 and are not checked by Validate, so the caller has to set the span
    // it wants, for example 10 and 90.
    std::int32_t MinLength = 0;
    // The switches start as false; a caller turns on what it wants, showing the cell's value
    // included.
    bool ShowValue = false;
    bool Border = false;
    bool Gradient = false;
    std::int32_t Direction = TDataBarDirection::Context;
    bool NegativeBarColorSameAsPositive = false;
    bool NegativeBarBorderColorSameAsPositive = false;
    std::int32_t AxisPosition = TDataBarAxisPosition::Automatic;

    // Copying has to allow for a missing MinValue or MaxValue, since Clone cannot be called
    // through a null pointer.
    std::unique_ptr<TConditionalFormatDefDataBar> Clone() const;
    std::unique_ptr<TConditionalFormatDef> CloneDef() const override { return Clone(); }
    // Missing bounds and any pair of lengths count as valid.
    std::int32_t Validate() const override { return 0; }
    // Colours and the drawing options take no part.
    bool Equals(const TDevuRerObject& other) const override;
    // Must leave out what Equals leaves out: two bars that differ only in colour are equal, so
    // they have to hash alike.
    std::int32_t GetHashCode() const override;
};

// The threshold count differs from the stored form: for a set of three icons this class holds two
// thresholds and TConditionalFormatDefIconSetDXF holds three, the lowest included. Conversion
// therefore has to add or drop the first one, and an index into one list is off by one in the
// other.
class TConditionalFormatDefIconSet : public TConditionalFormatDef {
public:
    // One threshold fewer than the set has icons: the first icon needs none.
    std::unique_ptr<TConditionalFormatValueList> Values = std::make_unique<TConditionalFormatValueList>();
    std::int32_t IconSet = TCondFmtIconSet::None;
    // Entry i replaces icon i; empty for the set's own icons.
    std::vector<TConditionalFormatCustomIconDef> CustomIcons;
    bool Reverse = false;
    bool ShowValue = false;

    // Gives 0 for a value outside the table, so test the result before deriving the number of
    // thresholds from it: icons minus one would be -1.
    static std::int32_t IconCount(std::int32_t iconSet) { return TCondFmtIconSet::IconCount(iconSet); }
    std::unique_ptr<TConditionalFormatDefIconSet> Clone() const;
    std::unique_ptr<TConditionalFormatDef> CloneDef() const override { return Clone(); }
    std::int32_t Validate() const override;
    // Custom icons take no part.
    bool Equals(const TDevuRerObject& other) const override;
    // Two sets that differ only in custom icons are equal, so the hash must not depend on the
    // icons.
    std::int32_t GetHashCode() const override;
};

// ---- rules ----

class TConditionalFormatRule;
// Rules are shared handles: a format copied as a value shares its rules.
using IConditionalFormatRule = std::shared_ptr<TConditionalFormatRule>;

class TConditionalFormatRule : public TRefCountObject {
public:
    // Each concrete class below passes its own kind to the constructor, which keeps Kind in step
    // with the class of the object. The member stays writable, and assigning another kind would
    // break that match.
    std::int32_t Kind = TConditionalFormatKind::Expression;
    // The rules of a sheet apply in ascending priority.
    std::int32_t Priority = 0;
    // When this rule applies to a cell, later rules do not.
    bool StopIfTrue = false;

    // A deep copy: the copy can change without touching this rule.
    virtual IConditionalFormatRule Clone() const = 0;
    // 0 when valid, else the validation code.
    virtual std::int32_t Validate() const;
    bool Equals(const TDevuRerObject& other) const override;
    // Serves all the rule classes in this header: several refine Equals, but none overrides the
    // hash. It may therefore depend only on things that equal rules of every class share.
    std::int32_t GetHashCode() const override;
    // The rule's definition, or null.
    virtual const TConditionalFormatDef* Definition() const { return nullptr; }

protected:
    TConditionalFormatRule(std::int32_t kind, std::int32_t priority, bool stopIfTrue)
        : Kind(kind), Priority(priority), StopIfTrue(stopIfTrue) {}
    // Protected so that outside code cannot slice a rule down to its base part; the subclasses
    // reach it when Clone copies them.
    TConditionalFormatRule(const TConditionalFormatRule&) = default;
};

// Rules whose look is a differential format.
class TConditionalFormatStandardDefRule : public TConditionalFormatRule {
public:
    // The inherited constructor does not mention this member, so the initializer gives every new
    // rule an empty look of its own, ready to be filled in.
    std::unique_ptr<TConditionalFormatDefStandard> Def = std::make_unique<TConditionalFormatDefStandard>();

    // The rule keeps ownership: the pointer is good only while the rule lives and Def is not
    // replaced.
    const TConditionalFormatDef* Definition() const override { return Def.get(); }
    bool Equals(const TDevuRerObject& other) const override;

protected:
    using TConditionalFormatRule::TConditionalFormatRule;
    // Needed because Def is a unique_ptr, which a defaulted copy could not handle. The implicit
    // copy constructors of the subclasses run through this one, so their Clone methods, which just
    // copy *this, rely on it to give the new rule its own Def.
    TConditionalFormatStandardDefRule(const TConditionalFormatStandardDefRule& source);
};

// Colour scales, data bars and icon sets.
class TConditionalFormatValuesRule : public TConditionalFormatRule {
public:
    // Normally empty.
    std::u16string Formula;

    // The three subclasses add no Equals of their own, so this one answers for them; their
    // definitions are within reach through Definition().
    bool Equals(const TDevuRerObject& other) const override;

protected:
    // Passes false for StopIfTrue, which is why Create in the colour scale, data bar and icon set
    // rules has no such parameter.
    TConditionalFormatValuesRule(std::int32_t kind, std::int32_t priority, std::u16string formula)
        : TConditionalFormatRule(kind, priority, false), Formula(std::move(formula)) {}
    TConditionalFormatValuesRule(const TConditionalFormatValuesRule&) = default;
};

// Text rules: a text beginning with "=" is a formula giving the text.
class TConditionalBaseTextRule : public TConditionalFormatStandardDefRule {
public:
    // The first character decides: "abc" is matched as it stands, while "=B2" is read as a
    // formula.
    std::u16string Text;

    bool Equals(const TDevuRerObject& other) const override;

protected:
    TConditionalBaseTextRule(std::int32_t kind, std::int32_t priority, bool stopIfTrue, std::u16string text)
        : TConditionalFormatStandardDefRule(kind, priority, stopIfTrue), Text(std::move(text)) {}
    TConditionalBaseTextRule(const TConditionalBaseTextRule&) = default;
};

class TConditionalExpressionRule : public TConditionalFormatStandardDefRule {
public:
    // Text with its "=". TConditionalFormatRuleDXF::FromPublic reads it from (0, 0) whatever the
    // ranges of the format are, so relative references must be written from that origin.
    std::u16string Formula;
    TConditionalExpressionRule(std::int32_t priority, bool stopIfTrue, std::u16string formula)
        : TConditionalFormatStandardDefRule(TConditionalFormatKind::Expression, priority, stopIfTrue),
          Formula(std::move(formula)) {}
    // Returns the typed handle, so the caller can still fill Def and Formula before storing it as
    // an IConditionalFormatRule.
    static std::shared_ptr<TConditionalExpressionRule> Create(std::int32_t priority, bool stopIfTrue,
                                                              std::u16string formula) {
        return std::make_shared<TConditionalExpressionRule>(priority, stopIfTrue, std::move(formula));
    }
    IConditionalFormatRule Clone() const override { return std::make_shared<TConditionalExpressionRule>(*this); }
    bool Equals(const TDevuRerObject& other) const override;
};

class TConditionalCellIsRule : public TConditionalFormatStandardDefRule {
public:
    // One of the TConditionType constants. The constructor always overwrites the default and does
    // not check the value.
    std::int32_t Operator = TConditionType::NoComparison;
    std::u16string Formula1;
    // The second limit for Between and NotBetween, as in Between with "=1" and "=10"; the other
    // comparisons need Formula1 alone.
    std::u16string Formula2;
    TConditionalCellIsRule(std::int32_t priority, bool stopIfTrue, std::int32_t op, std::u16string formula1,
                           std::u16string formula2)
        : TConditionalFormatStandardDefRule(TConditionalFormatKind::CellIs, priority, stopIfTrue), Operator(op),
          Formula1(std::move(formula1)), Formula2(std::move(formula2)) {}
    static std::shared_ptr<TConditionalCellIsRule> Create(std::int32_t priority, bool stopIfTrue, std::int32_t op,
                                                          std::u16string formula1, std::u16string formula2) {
        return std::make_shared<TConditionalCellIsRule>(priority, stopIfTrue, op, std::move(formula1),
                                                        std::move(formula2));
    }
    IConditionalFormatRule Clone() const override { return std::make_shared<TConditionalCellIsRule>(*this); }
    bool Equals(const TDevuRerObject& other) const override;
};

class TConditionalColorScaleRule : public TConditionalFormatValuesRule {
public:
    std::unique_ptr<TConditionalFormatDefColorScale> ColorScaleDef =
        std::make_unique<TConditionalFormatDefColorScale>();
    TConditionalColorScaleRule(std::int32_t priority, std::u16string formula)
        : TConditionalFormatValuesRule(TConditionalFormatKind::ColorScale, priority, std::move(formula)) {}
    // The base copy brings over Kind, Priority, StopIfTrue and Formula, and the definition is
    // cloned so that the two rules do not share thresholds. ColorScaleDef is dereferenced, so it
    // must not be null when the rule is copied. A field added to this class has to be added here
    // by hand.
    TConditionalColorScaleRule(const TConditionalColorScaleRule& source)
        : TConditionalFormatValuesRule(source), ColorScaleDef(source.ColorScaleDef->Clone()) {}
    static std::shared_ptr<TConditionalColorScaleRule> Create(std::int32_t priority, std::u16string formula) {
        return std::make_shared<TConditionalColorScaleRule>(priority, std::move(formula));
    }
    IConditionalFormatRule Clone() const override { return std::make_shared<TConditionalColorScaleRule>(*this); }
    const TConditionalFormatDef* Definition() const override { return ColorScaleDef.get(); }
};

class TConditionalDataBarRule : public TConditionalFormatValuesRule {
public:
    std::unique_ptr<TConditionalFormatDefDataBar> DataBarDef = std::make_unique<TConditionalFormatDefDataBar>();
    TConditionalDataBarRule(std::int32_t priority, std::u16string formula)
        : TConditionalFormatValuesRule(TConditionalFormatKind::DataBar, priority, std::move(formula)) {}
    // Copies like the colour scale rule, with the same need for a definition that is not null.
    // MinValue and MaxValue inside it may still be null.
    TConditionalDataBarRule(const TConditionalDataBarRule& source)
        : TConditionalFormatValuesRule(source), DataBarDef(source.DataBarDef->Clone()) {}
    static std::shared_ptr<TConditionalDataBarRule> Create(std::int32_t priority, std::u16string formula) {
        return std::make_shared<TConditionalDataBarRule>(priority, std::move(formula));
    }
    IConditionalFormatRule Clone() const override { return std::make_shared<TConditionalDataBarRule>(*this); }
    const TConditionalFormatDef* Definition() const override { return DataBarDef.get(); }
};

class TConditionalIconSetRule : public TConditionalFormatValuesRule {
public:
    std::unique_ptr<TConditionalFormatDefIconSet> IconSetDef = std::make_unique<TConditionalFormatDefIconSet>();
    TConditionalIconSetRule(std::int32_t priority, std::u16string formula)
        : TConditionalFormatValuesRule(TConditionalFormatKind::IconSet, priority, std::move(formula)) {}
    // Clones the definition, so thresholds and custom icons can be changed in the copy alone.
    // IconSetDef must not be null here.
    TConditionalIconSetRule(const TConditionalIconSetRule& source)
        : TConditionalFormatValuesRule(source), IconSetDef(source.IconSetDef->Clone()) {}
    static std::shared_ptr<TConditionalIconSetRule> Create(std::int32_t priority, std::u16string formula) {
        return std::make_shared<TConditionalIconSetRule>(priority, std::move(formula));
    }
    IConditionalFormatRule Clone() const override { return std::make_shared<TConditionalIconSetRule>(*this); }
    const TConditionalFormatDef* Definition() const override { return IconSetDef.get(); }
};

class TConditionalTopNRule : public TConditionalFormatStandardDefRule {
public:
    // The lowest values instead of the highest.
    bool Bottom = false;
    // Rank is a percentage of the cells.
    bool Percent = false;
    // With Percent false, a rank of 10 picks ten values; with Percent true it picks 10 percent,
    // which is 20 of 200 cells. Bottom then chooses which end they are taken from.
    std::int32_t Rank = 0;
    // The two flags at the end are easy to swap without a compile error: (1, false, 10, false,
    // true) means the top 10 percent, not the bottom 10 values.
    TConditionalTopNRule(std::int32_t priority, bool stopIfTrue, std::int32_t rank, bool bottom, bool percent)
        : TConditionalFormatStandardDefRule(TConditionalFormatKind::TopN, priority, stopIfTrue), Bottom(bottom),
          Percent(percent), Rank(rank) {}
    static std::shared_ptr<TConditionalTopNRule> Create(std::int32_t priority, bool stopIfTrue, std::int32_t rank,
                                                        bool bottom, bool percent) {
        return std::make_shared<TConditionalTopNRule>(priority, stopIfTrue, rank, bottom, percent);
    }
    IConditionalFormatRule Clone() const override { return std::make_shared<TConditionalTopNRule>(*this); }
    bool Equals(const TDevuRerObject& other) const override;
};

// The rule kinds that hold nothing beyond their look.
template <std::int32_t KindValue> class TConditionalPlainRule : public TConditionalFormatStandardDefRule {
public:
    // The kind is a template argument, so each alias below names a class of its own and a cast can
    // tell them apart. As no field is added, the inherited Equals is enough.
    TConditionalPlainRule(std::int32_t priority, bool stopIfTrue)
        : TConditionalFormatStandardDefRule(KindValue, priority, stopIfTrue) {}
    static std::shared_ptr<TConditionalPlainRule> Create(std::int32_t priority, bool stopIfTrue) {
        return std::make_shared<TConditionalPlainRule>(priority, stopIfTrue);
    }
    IConditionalFormatRule Clone() const override { return std::make_shared<TConditionalPlainRule>(*this); }
};
using TConditionalUniqueValuesRule = TConditionalPlainRule<TConditionalFormatKind::UniqueValues>;
using TConditionalDuplicateValuesRule = TConditionalPlainRule<TConditionalFormatKind::DuplicateValues>;
using TConditionalContainsBlanksRule = TConditionalPlainRule<TConditionalFormatKind::ContainsBlanks>;
using TConditionalNotContainsBlanksRule = TConditionalPlainRule<TConditionalFormatKind::NotContainsBlanks>;
using TConditionalContainsErrorsRule = TConditionalPlainRule<TConditionalFormatKind::ContainsErrors>;
using TConditionalNotContainsErrorsRule = TConditionalPlainRule<TConditionalFormatKind::NotContainsErrors>;

// Text rules differ only in kind, so the text and its comparison stay in the base class. The four
// kinds used below are 8 to 11, the range that TConditionalFormatKind::IsTextRule tests; a new
// text kind has to fall inside that range.
template <std::int32_t KindValue> class TConditionalTextRule : public TConditionalBaseTextRule {
public:
    TConditionalTextRule(std::int32_t priority, bool stopIfTrue, std::u16string text)
        : TConditionalBaseTextRule(KindValue, priority, stopIfTrue, std::move(text)) {}
    static std::shared_ptr<TConditionalTextRule> Create(std::int32_t priority, bool stopIfTrue, std::u16string text) {
        return std::make_shared<TConditionalTextRule>(priority, stopIfTrue, std::move(text));
    }
    IConditionalFormatRule Clone() const override { return std::make_shared<TConditionalTextRule>(*this); }
};
using TConditionalContainsTextRule = TConditionalTextRule<TConditionalFormatKind::ContainsText>;
using TConditionalNotContainsTextRule = TConditionalTextRule<TConditionalFormatKind::NotContainsText>;
using TConditionalBeginsWithTextRule = TConditionalTextRule<TConditionalFormatKind::BeginsWith>;
using TConditionalEndsWithTextRule = TConditionalTextRule<TConditionalFormatKind::EndsWith>;

class TConditionalTimePeriodRule : public TConditionalFormatStandardDefRule {
public:
    // One of the TTimePeriod constants, stored without a check.
    std::int32_t TimePeriod = TTimePeriod::Today;
    TConditionalTimePeriodRule(std::int32_t priority, bool stopIfTrue, std::int32_t timePeriod)
        : TConditionalFormatStandardDefRule(TConditionalFormatKind::TimePeriod, priority, stopIfTrue),
          TimePeriod(timePeriod) {}
    static std::shared_ptr<TConditionalTimePeriodRule> Create(std::int32_t priority, bool stopIfTrue,
                                                              std::int32_t timePeriod) {
        return std::make_shared<TConditionalTimePeriodRule>(priority, stopIfTrue, timePeriod);
    }
    IConditionalFormatRule Clone() const override { return std::make_shared<TConditionalTimePeriodRule>(*this); }
    bool Equals(const TDevuRerObject& other) const override;
};

class TConditionalAboveAverageRule : public TConditionalFormatStandardDefRule {
public:
    // Values below the average match instead of those above it.
    bool BelowAverage = false;
    // Values equal to the limit match too.
    bool EqualAverage = false;
    // Standard deviations away from the average; 0 compares with the average itself.
    std::int32_t StdDev = 0;
    // StdDev is a distance and BelowAverage gives its direction. With an average of 50 and a
    // standard deviation of 10, stdDev 2 puts the limit at 70, or at 30 when belowAverage is set;
    // equalAverage decides whether the limit itself matches.
    TConditionalAboveAverageRule(std::int32_t priority, bool stopIfTrue, bool belowAverage, bool equalAverage,
                                 std::int32_t stdDev)
        : TConditionalFormatStandardDefRule(TConditionalFormatKind::AboveAverage, priority, stopIfTrue),
          BelowAverage(belowAverage), EqualAverage(equalAverage), StdDev(stdDev) {}
    static std::shared_ptr<TConditionalAboveAverageRule>
    Create(std::int32_t priority, bool stopIfTrue, bool belowAverage, bool equalAverage, std::int32_t stdDev) {
        return std::make_shared<TConditionalAboveAverageRule>(priority, stopIfTrue, belowAverage, equalAverage, stdDev);
    }
    IConditionalFormatRule Clone() const override { return std::make_shared<TConditionalAboveAverageRule>(*this); }
    bool Equals(const TDevuRerObject& other) const override;
};

// ---- the format ----

struct TConditionalFormat {
    // To edit a copied format apart from its source, replace each handle with the result of Clone.
    // The position in the vector does not set the order in which rules apply; Priority does.
    std::vector<IConditionalFormatRule> Rules;
    // 1-based rows and columns.
    std::vector<TXlsCellRange> Ranges;
    // The format belongs to a pivot table.
    bool Pivot = false;

    // Takes the ranges first, while the braces follow the member order with the rules first.
    // Nothing is validated here, so call Validate before storing the result.
    static TConditionalFormat Create(std::vector<TXlsCellRange> ranges, std::vector<IConditionalFormatRule> rules,
                                     bool pivot) {
        return TConditionalFormat{std::move(rules), std::move(ranges), pivot};
    }
    // Drops this format's handles only: a rule that another format still holds lives on.
    void Clear() { *this = TConditionalFormat(); }
    // 0 when the format can be stored, else the first validation code that applies.
    std::int32_t Validate() const;
};

} // namespace sorvelin::engine
