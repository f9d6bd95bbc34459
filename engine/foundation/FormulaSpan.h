#pragma once
// The block of cells one array formula covers. The spans are stored less one
// and the top-left flag negated, so that the all-zero record is the default:
// one row, one column, top-left.
#include <cstdint>

namespace sorvelin::engine {

struct TFormulaSpan {
    static TFormulaSpan CreateDefault() { return TFormulaSpan{}; }
    // Raise IntegerOverflow for a span of the lowest Int32 value.
    static TFormulaSpan Create(std::int32_t rowSpan, std::int32_t colSpan, bool isTopLeft);

    // Raise IntegerOverflow when the stored value is the highest Int32 value.
    std::int32_t GetRowSpan() const;
    std::int32_t GetColSpan() const;
    bool GetIsTopLeft() const { return !FNotTopLeft; }
    void SetRowSpan(std::int32_t value);
    void SetColSpan(std::int32_t value);
    void SetIsTopLeft(bool value) { FNotTopLeft = !value; }

    bool IsOneCell() const { return GetRowSpan() <= 1 && GetColSpan() <= 1; }
    bool Equals(const TFormulaSpan& other) const {
        return FRowSpanLess1 == other.FRowSpanLess1 && FColSpanLess1 == other.FColSpanLess1 &&
               FNotTopLeft == other.FNotTopLeft;
    }
    bool operator==(const TFormulaSpan& other) const { return Equals(other); }
    void Init() { *this = TFormulaSpan{}; }

private:
    std::int32_t FRowSpanLess1 = 0;
    std::int32_t FColSpanLess1 = 0;
    bool FNotTopLeft = false;
};

} // namespace sorvelin::engine
