#pragma once
// Rectangles of cells. Whether the bounds are 0-based or 1-based is the
// caller's convention; the text readers and FullRange give 1-based bounds.
#include <cstdint>
#include <string_view>

namespace sorvelin::engine {

struct TXlsCellRange {
    bool Valid = false;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    static TXlsCellRange Create(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right);
    // "A1:B2", "B:D", "3:5"; raises InvalidRange for an empty text and 26 for
    // text that is no range (a sheet prefix included: there is no workbook here).
    static TXlsCellRange CreateFromText(std::u16string_view text);
    static TXlsCellRange ParseText(std::u16string_view text);
    static TXlsCellRange CreateZero(); // valid, all bounds 0
    static TXlsCellRange CreateNull(); // not valid, all bounds -1
    // 1-based rows 1..1048576 and columns 1..16384.
    static TXlsCellRange FullRange();
    void Init() { *this = TXlsCellRange{}; }

    TXlsCellRange Transpose() const;
    // Same size with the top-left corner moved to (row, col).
    TXlsCellRange OffsetTo(std::int32_t row, std::int32_t col) const;
    // OffsetTo with the row forced to 0 for insert mode 3 and the column for insert mode 2.
    TXlsCellRange OffsetForInsertMode(std::int32_t row, std::int32_t col, std::int32_t mode) const;

    bool HasRow(std::int32_t row) const { return Top <= row && row <= Bottom; }
    bool HasCol(std::int32_t col) const { return Left <= col && col <= Right; }
    bool HasCell(std::int32_t row, std::int32_t col) const { return HasRow(row) && HasCol(col); }
    bool IsNull() const { return !Valid; }
    bool IsOneCell() const { return Top == Bottom && Left == Right; }
    // Overflow raises IntegerOverflow.
    std::int32_t RowCount() const;
    std::int32_t ColCount() const;
    TXlsCellRange ToZeroBased() const;
    TXlsCellRange ToOneBased() const;

    bool Equals(const TXlsCellRange& other) const {
        return Valid == other.Valid && Left == other.Left && Top == other.Top && Right == other.Right &&
               Bottom == other.Bottom;
    }
    bool operator==(const TXlsCellRange& other) const { return Equals(other); }
    std::int32_t GetHashCode() const;
};

// A rectangle over a span of sheets.
struct TXls3DRange {
    bool Valid = false;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    std::int32_t SheetFirst = 0;
    std::int32_t SheetLast = 0;

    static TXls3DRange Create(std::int32_t sheetFirst, std::int32_t sheetLast, std::int32_t left, std::int32_t top,
                              std::int32_t right, std::int32_t bottom);
    void Init() { *this = TXls3DRange{}; }
    bool Equals(const TXls3DRange& other) const {
        return Valid == other.Valid && Left == other.Left && Top == other.Top && Right == other.Right &&
               Bottom == other.Bottom && SheetFirst == other.SheetFirst && SheetLast == other.SheetLast;
    }
    bool operator==(const TXls3DRange& other) const { return Equals(other); }
    bool IsOneCell() const { return Valid && Top == Bottom && Left == Right && SheetFirst == SheetLast; }
    TXlsCellRange CellRange() const { return TXlsCellRange::Create(Top, Left, Bottom, Right); }
};

} // namespace sorvelin::engine
