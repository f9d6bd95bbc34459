#pragma once
// The texts of the rows read with the file, measured into column widths on the reading thread as
// each row is read into its batch.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bridge/import/RowBatch.h"
#include "grid/FixedMetric.h"

namespace sorvelin::bridge {

// By the grid's rows: the first row apart, the widths' own rows from 1 on. A row's own texts go in
// together, its characters added up once. The texts of the cells others copy are kept for the
// copies: a copy costs a comparison in a column no narrower than its text's bound, and each such
// text is measured once at most.
class TRowMeasure {
public:
    // Texts past this many characters are kept no more: the columns are sized from the grid
    // afterwards.
    static constexpr size_t kMostKeptChars = size_t(1) << 24;

    explicit TRowMeasure(grid::TColumnWidths& widths, size_t mostKeptChars = kMostKeptChars)
        : FWidths(widths), FMostKeptChars(mostKeptChars) {}
    TRowMeasure(const TRowMeasure&) = delete;
    TRowMeasure& operator=(const TRowMeasure&) = delete;

    // The batch's cells from firstCell on, its characters from firstChar on: the grid row gr.
    // Once a row cannot be measured (more texts than are kept, or a copy of a text not kept), the
    // measuring stops and whoever takes the cells sizes the columns.
    void Row(const TRowBatch& batch, size_t firstCell, size_t firstChar, int32_t gr) {
        if (!FFailed && !Measure(batch, firstCell, firstChar, gr)) FFailed = true;
    }
    // True when the widths stand for every text given.
    bool Measured() const { return !FFailed && FWidths.Measured(); }

private:
    // False when the row's texts cannot be measured as they come.
    bool Measure(const TRowBatch& batch, size_t firstCell, size_t firstChar, int32_t gr);

    // A kept text: where in FKeptChars, and what the widths found of it.
    struct TKept {
        size_t At, Length;
        grid::TColumnWidths::TRepeated Found;
    };
    grid::TColumnWidths& FWidths;
    const size_t FMostKeptChars;
    std::vector<grid::TColumnWidths::TText> FTexts;
    // The row's texts kept (by their place in FTexts and in FKept), and the bounds found of its texts.
    std::vector<std::pair<size_t, size_t>> FKeptTexts;
    std::vector<int32_t> FBounds;
    // The texts of the cells others may copy, by their shared text's number.
    std::vector<TKept> FKept;
    std::u16string FKeptChars;
    bool FFailed = false;
};

} // namespace sorvelin::bridge
