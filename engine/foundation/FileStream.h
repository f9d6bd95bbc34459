#pragma once
// A stream over a file of the operating system. Files are opened for reading
// with other readers and writers allowed, or created: replacing a file of the
// same name, or only when none exists. Failures to open or create raise
// FileOpenFailed / FileCreateFailed naming the file; failed reads and writes raise
// StreamReadFailed / StreamWriteFailedBecause.
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"

namespace sorvelin::engine {

enum class TFileMode : std::int32_t {
    OpenRead,  // an existing file, read only
    Create,    // a new empty file, replacing one of that name
    CreateNew, // a new empty file; FileCreateExists when the name exists
};

class TFileStream : public TStream {
public:
    // shownName, when given, is what FileName answers (a temporary file standing for its target).
    TFileStream(const std::u16string& fileName, TFileMode mode, std::u16string shownName = {});
    // Reads and writes a file opened elsewhere, which stays open and owned there; fileName is what
    // FileName answers.
    TFileStream(int borrowedHandle, const std::u16string& fileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

    // The name the file was opened with, or the name it was shown as.
    const std::u16string& FileName() const { return FShownName.empty() ? FFileName : FShownName; }
    // Writes what the system holds for the file to the disk; StreamWriteFailedBecause when that fails.
    void Flush();
    // Closes the file; StreamWriteFailedBecause when the system reports a failed write. Later calls do nothing.
    void Close();

private:
    std::u16string FFileName;
    std::u16string FShownName;
    int FHandle = -1;
    bool FOwnsHandle = true;
};

// While it lives, the bytes every file stream reads on the thread that made it are added to the
// counter, which other threads may read: how far a long open has gone before its cells come.
class TFileReadCount {
public:
    explicit TFileReadCount(std::atomic<std::int64_t>* counter);
    ~TFileReadCount();
    TFileReadCount(const TFileReadCount&) = delete;
    TFileReadCount& operator=(const TFileReadCount&) = delete;

private:
    std::atomic<std::int64_t>* FPrevious;
};

// Whether a file (or anything else) of that name exists.
bool FileExists(const std::u16string& fileName);
// Gives the file the new name. Without replace an existing file of the new
// name stays and FileCreateFailed is raised; with it that file is replaced in one step.
void RenameFile(const std::u16string& from, const std::u16string& to, bool replace);
// False when there was nothing to delete or it could not be deleted.
bool DeleteFile(const std::u16string& fileName);

} // namespace sorvelin::engine
