#pragma once
// Compact text storage for the string grid: one 8-byte slot per cell, short
// texts inline, the rest in a chunked arena, so a million-row grid costs a
// few bytes per cell beyond its text.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::grid {

class TCellStore {
public:
    TCellStore() = default;
    TCellStore(const TCellStore& other);
    TCellStore& operator=(const TCellStore& other);
    TCellStore(TCellStore&&) noexcept = default;
    TCellStore& operator=(TCellStore&&) noexcept = default;

    // The view stays valid until the next change of the store.
    std::u16string_view Get(int32_t col, int32_t row) const;
    void Set(int32_t col, int32_t row, std::u16string_view text);
    bool IsEmpty(int32_t col, int32_t row) const { return Slot(col, row) == 0; }

    // Rows and columns at or past the given index move up or left by count.
    void DeleteRows(int32_t from, int32_t count);
    void InsertRows(int32_t at, int32_t count);
    void DeleteCols(int32_t from, int32_t count);
    void InsertCols(int32_t at, int32_t count);
    // Drops every cell at or past these limits.
    void Truncate(int32_t colCount, int32_t rowCount);
    void Clear();

    // Number of rows that hold a slot (cells past it are empty).
    int32_t StoredRows() const { return static_cast<int32_t>(FRows.size()); }
    // Units of text kept (live and dead), for tests and compaction.
    size_t ArenaUnits() const { return FArenaUsed; }

private:
    using Slot_t = uint64_t;
    Slot_t Slot(int32_t col, int32_t row) const;
    Slot_t Store(std::u16string_view text);
    void Release(Slot_t s);
    void MaybeCompact();
    std::u16string_view View(const Slot_t& s) const;

    std::vector<std::vector<Slot_t>> FRows;
    std::vector<std::unique_ptr<char16_t[]>> FChunks;
    int32_t FWidest = 0;     // no row holds a slot at or past this column
    size_t FChunkFill = 0;   // units used in the last chunk
    size_t FArenaUsed = 0;   // units ever written to the arena
    size_t FArenaLive = 0;   // units referenced by cells
    std::vector<std::u16string> FBig;
    std::vector<uint32_t> FBigFree;
};

} // namespace sorvelin::grid
