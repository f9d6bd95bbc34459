#pragma once
// The workbook's shared string table. Every text cell refers to one entry, and
// equal strings (same text, runs and phonetic data) are stored once with a
// count of their holders. An entry is at the same time the cell record of every
// cell showing its string. The table is loaded from the SST record with its
// CONTINUE records and written back the same way, followed by its EXTSST index.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/CellRecord.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/RichString.h"

namespace sorvelin::engine {

constexpr std::int32_t SSTRecordId = 0x00FC;
constexpr std::int32_t ExtSSTRecordId = 0x00FF;
constexpr std::int32_t ContinueRecordId = 0x003C;
constexpr std::int32_t LabelSSTRecordId = 0x00FD;
// The longest text a shared string may have.
constexpr std::int32_t MaxSSTStringLength = 32767;

class TSST;
class TSSTBuffer;

// The SST record as read: cstTotal, cstUnique, then the strings, continued in
// CONTINUE records.
class TSSTRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    // cstUnique; a body too short for it raises FileInvalid.
    std::uint32_t GetUniqueCount() const;
    TRecordPtr ShallowClone() const override;
};

class TSSTEntry;
// A holder of a shared string: the cells showing it and the other users of the table's entry.
using TSSTEntryRef = TSharedRecordRef<TSSTEntry>;

// One string of the table. The table owns it; its holders hold it through TSSTEntryRef.
class TSSTEntry : public TCellRecord {
public:
    // A table may hold a million entries: the fields are declared in an order that leaves no gaps,
    // the private ones among the public.
    TExcelString Value;

private:
    // Holders of the entry; what the table writes as the count of string cells.
    std::int32_t FRefCount = 0;

public:
    // Index in the table written last; what LABELSST cells store.
    std::int32_t SSTIndex = 0;
    // Where the string stood when the table was last written: absolute stream
    // position (32 bits, as EXTSST keeps it), and offset from the start of its record, header included.
    std::uint32_t StreamPos = 0;
    std::uint16_t RecordOffset = 0;
    // Read from a file's string table: kept whole by the saves, even past the length Excel lets
    // a cell be given, as far as the target format can hold it.
    bool FromFile = false;

    explicit TSSTEntry(TExcelString value) : Value(std::move(value)) {}
    // Entries live in the cell memory, beside the cells that show them.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* entry, std::size_t bytes) noexcept;

    // A copy of the string outside any table, with its own owner. A copied cell
    // shares the entry instead (the cell slot takes one more holder).
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return LabelSSTRecordId; }
    std::int32_t InlineKind() const override { return TInlineKind::SharedString; }
    std::int32_t RefCount() const { return FRefCount; }
    // What follows the cell part: the SST index.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return 14; }
    std::int32_t TotalSizeNoHeaders() override { return 10; }
    // By content: option flags, text, run bytes, phonetic bytes.
    std::int32_t CompareRec(const TBaseRecord& other) const override;
    std::int32_t GetPxlType() const override { return 4; }
    // The plain text, cut to 255 characters, with a 16-bit count.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) override;

    std::int32_t CellKind() const override { return TCellKind::String; }
    // Runs take their fonts from the font context; without one the text is plain.
    TCellValue GetValue(IValueWorkbook* fontContext) const override;
    void GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const override;

    // Writes the string into the table being written, splitting it over CONTINUE records.
    void SaveToSST(TSSTBuffer& buffer);

private:
    friend class TSST;
    friend class TSharedRecordRef<TSSTEntry>;
    void AddHolder() noexcept { ++FRefCount; }
    // At no holders the entry stays in its table, which drops it on RemoveUnused.
    void DropHolder() noexcept { --FRefCount; }

    // The plain value, made on the first read: every later read of a cell that
    // shows this string shares its text instead of copying it. The entry's text
    // never changes (equal strings are found by it), so the value stays right.
    // Held by a pointer: the strings of a large table are mostly never read this way.
    mutable std::unique_ptr<const TRichString> FPlainValue;
};

class TSST : public TDevuRerObject {
public:
    TSST();
    ~TSST() override;
    TSST(const TSST&) = delete;
    TSST& operator=(const TSST&) = delete;

    // Replaces the table by the strings of the record; equal strings load once and
    // every index that lists them returns that entry. Reference counts stay 0.
    void LoadFromSSTRecord(const TSSTRecord& record);
    // The entry at a loaded index; FileInvalid outside the list.
    [[nodiscard]] TSSTEntryRef GetEntry(std::int32_t index);
    // The same, but the holder is counted when the index list is cleared:
    // a sheet of many cells then touches only a small table of counts instead
    // of every entry. Whoever loads this way calls ClearIndexList, also when
    // the load fails.
    [[nodiscard]] TSSTEntryRef GetEntryCountedLater(std::int32_t index);
    // Ends loading by index: references counted later are added to their entries.
    void ClearIndexList();
    // Loading a list of strings one by one (the xlsx shared strings part): the
    // entry of the text and runs, added when the table has none equal, is
    // given the next loaded index. No reference is taken.
    void AddXlsxEntry(IValueWorkbook* fontContext, std::u16string text, std::span<const TRTFRun> runs);
    // Starts an empty index list for AddXlsxEntry.
    void BeginXlsxEntries(std::size_t capacity);

    // The entry of the text and runs, added when the table has none equal.
    [[nodiscard]] TSSTEntryRef AddStringWithRuns(IValueWorkbook* fontContext, std::u16string text,
                                                 std::span<const TRTFRun> runs);
    [[nodiscard]] TSSTEntryRef AddString(const TRichString& text, IValueWorkbook* fontContext);
    // A rich string keeps its runs; any other value adds its text.
    [[nodiscard]] TSSTEntryRef AddCellValue(IValueWorkbook* fontContext, const TCellValue& value);
    // Holders that are not cells of the model (the cells of a sheet streamed to a save), counted
    // in one step and given back the same way.
    static void AddHolders(TSSTEntry& entry, std::int32_t count) { entry.FRefCount += count; }
    static void DropHolders(TSSTEntry& entry, std::int32_t count) { entry.FRefCount -= count; }

    // A hint for storing many texts: brings the memory a lookup of a plain text with this hash
    // (MurmurHashText of the text) reads towards the cache. Stage 0 fetches the slot, 1 the
    // entry the slot names, 2 the entry's characters; each stage reads only what the one before
    // fetched, so calling them for a text a little apart, before storing it, hides the lookup's
    // cache misses. Never changes the table.
    void PrefetchPlain(std::uint32_t hash, int stage) const { FLookup.Prefetch(hash, stage); }

    // Drops the entries nobody holds.
    void RemoveUnused();
    std::int32_t Count() const { return static_cast<std::int32_t>(FEntries.size()); }

    // Numbers the entries in output order (sorted by content, or in the order they
    // were added) and returns them; totalRefs gets the sum of the reference counts.
    std::vector<TSSTEntry*> GetSortedEntries(bool sorted, std::int64_t& totalRefs);
    // SST with CONTINUE records, then EXTSST. Every entry must be held
    // (RemoveUnused first); a text over 32767 characters raises StringTooLong.
    void WriteSST(IDataStream& stream, const TSaveData& saveData);
    // Bytes WriteSST writes, headers included.
    std::int64_t SSTSize(bool sorted);
    std::int64_t ExtSSTSize() const;
    std::int64_t TotalSize(bool sorted) { return SSTSize(sorted) + ExtSSTSize(); }

private:
    // The entries by content: open addressing over slots that keep each entry's hash, so that a
    // lookup reads one slot for most strings and touches an entry only when the hashes agree.
    class TLookup {
    public:
        TSSTEntry* Find(const TExcelString& value) const;
        // The entry of a text without runs or phonetic data, by the text's hash.
        TSSTEntry* FindPlain(std::u16string_view text, std::uint32_t hash) const;
        void Prefetch(std::uint32_t hash, int stage) const;
        // The entry must not be in the table yet.
        void Insert(TSSTEntry* entry);
        void Clear() {
            FSlots.clear();
            FCount = 0;
        }
        void Reserve(std::size_t count);

    private:
        struct TSlot {
            std::uint32_t Hash = 0;
            TSSTEntry* Entry = nullptr;
        };
        void Grow(std::size_t capacity);
        // A power of two long, at most three quarters full: a table of a million strings need not
        // hold twice as many slots, and a probe reads only the slots' hashes, side by side.
        std::vector<TSlot> FSlots;
        std::size_t FCount = 0;
    };

    // The entry equal to the string, added when missing.
    TSSTEntry* Intern(TExcelString value);
    // Adds a string the table does not hold yet.
    TSSTEntry* AddNew(TExcelString value);
    // Writes (or with no stream only measures) the SST and its CONTINUE records.
    std::int64_t WriteEntries(IDataStream* stream, const std::vector<TSSTEntry*>& order, std::int64_t totalRefs);
    void WriteExtSST(IDataStream& stream, const std::vector<TSSTEntry*>& order) const;

    // Owned, in the order they were added.
    std::vector<std::unique_ptr<TSSTEntry>> FEntries;
    TLookup FLookup;
    // While loading: SST index to entry.
    std::unique_ptr<std::vector<TSSTEntry*>> FIndexList;
    // References taken by GetEntryCountedLater, by loaded index.
    std::vector<std::int32_t> FLaterRefs;

public:
    // Frees the entries nobody holds and takes every entry of the other table,
    // which is left empty. The entries keep their addresses, so the cells that
    // hold them go on showing them; an entry of this table still held by a cell
    // stays too.
    void TakeFrom(TSST& other);
};

} // namespace sorvelin::engine
