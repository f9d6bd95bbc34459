/*
 * Keeps a sheet's data validation rules, each a set of cell ranges with a condition and up to two
 * formulas, converts them to and from DV records, and tests cell values against them. Rules come
 * from a parsed description or a record and sit in an ordered list, whose indexes identify them to
 * callers and shift when emptied rules are removed. The list also holds the DVAL header bytes,
 * which may be absent. Formulas are stored as tokens whose relative references count from the
 * rule's first cell, so edits to the ranges and to the formulas must stay in step. Saving recounts
 * the records and writes the header before the rules.
 */
#include "engine/model/DataValidation.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/formulas/FormulaConvertBiff8ToInternal.h"
#include "engine/formulas/FormulaConvertInternalToText.h"
#include "engine/formulas/FormulaConvertTextToInternal.h"
#include "engine/formulas/FormulaWorkbook.h"
#include "engine/formulas/StructRefToken.h"
#include "engine/formulas/TokenManipulator.h"
#include "engine/foundation/BaseParsedToken.h"
#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/foundation/ParsedTokenList.h"
#include "engine/model/FormulaSheetInfo.h"
#include "engine/model/SheetInfo.h"

namespace sorvelin::engine {

namespace {

constexpr std::int32_t InsertModeNoneDown = 0;
constexpr std::int32_t InsertModeNoneRight = 1;
constexpr std::int32_t CopyModeNone = 2;
// Cap handed to each rule's range list. A rule with more ranges is spread over several DV records,
// and each of them repeats the rule's body.
constexpr std::int32_t RangesPerDv = 432;
// Counted in UTF-16 units: a text of 255 is accepted and one of 256 raises.
constexpr std::size_t MaxFormulaText = 255;
constexpr std::int32_t ValueClass = 0;
constexpr std::int32_t ReferenceClass = 1;

// A formula text of a description; an empty text is no formula.
std::shared_ptr<TParsedTokenList> ParseRuleFormula(const std::u16string& text, TEngineError message,
                                                   std::int32_t returnClass, const TDataValidationContext& context,
                                                   std::int32_t row, std::int32_t col, bool fromFile) {
    // Null stands for "no formula" throughout the rule code. CheckConsistency decides later
    // whether the type and condition can do without it.
    if (text.empty()) return nullptr;
    if (text.size() > MaxFormulaText) Raise(message, {text});
    auto parser = TFormulaConvertTextToInternal::CreateFull(context.Workbook, text, true, context.Sheet, returnClass,
                                                            true, false, u"", false);
    // Relative references in the text are measured from this cell, so it has to be set before
    // Parse. Read from another start cell, the same text would give different offsets.
    parser->SetStartCell(row, col);
    parser->SetExternSheetOption();
    if (fromFile) parser->SetLoading(nullptr);
    parser->Parse();
    return parser->ExtractTokens();
}

// The reverse of ParseRuleFormula: a missing formula gives an empty text, and relative references
// are spelled out as seen from the given row and column.
std::u16string RuleFormulaText(const std::shared_ptr<TParsedTokenList>& formula, const TDataValidationContext& context,
                               std::int32_t row, std::int32_t col) {
    if (!formula) return {};
    return TFormulaConvertInternalToText::AsString(*formula, row, col, context.Cells, context.Workbook, -1, false,
                                                   false, false, false, 0);
}

// Longer texts are cut without an error, so a 40-character title with a maximum of 32 is stored as
// its first 32 characters.
TExcelString DvString(const std::u16string& text, std::size_t maxLength) {
    // An empty text is stored as one U+0000.
    std::u16string stored = text.empty() ? std::u16string(1, u'\0') : text.substr(0, maxLength);
    return TExcelString::Create(nullptr, 2, std::move(stored), false);
}

// Undoes the placeholder written by DvString: a text of exactly one U+0000 comes back empty. The
// record pointer and the position are passed by reference, so the next read carries on where this
// one ended, even in a following record.
std::u16string ReadDvString(const TxBaseRecord*& record, std::int32_t& position) {
    TExcelString s;
    TExcelString::Load(2, record, position, s, true);
    return s.Text == std::u16string(1, u'\0') ? std::u16string() : s.Text;
}

std::uint16_t ReadWord(const TxBaseRecord*& record, std::int32_t& position) {
    std::array<std::uint8_t, 2> bytes{};
    ReadMem(record, position, bytes.data(), bytes.size());
    return BytesToUInt16(bytes, 0);
}

bool SameFormula(const std::shared_ptr<TParsedTokenList>& a, const std::shared_ptr<TParsedTokenList>& b) {
    // Past this line both pointers are set. Two missing formulas are equal, and a missing one
    // differs from a present one.
    if (!a || !b) return !a && !b;
    return a->SameTokens(b.get());
}

// Looks at the token kinds alone, so a sheet-qualified reference counts wherever it stands in the
// formula and whichever sheet it names.
bool Is3dReference(const TParsedTokenList* formula) {
    if (!formula) return false;
    for (std::int32_t i = 0; i < formula->Count(); ++i) {
        const std::int32_t id = formula->GetToken(i)->GetBaseId();
        if (id == 0x3A || id == 0x3B) return true; // ptgRef3d, ptgArea3d
    }
    return false;
}

} // namespace

// ---- range entry ----

TRangeEntry::TRangeEntry(std::unique_ptr<TRangeValuesList> ranges) : FRanges(std::move(ranges)) {}
TRangeEntry::~TRangeEntry() = default;

void TRangeEntry::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                     const TSheetInfo* sheetInfo) {
    FRanges->ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
}

void TRangeEntry::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                   const TSheetInfo* sheetInfo) {
    FRanges->MoveRange(range, destRow, destCol, sheetInfo);
}

// Handles the shifting half of an insert: the ranges move to make room at the destination, unless
// the mode is one of the two that shift nothing. The unnamed parameter is the copy mode, which the
// derived rule deals with.
void TRangeEntry::InsertAndCopyRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                     std::int32_t rowCount, std::int32_t colCount, std::int32_t,
                                     std::int32_t insertMode, const TSheetInfo* sheetInfo) {
    if (insertMode != InsertModeNoneDown && insertMode != InsertModeNoneRight)
        ArrangeInsertRange(range.OffsetForInsertMode(destRow, destCol, insertMode), rowCount, colCount, sheetInfo);
}

// ---- rule ----

std::unique_ptr<TRangeValuesList> TDataValidation::NewRangeList() {
    // Shared by the constructor and by AddCopiesAsTheyWere, so that temporary lists are built with
    // the same cap and options as a rule's own list.
    return std::make_unique<TRangeValuesList>(RangesPerDv, true, true, true, true);
}

TDataValidation::TDataValidation() : TRangeEntry(NewRangeList()) {}

// Brings a reused object back to its starting state. LoadFromRecord depends on this, because it
// leaves a formula untouched when its stored size is zero, and an old formula would otherwise
// survive.
void TDataValidation::ClearRule() {
    ValidationType = 0;
    Condition = 0;
    Formula1.reset();
    Formula2.reset();
    AllowBlank = ShowDropDown = ListInFormula = ShowErrorMessage = ShowInputMessage = false;
    ErrorTitle.clear();
    ErrorText.clear();
    InputTitle.clear();
    InputText.clear();
    ErrorStyle = 2;
    ImeMode = 0;
    Formula1Reserved = Formula2Reserved = 0;
    FRanges->Clear();
}

// Builds a rule that has no ranges yet; the caller adds them. firstRow and firstCol are the cell
// from which relative references in both texts are read. Either formula may raise for its length,
// in which case no rule is returned.
std::unique_ptr<TDataValidation> TDataValidation::CreateFromInfo(const TDataValidationInfo& info,
                                                                 const TDataValidationContext& context,
                                                                 std::int32_t firstRow, std::int32_t firstCol,
                                                                 bool fromFile) {
    auto rule = std::make_unique<TDataValidation>();
    rule->ValidationType = info.ValidationType;
    rule->Condition = info.Condition;
    // A list rule's formula is the list itself: a reference or the items.
    const std::int32_t returnClass = info.ValidationType == TDataValidationDataType::List ? ReferenceClass : ValueClass;
    rule->Formula1 = ParseRuleFormula(info.FirstFormula, TEngineError::ValidationFormula1TooLong, returnClass, context,
                                      firstRow, firstCol, fromFile);
    // The second formula is parsed for a value whatever the type, since it serves only as the
    // upper limit of a comparison.
    rule->Formula2 = ParseRuleFormula(info.SecondFormula, TEngineError::ValidationFormula2TooLong, ValueClass, context,
                                      firstRow, firstCol, fromFile);
    rule->AllowBlank = info.AllowBlank;
    rule->ShowDropDown = info.ShowDropDown;
    rule->ListInFormula = info.ListInFormula;
    rule->ShowErrorMessage = info.ShowErrorMessage;
    rule->ErrorTitle = info.ErrorTitle;
    rule->ErrorText = info.ErrorText;
    rule->ShowInputMessage = info.ShowInputMessage;
    rule->InputTitle = info.InputTitle;
    rule->InputText = info.InputText;
    rule->ErrorStyle = info.ErrorStyle;
    rule->ImeMode = info.ImeMode;
    // A description that comes from a file is accepted even when a needed formula is missing. The
    // same check runs in SaveToStream, so such a rule can be loaded but raises when it is written.
    if (!fromFile) rule->CheckConsistency();
    return rule;
}

TDataValidationInfo TDataValidation::GetInfo(const TDataValidationContext& context, bool relativeToFirstCell) const {
    TDataValidationInfo info;
    info.ValidationType = ValidationType;
    info.Condition = Condition;
    // Without a first cell, because none was asked for or the rule has no ranges, the formulas are
    // spelled out from row 0, column 0.
    std::int32_t row = 0, col = 0;
    if (relativeToFirstCell && !IsEmpty()) {
        const TAddress first = FormulaCell();
        row = first.Row;
        col = first.Col;
    }
    info.FirstFormula = RuleFormulaText(Formula1, context, row, col);
    info.SecondFormula = RuleFormulaText(Formula2, context, row, col);
    info.AllowBlank = AllowBlank;
    info.ShowDropDown = ShowDropDown;
    info.ListInFormula = ListInFormula;
    info.ShowErrorMessage = ShowErrorMessage;
    info.ErrorTitle = ErrorTitle;
    info.ErrorText = ErrorText;
    info.ShowInputMessage = ShowInputMessage;
    info.InputTitle = InputTitle;
    info.InputText = InputText;
    info.ErrorStyle = ErrorStyle;
    info.ImeMode = ImeMode;
    return info;
}

// Copies ranges and reserved words along with the settings, unlike GetInfo followed by
// CreateFromInfo, which carries neither. The formulas are copied through CopyFormulaFor with the
// target sheet's information.
std::unique_ptr<TDataValidation> TDataValidation::CloneForSheet(const TSheetInfo* sheetInfo) const {
    auto copy = std::make_unique<TDataValidation>();
    copy->ValidationType = ValidationType;
    copy->Condition = Condition;
    auto cloneFormula = [&](const std::shared_ptr<TParsedTokenList>& formula) -> std::shared_ptr<TParsedTokenList> {
        return CopyFormulaFor(formula.get(), sheetInfo);
    };
    copy->Formula1 = cloneFormula(Formula1);
    copy->Formula2 = cloneFormula(Formula2);
    copy->AllowBlank = AllowBlank;
    copy->ShowDropDown = ShowDropDown;
    copy->ListInFormula = ListInFormula;
    copy->ShowErrorMessage = ShowErrorMessage;
    copy->ErrorTitle = ErrorTitle;
    copy->ErrorText = ErrorText;
    copy->ShowInputMessage = ShowInputMessage;
    copy->InputTitle = InputTitle;
    copy->InputText = InputText;
    copy->ErrorStyle = ErrorStyle;
    copy->ImeMode = ImeMode;
    copy->Formula1Reserved = Formula1Reserved;
    copy->Formula2Reserved = Formula2Reserved;
    copy->FRanges->CopyFrom(FRanges.get());
    return copy;
}

// Decides whether AddValidation may extend an existing rule instead of adding another. Ranges are
// left out, as they are what gets merged, and so are the two reserved words; after a merge the
// existing rule's words remain.
bool TDataValidation::SameRule(const TDataValidation& o) const {
    return ValidationType == o.ValidationType && Condition == o.Condition && AllowBlank == o.AllowBlank &&
           ShowDropDown == o.ShowDropDown && ListInFormula == o.ListInFormula &&
           ShowErrorMessage == o.ShowErrorMessage && ShowInputMessage == o.ShowInputMessage &&
           ErrorStyle == o.ErrorStyle && ImeMode == o.ImeMode && ErrorTitle == o.ErrorTitle &&
           ErrorText == o.ErrorText && InputTitle == o.InputTitle && InputText == o.InputText &&
           SameFormula(Formula1, o.Formula1) && SameFormula(Formula2, o.Formula2);
}

// The first formula is required for every type but AnyValue. The second is required only for
// Between and NotBetween, and not for List or Custom, which ignore the condition. A decimal rule
// with GreaterThan therefore passes with one formula, while the same rule with Between raises.
void TDataValidation::CheckConsistency() const {
    if (!Formula1 && ValidationType != TDataValidationDataType::AnyValue) Raise(TEngineError::ValidationFormula1Null);
    if (!Formula2 && ValidationType != TDataValidationDataType::AnyValue &&
        ValidationType != TDataValidationDataType::List && ValidationType != TDataValidationDataType::Custom &&
        (Condition == TDataValidationConditionType::Between || Condition == TDataValidationConditionType::NotBetween))
        Raise(TEngineError::ValidationFormula2Null);
}

// The base class shifts the ranges first, and then the copied cells' ranges are added at the
// destination. With CopyModeNone the work ends after the shift.
void TDataValidation::InsertAndCopyRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                         std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                                         std::int32_t insertMode, const TSheetInfo* sheetInfo) {
    TRangeEntry::InsertAndCopyRange(range, destRow, destCol, rowCount, colCount, copyMode, insertMode, sheetInfo);
    if (copyMode == CopyModeNone) return;
    // The last argument below tells the range list whether cells were really inserted; it is false
    // for the two modes that shift nothing.
    TRangeBounds bounds{-1, -1, -1, -1};
    FRanges->InsertAndCopyRules(range, destRow, destCol, rowCount, colCount, bounds,
                                insertMode != 0 && insertMode != 1);
}

// Base cell for the rule's relative references. A rule without ranges yields row -1 and column -1,
// so callers that need a real position must test IsEmpty first, as GetInfo does.
TAddress TDataValidation::FormulaCell() const {
    // Relative references count from the rule's first cell, as files store them.
    if (IsEmpty()) return TAddress::Create(nullptr, 0, -1, -1);
    return FRanges->FirstCell();
}

void TDataValidation::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                         const TSheetInfo* sheetInfo) {
    // Taken before the ranges move, since the tokens are still relative to the old first cell. If
    // the insert pushes that cell from row 5 to row 7, the references must be resolved from row 5;
    // reading the cell afterwards would adjust the wrong addresses.
    const TAddress cell = FormulaCell();
    TRangeEntry::ArrangeInsertRange(range, rowCount, colCount, sheetInfo);
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    // The loop runs over copies of the two pointers, but these share the rule's token lists, so
    // the changes land in the rule itself.
    for (const auto& formula : {Formula1, Formula2})
        if (formula)
            TTokenManipulator::ArrangeInsertRange(*formula, range, cell.Row, cell.Col, rowCount, colCount, 0, 0,
                                                  arrange, false);
}

void TDataValidation::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                       const TSheetInfo* sheetInfo) {
    // Read before the move for the same reason as in ArrangeInsertRange: the tokens are relative
    // to where the rule stood.
    const TAddress cell = FormulaCell();
    TRangeEntry::ArrangeMoveRange(range, destRow, destCol, sheetInfo);
    const TArrangeSheetInfo arrange = ArrangeSheetInfoOf(sheetInfo);
    for (const auto& formula : {Formula1, Formula2})
        if (formula)
            TTokenManipulator::ArrangeMoveRange(*formula, range, cell.Row, cell.Col, destRow, destCol, arrange);
}

// Concerns names used in the formulas; the rule's ranges stay as they are.
void TDataValidation::UpdateDeletedRanges(IDeletedRanges& deleted) {
    for (const auto& formula : {Formula1, Formula2})
        if (formula) TTokenManipulator::UpdateDeletedNames(*formula, deleted);
}

// Fields are read strictly in stored order: two flag words, four texts, two formulas, then the
// ranges. Each read moves record and position on, so one read skipped or made out of turn would
// misplace all that follow. BodyBytes writes the same layout up to the ranges.
void TDataValidation::LoadFromRecord(const TxBaseRecord& head, IFormulaWorkbook* workbook, TFunctionCache* cache) {
    ClearRule();
    const TxBaseRecord* record = &head;
    std::int32_t position = 0;
    const std::uint32_t low = ReadWord(record, position);
    const std::uint32_t high = ReadWord(record, position);
    // For example, a low word of 0x0323 gives type 3, error style 2, AllowBlank on, and
    // ShowDropDown off because bit 0x200 is set.
    ValidationType = static_cast<std::int32_t>(low & 0xF);
    ErrorStyle = static_cast<std::int32_t>((low >> 4) & 7);
    ListInFormula = (low & 0x80) != 0;
    AllowBlank = (low & 0x100) != 0;
    // The stored bit is inverted: set means that the drop-down is hidden.
    ShowDropDown = (low & 0x200) == 0;
    // The eight bits are split over both words: the lower six sit at the top of the low word and
    // the upper two at the bottom of the high word. A low word of 0x0400 and a high word of 1 give
    // 1 | 0x40 = 0x41.
    ImeMode = static_cast<std::int32_t>(((low >> 10) & 0x3F) | ((high & 3) << 6));
    ShowInputMessage = (high & 4) != 0;
    ShowErrorMessage = (high & 8) != 0;
    Condition = static_cast<std::int32_t>((high >> 4) & 0xF);
    InputTitle = ReadDvString(record, position);
    ErrorTitle = ReadDvString(record, position);
    InputText = ReadDvString(record, position);
    ErrorText = ReadDvString(record, position);
    for (int i = 0; i < 2; ++i) {
        const std::uint16_t size = ReadWord(record, position);
        // Kept as found, even when the formula is empty, so that saving writes the same word back.
        const std::uint16_t reserved = ReadWord(record, position);
        (i == 0 ? Formula1Reserved : Formula2Reserved) = reserved;
        if (size == 0) continue;
        auto& formula = i == 0 ? Formula1 : Formula2;
        // The tokens may run past the end of the current record. If they fit, they are parsed
        // where they lie; otherwise they are first gathered into one buffer, because the parser
        // needs them contiguous.
        if (position >= 0 && static_cast<std::size_t>(position) + size <= record->Data.size()) {
            // Parsed in place: array constants keep their data behind the tokens.
            formula =
                TFormulaConvertBiff8ToInternal::ParseRelative(workbook, cache, false, size, position, record->Data);
            // Parsing in place does not go through the record reader, so the position is moved on
            // by hand. The next size word, or the range list, starts here.
            position += size;
        } else {
            TBytes tokens(size);
            ReadBuffer(record, position, tokens);
            formula = TFormulaConvertBiff8ToInternal::ParseRelative(workbook, cache, false, size, 0, tokens);
        }
    }
    FRanges->LoadFromStream(record, position);
}

// Produces the part of a DV record that comes before the ranges. SaveToStream repeats it in each
// record of the rule, and TotalSize uses its length, so both see the same bytes.
TBytes TDataValidation::BodyBytes(IFormulaWorkbook* workbook, const TTableOnSheet* ownSheet) const {
    TBytes body;
    // The masks keep each field inside its own bits, so a value too large loses its upper bits
    // instead of spilling into its neighbour. ImeMode 0x41 puts 1 << 10 = 0x400 here and 1 into
    // the high word.
    std::uint32_t low = static_cast<std::uint32_t>(ValidationType & 0xF) | ((ErrorStyle & 7) << 4) |
                        (ListInFormula ? 0x80u : 0u) | (AllowBlank ? 0x100u : 0u) | (ShowDropDown ? 0u : 0x200u) |
                        ((ImeMode & 0x3F) << 10);
    std::uint32_t high =
        ((ImeMode >> 6) & 3) | (ShowInputMessage ? 4u : 0u) | (ShowErrorMessage ? 8u : 0u) | ((Condition & 0xF) << 4);
    AppendUInt16(body, static_cast<std::uint16_t>(low));
    AppendUInt16(body, static_cast<std::uint16_t>(high));
    // The order must match the reads in LoadFromRecord: both titles come before both texts, and
    // each has its own maximum length.
    const std::pair<const std::u16string*, std::size_t> strings[] = {
        {&InputTitle, 32}, {&ErrorTitle, 32}, {&InputText, 255}, {&ErrorText, 225}};
    for (auto [text, max] : strings) {
        const TExcelString s = DvString(*text, max);
        const std::size_t at = body.size();
        body.resize(at + static_cast<std::size_t>(s.TotalSize()));
        s.WriteTo(body, at, true);
    }
    for (int i = 0; i < 2; ++i) {
        const auto& formula = i == 0 ? Formula1 : Formula2;
        TBytes data;
        // Stays 0 for a missing formula, which is how LoadFromRecord recognises one. The reserved
        // word is written in either case.
        std::int32_t tokenSize = 0;
        if (formula) ConvertToXlsBytes(workbook, *formula, 2, data, tokenSize, ownSheet);
        AppendUInt16(body, static_cast<std::uint16_t>(tokenSize));
        AppendUInt16(body, i == 0 ? Formula1Reserved : Formula2Reserved);
        body.insert(body.end(), data.begin(), data.end());
    }
    return body;
}

// Tests x against the limits that the formulas give for this cell. A missing first formula, or a
// limit that is neither number nor date, fails the cell whatever the condition, NotEqualTo
// included.
bool TDataValidation::Compare(IDataValidationEvaluator& evaluator, double x, bool wholeOnly, std::int32_t sheet,
                              std::int32_t row, std::int32_t col) const {
    if (wholeOnly && x != std::trunc(x)) return false;
    if (!Formula1) return false;
    const TSingleFormulaValue v1 = evaluator.Evaluate(*Formula1, sheet, row, col);
    // With AllowBlank, a limit that evaluates to blank counts as no limit, and the value passes.
    if (v1.IsEmpty() && AllowBlank) return true;
    if (!v1.IsNumber() && !v1.IsDateTime()) return false;
    const double a = v1.Number();
    // The second formula is evaluated only when the condition needs it. If it is missing or not
    // numeric, both Between and NotBetween fail.
    auto second = [&](double& b) {
        if (!Formula2) return false;
        const TSingleFormulaValue v2 = evaluator.Evaluate(*Formula2, sheet, row, col);
        if (!v2.IsNumber() && !v2.IsDateTime()) return false;
        b = v2.Number();
        return true;
    };
    double b = 0;
    switch (Condition) {
    case TDataValidationConditionType::Between:
        // Both ends belong to the range: with limits 1 and 10 the value 10 passes here and fails
        // NotBetween. Limits are not swapped, so with 10 and 1 nothing passes here and every
        // ordinary number passes NotBetween.
        return second(b) && a <= x && x <= b;
    case TDataValidationConditionType::NotBetween:
        return second(b) && (x < a || x > b);
    case TDataValidationConditionType::EqualTo:
        return x == a;
    case TDataValidationConditionType::NotEqualTo:
        return x != a;
    case TDataValidationConditionType::GreaterThan:
        return x > a;
    case TDataValidationConditionType::LessThan:
        return x < a;
    case TDataValidationConditionType::GreaterThanOrEqualTo:
        return x >= a;
    case TDataValidationConditionType::LessThanOrEqualTo:
        return x <= a;
    default:
        return false;
    }
}

bool TDataValidation::IsInList(IDataValidationEvaluator& evaluator, std::int32_t sheet, std::int32_t row,
                               std::int32_t col) const {
    if (!Formula1) return false;
    const TCellValue value = evaluator.GetCellValue(sheet, row, col);
    std::vector<TXls3DRange> ranges;
    // A formula that resolves to ranges is compared cell by cell, over each sheet it spans.
    // Otherwise it is evaluated and has to yield the items as one text.
    if (evaluator.FormulaRanges(*Formula1, sheet, row, col, ranges)) {
        for (const TXls3DRange& r : ranges)
            for (std::int32_t s = r.SheetFirst; s <= r.SheetLast; ++s)
                for (std::int32_t rr = r.Top; rr <= r.Bottom; ++rr)
                    for (std::int32_t cc = r.Left; cc <= r.Right; ++cc)
                        if (evaluator.ValuesEqual(value, evaluator.GetCellValue(s, rr, cc))) return true;
        return false;
    }
    const TSingleFormulaValue list = evaluator.Evaluate(*Formula1, sheet, row, col);
    if (!list.IsString() || list.Text().empty()) return false;
    const std::u16string text = CellValueToString(value);
    const std::u16string& items = list.Text();
    // Items are separated by U+0000 and compared exactly, including case. In "a", U+0000, "bc" the
    // first pass compares positions 0 to 1, the second starts at 2 and takes the rest, and then
    // the search ends. Part of an item does not match.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = items.find(u'\0', start);
        if (items.compare(start, end == std::u16string::npos ? std::u16string::npos : end - start, text) == 0)
            return true;
        if (end == std::u16string::npos) return false;
        start = end + 1;
    }
}

// Reads the cell's value through the evaluator and judges it by this rule alone. It does not check
// whether the cell lies within the rule's ranges; CheckCell and FindInvalidCells see to that.
bool TDataValidation::IsValidCell(IDataValidationEvaluator& evaluator, std::int32_t sheet, std::int32_t row,
                                  std::int32_t col) const {
    switch (ValidationType) {
    case TDataValidationDataType::AnyValue:
        return true;
    case TDataValidationDataType::WholeNumber:
    case TDataValidationDataType::Decimal:
    case TDataValidationDataType::Date:
    case TDataValidationDataType::Time: {
        const TSingleFormulaValue n = evaluator.GetCellNumber(sheet, row, col);
        if (n.IsEmpty() && AllowBlank) return true;
        if (n.IsString() || n.IsError() || n.IsMissingArg()) return false;
        // A blank cell gets here only when AllowBlank is off, and then counts as 0. It passes a
        // rule between 0 and 5 and fails one between 1 and 5.
        const double x = n.IsEmpty() ? 0 : n.Number();
        return Compare(evaluator, x, ValidationType == TDataValidationDataType::WholeNumber, sheet, row, col);
    }
    case TDataValidationDataType::TextLength: {
        const TCellValue v = evaluator.GetCellValue(sheet, row, col);
        if (v.IsEmpty() && AllowBlank) return true;
        // The length is in UTF-16 units, so a character outside the basic plane counts as two.
        return Compare(evaluator, static_cast<double>(CellValueToString(v).size()), true, sheet, row, col);
    }
    case TDataValidationDataType::Custom: {
        if (AllowBlank && evaluator.GetCellValue(sheet, row, col).IsEmpty()) return true;
        if (!Formula1) return false;
        const TSingleFormulaValue v = evaluator.Evaluate(*Formula1, sheet, row, col);
        if (v.IsEmpty() && AllowBlank) return true;
        // The formula's result is the verdict: true or a nonzero number passes, while text, an
        // error or another kind of result fails.
        if (v.IsBoolean()) return v.Number() != 0;
        if (v.IsNumber()) return v.Number() != 0;
        return false;
    }
    case TDataValidationDataType::List:
        if (AllowBlank && evaluator.GetCellValue(sheet, row, col).IsEmpty()) return true;
        return IsInList(evaluator, sheet, row, col);
    default:
        // The type is a four-bit code that may come from a file, so a value not handled above
        // restricts nothing.
        return true;
    }
}

// ---- list ----

TDataValidation& TDataValidationList::GetRule(std::int32_t index) const {
    if (index < 0 || index >= GetCount()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return *FRules[static_cast<std::size_t>(index)];
}

// Appends the rule as it is, with no merging and no clearing of overlapping ranges; AddValidation
// does both. The returned index holds until rules are removed.
std::int32_t TDataValidationList::Add(std::unique_ptr<TDataValidation> rule) {
    FRules.push_back(std::move(rule));
    return GetCount() - 1;
}

void TDataValidationList::Clear() {
    FRules.clear();
    FDvalHeader.clear();
}

void TDataValidationList::RemoveEmptyRules() {
    std::erase_if(FRules, [](const auto& rule) { return rule->IsEmpty(); });
}

// Takes the range away from each rule and drops the rules left with none, so indexes obtained
// earlier may no longer fit.
void TDataValidationList::ClearRange(const TXlsCellRange& range, bool dropHeaderWhenEmpty) {
    for (auto& rule : FRules)
        rule->ClearRange(range);
    RemoveEmptyRules();
    if (dropHeaderWhenEmpty && FRules.empty()) FDvalHeader.clear();
}

void TDataValidationList::CopyFrom(const TDataValidationList& other, const TSheetInfo* sheetInfo) {
    // Appending to the list while looping over it would invalidate the loop, so copying a list
    // onto itself is refused. Rules already present stay, whereas the header is replaced even if
    // the other one is empty.
    if (&other == this) Raise(TEngineError::AdapterInternalError);
    FDvalHeader = other.FDvalHeader;
    for (const auto& rule : other.FRules)
        FRules.push_back(rule->CloneForSheet(sheetInfo));
}

void TDataValidationList::LoadDval(const TxBaseRecord& record) {
    if (record.DataSize() < 14) RaiseFileInvalid();
    // The record count that follows these 14 bytes is not kept, because SaveToStream counts the
    // records anew.
    FDvalHeader.assign(record.Data.begin(), record.Data.begin() + 14);
}

void TDataValidationList::LoadDv(const TxBaseRecord& record, IFormulaWorkbook* workbook, TFunctionCache* cache) {
    auto rule = std::make_unique<TDataValidation>();
    rule->LoadFromRecord(record, workbook, cache);
    FRules.push_back(std::move(rule));
}

void TDataValidationList::EnsureHeader() {
    if (!FDvalHeader.empty()) return;
    FDvalHeader.assign(14, 0);
    // The last four bytes hold the object id, and all bits set means none. ClearObjectId writes
    // the same value but leaves an absent header absent.
    std::fill(FDvalHeader.begin() + 10, FDvalHeader.end(), 0xFF);
}

void TDataValidationList::ClearObjectId() {
    if (!FDvalHeader.empty()) std::fill(FDvalHeader.begin() + 10, FDvalHeader.end(), 0xFF);
}

// Reads four bytes, so within the 14-byte header the offset may be at most 10. An absent header
// reads as 0 and is not created.
std::int32_t TDataValidationList::HeaderInt(std::size_t offset) const {
    if (FDvalHeader.empty()) return 0;
    return static_cast<std::int32_t>(BytesToUInt32(FDvalHeader, offset));
}

void TDataValidationList::SetHeaderInt(std::size_t offset, std::int32_t value) {
    // Checked before EnsureHeader, so a rejected value such as 70000 does not leave a new header
    // behind.
    if (value < 0 || value > 65535)
        Raise(TEngineError::ParameterOutOfRange,
              {std::u16string(u"xyWindow"), static_cast<std::int64_t>(value), std::int64_t{0}, std::int64_t{65535}});
    EnsureHeader();
    PutUInt32(FDvalHeader, offset, static_cast<std::uint32_t>(value));
}

void TDataValidationList::SetPromptsDisabled(bool value) {
    EnsureHeader();
    // Bit 0 of the first byte is the flag; the other bits keep their values.
    FDvalHeader[0] = static_cast<std::uint8_t>(value ? FDvalHeader[0] | 1 : FDvalHeader[0] & ~1);
}

// Takes ownership of the rule and gives it the one range. The range is first cleared from all
// rules, so its cells end up under a single rule. If an equal rule exists, it takes over the range
// and the new object is discarded.
void TDataValidationList::AddValidation(const TXlsCellRange& range, std::unique_ptr<TDataValidation> rule,
                                        bool clearFirst) {
    // Clearing happens in either case; the flag only decides whether the header goes too when no
    // rule remains. EnsureHeader then creates a default one, so window position and prompt setting
    // survive only when the flag is false.
    ClearRange(range, clearFirst);
    auto newRange = std::make_unique<TExcelRange>(range.Top, range.Left, range.Bottom, range.Right);
    for (auto& existing : FRules) {
        if (existing->SameRule(*rule)) {
            existing->Ranges().AddMerging(std::move(newRange));
            return;
        }
    }
    EnsureHeader();
    // Ranges the rule brought along are dropped, as it is to cover only the given range.
    rule->Ranges().Clear();
    rule->Ranges().AddMerging(std::move(newRange));
    FRules.push_back(std::move(rule));
}

void TDataValidationList::AddValidation(const TXlsCellRange& range, const TDataValidationInfo& info,
                                        std::int32_t firstRow, std::int32_t firstCol, bool fromFile,
                                        bool relativeOption, bool clearFirst, const TDataValidationContext& context) {
    // An explicit first cell wins, then the range's top left corner if relativeOption is set, and
    // otherwise row 0, column 0.
    std::int32_t row = 0, col = 0;
    if (firstRow >= 0) {
        row = firstRow;
        col = firstCol;
    } else if (relativeOption) {
        row = range.Top;
        col = range.Left;
    }
    // The rule is built before the other overload runs, so a formula that fails to parse raises
    // while the list is still unchanged.
    AddValidation(range, TDataValidation::CreateFromInfo(info, context, row, col, fromFile), clearFirst);
}

TDataValidationInfo TDataValidationList::GetValidationAt(std::int32_t row, std::int32_t col,
                                                         const TDataValidationContext& context,
                                                         TXlsCellRange& range) const {
    const std::int32_t index = GetValidationAt(row, col, range);
    return index < 0 ? TDataValidationInfo::Empty() : GetRule(index).GetInfo(context, true);
}

TDataValidationInfo TDataValidationList::GetValidationInfo(std::int32_t index, const TDataValidationContext& context,
                                                           bool relativeToFirstCell) const {
    return GetRule(index).GetInfo(context, relativeToFirstCell);
}

// Rules are searched from first to last, so where ranges overlap the lowest index wins. Within a
// rule the ranges are searched from the end. A miss returns -1 and a null range.
std::int32_t TDataValidationList::GetValidationAt(std::int32_t row, std::int32_t col, TXlsCellRange& range) const {
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TRangeValuesList& ranges = FRules[static_cast<std::size_t>(i)]->Ranges();
        for (std::int32_t k = ranges.GetCount() - 1; k >= 0; --k) {
            if (ranges.GetRange(k).ContainsCell(row, col)) {
                range = ranges.GetRange(k).ToCellRange(true);
                return i;
            }
        }
    }
    range = TXlsCellRange::CreateNull();
    return -1;
}

std::vector<TXlsCellRange> TDataValidationList::GetValidationRanges(std::int32_t index, bool oneBased) const {
    return GetRule(index).Ranges().GetRanges(oneBased);
}

// Returns -1 both when no rule covers the cell and when its value passes; another result is the
// index of the rule it breaks.
std::int32_t TDataValidationList::CheckCell(IDataValidationEvaluator& evaluator, std::int32_t sheet, std::int32_t row,
                                            std::int32_t col) const {
    TXlsCellRange range;
    const std::int32_t index = GetValidationAt(row, col, range);
    if (index < 0) return -1;
    return GetRule(index).IsValidCell(evaluator, sheet, row, col) ? -1 : index;
}

// Visits each cell of the rule's ranges, filled or not, so a rule on whole columns takes long
// unless maxCount stops it. A maxCount of 0 or less sets no limit.
void TDataValidationList::FindInvalidCells(IDataValidationEvaluator& evaluator, std::int32_t ruleIndex,
                                           std::int32_t sheet, std::int32_t maxCount,
                                           std::vector<TCellAddress>& cells) const {
    const TDataValidation& rule = GetRule(ruleIndex);
    const std::u16string sheetName = evaluator.GetSheetName(sheet);
    for (std::int32_t k = 0; k < rule.Ranges().GetCount(); ++k) {
        const TExcelRange& r = rule.Ranges().GetRange(k);
        for (std::int32_t row = r.FirstRow; row <= r.LastRow; ++row)
            for (std::int32_t col = r.FirstCol; col <= r.LastCol; ++col) {
                if (rule.IsValidCell(evaluator, sheet, row, col)) continue;
                // Ranges count rows and columns from 0, the reported addresses from 1.
                cells.push_back(TCellAddress::CreateWithSheet(sheetName, row + 1, col + 1, false, false));
                // The limit counts entries that were in the vector beforehand: with 3 present and
                // a maximum of 5, two more are added.
                if (maxCount > 0 && static_cast<std::int32_t>(cells.size()) >= maxCount) return;
            }
    }
}

bool TDataValidation::IsOtherSheetList() const {
    return ValidationType == TDataValidationDataType::List && Is3dReference(Formula1.get());
}

// The two flag values split the list: with 5 rules of which 2 are lists from another sheet, true
// gives 2 and false gives 3.
std::int32_t TDataValidationList::CountOtherSheetLists(bool flag) const {
    std::int32_t n = 0;
    for (const auto& rule : FRules) {
        const bool other = rule->IsOtherSheetList();
        if (other ? flag : !flag) ++n;
    }
    return n;
}

void TDataValidationList::InsertAndCopyRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                             std::int32_t rowCount, std::int32_t colCount, std::int32_t copyMode,
                                             std::int32_t insertMode, const TSheetInfo* sheetInfo) {
    for (auto& rule : FRules)
        rule->InsertAndCopyRange(range, destRow, destCol, rowCount, colCount, copyMode, insertMode, sheetInfo);
}

// Adds the copied ranges by working from was, a list with the same rules in the same order whose
// ranges are still those from before the insert. Rules are paired by index, hence the check on the
// counts.
void TDataValidationList::AddCopiesAsTheyWere(const TDataValidationList& was, const TXlsCellRange& range,
                                              std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
                                              std::int32_t colCount, std::int32_t copyMode) {
    if (copyMode == CopyModeNone) return;
    // An insertion that copies nothing neither adds nor removes rules.
    if (was.GetCount() != GetCount()) Raise(TEngineError::InternalError);
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        // A scratch list, because ReplaceWithCopies overwrites what it works on and the earlier
        // list must stay intact. Each resulting range is cloned, since the rule's list takes
        // ownership of what it is given.
        const std::unique_ptr<TRangeValuesList> copies = TDataValidation::NewRangeList();
        copies->CopyFrom(&was.GetRule(i).Ranges());
        TRangeBounds bounds{-1, -1, -1, -1};
        copies->ReplaceWithCopies(range, destRow, destCol, rowCount, colCount, bounds, false);
        TRangeValuesList& ranges = GetRule(i).Ranges();
        for (std::int32_t k = 0; k < copies->GetCount(); ++k)
            ranges.AddMerging(copies->GetRange(k).CloneObject());
    }
}

void TDataValidationList::DeleteRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                      const TSheetInfo* sheetInfo) {
    for (auto& rule : FRules)
        rule->DeleteRange(range, rowCount, colCount, sheetInfo);
    // Left until the loop is done, because erasing rules during it would disturb the iteration.
    // Later rules move down to lower indexes.
    RemoveEmptyRules();
}

void TDataValidationList::MoveRange(const TXlsCellRange& range, std::int32_t destRow, std::int32_t destCol,
                                    const TSheetInfo* sheetInfo) {
    for (auto& rule : FRules)
        rule->MoveRange(range, destRow, destCol, sheetInfo);
}

void TDataValidationList::UpdateDeletedRanges(IDeletedRanges& deleted) {
    for (auto& rule : FRules)
        rule->UpdateDeletedRanges(deleted);
}

namespace {
// A null range stands for the whole sheet. SaveToStream and TotalSize both count through here,
// which keeps the size in step with what is written.
std::int32_t RuleRefCount(const TDataValidation& rule, const TXlsCellRange& range) {
    return range.IsNull() ? rule.Ranges().GetCount() : rule.Ranges().CountInRange(range);
}
} // namespace

// Works in two passes, because the DVAL record comes first and must state how many DV records
// follow. The first pass checks the rules, builds their bodies and counts records, so an
// inconsistent rule raises before anything is written; the second writes the kept bodies.
void TDataValidationList::SaveToStream(IDataStream& stream, const TSaveData&, const TXlsCellRange& range,
                                       IFormulaWorkbook* workbook, const TTableOnSheet* ownSheet) const {
    std::vector<std::pair<const TDataValidation*, TBytes>> written;
    std::uint32_t records = 0;
    for (const auto& rule : FRules) {
        const std::int32_t count = RuleRefCount(*rule, range);
        if (count == 0) continue;
        rule->CheckConsistency();
        written.emplace_back(rule.get(), rule->BodyBytes(workbook, ownSheet));
        records += static_cast<std::uint32_t>(rule->Ranges().RecordCount(count));
    }
    if (written.empty()) return;
    const bool header = !FDvalHeader.empty();
    // The 14 header bytes and the 4-byte count make 18; without a header the count stands alone.
    stream.WriteHeader(DvalId, header ? 18 : 4);
    if (header) stream.Write(FDvalHeader, 14);
    stream.WriteCardinal(records);
    for (const auto& [rule, body] : written) {
        const TRangeValuesList& ranges = rule->Ranges();
        const std::int32_t count = RuleRefCount(*rule, range);
        const auto extra = static_cast<std::int32_t>(body.size());
        // A rule whose ranges need several records repeats its whole body in each, followed by
        // that record's share of the ranges.
        for (std::int32_t k = 0; k < ranges.RecordCount(count); ++k) {
            stream.WriteHeader(DvId, static_cast<std::uint16_t>(ranges.RecordDataSize(k, count, extra)));
            stream.Write(body, extra);
            if (range.IsNull())
                ranges.SaveRecord(stream, k);
            else
                ranges.SaveRecordInRange(stream, range, count, k);
        }
    }
}

std::int64_t TDataValidationList::TotalSize(const TXlsCellRange& range, IFormulaWorkbook* workbook,
                                            const TTableOnSheet* ownSheet) {
    // Empty rules are dropped for good when the whole sheet is measured. With a partial range,
    // rules outside it are merely skipped and stay in the list.
    if (range.IsNull()) RemoveEmptyRules();
    std::int64_t size = 0;
    for (const auto& rule : FRules) {
        const std::int32_t count = RuleRefCount(*rule, range);
        if (count == 0) continue;
        size += rule->Ranges().TotalSize(count, static_cast<std::int32_t>(rule->BodyBytes(workbook, ownSheet).size()));
    }
    if (size == 0) return 0;
    // Adds the DVAL record: 4 bytes of record header plus the 4-byte count, and 14 more if the
    // header bytes exist. With no rule to save the size is 0, matching SaveToStream, which then
    // writes no DVAL.
    return size + (FDvalHeader.empty() ? 8 : 22);
}

} // namespace sorvelin::engine
