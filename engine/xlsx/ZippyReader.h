#pragma once
// Reading zip archives: the central directory of a single-disk archive and a
// read stream per entry, stored or deflated. Several entry streams may be
// open at once on one source: each puts the source back where it left off
// before it reads. Zip64 sizes and offsets are read; no encryption. Every
// entry read whole is checked against its CRC-32.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/DateTimeUtils.h"
#include "engine/foundation/Stream.h"
#include "engine/foundation/StringComparers.h"

namespace sorvelin::engine {

class TZipFileInfo {
public:
    // Decoded, with every "\" turned into "/".
    std::u16string FileName;
    // 0 stored, 8 deflated; others are listed but cannot be opened.
    std::uint16_t CompressionMethod = 0;
    std::int64_t LocalHeaderOffset = 0;
    TDateTime DateTime = 0;
    // Checked when the entry has been read whole.
    std::uint32_t Crc32 = 0;
    // Zip64 archives give sizes past 32 bits.
    std::uint64_t CompressedSize = 0;
    std::uint64_t UncompressedSize = 0;
};

// Entries in directory order with a name index. Of two entries with one name
// both are listed and the index keeps the later.
class TZipFileList {
public:
    explicit TZipFileList(bool ignoreCase);

    void Add(std::unique_ptr<TZipFileInfo> info);
    void Clear();
    // The name as given.
    bool Contains(std::u16string_view name) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(FList.size()); }
    // "\" becomes "/" first; null when there is no such entry.
    TZipFileInfo* Find(std::u16string_view name) const;
    TZipFileInfo& Items(std::int32_t index) const;
    // "Invalid Index." when the list is empty.
    TZipFileInfo& Last() const;

private:
    std::vector<std::unique_ptr<TZipFileInfo>> FList;
    std::unordered_map<std::u16string, TZipFileInfo*, TStringComparerHash, TStringComparerEqual> FIndex;
};

// Called when an entry read from its first byte to its last does not match the CRC-32 its
// directory gives.
using TCrcMismatch = std::function<void()>;

// A window on the source stream for a stored entry; in write mode it passes
// bytes through to the target and counts them and their CRC-32. In read mode,
// with onMismatch given, the bytes read in order from the start are checked
// against expectedCrc once the last of them is read.
class TStoredStream : public TStream {
public:
    TStoredStream(TStream& source, std::int64_t size, bool writeMode);
    TStoredStream(TStream& source, std::int64_t size, std::uint32_t expectedCrc, TCrcMismatch onMismatch);

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t GetSize() override { return FSize; }

    std::uint32_t Crc32() const { return FCrc32; }

private:
    void CheckCrc();

    TStream& FSource;
    std::int64_t FStart;
    std::int64_t FPosition = 0;
    std::int64_t FSize;
    bool FWriteMode;
    std::uint32_t FCrc32 = 0;
    // Reading: how far the CRC runs (bytes read in order from the start).
    std::int64_t FCrcAt = 0;
    bool FCrcDone = false;
    std::uint32_t FExpectedCrc = 0;
    TCrcMismatch FOnMismatch;
};

// Raw inflate of one entry. It reads no further than the entry's compressed
// bytes and checks that the data end exactly at the declared size: damaged,
// short or overlong data raise an error instead of being cut off silently.
// A big entry is inflated on a worker thread ahead of the reads; the reads
// hand it the compressed bytes in pieces. With onMismatch given, the inflated
// bytes are checked against expectedCrc once the last of them is read.
class TXDecompressStream : public TStream {
public:
    TXDecompressStream(TStream& source, std::int64_t compressedSize, std::int64_t uncompressedSize,
                       std::uint32_t expectedCrc = 0, TCrcMismatch onMismatch = {});
    ~TXDecompressStream() override;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    // Forward seeks inflate and drop; backward seeks start over.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t GetSize() override { return FUncompressedSize; }

private:
    struct TState;
    void Restart();
    void Refill();
    void CheckEnd();
    void CheckCrc(const void* bytes, std::size_t count);
    void StartInflateAhead();
    void FeedInflateAhead();
    std::size_t ReadAhead(void* buffer, std::size_t count);

    TStream& FSource;
    std::int64_t FDataStart;
    std::int64_t FCompressedSize;
    std::int64_t FUncompressedSize;
    std::int64_t FConsumed = 0; // compressed bytes taken from the source
    std::int64_t FPosition = 0; // uncompressed bytes handed out
    bool FEnded = false;
    std::unique_ptr<TState> FState;
    std::uint32_t FCrc = 0;
    bool FCrcDone = false;
    std::uint32_t FExpectedCrc;
    TCrcMismatch FOnMismatch;
};

class TZippyReader {
public:
    explicit TZippyReader(bool ignoreCase);
    ~TZippyReader();
    TZippyReader(const TZippyReader&) = delete;
    TZippyReader& operator=(const TZippyReader&) = delete;

    // Reads the directory of an archive that must stay alive until Close.
    // "Invalid zip file." when there is no valid directory. The bound on what
    // the entries may inflate to together starts anew.
    void Open(TStream& stream);
    void Open(std::unique_ptr<TStream> stream);
    void Close();

    // The name as given ("\" is not replaced).
    bool HasEntry(std::u16string_view name) const;
    // "\" becomes "/"; a missing name raises DictionaryKeyNotFound.
    std::unique_ptr<TStream> OpenEntryByName(std::u16string_view name);
    // A stream at the entry's first data byte, owned by the caller and to be
    // freed before the reader closes. Every opening counts the entry's size
    // against the bound on the whole archive: the entries together may
    // inflate to 100 MB, beyond that to 100 times the archive's size; past it
    // the file is invalid. An entry whose CRC-32 does not match raises the
    // file-invalid error once read whole, or, when recovering, is taken as it
    // is and traced.
    std::unique_ptr<TStream> OpenEntry(const TZipFileInfo& info);

    const TZipFileList& Entries() const { return FList; }

    // Recovery mode: a damaged entry is read and traced as damaged, naming
    // fileName, instead of failing the file.
    void SetRecovering(bool recovering, std::u16string fileName = {});
    // The bytes all entries opened so far were counted for.
    std::uint64_t InflatedTotal() const { return FInflatedTotal; }
    // What may still be inflated (or decoded from what was inflated) within the archive's bound,
    // and the counting of bytes made from the entries, such as a picture's pixels.
    std::uint64_t InflateRoom() const;
    // The archive's size in bytes (0 when none is open).
    std::int64_t ArchiveSize() const { return FStream ? FStream->GetSize() : 0; }
    void CountMade(std::uint64_t bytes);

private:
    void ReadDirectory();
    void ReadZip64End(std::int64_t endRecord, std::uint64_t& entryCount, std::int64_t& directoryOffset,
                      std::int64_t& limit);

    void CrcMismatch(const std::u16string& entryName) const;

    TZipFileList FList;
    TStream* FStream = nullptr;
    std::unique_ptr<TStream> FOwnedStream;
    std::uint64_t FInflatedTotal = 0;
    bool FRecovering = false;
    std::u16string FFileName;
};

// The date-time of DOS date and time words, out-of-range fields clamped.
TDateTime DosDateTimeToDateTime(std::uint16_t dosDate, std::uint16_t dosTime);
// Entry-name bytes of code page 437 as text.
std::u16string CodePage437ToUtf16(const std::uint8_t* bytes, std::size_t count);

} // namespace sorvelin::engine
