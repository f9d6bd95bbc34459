#pragma once
// The in-memory form of BIFF records. TBaseRecord is the root of every record
// class; TxBaseRecord keeps a record as its stored body with the chain of
// continuation records that followed it, so that a record the engine does not
// interpret is written back byte for byte.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/foundation/ByteUtils.h"

namespace sorvelin::engine {

class IDataStream;
class TExcelFile;
class IValueWorkbook;
class TPxlSaveData;
class TPxlStream;
class TWorkbookGlobals;
struct TSheetInfo;

// What the BIFF8 writer hands to every record it saves.
struct TSaveData {
    TExcelFile* Workbook = nullptr;
    TWorkbookGlobals* Globals = nullptr;
    // The workbook object as colours and fonts resolve against it (the same
    // object as Workbook); absent, colours write their default indexes.
    IValueWorkbook* ValueWorkbook = nullptr;
    // Repeatable output: tables whose order is free are written sorted.
    bool Repeatable = false;
    // Options of a repeatable save; bit 3: leave out the BOF stamps.
    std::uint8_t RepeatableOptions = 0;
    // 1: write BOFs with the older stamp.
    std::int32_t BiffVersionOption = 0;
    // What to do about data the file cannot hold; bit 0: raise on too many page breaks.
    std::uint8_t ErrorActions = 0;
    // File index of every cell XF of the model, when the writer has laid out
    // the XF records; not owned.
    const std::vector<std::int32_t>* CellXFMap = nullptr;
    // Filled by the XF writer: the file XF index of every style XF, and how
    // many filler style XFs it wrote for missing outline styles.
    std::vector<std::int32_t> StyleXFMap;
    std::int32_t FillerCount = 0;
};

class TBaseRecord;

// A record with one owner. A record that several holders share is never held
// this way: it is held through a TSharedRecordRef, or, for the one blank
// record, by reference to it.
using TRecordPtr = std::unique_ptr<TBaseRecord>;

// A counted reference to a record that several holders share: a shared string
// of the workbook is the record of every cell showing it, a picture of the blip
// store the picture of every shape showing it. The record keeps the count of its
// holders (AddHolder and DropHolder, which it gives only to this class and its
// owner), and the owner of the record's memory frees it once no holder is left.
// Copying a reference adds a holder, destroying one gives it back.
template <class T> class TSharedRecordRef {
public:
    TSharedRecordRef() noexcept = default;
    // One more holder of the record.
    explicit TSharedRecordRef(T* record) noexcept : FRecord(record) {
        if (FRecord) FRecord->AddHolder();
    }
    // Takes over a holder already counted for the caller.
    static TSharedRecordRef Adopt(T* record) noexcept {
        TSharedRecordRef ref;
        ref.FRecord = record;
        return ref;
    }
    TSharedRecordRef(const TSharedRecordRef& other) noexcept : TSharedRecordRef(other.FRecord) {}
    TSharedRecordRef(TSharedRecordRef&& other) noexcept : FRecord(std::exchange(other.FRecord, nullptr)) {}
    TSharedRecordRef& operator=(TSharedRecordRef other) noexcept {
        std::swap(FRecord, other.FRecord);
        return *this;
    }
    ~TSharedRecordRef() {
        if (FRecord) FRecord->DropHolder();
    }

    T* Get() const noexcept { return FRecord; }
    T* operator->() const noexcept { return FRecord; }
    T& operator*() const noexcept { return *FRecord; }
    explicit operator bool() const noexcept { return FRecord != nullptr; }
    // Hands the counted holder to a store that keeps a bare pointer (a cell
    // slot packs it in a few bytes); the store gives it back through Adopt.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(FRecord, nullptr); }

private:
    T* FRecord = nullptr;
};

class TBaseRecord {
public:
    virtual ~TBaseRecord() = default;

    // A deep copy, adjusted for a copy between sheets or workbooks.
    virtual TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) = 0;
    // A new instance of the record's own class.
    virtual TRecordPtr ShallowClone() const = 0;
    virtual std::int32_t GetId() const = 0;
    virtual bool IsInvalidNumber() const { return false; }
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) = 0;
    // The Pocket Excel form; most records have none.
    virtual void SaveToPxl(TPxlStream& stream, const TPxlSaveData& saveData) {}
    // Bytes written by SaveToStream, headers included.
    virtual std::int32_t TotalSize() = 0;
    virtual std::int32_t TotalSizeNoHeaders() = 0;
    virtual std::int32_t CompareRec(const TBaseRecord& other) const { return 0; }

    // Null for a null record.
    static TRecordPtr CopyTo(TBaseRecord* record, const TSheetInfo* sheetInfo) {
        return record ? record->DoCopyTo(sheetInfo) : TRecordPtr();
    }
};

class TContinueRecord;

class TxBaseRecord : public TBaseRecord {
public:
    std::int32_t Id = 0;
    TBytes Data;
    // The continuation chain, owned.
    std::unique_ptr<TContinueRecord> Continue;

    // Takes over the chain held in the variable, which is left empty.
    TxBaseRecord(std::int32_t id, std::unique_ptr<TContinueRecord>& continueRecord, TBytes data);
    TxBaseRecord(std::int32_t id, TBytes data);
    ~TxBaseRecord() override;

    static std::unique_ptr<TxBaseRecord> CreateFromData(std::int32_t id, TBytes data) {
        return std::make_unique<TxBaseRecord>(id, std::move(data));
    }

    TRecordPtr DoCopyTo(const TSheetInfo* sheetInfo) override;
    // Same class, id and body, no chain.
    TRecordPtr ShallowClone() const override;
    std::int32_t GetId() const override { return Id; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, std::int32_t value) override;
    std::int32_t TotalSize() override;
    std::int32_t TotalSizeNoHeaders() override;

    std::int32_t DataSize() const { return static_cast<std::int32_t>(Data.size()); }
    // Little-endian access to the body; an offset outside it raises RangeCheck.
    std::uint16_t GetWord(std::size_t offset) const { return BytesToUInt16(Data, offset); }
    void SetWord(std::size_t offset, std::uint16_t value);
    std::uint32_t GetCardinal(std::size_t offset) const { return BytesToUInt32(Data, offset); }
    void SetCardinal(std::size_t offset, std::uint32_t value);

    // InternalError when a chain is attached already.
    void AddContinue(std::unique_ptr<TContinueRecord> continueRecord);
    // Header (this record's id, the length of data) and data.
    void SaveDataToStream(IDataStream& stream, std::span<const std::uint8_t> data);

protected:
    // The copy of id, body and chain behind DoCopyTo, for subclasses.
    void CopyBodyTo(TxBaseRecord& target, const TSheetInfo* sheetInfo) const;
};

// One link of a continuation chain as read.
class TContinueRecord : public TxBaseRecord {
public:
    using TxBaseRecord::TxBaseRecord;
    TRecordPtr ShallowClone() const override;
};

} // namespace sorvelin::engine
