#pragma once
// Cell and area references in formulas: plain, relative to the formula's cell
// (the N forms of shared formulas, conditional formats and validations), and on
// other sheets through an extern-sheet index (3-D). A reference that points
// nowhere (#REF!) is the same class with an error id.
//
// Rows and columns are 0-based. Each part has its own absolute flag. In the N
// classes a relative part holds a signed offset from the base cell, kept inside
// the signed range of the sheet size.
//
// Sheet sizes by format: 0 gives 16384 rows by 256 columns, 1 the BIFF8 sheet
// (65536 by 256), 2 the engine's own (1048576 by 16384).
#include <cstdint>
#include <memory>

#include "engine/foundation/BaseParsedToken.h"

namespace sorvelin::engine {

struct TXlsCellRange;

// Into 0 .. n - 1 for the n rows (columns) of the format.
std::int32_t WrapRow(std::int64_t value, std::int32_t format);
std::int32_t WrapCol(std::int64_t value, std::int32_t format);
// A relative offset into -(n / 2) .. n / 2 - 1; an absolute value is kept.
std::int32_t WrapRowOffset(std::int64_t value, bool absolute, std::int32_t format);
std::int32_t WrapColOffset(std::int64_t value, bool absolute, std::int32_t format);
// The same signed wrap for a size of lastIndex + 1.
std::int32_t WrapOffset(std::int64_t value, std::int32_t lastIndex);
std::int32_t MaxRowForFormat(std::int32_t format);
std::int32_t MaxColForFormat(std::int32_t format);

class TBaseRefToken : public TBaseParsedToken {
public:
    explicit TBaseRefToken(std::int32_t id) : TBaseParsedToken(0), FId(id) {}

    std::int32_t GetId() const override { return FId; }
    void SetId(std::int32_t id) override { FId = id; }

    virtual bool IsRelativeToCell() const { return false; }
    // The actual row of a part seen from the base cell, shifted by offset.
    virtual std::int32_t CalcRow(std::int32_t row, bool absolute, std::int32_t offset, std::int32_t baseRow) const;
    virtual std::int32_t CalcCol(std::int32_t col, bool absolute, std::int32_t offset, std::int32_t baseCol) const;
    // The plain reference a relative one points to from the base cell; InternalError
    // for a class that has no such form.
    virtual std::unique_ptr<TBaseRefToken> ToAbsoluteToken(std::int32_t baseRow, std::int32_t baseCol,
                                                           std::int32_t format) const;
    // Moves the relative parts of an N reference; other classes stay.
    virtual void OffsetInPlace(std::int32_t rowOffset, std::int32_t colOffset, std::int32_t format) {}
    // Turns the reference into its #REF! form; an error reference stays as it is.
    virtual void SetRefError() = 0;

    bool IsRefError() const;
    // Moves one stored part: a part inside a deleted block, or one moved off the
    // sheet, makes the reference #REF! (a part moved off the sheet keeps its value).
    void ShiftCoordinate(std::int32_t& part, std::int32_t start, bool deleting, std::int32_t lastIndex,
                         std::int32_t offset);

protected:
    void AddToIdUnlessError(std::int32_t delta);

    std::int32_t FId;
};

class TRefToken : public TBaseRefToken {
public:
    TRefToken(std::int32_t id, std::int32_t row, std::int32_t col, bool rowAbsolute, bool colAbsolute)
        : TBaseRefToken(id), FRow(row), FCol(col), FRowAbsolute(rowAbsolute), FColAbsolute(colAbsolute) {}

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TRefToken>(*this); }
    TTokenPtr CloneIfNeeded() const override;
    bool SameToken(const TBaseParsedToken* other) const override;
    void SetRefError() override { AddToIdUnlessError(6); }

    std::int32_t GetActualRow(std::int32_t baseRow) const { return CalcRow(FRow, FRowAbsolute, 0, baseRow); }
    std::int32_t GetActualCol(std::int32_t baseCol) const { return CalcCol(FCol, FColAbsolute, 0, baseCol); }

    std::int32_t Row() const { return FRow; }
    std::int32_t Col() const { return FCol; }
    bool RowAbsolute() const { return FRowAbsolute; }
    bool ColAbsolute() const { return FColAbsolute; }
    void SetRow(std::int32_t row) { FRow = row; }
    void SetCol(std::int32_t col) { FCol = col; }

protected:
    std::int32_t FRow;
    std::int32_t FCol;
    bool FRowAbsolute;
    bool FColAbsolute;
};

class TRefNToken : public TRefToken {
public:
    TRefNToken(std::int32_t id, std::int32_t row, std::int32_t col, bool rowAbsolute, bool colAbsolute,
               std::int32_t format);

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TRefNToken>(*this); }
    TTokenPtr CloneIfNeeded() const override;
    bool IsRelativeToCell() const override { return true; }
    std::int32_t CalcRow(std::int32_t row, bool absolute, std::int32_t offset, std::int32_t baseRow) const override;
    std::int32_t CalcCol(std::int32_t col, bool absolute, std::int32_t offset, std::int32_t baseCol) const override;
    std::unique_ptr<TBaseRefToken> ToAbsoluteToken(std::int32_t baseRow, std::int32_t baseCol,
                                                   std::int32_t format) const override;
    void OffsetInPlace(std::int32_t rowOffset, std::int32_t colOffset, std::int32_t format) override;
    void SetRefError() override { AddToIdUnlessError(-2); }
};

class TRef3dToken : public TRefToken {
public:
    TRef3dToken(std::int32_t id, std::int32_t externSheet, std::int32_t row, std::int32_t col, bool rowAbsolute,
                bool colAbsolute)
        : TRefToken(id, row, col, rowAbsolute, colAbsolute), FExternSheet(externSheet) {}

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TRef3dToken>(*this); }
    TTokenPtr CloneIfNeeded() const override;
    std::int32_t GetExternSheet() const override { return FExternSheet; }
    void SetExternSheet(std::int32_t externSheet) override { FExternSheet = externSheet; }
    bool SameToken(const TBaseParsedToken* other) const override;
    void SetRefError() override { AddToIdUnlessError(2); }

protected:
    std::int32_t FExternSheet;
};

class TRef3dNToken : public TRef3dToken {
public:
    TRef3dNToken(std::int32_t id, std::int32_t externSheet, std::int32_t row, std::int32_t col, bool rowAbsolute,
                 bool colAbsolute, std::int32_t format);

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TRef3dNToken>(*this); }
    TTokenPtr CloneIfNeeded() const override;
    bool IsRelativeToCell() const override { return true; }
    std::int32_t CalcRow(std::int32_t row, bool absolute, std::int32_t offset, std::int32_t baseRow) const override;
    std::int32_t CalcCol(std::int32_t col, bool absolute, std::int32_t offset, std::int32_t baseCol) const override;
    void OffsetInPlace(std::int32_t rowOffset, std::int32_t colOffset, std::int32_t format) override;
};

class TAreaToken : public TBaseRefToken {
public:
    TAreaToken(std::int32_t id, std::int32_t row1, std::int32_t col1, bool row1Absolute, bool col1Absolute,
               std::int32_t row2, std::int32_t col2, bool row2Absolute, bool col2Absolute)
        : TBaseRefToken(id), FRow1(row1), FCol1(col1), FRow2(row2), FCol2(col2), FRow1Absolute(row1Absolute),
          FCol1Absolute(col1Absolute), FRow2Absolute(row2Absolute), FCol2Absolute(col2Absolute) {}

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAreaToken>(*this); }
    TTokenPtr CloneIfNeeded() const override;
    bool SameToken(const TBaseParsedToken* other) const override;
    void SetRefError() override { AddToIdUnlessError(6); }

    std::int32_t GetActualRow1(std::int32_t baseRow) const { return CalcRow(FRow1, FRow1Absolute, 0, baseRow); }
    std::int32_t GetActualCol1(std::int32_t baseCol) const { return CalcCol(FCol1, FCol1Absolute, 0, baseCol); }
    std::int32_t GetActualRow2(std::int32_t baseRow) const { return CalcRow(FRow2, FRow2Absolute, 0, baseRow); }
    std::int32_t GetActualCol2(std::int32_t baseCol) const { return CalcCol(FCol2, FCol2Absolute, 0, baseCol); }

    void ShiftRow1(std::int32_t start, std::int32_t offset, bool deleting, std::int32_t lastIndex) {
        ShiftCoordinate(FRow1, start, deleting, lastIndex, offset);
    }
    void ShiftCol1(std::int32_t start, std::int32_t offset, bool deleting, std::int32_t lastIndex) {
        ShiftCoordinate(FCol1, start, deleting, lastIndex, offset);
    }
    void ShiftRow2(std::int32_t start, std::int32_t offset, bool deleting, std::int32_t lastIndex) {
        ShiftCoordinate(FRow2, start, deleting, lastIndex, offset);
    }
    void ShiftCol2(std::int32_t start, std::int32_t offset, bool deleting, std::int32_t lastIndex) {
        ShiftCoordinate(FCol2, start, deleting, lastIndex, offset);
    }

    // Follows count (negative) times the height of range deleted from the range's
    // top row, seen from the base row.
    void DeleteRows(std::int32_t baseRow, std::int32_t count, const TXlsCellRange& range);
    // The same for columns deleted from the range's left column.
    void DeleteCols(std::int32_t baseCol, std::int32_t count, const TXlsCellRange& range);

    std::int32_t Row1() const { return FRow1; }
    std::int32_t Col1() const { return FCol1; }
    std::int32_t Row2() const { return FRow2; }
    std::int32_t Col2() const { return FCol2; }
    bool Row1Absolute() const { return FRow1Absolute; }
    bool Col1Absolute() const { return FCol1Absolute; }
    bool Row2Absolute() const { return FRow2Absolute; }
    bool Col2Absolute() const { return FCol2Absolute; }
    void SetRow1(std::int32_t row) { FRow1 = row; }
    void SetCol1(std::int32_t col) { FCol1 = col; }
    void SetRow2(std::int32_t row) { FRow2 = row; }
    void SetCol2(std::int32_t col) { FCol2 = col; }

protected:
    std::int32_t FRow1;
    std::int32_t FCol1;
    std::int32_t FRow2;
    std::int32_t FCol2;
    bool FRow1Absolute;
    bool FCol1Absolute;
    bool FRow2Absolute;
    bool FCol2Absolute;
};

class TAreaNToken : public TAreaToken {
public:
    TAreaNToken(std::int32_t id, std::int32_t row1, std::int32_t col1, bool row1Absolute, bool col1Absolute,
                std::int32_t row2, std::int32_t col2, bool row2Absolute, bool col2Absolute, std::int32_t format);

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TAreaNToken>(*this); }
    TTokenPtr CloneIfNeeded() const override;
    bool IsRelativeToCell() const override { return true; }
    std::int32_t CalcRow(std::int32_t row, bool absolute, std::int32_t offset, std::int32_t baseRow) const override;
    std::int32_t CalcCol(std::int32_t col, bool absolute, std::int32_t offset, std::int32_t baseCol) const override;
    std::unique_ptr<TBaseRefToken> ToAbsoluteToken(std::int32_t baseRow, std::int32_t baseCol,
                                                   std::int32_t format) const override;
    void OffsetInPlace(std::int32_t rowOffset, std::int32_t colOffset, std::int32_t format) override;
    void SetRefError() override { AddToIdUnlessError(-2); }
};

class TArea3dToken : public TAreaToken {
public:
    TArea3dToken(std::int32_t id, std::int32_t externSheet, std::int32_t row1, std::int32_t col1, bool row1Absolute,
                 bool col1Absolute, std::int32_t row2, std::int32_t col2, bool row2Absolute, bool col2Absolute)
        : TAreaToken(id, row1, col1, row1Absolute, col1Absolute, row2, col2, row2Absolute, col2Absolute),
          FExternSheet(externSheet) {}

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TArea3dToken>(*this); }
    TTokenPtr CloneIfNeeded() const override;
    std::int32_t GetExternSheet() const override { return FExternSheet; }
    void SetExternSheet(std::int32_t externSheet) override { FExternSheet = externSheet; }
    bool SameToken(const TBaseParsedToken* other) const override;
    void SetRefError() override { AddToIdUnlessError(2); }

protected:
    std::int32_t FExternSheet;
};

class TArea3dNToken : public TArea3dToken {
public:
    TArea3dNToken(std::int32_t id, std::int32_t externSheet, std::int32_t row1, std::int32_t col1, bool row1Absolute,
                  bool col1Absolute, std::int32_t row2, std::int32_t col2, bool row2Absolute, bool col2Absolute,
                  std::int32_t format);

    std::unique_ptr<TBaseParsedToken> Clone() const override { return std::make_unique<TArea3dNToken>(*this); }
    TTokenPtr CloneIfNeeded() const override;
    bool IsRelativeToCell() const override { return true; }
    std::int32_t CalcRow(std::int32_t row, bool absolute, std::int32_t offset, std::int32_t baseRow) const override;
    std::int32_t CalcCol(std::int32_t col, bool absolute, std::int32_t offset, std::int32_t baseCol) const override;
    void OffsetInPlace(std::int32_t rowOffset, std::int32_t colOffset, std::int32_t format) override;
};

// The token when it is of that class (or derives from it), else null.
TBaseRefToken* AsBaseRefToken(TBaseParsedToken* token);
TRefToken* AsRefToken(TBaseParsedToken* token);
TAreaToken* AsAreaToken(TBaseParsedToken* token);
TRef3dToken* AsRef3dToken(TBaseParsedToken* token);
TArea3dToken* AsArea3dToken(TBaseParsedToken* token);

} // namespace sorvelin::engine
