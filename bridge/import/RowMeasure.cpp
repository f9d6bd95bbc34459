#include "bridge/import/RowMeasure.h"

namespace sorvelin::bridge {

bool TRowMeasure::Measure(const TRowBatch& batch, size_t firstCell, size_t firstChar, int32_t gr) {
    const std::u16string_view record = std::u16string_view(batch.Chars).substr(firstChar);
    FTexts.clear();
    FKeptTexts.clear();
    for (size_t c = firstCell; c < batch.Cells.size(); ++c) {
        const TRowBatch::TCellOut& out = batch.Cells[c];
        if (out.FromCol >= 0) {
            if (out.Shared < 0 || static_cast<size_t>(out.Shared) >= FKept.size()) return false;
            TKept& kept = FKept[static_cast<size_t>(out.Shared)];
            if (kept.Length > 0)
                FWidths.AddRepeated(gr, out.Col, std::u16string_view(FKeptChars).substr(kept.At, kept.Length),
                                    kept.Found);
            continue;
        }
        const size_t at = out.Start - firstChar;
        if (out.Shared >= 0) {
            // Kept in the order the texts are numbered, and no more than the bound.
            if (FKeptChars.size() + out.Length > FMostKeptChars || static_cast<size_t>(out.Shared) != FKept.size())
                return false;
            FKept.push_back({FKeptChars.size(), out.Length, {}});
            FKeptChars.append(record.substr(at, out.Length));
            if (out.Length > 0) FKeptTexts.push_back({FTexts.size(), FKept.size() - 1});
        }
        if (out.Length > 0) FTexts.push_back({out.Col, false, at, out.Length});
    }
    if (FTexts.empty()) return true;
    // The bounds the row's sums find for the texts kept spare adding them up again for a copy.
    FBounds.assign(FTexts.size(), grid::TColumnWidths::TRepeated::kNotYet);
    FWidths.AddRow(gr, record, {}, FTexts, FBounds.data());
    for (const auto& [text, kept] : FKeptTexts)
        FKept[kept].Found.Bound = FBounds[text];
    return true;
}

} // namespace sorvelin::bridge
