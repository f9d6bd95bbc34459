#pragma once
// The BIFF8 unicode string: a character count, an option byte (bit 0 wide
// characters, bit 2 phonetic block, bit 3 rich-text runs), the characters in
// one or two bytes each, then the run and phonetic bytes. Long strings run on
// into the continuation records of the record that holds them, and each
// continuation that carries characters starts with its own option byte.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/foundation/BaseRecord.h"
#include "engine/foundation/RTFRun.h"

namespace sorvelin::engine {

namespace TExcelStringOption {
constexpr std::uint8_t Wide = 1;
constexpr std::uint8_t FarEast = 4;
constexpr std::uint8_t RichText = 8;
} // namespace TExcelStringOption

struct TExcelString {
    std::uint8_t LengthSize = 2; // bytes of the character count: 1 or 2
    std::uint8_t OptionFlags = 0;
    std::uint32_t Hash = 0;
    std::u16string Text;

    TExcelString() = default;
    TExcelString(const TExcelString& other);
    TExcelString(TExcelString&& other) noexcept = default;
    TExcelString& operator=(const TExcelString& other);
    TExcelString& operator=(TExcelString&& other) noexcept = default;
    ~TExcelString();

    // 4 bytes a run: first character, font index.
    const TBytes& RichTextRuns() const;
    // The phonetic block, kept opaque.
    const TBytes& FarEastData() const;
    void SetRichTextRuns(TBytes runs);
    void SetFarEastData(TBytes data);

    // Reads the string that starts at the position of the record's body, moving
    // along the continuation chain; on return record and position stand behind
    // it. Without keepData the run and phonetic bytes are neither kept nor read
    // (only for the last field of a record). Data running past the chain raises
    // RecordReadError.
    static void Load(std::uint8_t lengthSize, const TxBaseRecord*& record, std::int32_t& position, TExcelString& value,
                     bool keepData = true);
    // A text with the font runs of a rich string, converted to the font indexes of
    // the workbook; stored in 8 bits when every character fits and forceWide is off.
    // A 1-byte count with more than 255 characters raises InvalidString.
    static TExcelString Create(IValueWorkbook* fontContext, std::uint8_t lengthSize, std::u16string text,
                               bool forceWide, std::span<const TRTFRun> runs = {});

    void SetText(std::u16string text);
    std::int32_t CharSize() const { return (OptionFlags & TExcelStringOption::Wide) ? 2 : 1; }
    bool HasRichText() const { return (OptionFlags & TExcelStringOption::RichText) != 0; }
    bool HasFarEast() const { return (OptionFlags & TExcelStringOption::FarEast) != 0; }
    bool IsEmpty() const { return Text.empty(); }
    bool HasValue() const { return !Text.empty(); }
    std::uint32_t GetHash() const { return Hash; }
    std::int32_t RunCount() const { return static_cast<std::int32_t>(RichTextRuns().size() / 4); }

    // Bytes the string takes in one record body.
    std::int32_t TotalSize() const;
    // Into one body at the position, with or without the count; returns the position behind it.
    std::size_t WriteTo(std::span<std::uint8_t> bytes, std::size_t position, bool withLength) const;
    std::size_t CopyTo(std::span<std::uint8_t> bytes, std::size_t position) const {
        return WriteTo(bytes, position, true);
    }

    // Same count size, text, run bytes and phonetic bytes.
    static bool Equals(const TExcelString& a, const TExcelString& b);
    void FreeBuffers();
    void Clear() { *this = TExcelString(); }

private:
    // Few strings have runs or a phonetic block: a table of many strings holds a pointer for both.
    struct TExtraBytes {
        TBytes Runs;
        TBytes FarEast;
    };
    std::unique_ptr<TExtraBytes> FExtra;
};

// Copies count bytes from the record chain into buffer at bufferOffset (a null
// buffer skips them), crossing into continuations. RecordReadError when the
// chain ends first or the position lies outside the body.
void ReadMem(const TxBaseRecord*& record, std::int32_t& position, std::uint8_t* buffer, std::size_t count,
             std::size_t bufferOffset = 0);
void ReadBuffer(const TxBaseRecord*& record, std::int32_t& position, std::span<std::uint8_t> bytes);

// The BIFF8 unicode string at an offset of one body (a 2-byte count when
// wideCount, else 1); returns the position behind it. RecordReadError when it
// runs past the bytes.
std::int32_t ReadBiff8String(bool wideCount, std::span<const std::uint8_t> bytes, std::int32_t offset,
                             std::u16string& text);

// Whether a character needs two bytes.
bool NeedsWideChars(std::u16string_view text);
// One byte a character; false at the first character above 255.
bool CompressToBytes(std::u16string_view text, std::span<std::uint8_t> bytes, std::size_t position);

} // namespace sorvelin::engine
