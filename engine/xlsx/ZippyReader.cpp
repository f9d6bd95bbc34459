#include "engine/xlsx/ZippyReader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DevuRerErrorInfo.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Utf16.h"
#include "platform/BoundedPipe.h"

namespace sorvelin::engine {

namespace {

constexpr std::uint32_t EndRecordSignature = 0x06054B50;
constexpr std::uint32_t CentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t LocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t Zip64EndSignature = 0x06064B50;
constexpr std::uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr std::uint16_t Zip64ExtraId = 0x0001;
constexpr std::int64_t EndRecordSize = 22;
constexpr std::int64_t MaxCommentLength = 65535;
constexpr std::int64_t SearchBlock = 1024;
constexpr std::size_t InflateBufferSize = 32768;

constexpr std::uint16_t CodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The zip64 extra field holds, in this order, each of the sizes and the offset whose 32-bit field
// reads all ones. A field too short for what it must hold leaves the 32-bit values.
void ApplyZip64Extra(const std::vector<std::uint8_t>& extra, TZipFileInfo& info) {
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const std::uint16_t id = BytesToUInt16(extra, at);
        const std::size_t length = BytesToUInt16(extra, at + 2);
        at += 4;
        if (length > extra.size() - at) return;
        if (id == Zip64ExtraId) {
            TByteReader field64(std::span<const std::uint8_t>(extra).subspan(at, length));
            const auto take = [&](auto& field) {
                if (field != 0xFFFFFFFF || field64.Remaining() < 8) return;
                field = static_cast<std::remove_reference_t<decltype(field)>>(field64.UInt64());
            };
            take(info.UncompressedSize);
            take(info.CompressedSize);
            take(info.LocalHeaderOffset);
            return;
        }
        at += length;
    }
}

void ReplaceBackslashes(std::u16string& name) {
    std::replace(name.begin(), name.end(), u'\\', u'/');
}

std::u16string WithForwardSlashes(std::u16string_view name) {
    std::u16string result(name);
    ReplaceBackslashes(result);
    return result;
}

} // namespace

std::u16string CodePage437ToUtf16(const std::uint8_t* bytes, std::size_t count) {
    std::u16string result(count, u'\0');
    for (std::size_t i = 0; i < count; ++i)
        result[i] =
            bytes[i] < 0x80 ? static_cast<char16_t>(bytes[i]) : static_cast<char16_t>(CodePage437High[bytes[i] - 0x80]);
    return result;
}

TDateTime DosDateTimeToDateTime(std::uint16_t dosDate, std::uint16_t dosTime) {
    const int year = 1980 + (dosDate >> 9);
    int month = (dosDate >> 5) & 0x0F;
    if (month == 0) month = 1;
    if (month > 12) month = 12;
    int day = dosDate & 0x1F;
    if (day == 0) day = 1;
    // An impossible day (31 April) is taken as the month's last.
    day = std::min(day, DaysInMonth(year, month));
    int hour = dosTime >> 11;
    if (dosTime >= 0xC000) hour = 23;
    int minute = (dosTime >> 5) & 0x3F;
    if (minute >= 60) minute = 59;
    const int halfSeconds = dosTime & 0x1F;
    const int second = halfSeconds >= 30 ? 59 : 2 * halfSeconds;
    TDateTime date = 0;
    TDateTime time = 0;
    TryEncodeDate(year, month, day, date);
    TryEncodeTime(hour, minute, second, 0, time);
    return ComposeDateTime(date, time);
}

// ---- TZipFileList ----

TZipFileList::TZipFileList(bool ignoreCase)
    : FIndex(16, TStringComparerHash{ignoreCase ? &GetOrdinalComparer() : &GetStringComparer()},
             TStringComparerEqual{ignoreCase ? &GetOrdinalComparer() : &GetStringComparer()}) {}

void TZipFileList::Add(std::unique_ptr<TZipFileInfo> info) {
    TZipFileInfo* raw = info.get();
    FList.push_back(std::move(info));
    FIndex.insert_or_assign(raw->FileName, raw);
}

void TZipFileList::Clear() {
    FIndex.clear();
    FList.clear();
}

bool TZipFileList::Contains(std::u16string_view name) const {
    return FIndex.find(name) != FIndex.end();
}

TZipFileInfo* TZipFileList::Find(std::u16string_view name) const {
    const auto it = FIndex.find(WithForwardSlashes(name));
    return it == FIndex.end() ? nullptr : it->second;
}

TZipFileInfo& TZipFileList::Items(std::int32_t index) const {
    if (index < 0 || index >= Count()) Raise(TEngineError::ContainerIndexInvalid);
    return *FList[static_cast<std::size_t>(index)];
}

TZipFileInfo& TZipFileList::Last() const {
    if (FList.empty()) Raise(TEngineError::ContainerIndexInvalid);
    return *FList.back();
}

// ---- TStoredStream ----

TStoredStream::TStoredStream(TStream& source, std::int64_t size, bool writeMode)
    : FSource(source), FStart(source.GetPosition()), FSize(size), FWriteMode(writeMode) {}

TStoredStream::TStoredStream(TStream& source, std::int64_t size, std::uint32_t expectedCrc, TCrcMismatch onMismatch)
    : FSource(source), FStart(source.GetPosition()), FSize(size), FWriteMode(false), FExpectedCrc(expectedCrc),
      FOnMismatch(std::move(onMismatch)) {}

std::size_t TStoredStream::Read(void* buffer, std::size_t count) {
    if (FWriteMode) Raise(TEngineError::ContainerCompressionStreamRead);
    const std::int64_t left = FSize - FPosition;
    if (left <= 0 || count == 0) {
        if (left <= 0) CheckCrc(); // an empty entry
        return 0;
    }
    // Another entry stream may have moved the shared source.
    if (FSource.GetPosition() != FStart + FPosition) FSource.Seek(FStart + FPosition, TSeekOrigin::Beginning);
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(count)));
    const std::size_t got = FSource.Read(buffer, want);
    // Only bytes read in order from the start make the CRC; after a skip the entry is not checked.
    if (FOnMismatch && FCrcAt == FPosition && got > 0) {
        FCrc32 = static_cast<std::uint32_t>(crc32_z(FCrc32, static_cast<const Bytef*>(buffer), got));
        FCrcAt += static_cast<std::int64_t>(got);
    }
    FPosition += static_cast<std::int64_t>(got);
    CheckCrc();
    return got;
}

void TStoredStream::CheckCrc() {
    if (!FOnMismatch || FCrcDone || FCrcAt != FSize) return;
    FCrcDone = true;
    if (FCrc32 != FExpectedCrc) FOnMismatch();
}

std::size_t TStoredStream::Write(const void* buffer, std::size_t count) {
    if (count == 0) return 0;
    FSource.WriteBuffer(buffer, count);
    FCrc32 =
        static_cast<std::uint32_t>(crc32_z(FCrc32, static_cast<const Bytef*>(buffer), static_cast<z_size_t>(count)));
    FPosition += static_cast<std::int64_t>(count);
    FSize = std::max(FSize, FPosition);
    return count;
}

std::int64_t TStoredStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t target = offset;
    if (origin == TSeekOrigin::Current)
        target = FPosition + offset;
    else if (origin == TSeekOrigin::End)
        target = FSize + offset;
    if (target == FPosition) return FPosition;
    if (FWriteMode) Raise(TEngineError::ContainerCompressionStreamSeek);
    if (target < 0 || target > FSize) Raise(TEngineError::ContainerReadPastEnd);
    FSource.Seek(FStart + target, TSeekOrigin::Beginning);
    FPosition = target;
    return FPosition;
}

// ---- TXDecompressStream ----

namespace {

// Entries inflating to at least this many bytes (a big sheet) are inflated on a
// worker thread ahead of the reader, in chunks of InflateChunkSize, at most
// InflateChunksAhead of them waiting (the reader, which parses them, is the slower: a
// few milliseconds of its reading smooth the hand-over).
constexpr std::int64_t InflateAheadSize = 4 << 20;
constexpr std::size_t InflateChunkSize = 64u << 10;
constexpr std::size_t InflateChunksAhead = 8;

} // namespace

// The worker's side: the entry's compressed bytes, handed over in pieces by
// the reader (which alone reads the shared source), inflated in chunks with
// the same checks as the reader's own inflation (damaged, short or overlong
// data), their CRC taken on the way; the reader raises when it needs bytes
// past the damage.
struct TInflateAhead {
    using TBytes = std::vector<std::uint8_t>;
    // Compressed pieces to the worker, two at most waiting; inflated chunks back to the reader.
    platform::TBoundedPipe<TBytes> Input{2};
    platform::TBoundedPipe<TBytes> Output{InflateChunksAhead};
    std::int64_t OutputSize = 0;
    bool WithCrc = false;
    // Set by the worker before it closes Output, read by the reader once it found it closed.
    bool Failed = false;      // the data are damaged after the chunks put
    std::exception_ptr Error; // what stopped the worker other than damaged data, for the reader to raise
    std::uint32_t Crc = 0;    // of every byte inflated, once the data ended well
    std::thread Worker;
    // The reader's chunk and how much of it is used.
    std::unique_ptr<TBytes> Current;
    std::size_t Used = 0;
    bool InputClosed = false; // the reader put the entry's last piece

    void Start() {
        Worker = std::thread([this] { Run(); });
    }

    ~TInflateAhead() {
        Output.Cancel();
        Input.Close();
        if (Worker.joinable()) Worker.join();
    }

    void Run() {
        bool failed = false;
        std::exception_ptr error;
        // A thread lets nothing escape: what stops it goes to the reader, which raises it.
        try {
            failed = !Inflate();
        } catch (...) {
            failed = true;
            error = std::current_exception();
        }
        Failed = failed;
        Error = error;
        Output.Close();
    }

    // False when the data are damaged (the chunks before the damage are put).
    bool Inflate() {
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
        struct TEnd {
            z_stream& Z;
            ~TEnd() { inflateEnd(&Z); }
        } end{z};
        std::unique_ptr<TBytes> piece;
        // The next compressed piece into z; false when there is none and no more will come. The
        // reader, which may be waiting for a chunk, is woken to read it.
        const auto nextInput = [&] {
            if (piece) Input.GiveBack(std::move(piece));
            Output.Wake();
            piece = Input.Next();
            if (!piece) return false;
            z.next_in = piece->data();
            z.avail_in = static_cast<uInt>(piece->size());
            return true;
        };
        std::uint32_t crc = 0;
        std::int64_t produced = 0;
        bool ended = false;
        while (produced < OutputSize) {
            std::unique_ptr<TBytes> chunk = Output.Empty();
            if (!chunk) return true; // the reader is gone
            chunk->resize(static_cast<std::size_t>(std::min<std::int64_t>(InflateChunkSize, OutputSize - produced)));
            z.next_out = chunk->data();
            z.avail_out = static_cast<uInt>(chunk->size());
            bool damaged = false;
            while (z.avail_out > 0 && !damaged) {
                if (z.avail_in == 0) nextInput();
                // Data ending before the declared size, or not inflating, are damage.
                const int ret = ended ? Z_DATA_ERROR : inflate(&z, Z_NO_FLUSH);
                if (ret == Z_STREAM_END)
                    ended = true;
                else if (ret != Z_OK)
                    damaged = true;
            }
            chunk->resize(chunk->size() - z.avail_out);
            produced += static_cast<std::int64_t>(chunk->size());
            if (WithCrc) crc = static_cast<std::uint32_t>(crc32_z(crc, chunk->data(), chunk->size()));
            if (!chunk->empty()) Output.Put(std::move(chunk));
            if (damaged) return false;
        }
        // At the declared size the deflate data must end, with nothing more to give.
        std::uint8_t scratch = 0;
        while (!ended) {
            if (z.avail_in == 0) nextInput();
            z.next_out = &scratch;
            z.avail_out = 1;
            const int ret = inflate(&z, Z_NO_FLUSH);
            if (z.avail_out == 0) return false;
            if (ret == Z_STREAM_END)
                ended = true;
            else if (ret != Z_OK)
                return false;
        }
        Crc = crc;
        return true;
    }

    // The next chunk; null once the worker has ended. feed() hands the worker more compressed
    // bytes when it asks.
    template <class F> std::unique_ptr<TBytes> NextChunk(F&& feed) {
        for (;;) {
            bool woken = false;
            std::unique_ptr<TBytes> chunk = Output.Next(woken);
            if (chunk || !woken) return chunk;
            feed();
        }
    }

    // The next `count` bytes; false, with some of them taken, when the data are
    // damaged before.
    template <class F> bool Take(std::uint8_t* out, std::size_t count, F&& feed) {
        while (count > 0) {
            if (!Current || Used == Current->size()) {
                if (Current) Output.GiveBack(std::move(Current));
                Current = NextChunk(feed);
                Used = 0;
                if (!Current) {
                    if (Error) std::rethrow_exception(Error);
                    return false;
                }
            }
            const std::size_t n = std::min(count, Current->size() - Used);
            std::memcpy(out, Current->data() + Used, n);
            Used += n;
            out += n;
            count -= n;
        }
        return true;
    }

    // Whether the data end well at the declared size, once the worker knows.
    template <class F> bool EndsWell(F&& feed) {
        // The worker puts no chunk past the declared size.
        while (std::unique_ptr<TBytes> chunk = NextChunk(feed))
            Output.GiveBack(std::move(chunk));
        if (Error) std::rethrow_exception(Error);
        return !Failed;
    }
};

struct TXDecompressStream::TState {
    z_stream Z{};
    bool Initialized = false;
    // Only what Refill read into it is used: not cleared for each entry opened.
    std::array<std::uint8_t, InflateBufferSize> Input;
    std::unique_ptr<TInflateAhead> Ahead;

    ~TState() {
        Ahead.reset();
        if (Initialized) inflateEnd(&Z);
    }
};

TXDecompressStream::TXDecompressStream(TStream& source, std::int64_t compressedSize, std::int64_t uncompressedSize,
                                       std::uint32_t expectedCrc, TCrcMismatch onMismatch)
    : FSource(source), FDataStart(source.GetPosition()), FCompressedSize(compressedSize),
      FUncompressedSize(uncompressedSize), FExpectedCrc(expectedCrc), FOnMismatch(std::move(onMismatch)) {
    Restart();
}

TXDecompressStream::~TXDecompressStream() = default;

void TXDecompressStream::Restart() {
    FState = std::make_unique_for_overwrite<TState>();
    if (inflateInit2(&FState->Z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    FState->Initialized = true;
    FConsumed = 0;
    FPosition = 0;
    FEnded = false;
    FCrc = 0;
    FCrcDone = false;
}

// Adds the bytes just handed out (ending at FPosition) to the CRC; once the last byte is out and
// the data are known to end there, the CRC must be the directory's.
void TXDecompressStream::CheckCrc(const void* bytes, std::size_t count) {
    if (!FOnMismatch || FCrcDone) return;
    if (count > 0) FCrc = static_cast<std::uint32_t>(crc32_z(FCrc, static_cast<const Bytef*>(bytes), count));
    if (FPosition != FUncompressedSize) return;
    FCrcDone = true;
    if (FCrc != FExpectedCrc) FOnMismatch();
}

void TXDecompressStream::Refill() {
    const std::int64_t left = FCompressedSize - FConsumed;
    if (left <= 0) return;
    // Another entry stream may have moved the shared source.
    if (FSource.GetPosition() != FDataStart + FConsumed) FSource.Seek(FDataStart + FConsumed, TSeekOrigin::Beginning);
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, InflateBufferSize));
    const std::size_t got = FSource.Read(FState->Input.data(), want);
    if (got == 0) Raise(TEngineError::ContainerZipEntryDamaged); // the archive ends inside the entry
    FConsumed += static_cast<std::int64_t>(got);
    FState->Z.next_in = FState->Input.data();
    FState->Z.avail_in = static_cast<uInt>(got);
}

// At the declared size the deflate data must end, with nothing more to give.
void TXDecompressStream::CheckEnd() {
    z_stream& z = FState->Z;
    std::uint8_t scratch = 0;
    while (!FEnded) {
        if (z.avail_in == 0) Refill();
        z.next_out = &scratch;
        z.avail_out = 1;
        const int ret = inflate(&z, Z_NO_FLUSH);
        if (z.avail_out == 0) Raise(TEngineError::ContainerZipEntryDamaged); // more data than declared
        if (ret == Z_STREAM_END)
            FEnded = true;
        else if (ret != Z_OK)
            Raise(TEngineError::ContainerZipEntryDamaged);
    }
}

void TXDecompressStream::StartInflateAhead() {
    auto ahead = std::make_unique<TInflateAhead>();
    ahead->OutputSize = FUncompressedSize;
    // The worker takes the CRC as it inflates, off the reader's path.
    ahead->WithCrc = static_cast<bool>(FOnMismatch);
    ahead->Start();
    FState->Ahead = std::move(ahead);
    FeedInflateAhead();
}

// Reads compressed pieces for the worker while it has fewer than two waiting.
// An archive ending inside the entry ends the pieces early, which the inflation finds.
void TXDecompressStream::FeedInflateAhead() {
    TInflateAhead& ahead = *FState->Ahead;
    while (!ahead.InputClosed) {
        const std::int64_t left = FCompressedSize - FConsumed;
        if (left <= 0) {
            ahead.InputClosed = true;
            ahead.Input.Close();
            return;
        }
        std::unique_ptr<TInflateAhead::TBytes> piece = ahead.Input.TryEmpty();
        if (!piece) return;
        piece->resize(static_cast<std::size_t>(std::min<std::int64_t>(left, InflateChunkSize)));
        // Another entry stream may have moved the shared source.
        if (FSource.GetPosition() != FDataStart + FConsumed)
            FSource.Seek(FDataStart + FConsumed, TSeekOrigin::Beginning);
        std::size_t got = 0;
        while (got < piece->size()) {
            const std::size_t n = FSource.Read(piece->data() + got, piece->size() - got);
            if (n == 0) break;
            got += n;
        }
        FConsumed += static_cast<std::int64_t>(got);
        // A short read means the archive ends here: nothing more is read.
        if (got < piece->size()) FConsumed = FCompressedSize;
        piece->resize(got);
        if (got > 0)
            ahead.Input.Put(std::move(piece));
        else
            ahead.Input.GiveBack(std::move(piece));
    }
}

std::size_t TXDecompressStream::ReadAhead(void* buffer, std::size_t count) {
    TInflateAhead& ahead = *FState->Ahead;
    const auto feed = [this] { FeedInflateAhead(); };
    feed();
    const std::int64_t left = FUncompressedSize - FPosition;
    if (left <= 0) {
        if (!ahead.EndsWell(feed)) Raise(TEngineError::ContainerZipEntryDamaged);
        return 0;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(count)));
    if (!ahead.Take(static_cast<std::uint8_t*>(buffer), want, feed)) Raise(TEngineError::ContainerZipEntryDamaged);
    FPosition += static_cast<std::int64_t>(want);
    if (FPosition == FUncompressedSize) {
        if (!ahead.EndsWell(feed)) Raise(TEngineError::ContainerZipEntryDamaged);
        // Every byte was handed out in order: the worker's CRC is theirs.
        if (FOnMismatch && !FCrcDone) {
            FCrcDone = true;
            if (ahead.Crc != FExpectedCrc) FOnMismatch();
        }
    }
    return want;
}

std::size_t TXDecompressStream::Read(void* buffer, std::size_t count) {
    if (count == 0) return 0;
    if (!FState->Ahead && FPosition == 0 && FConsumed == 0 && FUncompressedSize >= InflateAheadSize)
        StartInflateAhead();
    if (FState->Ahead) return ReadAhead(buffer, count);
    const std::int64_t left = FUncompressedSize - FPosition;
    if (left <= 0) {
        CheckEnd();
        CheckCrc(nullptr, 0);
        return 0;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(count)));
    z_stream& z = FState->Z;
    z.next_out = static_cast<Bytef*>(buffer);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(want, std::numeric_limits<uInt>::max()));
    const uInt asked = z.avail_out;
    while (z.avail_out > 0) {
        if (FEnded) Raise(TEngineError::ContainerZipEntryDamaged); // the data end before the declared size
        if (z.avail_in == 0) Refill();
        const int ret = inflate(&z, Z_NO_FLUSH);
        if (ret == Z_STREAM_END)
            FEnded = true;
        else if (ret != Z_OK)
            Raise(TEngineError::ContainerZipEntryDamaged);
    }
    const std::size_t produced = asked - z.avail_out;
    FPosition += static_cast<std::int64_t>(produced);
    if (FPosition == FUncompressedSize) CheckEnd();
    CheckCrc(buffer, produced);
    return produced;
}

std::size_t TXDecompressStream::Write(const void*, std::size_t) {
    Raise(TEngineError::ContainerCompressionStreamRead);
}

std::int64_t TXDecompressStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t target = offset;
    if (origin == TSeekOrigin::Current)
        target = FPosition + offset;
    else if (origin == TSeekOrigin::End)
        target = FUncompressedSize + offset;
    if (target == FPosition) return FPosition;
    if (target < 0 || target > FUncompressedSize) Raise(TEngineError::ContainerReadPastEnd);
    if (target < FPosition) Restart();
    std::array<std::uint8_t, 4096> sink{};
    while (FPosition < target) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(target - FPosition, sink.size()));
        if (Read(sink.data(), n) == 0) Raise(TEngineError::ContainerZipEntryDamaged);
    }
    return FPosition;
}

// ---- TZippyReader ----

TZippyReader::TZippyReader(bool ignoreCase) : FList(ignoreCase) {}

TZippyReader::~TZippyReader() {
    Close();
}

void TZippyReader::Open(TStream& stream) {
    Close();
    FStream = &stream;
    ReadDirectory();
}

void TZippyReader::Open(std::unique_ptr<TStream> stream) {
    Close();
    FOwnedStream = std::move(stream);
    FStream = FOwnedStream.get();
    ReadDirectory();
}

void TZippyReader::Close() {
    FList.Clear();
    FStream = nullptr;
    FOwnedStream.reset();
    FInflatedTotal = 0;
}

void TZippyReader::SetRecovering(bool recovering, std::u16string fileName) {
    FRecovering = recovering;
    FFileName = std::move(fileName);
}

void TZippyReader::CrcMismatch(const std::u16string& entryName) const {
    if (!FRecovering) RaiseFileInvalid();
    if (!TraceOn()) return;
    const std::u16string part = u"/" + entryName;
    TraceError(std::make_unique<TXlsxDamagedPartError>(u"The part \"" + part + u"\" of the file \"" + FFileName +
                                                           u"\" is damaged: its CRC-32 does not match.",
                                                       FFileName, part));
}

void TZippyReader::ReadDirectory() {
    // Every offset and size below is 64-bit and zip64 records are read: an archive may be as large
    // as the stream.
    TStream& s = *FStream;
    const std::int64_t size = s.GetSize();
    if (size < 0) Raise(TEngineError::ContainerZipInvalid);

    // Backwards from the end, in overlapping blocks, for an end record whose
    // comment runs exactly to the end of the stream.
    std::array<std::uint8_t, SearchBlock> block{};
    std::int64_t found = -1;
    std::int64_t candidate = size - EndRecordSize;
    const std::int64_t lowest = std::max<std::int64_t>(0, size - EndRecordSize - MaxCommentLength);
    std::int64_t blockEnd = size;
    while (found < 0 && candidate >= lowest) {
        const std::int64_t blockStart = std::max<std::int64_t>(0, blockEnd - SearchBlock);
        if (blockEnd - blockStart < EndRecordSize) break;
        s.Seek(blockStart, TSeekOrigin::Beginning);
        s.ReadBuffer(block.data(), static_cast<std::size_t>(blockEnd - blockStart));
        std::int64_t p = std::min(candidate, blockEnd - EndRecordSize);
        for (; p >= blockStart && p >= lowest; --p) {
            const auto at = static_cast<std::size_t>(p - blockStart);
            if (BytesToUInt32(block, at) == EndRecordSignature &&
                BytesToUInt16(block, at + 20) == size - EndRecordSize - p) {
                found = p;
                break;
            }
        }
        candidate = p;
        blockEnd = blockStart + EndRecordSize - 1;
        if (blockStart == 0) break;
    }
    if (found < 0) Raise(TEngineError::ContainerZipInvalid);

    std::array<std::uint8_t, EndRecordSize> rec{};
    s.Seek(found, TSeekOrigin::Beginning);
    s.ReadBuffer(rec.data(), rec.size());
    std::uint64_t entryCount = BytesToUInt16(rec, 10);
    std::int64_t directoryOffset = BytesToUInt32(rec, 16);
    // Where the directory must end: the zip64 records sit between it and the end record.
    std::int64_t limit = found + EndRecordSize - 1;
    if (entryCount == 0xFFFF || directoryOffset == 0xFFFFFFFF) ReadZip64End(found, entryCount, directoryOffset, limit);
    if (directoryOffset >= limit) Raise(TEngineError::ContainerZipInvalid);

    s.Seek(directoryOffset, TSeekOrigin::Beginning);
    FList.Clear();
    std::int64_t pos = directoryOffset;
    std::uint8_t head[46];
    std::vector<std::uint8_t> name;
    std::vector<std::uint8_t> extra;
    // Every entry takes at least 46 bytes of the directory, so the count cannot run away.
    for (std::uint64_t i = 0; i < entryCount; ++i) {
        if (pos + 46 > limit) Raise(TEngineError::ContainerZipInvalid);
        s.ReadBuffer(head, 46);
        if (BytesToUInt32(head, 0) != CentralHeaderSignature) Raise(TEngineError::ContainerZipInvalid);
        const std::uint16_t flags = BytesToUInt16(head, 8);
        const std::uint16_t nameLength = BytesToUInt16(head, 28);
        const std::uint16_t extraLength = BytesToUInt16(head, 30);
        const std::uint16_t commentLength = BytesToUInt16(head, 32);
        pos += 46;
        if (pos + nameLength > size) Raise(TEngineError::ContainerZipInvalid);
        name.resize(nameLength);
        if (nameLength > 0) s.ReadBuffer(name.data(), nameLength);
        pos += nameLength;
        if (pos + extraLength + commentLength > limit) Raise(TEngineError::ContainerZipInvalid);
        extra.resize(extraLength);
        if (extraLength > 0) s.ReadBuffer(extra.data(), extraLength);
        if (commentLength > 0) s.Seek(commentLength, TSeekOrigin::Current);
        pos += extraLength + commentLength;

        auto info = std::make_unique<TZipFileInfo>();
        info->FileName = (flags & 0x0800) != 0
                             ? ToUtf16(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()))
                             : CodePage437ToUtf16(name.data(), name.size());
        ReplaceBackslashes(info->FileName);
        info->CompressionMethod = BytesToUInt16(head, 10);
        info->DateTime = DosDateTimeToDateTime(BytesToUInt16(head, 14), BytesToUInt16(head, 12));
        info->Crc32 = BytesToUInt32(head, 16);
        info->CompressedSize = BytesToUInt32(head, 20);
        info->UncompressedSize = BytesToUInt32(head, 24);
        info->LocalHeaderOffset = BytesToUInt32(head, 42);
        ApplyZip64Extra(extra, *info);
        // Two entries of one name (or of names differing in case only): the later one is the
        // entry of that name; the earlier one is never read, and the trace says so.
        if (FList.Contains(info->FileName) && TraceEnabled())
            TraceError(std::make_unique<TRecoveryDroppedItem>(
                u"The archive holds another entry of this name; the later one is read.", u"zip entry", info->FileName));
        FList.Add(std::move(info));
    }
}

// The zip64 end record that the locator just before the end record points to: the real entry
// count and directory offset. The directory then ends before the zip64 end record does.
void TZippyReader::ReadZip64End(std::int64_t endRecord, std::uint64_t& entryCount, std::int64_t& directoryOffset,
                                std::int64_t& limit) {
    TStream& s = *FStream;
    constexpr std::int64_t LocatorSize = 20;
    constexpr std::int64_t Zip64EndSize = 56;
    if (endRecord < LocatorSize) return; // a plain archive that happens to hold 65535 entries
    std::array<std::uint8_t, LocatorSize> locator{};
    s.Seek(endRecord - LocatorSize, TSeekOrigin::Beginning);
    s.ReadBuffer(locator.data(), locator.size());
    if (BytesToUInt32(locator, 0) != Zip64LocatorSignature) return;
    const std::uint64_t recordOffset = BytesToUInt64(locator, 8);
    const std::int64_t room = endRecord - LocatorSize - Zip64EndSize;
    if (room < 0 || recordOffset > static_cast<std::uint64_t>(room)) Raise(TEngineError::ContainerZipInvalid);
    std::array<std::uint8_t, Zip64EndSize> record{};
    s.Seek(static_cast<std::int64_t>(recordOffset), TSeekOrigin::Beginning);
    s.ReadBuffer(record.data(), record.size());
    if (BytesToUInt32(record, 0) != Zip64EndSignature) Raise(TEngineError::ContainerZipInvalid);
    const std::uint64_t count = BytesToUInt64(record, 32);
    const std::uint64_t offset = BytesToUInt64(record, 48);
    if (offset >= recordOffset) Raise(TEngineError::ContainerZipInvalid);
    entryCount = count;
    directoryOffset = static_cast<std::int64_t>(offset);
    limit = static_cast<std::int64_t>(recordOffset) + Zip64EndSize - 1;
}

bool TZippyReader::HasEntry(std::u16string_view name) const {
    return FList.Contains(name);
}

std::unique_ptr<TStream> TZippyReader::OpenEntryByName(std::u16string_view name) {
    const TZipFileInfo* info = FList.Find(name);
    if (info == nullptr) Raise(TEngineError::DictionaryKeyNotFound);
    return OpenEntry(*info);
}

namespace {

// The entries together may inflate to 100 MB, beyond that to 100 times the archive's size.
constexpr std::uint64_t ZipFreeSize = 100ull * 1024 * 1024;
constexpr std::uint64_t ZipMaxRatio = 100;

std::uint64_t ZipInflateBound(std::int64_t archiveSize) {
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(archiveSize, 0));
    const std::uint64_t times = size > std::numeric_limits<std::uint64_t>::max() / ZipMaxRatio
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : size * ZipMaxRatio;
    return std::max(ZipFreeSize, times);
}

} // namespace

std::uint64_t TZippyReader::InflateRoom() const {
    const std::uint64_t bound = ZipInflateBound(FStream ? FStream->GetSize() : 0);
    return bound > FInflatedTotal ? bound - FInflatedTotal : 0;
}

void TZippyReader::CountMade(std::uint64_t bytes) {
    FInflatedTotal = bytes > std::numeric_limits<std::uint64_t>::max() - FInflatedTotal
                         ? std::numeric_limits<std::uint64_t>::max()
                         : FInflatedTotal + bytes;
}

std::unique_ptr<TStream> TZippyReader::OpenEntry(const TZipFileInfo& info) {
    if (FStream == nullptr) Raise(TEngineError::ContainerZipInvalid);
    TStream& s = *FStream;
    const std::int64_t size = s.GetSize();
    std::uint8_t head[30];
    if (info.LocalHeaderOffset < 0 || info.LocalHeaderOffset > size - 30)
        Raise(TEngineError::ContainerZipLocalHeaderInvalid);
    s.Seek(info.LocalHeaderOffset, TSeekOrigin::Beginning);
    s.ReadBuffer(head, 30);
    if (BytesToUInt32(head, 0) != LocalHeaderSignature) Raise(TEngineError::ContainerZipLocalHeaderInvalid);
    const std::int64_t dataStart = info.LocalHeaderOffset + 30 + BytesToUInt16(head, 26) + BytesToUInt16(head, 28);
    if (dataStart > size) Raise(TEngineError::ContainerZipLocalHeaderInvalid);
    // The entries together get the bound one entry has (below), over the whole archive's size: a
    // small file cannot make the reader inflate one big entry again and again, nor many of them.
    // Each opening counts, as each inflates the entry anew; what is opened is bounded by the
    // archive's entry sizes (under 2^64 each), so the sum saturates instead of overflowing.
    constexpr std::uint64_t FreeSize = 100ull * 1024 * 1024;
    constexpr std::uint64_t MaxRatio = 100;
    // Saturates rather than wraps: an archive's size is only bounded by the file system's.
    const auto TimesMaxRatio = [](std::uint64_t bytes) {
        return bytes > std::numeric_limits<std::uint64_t>::max() / MaxRatio ? std::numeric_limits<std::uint64_t>::max()
                                                                            : bytes * MaxRatio;
    };
    const std::uint64_t counted = info.CompressionMethod == 0 ? info.CompressedSize : info.UncompressedSize;
    FInflatedTotal = counted > std::numeric_limits<std::uint64_t>::max() - FInflatedTotal
                         ? std::numeric_limits<std::uint64_t>::max()
                         : FInflatedTotal + counted;
    if (FInflatedTotal > FreeSize && FInflatedTotal > TimesMaxRatio(static_cast<std::uint64_t>(size)))
        RaiseFileInvalid();
    TCrcMismatch onMismatch = [this, name = info.FileName] { CrcMismatch(name); };
    switch (info.CompressionMethod) {
    case 0:
        // Stored data that run past the end of the archive would be cut off unseen.
        if (info.CompressedSize > static_cast<std::uint64_t>(size - dataStart))
            Raise(TEngineError::ContainerZipInvalid);
        s.Seek(dataStart, TSeekOrigin::Beginning);
        return std::make_unique<TStoredStream>(s, static_cast<std::int64_t>(info.CompressedSize), info.Crc32,
                                               std::move(onMismatch));
    case 8: {
        // A part may inflate to any size up to 100 MB, beyond that to at most 100 times its
        // compressed size: more is a bomb, not a workbook. The compressed size counts only the
        // bytes the archive really has after the entry's header, whatever the directory says, and
        // the inflater never goes past the inflated size the directory gives (it raises instead),
        // so checking that size bounds what the part can take.
        const std::uint64_t compressed = std::min(info.CompressedSize, static_cast<std::uint64_t>(size - dataStart));
        const std::uint64_t inflated = info.UncompressedSize;
        if (inflated > FreeSize && inflated > TimesMaxRatio(compressed)) RaiseFileInvalid();
        s.Seek(dataStart, TSeekOrigin::Beginning);
        return std::make_unique<TXDecompressStream>(s, static_cast<std::int64_t>(compressed),
                                                    static_cast<std::int64_t>(inflated), info.Crc32,
                                                    std::move(onMismatch));
    }
    default:
        Raise(TEngineError::ContainerCompressionUnsupported);
    }
}

} // namespace sorvelin::engine
