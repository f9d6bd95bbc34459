#pragma once
// Whether grids size their columns with the fixed metric (no text measure installed): a text
// of n units is then never wider than 7 n, in either font, so a caller that knows the texts'
// lengths may size columns without reading every text.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::grid {
bool MeasuresByLength();

// A bound of a font's text widths by characters alone: each printable ASCII character adds at
// most its units (1/256 pixel) to its line, and CR and LF end a line; a text with another
// character has no bound.
struct TCharWidthBounds {
    static constexpr int32_t kUnit = 256, kOther = -1, kBreak = -2;
    // By character code: the units it adds at most, kBreak or kOther.
    std::array<int32_t, 128> Units;
    int32_t Margin = 0;

    // Units plus what no sum needs testing: kNotQuick for a line break, another character and a
    // character of more than kQuickUnits. Call once Units is filled.
    void Prepare() {
        for (size_t c = 0; c < Units.size(); ++c)
            Quick[c] = Units[c] >= 0 && Units[c] <= kQuickUnits ? Units[c] : kNotQuick;
    }
    // The bound of the widest line, margin included; -1 for a text with other characters.
    int32_t Widest(std::u16string_view text) const {
        // Most texts hold one line of printable ASCII: their units are added up without testing
        // each character, a line break or another character leaving the sum negative.
        if (text.size() <= kQuickLongest) {
            const char16_t* p = text.data();
            const size_t n = text.size();
            int64_t a = 0, b = 0;
            uint32_t seen = 0;
            size_t i = 0;
            for (; i + 2 <= n; i += 2) {
                seen |= p[i] | p[i + 1];
                a += Quick[p[i] & 127];
                b += Quick[p[i + 1] & 127];
            }
            if (i < n) {
                seen |= p[i];
                a += Quick[p[i] & 127];
            }
            if (seen < 128 && a + b >= 0) return Pixels(a + b);
        }
        int64_t widest = 0, line = 0;
        for (char16_t c : text) {
            const int32_t units = c < Units.size() ? Units[c] : kOther;
            if (units >= 0) {
                line += units;
            } else if (units == kBreak) {
                widest = std::max(widest, line);
                line = 0;
            } else {
                return -1;
            }
        }
        return Pixels(std::max(widest, line));
    }
    // The units of a line of up to kQuickLongest characters, added up from its start to each of
    // them: sums[i] for the first i. A piece between two of them whose sum is negative holds a
    // character that is not quick. False, leaving sums unset, when the line holds a character
    // past ASCII.
    bool AddUp(std::u16string_view line, int64_t* sums) const {
        const char16_t* p = line.data();
        const size_t n = line.size();
        // Four characters at a time are looked at for one past ASCII, then each is added up.
        uint64_t seen = 0;
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            uint64_t four;
            std::memcpy(&four, p + i, sizeof four);
            seen |= four;
        }
        for (; i < n; ++i)
            seen |= p[i];
        if (seen & 0xFF80FF80FF80FF80u) return false;
        int64_t sum = 0;
        sums[0] = 0;
        for (i = 0; i + 4 <= n; i += 4) {
            sums[i + 1] = sum += Quick[p[i]];
            sums[i + 2] = sum += Quick[p[i + 1]];
            sums[i + 3] = sum += Quick[p[i + 2]];
            sums[i + 4] = sum += Quick[p[i + 3]];
        }
        for (; i < n; ++i)
            sums[i + 1] = sum += Quick[p[i]];
        return true;
    }
    // The most units a line of quick characters may add up to for its bound to stay within
    // widest pixels; -1 when none may.
    int64_t MostUnits(int32_t widest) const {
        return widest >= Margin ? static_cast<int64_t>(widest - Margin) * kUnit : -1;
    }
    static constexpr size_t kQuickLongest = 4096;
    int32_t Pixels(int64_t units) const {
        return static_cast<int32_t>(std::min<int64_t>((units + kUnit - 1) / kUnit, INT32_MAX - Margin)) + Margin;
    }

private:
    // Within these, kQuickLongest characters of kQuickUnits add up to less than one kNotQuick
    // takes away, and any number of kNotQuick stays within the sum's range.
    static constexpr int64_t kQuickUnits = int64_t(1) << 20, kNotQuick = -(int64_t(1) << 40);
    std::array<int64_t, 128> Quick{};
};

// With a text measure installed, a bound of it: for a text, a width its measure never passes
// (margin included), found without measuring, or -1 when there is none. Autosizing measures only
// the texts whose bound passes the widest of their column so far. Installing a text measure
// removes the bound; it is set after the measure it bounds. Where the bound comes to depend on
// the characters alone, bounds gives them (null before), for callers that add them up themselves.
void SetTextWidthBound(std::function<int32_t(std::u16string_view, bool bold)> bound,
                       std::function<const TCharWidthBounds*(bool bold)> bounds = nullptr);

// The widest text of each column in the regular weight, by the text measure installed when it is
// made (which it keeps, whatever is installed later), among texts a reader gives as it stores
// them: the columns are sized while the file is read, the texts at hand, rather than by a second
// pass over every text. A text whose bound cannot pass its column's widest so far is not measured.
//
// The texts are measured on the reader's thread as they come: a text costs little more to measure
// by its characters' bounds than to copy over to another thread.
class TColumnWidths {
public:
    // Texts of rows before fromRow are left out of the widest (a header that shows in another
    // weight); those of the row just before it are measured apart, each in both weights.
    explicit TColumnWidths(int32_t fromRow);

    // A text of a row: Length units at Off of the row's record, or of its extra text.
    struct TText {
        int32_t Col;
        bool InExtra;
        size_t Off, Len;
    };
    // The texts of a row, taken out of the record the reader holds and of the text it built apart
    // (fields it had to change); texts of no column (Col < 0) and empty texts are left out. With
    // bounds (one for each text), each text's bound by its characters where adding up the row's
    // characters found one, the others left as they are: for a reader that gives texts again.
    void AddRow(int32_t row, std::u16string_view record, std::u16string_view extra, const std::vector<TText>& texts,
                int32_t* bounds = nullptr);
    // What the widths found of a text that a reader gives again and again (the same text in many
    // cells), kept by the reader with the text.
    struct TRepeated {
        static constexpr int32_t kNotYet = -2;
        int32_t Bound = kNotYet;                // of its characters, -1 for none
        int32_t Width = kNotYet;                // measured
        int32_t Header[2] = {kNotYet, kNotYet}; // measured in the header's row, in each weight
    };
    // A text of a row given again: in a column no narrower than its bound it costs a comparison,
    // and it is measured once at most, whatever the columns that take it.
    void AddRepeated(int32_t row, int32_t col, std::u16string_view text, TRepeated& found) {
        // Most copies fall within their column's widest.
        if (row >= FFromRow && found.Bound >= 0 && static_cast<size_t>(col) < FWidest.size() &&
            found.Bound <= FWidest[static_cast<size_t>(col)])
            return;
        MeasureRepeated(row, col, text, found);
    }
    // The widths stand for every text given: a measure that fails raises its error to the reader.
    bool Measured() const { return true; }
    // Each column's widest text, -1 for a column without text.
    const std::vector<int32_t>& Widest() const { return FWidest; }
    // Each column's text in the row before fromRow, in the bold or the regular weight, -1 for a
    // column without text there.
    const std::vector<int32_t>& Header(bool bold) const { return FHeader[bold]; }

private:
    void Measure(int32_t col, std::u16string_view text) {
        if (static_cast<size_t>(col) >= FWidest.size()) FWidest.resize(static_cast<size_t>(col) + 1, -1);
        int32_t& widest = FWidest[static_cast<size_t>(col)];
        if (widest >= 0 && FChars) {
            if (const int32_t b = FChars->Widest(text); b >= 0 && b <= widest) return;
        }
        // The fixed metric gives at most 7 a unit: a text no longer than the widest so far cannot
        // widen its column.
        if (!FMeasure && widest >= 0 && static_cast<int64_t>(std::min<size_t>(text.size(), 1u << 24)) * 7 <= widest)
            return;
        Widen(widest, text);
    }
    // A text of the row before fromRow, in both weights; found keeps the widths of a text given again.
    void MeasureHeader(int32_t col, std::u16string_view text, TRepeated* found = nullptr);
    void MeasureRepeated(int32_t row, int32_t col, std::u16string_view text, TRepeated& found);
    // With the characters' bounds known: the most units a text of the column may add up to and
    // still be within its widest.
    void NoteMostUnits(size_t col);
    void MeasureRow(int32_t row, std::u16string_view record, std::u16string_view extra, const TText* texts,
                    size_t count, int32_t* bounds);
    void Widen(int32_t& widest, std::u16string_view text);
    int32_t FFromRow;
    std::function<int32_t(std::u16string_view, bool)> FMeasure, FQuick, FBound;
    std::function<const TCharWidthBounds*(bool)> FBounds;
    const TCharWidthBounds* FChars = nullptr; // FBounds' regular bounds, once given
    std::vector<int32_t> FWidest, FHeader[2];
    std::vector<int64_t> FSums;      // a record's units up to each of its characters
    std::vector<int64_t> FMostUnits; // by column, what FChars' MostUnits gives for its widest
};
} // namespace sorvelin::grid
