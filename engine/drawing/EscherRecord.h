#pragma once
// The Office Art record tree of a binary workbook's drawings: the 8-byte
// record header, the base record with its virtual operations, containers that
// own their children, atoms that keep their body, the reader that turns the
// bytes of the drawing records into a tree, and the writer that cuts the tree
// into BIFF records again (continued at the record limit, and broken after
// every client data atom so that its OBJ or TXO records can come between).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class IDataStream;
class TBaseClientData;
class TBaseRecordLoader;
class TBreakList;
class TEscherContainerRecord;
class TEscherDwgCache;
class TEscherDwgGroupCache;
class TEscherRecordCursor;
class TExcelFile;
struct TSheetInfo;

// The record header as stored: version in bits 0-3 and instance in bits 4-15
// of the first word, the record type, and the body length.
struct TEscherRecordHeader {
    std::uint16_t VerInstance = 0;
    std::uint16_t RecType = 0;
    std::uint32_t Length = 0;
};

constexpr std::int32_t EscherHeaderSize = 8;
// The largest BIFF8 record body.
constexpr std::int32_t MaxDrawingRecordData = 8224;
constexpr std::uint16_t DrawingContinueRecordId = 0x003C;
constexpr std::uint16_t MsoDrawingRecordId = 0x00EC;
constexpr std::uint16_t MsoDrawingGroupRecordId = 0x00EB;
constexpr std::uint16_t HFPictureRecordId = 0x0866;

// RangeCheck when the word or type needs more than 16 bits or the length more than 32.
TEscherRecordHeader MakeEscherHeader(std::int64_t verInstance, std::int64_t recType, std::int64_t length);
TEscherRecordHeader ReadEscherHeader(const std::uint8_t* bytes);

// What a copy batch hands every record it copies; records of one batch find
// each other's copies through the stamp.
struct TEscherCopyContext {
    std::int32_t RowOffset = 0;
    std::int32_t ColOffset = 0;
    TEscherDwgCache* DwgCache = nullptr;
    TEscherDwgGroupCache* DwgGroupCache = nullptr;
    const TSheetInfo* SheetInfo = nullptr;
    std::uint64_t Stamp = 0;
};
// A stamp no batch had before.
std::uint64_t NewEscherCopyStamp();

class TEscherRecord : public TDevuRerObject {
public:
    TEscherRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                  TEscherDwgGroupCache* dwgGroupCache);
    ~TEscherRecord() override = default;
    TEscherRecord(const TEscherRecord&) = delete;
    TEscherRecord& operator=(const TEscherRecord&) = delete;

    // ---- virtual operations, in slot order ----
    virtual std::unique_ptr<TEscherRecord> CopyTo(const TEscherCopyContext& context);
    virtual std::unique_ptr<TEscherRecord> DoCopy() const = 0;
    virtual TEscherContainerRecord* GetParent() const { return FParent; }
    virtual void SetParent(TEscherContainerRecord* parent) { FParent = parent; }
    virtual void AfterLoad() {}
    virtual bool HasExternRefs() const { return false; }
    // Decodes what the record keeps from the body read so far.
    virtual void Load(const std::vector<std::uint8_t>& bytes) = 0;
    virtual const std::vector<std::uint8_t>* GetData() const { return nullptr; }
    virtual void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList);
    virtual std::int64_t TotalSize() const { return EscherHeaderSize; }
    // Internal error when more was read than the header announced.
    virtual bool Loaded() const;
    // 1 while a text box waits for its TXO, 2 while a ClientData atom waits for its OBJ.
    virtual bool WaitingClientData(std::int32_t& kind) const {
        kind = 0;
        return false;
    }
    // EscherLoadError: the record takes no client data.
    virtual void AssignClientData(std::unique_ptr<TBaseClientData> clientData, bool copied);
    virtual void SplitRecords(TExcelFile* workbook, std::int64_t& recordSize, std::int64_t& totalSize,
                              std::int32_t& pendingRecordId, TBreakList* breakList, std::int32_t continuationId,
                              std::int32_t prefixLength) const;
    virtual std::int32_t CompareRec(const TEscherRecord& other) const;
    virtual bool IsContainer() const { return false; }

    // ---- header and state ----
    std::int32_t Instance() const { return FVerInstance >> 4; }
    std::int32_t Version() const { return FVerInstance & 0xF; }
    std::int32_t GetVerInstance() const { return FVerInstance; }
    void SetVerInstance(std::int32_t value) { FVerInstance = value & 0xFFFF; }
    std::int32_t GetRecType() const { return FRecType; }
    std::int64_t GetTotalDataSize() const { return FTotalDataSize; }
    std::int64_t GetLoadedDataSize() const { return FLoadedDataSize; }
    void AddLoadedDataSize(std::int64_t count) { FLoadedDataSize += count; }
    // Records built in memory are complete at once.
    void SetLoadedAll() { FLoadedDataSize = FTotalDataSize; }
    TEscherDwgCache* DwgCache() const { return FDwgCache; }
    TEscherDwgGroupCache* DwgGroupCache() const { return FDwgGroupCache; }

    // ---- tree operations ----
    // A copy in the batch, null for null.
    static std::unique_ptr<TEscherRecord> CopyOf(const TEscherRecord* record, const TEscherCopyContext& context);
    // The copy made of this record in the batch of the stamp, else null.
    TEscherRecord* GetCopy(std::uint64_t stamp) const;
    // The root container of the record's drawing; null without a drawing cache.
    TEscherContainerRecord* GetRootContainer() const;
    // The child of the root container this record lies in; itself without a
    // drawing cache; null when the walk leaves the tree.
    const TEscherRecord* GetTopLevelRecord() const;
    // Generic comparer of the record list.
    std::int32_t CompareTo(const TEscherRecord& other) const { return CompareRec(other); }

protected:
    // The header (recLen recomputed from the tree) across the breaks.
    void WriteHeader(IDataStream& stream, TBreakList& breakList) const;
    // Copies the fields of the base into a new record of a subclass.
    void CopyBaseTo(TEscherRecord& target) const;
    // Adds n bytes to the record being filled; continuation breaks at the limit.
    static void AddSplitSize(std::int64_t& recordSize, std::int64_t& totalSize, std::int64_t count,
                             TBreakList* breakList, std::int32_t continuationId, std::int32_t prefixLength);

    std::int32_t FVerInstance = 0;
    std::int32_t FRecType = 0;
    std::int64_t FTotalDataSize = 0;
    std::int64_t FLoadedDataSize = 0;
    TEscherContainerRecord* FParent = nullptr;
    TEscherDwgCache* FDwgCache = nullptr;
    TEscherDwgGroupCache* FDwgGroupCache = nullptr;
    mutable TEscherRecord* FCopiedTo = nullptr;
    mutable std::uint64_t FCopyStamp = 0;
};

// The ordered children of a container; it owns them.
class TEscherRecordList : public TDevuRerObject {
public:
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // An index below 0 reads entry 0.
    TEscherRecord* GetItem(std::int32_t index) const;
    void Add(std::unique_ptr<TEscherRecord> record);
    void Insert(std::int32_t index, std::unique_ptr<TEscherRecord> record);
    // Swaps without freeing.
    void Exchange(std::int32_t i, std::int32_t j);
    void Delete(std::int32_t index);
    void Remove(const TEscherRecord* record);
    // Takes the entry out without freeing it.
    std::unique_ptr<TEscherRecord> Extract(std::int32_t index);
    std::int32_t IndexOf(const TEscherRecord* record) const;
    void Sort();
    // True when a record compares equal; otherwise index is where it would go.
    bool Find(const TEscherRecord& record, std::int32_t& index);
    std::int64_t TotalSize() const;
    bool GetSorted() const { return FSorted; }

private:
    std::vector<std::unique_ptr<TEscherRecord>> FItems;
    bool FSorted = false;
};

class TEscherContainerRecord : public TEscherRecord {
public:
    TEscherContainerRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                           TEscherDwgGroupCache* dwgGroupCache);
    ~TEscherContainerRecord() override;

    std::unique_ptr<TEscherRecord> CopyTo(const TEscherCopyContext& context) override;
    std::unique_ptr<TEscherRecord> DoCopy() const override;
    bool HasExternRefs() const override;
    void Load(const std::vector<std::uint8_t>&) override {}
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) override;
    std::int64_t TotalSize() const override;
    bool WaitingClientData(std::int32_t& kind) const override;
    void AssignClientData(std::unique_ptr<TBaseClientData> clientData, bool copied) override;
    void SplitRecords(TExcelFile* workbook, std::int64_t& recordSize, std::int64_t& totalSize,
                      std::int32_t& pendingRecordId, TBreakList* breakList, std::int32_t continuationId,
                      std::int32_t prefixLength) const override;
    bool IsContainer() const override { return true; }

    TEscherRecordList& Children() { return FChildren; }
    const TEscherRecordList& Children() const { return FChildren; }
    // EscherLoadError without children.
    TEscherRecord* LastChild() const;

protected:
    // The children of this container copied into target, each with target as parent.
    void CopyChildrenTo(TEscherContainerRecord& target, const TEscherCopyContext& context) const;

    TEscherRecordList FChildren;
};

// An atom that keeps its body.
class TEscherDataRecord : public TEscherRecord {
public:
    // withBody: the body is allocated at its full length now (records built in
    // memory); a record read from a file grows its body as the bytes arrive.
    TEscherDataRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent, TEscherDwgCache* dwgCache,
                      TEscherDwgGroupCache* dwgGroupCache, bool withBody = false);

    std::unique_ptr<TEscherRecord> CopyTo(const TEscherCopyContext& context) override;
    std::unique_ptr<TEscherRecord> DoCopy() const override;
    void Load(const std::vector<std::uint8_t>&) override {}
    const std::vector<std::uint8_t>* GetData() const override { return &FData; }
    void SaveToStream(IDataStream& stream, const TSaveData& saveData, TBreakList& breakList) override;
    std::int64_t TotalSize() const override { return EscherHeaderSize + FTotalDataSize; }
    void SplitRecords(TExcelFile* workbook, std::int64_t& recordSize, std::int64_t& totalSize,
                      std::int32_t& pendingRecordId, TBreakList* breakList, std::int32_t continuationId,
                      std::int32_t prefixLength) const override;
    std::int32_t CompareRec(const TEscherRecord& other) const override;

    std::vector<std::uint8_t>& Data() { return FData; }
    const std::vector<std::uint8_t>& Data() const { return FData; }
    // Appends a chunk read from the file at the loaded offset.
    void AppendChunk(const std::uint8_t* bytes, std::size_t count);

protected:
    std::vector<std::uint8_t> FData;
};

// Writes the tree under root as BIFF records that start with recordId (continued in CONTINUE
// records, or in more HFPicture records for a header/footer drawing), each record beginning with
// prefix; without a stream it only measures. Returns the bytes with every record header.
std::int64_t SaveOrSizeEscherRecords(TEscherContainerRecord& root, std::int32_t recordId,
                                     const std::vector<std::uint8_t>& prefix, IDataStream* stream,
                                     const TSaveData& saveData);

// One entry of the break list: the record that starts at the break, and the
// bytes of the record segment that ends there.
class TRBreak : public TDevuRerObject {
public:
    TRBreak(std::int32_t recordId, std::int64_t size, std::int64_t runningTotal)
        : RecordId(recordId), Size(size), RunningTotal(runningTotal) {}
    std::int32_t RecordId;
    std::int64_t Size;
    std::int64_t RunningTotal;
};

// Where the writer must start a new BIFF record while it writes a tree.
class TBreakList : public TDevuRerObject {
public:
    // The prefix that begins every drawing record (empty, or the 14 bytes of HFPicture).
    TBreakList(std::vector<std::uint8_t> prefix, std::int64_t start);

    // size is the segment without its prefix; the prefix is counted for every entry but the first.
    void Add(std::int32_t recordId, std::int64_t size);
    void ShiftStart(std::int64_t bytes) { FStart += bytes; }
    std::int32_t Count() const { return static_cast<std::int32_t>(FBreaks.size()); }
    const TRBreak& GetItem(std::int32_t index) const { return *FBreaks[static_cast<std::size_t>(index)]; }

    // Where the next break lies; -1 when none is left.
    std::int64_t NextBreakPosition() const;
    // Internal error when the stream is past the break; the record header and
    // prefix when it is at the break.
    void WriteBreakIfDue(IDataStream& stream);
    // count bytes of data, cut at the breaks.
    void WriteData(IDataStream& stream, const std::uint8_t* data, std::int64_t count);

private:
    void WriteBreak(IDataStream& stream);

    std::vector<std::unique_ptr<TRBreak>> FBreaks;
    std::int32_t FCurrent = 0;
    std::int64_t FStart = 0;
    std::vector<std::uint8_t> FPrefix;
    std::vector<std::uint8_t> FContinuePrefix;
};

// Where reading stands in the drawing records: the current BIFF record with
// its CONTINUE chain, the link of the chain and the position in it. Records
// taken from the loader must carry the drawing's record id and begin with its
// prefix, which is skipped.
class TEscherRecordCursor {
public:
    TEscherRecordCursor(std::unique_ptr<TxBaseRecord> first, TBaseRecordLoader* loader, std::int32_t recordId,
                        std::int32_t prefixLength);
    ~TEscherRecordCursor();

    TxBaseRecord& Record() const { return *FRecord; }
    // Bytes left in the current record and its chain.
    std::int64_t Available() const;
    bool UsedUp() const { return Available() == 0; }
    // Copies count bytes, crossing into the chain and, when allowed, into the
    // next record of the drawing's id; RecordReadError when the data ends first.
    void Read(std::uint8_t* buffer, std::size_t count, bool acrossRecords);
    // The next record of the drawing's id from the loader, its prefix skipped;
    // FileInvalid for a record of another id.
    void NextRecord();
    // Reading goes on at the first byte of a record that followed client data.
    void ContinueWith(std::unique_ptr<TxBaseRecord> record);
    TBaseRecordLoader* Loader() const { return FLoader; }
    std::int32_t RecordId() const { return FRecordId; }

private:
    void SkipPrefix();

    std::unique_ptr<TxBaseRecord> FRecord;
    const TxBaseRecord* FLink = nullptr;
    std::int64_t FPosition = 0;
    TBaseRecordLoader* FLoader;
    std::int32_t FRecordId;
    std::int32_t FPrefixLength;
};

// Reads records into the container until it is complete or the current
// record's data is used up; the caller then attaches client data or moves the
// cursor to the next drawing record.
void LoadEscherContainer(TEscherContainerRecord& container, TEscherRecordCursor& cursor, TEscherDwgCache* dwgCache,
                         TEscherDwgGroupCache* dwgGroupCache, TBaseRecordLoader* loader, bool isChartDrawing,
                         bool isHeaderFooterDrawing);
// Reads the next chunk of an atom's body from the current record.
void LoadEscherRecordData(TEscherRecord& record, TEscherRecordCursor& cursor, TBaseRecordLoader* loader);
// A new record of the class its header asks for.
std::unique_ptr<TEscherRecord> CreateEscherRecord(const TEscherRecordHeader& header, TEscherContainerRecord* parent,
                                                  TEscherDwgCache* dwgCache, TEscherDwgGroupCache* dwgGroupCache,
                                                  bool isHeaderFooterDrawing);

} // namespace sorvelin::engine
