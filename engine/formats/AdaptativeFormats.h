#pragma once
// Where formatted text depends on the width it is drawn in: the position of
// the fill character ("*x" repeats x to fill the cell) and, for every blank
// written by "_x", the character whose width that blank stands for. The number
// formatter keeps this in step with the text it builds; width-aware renderers
// read it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::engine {

struct TCharAndPos {
    std::int32_t Pos = 0; // 0-based position in the text
    std::u16string Chars; // the character (or surrogate pair) the blank at Pos is as wide as

    friend bool operator==(const TCharAndPos&, const TCharAndPos&) = default;
};

struct TAdaptativeFormats {
    std::int32_t FillPos = -1;
    std::vector<TCharAndPos> Spacing; // increasing Pos, no two alike

    static TAdaptativeFormats Empty() { return TAdaptativeFormats(); }
    bool IsEmpty() const { return FillPos < 0 && Spacing.empty(); }

    // A spacing entry at p for the character text[i] (with its low surrogate);
    // nothing when i is outside the text.
    void AddSpacing(std::u16string_view text, std::int32_t i, std::int32_t p);
    // Replaces the characters of the entry at p, or inserts a new entry in order.
    void SetSpacing(std::u16string_view chars, std::int32_t p);
    // n characters were inserted at p.
    void InsertShift(std::int32_t p, std::int32_t n = 1);
    // n characters were removed at p.
    void Delete(std::int32_t p, std::int32_t n);
    // The other's fill (when this has none) and entries, moved by offset, after the own ones.
    void Append(const TAdaptativeFormats& other, std::int32_t offset);
    // The part for the text range start .. start+count-1, positions relative to start.
    TAdaptativeFormats SubRange(std::int32_t start, std::int32_t count) const;
    // The text with each entry's characters written over it from its position on,
    // so that a renderer can measure the width the blanks stand for.
    std::u16string ApplySpacing(std::u16string_view text) const;

    friend bool operator==(const TAdaptativeFormats&, const TAdaptativeFormats&) = default;
};

} // namespace sorvelin::engine
