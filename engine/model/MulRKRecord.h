#pragma once
// MULRK and MULBLANK: a run of RK numbers or of blank cells side by side in one
// row, as a file stores them. The loader takes their cells one by one as
// packed slots.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/foundation/ByteUtils.h"
#include "engine/model/Cell.h"

namespace sorvelin::engine {

class IXFMap;

constexpr std::int32_t MulRKRecordId = 0x00BD;
constexpr std::int32_t MulBlankRecordId = 0x00BE;

class TMulRecord {
public:
    virtual ~TMulRecord() = default;
    std::int32_t GetRow() const { return FRow; }
    std::int32_t GetFirstCol() const { return FFirstCol; }
    std::int32_t GetCount() const { return FCount; }
    // The next cell, its XF translated when a map is given; false once all are taken.
    bool GetNextCell(const IXFMap* xfMap, TCell& cell);

protected:
    // Body: row, first column, count entries of entrySize bytes, last column.
    // FileInvalid when the body and the column span disagree. The body
    // is not copied: it must outlive the record.
    TMulRecord(std::span<const std::uint8_t> data, std::int32_t entrySize);
    virtual TCell MakeCell(std::int32_t col, std::int32_t xf, std::int32_t index) const = 0;

    std::span<const std::uint8_t> FData;
    std::int32_t FEntrySize;
    std::int32_t FRow = 0;
    std::int32_t FFirstCol = 0;
    std::int32_t FCount = 0;
    std::int32_t FNext = 0;
};

class TMulRKRecord : public TMulRecord {
public:
    static std::unique_ptr<TMulRKRecord> CreateFromData(std::span<const std::uint8_t> data) {
        return std::make_unique<TMulRKRecord>(data);
    }

    explicit TMulRKRecord(std::span<const std::uint8_t> data) : TMulRecord(data, 6) {}

protected:
    TCell MakeCell(std::int32_t col, std::int32_t xf, std::int32_t index) const override;
};

class TMulBlankRecord : public TMulRecord {
public:
    static std::unique_ptr<TMulBlankRecord> CreateFromData(std::span<const std::uint8_t> data) {
        return std::make_unique<TMulBlankRecord>(data);
    }

    explicit TMulBlankRecord(std::span<const std::uint8_t> data) : TMulRecord(data, 2) {}

protected:
    TCell MakeCell(std::int32_t col, std::int32_t xf, std::int32_t index) const override {
        return TCell::CreateBlank(col, xf);
    }
};

} // namespace sorvelin::engine
