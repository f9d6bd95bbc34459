#include "engine/xlsx/ZippyWriter.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/EngineLimits.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Utf16.h"
#include "platform/HugePages.h"
#include "platform/Processors.h"

namespace sorvelin::engine {

namespace {

constexpr std::size_t DeflateBufferSize = 32768;
constexpr std::int64_t Max32 = std::numeric_limits<std::uint32_t>::max();

char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

} // namespace

int ZipMethodForName(std::u16string_view name) {
    if (!name.empty() && name.back() == u'/') return 0;
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) return 8;
    std::u16string ext;
    for (char16_t c : name.substr(dot))
        ext.push_back(LowerAscii(c));
    static constexpr std::u16string_view Stored[] = {u".png",  u".jpg",  u".jpeg", u".xlsx", u".xlsm", u".xlsb",
                                                     u".xltx", u".xltm", u".7z",   u".rar",  u".zip"};
    for (std::u16string_view s : Stored)
        if (ext == s) return 0;
    return 8;
}

void DateTimeToDos(TDateTime dateTime, std::uint16_t& dosDate, std::uint16_t& dosTime) {
    TDateTimeParts parts;
    dosDate = 0;
    dosTime = 0;
    if (!TryDecodeDateTime(dateTime, parts) || parts.Year < 1980 || parts.Year > 2107) return;
    dosDate = static_cast<std::uint16_t>(parts.Day + 32 * parts.Month + 512 * (parts.Year - 1980));
    dosTime = static_cast<std::uint16_t>(parts.Second / 2 + 32 * parts.Minute + 2048 * parts.Hour);
}

// ---- TXCompressStream ----

namespace {

// Large entries (a big sheet) are deflated in blocks of this size on several threads at once. Each
// block is deflated on its own with the 32 KB before it as its dictionary and ends byte-aligned by a
// sync flush, so the blocks joined in order are one valid deflate stream; the split depends only on
// this size, so the bytes written do not depend on the number of processors.
constexpr std::size_t ParallelBlockSize = 1u << 20;
constexpr std::size_t DictionarySize = 32768;

// Threads beyond the processors this program may run on only wait for them (and each holds its
// batch's memory meanwhile).
unsigned CompressThreads() {
    static const unsigned count = static_cast<unsigned>(std::clamp<std::size_t>(platform::UsableProcessors(), 1, 16));
    return count;
}

// The blocks of a batch: the fast deflater takes a block in a fraction of the time the writer needs to
// produce it, so a few blocks keep pace with the writer, and each block more in a batch is a
// megabyte held three times over (gathered, deflating, and kept for the next batch).
std::size_t BatchBlocks() {
    return std::min<std::size_t>(CompressThreads(), 4);
}

// What a block of XML mostly deflates to, at most: the output is sized so first and grows only for
// a block that compresses worse.
std::size_t FirstOutputSize(std::size_t length) {
    return length / 4 + 4096;
}

// The deflate levels the fast deflater serves: the default and the fastest. It makes a little larger
// entries than zlib's default level in a fraction of the time, which is most of a big sheet's save.
// No compression and the maximum level stay with zlib.
int FastDeflateLevel(int level) {
    if (level == Z_DEFAULT_COMPRESSION || level == Z_BEST_SPEED) return 1;
    return -1;
}

} // namespace

// The bytes a block deflated to. Not cleared when sized: the deflater writes what is read of them.
struct TDeflatedBytes {
    std::unique_ptr<std::uint8_t[]> Data;
    std::size_t Capacity = 0;
    std::size_t Size = 0;
    void Reserve(std::size_t bytes) {
        if (bytes <= Capacity) return;
        Data = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        Capacity = bytes;
    }
};

namespace {

// One block deflated alone: non-final blocks end with a sync flush, the last with the stream's end.
void DeflateBlock(int level, const std::uint8_t* dictionary, std::size_t dictionaryLength, const std::uint8_t* data,
                  std::size_t length, bool last, TDeflatedBytes& out, bool& failed) {
    const int fast = FastDeflateLevel(level);
    if (fast >= 0) {
        isal_zstream s;
        isal_deflate_init(&s);
        // The deflater's work memory, which it sets up itself for each stream: kept by the thread for
        // its next blocks rather than taken, cleared and faulted in anew for each.
        thread_local const std::unique_ptr<std::uint8_t[]> levelBuffer =
            std::make_unique_for_overwrite<std::uint8_t[]>(ISAL_DEF_LVL1_DEFAULT);
        s.level = static_cast<std::uint32_t>(fast);
        s.level_buf = levelBuffer.get();
        s.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
        if (dictionaryLength > 0 && isal_deflate_set_dict(&s, const_cast<std::uint8_t*>(dictionary),
                                                          static_cast<std::uint32_t>(dictionaryLength)) != COMP_OK) {
            failed = true;
            return;
        }
        s.end_of_stream = last ? 1 : 0;
        s.flush = last ? NO_FLUSH : SYNC_FLUSH;
        // Stored blocks bound what any input can take: 5 bytes per 64 KB, plus the ends. The output
        // starts smaller, as most blocks need, and takes the bound only when the deflater fills it.
        const std::size_t bound = length + length / 16 + 1024;
        out.Reserve(std::min(bound, FirstOutputSize(length)));
        s.next_in = const_cast<std::uint8_t*>(data);
        s.avail_in = static_cast<std::uint32_t>(length);
        s.next_out = out.Data.get();
        s.avail_out = static_cast<std::uint32_t>(out.Capacity);
        const auto ended = [&] {
            return last ? s.internal_state.state == ZSTATE_END : s.internal_state.state == ZSTATE_NEW_HDR;
        };
        int ret = isal_deflate(&s);
        if (ret == COMP_OK && s.avail_out == 0 && (s.avail_in != 0 || !ended()) && out.Capacity < bound) {
            const std::size_t produced = out.Capacity;
            auto wider = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
            std::memcpy(wider.get(), out.Data.get(), produced);
            out.Data = std::move(wider);
            out.Capacity = bound;
            s.next_out = out.Data.get() + produced;
            s.avail_out = static_cast<std::uint32_t>(bound - produced);
            ret = isal_deflate(&s);
        }
        failed = ret != COMP_OK || s.avail_in != 0 || !ended();
        out.Size = out.Capacity - s.avail_out;
        return;
    }
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        failed = true;
        return;
    }
    if (dictionaryLength > 0) deflateSetDictionary(&z, dictionary, static_cast<uInt>(dictionaryLength));
    const std::size_t bound = deflateBound(&z, static_cast<uLong>(length)) + 64;
    out.Reserve(bound);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = out.Data.get();
    z.avail_out = static_cast<uInt>(bound);
    const int ret = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    failed = last ? ret != Z_STREAM_END : (ret != Z_OK || z.avail_in != 0);
    out.Size = bound - z.avail_out;
    deflateEnd(&z);
}

} // namespace

namespace {

// The threads that deflate the blocks of a stream's batches, kept for the stream's life: a big sheet
// makes hundreds of batches, and threads started for each cost more than the blocks wait.
class TDeflateWorkers {
public:
    explicit TDeflateWorkers(std::size_t count) {
        for (std::size_t t = 0; t < count; ++t)
            FThreads.emplace_back([this] { Work(); });
    }
    TDeflateWorkers(const TDeflateWorkers&) = delete;
    TDeflateWorkers& operator=(const TDeflateWorkers&) = delete;
    ~TDeflateWorkers() {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        for (std::thread& t : FThreads)
            t.join();
    }
    // Jobs run in the order posted; a job must not throw.
    void Post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FJobs.push_back(std::move(job));
        }
        FChanged.notify_one();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(FLock);
                FChanged.wait(lock, [this] { return FStop || !FJobs.empty(); });
                if (FJobs.empty()) return;
                job = std::move(FJobs.front());
                FJobs.pop_front();
            }
            job();
        }
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::function<void()>> FJobs;
    bool FStop = false;
    std::vector<std::thread> FThreads;
};

} // namespace

namespace {

// Memory for the bytes of a big entry's batches: from a megabyte on, whole huge pages marked for the
// kernel to back with such, since fresh memory faulted in page by page costs more than deflating it.
template <class T> struct THugePageAllocator {
    using value_type = T;
    THugePageAllocator() = default;
    template <class U> THugePageAllocator(const THugePageAllocator<U>&) {}
    static bool Huge(std::size_t n) { return n * sizeof(T) >= (std::size_t(1) << 20); }
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T) / 2) throw std::bad_alloc();
        if (!Huge(n)) return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(platform::AllocateHugePages(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) {
        if (Huge(n))
            std::free(p);
        else
            ::operator delete(p);
    }
    // Bytes a resize adds are left unset: they are copied over at once (see AppendBytes).
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
    bool operator==(const THugePageAllocator&) const { return true; }
};

} // namespace

using TBatchBytes = std::vector<std::uint8_t, THugePageAllocator<std::uint8_t>>;

namespace {

// Appends the bytes as one copy: a range inserted into a vector of this allocator would be copied
// byte by byte.
void AppendBytes(TBatchBytes& bytes, const std::uint8_t* p, std::size_t count) {
    if (count == 0) return;
    const std::size_t at = bytes.size();
    bytes.resize(at + count);
    std::memcpy(bytes.data() + at, p, count);
}

} // namespace

// A batch of blocks being deflated on worker threads while the writer goes on producing the next.
struct TDeflateBatch {
    std::vector<std::uint8_t> Dictionary; // the (up to) 32 KB before the batch
    TBatchBytes Data;                     // the batch's bytes
    std::vector<TDeflatedBytes> Outputs;
    std::unique_ptr<bool[]> Failed;
    // What stopped a worker, for the writer to raise.
    std::unique_ptr<std::exception_ptr[]> Errors;
    std::mutex Lock;
    std::condition_variable Done;
    std::size_t Left = 0; // blocks not deflated yet

    void Start(TDeflateWorkers& workers, int level, bool last) {
        const std::size_t length = Data.size();
        const std::size_t count = length == 0 ? 1 : (length + ParallelBlockSize - 1) / ParallelBlockSize;
        Outputs.clear();
        Outputs.resize(count);
        Failed.reset(new bool[count]());
        Errors.reset(new std::exception_ptr[count]());
        Left = count;
        for (std::size_t i = 0; i < count; ++i)
            workers.Post([this, i, count, length, level, last] {
                const std::size_t from = i * ParallelBlockSize;
                const std::size_t n = std::min(ParallelBlockSize, length - from);
                // Blocks after the first find their dictionary in the batch itself.
                const std::uint8_t* dictionary = from == 0 ? Dictionary.data() : Data.data() + from - DictionarySize;
                const std::size_t dictionaryLength = from == 0 ? Dictionary.size() : DictionarySize;
                // A thread lets nothing escape: what stops it goes to the writer, which raises it.
                try {
                    DeflateBlock(level, dictionary, dictionaryLength, Data.data() + from, n, last && i + 1 == count,
                                 Outputs[i], Failed[i]);
                } catch (...) {
                    Errors[i] = std::current_exception();
                }
                std::lock_guard<std::mutex> lock(Lock);
                if (--Left == 0) Done.notify_all();
            });
    }
    void Join() {
        std::unique_lock<std::mutex> lock(Lock);
        Done.wait(lock, [this] { return Left == 0; });
    }
    ~TDeflateBatch() { Join(); }
};

struct TXCompressStream::TState {
    // Set up by the first deflate through zlib: an entry the fast deflater takes whole never needs it,
    // and its state is some 260 KB to allocate and clear.
    z_stream Z{};
    bool Initialized = false;
    int Level = Z_DEFAULT_COMPRESSION;
    // Only what deflate wrote is read from it.
    std::array<std::uint8_t, DeflateBufferSize> Output;
    // Bytes waiting for a batch of blocks; Blocks: whether blocks were started already (the stream
    // then goes on in blocks to its end); Batches: those being deflated.
    TBatchBytes Pending;
    // The bytes of the batch written last, kept to gather the next batch in: fresh memory for each
    // batch costs the writer a page fault every 4 KB.
    TBatchBytes Spare;
    std::vector<std::uint8_t> Dictionary;
    bool Blocks = false;
    std::unique_ptr<TDeflateWorkers> Workers;           // made with the first batch
    std::deque<std::unique_ptr<TDeflateBatch>> Batches; // oldest first, done before the workers end

    ~TState() {
        Batches.clear();
        if (Initialized) deflateEnd(&Z);
    }
};

TXCompressStream::TXCompressStream(TStream& target, int level)
    : FTarget(target), FState(std::make_unique_for_overwrite<TState>()) {
    FState->Level = level;
}

TXCompressStream::~TXCompressStream() = default;

// Waits for the oldest batches being deflated until at most `keep` are left, writing what they gave.
void TXCompressStream::FinishBatches(std::size_t keep) {
    TState& st = *FState;
    while (st.Batches.size() > keep) {
        std::unique_ptr<TDeflateBatch> batch = std::move(st.Batches.front());
        st.Batches.pop_front();
        WriteBatch(*batch);
    }
}

void TXCompressStream::WriteBatch(TDeflateBatch& batch) {
    TState& st = *FState;
    batch.Join();
    for (std::size_t i = 0; i < batch.Outputs.size(); ++i) {
        if (batch.Errors[i]) std::rethrow_exception(batch.Errors[i]);
        if (batch.Failed[i]) throw EDevuRerException(TEngineError::StreamWriteFailed);
        FTarget.WriteBuffer(batch.Outputs[i].Data.get(), batch.Outputs[i].Size);
        FCompressed += static_cast<std::int64_t>(batch.Outputs[i].Size);
    }
    st.Spare = std::move(batch.Data);
}

// Starts deflating the first `length` pending bytes as a batch of blocks on worker threads (the last
// block ending the stream when `last`) and keeps the rest pending. The batch before is written first;
// this one is written by the next call, or at once when it is the last.
void TXCompressStream::DeflateBlocks(std::size_t length, bool last) {
    TState& st = *FState;
    // Two batches deflate at once: while the older one's slowest block finishes, the newer one's
    // blocks keep the other processors busy.
    FinishBatches(1);
    auto batch = std::make_unique<TDeflateBatch>();
    // The pending bytes become the batch as they are; only what follows the batch is copied back.
    batch->Data = std::move(st.Pending);
    st.Pending = std::move(st.Spare);
    st.Pending.clear();
    st.Pending.reserve(ParallelBlockSize * BatchBlocks());
    AppendBytes(st.Pending, batch->Data.data() + length, batch->Data.size() - length);
    batch->Data.resize(length);
    // The next batch's dictionary: the last 32 KB of this one's dictionary and bytes.
    batch->Dictionary = st.Dictionary;
    st.Dictionary.insert(st.Dictionary.end(),
                         batch->Data.end() - static_cast<std::ptrdiff_t>(std::min(length, DictionarySize)),
                         batch->Data.end());
    if (st.Dictionary.size() > DictionarySize)
        st.Dictionary.erase(st.Dictionary.begin(), st.Dictionary.end() - static_cast<std::ptrdiff_t>(DictionarySize));
    st.Blocks = true;
    if (!st.Workers) st.Workers = std::make_unique<TDeflateWorkers>(CompressThreads());
    batch->Start(*st.Workers, st.Level, last);
    st.Batches.push_back(std::move(batch));
    if (last) FinishBatches(0);
}

void TXCompressStream::Deflate(int flush) {
    z_stream& z = FState->Z;
    if (!FState->Initialized) {
        const Bytef* in = z.next_in;
        const uInt inCount = z.avail_in;
        if (deflateInit2(&z, FState->Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        FState->Initialized = true;
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = inCount;
    }
    for (;;) {
        z.next_out = FState->Output.data();
        z.avail_out = static_cast<uInt>(FState->Output.size());
        const int ret = deflate(&z, flush);
        if (ret == Z_STREAM_ERROR) throw EDevuRerException(TEngineError::StreamWriteFailed);
        const std::size_t produced = FState->Output.size() - z.avail_out;
        if (produced > 0) {
            FTarget.WriteBuffer(FState->Output.data(), produced);
            FCompressed += static_cast<std::int64_t>(produced);
        }
        if (flush == Z_FINISH ? ret == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return;
    }
}

std::size_t TXCompressStream::Read(void*, std::size_t) {
    Raise(TEngineError::ContainerCompressionStreamRead);
}

std::size_t TXCompressStream::Write(const void* buffer, std::size_t count) {
    if (count == 0) return 0;
    if (FFinished) Raise(TEngineError::ContainerUnexpectedError);
    const auto* p = static_cast<const Bytef*>(buffer);
    FCrc32 = crc32_gzip_refl(FCrc32, p, count);
    FUncompressed += static_cast<std::int64_t>(count);
    if (CompressThreads() > 1) {
        // Gathered until a batch of whole blocks is there; an entry that stays smaller than one
        // batch is deflated as one stream at the end. A big write goes a batch at a time, so that
        // the bytes waiting never grow past one batch (the blocks, and so the bytes written, are
        // the same either way).
        TState& st = *FState;
        const std::size_t batch = ParallelBlockSize * BatchBlocks();
        // The batch's room is taken at once once an entry reaches a block, rather than grown by
        // doubling through sizes the allocator cannot use again.
        if (st.Pending.capacity() < batch && st.Pending.size() + count >= ParallelBlockSize) st.Pending.reserve(batch);
        for (std::size_t left = count; left > 0;) {
            const std::size_t take = std::min(left, batch - std::min(batch - 1, st.Pending.size()));
            AppendBytes(st.Pending, p, take);
            p += take;
            left -= take;
            if (st.Pending.size() >= batch)
                DeflateBlocks(st.Pending.size() / ParallelBlockSize * ParallelBlockSize, false);
        }
        return count;
    }
    std::size_t left = count;
    while (left > 0) {
        const uInt piece = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        FState->Z.next_in = const_cast<Bytef*>(p);
        FState->Z.avail_in = piece;
        Deflate(Z_NO_FLUSH);
        p += piece;
        left -= piece;
    }
    return count;
}

std::int64_t TXCompressStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    if (offset == 0 && origin == TSeekOrigin::Current) return FUncompressed;
    Raise(TEngineError::ContainerCompressionStreamSeek);
}

void TXCompressStream::Finish() {
    if (FFinished) return;
    TState& st = *FState;
    if (st.Blocks) {
        DeflateBlocks(st.Pending.size(), true);
        FFinished = true;
        return;
    }
    TBatchBytes pending;
    pending.swap(st.Pending);
    if (CompressThreads() > 1 && FastDeflateLevel(st.Level) >= 0) {
        // Gathered whole (see Write): the fast deflater takes it at once, as it takes the blocks of
        // big entries.
        TDeflatedBytes out;
        bool failed = false;
        DeflateBlock(st.Level, nullptr, 0, pending.data(), pending.size(), true, out, failed);
        if (failed) throw EDevuRerException(TEngineError::StreamWriteFailed);
        FTarget.WriteBuffer(out.Data.get(), out.Size);
        FCompressed += static_cast<std::int64_t>(out.Size);
        FFinished = true;
        return;
    }
    st.Z.next_in = pending.data();
    st.Z.avail_in = static_cast<uInt>(pending.size());
    Deflate(Z_FINISH);
    FFinished = true;
}

// ---- TZippyWriter ----

TZippyWriter::TZippyWriter() : FList(false) {}

TZippyWriter::~TZippyWriter() = default;

void TZippyWriter::Open(TStream& stream) {
    Close();
    FStream = &stream;
}

void TZippyWriter::Open(std::unique_ptr<TStream> stream) {
    Close();
    FOwnedStream = std::move(stream);
    FStream = FOwnedStream.get();
}

void TZippyWriter::WriteHeader(const TZipFileInfo& info, std::uint16_t dosDate, std::uint16_t dosTime, bool central) {
    const std::string name = ToUtf8(info.FileName);
    if (name.size() > 65535) Raise(TEngineError::ContainerZipNameTooLong);
    if (info.LocalHeaderOffset > Max32) throw EDevuRerException(TEngineError::RangeCheck);
    std::array<std::uint8_t, 46> head{};
    TByteWriter p(head);
    p.UInt32(central ? 0x02014B50u : 0x04034B50u);
    if (central) p.UInt16(20); // version made by
    p.UInt16(20);              // version needed
    p.UInt16(0x0800);          // names in UTF-8
    p.UInt16(info.CompressionMethod);
    p.UInt16(dosTime);
    p.UInt16(dosDate);
    p.UInt32(info.Crc32);
    p.UInt32(static_cast<std::uint32_t>(info.CompressedSize));
    p.UInt32(static_cast<std::uint32_t>(info.UncompressedSize));
    p.UInt16(static_cast<std::uint32_t>(name.size()));
    p.UInt16(0); // extra length
    if (central) {
        p.UInt16(0); // comment length
        p.UInt16(0); // disk number
        p.UInt16(0); // internal attributes
        p.UInt32(0); // external attributes
        p.UInt32(static_cast<std::uint32_t>(info.LocalHeaderOffset));
    }
    FStream->WriteBuffer(head.data(), p.Position());
    if (!name.empty()) FStream->WriteBuffer(name.data(), name.size());
}

TStream& TZippyWriter::NewEntry(std::u16string_view name, int method, TDateTime dateTime) {
    FinishEntry();
    if (FStream == nullptr) Raise(TEngineError::ContainerUnexpectedError);
    if (method == -1) method = ZipMethodForName(name);
    if (method != 0 && method != 8) Raise(TEngineError::ContainerCompressionUnsupported);
    auto info = std::make_unique<TZipFileInfo>();
    info->FileName = std::u16string(name);
    info->CompressionMethod = static_cast<std::uint16_t>(method);
    info->LocalHeaderOffset = FStream->GetPosition();
    info->DateTime = dateTime;
    std::uint16_t dosDate = 0;
    std::uint16_t dosTime = 0;
    DateTimeToDos(dateTime, dosDate, dosTime);
    WriteHeader(*info, dosDate, dosTime, false);

    FCurrent.Info = info.get();
    FCurrent.DataStart = FStream->GetPosition();
    FList.Add(std::move(info));
    FDosStamps.emplace_back(dosDate, dosTime);
    if (method == 8) {
        FCompress = std::make_unique<TXCompressStream>(*FStream, GetZipCompressionLevel());
        return *FCompress;
    }
    FStored = std::make_unique<TStoredStream>(*FStream, 0, true);
    return *FStored;
}

TStream& TZippyWriter::NewEntryNow(std::u16string_view name, int method) {
    return NewEntry(name, method, DosDateTimeToDateTime(0, 0));
}

void TZippyWriter::FinishEntry() {
    if (FCurrent.Info == nullptr) return;
    TZipFileInfo& info = *FCurrent.Info;
    std::int64_t uncompressed = 0;
    if (FCompress) {
        FCompress->Finish();
        info.Crc32 = FCompress->Crc32();
        uncompressed = FCompress->UncompressedCount();
        FCompress.reset();
    } else if (FStored) {
        info.Crc32 = FStored->Crc32();
        uncompressed = FStored->GetSize();
        FStored.reset();
    }
    FCurrent.Info = nullptr;
    const std::int64_t end = FStream->GetPosition();
    const std::int64_t compressed = end - FCurrent.DataStart;
    if (uncompressed > Max32 || compressed > Max32) throw EDevuRerException(TEngineError::RangeCheck);
    info.CompressedSize = static_cast<std::uint64_t>(compressed);
    info.UncompressedSize = static_cast<std::uint64_t>(uncompressed);
    std::array<std::uint8_t, 12> sizes{};
    TByteWriter p(sizes);
    p.UInt32(info.Crc32);
    p.UInt32(static_cast<std::uint32_t>(info.CompressedSize));
    p.UInt32(static_cast<std::uint32_t>(info.UncompressedSize));
    FStream->Seek(info.LocalHeaderOffset + 14, TSeekOrigin::Beginning);
    FStream->WriteBuffer(sizes.data(), sizes.size());
    FStream->Seek(end, TSeekOrigin::Beginning);
}

void TZippyWriter::Close() {
    if (FStream != nullptr) {
        FinishEntry();
        const std::int64_t directoryStart = FStream->GetPosition();
        if (FList.Count() >= 65536) throw EDevuRerException(TEngineError::RangeCheck);
        for (std::int32_t i = 0; i < FList.Count(); ++i) {
            const auto& [dosDate, dosTime] = FDosStamps[static_cast<std::size_t>(i)];
            WriteHeader(FList.Items(i), dosDate, dosTime, true);
        }
        const std::int64_t directoryEnd = FStream->GetPosition();
        if (directoryStart > Max32 || directoryEnd - directoryStart > Max32)
            throw EDevuRerException(TEngineError::RangeCheck);
        std::array<std::uint8_t, 22> rec{};
        TByteWriter p(rec);
        p.UInt32(0x06054B50);
        p.UInt16(0);
        p.UInt16(0);
        p.UInt16(static_cast<std::uint32_t>(FList.Count()));
        p.UInt16(static_cast<std::uint32_t>(FList.Count()));
        p.UInt32(static_cast<std::uint32_t>(directoryEnd - directoryStart));
        p.UInt32(static_cast<std::uint32_t>(directoryStart));
        p.UInt16(0);
        FStream->WriteBuffer(rec.data(), rec.size());
    }
    FStored.reset();
    FCompress.reset();
    FCurrent = TEntryState{};
    FList.Clear();
    FDosStamps.clear();
    FStream = nullptr;
    FOwnedStream.reset();
}

} // namespace sorvelin::engine
