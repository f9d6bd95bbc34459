#pragma once
// A conditional-format rule as a sheet keeps it between loading and saving:
// its look as an index into the workbook's differential formats (equal looks
// stored once), its formulas as relative token lists so that they follow
// inserted, deleted and moved cells, and the thresholds of colour scales, data
// bars and icon sets.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/ExcelColor.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class IDeletedRanges;
class IFormulaCellList;
class IFormulaWorkbook;
class TConditionalFormatRule;
class TDXFRecordList;
class TParsedTokenList;
class TWorkbookStyles;
struct TSheetInfo;

namespace TConditionalFormatKind {
constexpr std::int32_t Expression = 0;
constexpr std::int32_t CellIs = 1;
constexpr std::int32_t ColorScale = 2;
constexpr std::int32_t DataBar = 3;
constexpr std::int32_t IconSet = 4;
constexpr std::int32_t TopN = 5;
constexpr std::int32_t UniqueValues = 6;
constexpr std::int32_t DuplicateValues = 7;
constexpr std::int32_t ContainsText = 8;
constexpr std::int32_t NotContainsText = 9;
constexpr std::int32_t BeginsWith = 10;
constexpr std::int32_t EndsWith = 11;
constexpr std::int32_t ContainsBlanks = 12;
constexpr std::int32_t NotContainsBlanks = 13;
constexpr std::int32_t ContainsErrors = 14;
constexpr std::int32_t NotContainsErrors = 15;
constexpr std::int32_t TimePeriod = 16;
constexpr std::int32_t AboveAverage = 17;
constexpr bool IsTextRule(std::int32_t kind) {
    return kind >= ContainsText && kind <= EndsWith;
}
} // namespace TConditionalFormatKind

namespace TConditionType {
constexpr std::int32_t NoComparison = 0;
constexpr std::int32_t Between = 1;
constexpr std::int32_t NotBetween = 2;
constexpr std::int32_t Equal = 3;
constexpr std::int32_t NotEqual = 4;
constexpr std::int32_t GreaterThan = 5;
constexpr std::int32_t LessThan = 6;
constexpr std::int32_t GreaterThanOrEqual = 7;
constexpr std::int32_t LessThanOrEqual = 8;
} // namespace TConditionType

namespace TTimePeriod {
constexpr std::int32_t Today = 0;
constexpr std::int32_t Yesterday = 1;
constexpr std::int32_t Tomorrow = 2;
constexpr std::int32_t Last7Days = 3;
constexpr std::int32_t ThisMonth = 4;
constexpr std::int32_t LastMonth = 5;
constexpr std::int32_t NextMonth = 6;
constexpr std::int32_t ThisWeek = 7;
constexpr std::int32_t LastWeek = 8;
constexpr std::int32_t NextWeek = 9;
} // namespace TTimePeriod

namespace TCfvoType {
constexpr std::int32_t Number = 0;
constexpr std::int32_t Percent = 1;
constexpr std::int32_t Max = 2;
constexpr std::int32_t Min = 3;
constexpr std::int32_t Formula = 4;
constexpr std::int32_t Percentile = 5;
constexpr std::int32_t AutoMin = 6;
constexpr std::int32_t AutoMax = 7;
} // namespace TCfvoType

namespace TCondFmtIconSet {
constexpr std::int32_t None = 0;
constexpr std::int32_t ThreeArrows = 1;
constexpr std::int32_t ThreeTriangles = 18;
constexpr std::int32_t ThreeStars = 19;
constexpr std::int32_t FiveBoxes = 20;
// Icons in a set; 0 for any value outside the table.
std::int32_t IconCount(std::int32_t iconSet);
} // namespace TCondFmtIconSet

namespace TDataBarDirection {
constexpr std::int32_t Context = 0;
constexpr std::int32_t LeftToRight = 1;
constexpr std::int32_t RightToLeft = 2;
} // namespace TDataBarDirection

namespace TDataBarAxisPosition {
constexpr std::int32_t Automatic = 0;
constexpr std::int32_t Middle = 1;
constexpr std::int32_t None = 2;
} // namespace TDataBarAxisPosition

struct TConditionalFormatCustomIconDef {
    std::int32_t IconSet = 0;
    std::int32_t IconIndex = 0;
    static TConditionalFormatCustomIconDef Create(std::int32_t iconSet, std::int32_t iconIndex) {
        return {iconSet, iconIndex};
    }
    static TConditionalFormatCustomIconDef Empty() { return {}; }
    friend bool operator==(const TConditionalFormatCustomIconDef&, const TConditionalFormatCustomIconDef&) = default;
};

class TDataBarColors : public TDevuRerObject {
public:
    TExcelColor FillColor;
    TExcelColor BorderColor;
    TExcelColor NegativeFillColor;
    TExcelColor NegativeBorderColor;
    TExcelColor AxisColor;
    std::unique_ptr<TDataBarColors> Clone() const { return std::make_unique<TDataBarColors>(*this); }
    void CopyFrom(const TDataBarColors& other) { *this = other; }
};

class TConditionalFormatColorList : public TDevuRerObject {
public:
    std::int32_t Add(const TExcelColor& color);
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // "Index out of bounds" outside the list.
    TExcelColor GetItem(std::int32_t index) const;
    void AssignFrom(const TConditionalFormatColorList& other) { FItems = other.FItems; }
    void Clear() { FItems.clear(); }
    std::unique_ptr<TConditionalFormatColorList> Clone() const {
        return std::make_unique<TConditionalFormatColorList>(*this);
    }
    bool Equals(const TConditionalFormatColorList& other) const;

private:
    std::vector<TExcelColor> FItems;
};

// Where rule formulas are parsed and written: the workbook (may be null), the
// 1-based sheet whose context the text is read in, and the sheet's cells (may be null).
struct TCondFmtContext {
    IFormulaWorkbook* Workbook = nullptr;
    std::int32_t Sheet = 1;
    IFormulaCellList* Cells = nullptr;
    // Text for a file: future functions keep their prefixes.
    bool FileOutput = false;
};

// Whether the formula reaches other sheets: a 3-D reference, or an external name other than
// the one an add-in function is called through.
bool CondFmtRefersToSheets(TParsedTokenList& tokens);
// Null for an empty text. Files store the formulas without "=" (addEquals),
// the public model with it. References are offsets from (row, col). Sets
// has3DRefs when the formula reaches other sheets; parse errors propagate.
std::unique_ptr<TParsedTokenList> ParseConditionalFormula(const TCondFmtContext& context, const std::u16string& text,
                                                          std::int32_t row, std::int32_t col, bool addEquals,
                                                          bool& has3DRefs);
// Empty for a null formula; string constants up to 255 characters.
std::u16string ConditionalFormulaText(const TParsedTokenList* formula, const TCondFmtContext& context, std::int32_t row,
                                      std::int32_t col, bool omitEquals);

class TConditionalFormatValueObjectDXF : public TDevuRerObject {
public:
    bool GreaterOrEqual = false;
    std::int32_t ValueType = TCfvoType::Number;
    // Null when the threshold has no value.
    std::unique_ptr<TParsedTokenList> ValueFormula;
    bool Has3DRefs = false;

    TConditionalFormatValueObjectDXF();
    ~TConditionalFormatValueObjectDXF() override;
    static std::unique_ptr<TConditionalFormatValueObjectDXF>
    CreateFrom(bool greaterOrEqual, std::int32_t valueType, std::unique_ptr<TParsedTokenList> formula, bool has3DRefs);
    static std::unique_ptr<TConditionalFormatValueObjectDXF>
    CreateFromText(const TCondFmtContext& context, bool greaterOrEqual, std::int32_t valueType,
                   const std::u16string& text, std::int32_t row, std::int32_t col, bool addEquals);
    // An empty text leaves the object as it is.
    void SetFormulaText(const TCondFmtContext& context, const std::u16string& text, std::int32_t row, std::int32_t col,
                        bool addEquals);
    std::u16string FormulaText(const TCondFmtContext& context, bool omitEquals) const;
    std::unique_ptr<TConditionalFormatValueObjectDXF> Clone(const TSheetInfo* sheetInfo) const;
    bool Equals(const TConditionalFormatValueObjectDXF& other) const;
};

class TConditionalFormatValueListDXF : public TDevuRerObject {
public:
    TConditionalFormatValueListDXF();
    ~TConditionalFormatValueListDXF() override;
    // A null item is ignored.
    void Add(std::unique_ptr<TConditionalFormatValueObjectDXF> item);
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // "Index out of bounds" outside the list.
    TConditionalFormatValueObjectDXF& GetItem(std::int32_t index) const;
    void Clear() { FItems.clear(); }
    // Clones in order, each formula then following the copied sheets.
    std::unique_ptr<TConditionalFormatValueListDXF> Clone(const TSheetInfo* sheetInfo) const;
    // This list's items are freed and the other's moved over; the other is left empty.
    void MoveFrom(TConditionalFormatValueListDXF* other);
    bool Equals(const TConditionalFormatValueListDXF& other) const;
    bool Any3DRefs() const;

private:
    std::vector<std::unique_ptr<TConditionalFormatValueObjectDXF>> FItems;
};

class TConditionalFormatDefDataBarDXF : public TDevuRerObject {
public:
    // Item 0 the minimum, item 1 the maximum.
    std::unique_ptr<TConditionalFormatValueListDXF> Values = std::make_unique<TConditionalFormatValueListDXF>();
    std::unique_ptr<TDataBarColors> Colors = std::make_unique<TDataBarColors>();
    std::int32_t MaxLength = 0;
    std::int32_t MinLength = 0;
    bool ShowValue = false;
    bool Border = false;
    bool Gradient = false;
    std::int32_t Direction = TDataBarDirection::Context;
    bool NegativeBarColorSameAsPositive = false;
    bool NegativeBarBorderColorSameAsPositive = false;
    std::int32_t AxisPosition = TDataBarAxisPosition::Automatic;

    std::unique_ptr<TConditionalFormatDefDataBarDXF> Clone(const TSheetInfo* sheetInfo) const;
};

class TConditionalFormatDefIconSetDXF : public TDevuRerObject {
public:
    // One threshold per icon, the lowest included.
    std::unique_ptr<TConditionalFormatValueListDXF> Values = std::make_unique<TConditionalFormatValueListDXF>();
    std::int32_t IconSet = TCondFmtIconSet::None;
    std::vector<TConditionalFormatCustomIconDef> CustomIcons;
    bool Reverse = false;
    bool ShowValue = false;

    bool HasCustomIcons() const { return !CustomIcons.empty(); }
    std::unique_ptr<TConditionalFormatDefIconSetDXF> Clone(const TSheetInfo* sheetInfo) const;
};

class TConditionalFormatDefColorScaleDXF : public TDevuRerObject {
public:
    std::unique_ptr<TConditionalFormatValueListDXF> Values = std::make_unique<TConditionalFormatValueListDXF>();
    std::unique_ptr<TConditionalFormatColorList> Colors = std::make_unique<TConditionalFormatColorList>();

    std::unique_ptr<TConditionalFormatDefColorScaleDXF> Clone(const TSheetInfo* sheetInfo) const;
};

class TConditionalFormatRuleDXF : public TDevuRerObject {
public:
    bool Has3DRefs = false;
    std::int32_t Kind = TConditionalFormatKind::Expression;
    // Index into the workbook's differential formats; -1 for none.
    std::int32_t DxfIndex = -1;
    std::int32_t Priority = 0;
    bool StopIfTrue = false;
    std::unique_ptr<TConditionalFormatDefDataBarDXF> DataBar;
    std::unique_ptr<TConditionalFormatDefIconSetDXF> IconSet;
    std::unique_ptr<TConditionalFormatDefColorScaleDXF> ColorScale;
    std::unique_ptr<TParsedTokenList> Formula1;
    std::unique_ptr<TParsedTokenList> Formula2;
    std::int32_t Operator = TConditionType::NoComparison;
    bool Bottom = false;
    bool Percent = false;
    std::int32_t Rank = 0;
    std::int32_t TimePeriod = TTimePeriod::Today;
    bool BelowAverage = false;
    bool EqualAverage = false;
    std::int32_t StdDev = 0;
    // Links a main xlsx rule with its record in the extension list.
    std::u16string Id;

    TConditionalFormatRuleDXF();
    ~TConditionalFormatRuleDXF() override;

    static std::unique_ptr<TConditionalFormatRuleDXF>
    Create(std::int32_t kind, std::u16string id, std::int32_t dxfIndex, std::int32_t priority, bool stopIfTrue);
    static std::unique_ptr<TConditionalFormatRuleDXF>
    CreateWithFormulas(const TCondFmtContext& context, std::int32_t kind, std::u16string id, std::int32_t dxfIndex,
                       std::int32_t priority, bool stopIfTrue, const std::u16string& formula1Text,
                       const std::u16string& formula2Text, std::int32_t row, std::int32_t col, bool addEquals);
    static std::unique_ptr<TConditionalFormatRuleDXF>
    CreateCellIs(const TCondFmtContext& context, std::u16string id, std::int32_t dxfIndex, std::int32_t priority,
                 bool stopIfTrue, std::int32_t op, const std::u16string& formula1Text,
                 const std::u16string& formula2Text, std::int32_t row, std::int32_t col, bool addEquals);
    // The literal text becomes one string constant; otherwise the text is a formula.
    static std::unique_ptr<TConditionalFormatRuleDXF> CreateText(const TCondFmtContext& context, std::int32_t kind,
                                                                 std::u16string id, std::int32_t dxfIndex,
                                                                 std::int32_t priority, bool stopIfTrue,
                                                                 const std::u16string& text, std::int32_t row,
                                                                 std::int32_t col, bool addEquals, bool isLiteral);

    // The stored form of a rule callers give: formulas parsed from (0, 0), the
    // look found or added among the workbook's differential formats. InvalidConditionalFormat
    // for an unknown kind; parse errors propagate.
    static std::unique_ptr<TConditionalFormatRuleDXF>
    FromPublic(const TConditionalFormatRule& rule, const TCondFmtContext& context, TWorkbookStyles& styles);
    // The rule as callers see it, formulas as text with "=" from (0, 0).
    std::shared_ptr<TConditionalFormatRule> ToPublic(const TCondFmtContext& context,
                                                     const TWorkbookStyles& styles) const;

    // A deep copy for another sheet or workbook: formulas follow the copied
    // sheets, the look is mapped into the destination's differential formats
    // and the id is cleared.
    std::unique_ptr<TConditionalFormatRuleDXF> Clone(const TSheetInfo* sheetInfo) const;

    std::u16string Formula1Text(const TCondFmtContext& context, std::int32_t row, std::int32_t col,
                                bool omitEquals) const;
    std::u16string Formula2Text(const TCondFmtContext& context, std::int32_t row, std::int32_t col,
                                bool omitEquals) const;
    // The plain text of a text rule whose formula is one string constant, else the formula text.
    std::u16string TextRuleText(const TCondFmtContext& context, std::int32_t row, std::int32_t col,
                                bool omitEquals) const;
    // The formula is one string constant; its text.
    bool IsSingleString(std::u16string* text) const;
    bool Formula1IsEmpty() const;
    bool Formula2IsEmpty() const;
    bool IsValuesRule() const;
    // The rule's result for a cell depends on the values of the whole range.
    bool IsValueDependent() const;
    // The rule needs a record in the xlsx extension list.
    bool NeedsExtension() const;
    bool BelongsToPart(bool inExtension) const;
    bool HasNumberFormat(const TDXFRecordList& dxfs) const;
    // Takes over the settings that only the extension list carries.
    void MergeExtensionData(TConditionalFormatRuleDXF* extensionRule);
    bool AnyThreshold3DRefs() const;

    void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                            const TSheetInfo* sheetInfo, std::int32_t cellRow, std::int32_t cellCol);
    void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                          const TSheetInfo* sheetInfo, std::int32_t cellRow, std::int32_t cellCol);
    void OffsetRelativeRefs(std::int32_t rows, std::int32_t cols);
    void UpdateDeletedNames(IDeletedRanges& deleted);

    // Ascending priority.
    static bool LessByPriority(const TConditionalFormatRuleDXF* a, const TConditionalFormatRuleDXF* b) {
        return a->Priority < b->Priority;
    }

private:
    template <typename F> void ForEachFormula(F&& f);
};

} // namespace sorvelin::engine
