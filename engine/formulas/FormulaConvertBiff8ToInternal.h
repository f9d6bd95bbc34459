#pragma once
// The tokens of formula bytes stored in a BIFF8 file: the token stream (rgce)
// and, after it, its extra data (rgbExtra).
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace sorvelin::engine {

class IFormulaWorkbook;
class TFunctionCache;
class TParsedTokenList;

// The workbook's extern-sheet table as the reader asks it.
class IExternSheetReferences {
public:
    virtual ~IExternSheetReferences() = default;
    // The entry names one sheet of this workbook.
    virtual bool IsLocalSheetRef(std::int32_t externSheet) const = 0;
};

struct TBiff8FormulaState {
    // References are stored relative to the formula's cell (shared formulas,
    // conditional formats, data validations).
    bool Relative = false;
    // A ptgTbl is the table object of a chart or drawing formula.
    bool ObjectFormula = false;
    TFunctionCache* Cache = nullptr;
    // When set, 3-D references to one local sheet read as plain references.
    const IExternSheetReferences* References = nullptr;
    // An unreadable formula becomes an empty list (traced) instead of raising.
    bool RecoveryMode = false;
    // Named in the trace of an unreadable formula.
    std::u16string FileName;
};

class TFormulaConvertBiff8ToInternal {
public:
    static void Init(TBiff8FormulaState& state);
    static void SetReferences(TBiff8FormulaState& state, const IExternSheetReferences* references);

    // byteCount bytes of rgce from start in data, followed by their rgbExtra.
    // names gives the defined names that future functions are called through;
    // row and col (0-based) only name the cell in a message.
    static std::unique_ptr<TParsedTokenList> Parse(const TBiff8FormulaState& state, IFormulaWorkbook* names,
                                                   std::int32_t row, TFunctionCache* cache, bool objectFormula,
                                                   bool& callsAggregate, bool& callsSubtotal, bool relative,
                                                   std::int32_t byteCount, std::int32_t start,
                                                   std::span<const std::uint8_t> data, std::int32_t col);

    // Parse without the object-formula flag, the out flags discarded; relative
    // references become offsets when relative (shared formulas, validations).
    static std::unique_ptr<TParsedTokenList> ParseRelative(IFormulaWorkbook* names, TFunctionCache* cache,
                                                           bool relative, std::int32_t byteCount, std::int32_t start,
                                                           std::span<const std::uint8_t> data, std::int32_t row = 0,
                                                           std::int32_t col = 0);
};

} // namespace sorvelin::engine
