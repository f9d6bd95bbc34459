#pragma once
// XML that a reader met but does not model, kept as outer-XML fragments in the
// order read so that the writer can put it back where it came from. Records of
// several layers keep such stores (styles, theme), so the store lives here.
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

// One kept element: its whole outer XML.
class TFutureStorageRecord : public TDevuRerObject {
public:
    explicit TFutureStorageRecord(std::u16string xml) : Xml(std::move(xml)) {}

    std::u16string Xml;

    std::unique_ptr<TFutureStorageRecord> Clone() const { return std::make_unique<TFutureStorageRecord>(Xml); }
    bool Equals(const TDevuRerObject& other) const override;
};

class TFutureStorage : public TDevuRerObject {
public:
    void Add(std::unique_ptr<TFutureStorageRecord> record) { FRecords.push_back(std::move(record)); }
    std::size_t Count() const { return FRecords.size(); }
    const TFutureStorageRecord& Item(std::size_t index) const { return *FRecords.at(index); }

    // Each record copied.
    std::unique_ptr<TFutureStorage> Clone() const;
    // Same count and records equal one by one.
    bool Equals(const TDevuRerObject& other) const override;

private:
    std::vector<std::unique_ptr<TFutureStorageRecord>> FRecords;
};

// Appends to the store held in the variable, creating it on first use; a null record is ignored.
void AddToFutureStorage(std::unique_ptr<TFutureStorage>& storage, std::unique_ptr<TFutureStorageRecord> record);
// A deep copy; an absent store stays absent.
std::unique_ptr<TFutureStorage> CloneFutureStorage(const TFutureStorage* storage);

} // namespace sorvelin::engine
