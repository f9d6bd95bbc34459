#pragma once
// Number-format records. Indexes 0 to 49 name built-in formats that files do
// not store; other formats are FORMAT records holding an index and the format
// string. The list is indexed by format index and finds the index of a string
// it already holds, so that equal formats share one index.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TPxlSaveData;
class TPxlStream;

constexpr std::int32_t FormatRecordId = 0x041E;
// The first index a workbook's own formats get.
constexpr std::int32_t FirstUserFormatIndex = 164;
// The highest index a BIFF8 file can store.
constexpr std::int32_t MaxBiff8FormatIndex = 382;

class TFormatRecord : public TBaseRecord {
public:
    // FormatStringTooLong for a string of 256 characters or more (when recovering,
    // a traced report and the string is kept); 82 for a negative index.
    TFormatRecord(std::u16string text, const std::u16string& context, bool recovering, std::int32_t index);
    // Index word, then the string with a 2-byte count. Bounds are checked.
    static std::unique_ptr<TFormatRecord> CreateFromBytes(std::span<const std::uint8_t> data);

    std::int32_t FormatId() const { return FFormatId; }
    const std::u16string& FormatText() const { return FFormatText; }

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return FormatRecordId; }
    // TooManyNumberFormats for an index outside 0..382, before anything is written.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override { return TotalSizeNoHeaders() + 4; }
    std::int32_t TotalSizeNoHeaders() override;

    bool Equals(const TFormatRecord& other) const {
        return FFormatId == other.FFormatId && FFormatText == other.FFormatText;
    }
    std::uint32_t GetHashCode() const;

private:
    TFormatRecord() = default;
    std::int32_t FFormatId = 0;
    std::u16string FFormatText;
};

// The built-in BIFF8 format string of an index 0..49 ("" for the others).
std::u16string BuiltInFormatString(std::int32_t index);

class TFormatRecordList : public TDevuRerObject {
public:
    TFormatRecordList();
    ~TFormatRecordList() override;

    // Highest stored index + 1.
    std::int32_t Count() const { return static_cast<std::int32_t>(FRecords.size()); }
    bool IsEmpty() const { return FRecords.empty(); }
    // The record at an index or null; outside 0..Count-1 raises IndexOutOfBounds.
    TFormatRecord* GetRecord(std::int32_t index) const;
    // Stored string, else built-in string, else "" (General).
    std::u16string GetFormatString(std::int32_t index) const;
    // Stores a record read from a file at its own index, replacing what was there.
    void AddRecord(std::unique_ptr<TFormatRecord> record);
    // The index of a format string, registering it from 164 up when it is new.
    std::int32_t AddFormat(const std::u16string& text);

    static std::u16string GetDxfBuiltInFormatString(std::int32_t index);
    // Pocket Excel numbering: its own built-in table 0..157, user formats from 233.
    std::u16string GetPxlFormatString(std::int32_t index) const;
    std::int32_t GetPxlFormatIndex(const std::u16string& text) const;

    // Every stored record, in index order.
    void SaveToStream(IDataStream& stream, const TSaveData& saveData);
    std::int64_t TotalSize();
    // The custom number formats the file's cell formats use, numbered from 233 in this order.
    void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) const;

private:
    std::vector<std::unique_ptr<TFormatRecord>> FRecords;
    std::unordered_map<std::u16string, std::int32_t> FTextToIndex;
    std::int32_t FLowestStored = 0;
    std::unique_ptr<std::unordered_map<std::u16string, std::int32_t>> FBuiltInIndexes;
};

} // namespace sorvelin::engine
