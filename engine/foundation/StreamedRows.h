#pragma once
// The cells of a worksheet that a caller gives an xlsx save a block of rows at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace sorvelin::engine {

// A cell of a sheet whose cells reach the saver from elsewhere than its cell list: see
// IXlsxStreamedRows.
struct TXlsxStreamedCell {
    enum class TKind : std::uint8_t { Blank, Number, DateTime, Boolean, SharedString };
    std::int32_t Col = 0; // 0-based
    std::int32_t XF = 0;  // a cell XF of the workbook
    TKind Kind = TKind::Blank;
    bool Boolean = false;
    double Number = 0;        // the number, or the date-time (stored as its serial, as a cell would)
    std::uint32_t String = 0; // the position of the text in the list SharedStrings gives
};

// The cells of a worksheet produced while its part is written, a block of rows at a time, rather
// than held in the sheet's cell list: a sheet of millions of cells goes out without the workbook
// ever holding them. The part is the one the same cells in the cell list would give, provided the
// rows that hold cells have their row records, every cell XF and string is in the workbook
// before the save, and the cell list holds no cells of its own in those rows. (A row without cells
// of its own loses a row record that says nothing before the save, so the rows' records need not
// be made for the streamed cells.)
class IXlsxStreamedRows {
public:
    virtual ~IXlsxStreamedRows() = default;
    // The first and the last row holding a cell (0-based); FirstRow() < 0 when there is none.
    virtual std::int32_t FirstRow() const = 0;
    virtual std::int32_t LastRow() const = 0;
    // The first and the last column holding a cell (0-based); FirstCol() < 0 when there is none.
    virtual std::int32_t FirstCol() const = 0;
    virtual std::int32_t LastCol() const = 0;
    // The texts of the shared-string cells, each distinct text once in the order the cells first
    // name it (row by row), with how many cells hold it.
    virtual void SharedStrings(const std::function<void(std::u16string_view, std::int64_t)>& add) const = 0;
    // The cells of rows first .. last-1 row by row, each row's by column; rowEnds gets, for each row,
    // the end of its cells in cells. Called from several threads at once, each with its own vectors.
    virtual void GetRows(std::int32_t first, std::int32_t last, std::vector<TXlsxStreamedCell>& cells,
                         std::vector<std::size_t>& rowEnds) const = 0;
};

} // namespace sorvelin::engine
