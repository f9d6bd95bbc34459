#pragma once
// One cell of a row: a packed slot holding the cell's XF, its column, and
// either its value inline (an RK number or a finite double) or its record
// object. The row is not stored: it is the index of the row holding the slot.
// Numbers and blank cells cost no object of their own, which keeps a sheet of a
// million numbers small.
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/foundation/BaseRowColRecord.h"
#include "engine/foundation/CellValue.h"

namespace sorvelin::engine {

class IDataStream;
class IValueWorkbook;
class TCellRecord;
class TFormulaRecord;
class TParsedTokenList;
class TSSTEntry;

double DecodeRK(std::uint32_t rk); // RKRecord.h

class TCell {
public:
    // The all-zero slot: no cell.
    TCell() = default;

    // Takes the record, packed by its inline kind: an RK record or a finite
    // NUMBER record is stored as its value and freed, a blank record is traded
    // for the shared one, others are stored as they are. A record that is not
    // addressed by row and column gives no cell.
    static TCell Create(std::int32_t col, std::int32_t xf, TRecordPtr record);
    template <class T>
    requires std::derived_from<T, TBaseRowColRecord>
    static TCell Create(std::int32_t col, std::int32_t xf, std::unique_ptr<T> record) {
        return CreateOwned(col, xf, record.release());
    }
    static TCell CreateInline(std::int32_t col, std::int32_t xf, std::uint32_t rk) {
        TCell cell;
        cell.FWord = PackWord(col, xf, RKBit);
        cell.FData[0] = rk;
        return cell;
    }
    // A NUMBER cell: inline when finite, else a record (saved as #NUM!).
    static TCell CreateNumber(std::int32_t col, std::int32_t xf, double value) {
        // Finite: the exponent bits are not all set.
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        if ((bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull) return CreateNumberRecord(col, xf, value);
        TCell cell;
        cell.FWord = PackWord(col, xf, DoubleBit);
        std::memcpy(cell.FData, &bits, sizeof(bits));
        return cell;
    }
    // A holder of the shared string: the slot keeps the reference until FreeRecord.
    // The entry is not read, so loading a large sheet need not visit every entry.
    static TCell CreateSharedString(std::int32_t col, std::int32_t xf, TSharedRecordRef<TSSTEntry> entry);
    // Over the shared blank record.
    static TCell CreateBlank(std::int32_t col, std::int32_t xf);

    bool IsEmpty() const { return FWord == 0 && FData[0] == 0 && FData[1] == 0; }
    std::int32_t GetXF() const { return static_cast<std::int32_t>(FWord & 0xFFFFu); }
    std::int32_t GetCol() const { return static_cast<std::int32_t>((FWord >> 16) & 0x3FFFu); }
    // The value is in the slot: an RK value or a double; no record.
    bool IsInline() const { return (FWord & (RKBit | DoubleBit)) != 0; }
    bool IsRK() const { return (FWord & RKBit) != 0; }
    // Only for IsRK().
    std::uint32_t GetRK() const { return FData[0]; }
    // The number of an inline slot, RK or double.
    double GetInlineNumber() const {
        if (IsRK()) return DecodeRK(FData[0]);
        double value;
        std::memcpy(&value, FData, sizeof(value));
        return value;
    }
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
    // Gives up what the slot holds: frees an owned record, gives back the
    // reference to a shared string; nothing for inline values and blanks.
    void FreeRecord() const;
    // Asks for the record's first bytes to be fetched into the cache, for a
    // walk along a row to find them there: the records of shared strings lie
    // scattered in memory, with their value in the first three lines.
    void PrefetchRecord() const {
        if (const auto* record = reinterpret_cast<const char*>(GetRecord())) {
            __builtin_prefetch(record);
            __builtin_prefetch(record + 64);
            __builtin_prefetch(record + 128);
        }
    }

    // Copies; the record is cloned for the sheet info, an inline value copied.
    TCell Clone(const TSheetInfo* sheetInfo) const { return CloneAtColXF(GetCol(), GetXF(), sheetInfo); }
    TCell CloneAtCol(std::int32_t col, const TSheetInfo* sheetInfo) const {
        return CloneAtColXF(col, GetXF(), sheetInfo);
    }
    TCell CloneAtColXF(std::int32_t col, std::int32_t xf, const TSheetInfo* sheetInfo) const;
    // The same content with another XF or column, for a slot that replaces this
    // one: the record moves over, it is neither copied nor counted again.
    TCell WithXF(std::int32_t xf) const;
    TCell WithCol(std::int32_t col) const;
    // Column + n; a column outside the engine's grid raises ArithmeticOverflow.
    TCell Offset(std::int32_t n) const;

    // Bytes of the cell's own BIFF8 record, header included.
    std::int32_t TotalSize() const;
    // The cell's own record; xfMode 1 writes the XF mapped for saving, -1 writes
    // 0, 0 writes no XF word. The row must fit the xls grid.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t row, std::int32_t xfMode) const;
    // The Pocket Excel form: type, row, column, the format mapped, then the value;
    // nothing for cells past the format's rows and columns or without a form.
    void SaveToPxl(TPxlStream& stream, std::int32_t row, const TPxlSaveData& saveData) const;

    friend bool operator==(const TCell& a, const TCell& b) {
        return a.FWord == b.FWord && a.FData[0] == b.FData[0] && a.FData[1] == b.FData[1];
    }

private:
    static constexpr std::uint32_t RKBit = 0x80000000u;
    static constexpr std::uint32_t DoubleBit = 0x40000000u;
    static std::uint32_t PackWord(std::int32_t col, std::int32_t xf, std::uint32_t kindBits) {
        return (static_cast<std::uint32_t>(xf) & 0xFFFFu) | ((static_cast<std::uint32_t>(col) & 0x3FFFu) << 16) |
               kindBits;
    }
    static TCell CreateNumberRecord(std::int32_t col, std::int32_t xf, double value);
    // Takes the record; a null one gives no cell.
    static TCell CreateOwned(std::int32_t col, std::int32_t xf, TBaseRowColRecord* record);
    static TCell CreateObject(std::int32_t col, std::int32_t xf, TBaseRowColRecord* record) {
        TCell cell;
        cell.FWord = PackWord(col, xf, 0);
        std::memcpy(cell.FData, &record, sizeof(record));
        return cell;
    }

    // Bits 0-15 XF, 16-29 column, 30 inline double, 31 inline RK value.
    std::uint32_t FWord = 0;
    // The RK value, the double's bytes, or the record pointer's bytes. Two
    // words keep the slot at 12 bytes with 4-byte alignment.
    std::uint32_t FData[2] = {0, 0};
};

static_assert(sizeof(TCell) == 12);

} // namespace sorvelin::engine
