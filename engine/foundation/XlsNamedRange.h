#pragma once
// A defined name as the engine API exchanges it, the built-in names and the
// rules for valid name texts.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

class IFormulaWorkbook;
class TParsedTokenList;

// Option bits of a stored name record.
namespace TNameOptions {
constexpr int32_t Hidden = 1;
constexpr int32_t Procedure = 8;
constexpr int32_t BuiltIn = 32;
} // namespace TNameOptions

// Built-in name codes: a built-in name is stored as the one character with its code.
namespace TBuiltInName {
constexpr char16_t Consolidate_Area = 0;
constexpr char16_t Auto_Open = 1;
constexpr char16_t Auto_Close = 2;
constexpr char16_t Extract = 3;
constexpr char16_t Database = 4;
constexpr char16_t Criteria = 5;
constexpr char16_t Print_Area = 6;
constexpr char16_t Print_Titles = 7;
constexpr char16_t Recorder = 8;
constexpr char16_t Data_Form = 9;
constexpr char16_t Auto_Activate = 10;
constexpr char16_t Auto_Deactivate = 11;
constexpr char16_t Sheet_Title = 12;
constexpr char16_t FilterDatabase = 13;
} // namespace TBuiltInName

struct TXlsNamedRange {
    std::u16string Name;
    int32_t SheetIndex = 0;     // the sheet the bounds refer to
    int32_t NameSheetIndex = 0; // scope: 0 workbook-wide, else the sheet the name is local to
    int32_t OptionFlags = 0;
    int32_t Top = 0;
    int32_t Left = 0;
    int32_t Bottom = 0;
    int32_t Right = 0;
    std::u16string RangeFormula; // when not empty it takes precedence over the bounds
    std::u16string Comment;

    static TXlsNamedRange Create(std::u16string name, int32_t sheetIndex, int32_t top, int32_t left, int32_t bottom,
                                 int32_t right, int32_t optionFlags, std::u16string rangeFormula);
    static TXlsNamedRange CreateForSheet(std::u16string name, int32_t sheetIndex, int32_t nameSheetIndex, int32_t top,
                                         int32_t left, int32_t bottom, int32_t right, int32_t optionFlags,
                                         std::u16string rangeFormula);
    static TXlsNamedRange CreateWithComment(std::u16string name, int32_t sheetIndex, int32_t nameSheetIndex,
                                            int32_t top, int32_t left, int32_t bottom, int32_t right,
                                            int32_t optionFlags, std::u16string rangeFormula, std::u16string comment);
    // Sheet index 1 and all four bounds 1.
    static TXlsNamedRange CreateFormula(std::u16string name, int32_t nameSheetIndex, int32_t optionFlags,
                                        std::u16string rangeFormula);

    void Clear() { *this = TXlsNamedRange(); }
    // Name empty, no option bits and all four bounds 0.
    bool IsNull() const {
        return Name.empty() && OptionFlags == 0 && Top == 0 && Left == 0 && Bottom == 0 && Right == 0;
    }
    bool IsNotNull() const { return !IsNull(); }
    // A copy with the four bounds reduced by 1; the sheets stay.
    TXlsNamedRange ToZeroBased() const;

    // 1 to 254 characters, no character of the invalid-name table, a first character
    // from "A" on (U+061F excluded), and no cell reference. A single character with
    // code 13 or less is a built-in name.
    static bool IsValidName(std::u16string_view name, bool& isBuiltIn);

    // The name's formula as tokens, owned by the caller. Without a formula text
    // one absolute 3-D reference to the bounds (less firstIndex, 1 for 1-based
    // bounds) on SheetIndex; a blank formula text gives an empty list.
    std::unique_ptr<TParsedTokenList> GetParsedFormula(IFormulaWorkbook& workbook, std::int32_t firstIndex) const;
    // The 1-based rectangles of the valid 3-D references of the formula, from
    // the last token to the first.
    std::vector<TXlsCellRange> GetRanges(IFormulaWorkbook& workbook) const;

    friend bool operator==(const TXlsNamedRange&, const TXlsNamedRange&) = default;
};

// The one-character name of a built-in code.
std::u16string GetBuiltInName(char16_t code);
// "_xlnm.Print_Area" gives the one-character name (exact case); other text comes back unchanged.
std::u16string BuiltInNameFromText(std::u16string_view text, bool& isBuiltIn);
// A one-character name with code 0 to 13 gives its "_xlnm." text; other names come back unchanged.
std::u16string BuiltInNameToText(std::u16string_view name);

inline bool IsNameProc(int32_t optionFlags) {
    return (optionFlags & TNameOptions::Procedure) != 0;
}
inline bool IsNameBuiltIn(int32_t optionFlags) {
    return (optionFlags & TNameOptions::BuiltIn) != 0;
}

// True when the whole text reads as a cell reference: "B3", "$XFD$1048576",
// "R2C3", "R[-1]C", "R1", "C", or the texts TRUE and FALSE (case ignored).
// "Rate" or "Count" read as names.
bool LooksLikeCellReference(std::u16string_view text);

// True for a character that no defined name may contain.
bool IsInvalidNameChar(char16_t c);

std::vector<TXlsCellRange> RangeListToArray(const std::vector<TXlsCellRange>& list);

} // namespace sorvelin::engine
