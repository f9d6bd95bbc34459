#pragma once
// What a sheet's cell store asks of the workbook object it belongs to: fonts
// and colours for rich text, the formula services, the setting for empty
// strings, formula text in both directions, and the style tables when cells
// are copied from another workbook. The workbook object implements it.
#include <cstdint>
#include <memory>
#include <string>

namespace sorvelin::engine {

class IFormulaWorkbook;
class IValueWorkbook;
class ICellList;
class TParsedTokenList;
struct TDvrFormat;

class ICellWorkbook {
public:
    virtual ~ICellWorkbook() = default;

    // Fonts, palette and theme: the runs of shared strings and the colours of formats.
    virtual IValueWorkbook* GetValueWorkbook() = 0;
    // Names and sheets for the BIFF8 bytes of formulas; may be null.
    virtual IFormulaWorkbook* GetFormulaWorkbook() = 0;
    // When false, an empty string written to a cell stores a blank or no cell.
    virtual bool GetKeepEmptyStrings() = 0;
    // 0 A1, 1 R1C1.
    virtual std::int32_t GetFormulaReferenceStyle() = 0;
    // Whether opening passes over what it cannot read (the workbook object's recovery mode).
    virtual bool GetRecoveryMode() { return false; }
    // The workbook object's error-action bits; 0x08: a reference to a linked book that is not
    // there raises.
    virtual std::uint8_t GetErrorActions() { return 0; }
    // Whether the workbook object's missing-part check is off: then nothing missing raises.
    virtual bool GetMissingPartCheckOff() { return false; }

    // Formula text to tokens, relative references measured from the 0-based
    // cell; bad text raises the parser's engine exception.
    virtual std::unique_ptr<TParsedTokenList> ParseFormulaText(const std::u16string& text, std::int32_t row,
                                                               std::int32_t col) = 0;
    // Tokens to formula text with its leading "=", relative to the cell.
    virtual std::u16string GetFormulaText(const TParsedTokenList& tokens, std::int32_t row, std::int32_t col,
                                          ICellList* cells, std::int32_t referenceStyle) = 0;

    // ---- copying cells from another workbook ----

    // The complete format of a cell XF.
    virtual TDvrFormat GetCellFormat(std::int32_t xf) = 0;
    // The complete format of a named cell style; false when there is no such style.
    virtual bool TryGetStyleFormat(const std::u16string& name, TDvrFormat& format) = 0;
    // Adds or replaces a named cell style.
    virtual void SetStyleFormat(const std::u16string& name, const TDvrFormat& format) = 0;
    // The index of a cell XF equal to the format, added when there is none.
    virtual std::int32_t FindOrAddCellFormat(const TDvrFormat& format) = 0;
};

} // namespace sorvelin::engine
