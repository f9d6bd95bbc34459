/*
 * Keeps XML fragments as an ordered list of owned records and copies or compares them by value.
 * AddToFutureStorage makes the store when the first real record arrives, so an absent store means
 * nothing was kept.
 */
#include "engine/foundation/FutureStorage.h"

namespace sorvelin::engine {

bool TFutureStorageRecord::Equals(const TDevuRerObject& other) const {
    // The text is compared exactly, so `<a/>` and `<a></a>` differ.
    const auto* b = dynamic_cast<const TFutureStorageRecord*>(&other);
    return b && b->Xml == Xml;
}

std::unique_ptr<TFutureStorage> TFutureStorage::Clone() const {
    auto copy = std::make_unique<TFutureStorage>();
    for (const auto& record : FRecords)
        copy->Add(record->Clone());
    return copy;
}

bool TFutureStorage::Equals(const TDevuRerObject& other) const {
    const auto* b = dynamic_cast<const TFutureStorage*>(&other);
    if (!b || b->FRecords.size() != FRecords.size()) return false;
    // Order counts: the same records in another sequence are unequal.
    for (std::size_t i = 0; i < FRecords.size(); ++i)
        if (!ObjEquals(FRecords[i].get(), b->FRecords[i].get())) return false;
    return true;
}

void AddToFutureStorage(std::unique_ptr<TFutureStorage>& storage, std::unique_ptr<TFutureStorageRecord> record) {
    // Checked before the store is made, so a null record neither creates an empty store nor enters
    // the list, whose elements Clone dereferences.
    if (!record) return;
    if (!storage) storage = std::make_unique<TFutureStorage>();
    storage->Add(std::move(record));
}

std::unique_ptr<TFutureStorage> CloneFutureStorage(const TFutureStorage* storage) {
    return storage ? storage->Clone() : nullptr;
}

} // namespace sorvelin::engine
