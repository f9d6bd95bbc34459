#pragma once
// Event arguments of virtual-mode reading: cells are handed to a handler as
// they are read instead of being kept in the sheet.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TCell;
class TFormulaRecord;

// One delivered cell; sheet, row and column 1-based.
struct TVirtualCellValue {
    std::int32_t Sheet = 0;
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    TCellValue Value;
    std::int32_t XF = 0;
};

class TVirtualCellReadEventArgs : public EventArgs {
public:
    TVirtualCellValue Cell;
    std::u16string SheetName;
    std::vector<std::u16string> SheetNames;
    // Set by the handler to stop reading the current sheet.
    bool Stop = false;

    TVirtualCellReadEventArgs() = default;
    TVirtualCellReadEventArgs(TVirtualCellValue cell, std::vector<std::u16string> sheetNames, std::u16string sheetName)
        : Cell(std::move(cell)), SheetName(std::move(sheetName)), SheetNames(std::move(sheetNames)) {}
    static TVirtualCellReadEventArgs CreateEmpty() { return TVirtualCellReadEventArgs(); }

    // sheet and row 1-based, sheetIndex 0-based; the sheet name is looked up only when the sheet changed.
    void Update(std::int32_t sheet, std::int32_t row, std::int32_t sheetIndex, std::int32_t xf, TCellValue value,
                std::int32_t col);
    void SetSheetNames(std::vector<std::u16string> names) { SheetNames = std::move(names); }

private:
    std::int32_t FLastSheet = -1;
};

// What the start event reads of the workbook being opened.
class IVirtualSheetNames {
public:
    virtual ~IVirtualSheetNames() = default;
    virtual std::int32_t GetSheetCount() = 0;
    // 1-based.
    virtual std::u16string GetSheetName(std::int32_t sheet) = 0;
};

class TVirtualCellStartReadingEventArgs : public EventArgs {
public:
    std::vector<std::u16string> SheetNames;
    // The handler may choose another sheet.
    std::u16string SheetToRead;

    explicit TVirtualCellStartReadingEventArgs(IVirtualSheetNames& workbook);
};

class TVirtualCellEndReadingEventArgs : public EventArgs {};

// The reader a sheet's cell list hands its cells to in virtual mode, instead of
// keeping them. Rows and columns 0-based unless said otherwise.
class IVirtualReader {
public:
    virtual ~IVirtualReader() = default;
    // A copy of the FORMULA record of the cell whose value comes in a later record; null when none.
    virtual std::unique_ptr<TFormulaRecord> TakePendingFormula(std::int32_t row, std::int32_t col) = 0;
    // Array and table formulas stay known by their cell after the cell itself is gone;
    // a table formula is registered as both.
    virtual void RegisterArrayFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) = 0;
    virtual void RegisterTableFormula(std::int32_t row, std::int32_t col, const TFormulaRecord& formula) = 0;
    // The workbook's count of sheet objects so far: the index of the sheet being read.
    virtual std::int32_t GetSheetObjectCount() = 0;
    // Hands the cell held so far to the read event and keeps this one (its record is
    // the reader's now); once reading stopped, the record is released instead. Row 1-based.
    virtual void Deliver(std::int32_t sheet, std::int32_t row, const TCell& cell) = 0;
    // Reading of the sheet stopped or is stopping.
    virtual bool IsVirtual() const = 0;
};

} // namespace sorvelin::engine
