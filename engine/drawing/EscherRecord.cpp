/*
 * Loads, copies, sorts and writes the tree of drawing records that a workbook stores inside its
 * own size-limited records. Loading pulls bytes through a cursor, picks a class from each 8-byte
 * header and descends into containers; it can stop part way and go on later with the same tree.
 * Saving walks the tree twice in the same order: SplitRecords works out where each workbook record
 * ends and fills a break list, then SaveToStream writes the bytes while the list puts the record
 * headers in between. Both walks must count the same bytes, or writing raises an error. Copying
 * leaves a stamped link from each source record to its copy, through which children find their
 * copied parent.
 */
#include "engine/drawing/EscherRecord.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "engine/drawing/BaseClientData.h"
#include "engine/drawing/EscherAnchorRecords.h"
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/drawing/EscherClientDataRecord.h"
#include "engine/drawing/EscherDgRecord.h"
#include "engine/drawing/EscherDggRecord.h"
#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherOPTRecord.h"
#include "engine/drawing/EscherRuleRecords.h"
#include "engine/drawing/EscherShapeRecords.h"
#include "engine/drawing/EscherSplitMenuRecord.h"
#include "engine/drawing/EscherXlsxShapeRecord.h"
#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/InputLimits.h"
#include "engine/model/BaseRecordLoader.h"

namespace sorvelin::engine {

// ---- headers ----

TEscherRecordHeader MakeEscherHeader(std::int64_t verInstance, std::int64_t recType, std::int64_t length) {
    // The casts below would silently drop high bits: a length of 0x100000005 would be written as
    // 5. Anything outside the 16-bit and 32-bit fields is refused instead.
    if (verInstance < 0 || verInstance > 0xFFFF || recType < 0 || recType > 0xFFFF || length < 0 ||
        length > 0xFFFFFFFFLL)
        throw EDevuRerException(TEngineError::RangeCheck);
    return {static_cast<std::uint16_t>(verInstance), static_cast<std::uint16_t>(recType),
            static_cast<std::uint32_t>(length)};
}

// The caller must supply EscherHeaderSize readable bytes. Fields are little-endian: 0F 00 02 F0 10
// 00 00 00 gives VerInstance 0x000F, RecType 0xF002 and Length 16.
TEscherRecordHeader ReadEscherHeader(const std::uint8_t* b) {
    TEscherRecordHeader h;
    const std::span<const std::uint8_t> bytes(b, EscherHeaderSize);
    h.VerInstance = BytesToUInt16(bytes, 0);
    h.RecType = BytesToUInt16(bytes, 2);
    h.Length = BytesToUInt32(bytes, 4);
    return h;
}

// One counter serves the whole process, and being atomic it gives concurrent callers different
// stamps. The first stamp is 1, so 0 can stand for no copy run.
std::uint64_t NewEscherCopyStamp() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// ---- base record ----

TEscherRecord::TEscherRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                             TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache)
    : FVerInstance(header.VerInstance), FRecType(header.RecType), FTotalDataSize(header.Length), FParent(parent),
      FDwgCache(dwgCache), FDwgGroupCache(dwgGroupCache) {}

// Copies the plain fields, pointers included, so the target still refers to the source's parent
// and caches until CopyTo replaces them. Bodies and children are left to the derived classes.
void TEscherRecord::CopyBaseTo(TEscherRecord& target) const {
    target.FVerInstance = FVerInstance;
    target.FRecType = FRecType;
    target.FTotalDataSize = FTotalDataSize;
    target.FLoadedDataSize = FLoadedDataSize;
    target.FParent = FParent;
    target.FDwgCache = FDwgCache;
    target.FDwgGroupCache = FDwgGroupCache;
    target.FCopiedTo = FCopiedTo;
    target.FCopyStamp = FCopyStamp;
}

// DoCopy makes the object, then the caches come from the context, since the copy may belong to
// another drawing. The source is changed too: it remembers its copy under the run's stamp.
std::unique_ptr<TEscherRecord> TEscherRecord::CopyTo(const TEscherCopyContext& context) {
    std::unique_ptr<TEscherRecord> copy = DoCopy();
    copy->FDwgCache = context.DwgCache;
    copy->FDwgGroupCache = context.DwgGroupCache;
    copy->FParent = nullptr;
    if (FParent) {
        // If the parent was copied in this run, the copy hangs under that copy; otherwise it keeps
        // the original parent. This works because a container is copied and stamped before its
        // children.
        TEscherRecord* parentCopy = FParent->GetCopy(context.Stamp);
        copy->FParent = parentCopy ? static_cast<TEscherContainerRecord*>(parentCopy) : FParent;
    }
    // A plain pointer, not ownership: the copy belongs to whoever receives the return value. The
    // stamp tells later callers which run the link came from.
    FCopiedTo = copy.get();
    FCopyStamp = context.Stamp;
    return copy;
}

// Null in gives null out. The const_cast is needed because CopyTo writes the copy link and stamp
// into the source record.
std::unique_ptr<TEscherRecord> TEscherRecord::CopyOf(const TEscherRecord* record, const TEscherCopyContext& context) {
    return record ? const_cast<TEscherRecord*>(record)->CopyTo(context) : nullptr;
}

// A link from another run is dropped, because that copy may be gone by now. With a record copied
// under stamp 7, asking for 8 returns null and clears the link, so asking for 7 afterwards returns
// null as well.
TEscherRecord* TEscherRecord::GetCopy(std::uint64_t stamp) const {
    if (FCopyStamp == stamp) return FCopiedTo;
    FCopiedTo = nullptr;
    return nullptr;
}

// Having more bytes loaded than the header announced means the accounting has gone wrong, so it
// raises an error and does not answer false, which would make the loader ask for more.
bool TEscherRecord::Loaded() const {
    if (FLoadedDataSize > FTotalDataSize) Raise(TEngineError::AdapterInternalError);
    return FLoadedDataSize == FTotalDataSize;
}

// The base record takes no client data. A container overrides this and hands the data down to its
// last child.
void TEscherRecord::AssignClientData(std::unique_ptr<TBaseClientData>, bool) {
    Raise(TEngineError::EscherLoadError);
}

void TEscherRecord::WriteHeader(IDataStream& stream, TBreakList& breakList) const {
    if (!Loaded()) Raise(TEngineError::EscherNotLoaded);
    // The length comes from the present TotalSize, not from the size read at load time, so a
    // record whose content has changed is written with a matching header.
    const std::int64_t length = TotalSize() - EscherHeaderSize;
    const TEscherRecordHeader h = MakeEscherHeader(FVerInstance, FRecType, length);
    std::array<std::uint8_t, 8> bytes;
    PutUInt16(bytes, 0, h.VerInstance);
    PutUInt16(bytes, 2, h.RecType);
    PutUInt32(bytes, 4, h.Length);
    breakList.WriteData(stream, bytes.data(), bytes.size());
}

void TEscherRecord::SaveToStream(IDataStream& stream, const TSaveData&, TBreakList& breakList) {
    WriteHeader(stream, breakList);
}

// Adds count bytes to the open workbook record and starts continuations as it fills up. With a
// limit of 100, recordSize 90 and count 250, the sum 340 shrinks to 240, 140 and 40: three breaks,
// and 40 bytes in the record left open.
void TEscherRecord::AddSplitSize(std::int64_t& recordSize, std::int64_t& totalSize, std::int64_t count,
                                 TBreakList* breakList, std::int32_t continuationId, std::int32_t prefixLength) {
    const std::int64_t limit = MaxDrawingRecordData - prefixLength;
    if (recordSize > limit) Raise(TEngineError::AdapterInternalError);
    recordSize += count;
    totalSize += count;
    // A record that is exactly full stays open, so a continuation is started only when there is a
    // byte to put in it.
    while (recordSize > limit) {
        recordSize -= limit;
        // Each further record costs a 4-byte workbook header and a repeated prefix. These count
        // towards totalSize, not towards the data in recordSize.
        totalSize += 4 + prefixLength;
        if (breakList) breakList->Add(continuationId, limit);
    }
}

void TEscherRecord::SplitRecords(TExcelFile*, std::int64_t& recordSize, std::int64_t& totalSize,
                                 std::int32_t& pendingRecordId, TBreakList* breakList, std::int32_t continuationId,
                                 std::int32_t prefixLength) const {
    // The first record visited opens the workbook record. In the walk begun by
    // SaveOrSizeEscherRecords, recordSize is still 0 there, so the first break falls at the start
    // position. Setting the id to -1 keeps the following records from opening another.
    if (pendingRecordId > 0) {
        if (breakList) breakList->Add(pendingRecordId, recordSize);
        totalSize += 4 + prefixLength;
        recordSize = 0;
        pendingRecordId = -1;
    }
    AddSplitSize(recordSize, totalSize, EscherHeaderSize, breakList, continuationId, prefixLength);
}

// Orders by type, then VerInstance, then data size. Sort and Find both depend on this order, so an
// override has to stay consistent with it.
std::int32_t TEscherRecord::CompareRec(const TEscherRecord& other) const {
    auto cmp = [](std::int64_t a, std::int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); };
    if (int c = cmp(FRecType, other.FRecType)) return c;
    if (int c = cmp(FVerInstance, other.FVerInstance)) return c;
    return cmp(FTotalDataSize, other.FTotalDataSize);
}

TEscherContainerRecord* TEscherRecord::GetRootContainer() const {
    return FDwgCache ? FDwgCache->GetPatriarch() : nullptr;
}

// Climbs the parents until it meets the record directly below the root. Without a drawing cache
// the record itself is returned; a record that is not below the root, or is the root, gives null.
const TEscherRecord* TEscherRecord::GetTopLevelRecord() const {
    if (!FDwgCache) return this;
    const TEscherContainerRecord* root = GetRootContainer();
    for (const TEscherRecord* r = this; r; r = r->FParent)
        if (r->FParent == root) return r;
    return nullptr;
}

// ---- record list ----

TEscherRecord* TEscherRecordList::GetItem(std::int32_t index) const {
    // A negative index means the first item here, while the other index methods refuse it. An
    // empty list still raises, because 0 is not below a count of 0.
    if (index < 0) index = 0;
    if (index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    return FItems[static_cast<std::size_t>(index)].get();
}

void TEscherRecordList::Add(std::unique_ptr<TEscherRecord> record) {
    FItems.push_back(std::move(record));
    FSorted = false;
}

// An index equal to Count appends. FSorted is left alone, so in a sorted list the index should be
// the one that Find returned, or later searches go wrong.
void TEscherRecordList::Insert(std::int32_t index, std::unique_ptr<TEscherRecord> record) {
    if (index < 0 || index > Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    FItems.insert(FItems.begin() + index, std::move(record));
}

void TEscherRecordList::Exchange(std::int32_t i, std::int32_t j) {
    if (i < 0 || j < 0 || i >= Count() || j >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    std::swap(FItems[static_cast<std::size_t>(i)], FItems[static_cast<std::size_t>(j)]);
    FSorted = false;
}

// Destroys the record. Taking one out does not disturb the order of the rest, so FSorted stays as
// it is.
void TEscherRecordList::Delete(std::int32_t index) {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    FItems.erase(FItems.begin() + index);
}

std::unique_ptr<TEscherRecord> TEscherRecordList::Extract(std::int32_t index) {
    if (index < 0 || index >= Count()) throw EDevuRerException(TEngineError::IndexOutOfBounds);
    // The pointer must be moved out before the erase, which would otherwise destroy the record
    // with its slot. The caller owns the result.
    std::unique_ptr<TEscherRecord> r = std::move(FItems[static_cast<std::size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    return r;
}

void TEscherRecordList::Remove(const TEscherRecord* record) {
    const std::int32_t i = IndexOf(record);
    if (i >= 0) Delete(i);
}

// Compares addresses, not contents, so an equal but separate record is not found and gives -1.
std::int32_t TEscherRecordList::IndexOf(const TEscherRecord* record) const {
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == record) return static_cast<std::int32_t>(i);
    return -1;
}

void TEscherRecordList::Sort() {
    // Equal records keep their relative order. Positions change, however, so an index taken before
    // sorting no longer holds.
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) { return a->CompareRec(*b) < 0; });
    FSorted = true;
}

// Binary search that first sorts the list if needed, which moves items. On a miss, index is the
// place that keeps the order: searching 25 in 10, 20, 30 moves lo to 2, then hi to 1, and returns
// 2. Among equal records it may stop at any of them.
bool TEscherRecordList::Find(const TEscherRecord& record, std::int32_t& index) {
    if (!FSorted) Sort();
    std::int32_t lo = 0, hi = Count() - 1;
    while (lo <= hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        const std::int32_t c = FItems[static_cast<std::size_t>(mid)]->CompareRec(record);
        if (c == 0) {
            index = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    index = lo;
    return false;
}

std::int64_t TEscherRecordList::TotalSize() const {
    std::int64_t total = 0;
    for (const auto& item : FItems)
        total += item->TotalSize();
    return total;
}

// ---- containers ----

TEscherContainerRecord::TEscherContainerRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                                               TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache)
    : TEscherRecord(header, parent, dwgCache, dwgGroupCache) {}

TEscherContainerRecord::~TEscherContainerRecord() = default;

// Makes the container without its children; CopyTo adds them once this record carries its copy
// link.
std::unique_ptr<TEscherRecord> TEscherContainerRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherContainerRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    return copy;
}

void TEscherContainerRecord::CopyChildrenTo(TEscherContainerRecord& target, const TEscherCopyContext& context) const {
    for (std::int32_t i = 0; i < FChildren.Count(); ++i) {
        std::unique_ptr<TEscherRecord> child = FChildren.GetItem(i)->CopyTo(context);
        // The child's own CopyTo finds its parent through the stamp. Setting it here makes the
        // parent right for whatever target the children are being added to.
        child->SetParent(&target);
        target.FChildren.Add(std::move(child));
    }
}

std::unique_ptr<TEscherRecord> TEscherContainerRecord::CopyTo(const TEscherCopyContext& context) {
    // Must come first: it stamps this container, and each child copied afterwards looks that stamp
    // up. The cast below needs DoCopy of a derived class to return a container.
    std::unique_ptr<TEscherRecord> copy = TEscherRecord::CopyTo(context);
    CopyChildrenTo(static_cast<TEscherContainerRecord&>(*copy), context);
    return copy;
}

bool TEscherContainerRecord::HasExternRefs() const {
    for (std::int32_t i = 0; i < FChildren.Count(); ++i)
        if (FChildren.GetItem(i)->HasExternRefs()) return true;
    return false;
}

// Header first, then the children in list order. SplitRecords counts in this same order, so a
// change to one needs the same change in the other.
void TEscherContainerRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) {
    WriteHeader(stream, breakList);
    for (std::int32_t i = 0; i < FChildren.Count(); ++i)
        FChildren.GetItem(i)->SaveToStream(stream, saveData, breakList);
}

std::int64_t TEscherContainerRecord::TotalSize() const {
    return EscherHeaderSize + FChildren.TotalSize();
}

bool TEscherContainerRecord::WaitingClientData(std::int32_t& kind) const {
    if (FChildren.Count() == 0) {
        kind = 0;
        return false;
    }
    // Only the last child can be waiting, because loading appends at the end and stops there. The
    // question passes down the last children until a record answers for itself.
    return LastChild()->WaitingClientData(kind);
}

void TEscherContainerRecord::AssignClientData(std::unique_ptr<TBaseClientData> clientData, bool copied) {
    // Takes the same path as WaitingClientData, so the data reaches the record that reported it
    // was waiting. An empty container raises in LastChild.
    LastChild()->AssignClientData(std::move(clientData), copied);
}

void TEscherContainerRecord::SplitRecords(TExcelFile* workbook, std::int64_t& recordSize, std::int64_t& totalSize,
                                          std::int32_t& pendingRecordId, TBreakList* breakList,
                                          std::int32_t continuationId, std::int32_t prefixLength) const {
    TEscherRecord::SplitRecords(workbook, recordSize, totalSize, pendingRecordId, breakList, continuationId,
                                prefixLength);
    for (std::int32_t i = 0; i < FChildren.Count(); ++i)
        FChildren.GetItem(i)->SplitRecords(workbook, recordSize, totalSize, pendingRecordId, breakList, continuationId,
                                           prefixLength);
}

TEscherRecord* TEscherContainerRecord::LastChild() const {
    if (FChildren.Count() == 0) Raise(TEngineError::EscherLoadError);
    return FChildren.GetItem(FChildren.Count() - 1);
}

// ---- atoms ----

TEscherDataRecord::TEscherDataRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                                     TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache, bool withBody)
    : TEscherRecord(header, parent, dwgCache, dwgGroupCache) {
    // Creates zero bytes without touching the loaded size. A record that is to be loaded has to
    // start without a body, because loading appends to FData.
    if (withBody) FData.assign(static_cast<std::size_t>(FTotalDataSize), 0);
}

std::unique_ptr<TEscherRecord> TEscherDataRecord::DoCopy() const {
    auto copy = std::make_unique<TEscherDataRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    copy->FData = FData;
    return copy;
}

std::unique_ptr<TEscherRecord> TEscherDataRecord::CopyTo(const TEscherCopyContext& context) {
    // DoCopy carries the body already.
    return TEscherRecord::CopyTo(context);
}

// Adds bytes only. Neither the total nor the loaded size changes, so the caller has to keep those
// in step, or SaveToStream will refuse the record.
void TEscherDataRecord::AppendChunk(const std::uint8_t* bytes, std::size_t count) {
    FData.insert(FData.end(), bytes, bytes + count);
}

void TEscherDataRecord::SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) {
    WriteHeader(stream, breakList);
    // The sizing walk counted FTotalDataSize bytes for this body. A body of another length would
    // shift the later breaks, so it is refused.
    if (static_cast<std::int64_t>(FData.size()) != FTotalDataSize) Raise(TEngineError::EscherNotLoaded);
    breakList.WriteData(stream, FData.data(), FTotalDataSize);
}

void TEscherDataRecord::SplitRecords(TExcelFile* workbook, std::int64_t& recordSize, std::int64_t& totalSize,
                                     std::int32_t& pendingRecordId, TBreakList* breakList, std::int32_t continuationId,
                                     std::int32_t prefixLength) const {
    TEscherRecord::SplitRecords(workbook, recordSize, totalSize, pendingRecordId, breakList, continuationId,
                                prefixLength);
    // The body is counted after the header and may run over several workbook records; it need not
    // start a new one.
    AddSplitSize(recordSize, totalSize, FTotalDataSize, breakList, continuationId, prefixLength);
}

std::int32_t TEscherDataRecord::CompareRec(const TEscherRecord& other) const {
    // Once the base finds no difference, the data sizes are equal too, so the byte comparison
    // needs no rule for one body being the start of the other. Bytes compare as unsigned values.
    if (std::int32_t c = TEscherRecord::CompareRec(other)) return c;
    const auto* o = dynamic_cast<const TEscherDataRecord*>(&other);
    if (!o) return 0;
    const std::size_t n = std::min(FData.size(), o->FData.size());
    for (std::size_t i = 0; i < n; ++i)
        if (FData[i] != o->FData[i]) return FData[i] < o->FData[i] ? -1 : 1;
    return 0;
}

// ---- break list ----

std::int64_t SaveOrSizeEscherRecords(TEscherContainerRecord& root, std::int32_t recordId,
                                     const std::vector<std::uint8_t>& prefix, IDataStream* stream,
                                     const TSaveData& saveData) {
    const auto prefixSize = static_cast<std::int32_t>(prefix.size());
    // A header or footer picture goes on in records of its own id; other drawings go on in
    // continue records.
    const std::int32_t continuation = recordId == HFPictureRecordId ? HFPictureRecordId : DrawingContinueRecordId;
    std::unique_ptr<TBreakList> breaks;
    // Without a stream there is no break list, and the walk below only adds up sizes. The list
    // keeps absolute stream positions, so nothing may be written between here and SaveToStream.
    if (stream) breaks = std::make_unique<TBreakList>(prefix, stream->Position());
    std::int64_t recordSize = 0, totalSize = 0;
    std::int32_t pending = recordId;
    root.SplitRecords(saveData.Workbook, recordSize, totalSize, pending, breaks.get(), continuation, prefixSize);
    if (stream) {
        // The closing entry gives WriteBreak the size of the last workbook record, and its id of 0
        // tells NextBreakPosition that no break follows.
        breaks->Add(0, recordSize);
        root.SaveToStream(*stream, saveData, *breaks);
    }
    return totalSize;
}

// Keeps one prefix for the first record and one for the continuations. A prefix of 12 bytes or
// fewer, also an empty one, is repeated unchanged.
TBreakList::TBreakList(std::vector<std::uint8_t> prefix, std::int64_t start)
    : FStart(start), FPrefix(std::move(prefix)), FContinuePrefix(FPrefix) {
    // The flags word of an HFPicture prefix gets the continuation bit.
    if (FContinuePrefix.size() > 12) FContinuePrefix[12] = static_cast<std::uint8_t>(FContinuePrefix[12] | 4);
}

// An entry pairs the id of the record that starts at the break with the size of the part that ends
// there. With a 14-byte prefix, adding 0, 100 and 40 stores sizes 0, 114 and 54 and running totals
// 0, 114 and 168. The first entry has no part before it and so gets no prefix.
void TBreakList::Add(std::int32_t recordId, std::int64_t size) {
    if (!FBreaks.empty()) size += static_cast<std::int64_t>(FPrefix.size());
    const std::int64_t running = (FBreaks.empty() ? 0 : FBreaks.back()->RunningTotal) + size;
    FBreaks.push_back(std::make_unique<TRBreak>(recordId, size, running));
}

std::int64_t TBreakList::NextBreakPosition() const {
    if (FCurrent >= Count() || FBreaks[static_cast<std::size_t>(FCurrent)]->RecordId == 0) return -1;
    // Running totals leave out workbook headers, so 4 bytes are added for each one already
    // written. With a start of 1000 and a total of 114, the second break is at 1118. A result of
    // -1 means no more breaks.
    return FStart + FBreaks[static_cast<std::size_t>(FCurrent)]->RunningTotal + 4LL * FCurrent;
}

void TBreakList::WriteBreak(IDataStream& stream) {
    const TRBreak& current = *FBreaks[static_cast<std::size_t>(FCurrent)];
    if (FCurrent + 1 >= Count()) Raise(TEngineError::AdapterInternalError);
    // The length of the record starting here is kept in the next entry, which is why the list
    // needs its closing entry.
    const std::int64_t size = FBreaks[static_cast<std::size_t>(FCurrent + 1)]->Size;
    if (size < 0 || size > MaxDrawingRecordData) Raise(TEngineError::AdapterInternalError);
    stream.WriteHeader(static_cast<std::uint16_t>(current.RecordId), static_cast<std::uint16_t>(size));
    const std::vector<std::uint8_t>& prefix = FCurrent == 0 ? FPrefix : FContinuePrefix;
    if (!prefix.empty()) stream.Write(prefix, static_cast<std::int32_t>(prefix.size()));
    ++FCurrent;
}

void TBreakList::WriteBreakIfDue(IDataStream& stream) {
    const std::int64_t next = NextBreakPosition();
    if (next < 0) return;
    const std::int64_t position = stream.Position();
    // Being past a break means that the writing walk produced more bytes than the sizing walk
    // counted; the header can no longer be put in its place.
    if (position > next) Raise(TEngineError::AdapterInternalError);
    if (position == next) WriteBreak(stream);
}

// Cuts the data at the breaks. With 10 bytes left in the record and 100 in each following one, 250
// bytes go out as 10, 100, 100 and 40. A break is written just before the next byte, not after the
// last one.
void TBreakList::WriteData(IDataStream& stream, const std::uint8_t* data, std::int64_t count) {
    while (count > 0) {
        WriteBreakIfDue(stream);
        const std::int64_t next = NextBreakPosition();
        std::int64_t piece = count;
        if (next >= 0) piece = std::min(count, next - stream.Position());
        // A piece of 0 would keep the loop running forever. It arises when two breaks fall on the
        // same position.
        if (piece <= 0) Raise(TEngineError::AdapterInternalError);
        stream.Write(std::span<const std::uint8_t>(data, static_cast<std::size_t>(piece)),
                     static_cast<std::int32_t>(piece));
        data += piece;
        count -= piece;
    }
}

// ---- reading ----

TEscherRecordCursor::TEscherRecordCursor(std::unique_ptr<TxBaseRecord> first, TBaseRecordLoader* loader,
                                         std::int32_t recordId, std::int32_t prefixLength)
    : FRecord(std::move(first)), FLoader(loader), FRecordId(recordId), FPrefixLength(prefixLength) {
    // FLink points into the chain owned by FRecord, so it has to be set again whenever FRecord is
    // replaced. The first record must not be null.
    FLink = FRecord.get();
    SkipPrefix();
}

TEscherRecordCursor::~TEscherRecordCursor() = default;

void TEscherRecordCursor::SkipPrefix() {
    // A null buffer skips the bytes. The prefix has to lie within this record and its
    // continuations, since moving on to a further record is not allowed here.
    if (FPrefixLength > 0) Read(nullptr, static_cast<std::size_t>(FPrefixLength), false);
}

// Counts what is left in this link and in the continuations after it. Further drawing records
// still waiting in the loader are not included.
std::int64_t TEscherRecordCursor::Available() const {
    std::int64_t left = static_cast<std::int64_t>(FLink->Data.size()) - FPosition;
    for (const TxBaseRecord* link = FLink->Continue.get(); link; link = link->Continue.get())
        left += static_cast<std::int64_t>(link->Data.size());
    return left;
}

void TEscherRecordCursor::Read(std::uint8_t* buffer, std::size_t count, bool acrossRecords) {
    while (count > 0) {
        const std::int64_t left = static_cast<std::int64_t>(FLink->Data.size()) - FPosition;
        // A used-up link is left in one of three ways: to its continuation, to the next record of
        // the same id if the caller allows it, or with an error. The loop then checks again, so
        // empty links are passed over.
        if (left <= 0) {
            if (FLink->Continue) {
                FLink = FLink->Continue.get();
                FPosition = 0;
            } else if (acrossRecords && FLoader && FLoader->RecordHeader.Id == FRecordId) {
                NextRecord();
            } else {
                Raise(TEngineError::RecordReadError);
            }
            continue;
        }
        const std::size_t piece = std::min<std::size_t>(count, static_cast<std::size_t>(left));
        if (buffer) {
            std::memcpy(buffer, FLink->Data.data() + FPosition, piece);
            buffer += piece;
        }
        FPosition += static_cast<std::int64_t>(piece);
        count -= piece;
    }
}

void TEscherRecordCursor::NextRecord() {
    if (!FLoader || FLoader->RecordHeader.Id != FRecordId) RaiseFileInvalid();
    // Replacing FRecord frees the old chain, so link and position are reset at once. The new
    // record repeats the prefix, which is skipped before any drawing data is read.
    FRecord = FLoader->LoadRawRecord();
    FLink = FRecord.get();
    FPosition = 0;
    SkipPrefix();
}

// Goes on with a record the caller has already read. Unlike NextRecord it neither checks the id
// nor skips a prefix.
void TEscherRecordCursor::ContinueWith(std::unique_ptr<TxBaseRecord> record) {
    FRecord = std::move(record);
    FLink = FRecord.get();
    FPosition = 0;
}

std::unique_ptr<TEscherRecord> CreateEscherRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                                                  TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache,
                                                  bool isHeaderFooterDrawing) {
    // The low four bits all set mark a container: 0x000F is one, 0x0012 is not. The type alone
    // does not decide.
    const bool container = (header.VerInstance & 0xF) == 0xF;
    if (container) {
        if (header.RecType == 0xF001)
            return std::make_unique<TEscherBStoreRecord>(header, parent, dwgCache, dwgGroupCache);
        if (header.RecType == EscherSpContainerType)
            return std::make_unique<TEscherSpContainerRecord>(header, parent, dwgCache, dwgGroupCache);
        if (header.RecType == EscherSolverContainerType)
            return std::make_unique<TEscherSolverContainerRecord>(header, parent, dwgCache, dwgGroupCache);
        if (header.RecType == EscherSpgrContainerType)
            return std::make_unique<TEscherSpgrContainerRecord>(header, parent, dwgCache, dwgGroupCache);
        // A container type without a class of its own still gets its children loaded and written
        // back.
        return std::make_unique<TEscherContainerRecord>(header, parent, dwgCache, dwgGroupCache);
    }
    switch (header.RecType) {
    case 0xF006:
        return std::make_unique<TEscherDggRecord>(header, parent, dwgCache, dwgGroupCache);
    case 0xF007:
        return std::make_unique<TEscherBSERecord>(header, parent, dwgCache, dwgGroupCache);
    case EscherSpRecordType:
        return std::make_unique<TEscherSpRecord>(header, parent, dwgCache, dwgGroupCache);
    case EscherOPTRecordType:
        return std::make_unique<TEscherOPTRecord>(header, parent, dwgCache, dwgGroupCache);
    case 0xF00D:
        return std::make_unique<TEscherClientTextBoxRecord>(header, parent, dwgCache, dwgGroupCache);
    case 0xF011:
        return std::make_unique<TEscherClientDataRecord>(header, parent, dwgCache, dwgGroupCache);
    case TEscherDgRecord::RecType:
        return std::make_unique<TEscherDgRecord>(header, parent, dwgCache, dwgGroupCache);
    case EscherSpgrType:
        return std::make_unique<TEscherSpgrRecord>(header, parent, dwgCache, dwgGroupCache);
    case EscherChildAnchorType:
        return std::make_unique<TEscherChildAnchorRecord>(header, parent, dwgCache, dwgGroupCache);
    case EscherClientAnchorType:
        // The same record type has another layout in header and footer drawings, so the caller has
        // to say which kind it is reading.
        if (isHeaderFooterDrawing)
            return std::make_unique<TEscherHeaderAnchorRecord>(header, parent, dwgCache, dwgGroupCache);
        return std::make_unique<TEscherImageAnchorRecord>(header, dwgCache && dwgCache->InChartSheet, parent, dwgCache,
                                                          dwgGroupCache);
    case TEscherSplitMenuRecord::RecType:
        return std::make_unique<TEscherSplitMenuRecord>(header, parent, dwgCache, dwgGroupCache);
    case TEscherXlsxShapeRecord::RecType:
        return std::make_unique<TEscherXlsxShapeRecord>(header, parent, dwgCache, dwgGroupCache);
    case TEscherConnectorRuleRecord::RecType:
        return std::make_unique<TEscherConnectorRuleRecord>(header, parent, dwgCache, dwgGroupCache);
    case TEscherAlignRuleRecord::RecType:
        return std::make_unique<TEscherAlignRuleRecord>(header, parent, dwgCache, dwgGroupCache);
    case TEscherArcRuleRecord::RecType:
        return std::make_unique<TEscherArcRuleRecord>(header, parent, dwgCache, dwgGroupCache);
    case TEscherCallOutRuleRecord::RecType:
        return std::make_unique<TEscherCallOutRuleRecord>(header, parent, dwgCache, dwgGroupCache);
    default:
        // An unlisted type keeps its bytes as they are, so it can be saved again unchanged.
        return std::make_unique<TEscherDataRecord>(header, parent, dwgCache, dwgGroupCache);
    }
}

// Loads as much of the record as the cursor holds, which may be only part; a later call goes on
// from the loaded size. A record of length 0 is complete at once and reads nothing.
void LoadEscherRecordData(TEscherRecord& record, TEscherRecordCursor& cursor, TBaseRecordLoader*) {
    const std::int64_t wanted = record.GetTotalDataSize() - record.GetLoadedDataSize();
    if (wanted <= 0) return;
    const std::int64_t available = cursor.Available();
    if (available <= 0) Raise(TEngineError::EscherLoadError);
    // The chunk is limited by the bytes present, so a header that announces a huge length does not
    // lead to a buffer of that size.
    const auto chunk = static_cast<std::size_t>(std::min(available, wanted));
    if (auto* atom = dynamic_cast<TEscherDataRecord*>(&record)) {
        std::vector<std::uint8_t>& data = atom->Data();
        const std::size_t at = data.size();
        data.resize(at + chunk);
        cursor.Read(data.data() + at, chunk, false);
        // A data record is given its whole body so far, old bytes included, whereas the branch
        // below passes only the new chunk.
        record.Load(data);
    } else {
        std::vector<std::uint8_t> buffer(chunk);
        cursor.Read(buffer.data(), chunk, false);
        record.Load(buffer);
    }
    // Comes after Load, so during Load the loaded size still tells how much had arrived before
    // this chunk.
    record.AddLoadedDataSize(static_cast<std::int64_t>(chunk));
}

namespace {

// depth: the containers that hold this one. Containers nested deeper than any drawing holds are damage.
void LoadEscherContainerAt(TEscherContainerRecord& container, TEscherRecordCursor& cursor, TEscherDwgCache* dwgCache,
                           TEscherDwgGroupCache* dwgGroupCache, TBaseRecordLoader* loader, bool isChartDrawing,
                           bool isHeaderFooterDrawing, std::int32_t depth) {
    if (depth > MaxFileNestingDepth()) RaiseFileInvalid();
    TEscherRecordList& children = container.Children();
    for (;;) {
        std::int32_t kind = 0;
        // Three reasons to stop: the container is complete, the bytes have run out, or the last
        // record needs client data from the workbook. In the last two cases the tree stays half
        // built and the next call resumes it.
        if (container.Loaded() || cursor.UsedUp() || container.WaitingClientData(kind)) return;
        // A new header is read only when the last child is complete; otherwise the unfinished
        // child goes on loading.
        if (children.Count() == 0 || children.GetItem(children.Count() - 1)->Loaded()) {
            std::uint8_t bytes[EscherHeaderSize];
            // A header may be split between two workbook records, so this read may cross over,
            // while bodies are read piece by piece.
            cursor.Read(bytes, EscherHeaderSize, true);
            const TEscherRecordHeader header = ReadEscherHeader(bytes);
            // A child never reaches past the end of its container.
            const std::int64_t room = container.GetTotalDataSize() - container.GetLoadedDataSize();
            // With 20 bytes of room, a child of length 12 just fits and one of 13 is refused. The
            // sum is made in 64 bits so that a length near the 32-bit maximum cannot wrap.
            if (EscherHeaderSize + static_cast<std::int64_t>(header.Length) > room) RaiseFileInvalid();
            children.Add(CreateEscherRecord(header, &container, dwgCache, dwgGroupCache, isHeaderFooterDrawing));
        }
        TEscherRecord* last = children.GetItem(children.Count() - 1);
        if (last->IsContainer())
            LoadEscherContainerAt(static_cast<TEscherContainerRecord&>(*last), cursor, dwgCache, dwgGroupCache, loader,
                                  isChartDrawing, isHeaderFooterDrawing, depth + 1);
        else
            LoadEscherRecordData(*last, cursor, loader);
        // The child is counted in its container once, when it is whole. A partly loaded one adds
        // nothing yet, so the container does not count as complete either.
        if (last->Loaded()) {
            // What the record took of the stream: a record that rebuilds itself when
            // loaded (a property table) may measure otherwise afterwards.
            container.AddLoadedDataSize(EscherHeaderSize + last->GetTotalDataSize());
            last->AfterLoad();
        }
    }
}

} // namespace

// Starts at depth 0. Call it again with the same container, and a cursor holding further bytes, to
// carry on a load that stopped early.
void LoadEscherContainer(TEscherContainerRecord& container, TEscherRecordCursor& cursor, TEscherDwgCache* dwgCache,
                         TEscherDwgGroupCache* dwgGroupCache, TBaseRecordLoader* loader, bool isChartDrawing,
                         bool isHeaderFooterDrawing) {
    LoadEscherContainerAt(container, cursor, dwgCache, dwgGroupCache, loader, isChartDrawing, isHeaderFooterDrawing, 0);
}

} // namespace sorvelin::engine
