#pragma once
// Writing zip archives one entry after another into a seekable stream. Each
// entry's CRC and sizes are patched into its local header when it is finished,
// so no data descriptors are written. Names are UTF-8 (flag bit 11).
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/Stream.h"
#include "engine/xlsx/ZippyReader.h"

namespace sorvelin::engine {

// Raw deflate into the target while counting the uncompressed bytes and their
// CRC-32. Its size is the compressed bytes produced so far.
struct TDeflateBatch;

class TXCompressStream : public TStream {
public:
    TXCompressStream(TStream& target, int level);
    ~TXCompressStream() override;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    // Only the current position may be asked for.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t GetSize() override { return FCompressed; }

    // Writes the final block; no writes may follow.
    void Finish();
    std::uint32_t Crc32() const { return FCrc32; }
    std::int64_t UncompressedCount() const { return FUncompressed; }

private:
    struct TState;
    void Deflate(int flush);
    void DeflateBlocks(std::size_t length, bool last);
    void FinishBatches(std::size_t keep);
    void WriteBatch(TDeflateBatch& batch);

    TStream& FTarget;
    std::unique_ptr<TState> FState;
    std::uint32_t FCrc32 = 0;
    std::int64_t FUncompressed = 0;
    std::int64_t FCompressed = 0;
    bool FFinished = false;
};

class TZippyWriter {
public:
    TZippyWriter();
    // Releases what is open without writing: an archive that was not closed
    // with Close stays incomplete.
    ~TZippyWriter();
    TZippyWriter(const TZippyWriter&) = delete;
    TZippyWriter& operator=(const TZippyWriter&) = delete;

    // Starts an archive at the stream's current position.
    void Open(TStream& stream);
    void Open(std::unique_ptr<TStream> stream);

    // Finishes the current entry and starts one; method -1 picks it by name
    // (ZipMethodForName). The stream belongs to the writer and lives until the
    // next entry or Close.
    TStream& NewEntry(std::u16string_view name, int method, TDateTime dateTime);
    // As NewEntry, dated 1 January 1980 00:00:00 (DOS date 0x0021, time 0).
    TStream& NewEntryNow(std::u16string_view name, int method);
    void FinishEntry();
    // Finishes the entry, writes the central directory and the end record.
    void Close();

    const TZipFileList& Entries() const { return FList; }

private:
    struct TEntryState {
        TZipFileInfo* Info = nullptr;
        std::int64_t DataStart = 0;
        std::uint16_t DosDate = 0;
        std::uint16_t DosTime = 0;
    };
    void WriteHeader(const TZipFileInfo& info, std::uint16_t dosDate, std::uint16_t dosTime, bool central);

    TZipFileList FList;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> FDosStamps; // per entry: date, time
    TStream* FStream = nullptr;
    std::unique_ptr<TStream> FOwnedStream;
    std::unique_ptr<TStoredStream> FStored;
    std::unique_ptr<TXCompressStream> FCompress;
    TEntryState FCurrent;
};

// 0 (stored) for folders and already-compressed kinds (".png", ".jpg",
// ".jpeg", ".xlsx", ".xlsm", ".xlsb", ".xltx", ".xltm", ".7z", ".rar",
// ".zip", any case), else 8 (deflated).
int ZipMethodForName(std::u16string_view name);

// DOS date and time words; a year outside 1980..2107 gives 0 and 0.
void DateTimeToDos(TDateTime dateTime, std::uint16_t& dosDate, std::uint16_t& dosTime);

} // namespace sorvelin::engine
