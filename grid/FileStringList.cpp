/*
 * Moves whole files and line lists between disk and memory, with failures raised as EGridError
 * naming the file. Reading goes from raw bytes through decoding to SplitLines, which fills the
 * string list; saving joins the lines, encodes them and replaces the target in one go. Large
 * output instead gathers in a buffer that Flush empties into a temporary file, and the target
 * changes only when Finish commits it. Parts and other writers are copied descriptor to
 * descriptor, so buffers are flushed first to keep the bytes in order.
 */
#include "grid/FileStringList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <istream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "grid/StringGrid.h"
#include "platform/FileReplacement.h"
#include "platform/TextCodec.h"

namespace sorvelin::grid {

namespace {
std::u16string Reason(int err) {
    return platform::Utf8ToUtf16(std::strerror(err));
}

class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    int Release() {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }

private:
    int FFd;
};

// Writers never touch the target until the new content is complete (see
// TFileReplacement); its errors become the grid's file errors.
template <class F> auto WithFileErrors(const std::u16string& fileName, F&& f) {
    // Only EFileReplaceError is translated; an EGridError thrown inside f passes through
    // unchanged, and f's result is returned as it is.
    try {
        return f();
    } catch (const platform::EFileReplaceError& e) {
        std::u16string reason = platform::Utf8ToUtf16(e.Reason());
        if (e.Kind() == platform::EFileReplaceError::fkCreate)
            throw EGridError(u"Cannot Create file " + fileName + u": " + reason);
        // What the file holds now.
        if (const std::string then = e.OutcomeText(); !then.empty())
            reason += (reason.ends_with(u'.') ? u" " : u". ") + platform::Utf8ToUtf16(then);
        throw EGridError(u"Cannot write file " + fileName + u": " + reason);
    }
}

void WriteAll(int fd, std::string_view bytes, const std::u16string& fileName) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw EGridError(u"Cannot write file " + fileName + u": " + Reason(errno));
        }
        // A write may take fewer bytes than asked: if 6 of 10 go out, done becomes 6 and the next
        // call offers the remaining 4.
        done += static_cast<size_t>(put);
    }
}
} // namespace

std::string ReadFileBytes(const std::u16string& fileName) {
    std::string bytes;
    ReadFileBytes(fileName, bytes);
    return bytes;
}

void ReadFileBytes(const std::u16string& fileName, std::string& bytes) {
    // The old content goes at once, so after a failure the caller's buffer never still holds the
    // previous file.
    bytes.clear();
    const std::string path = platform::Utf16ToUtf8(fileName);
    // Comes before the open, so that the descriptor refers to the file as this call leaves it.
    platform::TFileReplacement::FinishInterruptedSave(path);
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) throw EGridError(u"Cannot open file " + fileName + u": " + Reason(errno));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) throw EGridError(u"Cannot open file " + fileName + u": " + Reason(errno));
    // Opening a directory read-only succeeds, so it is turned away here with a clear reason.
    if (S_ISDIR(st.st_mode)) throw EGridError(u"Cannot open file " + fileName + u": " + Reason(EISDIR));
    // The size is only a hint for reserving: the loop below reads to the end, so pipes and files
    // that grow meanwhile are read too.
    if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw EGridError(u"Cannot read file " + fileName + u": " + Reason(errno));
        }
        if (got == 0) break;
        bytes.append(buf, static_cast<size_t>(got));
    }
    // A file cut shorter while it was read (another program rewriting it) would load in part.
    if (S_ISREG(st.st_mode) && bytes.size() < static_cast<size_t>(st.st_size))
        throw EGridError(u"Cannot read file " + fileName + u": it got shorter while it was read (" +
                         platform::Utf8ToUtf16(std::to_string(bytes.size())) + u" of " +
                         platform::Utf8ToUtf16(std::to_string(st.st_size)) + u" bytes)");
}

void WriteFileBytes(const std::u16string& fileName, std::string_view bytes) {
    WithFileErrors(fileName, [&] {
        platform::TFileReplacement file(platform::Utf16ToUtf8(fileName));
        file.Write(bytes);
        // Reached only when Write did not throw; errors from all three steps pass through
        // WithFileErrors.
        file.Commit();
    });
}

TFileWriter::TFileWriter(std::u16string fileName) : FFileName(std::move(fileName)) {
    // Made at once: a target that cannot be replaced fails the export before any work.
    FFile = WithFileErrors(
        FFileName, [&] { return std::make_unique<platform::TFileReplacement>(platform::Utf16ToUtf8(FFileName)); });
}

// Defined here because the header only forward-declares TFileReplacement, and unique_ptr needs the
// complete type to delete it.
TFileWriter::~TFileWriter() = default;

void TFileWriter::Flush(bool force) {
    constexpr size_t kPiece = 1u << 20;
    // Unforced calls do nothing below 1 MiB, so callers can flush after every small append without
    // a system call each time.
    if (FBuffer.size() < kPiece && !force) return;
    if (!FFile) throw EGridError(u"Cannot write file " + FFileName + u": " + Reason(EBADF));
    WriteAll(FFile->Fd(), FBuffer, FFileName);
    FSize += FBuffer.size();
    FBuffer.clear();
}

namespace {
// Copies length bytes from offset `from` of one file to the end of another: in the kernel where
// it can; a file system that cannot copy between files gets plain reads.
void CopyRange(int in, uint64_t from, uint64_t length, int out, const std::u16string& fileName) {
    // The source is read at an explicit offset, which leaves its own file position alone, so its
    // owner can go on appending. The output is written at its current position, which has to be
    // the end.
    off_t at = static_cast<off_t>(from);
    uint64_t left = length;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, &at, out, nullptr, left, 0);
        if (n > 0) {
            left -= static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // These errors mean that the kernel cannot copy between these files, so the plain loop
        // takes over from where at and left stand; bytes already copied are not repeated. A return
        // of 0 goes the same way.
        if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            throw EGridError(u"Cannot write file " + fileName + u": " + Reason(errno));
        break;
    }
    std::vector<char> buf(left > 0 ? 1u << 20 : 0);
    while (left > 0) {
        const ssize_t got = ::pread(in, buf.data(), std::min<uint64_t>(buf.size(), left), at);
        if (got < 0 && errno == EINTR) continue;
        // A source that ends before length bytes were copied is reported as EIO rather than
        // leaving a short output.
        if (got <= 0) throw EGridError(u"Cannot write file " + fileName + u": " + Reason(got < 0 ? errno : EIO));
        WriteAll(out, std::string_view(buf.data(), static_cast<size_t>(got)), fileName);
        at += got;
        left -= static_cast<uint64_t>(got);
    }
}
} // namespace

void TFileWriter::Append(TFilePart& part) {
    // No descriptor means the part never spilled to disk, so its text simply moves into this
    // buffer and the part is left empty.
    if (part.FFd < 0) {
        FBuffer += part.FBuffer;
        part.FBuffer.clear();
        Flush();
        return;
    }
    part.Flush(true);
    // The buffered bytes belong ahead of the part, and CopyRange writes straight to the
    // descriptor, so they have to be in the file first.
    Flush(true);
    CopyRange(part.FFd, 0, part.FSize, FFile->Fd(), FFileName);
    FSize += part.FSize;
}

void TFileWriter::AppendFrom(TFileWriter& other, uint64_t from) {
    other.Flush(true);
    Flush(true);
    // Also keeps the unsigned subtraction below from wrapping. With 1000 bytes in other and from
    // at 200, 800 are copied.
    if (from >= other.FSize) return;
    CopyRange(other.FFile->Fd(), from, other.FSize - from, FFile->Fd(), FFileName);
    FSize += other.FSize - from;
}

TFilePart::~TFilePart() {
    if (FFd >= 0) ::close(FFd);
}

void TFilePart::Flush(bool force) {
    constexpr size_t kPiece = 1u << 20;
    if (FBuffer.size() < kPiece && !force) return;
    // The scratch file is made once, at the first flush that gets this far; from then on Append
    // copies from it instead of taking the buffer.
    if (FFd < 0)
        FFd = WithFileErrors(FFileName, [&] {
            return platform::TFileReplacement::CreateScratchBeside(platform::Utf16ToUtf8(FFileName));
        });
    WriteAll(FFd, FBuffer, FFileName);
    FSize += FBuffer.size();
    FBuffer.clear();
}

void TFileWriter::Finish() {
    Flush(true);
    WithFileErrors(FFileName, [&] { FFile->Commit(); });
    // With FFile null, a later flush that has to write throws instead of touching the committed
    // file.
    FFile.reset();
}

bool FileExists(const std::u16string& fileName) {
    struct stat st {};
    // True for directories too; any stat failure, such as a parent folder that may not be
    // searched, counts as not existing.
    return ::stat(platform::Utf16ToUtf8(fileName).c_str(), &st) == 0;
}

std::string ReadStreamRest(std::istream& stream) {
    std::string bytes;
    char buf[1 << 16];
    // The last, short read sets the stream's fail state yet still delivers bytes, hence the gcount
    // test: 70000 bytes arrive as 65536 and then 4464.
    while (stream.read(buf, sizeof buf) || stream.gcount() > 0)
        bytes.append(buf, static_cast<size_t>(stream.gcount()));
    return bytes;
}

// The lines are views into text, which must outlive them. "a\r\n\r\nb" gives "a", an empty line
// and "b"; empty text gives none.
void SplitLines(std::u16string_view text, std::vector<std::u16string_view>& lines) {
    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    while (p < end) {
        const char16_t* q = p;
        while (q < end && *q != u'\r' && *q != u'\n')
            ++q;
        lines.emplace_back(p, static_cast<size_t>(q - p));
        if (q < end && *q++ == u'\r' && q < end && *q == u'\n') ++q; // CR LF is one break
        p = q;
    }
}

void TFileStringList::Reset() {
    fp = 0;
    cache.clear();
}

bool TFileStringList::ReadLn(std::u16string& s) {
    if (Eof()) return false;
    s = Strings[static_cast<size_t>(fp++)];
    return true;
}

void TFileStringList::WriteLn(std::u16string_view s) {
    cache += s;
    Strings.push_back(std::move(cache));
    // A moved-from string has unspecified content, so it is cleared before the next line is
    // gathered.
    cache.clear();
}

// Replaces the lines but leaves fp and cache alone; Reset is what returns reading to the first
// line.
void TFileStringList::SetText(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    SplitLines(text, lines);
    Strings.assign(lines.begin(), lines.end());
}

void TFileStringList::SetTextFromBytes(std::string_view bytes) {
    SetText(platform::DecodeWithPreamble(bytes));
}

void TFileStringList::LoadFromFile(const std::u16string& fileName) {
    SetTextFromBytes(ReadFileBytes(fileName));
}

std::u16string TFileStringList::Text() const {
    size_t size = 0;
    // Sums the exact length first, two more per line for the break, so the text is built in one
    // allocation: "a" and an empty line take 3 + 2 = 5 characters.
    for (const auto& s : Strings)
        size += s.size() + 2;
    std::u16string text;
    text.reserve(size);
    for (const auto& s : Strings) {
        text += s;
        text += u"\r\n";
    }
    return text;
}

std::string TFileStringList::ToBytes(platform::Encoding encoding) const {
    return platform::EncodeText(Text(), encoding, true);
}

void TFileStringList::SaveToFile(const std::u16string& fileName, platform::Encoding encoding) const {
    WriteFileBytes(fileName, ToBytes(encoding));
}

} // namespace sorvelin::grid
