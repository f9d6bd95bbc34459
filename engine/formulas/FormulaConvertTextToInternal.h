#pragma once
// Formula text to tokens: the one way formula text enters the engine. It
// builds the token for everything the parser recognises, gives each operand
// the operand class its consumer wants (reference, value or array), and
// resolves sheet and book texts to extern-sheet indexes and names to name
// indexes through the workbook.
//
//   auto c = TFormulaConvertTextToInternal::Create(&book, u"=SUM(A1:B2)", true, 1);
//   c->Parse();
//   std::unique_ptr<TParsedTokenList> tokens = c->ExtractTokens();
//
// TryParse is the same parse for a caller that asks whether a text is a formula: what is wrong with
// a text that is none comes back as a value, and nothing is raised.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/formulas/BaseFormulaParser.h"

namespace sorvelin::engine {

class TFunctionCache;
class TParsedTokenList;
class TParsedTokenListBuilder;
class TPendingStructRefList;

class TFormulaConvertTextToInternal : public TBaseFormulaParser {
public:
    // Value class asked of the whole formula.
    static std::unique_ptr<TFormulaConvertTextToInternal> Create(IFormulaWorkbook* workbook, std::u16string text,
                                                                 bool raiseOnUnsupported, std::int32_t sheetIndex);
    // Relative references stored as offsets from the start cell (RefN and AreaN tokens).
    static std::unique_ptr<TFormulaConvertTextToInternal> CreateRelative(IFormulaWorkbook* workbook,
                                                                         std::u16string text, bool raiseOnUnsupported,
                                                                         std::int32_t sheetIndex, bool relative);
    // fixedSheet turns every plain reference into a 3-D one on fixedSheetText.
    static std::unique_ptr<TFormulaConvertTextToInternal> CreateFull(IFormulaWorkbook* workbook, std::u16string text,
                                                                     bool raiseOnUnsupported, std::int32_t sheetIndex,
                                                                     std::int32_t returnClass, bool relative,
                                                                     bool fixedSheet, std::u16string fixedSheetText,
                                                                     bool defaultAbsolute);
    ~TFormulaConvertTextToInternal() override;

    // 0-based cell that relative tokens and R1C1 text are measured from.
    void SetStartCell(std::int32_t row, std::int32_t col);
    // Text from a file: always A1; table references are resolved later, through
    // the list (which may be null).
    void SetLoading(TPendingStructRefList* pending);
    // Names become NameX tokens of this workbook.
    void SetNamesAsExternNames() { FNamesAsExternNames = true; }
    void SetExternSheetOption() { FExternSheetOption = true; }
    void SetOption2() { FExternSheetOption2 = true; }
    // The names the parse adds get these option flags (a control's macro adds macro names).
    void SetNewNameOptions(std::int32_t options) { FNewNameOptions = options; }

    // Raises the first error of the text, as TryParse gives it.
    virtual void Parse();
    // Nothing for a formula (its tokens wait for ExtractTokens); for a text that is none, its first
    // error: the error's name and the arguments of its message.
    std::optional<TParseFault> TryParse();
    // The tokens of the last Parse; the caller owns them.
    std::unique_ptr<TParsedTokenList> ExtractTokens();

protected:
    TFormulaConvertTextToInternal(IFormulaWorkbook* workbook, std::u16string text, bool raiseOnUnsupported,
                                  std::int32_t sheetIndex, std::int32_t returnClass);

    bool AddIntToken(std::int32_t value) override;
    bool AddNumberToken(double value) override;
    bool AddStringToken(const std::u16string& text) override;
    bool AddBooleanToken(bool value) override;
    bool AddErrorToken(std::int32_t code) override;
    bool AddNameToken(std::int32_t nameIndex) override;
    bool AddNameXToken(std::int32_t externSheet, std::int32_t nameIndex) override;
    bool AddExternNameByText(const std::u16string& bookAndSheet, const std::u16string& name) override;
    bool AddRefToken(std::int32_t row, std::int32_t col, bool rowAbsolute, bool colAbsolute) override;
    bool AddRefErrToken() override;
    bool AddAreaToken(const TParsedArea& area) override;
    bool AddRef3dToken(const std::u16string& sheetText, std::int32_t row, std::int32_t col, bool rowAbsolute,
                       bool colAbsolute) override;
    bool AddRef3dErrToken(const std::u16string& sheetText) override;
    bool AddArea3dToken(const std::u16string& sheetText, const TParsedArea& area) override;
    bool AddStructRefToken(std::int32_t externSheet, const std::u16string& tableName,
                           const std::u16string& innerText) override;
    bool AddWhitespaceToken(std::int32_t count, std::int32_t kind) override;
    bool AddParenToken() override;
    bool AddRangeOpToken(std::int32_t id) override;
    bool AddOperatorToken(std::int32_t id) override;
    bool AddFunctionToken(const TCellFunctionData& function, std::int32_t argCount) override;
    bool AddMissingArgToken() override;
    bool AddArrayToken(TFormulaValueArray2 values) override;
    bool FixTokenClass(std::int32_t wanted, const TParseState& context, bool keepArray) override;
    bool LastTokenIsReference() override;
    const TCellFunctionData* FindFunction(std::u16string_view name) override;

    std::u16string FFormulaText;
    bool FRaiseOnUnsupported = false;
    std::int32_t FLastOperand = -1;
    bool FFixedSheet = false;
    bool FRelative = false;
    std::u16string FFixedSheetText;
    TFunctionCache* FCache = nullptr;
    TPendingStructRefList* FPendingStructRefs = nullptr;
    std::unique_ptr<TParsedTokenListBuilder> FBuilder;
    std::unique_ptr<TParsedTokenList> FResult;

private:
    // Pops the item's whitespace, then appends the token.
    [[nodiscard]] bool Emit(TTokenPtr token);
    void Append(TTokenPtr token);
    // Null (NoOpenFile recorded) without a workbook.
    TFunctionCache* Cache();
    // The extern sheet of a sheet text; false when it failed.
    [[nodiscard]] bool ResolveSheet(const std::u16string& sheetText, std::int32_t& externSheet);
    [[nodiscard]] bool Unsupported();
    // 0 value, 1 reference, 2 array, from the last operand's id.
    std::int32_t LastOperandClass() const;
};

} // namespace sorvelin::engine
