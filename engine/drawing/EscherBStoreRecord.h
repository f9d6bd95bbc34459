#pragma once
// The blip store of a drawing group (0xF001) and its entries (0xF007): each
// entry holds one picture with its digest and the number of shape properties
// that use it, so that shapes showing the same picture share one entry.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/drawing/EscherRecord.h"

namespace sorvelin::engine {

class TEscherBSERecord;
// A holder of a picture of the blip store: the picture property of a shape.
using TEscherBSERef = TSharedRecordRef<TEscherBSERecord>;

// One picture of the store. The store owns it; the properties showing it hold it
// through TEscherBSERef, and its cRef field counts them as the file stores it.
class TEscherBSERecord : public TEscherDataRecord {
public:
    static constexpr std::size_t HeaderSize = 36;

    TEscherBSERecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                     TEscherDwgGroupCache* dwgGroupCache);

    std::unique_ptr<TEscherRecord> DoCopy() const override;
    // A copy for the store of another workbook: no property refers to it yet (count 0).
    std::unique_ptr<TEscherBSERecord> CopyUnreferenced() const;
    // Body length, then the digest, then the bytes after the name (the name
    // does not count); bodies of 36 bytes or less are equal.
    std::int32_t CompareRec(const TEscherRecord& other) const override;

    // The cRef field; the file-invalid error for a body shorter than the entry header.
    std::uint32_t RefCount() const;
    // A shape property read from the file refers to the entry, and holds it without a
    // holder of its own: the file's count stands for it. A damaged file may count fewer
    // references than its properties make; the count is raised to the links read so far,
    // so that the entry outlives every property using it. Counts that cover the links
    // stay as written.
    void NoteLoadedLink();

    // 0 EMF, 1 WMF, 2 JPEG, 3 PNG, 4 BMP, 8 other, from btWin32.
    std::int32_t GetImageType() const;
    std::int32_t GetBlipIndex() const { return FBlipIndex; }
    void SetBlipIndex(std::int32_t index) { FBlipIndex = index; }

    // The 22-byte placeable header of a WMF picture as it came in: the entry holds the metafile without
    // it, and the picture written out as a file gets it back (its units per inch among them). In memory
    // only; the entry's own bytes do not change. Empty for an entry read from an xls file.
    const std::vector<std::uint8_t>& GetWmfHeader() const { return FWmfHeader; }
    void SetWmfHeader(std::vector<std::uint8_t> header) { FWmfHeader = std::move(header); }

    // A GIF or TIFF picture kept as the file gave it (the workbook writes it back so), which an xls holds
    // only as PNG: the most pixels its conversion may decode, the bound the file it came with allowed.
    // 0 for a picture stored in the form every format holds. In memory only, like the WMF header.
    std::uint64_t GetConvertPixels() const { return FConvertPixels; }
    void SetConvertPixels(std::uint64_t pixels) { FConvertPixels = pixels; }
    // Exchanges the entry's body (and the header fields that follow it) with the one given, for the
    // length of a save that needs the picture in another form.
    void SwapBody(std::vector<std::uint8_t>& body, std::int32_t& verInstance) noexcept;

private:
    friend class TSharedRecordRef<TEscherBSERecord>;
    // One holder more in cRef (a body too short to hold the count is left as it is).
    void AddHolder() noexcept;
    // One holder less; the entry leaves its store and is freed at 0, so nothing may
    // touch it after the drop that freed it. A count already at 0 (or a body too short
    // to hold one) is left as it is: the entry stays.
    void DropHolder() noexcept;
    void SetRefCount(std::uint32_t count);

    std::int32_t FBlipIndex = 0;
    std::vector<std::uint8_t> FWmfHeader;
    std::uint64_t FConvertPixels = 0;
    // Properties read from the file that refer to the entry; load time only, not copied.
    std::uint32_t FLoadedLinks = 0;
};

class TEscherBStoreRecord : public TEscherContainerRecord {
public:
    TEscherBStoreRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                        TEscherDwgGroupCache* dwgGroupCache);
    ~TEscherBStoreRecord() override;
    // Header word 0x002F (version 15, instance 2), empty; registered with the group cache.
    static std::unique_ptr<TEscherBStoreRecord> CreateNew(TEscherContainerRecord* parent,
                                                          TEscherDwgGroupCache* dwgGroupCache);

    std::unique_ptr<TEscherRecord> DoCopy() const override;

    std::int32_t Count() const { return FChildren.Count(); }
    TEscherBSERecord* GetEntry(std::int32_t index) const;
    // The header's instance counts the entries.
    void UpdateCount();
    // Every entry's blip index becomes its position counted from 1.
    void NumberBlips();
    // A holder of the entry a shape should use for the picture of entry: an equal
    // one already stored (entry is dropped) or entry itself, inserted in order.
    [[nodiscard]] TEscherBSERef AddEntry(std::unique_ptr<TEscherBSERecord> entry);

    // The entry made from the shared bytes; null when none was made from them (or they are gone).
    TEscherBSERecord* FindSourceEntry(const std::shared_ptr<const void>& source);
    void NoteSourceEntry(const std::shared_ptr<const void>& source, TEscherBSERecord* entry);
    // The entry leaves the store.
    void ForgetSourceEntry(const TEscherBSERecord* entry);

private:
    // Entries by the shared bytes they were made from; not copied with the store.
    std::vector<std::pair<std::weak_ptr<const void>, TEscherBSERecord*>> FSources;
};

// The fixed tables between the engine's image types and the blip values.
std::int32_t ImageTypeToBlipType(std::int32_t imageType);
std::int32_t ImageTypeToBlipRecordType(std::int32_t imageType);
std::int32_t ImageTypeToBlipSignature(std::int32_t imageType);
std::int32_t BlipTypeToImageType(std::int32_t blipType);

} // namespace sorvelin::engine
