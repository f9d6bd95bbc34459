#pragma once
// Writing a file without ever leaving it half-written: the new content goes to a
// temporary file beside the target, renamed over it only once complete. Every
// writer of the program and every download replaces files through this one class.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorvelin::platform {

// A replacement that could not be made (the target cannot be replaced: read-only,
// a folder, a folder that refuses new files), not finished (a write failed), or refused
// because another save into the same file has not ended (fkBusy).
class EFileReplaceError : public std::runtime_error {
public:
    enum TKind { fkCreate, fkWrite, fkBusy };
    // What the target holds after the failure: what it held before (or still nothing), or part
    // of the new content, whose whole is kept and written in by the next open of the file.
    enum TOutcome { foAsBefore, foFinishedAtNextOpen };
    EFileReplaceError(TKind kind, int err, const std::string& path, TOutcome outcome = foAsBefore,
                      bool existed = false);
    TKind Kind() const { return FKind; }
    // The errno value of the call that failed.
    int Error() const { return FError; }
    TOutcome Outcome() const { return FOutcome; }
    // Why, in the program's words where the system's would puzzle the user (a file renamed away
    // during the save is no "Stale file handle"), else the system's.
    std::string Reason() const;
    // What the file holds now, as a sentence; empty where there was no file and none is left.
    std::string OutcomeText() const;

private:
    TKind FKind;
    int FError;
    TOutcome FOutcome;
    bool FExisted;
};

class TFileReplacement {
public:
    // Prepares to replace path (UTF-8). A symbolic link is followed, so the file it
    // points to gets the new content and the link stays; links that never end at a file
    // (a loop) raise fkCreate. A target that exists keeps its permission bits, and its
    // owner and group where the system lets us give them; a new one gets 0666 less the
    // umask. A target that is not writable (no write permission for us, or no write bit
    // at all, as a read-only file is marked) raises fkCreate and is never touched.
    // Temporary files of saves of the same target that were cut short (their process
    // gone, nothing written to them for a while) are removed, and a save into the target
    // that was cut short while it copied its content in is finished first. A target that is
    // no regular file (a named pipe, a device) gets the content written straight into it.
    explicit TFileReplacement(const std::string& path);
    // Removes the temporary file unless Commit succeeded.
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    int Fd() const { return FFd; }
    // Appends bytes to the temporary file; raises fkWrite.
    void Write(std::string_view bytes);
    // Puts the content on disk and renames the temporary file over the target (the folder's
    // entry put on disk too); raises fkWrite when the content could not be completed,
    // fkCreate when the rename failed. Either way the target is as it was before. A target
    // with other hard links, or in a folder we may not add files to, gets the content
    // written into it instead, so that every name of it shows the new content: only once the
    // whole content, and the whole old content, are on disk under a name that tells what they
    // are for (beside the target, or in the user's state folder). A copy that fails part way
    // (a full disk on a system that cannot reserve room first) puts the old content back; where
    // even that fails the error says so (foFinishedAtNextOpen) and the next open finishes the
    // save. A save killed while it copies is finished by the next open or save of the file
    // (FinishInterruptedSave), so every name shows either the old content or the new. Saves
    // copying into one file take turns: one that waited a few seconds for another in vain
    // raises fkBusy, the file untouched.
    void Commit();
    // The file that gets the content (symbolic links resolved).
    const std::string& Target() const { return FTarget; }

    // The file a path names once symbolic links are followed (also a link to a file that
    // does not exist yet); the path itself when it is no link.
    static std::string ResolveLinks(const std::string& path);
    // An unnamed temporary file in the folder of path, for scratch data kept beside a
    // file being written; nothing is left behind when it is closed. Raises fkCreate.
    static int CreateScratchBeside(const std::string& path);
    // Finishes a save into the file path names (symbolic links followed) that was cut short
    // while it copied its content in: the whole content kept for it is copied in again.
    // Nothing happens when there is none, or when the save is still running. Readers call it
    // before they open a file.
    static void FinishInterruptedSave(const std::string& path);

private:
    void CommitIntoTarget();
    std::string FTarget;
    std::string FTempPath;
    int FFd = -1;
    bool FInPlace = false;    // the content is copied into the target (other hard links, or a closed folder)
    bool FDirect = false;     // the target is no regular file: written straight into
    bool FExisted = false;    // a file had the target's name (a failure leaves it as it was)
    std::string FPendingPath; // where the whole content waits while it is copied in
};

} // namespace sorvelin::platform
