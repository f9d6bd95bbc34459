#pragma once
// Whether grids size their columns with the fixed metric (no text measure installed): a text
// of n units is then never wider than 7 n, in either font, so a caller that knows the texts'
// lengths may size columns without reading every text.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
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
    int32_t Pixels(int64_t units) const {
        return static_cast<int32_t>(std::min<int64_t>((units + kUnit - 1) / kUnit, INT32_MAX - Margin)) + Margin;
    }

private:
    // Within these, kQuickLongest characters of kQuickUnits add up to less than one kNotQuick
    // takes away, and any number of kNotQuick stays within the sum's range.
    static constexpr size_t kQuickLongest = 4096;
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
class TColumnWidths {
public:
    // Texts of rows before fromRow are left out (a header that shows in another weight).
    explicit TColumnWidths(int32_t fromRow);
    TColumnWidths(const TColumnWidths&) = delete;
    TColumnWidths& operator=(const TColumnWidths&) = delete;

    void Add(int32_t col, int32_t row, std::u16string_view text) {
        if (row < FFromRow || col < 0 || text.empty() || FFailed) return;
        if (static_cast<size_t>(col) >= FWidest.size()) FWidest.resize(static_cast<size_t>(col) + 1, -1);
        int32_t& widest = FWidest[static_cast<size_t>(col)];
        if (widest >= 0 && FChars) {
            if (const int32_t b = FChars->Widest(text); b >= 0 && b <= widest) return;
        }
        Widen(widest, text);
    }
    // False once a measure failed: the widths then stand for nothing.
    bool Measured() const { return !FFailed; }
    // Each column's widest text, -1 for a column without text.
    const std::vector<int32_t>& Widest() const { return FWidest; }

private:
    void Widen(int32_t& widest, std::u16string_view text);
    int32_t FFromRow;
    std::function<int32_t(std::u16string_view, bool)> FMeasure, FQuick, FBound;
    std::function<const TCharWidthBounds*(bool)> FBounds;
    const TCharWidthBounds* FChars = nullptr; // FBounds' regular bounds, once given
    std::vector<int32_t> FWidest;
    bool FFailed = false;
};
} // namespace sorvelin::grid
