#pragma once
// The values of the cells an import reads with the file, recorded as the grid takes their texts.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bridge/import/RowBatch.h"
#include "grid/CellValues.h"

namespace sorvelin::engine {
class TXlsFile;
class TRowsReadAhead;
} // namespace sorvelin::engine

namespace sorvelin::bridge {

// The values of the cells read with the file, recorded from the batches as the grid takes their
// texts, as ImportValues holds them once the grid has the texts: what saving the grid writes for
// them. Until the finished workbook gives the format of each XF, a value's format is its
// XF + 1.
class TReadValues {
public:
    // The batch's cells from firstCell to endCell, the grid row gr, as BatchRow took them.
    void Row(const TRowBatch& batch, size_t firstCell, size_t endCell, int32_t gr) {
        // Cells that do not pair with the row's: the values are taken from the finished workbook.
        if (!FFailed && !Record(batch, firstCell, endCell, gr)) FFailed = true;
    }
    // The watch of the rows being read, which tells the XFs that show numbers in General: a whole
    // number such an XF shows is typed back from its text, and is not held (null: none is left out).
    void ShowsGeneralBy(const engine::TRowsReadAhead* watch) { FWatch = watch; }
    // False when the values could not be recorded, or were given up.
    bool Recorded() const { return !FFailed; }
    // The values will not stand (the import reads them from the finished workbook): no more are
    // recorded, and those recorded are let go.
    void GiveUp() {
        FFailed = true;
        FValues.Clear();
        FShared = {};
    }

    // The values, each with its format's number (CellNumberFormat) and, in a 1904 workbook, a number
    // its XF shows as a date moved to the 1900 system's serial of the same day.
    grid::TCellValues Take(engine::TXlsFile& xls);
    // Whether the finished workbook shows every XF the reader took for General in General: the
    // whole numbers of those XFs were left out as typed back from their texts. False leaves the
    // values to be read from the finished workbook.
    bool GeneralHolds(engine::TXlsFile& xls) const;

private:
    // False when the cells do not pair with the row's.
    bool Record(const TRowBatch& batch, size_t firstCell, size_t endCell, int32_t gr);

    // Whether this is the first value of the kind (kNumber or kOther) that the XF + 1 shows. A sheet
    // holds few XFs: they are marked in a table, those past its bound in a set.
    static constexpr uint8_t kNumber = 1, kOther = 2, kGeneral = 4;
    bool FirstOf(uint32_t xf, uint8_t kind);
    // Whether the watch tells that the XF shows numbers in General; asked once for each XF.
    bool General(int32_t xf);
    const engine::TRowsReadAhead* FWatch = nullptr;
    std::vector<int8_t> FGeneral; // by XF: 1 General, 0 not, -1 not asked yet

    grid::TCellValues FValues;
    // By XF + 1: the first number the XF shows, and the XFs that show Booleans or errors.
    std::unordered_map<uint32_t, double> FFirstNumbers;
    std::vector<uint32_t> FOtherXFs;
    std::vector<uint8_t> FMet;
    std::unordered_set<uint64_t> FMetBeyond;
    // By XF + 1, those whose whole numbers were left out as General's.
    std::vector<uint32_t> FGeneralXFs;
    // By a shared string's number (the cells that copy it show the same text): whether its text
    // is held, and the text's hash.
    struct TSharedText {
        bool Held = false;
        uint32_t Hash = 0;
    };
    std::vector<TSharedText> FShared;
    bool FFailed = false;
};

} // namespace sorvelin::bridge
