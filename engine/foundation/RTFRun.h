#pragma once
// Font runs of rich text: each run says from which character on a font applies.
// Also their stored form (4-byte formatting-run records: first character and
// font index) and the font stack that nested HTML font tags use.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/DvrFont.h"

namespace sorvelin::engine {

class IValueWorkbook;

struct TRTFRun {
    int32_t FirstChar = 0; // 0-based index of the first character the run formats
    TDvrFont Font;

    static TRTFRun Create(int32_t firstChar, const TDvrFont& font) { return TRTFRun{firstChar, font}; }
    static bool Equals(const TRTFRun& a, const TRTFRun& b) {
        return a.FirstChar == b.FirstChar && TDvrFont::Equals(a.Font, b.Font);
    }
    static bool NotEquals(const TRTFRun& a, const TRTFRun& b) { return !Equals(a, b); }
    friend bool operator==(const TRTFRun& a, const TRTFRun& b) { return Equals(a, b); }
};

using TRTFRunArray = std::vector<TRTFRun>;
using TRTFRunList = std::vector<TRTFRun>;

// Orders runs by FirstChar: -1, 0 or 1.
struct RTFFirstCharComparer {
    static int32_t Compare(const TRTFRun& a, const TRTFRun& b);
};

// A list holding a copy of a run array.
TRTFRunList RTFRunsToList(std::span<const TRTFRun> runs);

// Formatting-run records for runs: sorted by FirstChar, one run kept where several
// start at the same character, FirstChar written as its low 16 bits and the font as
// the workbook's index of an equal font (added when missing). 4 bytes a run.
std::vector<uint8_t> RunsForWorkbook(IValueWorkbook& workbook, std::span<const TRTFRun> runs);

// Runs from formatting-run records, in record order; a trailing partial record is ignored.
TRTFRunArray RunsFromWorkbookRecords(IValueWorkbook& workbook, std::span<const uint8_t> records);

// A stack of fonts for nested font tags; popping an empty stack leaves the font unchanged.
class TFontState : public TDevuRerObject {
public:
    void Push(const TDvrFont& font) { FFonts.push_back(font); }
    void Pop(TDvrFont& font);
    int32_t Count() const { return static_cast<int32_t>(FFonts.size()); }

private:
    std::vector<TDvrFont> FFonts;
};

} // namespace sorvelin::engine
