/*
 * Holds the pictures of a drawing group in one list ordered by content, so that shapes showing
 * equal pictures share an entry. AddEntry looks a new entry up through CompareRec, keeps the
 * stored one or the new one, and returns a holder. Holders change a count kept inside the entry's
 * own body bytes, and the drop that takes it to 0 removes the entry from its store and frees it.
 * Blip indexes stay as they were until NumberBlips runs.
 */
#include "engine/drawing/EscherBStoreRecord.h"
#include "engine/foundation/EngineMessages.h"

#include <algorithm>
#include <cstring>

#include "engine/drawing/EscherDwgCache.h"
#include "engine/drawing/EscherDwgGroupCache.h"
#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

std::int32_t ImageTypeToBlipType(std::int32_t imageType) {
    switch (imageType) {
    case 0:
        return 2;
    case 1:
        return 3;
    case 2:
        return 5;
    case 3:
        return 6;
    case 4:
        return 7;
    // A GIF is held as a TIFF blip would be until it is converted: no blip kind of its own exists.
    case 6:
    case 7:
        return 0x11;
    default:
        return 1;
    }
}

// Each result is 0xF018 plus the blip type given above: image type 3 has blip type 6 and record
// type 0xF01E. The two tables must change together.
std::int32_t ImageTypeToBlipRecordType(std::int32_t imageType) {
    switch (imageType) {
    case 0:
        return 0xF01A;
    case 1:
        return 0xF01B;
    case 2:
        return 0xF01D;
    case 3:
        return 0xF01E;
    case 4:
        return 0xF01F;
    case 6:
    case 7:
        return 0xF029;
    default:
        return 0xF019;
    }
}

std::int32_t ImageTypeToBlipSignature(std::int32_t imageType) {
    switch (imageType) {
    case 0:
        return 0x3D4;
    case 1:
        return 0x216;
    case 2:
        return 0x46A;
    case 3:
        return 0x6E0;
    case 4:
        return 0x7A8;
    case 6:
    case 7:
        return 0x6E4;
    default:
        return 0;
    }
}

// Undoes ImageTypeToBlipType for image types 0 to 4 only. Types 6 and 7 both become 0x11, which
// comes back as 8.
std::int32_t BlipTypeToImageType(std::int32_t blipType) {
    switch (blipType) {
    case 2:
        return 0;
    case 3:
        return 1;
    case 5:
        return 2;
    case 6:
        return 3;
    case 7:
        return 4;
    default:
        return 8;
    }
}

// ---- entries ----

TEscherBSERecord::TEscherBSERecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                                   TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache)
    : TEscherDataRecord(header, parent, dwgCache, dwgGroupCache) {}

// The use count is part of FData, so the copy starts with the count of its source;
// CopyUnreferenced clears it.
std::unique_ptr<TEscherRecord> TEscherBSERecord::DoCopy() const {
    auto copy = std::make_unique<TEscherBSERecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    copy->FData = FData;
    copy->FBlipIndex = FBlipIndex;
    copy->FWmfHeader = FWmfHeader;
    copy->FConvertPixels = FConvertPixels;
    return copy;
}

// The old body and header word end up in the arguments, so a second call with the same two
// variables puts the entry back.
void TEscherBSERecord::SwapBody(std::vector<std::uint8_t>& body, std::int32_t& verInstance) noexcept {
    FData.swap(body);
    std::swap(FVerInstance, verInstance);
    FTotalDataSize = static_cast<std::int64_t>(FData.size());
    FLoadedDataSize = FTotalDataSize;
}

std::unique_ptr<TEscherBSERecord> TEscherBSERecord::CopyUnreferenced() const {
    std::unique_ptr<TEscherBSERecord> copy(static_cast<TEscherBSERecord*>(DoCopy().release()));
    copy->SetRefCount(0);
    return copy;
}

// Bytes 0, 1 and 18 to 35 are not compared themselves, the use count at 24 among them: a new entry
// with count 0 can equal a stored one with count 3, and counting holders does not disturb the sort
// order.
std::int32_t TEscherBSERecord::CompareRec(const TEscherRecord& other) const {
    const auto* o = dynamic_cast<const TEscherBSERecord*>(&other);
    if (!o) return TEscherRecord::CompareRec(other);
    const std::vector<std::uint8_t>& a = FData;
    const std::vector<std::uint8_t>& b = o->FData;
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    if (a.size() <= HeaderSize) return 0;
    for (std::size_t i = 2; i < 18; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    // Equal sizes: the names may differ in length, each side skips its own.
    const std::size_t fromA = std::min(a.size(), HeaderSize + a[33]);
    const std::size_t fromB = std::min(b.size(), HeaderSize + b[33]);
    // Two bodies of 100 bytes with name lengths 10 and 0 start at 46 and 36, leaving 54 and 64
    // bytes. The first 54 of each are compared, and if they match the first body sorts lower.
    const std::size_t n = std::min(a.size() - fromA, b.size() - fromB);
    // Pictures may be large, and an equal one is compared to its end.
    if (const int c = n > 0 ? std::memcmp(a.data() + fromA, b.data() + fromB, n) : 0; c != 0) return c < 0 ? -1 : 1;
    const std::size_t restA = a.size() - fromA, restB = b.size() - fromB;
    return restA == restB ? 0 : (restA < restB ? -1 : 1);
}

std::uint32_t TEscherBSERecord::RefCount() const {
    if (FData.size() < HeaderSize) RaiseFileInvalid();
    return BytesToUInt32(FData, 24);
}

// Low byte first from offset 24: a count of 0x0102 is stored as 02 01 00 00.
void TEscherBSERecord::SetRefCount(std::uint32_t count) {
    if (FData.size() < HeaderSize) RaiseFileInvalid();
    for (int i = 0; i < 4; ++i)
        FData[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count >> (8 * i));
}

void TEscherBSERecord::AddHolder() noexcept {
    // Entries that properties refer to hold a count: the ones read are checked for it.
    if (FData.size() < HeaderSize) return;
    // RefCount raises on a short body, which would end the program from this noexcept method; the
    // check above prevents it.
    SetRefCount(RefCount() + 1);
}

// With a file count of 1 the second link raises it to 2 and the third to 3; a file count of 5
// stays 5 for all three.
void TEscherBSERecord::NoteLoadedLink() {
    ++FLoadedLinks;
    if (RefCount() < FLoadedLinks) SetRefCount(FLoadedLinks);
}

void TEscherBSERecord::DropHolder() noexcept {
    // Runs from destructors: an entry whose count is already spent is kept
    // rather than freed under a property that may still point at it.
    if (FData.size() < HeaderSize) return;
    const std::uint32_t count = RefCount();
    if (count == 0) return;
    SetRefCount(count - 1);
    // The store drops its source pairs while the entry still exists. Remove then frees this
    // object, so only the local store pointer is used after it.
    if (count == 1 && FParent) {
        auto* store = dynamic_cast<TEscherBStoreRecord*>(FParent);
        if (store) store->ForgetSourceEntry(this);
        FParent->Children().Remove(this);
        if (store) store->UpdateCount();
    }
}

std::int32_t TEscherBSERecord::GetImageType() const {
    if (FData.empty()) RaiseFileInvalid();
    return BlipTypeToImageType(FData[0]);
}

// ---- the store ----

TEscherBStoreRecord::TEscherBStoreRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                                         TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache)
    : TEscherContainerRecord(header, parent, dwgCache, dwgGroupCache) {
    if (dwgGroupCache) dwgGroupCache->RegisterBStore(this);
}

TEscherBStoreRecord::~TEscherBStoreRecord() {
    if (FDwgGroupCache && !(FDwgCache && FDwgCache->TearingDown)) FDwgGroupCache->UnregisterBStore(this);
}

std::unique_ptr<TEscherBStoreRecord> TEscherBStoreRecord::CreateNew(TEscherContainerRecord* parent,
                                                                    TEscherDwgGroupCache* dwgGroupCache) {
    auto store =
        std::make_unique<TEscherBStoreRecord>(MakeEscherHeader(0x002F, 0xF001, 0), parent, nullptr, dwgGroupCache);
    store->SetLoadedAll();
    return store;
}

std::unique_ptr<TEscherRecord> TEscherBStoreRecord::DoCopy() const {
    // Not registered: a group holds one blip store.
    auto copy = std::make_unique<TEscherBStoreRecord>(TEscherRecordHeader{}, nullptr, nullptr, nullptr);
    CopyBaseTo(*copy);
    return copy;
}

TEscherBSERecord* TEscherBStoreRecord::GetEntry(std::int32_t index) const {
    return dynamic_cast<TEscherBSERecord*>(FChildren.GetItem(index));
}

// Three entries in a store of version 15 give 0x3F.
void TEscherBStoreRecord::UpdateCount() {
    SetVerInstance((Count() << 4) | Version());
}

// Inserting or removing an entry shifts the positions after it, so indexes given earlier are then
// out of date.
void TEscherBStoreRecord::NumberBlips() {
    for (std::int32_t i = 0; i < FChildren.Count(); ++i)
        if (auto* entry = GetEntry(i)) entry->SetBlipIndex(i + 1);
}

// Needs a non-null entry. The result must be kept: if a new entry came with count 0, letting go of
// its sole holder takes it from 1 back to 0, and it leaves the store.
TEscherBSERef TEscherBStoreRecord::AddEntry(std::unique_ptr<TEscherBSERecord> entry) {
    std::int32_t index = 0;
    TEscherBSERecord* used;
    if (FChildren.Find(*entry, index)) {
        used = dynamic_cast<TEscherBSERecord*>(FChildren.GetItem(index));
    } else {
        used = entry.get();
        entry->SetParent(this);
        FChildren.Insert(index, std::move(entry));
        UpdateCount();
    }
    return TEscherBSERef(used);
}

namespace {

bool SameBlipSource(const std::weak_ptr<const void>& held, const std::shared_ptr<const void>& source) {
    // Compares owners rather than addresses, so other bytes later placed at the same address do
    // not match.
    return !held.expired() && !held.owner_before(source) && !source.owner_before(held);
}

} // namespace

TEscherBSERecord* TEscherBStoreRecord::FindSourceEntry(const std::shared_ptr<const void>& source) {
    std::erase_if(FSources, [](const auto& item) { return item.first.expired(); });
    for (const auto& [held, entry] : FSources) {
        // An entry that left the store by another way than a release is not used.
        if (SameBlipSource(held, source) && FChildren.IndexOf(entry) >= 0) return entry;
    }
    return nullptr;
}

void TEscherBStoreRecord::NoteSourceEntry(const std::shared_ptr<const void>& source, TEscherBSERecord* entry) {
    if (source && entry) FSources.emplace_back(source, entry);
}

// One entry can stand under several sources, since equal pictures may come from different bytes.
void TEscherBStoreRecord::ForgetSourceEntry(const TEscherBSERecord* entry) {
    std::erase_if(FSources, [entry](const auto& item) { return item.second == entry; });
}

} // namespace sorvelin::engine
