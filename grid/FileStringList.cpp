#include "grid/FileStringList.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <istream>
#include <sys/stat.h>
#include <unistd.h>

#include "grid/StringGrid.h"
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
} // namespace

std::string ReadFileBytes(const std::u16string& fileName) {
    const std::string path = platform::Utf16ToUtf8(fileName);
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) throw EGridError(u"Cannot open file " + fileName + u": " + Reason(errno));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) throw EGridError(u"Cannot open file " + fileName + u": " + Reason(errno));
    if (S_ISDIR(st.st_mode)) throw EGridError(u"Cannot open file " + fileName + u": " + Reason(EISDIR));
    std::string bytes;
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
    return bytes;
}

void WriteFileBytes(const std::u16string& fileName, std::string_view bytes) {
    const std::string path = platform::Utf16ToUtf8(fileName);
    TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.Get() < 0) throw EGridError(u"Cannot Create file " + fileName);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw EGridError(u"Cannot write file " + fileName + u": " + Reason(errno));
        }
        done += static_cast<size_t>(put);
    }
    if (::close(fd.Release()) != 0) throw EGridError(u"Cannot write file " + fileName + u": " + Reason(errno));
}

TFileWriter::~TFileWriter() {
    if (FFd >= 0) {
        ::close(FFd);
        ::unlink(platform::Utf16ToUtf8(FFileName).c_str());
    }
}

void TFileWriter::Open() {
    FFd = ::open(platform::Utf16ToUtf8(FFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FFd < 0) throw EGridError(u"Cannot Create file " + FFileName);
}

void TFileWriter::Flush(bool force) {
    constexpr size_t kPiece = 1u << 20;
    if (FBuffer.size() < kPiece && !force) return;
    if (FFd < 0) Open();
    size_t done = 0;
    while (done < FBuffer.size()) {
        const ssize_t put = ::write(FFd, FBuffer.data() + done, FBuffer.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw EGridError(u"Cannot write file " + FFileName + u": " + Reason(errno));
        }
        done += static_cast<size_t>(put);
    }
    FBuffer.clear();
}

void TFileWriter::Finish() {
    Flush(true);
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0) {
        ::unlink(platform::Utf16ToUtf8(FFileName).c_str());
        throw EGridError(u"Cannot write file " + FFileName + u": " + Reason(errno));
    }
}

bool FileExists(const std::u16string& fileName) {
    struct stat st {};
    return ::stat(platform::Utf16ToUtf8(fileName).c_str(), &st) == 0;
}

std::string ReadStreamRest(std::istream& stream) {
    std::string bytes;
    char buf[1 << 16];
    while (stream.read(buf, sizeof buf) || stream.gcount() > 0)
        bytes.append(buf, static_cast<size_t>(stream.gcount()));
    return bytes;
}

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
    cache.clear();
}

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
