#pragma once
// One cell of a row: a packed slot holding the cell's XF, its column, and
// either its value inline as an RK number or its record object. The row is not
// stored: it is the index of the row holding the slot. Numbers that fit an RK
// value and blank cells cost no object of their own, which keeps a sheet of a
// million numbers small.
#include <cstdint>
#include <cstring>

#include "engine/foundation/BaseRowColRecord.h"
#include "engine/foundation/CellValue.h"

namespace sorvelin::engine {

class IDataStream;
class IValueWorkbook;
class TCellRecord;
class TFormulaRecord;
class TParsedTokenList;
class TSSTEntry;

class TCell {
public:
    // The all-zero slot: no cell.
    TCell() = default;

    // Packs the record by its inline kind: an RK record is stored as its value
    // and freed; others are stored as they are.
    static TCell Create(std::int32_t col, std::int32_t xf, TRecordPtr record);
    static TCell Create(std::int32_t col, std::int32_t xf, TBaseRowColRecord* record);
    static TCell CreateInline(std::int32_t col, std::int32_t xf, std::uint32_t rk);
    // A record known to be no RK record (a shared-string entry), stored as it
    // is without reading it: loading a large sheet need not visit every entry.
    static TCell CreateObject(std::int32_t col, std::int32_t xf, TBaseRowColRecord* record);
    // Over the shared blank record.
    static TCell CreateBlank(std::int32_t col, std::int32_t xf);

    bool IsEmpty() const { return FWord == 0 && FData[0] == 0 && FData[1] == 0; }
    std::int32_t GetXF() const { return static_cast<std::int32_t>(FWord & 0xFFFFu); }
    std::int32_t GetCol() const { return static_cast<std::int32_t>((FWord >> 16) & 0x3FFFu); }
    bool IsInline() const { return (FWord & 0x80000000u) != 0; }
    std::uint32_t GetRK() const { return FData[0]; }
    // Null for an inline value.
    TBaseRowColRecord* GetRecord() const {
        if (IsInline()) return nullptr;
        TBaseRowColRecord* record;
        std::memcpy(&record, FData, sizeof(record));
        return record;
    }

    TCellValue GetValue(IValueWorkbook* fontContext) const;
    // Kind, error code (255 for none) and number, as evaluation reads a cell.
    void GetNumber(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const;
    TParsedTokenList* GetFormulaTokens() const;
    TFormulaRecord* AsFormulaRecord() const;
    TSSTEntry* AsSSTEntry() const;
    TCellRecord* AsCellRecord() const;
    bool IsBlank() const;
    bool IsCellRecord() const;
    bool IsFormula() const { return AsFormulaRecord() != nullptr; }
    bool CopiedWithFormulasOnly() const;
    // Releases the record; nothing for inline values.
    void FreeRecord() const;

    // Copies; the record is cloned for the sheet info, an inline value copied.
    TCell Clone(const TSheetInfo* sheetInfo) const { return CloneAtColXF(GetCol(), GetXF(), sheetInfo); }
    TCell CloneAtCol(std::int32_t col, const TSheetInfo* sheetInfo) const {
        return CloneAtColXF(col, GetXF(), sheetInfo);
    }
    TCell CloneAtColXF(std::int32_t col, std::int32_t xf, const TSheetInfo* sheetInfo) const;
    // The same content with another XF or column; the record is shared, not copied.
    TCell WithXF(std::int32_t xf) const;
    TCell WithCol(std::int32_t col) const;
    // Column + n; a column outside the engine's grid raises EOverflowError.
    TCell Offset(std::int32_t n) const;

    // Bytes of the cell's own BIFF8 record, header included.
    std::int32_t TotalSize() const;
    // The cell's own record; xfMode 1 writes the XF mapped for saving, -1 writes
    // 0, 0 writes no XF word. The row must fit the xls grid.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t row, std::int32_t xfMode) const;

    friend bool operator==(const TCell& a, const TCell& b) {
        return a.FWord == b.FWord && a.FData[0] == b.FData[0] && a.FData[1] == b.FData[1];
    }

private:
    static std::uint32_t PackWord(std::int32_t col, std::int32_t xf, bool isInline);

    // Bits 0-15 XF, 16-29 column, 31 inline RK value.
    std::uint32_t FWord = 0;
    // The RK value, or the record pointer's bytes. Two words keep the slot at
    // 12 bytes with 4-byte alignment.
    std::uint32_t FData[2] = {0, 0};
};

static_assert(sizeof(TCell) == 12);

} // namespace sorvelin::engine
