#pragma once
// OLE2 compound files: a small file system of sectors inside one file, with an
// allocation table (FAT), a directory tree and streams. Every xls workbook of
// BIFF5 or later lives in one. TOle2File reads streams by name or path, and
// rewrites a kept compound file with one stream replaced (the record output
// interface fills it) or with streams deleted.
//
// Damaged files: every sector number, link, count and size read from the file
// is checked before use. Chains that loop or that two links enter, sectors past
// the end of the file, DIFAT loops and directory cycles raise FileInvalid;
// links outside a table raise "Index out of bounds". Work and memory are bounded
// by the size of the file.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/DataStream.h"

namespace sorvelin::engine {

class TStream;
class TBufferedReadStream;
class TBufferedWriteStream;
class TEncryptionData;

// Special sector numbers.
inline constexpr std::uint32_t FREESECT = 0xFFFFFFFF; // free; in a directory link: no entry
inline constexpr std::uint32_t ENDOFCHAIN = 0xFFFFFFFE;
inline constexpr std::uint32_t FATSECT = 0xFFFFFFFD;
inline constexpr std::uint32_t DIFSECT = 0xFFFFFFFC;

// Directory entry types.
inline constexpr std::uint8_t Ole2EntryFree = 0;
inline constexpr std::uint8_t Ole2EntryStorage = 1;
inline constexpr std::uint8_t Ole2EntryStream = 2;
inline constexpr std::uint8_t Ole2EntryRoot = 5;

// The first 76 bytes of the header, read and written in place, and the sizes taken from them.
class TOle2Header {
public:
    static constexpr std::int32_t Length = 76;
    static constexpr std::int32_t HeaderDifatSlots = 109;
    static constexpr std::array<std::uint8_t, 8> Signature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

    std::array<std::uint8_t, Length> Data{};
    // Stream position of the first header byte; sector positions count from it.
    std::int64_t StartPos = 0;
    std::int32_t SectorShift = 9;
    std::int32_t SectorSize = 512;
    std::int32_t MiniSectorShift = 6;
    std::int32_t MiniSectorSize = 64;
    std::uint32_t MiniStreamCutoff = 4096;
    bool IsNotOle2 = false;

    std::uint16_t GetWord(std::int32_t offset) const;
    std::uint32_t GetCardinal(std::int32_t offset) const;
    void SetCardinal(std::int32_t offset, std::uint32_t value);

    std::uint32_t NumDirSectors() const { return GetCardinal(40); }
    void SetNumDirSectors(std::uint32_t v) { SetCardinal(40, v); }
    std::uint32_t NumFatSectors() const { return GetCardinal(44); }
    void SetNumFatSectors(std::uint32_t v) { SetCardinal(44, v); }
    std::uint32_t FirstDirSector() const { return GetCardinal(48); }
    void SetFirstDirSector(std::uint32_t v) { SetCardinal(48, v); }
    std::uint32_t FirstMiniFatSector() const { return GetCardinal(60); }
    void SetFirstMiniFatSector(std::uint32_t v) { SetCardinal(60, v); }
    std::uint32_t NumMiniFatSectors() const { return GetCardinal(64); }
    void SetNumMiniFatSectors(std::uint32_t v) { SetCardinal(64, v); }
    std::uint32_t FirstDifatSector() const { return GetCardinal(68); }
    void SetFirstDifatSector(std::uint32_t v) { SetCardinal(68, v); }
    std::uint32_t NumDifatSectors() const { return GetCardinal(72); }
    void SetNumDifatSectors(std::uint32_t v) { SetCardinal(72, v); }

    // The header takes a whole sector (512 bytes, or 4096 in files with 4096-byte
    // sectors); sector n follows it at StartPos + (n + 1) * SectorSize.
    std::int64_t SectorPosition(std::uint32_t sector) const;
    std::int32_t EntriesPerSector() const { return SectorSize / 4; }
    std::int32_t DirEntriesPerSector() const { return SectorSize / 128; }
};

// The FAT or the MiniFAT: one link per sector, and the links found bad while
// loading (a second link into a sector, a link to itself or outside the table).
class TOle2LinkTable {
public:
    std::vector<std::uint32_t> Links;
    std::vector<bool> BadLinks; // indexed like Links; empty when none is bad

    std::size_t Count() const { return Links.size(); }
    // The successor of sector s: FileInvalid when the link is bad.
    std::uint32_t Next(std::uint32_t s) const;
    // Links[s], "Index out of bounds" outside the table.
    std::uint32_t At(std::uint32_t s) const;
};

class TOle2FAT : public TOle2LinkTable {
public:
    // The sector reached after k steps from a chain start, without the bad-link
    // test. A later walk along the same chain goes on from the last one.
    std::uint32_t Walk(std::uint32_t start, std::int64_t steps, std::int64_t maxSteps);

private:
    std::int64_t FCacheStart = -1;
    std::int64_t FCacheSteps = -1;
    std::int64_t FCacheSector = -1;
};

using TOle2MiniFAT = TOle2LinkTable;

// One raw 128-byte directory entry.
class TOle2Directory {
public:
    static constexpr std::int32_t Length = 128;
    std::array<std::uint8_t, Length> Data{};
    // The stream size readers use and writers grow.
    std::int64_t StreamSize = 0;

    TOle2Directory() = default;
    explicit TOle2Directory(std::span<const std::uint8_t> raw);

    std::u16string Name() const;
    std::uint8_t EntryType() const { return Data[66]; }
    std::uint8_t Color() const { return Data[67]; }
    void SetColor(std::uint8_t c) { Data[67] = c; }
    // At most 31 characters; the terminator and the length field follow.
    void SetName(std::u16string_view name);
    std::uint32_t LeftSibling() const { return Card(68); }
    std::uint32_t RightSibling() const { return Card(72); }
    std::uint32_t Child() const { return Card(76); }
    void SetLinks(std::int32_t left, std::int32_t right, std::int32_t child);
    std::uint32_t StartSector() const { return Card(116); }
    void SetStartSector(std::uint32_t s) { SetCard(116, s); }
    // Writes the low 32 bits and clears the high half.
    void SetSize(std::int64_t size);
    // Zero, with all three links empty.
    static TOle2Directory FreeEntry();

private:
    std::uint32_t Card(std::int32_t offset) const;
    void SetCard(std::int32_t offset, std::uint32_t value);
};

// A decoded directory entry; links are entry numbers, negative for none.
struct TOneDirEntry {
    std::u16string Name;
    std::int32_t LeftSibling = -1;
    std::int32_t RightSibling = -1;
    std::int32_t Child = -1;
    bool Deleted = false;
    std::uint8_t Color = 0;
    std::uint8_t EntryType = 0;
    std::unique_ptr<TOle2Directory> Raw;
};

// The directory in entry order; an entry number outside it raises "Index out of bounds".
class TDirEntryList {
public:
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    TOneDirEntry& operator[](std::int32_t index);
    void Add(TOneDirEntry entry) { FItems.push_back(std::move(entry)); }

private:
    std::vector<TOneDirEntry> FItems;
};

class TOle2File final : public IDataStream {
public:
    // Opens a compound file that begins at the stream's current position. Quiet:
    // a stream that is no compound file gives an object with IsNotOle2 set and
    // the stream back where it was; otherwise that raises StorageNotXls.
    static std::unique_ptr<TOle2File> CreateFromStream(TStream& stream, bool quiet);
    static std::unique_ptr<TOle2File> Create(TStream& stream) { return CreateFromStream(stream, false); }
    // A writer's output is complete only after FinishWrite; the destructor does not finish it.
    ~TOle2File() override;

    bool IsNotOle2() const { return FHeader.IsNotOle2; }
    const TOle2Header& Header() const { return FHeader; }

    // ---- reading ----
    // A name beginning with NUL is a path (NUL, root name, NUL, storage ... NUL, stream);
    // any other name is looked up in the whole directory, first in entry order.
    // Names compare ignoring case. Not found: quiet returns false, else FileNotXls.
    bool SelectStreamEx(std::u16string_view name, bool quiet);
    void SelectStream(std::u16string_view name) { SelectStreamEx(name, false); }
    // Copies count bytes at the read position and advances; a null buffer skips them.
    void Read(void* buffer, std::int64_t count);
    // The count bytes at the read position where they lie in one piece in memory,
    // advancing past them; null, with the position unchanged, when they do not
    // (then Read them). Valid until the next read.
    const std::uint8_t* ReadInPlace(std::int64_t count);
    // The bytes of the selected stream held in memory from the read position
    // on (empty when none are); valid until the next read. HoldFromPosition
    // reads ahead from the position first.
    std::span<const std::uint8_t> HeldBytes() const {
        if (FPosition < FChunkStart || FPosition >= FChunkStart + FChunkLength) return {};
        return {FChunk.get() + (FPosition - FChunkStart),
                static_cast<std::size_t>(FChunkStart + FChunkLength - FPosition)};
    }
    std::span<const std::uint8_t> HoldFromPosition();
    // Moves the read position on over count bytes of the held ones.
    void SkipHeld(std::int64_t count) { FPosition += count; }
    std::int64_t ReadPosition() const { return FPosition; }
    void Seek(std::int64_t position);
    // Forward only.
    void SkipTo(std::int64_t position);
    // Size of the selected stream; 0 when nothing, or no stream, is selected.
    std::int64_t Size() const;
    bool NextEof(std::int64_t count) const;
    // Every stream as a path SelectStreamEx accepts.
    std::vector<std::u16string> GetStreamPaths();
    // Every storage below the root as such a path, with the class id its entry holds.
    std::vector<std::pair<std::u16string, std::array<std::uint8_t, 16>>> GetStorageClassIds();

    // ---- writing ----
    // Turns this reader into the writer of a new compound file at the output's
    // position: every stream and storage is copied except those named in
    // deleteNames (case-sensitive, with everything below them), and streamName,
    // a direct child of the root, is left empty to be filled through IDataStream.
    // When writeAs is given, the written stream takes that name instead (an older
    // stream of that name goes); the root's tree is relinked by the new name.
    // The output must outlive this object; a failure here leaves it a reader.
    void PrepareForWrite(TStream& output, std::u16string_view streamName,
                         std::span<const std::u16string> deleteNames = {}, std::u16string_view writeAs = {});
    // Pads the written stream and writes its directory entry, the header, the DIFAT and the FAT.
    void FinishWrite();
    // Overwrites bytes of the selected stream at the read position in the stream
    // the file was opened on; the position does not move.
    void PatchInPlace(std::span<const std::uint8_t> bytes);
    // Writes the storage named by path, below a copy of the root entry, as a
    // compound file of its own at the output's position. Nothing when the path is not found.
    void ExtractStorage(std::u16string_view path, TStream& output);

    static std::int32_t CompareEntryNames(std::u16string_view a, std::u16string_view b);

    // ---- IDataStream (after PrepareForWrite) ----
    void WriteHeader(std::uint16_t id, std::uint16_t size) override;
    void WriteRow(std::int32_t row) override;
    void WriteCol(std::int32_t col) override;
    void WriteColByte(std::int32_t col) override;
    void WriteByte(std::uint8_t value) override;
    void WriteWord(std::uint16_t value) override;
    void WriteCardinal(std::uint32_t value) override;
    void WriteInt(std::int32_t value) override;
    void WriteMem(const void* data, std::int32_t count) override;
    void Write(std::span<const std::uint8_t> data, std::int32_t count) override;
    void WriteFrom(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override;
    void WriteRaw(std::span<const std::uint8_t> data, std::int32_t count) override;
    void WriteRawFrom(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override;
    // While writing: the bytes written to the stream so far; while reading: the read position.
    std::int64_t Position() override;
    std::u16string FileName() override;
    TEncryptionData& Encryption() override;

private:
    struct TPiece;
    class TSectorBuffer;

    explicit TOle2File(TStream& stream);

    void Open(bool quiet);
    void DoPrepareForWrite(TStream& output, std::u16string_view streamName, std::span<const std::u16string> deleteNames,
                           std::u16string_view writeAs);
    void DoExtractStorage(std::u16string_view path, TStream& output);
    void LoadFat();
    void LoadMiniFat();
    void ReadSector(std::uint32_t sector, std::uint8_t* target);
    std::uint8_t* LoadSector(std::uint32_t sector);
    // Fills the chunk with the selected (not mini) stream from position on;
    // false when nothing could be held.
    bool FillChunk(std::int64_t position);
    void DropChunk() { FChunkLength = 0; }
    std::int64_t MaxChainSteps() const { return FFileSectors + 1; }
    void CheckStreamFits(const TOle2Directory& entry) const;
    bool IsMiniStream(const TOle2Directory& entry) const;
    template <class F> void ForEachPiece(const TOle2Directory& entry, std::int64_t position, std::int64_t count, F f);

    TDirEntryList DecodeDirectory();
    std::unique_ptr<TOle2Directory> FindByName(std::u16string_view name);
    std::int32_t FindByPath(TDirEntryList& list, std::u16string_view path);
    std::int32_t FindRootChild(TDirEntryList& list, std::u16string_view name);
    // Deletes the entries of those names, and the one numbered entry, with everything below them.
    void DeleteStreams(TDirEntryList& list, std::span<const std::u16string> names, bool& recolor,
                       std::int32_t entry = -1);
    static std::int32_t UnlinkEntry(TDirEntryList& list, std::int32_t index);
    static void RenameRootChild(TDirEntryList& list, std::int32_t index, std::u16string_view name);

    void RequireWriter();
    void RequireReader(std::u16string_view name = {});
    void Emit(const void* data, std::size_t count);
    void OutWrite(const void* data, std::size_t count);
    void OutSeek(std::int64_t position);
    std::int64_t OutSectorPosition(std::uint32_t sector) const {
        return FOutStart + (static_cast<std::int64_t>(sector) + 1) * FHeader.SectorSize;
    }
    void CopyChain(TOle2Directory& entry, std::vector<std::uint32_t>& newFat);
    void CalcFatSectorCounts(TOle2Header& header, std::int64_t entries, std::uint32_t firstDifat, std::uint32_t& p,
                             std::uint32_t& q) const;
    void WriteDifatAndFat(TOle2Header& header, std::vector<std::uint32_t> fat, std::uint32_t d, std::uint32_t p,
                          std::uint32_t q);
    void WriteHeaderAt(const TOle2Header& header, std::uint32_t firstFat, std::uint32_t q);

    TStream& FCallerStream;
    std::unique_ptr<TBufferedReadStream> FReader;
    TOle2Header FHeader;
    TOle2FAT FFat;
    TOle2MiniFAT FMiniFat;
    std::unique_ptr<TSectorBuffer> FSectorBuffer;
    std::unique_ptr<TOle2Directory> FRoot;
    std::unique_ptr<TEncryptionData> FEncryption;
    std::unique_ptr<TOle2Directory> FSelected;
    std::int64_t FPosition = 0;
    // A stretch of the selected stream read at once (runs of consecutive
    // sectors in one read each): its stream position and length, 0 when empty.
    std::unique_ptr<std::uint8_t[]> FChunk;
    std::int64_t FChunkCapacity = 0;
    std::int64_t FChunkStart = 0;
    std::int64_t FChunkLength = 0;
    // Whole sectors the file can hold after its header; bounds every chain walk.
    std::int64_t FFileSectors = 0;

    // Writing.
    bool FWriting = false;
    bool FFinished = false;
    TStream* FOutput = nullptr;
    std::unique_ptr<TBufferedWriteStream> FWriter;
    std::int64_t FOutStart = 0;
    std::int64_t FOutPos = 0;
    std::vector<std::uint32_t> FNewFat;
    std::int64_t FSelectedEntryPos = -1;
    std::uint32_t FSelectedStart = ENDOFCHAIN;
};

} // namespace sorvelin::engine
