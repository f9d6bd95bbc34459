#pragma once
// The values the import keeps beside the texts of the cells it reads from the finished workbook:
// what saving the grid writes for them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "grid/CellValues.h"

namespace sorvelin::engine {
class TXlsFile;
class TCellValue;
} // namespace sorvelin::engine

namespace sorvelin::bridge {

// Whether saving the grid might read a text as something other than that text: typing reads
// numbers and dates only in texts with a digit, the Boolean words, and a formula in a text that
// begins with "=" or "{"; a text with "<" and ">" is taken as HTML. Holding a text that typing
// would have kept a text anyway changes nothing but spares its typing.
bool MayBeTypedAsValue(std::u16string_view text);

// Whether typing the text a value shows gives the value back, so that it need not be held: a whole
// number of up to ten digits in General (or the format "General") shows as its digits, whatever
// the culture.
bool TypingGivesBack(const grid::TCellNumber& held);
// Whether the format (as CellNumberFormatId numbers it) shows a whole number of up to ten digits
// as its digits: General, or the format "General".
bool ShowsWholeNumbersAsDigits(uint32_t format);

// The number of the cell XF's number format, as the grid holds it beside a value.
uint32_t HeldFormatId(engine::TXlsFile& xls, int32_t xf, const std::u16string& format);

// What saving the grid writes for the cells the import read from the finished workbook: each value
// (a formula's result) held beside the text its cell shows, with its format's number.
class TImportedValues {
public:
    TImportedValues(engine::TXlsFile& xls, grid::TCellValues& values);

    // The cell (grid column gc, row gr) shows text for value, stored with the XF. A formula is
    // given by its result.
    void Set(const engine::TCellValue& value, int32_t xf, int32_t gc, int32_t gr, std::u16string_view text);

private:
    engine::TXlsFile& FXls;
    grid::TCellValues& FValues;
    const bool FDates1904;
    // By XF and whether the value is a number: the format's number, and whether it shows a number
    // as a date (a date of the 1904 system is kept as the 1900 system's serial of the same day, the
    // system a new workbook uses).
    struct TShown {
        uint32_t Format;
        bool Date;
    };
    std::unordered_map<int64_t, TShown> FShownBy;
    // Of a long text many cells share (the grid holds it once), whether it is held.
    struct TLongText {
        const char16_t* Data = nullptr;
        size_t Size = 0;
        bool Held = false;
    };
    std::array<TLongText, 64> FLongTexts{};
};

} // namespace sorvelin::bridge
