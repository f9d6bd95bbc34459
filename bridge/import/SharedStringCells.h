#pragma once
// The grid cell that first took the text of each shared string (with an XF): the other cells
// showing it share that cell's stored text instead of reading, formatting and storing it again.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/api/XlsFile.h"

namespace sorvelin::bridge {

// A reader asks for a row's cells in column order before the grid takes any of them: a string
// met for the first time is noted then, so that the cells after it in the same row are copies of
// it too (a row of thousands of cells showing one long text holds it once). That needs the grid to
// take the first cell of the string, which it does unless it leaves out columns on the left.
class TSharedStringCells final : public engine::TXlsFile::IKnownStrings {
public:
    explicit TSharedStringCells(bool withinRows) : FWithinRows(withinRows) {
        if (withinRows) Reserve(0);
    }
    bool Knows(const void* sharedString, int32_t xf) const override {
        if (FSlots.empty()) return false;
        FLast = Find(sharedString, xf);
        const TSlot& slot = FSlots[FLast];
        return slot.String && slot.Cell != kNone;
    }
    // Only strings are noted: a formula's or number's record asked about would fill the table
    // with keys no cell shares.
    void Met(const void* sharedString, int32_t xf) const override {
        // Noted only while there is room: reading never grows the table.
        if (!FWithinRows || FSlots.empty() || 2 * (FCount + 1) > FSlots.size()) return;
        const size_t i = Find(sharedString, xf);
        TSlot& slot = FSlots[i];
        if (slot.String) return;
        slot = {sharedString, xf, kNoted};
        ++FCount;
        FNoted.push_back(i);
    }
    // After the grid took the cells of a row: a string noted in it whose cell the grid did not take
    // (past its last column) is read again where it comes next.
    void EndRow() {
        for (const size_t noted : FNoted)
            if (FSlots[noted].Cell == kNoted) FSlots[noted].Cell = kNone;
        FNoted.clear();
    }
    // The cell holding the string's text; only for a string Knows (the one it was last asked).
    // Col is kNoCell when the grid did not take the row's first cell of the string.
    static constexpr int32_t kNoCell = -1;
    struct TFirstCell {
        int32_t Col, Row, Number;
    };
    TFirstCell Cell(const void* sharedString, int32_t xf) const {
        const TSlot& last = FSlots[FLast];
        const TSlot& slot = last.String == sharedString && last.XF == xf ? last : FSlots[Find(sharedString, xf)];
        if (slot.Cell == kNoted) return {kNoCell, 0, -1};
        const TGridCell& cell = FCells[slot.Cell];
        return {cell.Col, cell.Row, static_cast<int32_t>(slot.Cell)};
    }
    // Room for about this many strings without growing.
    void Reserve(size_t strings);
    // The grid cell (col, row) takes the string's text: the string's number (0 for the first
    // string added, and so on); -1 when it was known already or cannot be (out of memory: the
    // strings known so far stay known, the cells of this one read their own text).
    int32_t Add(const void* sharedString, int32_t xf, int32_t col, int32_t row);

private:
    // A slot's Cell: the string's number (its place in FCells), or one of these.
    static constexpr uint32_t kNoted = UINT32_MAX - 1, kNone = UINT32_MAX;
    // The key and its state alone, so that asking touches one small slot; the cells the strings
    // are first shown in are apart, one for each string given one.
    struct TSlot {
        const void* String = nullptr;
        int32_t XF = 0;
        uint32_t Cell = kNone;
    };
    struct TGridCell {
        int32_t Col, Row;
    };
    // Open addressing, linear probing, at most half full: the slot of the key or the empty one
    // where it goes.
    static size_t Find(const std::vector<TSlot>& slots, const void* sharedString, int32_t xf) {
        const uint64_t key = reinterpret_cast<uintptr_t>(sharedString) ^ (uint64_t(uint32_t(xf)) << 48);
        const size_t mask = slots.size() - 1;
        // The product's top bits: every bit of the key moves them (the strings lie at a few fixed
        // distances apart, which its middle bits would crowd into runs of neighbouring slots).
        size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(slots.size())));
        while (slots[i].String && (slots[i].String != sharedString || slots[i].XF != xf))
            i = (i + 1) & mask;
        return i;
    }
    size_t Find(const void* sharedString, int32_t xf) const { return Find(FSlots, sharedString, xf); }
    // The larger table is filled before it replaces the old one: when it cannot be had, the old
    // one stays as it was.
    void Grow(size_t slots);
    const bool FWithinRows;
    // Met notes the strings it meets first.
    mutable std::vector<TSlot> FSlots;
    mutable size_t FCount = 0; // slots taken
    std::vector<TGridCell> FCells;
    // The slot Knows found last, and those Met noted in the row being read.
    mutable size_t FLast = 0;
    mutable std::vector<size_t> FNoted;
};

} // namespace sorvelin::bridge
