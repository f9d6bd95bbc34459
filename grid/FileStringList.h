#pragma once
// A list of text lines used as an in-memory text file by the grid's readers
// and writers, and the whole-file reads and writes beneath it.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextEncoding.h"

namespace sorvelin::platform {
class TFileReplacement;
}

namespace sorvelin::grid {

// Reads a whole file for reading only (never creating or truncating it).
// Raises EGridError "Cannot open file NAME: REASON" when it cannot be read.
std::string ReadFileBytes(const std::u16string& fileName);
// The same into a buffer of the caller's, whose memory serves again for the next file.
void ReadFileBytes(const std::u16string& fileName, std::string& bytes);
// Creates or replaces a file with the given bytes. Raises EGridError
// "Cannot Create file NAME" when it cannot be created, and an error naming the
// file when writing fails.
void WriteFileBytes(const std::u16string& fileName, std::string_view bytes);
bool FileExists(const std::u16string& fileName);

// Writes a file in pieces, so that a large export needs no buffer of its own
// size. The pieces go to a temporary file beside the target, renamed over it by
// Finish; if Finish is never reached (an error on the way), the temporary file is
// removed and the target stays as it was. A target that cannot be replaced (read-only)
// raises "Cannot Create file NAME" as the writer is made.
class TFilePart;

class TFileWriter {
public:
    explicit TFileWriter(std::u16string fileName);
    ~TFileWriter();
    TFileWriter(const TFileWriter&) = delete;
    TFileWriter& operator=(const TFileWriter&) = delete;

    // The buffer to append to; call Flush now and then.
    std::string& Buffer() { return FBuffer; }
    void Flush(bool force = false);
    const std::u16string& FileName() const { return FFileName; }
    // Appends everything written to the part so far behind the buffer's content.
    void Append(TFilePart& part);
    // Appends what another writer has written (its buffer included) from the byte offset on.
    void AppendFrom(TFileWriter& other, uint64_t from);
    void Finish();

private:
    std::u16string FFileName;
    std::string FBuffer;
    std::unique_ptr<platform::TFileReplacement> FFile; // null once finished
    uint64_t FSize = 0;                                // bytes in the temporary file
};

// A part of a file written before what goes ahead of it is known (a head listing the
// styles or fonts the part uses). Small parts stay in memory; a larger one goes to an
// unlinked temporary file beside the target, created on the first flush, which
// vanishes with the part. TFileWriter::Append copies it into the file.
class TFilePart {
public:
    // The name of the file the part belongs to (errors name it, the temporary file sits beside it).
    explicit TFilePart(std::u16string fileName) : FFileName(std::move(fileName)) {}
    ~TFilePart();
    TFilePart(const TFilePart&) = delete;
    TFilePart& operator=(const TFilePart&) = delete;

    const std::u16string& FileName() const { return FFileName; }
    // The buffer to append to; call Flush now and then.
    std::string& Buffer() { return FBuffer; }
    void Flush(bool force = false);

private:
    friend class TFileWriter;
    std::u16string FFileName;
    std::string FBuffer;
    int FFd = -1;
    uint64_t FSize = 0; // bytes in the temporary file
};
// The bytes from the stream's position to its end.
std::string ReadStreamRest(std::istream& stream);

// Splits text into lines at CR LF, CR or LF; a break at the very end adds no empty line.
void SplitLines(std::u16string_view text, std::vector<std::u16string_view>& lines);

class TFileStringList {
public:
    std::vector<std::u16string> Strings;
    int32_t fp = 0;       // index of the next line ReadLn returns
    std::u16string cache; // text written by Write since the last WriteLn

    int32_t Count() const { return static_cast<int32_t>(Strings.size()); }
    void Add(std::u16string_view s) { Strings.emplace_back(s); }
    void Clear() { Strings.clear(); }

    void Reset();
    bool Eof() const { return fp >= Count(); }
    // Returns false (s unchanged) at the end of the list.
    bool ReadLn(std::u16string& s);
    void Write(std::u16string_view s) { cache += s; }
    void WriteLn(std::u16string_view s);

    // Decodes by byte-order mark (UTF-8, UTF-16 LE or BE), otherwise as the ANSI code page.
    void SetTextFromBytes(std::string_view bytes);
    void SetText(std::u16string_view text);
    void LoadFromFile(const std::u16string& fileName);
    // Every line followed by CR LF.
    std::u16string Text() const;
    // The lines in the encoding, with its byte-order mark; ANSI has none.
    std::string ToBytes(platform::Encoding encoding = platform::Encoding::ANSI) const;
    void SaveToFile(const std::u16string& fileName, platform::Encoding encoding = platform::Encoding::ANSI) const;
};

} // namespace sorvelin::grid
