#pragma once
// A tokenizer for RTF text that follows the grammar of control words: a backslash,
// ASCII letters, an optional signed decimal number and one optional delimiting space.
// Used to read the RTF a cell may hold (its font and colour tables and its body).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvelin::grid {

enum class TRTFTokenKind {
    rtkGroupStart,    // "{"
    rtkGroupEnd,      // "}"
    rtkControlWord,   // "\word" or "\word-12"; a backslash before CR or LF reads as "\par"
    rtkControlSymbol, // "\" and one character that is not a letter: "\\", "\{", "\~", "\*", ...
    rtkHexChar,       // "\'hh": one byte of the document's code page
    rtkText,          // one character of text (CR and LF are not text in RTF and never come out)
    rtkEnd
};

struct TRTFToken {
    TRTFTokenKind Kind = TRTFTokenKind::rtkEnd;
    std::u16string_view Word; // control word letters
    bool HasParam = false;
    int32_t Param = 0; // clamped to the int32 range
    char16_t Char = 0; // text character or control symbol
    uint8_t Byte = 0;  // hex character
};

class TRTFReader {
public:
    explicit TRTFReader(std::u16string_view text) : FText(text) {}
    // Reads the next token; returns false (and an rtkEnd token) at the end of the text.
    bool Next(TRTFToken& token);
    size_t Position() const { return FPos; }
    // Skips the rest of the group whose "{" was the last one read (depth 1), up to and
    // including its "}"; returns false when the text ends first.
    bool SkipGroup();

private:
    std::u16string_view FText;
    size_t FPos = 0;
};

// True for a destination group whose content is not document text (tables of the
// header, pictures, field instructions, ...): "{\fonttbl", "{\pict", "{\*\anything", ...
// With keepBullets the bullet-list groups ("{\*\pn", "{\pntext") are kept.
// The reader must be positioned right after the group's "{"; it is not moved.
bool IsSkippedDestination(const TRTFReader& reader, bool keepBullets);

} // namespace sorvelin::grid
