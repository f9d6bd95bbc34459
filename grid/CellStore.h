#pragma once
// Compact text storage for the string grid: one 8-byte slot per cell, short
// texts inline, the rest in a chunked arena, so a million-row grid costs a
// few bytes per cell beyond its text. Arena text is never changed once
// written, so a store may point into another store's arena instead of copying
// (CopyCell): the arena lives as long as any store uses it. A whole row copied
// from another store (CopyCells) may even share that store's row of slots: both
// stores then read it, and whichever changes it first takes a copy of its own. A long text is
// kept in a buffer of its own that every cell copied from it shares, in any store.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::grid {

class TCellStore {
public:
    TCellStore();
    ~TCellStore();
    TCellStore(const TCellStore& other);
    TCellStore& operator=(const TCellStore& other);
    TCellStore(TCellStore&& other) noexcept;
    TCellStore& operator=(TCellStore&& other) noexcept;

    // The view stays valid until the next change of the store.
    std::u16string_view Get(int32_t col, int32_t row) const;
    void Set(int32_t col, int32_t row, std::u16string_view text);
    // Set for a text the caller gives away: a long one is kept in the string itself, not copied.
    void SetOwned(int32_t col, int32_t row, std::u16string&& text);
    // Set for a reader that finds the repeated texts of a column itself: a text of 4 to 64 units is
    // stored as it is, without a look for an equal one, among the store's own texts, and the place
    // it is kept at given back; ShareKept shares it from there as long as TextsEra stays the same.
    static constexpr size_t kKeptMin = 4, kKeptMax = 64;
    uint32_t SetKept(int32_t col, int32_t row, std::u16string_view text);
    // Sets the cell to the text SetKept gave `at` for, in the current TextsEra, when that text is
    // this very one (length and units); false (and nothing changed) otherwise.
    bool ShareKept(int32_t col, int32_t row, uint32_t at, std::u16string_view text);
    // Changes whenever the store lets go of its own texts or rebuilds them, which voids every place
    // SetKept gave before.
    uint64_t TextsEra() const { return FArena ? FArena->Id : 0; }
    // Sets the cell to the text of a cell of another store (or this one), sharing that
    // store's arena text rather than copying it.
    void CopyCell(int32_t col, int32_t row, const TCellStore& src, int32_t srcCol, int32_t srcRow);
    // CopyCell for the non-empty ones of count cells of a row, from srcCol on into col on; an
    // empty source cell leaves its target cell as it is.
    void CopyCells(int32_t col, int32_t row, const TCellStore& src, int32_t srcCol, int32_t srcRow, int32_t count);
    // CopyCells (col 0, row + i, src, 0, srcRow + i, cols) for i from 0 to count - 1: rows of a store
    // stacked under one another (as a merge does) share their slots a row at a time, the source's
    // place for their texts looked up once for them all.
    void CopyRows(int32_t row, const TCellStore& src, int32_t srcRow, int32_t count, int32_t cols);
    bool IsEmpty(int32_t col, int32_t row) const { return Slot(col, row) == 0; }
    // The length of the cell's text, without reading the text (inline: passes over every cell call it).
    size_t Length(int32_t col, int32_t row) const {
        const Slot_t s = Slot(col, row);
        switch (s >> kTagShift) {
        case kTagInline:
            return (s >> 48) & 3;
        case kTagBig:
            return FBig[s & ((uint64_t(1) << kTagShift) - 1)]->size();
        default:
            return (s >> 40) & ((uint64_t(1) << 22) - 1);
        }
    }

    // Rows and columns at or past the given index move up or left by count.
    void DeleteRows(int32_t from, int32_t count);
    void InsertRows(int32_t at, int32_t count);
    void DeleteCols(int32_t from, int32_t count);
    void InsertCols(int32_t at, int32_t count);
    // Drops every cell at or past these limits.
    void Truncate(int32_t colCount, int32_t rowCount);
    void Clear();

    // Gives the memory reserved for texts and rows to come back to the system, for a store
    // filled once (by a file read); storing more later works as before.
    void Trim();
    // Room for this many rows, so that filling them moves no row.
    void ReserveRows(int32_t rows) {
        if (rows > 0 && static_cast<size_t>(rows) > FRows.capacity()) FRows.reserve(static_cast<size_t>(rows));
    }
    // Columns of a row that hold a slot: every cell at or past it is empty.
    int32_t RowWidth(int32_t row) const {
        return row >= 0 && static_cast<size_t>(row) < FRows.size()
                   ? static_cast<int32_t>(FRows[static_cast<size_t>(row)].Size)
                   : 0;
    }
    // Number of rows that hold a slot (cells past it are empty).
    int32_t StoredRows() const { return static_cast<int32_t>(FRows.size()); }
    // False when no text of the store begins with "{" (as RTF texts do), so that a search for them
    // can be skipped; true says only that one may.
    bool MayHoldBraceTexts() const { return FBraceSeen; }
    // Units of text kept (live and dead), for tests and compaction.
    size_t ArenaUnits() const { return FArenaUsed; }
    // The bytes the store holds of its own: texts, long texts and rows' slots.
    size_t MemoryBytes() const;

    // The lengths of count cells of a row from col on, as Length gives them, into out.
    void RowLengths(int32_t row, int32_t col, int32_t count, size_t* out) const {
        if (count <= 0) return;
        const bool inRows = row >= 0 && col >= 0 && static_cast<size_t>(row) < FRows.size();
        const int32_t width = inRows ? static_cast<int32_t>(FRows[static_cast<size_t>(row)].Size) : 0;
        const Slot_t* rowSlots = inRows ? FRows[static_cast<size_t>(row)].Data : nullptr;
        for (int32_t i = 0; i < count; ++i) {
            const Slot_t s = col + i < width ? rowSlots[col + i] : 0;
            const uint64_t tag = s >> kTagShift;
            out[i] = tag == kTagInline ? (s >> 48) & 3
                     : tag == kTagBig  ? FBig[s & ((uint64_t(1) << kTagShift) - 1)]->size()
                                       : (s >> 40) & ((uint64_t(1) << 22) - 1);
        }
    }
    // The texts of count cells of a row from col on, as Get gives them, into out: the row and the
    // arenas its texts lie in are looked up once for the row rather than once a cell.
    void RowViews(int32_t row, int32_t col, int32_t count, std::u16string_view* out) const;
    // Slot layout (more in the .cpp): the tag in bits 62-63; inline texts keep their length in
    // bits 48-49, arena texts in bits 40-61, long texts index FBig in bits 0-61.
    static constexpr uint64_t kTagShift = 62;
    static constexpr uint64_t kTagArena = 0, kTagInline = 1, kTagBig = 2;

private:
    using Slot_t = uint64_t;
    // Where the rows' slots live: large blocks (backed by huge pages where the system
    // offers them), freed rows recycled by size. Defined in the .cpp.
    class TSlotPool;
    // A row's slots; the memory belongs to the store's pool, or, for a row shared between
    // stores, to the pool of the store that made it (kept alive by every store sharing it).
    // A shared row is never written nor freed: Cap then holds kShared and the row's origin,
    // 0 when the slots are the store's own, k when they read their arenas as FOrigins[k - 1].
    static constexpr uint32_t kShared = uint32_t(1) << 31;
    struct TRow {
        Slot_t* Data = nullptr;
        uint32_t Size = 0;
        uint32_t Cap = 0;
        // A merge beside the window marks the rows it shares while the window reads them.
        uint32_t CapNow() const {
            return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(Cap)).load(std::memory_order_relaxed);
        }
        bool Shared() const { return (CapNow() & kShared) != 0; }
        size_t Origin() const {
            const uint32_t cap = CapNow();
            return (cap & kShared) ? cap & ~kShared : 0;
        }
        size_t size() const { return Size; }
        bool empty() const { return Size == 0; }
        Slot_t& operator[](size_t i) { return Data[i]; }
        const Slot_t& operator[](size_t i) const { return Data[i]; }
        Slot_t* begin() const { return Data; }
        Slot_t* end() const { return Data + Size; }
    };
    // Sets the row's size; new slots are empty. A shared row becomes the store's own first.
    void ResizeRow(TRow& row, size_t size);
    void FreeRow(TRow& row);
    // A shared row replaced by a copy the store may write, its slots pointing into the store's arenas.
    void OwnRow(TRow& row);
    // Shares the source's row as this store's row (which holds nothing yet), up to count cells;
    // false where the row does not lend itself (long texts, another store's shared row).
    bool ShareRow(int32_t row, const TCellStore& src, int32_t srcRow, int32_t count);
    // The origin under which this store reads rows shared from src (made when needed); 0 when
    // it can read no more origins.
    size_t OriginFor(const TCellStore& src, size_t srcOrigin);
    // Row r reads the source row's first size cells where they lie, through the origin made for them.
    void TakeShared(size_t r, const TRow& from, size_t size, size_t origin);
    // The store may hold a long text (a slot tagged kTagBig).
    bool MayHoldBig() const { return FBig.size() > FBigFree.size(); }
    struct TBlockFree {
        void operator()(void* p) const;
    };
    struct TArena {
        TArena();
        uint64_t Id; // no two arenas of a run have the same
        std::vector<char16_t*> Chunks;
        std::vector<std::unique_ptr<char16_t[], TBlockFree>> Blocks; // each holds one or more chunks
        size_t Spare = 0;                                            // chunks of the last block not handed out yet
        char16_t* Next = nullptr;                                    // the first of them
        size_t FirstUnits = 0;                                       // units the first chunk holds
    };
    // The list of rows: a large one in huge-page blocks as well.
    template <class T> struct TLargeAllocator {
        using value_type = T;
        TLargeAllocator() = default;
        template <class U> TLargeAllocator(const TLargeAllocator<U>&) {}
        T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
        void deallocate(T* p, size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
        bool operator==(const TLargeAllocator&) const { return true; }
    };
    static void* AllocateLarge(size_t bytes);
    static void FreeLarge(void* p, size_t bytes) noexcept;
    Slot_t Slot(int32_t col, int32_t row) const {
        if (row < 0 || col < 0 || static_cast<size_t>(row) >= FRows.size()) return 0;
        const auto& r = FRows[static_cast<size_t>(row)];
        return static_cast<size_t>(col) < r.size() ? r[static_cast<size_t>(col)] : 0;
    }
    Slot_t Store(std::u16string_view text);
    void Release(Slot_t s);
    // Puts a slot into a cell; the slot's text is already accounted for.
    void Put(int32_t col, int32_t row, Slot_t s);
    // The row, sized to hold col (a new row to the widest row so far).
    TRow& RowFor(int32_t col, int32_t row);
    // The index under which this store reads an arena; kNoIndex when it can point into no more arenas.
    static constexpr size_t kNoIndex = ~size_t(0);
    size_t IndexOf(const std::shared_ptr<TArena>& arena);
    // Rewriting cells leaves dead text behind; the store rebuilds once it outweighs the live text.
    void MaybeCompact() {
        if (FArenaUsed >= kCompactFrom && FArenaUsed >= 3 * FArenaLive) Compact();
    }
    static constexpr size_t kCompactFrom = size_t(4) << 18; // four chunks
    void Compact();
    std::u16string_view View(const Slot_t& s) const;
    const std::shared_ptr<TArena>& ArenaOf(Slot_t s) const;
    // View and ArenaOf for a slot of the given row, which may be shared from another store.
    std::u16string_view ViewIn(const TRow& row, const Slot_t& s) const {
        return row.Origin() == 0 || (s >> kTagShift) != kTagArena ? View(s) : OriginView(row, s);
    }
    std::u16string_view OriginView(const TRow& row, const Slot_t& s) const;
    const std::shared_ptr<TArena>& ArenaIn(const TRow& row, Slot_t s) const;
    const TRow* RowAt(int32_t row) const {
        return row >= 0 && static_cast<size_t>(row) < FRows.size() ? &FRows[static_cast<size_t>(row)] : nullptr;
    }

    std::shared_ptr<TSlotPool> FPool;
    // Where the rows shared from other stores read their texts: that store's arenas as they were
    // (own first, then the ones it pointed into), and its pool, which holds the rows' slots.
    struct TOrigin {
        std::vector<std::shared_ptr<TArena>> Arenas;
        std::shared_ptr<TSlotPool> Pool;
        const TCellStore* Source = nullptr; // for finding the origin again; never read through
        size_t SourceOrigin = 0;            // the source's origin it repeats (0: the source's own texts)
    };
    std::vector<TOrigin> FOrigins;
    std::vector<TRow, TLargeAllocator<TRow>> FRows;
    std::shared_ptr<TArena> FArena;               // this store's own arena (index 0), written only by it
    std::vector<std::shared_ptr<TArena>> FShared; // other stores' arenas (index 1..), read only
    int32_t FWidest = 0;                          // no row holds a slot at or past this column
    size_t FChunkFill = 0;                        // units used in the last chunk
    size_t FChunkCap = 0;                         // units the last chunk holds
    size_t FArenaUsed = 0;                        // units ever written to the arena
    size_t FArenaLive = 0;                        // units referenced by cells
    bool FLargeBefore = false;                    // an arena of this store outgrew its first chunk
    bool FBraceSeen = false;                      // a text beginning with "{" was stored or copied in
    // Long texts, one entry a cell; cells copied from one another share the text itself.
    using TBigText = std::shared_ptr<const std::u16string>;
    std::vector<TBigText> FBig;
    std::vector<uint32_t> FBigFree;
    Slot_t StoreBig(TBigText text);
    // The long texts stored last: one given again (a text repeated down a sheet, read cell by cell)
    // shares their buffer.
    static constexpr size_t kRecentBig = 8;
    TBigText FRecentBig[kRecentBig];
    size_t FRecentBigNext = 0;
    const TBigText& BigOf(Slot_t s) const { return FBig[s & ((uint64_t(1) << kTagShift) - 1)]; }
    // Per column, the own arena texts stored last, by a hash of the text: a value repeated down a
    // column is kept once and its cells share it. The first columns (those of most tables) remember
    // enough texts to catch a value that comes back after thousands of others (days, amounts, codes).
    // Emptied whenever the arena is let go or rebuilt, and left behind by a move: a store moved on
    // is a filled one.
    static constexpr size_t kRepeatWays = 64;
    static constexpr size_t kWideRepeatWays = 4096;
    static constexpr int32_t kWideRepeatCols = 16;
    static constexpr int32_t kRepeatCols = 1024;
    std::vector<Slot_t> FRepeats; // kWideRepeatWays a column for the first columns, kRepeatWays after
    Slot_t StoreInColumn(int32_t col, std::u16string_view text);
};

} // namespace sorvelin::grid
