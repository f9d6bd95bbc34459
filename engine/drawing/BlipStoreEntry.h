#pragma once
// The blip-store entry (BSE) built for a picture the engine stores: the entry
// header with the picture's MD5 identity, followed by the blip record that
// holds the bytes (JPEG, PNG and bitmaps as they are, metafiles deflated
// behind a metafile header).
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sorvelin::engine {

class TEscherBSERecord;
class TEscherBStoreRecord;
class TEscherDwgCache;
class TEscherDwgGroupCache;

std::array<std::uint8_t, 16> Md5Digest(const std::vector<std::uint8_t>& bytes);

// A new entry for the store with reference count 0; imageType is 0 EMF, 1 WMF,
// 2 JPEG, 3 PNG, 4 BMP, anything else a deflated picture of unknown kind.
std::unique_ptr<TEscherBSERecord> CreateBlipStoreEntry(const std::vector<std::uint8_t>& data, std::int32_t imageType,
                                                       TEscherDwgGroupCache* dwgGroupCache, TEscherDwgCache* dwgCache);

// The type-specific part of a blip body, after its digest.
void WriteBitmapBlipData(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out);
void WriteDibBlipData(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out);
void WriteMetafileBlipData(const std::vector<std::uint8_t>& data, std::int32_t imageType,
                           std::vector<std::uint8_t>& out);

// The PNG form of an entry kept as a GIF or TIFF, decoded within the entry's pixel bound; InvalidImage
// when it does not decode within it.
std::vector<std::uint8_t> ConvertedStorePicture(const TEscherBSERecord& entry);

// For the length of an xls save: the pictures of the store kept as GIF or TIFF are PNG, converted within
// their bounds; one that does not convert is left out of the file (its entry holds no picture), traced.
// The entries get their own bodies back when the scope ends.
class TStorePicturesForXls {
public:
    explicit TStorePicturesForXls(TEscherBStoreRecord* store);
    ~TStorePicturesForXls();
    TStorePicturesForXls(const TStorePicturesForXls&) = delete;
    TStorePicturesForXls& operator=(const TStorePicturesForXls&) = delete;

private:
    void Restore() noexcept;

    struct TSwapped {
        TEscherBSERecord* Entry;
        std::vector<std::uint8_t> Body;
        std::int32_t VerInstance;
    };
    std::vector<TSwapped> FSwapped;
};

// The image type of a blip record by its record type (0 EMF, 1 WMF, 2 JPEG, 3 PNG, 4 BMP, 5 PICT), or
// -1 for another kind. A Mac file's entry may name a Windows kind for a PICT blip: the record tells
// what the bytes are.
std::int32_t BlipRecordImageType(std::uint32_t recordType);

// Appends the picture of the entry as a file of its kind (a BMP file around a stored DIB, a WMF with
// a placeable header, metafiles inflated) and returns its image type (0 EMF ... 5 PICT, 8 other), taken
// from the blip record when it names a known kind.
// Nothing is appended for an entry without a blip record; a blip record past the entry is a range
// error, damaged metafile data the decompression error.
std::int32_t SaveBlipToStream(const TEscherBSERecord& entry, std::vector<std::uint8_t>& out);

// The same for a blip record alone (its 8-byte header, then its body), as a picture fill keeps it
// in the shape's options; imageType is 0 EMF ... 5 PICT. A body shorter than its header and
// identities is a range error. A WMF gets wmfHeader as its placeable header when that is the one the
// picture came with (22 bytes, the bounds the record holds), else one made from the record's bounds.
void SaveBlipRecordToStream(const std::uint8_t* record, std::size_t size, std::int32_t imageType,
                            std::vector<std::uint8_t>& out, std::span<const std::uint8_t> wmfHeader = {});

} // namespace sorvelin::engine
