/*
 * Wraps POSIX file descriptors as the engine's stream and offers the rename, delete and existence
 * helpers that go with it. A stream gets its descriptor in the constructor, by opening a path or
 * borrowing one, and reads, writes and seeks go straight to the system without a buffer here.
 * System failures become engine exceptions, often with the text for errno. A thread-local pointer
 * links reads to the innermost live TFileReadCount, so a nested count takes the bytes until it
 * ends.
 */
#include "engine/foundation/FileStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/Utf16.h"
#include "platform/FileReplacement.h"

namespace sorvelin::engine {

// The counter of the TFileReadCount alive on this thread, if any.
static thread_local std::atomic<std::int64_t>* FileStreamReadCounter = nullptr;

// Counters nest like a stack: the previous pointer is saved here and put back by the destructor,
// so they must be destroyed in reverse order on the thread that made them.
TFileReadCount::TFileReadCount(std::atomic<std::int64_t>* counter) : FPrevious(FileStreamReadCounter) {
    FileStreamReadCounter = counter;
}

TFileReadCount::~TFileReadCount() {
    FileStreamReadCounter = FPrevious;
}

// Reads errno at the moment of the call, so it must run before another system call can overwrite
// the reason.
static std::u16string SystemReason() {
    return AsciiToUtf16(std::strerror(errno));
}

// The stream's write error with the system's reason, as a full disk or a file over its size limit gives it.
[[noreturn]] static void RaiseWriteError() {
    throw EDevuRerException(TEngineError::StreamWriteFailedBecause,
                            FormatMessage(TEngineError::StreamWriteFailedBecause, {SystemReason()}));
}

TFileStream::TFileStream(const std::u16string& fileName, TFileMode mode, std::u16string shownName)
    : FFileName(fileName), FShownName(std::move(shownName)) {
    const std::string path = ToUtf8(fileName);
    switch (mode) {
    case TFileMode::OpenRead:
        // A save into the file that was cut short while it copied its content in is finished first.
        platform::TFileReplacement::FinishInterruptedSave(path);
        FHandle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (FHandle < 0)
            throw EDevuRerException(TEngineError::FileOpenFailed,
                                    FormatMessage(TEngineError::FileOpenFailed, {fileName, SystemReason()}));
        break;
    case TFileMode::Create:
    case TFileMode::CreateNew: {
        // O_TRUNC empties a file already there, while O_EXCL makes open fail with EEXIST. The mode
        // 0666 is narrowed by the process umask.
        const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (mode == TFileMode::Create ? O_TRUNC : O_EXCL);
        FHandle = ::open(path.c_str(), flags, 0666);
        if (FHandle < 0)
            throw EDevuRerException(TEngineError::FileCreateFailed,
                                    FormatMessage(TEngineError::FileCreateFailed, {fileName, SystemReason()}));
        break;
    }
    }
}

TFileStream::TFileStream(int borrowedHandle, const std::u16string& fileName)
    : FFileName(fileName), FHandle(borrowedHandle), FOwnsHandle(false) {}

// A failed close goes unreported here; a caller that must know calls Close first, which leaves
// FHandle at -1.
TFileStream::~TFileStream() {
    if (FHandle >= 0 && FOwnsHandle) ::close(FHandle);
}

// Loops because read may deliver less than asked. A result below count means the end of the file:
// asking 100 bytes with 60 left returns 60.
std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    std::size_t done = 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(FHandle, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EDevuRerException(TEngineError::StreamReadFailed);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Added once per call, after the loop, so a read that raises adds nothing.
    if (std::atomic<std::int64_t>* counter = FileStreamReadCounter)
        counter->fetch_add(static_cast<std::int64_t>(done), std::memory_order_relaxed);
    return done;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
    std::size_t done = 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(FHandle, in + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // Bytes written by earlier rounds of the loop stay in the file when this raises.
        if (n < 0) RaiseWriteError();
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::Beginning ? SEEK_SET
                       : origin == TSeekOrigin::Current ? SEEK_CUR
                                                        : SEEK_END;
    const off_t position = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (position < 0) throw EDevuRerException(TEngineError::RangeCheck);
    return position;
}

void TFileStream::Flush() {
    // EINVAL and EROFS come from descriptors that cannot be synchronised, such as special files,
    // and do not count as failed writes.
    if (FHandle >= 0 && ::fsync(FHandle) != 0 && errno != EINVAL && errno != EROFS) RaiseWriteError();
}

void TFileStream::Close() {
    if (FHandle < 0) return;
    const int handle = FHandle;
    // Cleared before closing, so that the destructor does not close the number again when the next
    // line raises; the system may have given it to another file by then.
    FHandle = -1;
    if (FOwnsHandle && ::close(handle) != 0) RaiseWriteError();
}

bool FileExists(const std::u16string& fileName) {
    struct stat info {};
    // lstat does not follow symbolic links, so a link whose target is gone still counts as
    // existing.
    return ::lstat(ToUtf8(fileName).c_str(), &info) == 0;
}

} // namespace sorvelin::engine

namespace sorvelin::engine {

void RenameFile(const std::u16string& from, const std::u16string& to, bool replace) {
    const std::string source = ToUtf8(from);
    const std::string target = ToUtf8(to);
    if (replace) {
        if (::rename(source.c_str(), target.c_str()) != 0)
            throw EDevuRerException(TEngineError::FileCreateFailed,
                                    FormatMessage(TEngineError::FileCreateFailed, {to, SystemReason()}));
        return;
    }
    // A hard link never replaces what exists; where links are not offered, the
    // name is checked first.
    if (::link(source.c_str(), target.c_str()) == 0) {
        ::unlink(source.c_str());
        return;
    }
    // The link's errno is tested first because FileExists may change it; for the same reason the
    // message takes the text of EEXIST and not SystemReason.
    if (errno == EEXIST || FileExists(to))
        throw EDevuRerException(
            TEngineError::FileCreateFailed,
            FormatMessage(TEngineError::FileCreateFailed, {to, AsciiToUtf16(std::strerror(EEXIST))}));
    if (::rename(source.c_str(), target.c_str()) != 0)
        throw EDevuRerException(TEngineError::FileCreateFailed,
                                FormatMessage(TEngineError::FileCreateFailed, {to, SystemReason()}));
}

bool DeleteFile(const std::u16string& fileName) {
    return ::unlink(ToUtf8(fileName).c_str()) == 0;
}

} // namespace sorvelin::engine
