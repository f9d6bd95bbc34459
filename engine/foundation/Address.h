#pragma once
// A cell as formula evaluation names it: the workbook (not owned, may be
// absent), the sheet by name and index, row and column.
#include <cstdint>
#include <string>

namespace sorvelin::engine {

class IValueWorkbook;

struct TAddress {
    IValueWorkbook* File = nullptr;
    std::u16string SheetName;
    int32_t Sheet = 0;
    int32_t Row = 0;
    int32_t Col = 0;

    static TAddress Create(IValueWorkbook* file, int32_t sheet, int32_t row, int32_t col) {
        return TAddress{file, {}, sheet, row, col};
    }
    static TAddress CreateWithName(IValueWorkbook* file, std::u16string sheetName, int32_t sheet, int32_t row,
                                   int32_t col) {
        return TAddress{file, std::move(sheetName), sheet, row, col};
    }
    static TAddress CreateNull() { return TAddress{nullptr, {}, -1, -1, -1}; }
    bool IsNull() const { return File == nullptr && SheetName.empty() && Sheet < 0 && Row < 0 && Col < 0; }
    bool HasValue() const { return !IsNull(); }

    // All five fields; the workbook by identity, the name exactly.
    bool Equals(const TAddress& other) const { return *this == other; }
    friend bool operator==(const TAddress&, const TAddress&) = default;
};

} // namespace sorvelin::engine
