/*
 * Stores each distinct cell text once and writes the table as an SST record with its CONTINUE
 * records and the ExtSST index. FEntries owns the entries, while the hash lookup and the index
 * list only point at them; the index list turns a position in the loaded file into an entry.
 * Counts postponed during loading must be settled by ClearIndexList before unused entries are
 * removed. Saving numbers the entries first, then streams them through a one-record buffer that
 * notes where each string landed, and the ExtSST index is written from those notes.
 */
#include "engine/formats/SST.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/CellMemory.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/PxlStream.h"
#include "engine/foundation/StringHash.h"

namespace sorvelin::engine {

// One record at a time: a 4-byte header and at most 8223 body bytes, one less
// than the BIFF8 limit.
class TSSTBuffer {
public:
    // 4 header bytes plus 8223 body bytes. Pos must stay within this, because the Put methods do
    // not check and Free would wrap around as an unsigned value.
    static constexpr std::size_t Capacity = 8227;

    TSSTBuffer(IDataStream* stream, std::int64_t streamStart) : FStream(stream), FStreamStart(streamStart) {}

    std::size_t Free() const { return Capacity - Pos; }
    // Where the current record's header will stand in the stream, as FTotal counts only records
    // already flushed.
    std::int64_t RecordStart() const { return FStreamStart + FTotal; }
    bool Measuring() const { return FStream == nullptr; }
    std::int64_t Total() const { return FTotal; }

    void PutByte(std::uint8_t b) { Buf[Pos++] = b; }
    // Each writes at Pos and moves it past what it wrote.
    void PutWord(std::uint16_t w) { PutUInt16(Buf, std::exchange(Pos, Pos + 2), w); }
    void PutCardinal(std::uint32_t v) { PutUInt32(Buf, std::exchange(Pos, Pos + 4), v); }
    void PutBytes(const std::uint8_t* p, std::size_t n) {
        std::copy_n(p, n, Buf.data() + Pos);
        Pos += n;
    }

    // Ends the current record and starts a CONTINUE record. Without a stream only the total grows,
    // so measuring follows the same path as writing.
    void Flush() {
        const auto size = static_cast<std::uint16_t>(Pos - 4);
        if (FStream) {
            FStream->WriteHeader(FId, size);
            FStream->WriteFrom(Buf, 4, static_cast<std::int32_t>(size));
        }
        // Pos includes the 4 header bytes, so the total counts headers as well as bodies.
        FTotal += static_cast<std::int64_t>(Pos);
        FId = static_cast<std::uint16_t>(ContinueRecordId);
        Buf[4] = Buf[5] = 0;
        Pos = 4;
    }

    std::array<std::uint8_t, Capacity> Buf{};
    std::size_t Pos = 12;

private:
    IDataStream* FStream;
    std::int64_t FStreamStart;
    std::int64_t FTotal = 0;
    std::uint16_t FId = static_cast<std::uint16_t>(SSTRecordId);
};

namespace {

// Run and phonetic bytes go in pieces of whole 4-byte units (a run is never cut
// in two); what is left at the end goes as one last, shorter piece.
void WriteBlock(TSSTBuffer& buffer, const TBytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Rounded down to whole units: with 10 bytes free and 20 to write, 8 go here and 12 into
        // the next record. With fewer than 4 free nothing is copied and the flush makes room.
        // Unlike characters, these pieces get no option byte after a cut.
        const std::size_t room = buffer.Free() - buffer.Free() % 4;
        const std::size_t left = bytes.size() - done;
        const std::size_t n = left <= room ? left : room;
        buffer.PutBytes(bytes.data() + done, n);
        done += n;
        if (done < bytes.size()) buffer.Flush();
    }
}

// Orders by option flags, then by UTF-16 code units, then by run and phonetic bytes. It gives a
// fixed order for saving, not a linguistic one.
int CompareEntries(const TSSTEntry& a, const TSSTEntry& b) {
    if (a.Value.OptionFlags != b.Value.OptionFlags) return a.Value.OptionFlags < b.Value.OptionFlags ? -1 : 1;
    if (int c = a.Value.Text.compare(b.Value.Text)) return c < 0 ? -1 : 1;
    if (int c = CompareByteArrays(a.Value.RichTextRuns(), b.Value.RichTextRuns())) return c;
    return CompareByteArrays(a.Value.FarEastData(), b.Value.FarEastData());
}

} // namespace

// ---- SST record ----

std::uint32_t TSSTRecord::GetUniqueCount() const {
    // The body opens with two 4-byte counts, total references and unique strings; the second is
    // the one read.
    if (Data.size() < 8) RaiseFileInvalid();
    return GetCardinal(4);
}

TRecordPtr TSSTRecord::ShallowClone() const {
    return TRecordPtr(std::make_unique<TSSTRecord>(Id, Data).release());
}

// ---- entry ----

// A table may hold a million entries, each in the cell memory.
static_assert(sizeof(TSSTEntry) <= 96);

TRecordPtr TSSTEntry::ShallowClone() const {
    auto copy = std::make_unique<TSSTEntry>(Value);
    copy->FRefCount = FRefCount;
    copy->StreamPos = StreamPos;
    copy->RecordOffset = RecordOffset;
    copy->SSTIndex = SSTIndex;
    return TRecordPtr(copy.release());
}

// A table may hold a million entries: an entry fills five of the cell memory's 16-byte granules.
static_assert(sizeof(TSSTEntry) <= 80);

void* TSSTEntry::operator new(std::size_t bytes) {
    return AllocateCellMemory(bytes);
}

void TSSTEntry::operator delete(void* entry, std::size_t bytes) noexcept {
    FreeCellMemory(entry, bytes);
}

// Writes the number given by GetSortedEntries, so the table must be numbered before anything that
// refers to its strings is saved.
void TSSTEntry::SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) {
    stream.WriteCardinal(static_cast<std::uint32_t>(SSTIndex));
}

std::int32_t TSSTEntry::CompareRec(const TBaseRecord& other) const {
    const auto* b = dynamic_cast<const TSSTEntry*>(&other);
    return b ? CompareEntries(*this, *b) : 0;
}

TCellValue TSSTEntry::GetValue(IValueWorkbook* fontContext) const {
    // Runs refer to fonts, so without a workbook the text comes back plain. The plain value is
    // built on first use and kept; a rich one is built anew on each call.
    if (Value.RichTextRuns().empty() || !fontContext) {
        if (!FPlainValue) FPlainValue = std::make_unique<const TRichString>(Value.Text);
        return TCellValue(*FPlainValue);
    }
    return TCellValue(TRichString::CreateFromRuns(Value.Text, Value.RichTextRuns(), *fontContext));
}

void TSSTEntry::GetCalcValue(TCellValueKind& kind, std::uint8_t& errorCode, double& number) const {
    kind = TCellValueKind::StringValue;
    errorCode = 255;
    // Tells only whether there is text: "25" gives 1, not 25.
    number = Value.Text.empty() ? 0 : 1;
}

void TSSTEntry::SaveToSST(TSSTBuffer& buffer) {
    // The header takes at most 9 bytes (length 2, options 1, run count 2, phonetic size 4), so 32
    // free bytes keep it whole and leave room for characters.
    if (buffer.Free() < 32) buffer.Flush();
    // Noted after the possible flush, so that both values name the record the string really starts
    // in. RecordOffset counts from the record's header. A measuring pass leaves them alone.
    if (!buffer.Measuring()) {
        StreamPos = static_cast<std::uint32_t>(buffer.RecordStart() + static_cast<std::int64_t>(buffer.Pos));
        RecordOffset = static_cast<std::uint16_t>(buffer.Pos);
    }
    const std::u16string& text = Value.Text;
    // The record's count has 16 bits; up to there a text the file held is written as read.
    if (text.size() > static_cast<std::size_t>(FromFile ? 0xFFFF : MaxSSTStringLength))
        Raise(TEngineError::StringTooLong, {text, MaxSSTStringLength});

    // The header is never split.
    buffer.PutWord(static_cast<std::uint16_t>(text.size()));
    std::size_t optionPos = buffer.Pos;
    buffer.PutByte(Value.OptionFlags);
    // The run count is in 4-byte runs, so 12 bytes give 3, whereas the phonetic size is in bytes.
    if (Value.HasRichText()) buffer.PutWord(static_cast<std::uint16_t>(Value.RichTextRuns().size() / 4));
    if (Value.HasFarEast()) buffer.PutCardinal(static_cast<std::uint32_t>(Value.FarEastData().size()));

    // The characters go in pieces, each as narrow as it can be; every piece after
    // the first starts a CONTINUE record with its own option byte.
    const bool storedWide = Value.CharSize() == 2;
    std::size_t i = 0;
    while (i < text.size()) {
        // u is how many characters fit at one byte each, v how many fit at two, and c how many
        // from here on can be narrow. With 100 bytes free and 80 characters left, u is 80 and v is
        // 50: 30 leading narrow characters lose to a wide piece of 50, but 60 would win and go out
        // narrow. As at least 2 bytes are free here, each round moves forward.
        const std::size_t f = buffer.Free();
        const std::size_t r = text.size() - i;
        const std::size_t u = std::min(r, f);
        const std::size_t v = std::min(r, f / 2);
        std::size_t c = u;
        if (storedWide) {
            c = 0;
            while (c < u && text[i + c] <= 255)
                ++c;
        }
        if (c < v) {
            // Only the width bit of the piece's option byte is touched, so the rich text and
            // phonetic flags in the first one survive.
            buffer.Buf[optionPos] |= TExcelStringOption::Wide;
            for (std::size_t k = 0; k < v; ++k)
                buffer.PutWord(text[i + k]);
            i += v;
        } else {
            buffer.Buf[optionPos] &= static_cast<std::uint8_t>(~TExcelStringOption::Wide);
            for (std::size_t k = 0; k < c; ++k)
                buffer.PutByte(static_cast<std::uint8_t>(text[i + k]));
            i += c;
        }
        // A change of width is possible only at a record start, so the record is closed here even
        // when it still has free bytes.
        if (i < text.size()) {
            buffer.Flush();
            optionPos = buffer.Pos;
            buffer.PutByte(0);
        }
    }
    if (Value.HasRichText()) WriteBlock(buffer, Value.RichTextRuns());
    if (Value.HasFarEast()) WriteBlock(buffer, Value.FarEastData());
}

// ---- table ----

// ---- lookup by content ----

TSSTEntry* TSST::TLookup::Find(const TExcelString& value) const {
    // The slot count is a power of two, so the mask replaces a division, and Insert keeps a
    // quarter of the slots empty, which guarantees that the probe ends.
    if (FSlots.empty()) return nullptr;
    const std::size_t mask = FSlots.size() - 1;
    const std::uint32_t hash = value.GetHash();
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const TSlot& slot = FSlots[i];
        if (!slot.Entry) return nullptr;
        if (slot.Hash == hash && TExcelString::Equals(slot.Entry->Value, value)) return slot.Entry;
    }
}

// The hash must equal what GetHash gives for the same plain string, since that is what Insert
// stored. A rich or phonetic string with the same characters is passed over.
TSSTEntry* TSST::TLookup::FindPlain(std::u16string_view text, std::uint32_t hash) const {
    if (FSlots.empty()) return nullptr;
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const TSlot& slot = FSlots[i];
        if (!slot.Entry) return nullptr;
        if (slot.Hash != hash) continue;
        const TExcelString& value = slot.Entry->Value;
        if (value.LengthSize == 2 && value.RichTextRuns().empty() && value.FarEastData().empty() && value.Text == text)
            return slot.Entry;
    }
}

// Stage 0 fetches the slot, stage 1 the entry it points at, later stages the characters. Each
// stage reads what the one before fetched, so they pay off only in that order; the result of a
// lookup does not depend on them.
void TSST::TLookup::Prefetch(std::uint32_t hash, int stage) const {
    if (FSlots.empty()) return;
    const TSlot& slot = FSlots[hash & (FSlots.size() - 1)];
    if (stage <= 0) {
        __builtin_prefetch(&slot);
        return;
    }
    // Only the first slot is followed: the table mostly finds a text there.
    if (!slot.Entry || slot.Hash != hash) return;
    if (stage == 1) {
        // The text's place and the count a new holder raises lie in different lines.
        __builtin_prefetch(&slot.Entry->Value);
        __builtin_prefetch(&slot.Entry->FRefCount);
    } else
        __builtin_prefetch(slot.Entry->Value.Text.data());
}

// Does not look for an equal string, so the caller must have done so. With 16 slots the 12th entry
// still fits (48 is not above 48) and the 13th doubles the table to 32.
void TSST::TLookup::Insert(TSSTEntry* entry) {
    if ((FCount + 1) * 4 > FSlots.size() * 3) Grow(std::max<std::size_t>(16, FSlots.size() * 2));
    const std::size_t mask = FSlots.size() - 1;
    const std::uint32_t hash = entry->Value.GetHash();
    std::size_t i = hash & mask;
    while (FSlots[i].Entry)
        i = (i + 1) & mask;
    FSlots[i] = {hash, entry};
    ++FCount;
}

void TSST::TLookup::Reserve(std::size_t count) {
    std::size_t capacity = 16;
    // Finds the smallest size that holds count entries at three quarters full: 96 entries get 128
    // slots, 100 get 256. The table is never shrunk here.
    while (capacity * 3 < count * 4)
        capacity *= 2;
    if (capacity > FSlots.size()) Grow(capacity);
}

void TSST::TLookup::Grow(std::size_t capacity) {
    // Filled before it replaces the old slots: when the memory cannot be had, the lookup stays whole.
    std::vector<TSlot> grown(capacity);
    const std::size_t mask = capacity - 1;
    // The stored hashes are reused, so moving the slots does not touch the entries.
    for (const TSlot& slot : FSlots) {
        if (!slot.Entry) continue;
        std::size_t i = slot.Hash & mask;
        while (grown[i].Entry)
            i = (i + 1) & mask;
        grown[i] = slot;
    }
    FSlots.swap(grown);
}

// ---- table ----

TSST::TSST() = default;

TSST::~TSST() = default;

// Leaves the reference count alone; it rises only when a TSSTEntryRef is made for the result.
TSSTEntry* TSST::Intern(TExcelString value) {
    if (TSSTEntry* found = FLookup.Find(value)) return found;
    return AddNew(std::move(value));
}

// For a value known to be absent from the lookup. The entry lives on the heap, so its address
// stays valid when FEntries reallocates.
TSSTEntry* TSST::AddNew(TExcelString value) {
    auto entry = std::make_unique<TSSTEntry>(std::move(value));
    TSSTEntry* result = entry.get();
    FEntries.push_back(std::move(entry));
    try {
        FLookup.Insert(result);
    } catch (...) {
        // An entry the lookup cannot find would let an equal string in beside it.
        FEntries.pop_back();
        throw;
    }
    return result;
}

void TSST::LoadFromSSTRecord(const TSSTRecord& record) {
    // Read before anything is cleared, so a record too short for its counts raises with the old
    // table intact.
    const std::uint32_t unique = record.GetUniqueCount();
    // Sized from the file: no more than the records can hold (a string takes at least 3 bytes).
    std::size_t bytes = 0;
    for (const TxBaseRecord* link = &record; link; link = link->Continue.get())
        bytes += link->Data.size();
    // The count is used only for reserving: 300 bytes of records allow at most 101 places,
    // whatever the file claims. The loop below stops when the bytes run out.
    const std::size_t capacity = std::min<std::size_t>(unique, bytes / 3 + 1);

    // Destroys the old entries, so no reference to them may remain.
    FEntries.clear();
    FLookup.Clear();
    FLookup.Reserve(capacity);
    FIndexList = std::make_unique<std::vector<TSSTEntry*>>();
    FIndexList->reserve(capacity);

    const TxBaseRecord* current = &record;
    // Skips the two counts.
    std::int32_t position = 8;
    auto exhausted = [&] {
        if (static_cast<std::size_t>(position) < current->Data.size()) return false;
        // Empty records at the end of the chain hold no further string, so they count as the end
        // too.
        for (const TxBaseRecord* link = current->Continue.get(); link; link = link->Continue.get())
            if (!link->Data.empty()) return false;
        return true;
    };
    while (!exhausted()) {
        TExcelString value;
        TExcelString::Load(2, current, position, value);
        TSSTEntry* entry = Intern(std::move(value));
        entry->FromFile = true;
        // Equal strings in the file share one entry but still take a place each, so the file's
        // indexes stay right.
        FIndexList->push_back(entry);
    }
}

TSSTEntryRef TSST::GetEntry(std::int32_t index) {
    if (!FIndexList || index < 0 || static_cast<std::size_t>(index) >= FIndexList->size()) RaiseFileInvalid();
    return TSSTEntryRef((*FIndexList)[static_cast<std::size_t>(index)]);
}

// Hands out a holder without raising FRefCount and notes the debt in FLaterRefs. Until
// ClearIndexList pays it, the count is too low for RemoveUnused to judge by.
TSSTEntryRef TSST::GetEntryCountedLater(std::int32_t index) {
    if (!FIndexList || index < 0 || static_cast<std::size_t>(index) >= FIndexList->size()) RaiseFileInvalid();
    if (FLaterRefs.size() != FIndexList->size()) FLaterRefs.resize(FIndexList->size());
    ++FLaterRefs[static_cast<std::size_t>(index)];
    // A holder dropped before the count is added takes one off, which the later count restores.
    return TSSTEntryRef::Adopt((*FIndexList)[static_cast<std::size_t>(index)]);
}

// Entries already in the table stay; only the index list starts again, so file positions count
// from 0.
void TSST::BeginXlsxEntries(std::size_t capacity) {
    FIndexList = std::make_unique<std::vector<TSSTEntry*>>();
    FIndexList->reserve(capacity);
    FLookup.Reserve(FEntries.size() + capacity);
}

void TSST::AddXlsxEntry(IValueWorkbook* fontContext, std::u16string text, std::span<const TRTFRun> runs) {
    if (!FIndexList) FIndexList = std::make_unique<std::vector<TSSTEntry*>>();
    TSSTEntry* entry = Intern(TExcelString::Create(fontContext, 2, std::move(text), false, runs));
    entry->FromFile = true;
    FIndexList->push_back(entry);
}

// Three holders given out for one index add 3; if one has gone meanwhile the count stood at -1 and
// ends at 2. Afterwards lookups by index raise, as the list is gone.
void TSST::ClearIndexList() {
    if (FIndexList)
        for (std::size_t i = 0; i < FLaterRefs.size() && i < FIndexList->size(); ++i)
            (*FIndexList)[i]->FRefCount += FLaterRefs[i];
    FLaterRefs.clear();
    FLaterRefs.shrink_to_fit();
    FIndexList.reset();
}

TSSTEntryRef TSST::AddStringWithRuns(IValueWorkbook* fontContext, std::u16string text, std::span<const TRTFRun> runs) {
    // Most texts of a big sheet are already in the table: a plain one is found by its
    // characters before any string is built for it.
    TSSTEntry* entry = runs.empty() ? FLookup.FindPlain(text, MurmurHashText(text)) : nullptr;
    if (!entry) {
        TExcelString value = TExcelString::Create(fontContext, 2, std::move(text), false, runs);
        // A plain text has just been searched for, so it is added directly; one with runs has not,
        // and goes through Intern.
        entry = runs.empty() ? AddNew(std::move(value)) : Intern(std::move(value));
    }
    return TSSTEntryRef(entry);
}

TSSTEntryRef TSST::AddString(const TRichString& text, IValueWorkbook* fontContext) {
    if (text.GetRTFRuns().empty()) {
        // Searching with the caller's characters first avoids copying the text when it is already
        // stored.
        if (TSSTEntry* entry = FLookup.FindPlain(text.Value(), MurmurHashText(text.Value())))
            return TSSTEntryRef(entry);
    }
    return AddStringWithRuns(fontContext, text.Value(), text.GetRTFRuns());
}

TSSTEntryRef TSST::AddCellValue(IValueWorkbook* fontContext, const TCellValue& value) {
    // Only formatted strings keep runs; any other value is stored as its plain text.
    if (value.IsString() && value.AsStringValue().RunCount() > 0) return AddString(value.AsStringValue(), fontContext);
    return AddStringWithRuns(fontContext, value.ToString(), {});
}

void TSST::RemoveUnused() {
    const std::size_t before = FEntries.size();
    std::erase_if(FEntries, [](const std::unique_ptr<TSSTEntry>& e) { return e->FRefCount < 1; });
    if (FEntries.size() == before) return;
    // The lookup still points at destroyed entries, so it is emptied before use and rebuilt.
    // Clearing single slots instead would break the probe chains that pass through them.
    FLookup.Clear();
    FLookup.Reserve(FEntries.size());
    for (const auto& e : FEntries)
        FLookup.Insert(e.get());
}

std::vector<TSSTEntry*> TSST::GetSortedEntries(bool sorted, std::int64_t& totalRefs) {
    std::vector<TSSTEntry*> order;
    order.reserve(FEntries.size());
    for (const auto& e : FEntries)
        order.push_back(e.get());
    // TakeFrom can leave equal entries side by side; the stable sort keeps those in table order.
    // Unsorted, the order is that of the table.
    if (sorted)
        std::stable_sort(order.begin(), order.end(),
                         [](const TSSTEntry* a, const TSSTEntry* b) { return CompareEntries(*a, *b) < 0; });
    totalRefs = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Numbering is a side effect of each call, even one made by SSTSize only to measure.
        order[i]->SSTIndex = static_cast<std::int32_t>(i);
        totalRefs += order[i]->FRefCount;
    }
    return order;
}

std::int64_t TSST::WriteEntries(IDataStream* stream, const std::vector<TSSTEntry*>& order, std::int64_t totalRefs) {
    TSSTBuffer buffer(stream, stream ? stream->Position() : 0);
    // cstTotal and cstUnique.
    buffer.Pos = 4;
    buffer.PutCardinal(static_cast<std::uint32_t>(totalRefs));
    buffer.PutCardinal(static_cast<std::uint32_t>(order.size()));
    for (TSSTEntry* entry : order)
        entry->SaveToSST(buffer);
    // Sends the last, partly filled record. An empty table still gives one record of 12 bytes,
    // header included.
    buffer.Flush();
    return buffer.Total();
}

void TSST::WriteSST(IDataStream& stream, const TSaveData& saveData) {
    std::int64_t totalRefs = 0;
    const std::vector<TSSTEntry*> order = GetSortedEntries(saveData.Repeatable, totalRefs);
    // Checked before the first byte is written: an entry without holders stops the save, so
    // RemoveUnused has to come earlier.
    for (const TSSTEntry* e : order)
        if (e->FRefCount <= 0) Raise(TEngineError::SharedStringRefsNegative);
    WriteEntries(&stream, order, totalRefs);
    // Must follow WriteEntries, which fills in the positions it stores.
    WriteExtSST(stream, order);
}

std::int64_t TSST::SSTSize(bool sorted) {
    std::int64_t totalRefs = 0;
    const std::vector<TSSTEntry*> order = GetSortedEntries(sorted, totalRefs);
    return WriteEntries(nullptr, order, totalRefs);
}

namespace {

std::size_t StringsPerBucket(std::size_t n) {
    // Groups grow with the table, which keeps their number at 128 or less: 1000 strings give 125
    // groups of 8, 10000 give 127 of up to 79.
    return std::max<std::size_t>(8, n / 128 + 1);
}

std::size_t BucketCount(std::size_t n) {
    const std::size_t b = StringsPerBucket(n);
    return (n + b - 1) / b;
}

} // namespace

std::int64_t TSST::ExtSSTSize() const {
    // 8 bytes per group, 2 for the group size and 4 for the header, matching what WriteExtSST
    // writes.
    return static_cast<std::int64_t>(8 * BucketCount(FEntries.size()) + 2 + 4);
}

void TSST::WriteExtSST(IDataStream& stream, const std::vector<TSSTEntry*>& order) const {
    const std::size_t b = StringsPerBucket(order.size());
    const std::size_t buckets = BucketCount(order.size());
    stream.WriteHeader(static_cast<std::uint16_t>(ExtSSTRecordId), static_cast<std::uint16_t>(8 * buckets + 2));
    stream.WriteWord(static_cast<std::uint16_t>(b));
    // Only the first string of each group is recorded: its stream position, its offset within its
    // record and a zero word.
    for (std::size_t i = 0; i < order.size(); i += b) {
        stream.WriteCardinal(order[i]->StreamPos);
        stream.WriteWord(order[i]->RecordOffset);
        stream.WriteWord(0);
    }
}

void TSST::TakeFrom(TSST& other) {
    if (&other == this) return;
    // Both tables settle their postponed counts first, or RemoveUnused could destroy entries that
    // are still held.
    ClearIndexList();
    other.ClearIndexList();
    RemoveUnused();
    for (auto& entry : other.FEntries) {
        // An entry equal to one already here is kept too, because its holders point at it; only
        // the first is found by lookup. The pointer is taken before the move below empties the
        // owner.
        if (!FLookup.Find(entry->Value)) FLookup.Insert(entry.get());
        FEntries.push_back(std::move(entry));
    }
    other.FEntries.clear();
    other.FLookup.Clear();
}

void TSSTEntry::SaveToPxl(TPxlStream& stream, const TPxlSaveData&) {
    // Written without runs, and cut to the first 255 UTF-16 units.
    stream.WriteWideString16(std::u16string_view(GetValue(nullptr).StringValueText()).substr(0, 255));
}

} // namespace sorvelin::engine
