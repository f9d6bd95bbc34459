#pragma once
// Values that cells hold beside their texts: the value a workbook stored in a cell and the number
// format it was shown with, so that saving the grid as a workbook writes the value itself rather
// than reading the shown text back ("02/01/2024" is 2 January only in the order it was shown in;
// "1.2" may show 1.2345; "00123" stored as text is no number, "#N/A" is an error, not its name). A
// value stands for its cell only while the cell still shows the text it was read as: an edited
// text, or another text moved into its place, is typed anew.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::grid {

struct TCellNumber {
    enum class TKind : uint8_t {
        Number,
        Text,    // the cell's text itself, as a string: typing would read it as something else
        Boolean, // Number is 0 or 1
        Error,   // Number is the error's code (7 #DIV/0!, 42 #N/A, ...)
    };
    double Number = 0;
    // The number format, as CellNumberFormat numbers it.
    uint32_t Format = 0;
    TKind Kind = TKind::Number;
};

// Number formats by number, one number per distinct format for the whole run; 0 is "General".
uint32_t CellNumberFormatId(std::u16string_view format);
std::u16string CellNumberFormat(uint32_t id);

class TCellValues {
public:
    bool Empty() const { return FRows.empty(); }
    // The cell holds number (of any kind), read from a workbook and shown as text.
    void Set(int32_t col, int32_t row, const TCellNumber& number, std::u16string_view text);
    // As Set, for a text given by its TextHash.
    void SetHashed(int32_t col, int32_t row, const TCellNumber& number, uint32_t textHash);
    // The number of a cell that still shows text; false when it holds none.
    bool Get(int32_t col, int32_t row, std::u16string_view text, TCellNumber& out) const;
    // Whether any cell holds a value of this kind.
    bool Holds(TCellNumber::TKind kind) const;
    // Row srcRow of src becomes row, its cells at the same columns (shared, not copied); columns
    // at or past cols are left out.
    void CopyRow(const TCellValues& src, int32_t srcRow, int32_t row, int32_t cols);
    // Rows or columns at or past the given index move up or left by count.
    void DeleteRows(int32_t from, int32_t count);
    void DeleteCols(int32_t from, int32_t count);
    void InsertRows(int32_t at, int32_t count);
    void InsertCols(int32_t at, int32_t count);
    // Drops every value at or past these limits.
    void Truncate(int32_t cols, int32_t rows);
    void Clear() { FRows.clear(); }
    // Every value in turn through f(TCellNumber&), which may change it (not its kind).
    template <class F> void ForEachValue(F&& f) {
        for (size_t r = 0; r < FRows.size(); ++r) {
            if (!FRows[r] || FRows[r]->empty()) continue;
            for (TSlot& s : RowForWrite(static_cast<int32_t>(r))) {
                TCellNumber n{s.Number, s.Format, s.Kind};
                f(n);
                s.Number = n.Number;
                s.Format = n.Format;
            }
        }
    }

    static uint32_t TextHash(std::u16string_view text);

private:
    struct TSlot {
        int32_t Col;
        uint32_t Hash;
        uint32_t Format;
        TCellNumber::TKind Kind;
        double Number;
    };
    using TRow = std::vector<TSlot>; // by column
    // Rows are shared between grids until one changes.
    std::vector<std::shared_ptr<const TRow>> FRows;
    TRow& RowForWrite(int32_t row);
};

} // namespace sorvelin::grid
