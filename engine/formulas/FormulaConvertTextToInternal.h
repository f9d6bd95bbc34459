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
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/formulas/BaseFormulaParser.h"
#include "engine/foundation/EngineErrors.h"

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

    virtual void Parse();
    // Parse for a caller that only asks whether the text is a formula: a text that is none gives
    // the name of what is wrong with it, where Parse raises it.
    std::optional<TEngineError> TryParse();
    // The tokens of the last Parse; the caller owns them.
    std::unique_ptr<TParsedTokenList> ExtractTokens();

protected:
    TFormulaConvertTextToInternal(IFormulaWorkbook* workbook, std::u16string text, bool raiseOnUnsupported,
                                  std::int32_t sheetIndex, std::int32_t returnClass);

    void AddIntToken(std::int32_t value) override;
    void AddNumberToken(double value) override;
    void AddStringToken(const std::u16string& text) override;
    void AddBooleanToken(bool value) override;
    void AddErrorToken(std::int32_t code) override;
    void AddNameToken(std::int32_t nameIndex) override;
    void AddNameXToken(std::int32_t externSheet, std::int32_t nameIndex) override;
    void AddExternNameByText(const std::u16string& bookAndSheet, const std::u16string& name) override;
    void AddRefToken(std::int32_t row, std::int32_t col, bool rowAbsolute, bool colAbsolute) override;
    void AddRefErrToken() override;
    void AddAreaToken(const TParsedArea& area) override;
    void AddRef3dToken(const std::u16string& sheetText, std::int32_t row, std::int32_t col, bool rowAbsolute,
                       bool colAbsolute) override;
    void AddRef3dErrToken(const std::u16string& sheetText) override;
    void AddArea3dToken(const std::u16string& sheetText, const TParsedArea& area) override;
    void AddStructRefToken(std::int32_t externSheet, const std::u16string& tableName,
                           const std::u16string& innerText) override;
    void AddWhitespaceToken(std::int32_t count, std::int32_t kind) override;
    void AddParenToken() override;
    void AddRangeOpToken(std::int32_t id) override;
    void AddOperatorToken(std::int32_t id) override;
    void AddFunctionToken(const TCellFunctionData& function, std::int32_t argCount) override;
    void AddMissingArgToken() override;
    void AddArrayToken(TFormulaValueArray2 values) override;
    void FixTokenClass(std::int32_t wanted, const TParseState& context, bool keepArray) override;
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
    void Emit(TTokenPtr token);
    void Append(TTokenPtr token);
    TFunctionCache& Cache();
    std::int32_t ResolveSheet(const std::u16string& sheetText);
    void Unsupported();
    // 0 value, 1 reference, 2 array, from the last operand's id.
    std::int32_t LastOperandClass() const;
};

} // namespace sorvelin::engine
