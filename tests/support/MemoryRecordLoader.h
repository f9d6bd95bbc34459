/*
 * Walks a private copy of the bytes one header ahead: between loads, RecordHeader describes the
 * record whose body starts at FPos. Body consumes that body and ReadNextHeader then moves on to
 * the following header. Once fewer than four bytes remain, an empty end-of-file record is
 * presented instead, so loading past the end keeps yielding records. The free functions build such
 * a byte stream and list the ids in one.
 */
#pragma once
// A record loader over plain BIFF8 record bytes in memory (no compound file,
// no encryption), for tests and fuzz targets (no test framework here).
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/BaseRecordLoader.h"

namespace sorvelin::engine::test {

class TMemoryRecordLoader : public TBaseRecordLoader {
public:
    // Reads the first header.
    explicit TMemoryRecordLoader(std::span<const std::uint8_t> bytes) : FBytes(bytes.begin(), bytes.end()) {
        ReadNextHeader();
    }

    bool IsBiff8() const override { return true; }
    // One to three leftover bytes cannot hold a header, so they count as the end too.
    bool Eof() override { return FPos + 4 > FBytes.size(); }
    // Does no bounds check of its own: four bytes must remain at FPos, which is what Eof tests.
    void ReadHeader() override {
        RecordHeader.Id = static_cast<std::uint16_t>(FBytes[FPos] | (FBytes[FPos + 1] << 8));
        RecordHeader.Size = static_cast<std::uint16_t>(FBytes[FPos + 2] | (FBytes[FPos + 3] << 8));
        FPos += 4;
    }
    // Passes the body only; RecordHeader keeps describing the skipped record until the caller
    // reads the next header.
    void SkipRecord() override { Body(); }
    void ReadRawRecordInto(std::vector<TRecordPtr>& records, std::int32_t& nesting) override {
        const std::int32_t id = RecordHeader.Id;
        TBytes data = Body();
        // The made-up end record lowers the nesting as well, so a caller looping until its level
        // closes also finishes on a stream cut short.
        if (id == TEOFRecord::RecordId) --nesting;
        if (id == TBOFRecord::RecordId) ++nesting;
        records.emplace_back(new TxBaseRecord(id, std::move(data)));
        ReadNextHeader();
    }
    std::unique_ptr<TxBaseRecord> LoadRawRecord() override {
        // Saved now because ReadNextHeader overwrites RecordHeader before the record is built.
        const std::int32_t id = RecordHeader.Id;
        TBytes data = Body();
        ReadNextHeader();
        std::unique_ptr<TContinueRecord> first;
        TContinueRecord* last = nullptr;
        while (IsContinue(RecordHeader.Id) && !AtSyntheticEof()) {
            auto link = std::make_unique<TContinueRecord>(RecordHeader.Id, Body());
            ReadNextHeader();
            TContinueRecord* raw = link.get();
            // Each link is owned by the one before it, so two continuations give first -> second;
            // last is a plain pointer to the tail, kept because ownership has moved. Without
            // continuations first stays null.
            if (last)
                last->AddContinue(std::move(link));
            else
                first = std::move(link);
            last = raw;
        }
        return std::make_unique<TxBaseRecord>(id, first, std::move(data));
    }
    std::unique_ptr<TBOFRecord> LoadBOF() override {
        std::unique_ptr<TxBaseRecord> raw = LoadRawRecord();
        // The record has already been consumed when this returns null, so the loader stands at the
        // one after it.
        if (raw->Id != TBOFRecord::RecordId) return nullptr;
        return std::make_unique<TBOFRecord>(raw->Id, std::move(raw->Data));
    }

private:
    static bool IsContinue(std::uint16_t id) {
        return id == 0x3C || id == 0x43C || id == 0x812 || id == 0x875 || id == 0x87F;
    }
    bool AtSyntheticEof() const { return FSynthetic; }
    void ReadNextHeader() {
        FSynthetic = Eof();
        if (FSynthetic) {
            RecordHeader.Id = static_cast<std::uint16_t>(TEOFRecord::RecordId);
            RecordHeader.Size = 0;
        } else {
            ReadHeader();
        }
    }
    TBytes Body() {
        // FPos stays put here, so this can be repeated at the end without harm.
        if (FSynthetic) return {};
        const std::size_t size = RecordHeader.GetSize();
        // Tested before copying: in 10 bytes, a first record declaring 8 would end at 4 + 8 = 12
        // and raises.
        if (FPos + size > FBytes.size()) RaiseFileInvalid();
        TBytes body(FBytes.begin() + static_cast<std::ptrdiff_t>(FPos),
                    FBytes.begin() + static_cast<std::ptrdiff_t>(FPos + size));
        FPos += size;
        return body;
    }

    TBytes FBytes;
    std::size_t FPos = 0;
    bool FSynthetic = false;
};

// Appends one record: header and body.
inline void AppendRecord(TBytes& out, std::uint16_t id, const TBytes& body) {
    out.push_back(static_cast<std::uint8_t>(id));
    out.push_back(static_cast<std::uint8_t>(id >> 8));
    // The size field has 16 bits, so the body must not exceed 65535 bytes for the header to match
    // it.
    out.push_back(static_cast<std::uint8_t>(body.size()));
    out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    out.insert(out.end(), body.begin(), body.end());
}

// The record ids of a written record stream, in order.
inline std::vector<std::uint16_t> RecordIds(const TBytes& bytes) {
    std::vector<std::uint16_t> ids;
    for (std::size_t p = 0; p + 4 <= bytes.size();) {
        ids.push_back(static_cast<std::uint16_t>(bytes[p] | (bytes[p + 1] << 8)));
        // A 3-byte body at 0 puts the next header at 7. A size reaching past the end just stops
        // the loop, with that id already listed.
        p += 4 + static_cast<std::size_t>(bytes[p + 2] | (bytes[p + 3] << 8));
    }
    return ids;
}

} // namespace sorvelin::engine::test
