#pragma once
// The records of a drawing group that the drawings reach directly: its Dgg
// record (drawing and shape ids) and its blip store (the pictures). Each
// registers itself when created and leaves when freed; a second one of either
// is a damaged file.
#include <cstdint>
#include <memory>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TEscherBStoreRecord;
class TEscherDggRecord;

class TEscherDwgGroupCache : public TDevuRerObject {
public:
    TEscherBStoreRecord* BStore() const { return FBStore; }
    TEscherDggRecord* Dgg() const { return FDgg; }
    // EscherDuplicatedBStore (blip store) or 23 (Dgg) when one is registered already.
    void RegisterBStore(TEscherBStoreRecord* record);
    void RegisterDgg(TEscherDggRecord* record);
    void UnregisterBStore(const TEscherBStoreRecord* record) {
        if (FBStore == record) FBStore = nullptr;
    }
    void UnregisterDgg(const TEscherDggRecord* record) {
        if (FDgg == record) FDgg = nullptr;
    }

    // Set while a picture is added from bytes that other pictures may show too (one image part of a
    // package): the blip store keeps the entry made from them, so the next such picture uses it
    // without copying and hashing the bytes again.
    std::shared_ptr<const void> PictureSource;
    // With the source: a GIF or TIFF picture is stored as it came, to be converted to PNG only when an xls
    // needs it, decoding at most this many pixels (0: stored as the workbook holds it).
    std::uint64_t PictureConvertPixels = 0;

private:
    TEscherBStoreRecord* FBStore = nullptr;
    TEscherDggRecord* FDgg = nullptr;
};

} // namespace sorvelin::engine
