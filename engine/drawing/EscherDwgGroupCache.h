#pragma once
// The records of a drawing group that the drawings reach directly: its Dgg
// record (drawing and shape ids) and its blip store (the pictures). Each
// registers itself when created and leaves when freed; a second one of either
// is a damaged file.
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TEscherBStoreRecord;
class TEscherDggRecord;

class TEscherDwgGroupCache : public TDevuRerObject {
public:
    TEscherBStoreRecord* BStore() const { return FBStore; }
    TEscherDggRecord* Dgg() const { return FDgg; }
    // Adapter error 21 (blip store) or 23 (Dgg) when one is registered already.
    void RegisterBStore(TEscherBStoreRecord* record);
    void RegisterDgg(TEscherDggRecord* record);
    void UnregisterBStore(const TEscherBStoreRecord* record) {
        if (FBStore == record) FBStore = nullptr;
    }
    void UnregisterDgg(const TEscherDggRecord* record) {
        if (FDgg == record) FDgg = nullptr;
    }

private:
    TEscherBStoreRecord* FBStore = nullptr;
    TEscherDggRecord* FDgg = nullptr;
};

} // namespace sorvelin::engine
