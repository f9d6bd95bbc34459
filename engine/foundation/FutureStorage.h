#pragma once
// Elements of an xlsx part that the engine does not model, kept as their
// outer XML so that they are written back where they were found.
#include <memory>
#include <string>
#include <vector>

namespace sorvelin::engine {

struct TFutureStorageRecord {
    std::u16string Xml;
    friend bool operator==(const TFutureStorageRecord&, const TFutureStorageRecord&) = default;
};

class TFutureStorage {
public:
    std::vector<TFutureStorageRecord> Records;

    std::unique_ptr<TFutureStorage> Clone() const { return std::make_unique<TFutureStorage>(*this); }
    friend bool operator==(const TFutureStorage& a, const TFutureStorage& b) { return a.Records == b.Records; }
};

// Appends to a store held in a member, creating it on first use.
inline void AddToFutureStorage(std::unique_ptr<TFutureStorage>& storage, TFutureStorageRecord record) {
    if (!storage) storage = std::make_unique<TFutureStorage>();
    storage->Records.push_back(std::move(record));
}
inline std::unique_ptr<TFutureStorage> CloneFutureStorage(const std::unique_ptr<TFutureStorage>& storage) {
    return storage ? storage->Clone() : nullptr;
}
// Both absent, or both present and equal.
inline bool SameFutureStorage(const TFutureStorage* a, const TFutureStorage* b) {
    if (!a || !b) return a == b;
    return *a == *b;
}

} // namespace sorvelin::engine
