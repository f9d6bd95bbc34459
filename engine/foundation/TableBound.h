#pragma once
// A bound on how many entries of one table a reader takes from a file: a few bytes of record or
// compressed XML each, repeated by the million, would otherwise grow the model without end.
#include <cstdint>
#include <string_view>

namespace sorvelin::engine {

// Entries of a workbook's style tables (cell formats, fonts, number formats, fills, borders, styles,
// differential formats) a workbook holds at most.
inline constexpr std::uint64_t MaxStyleTableEntries = 64000;
// Defined names a workbook holds at most: formulas name them by a 16-bit index.
inline constexpr std::uint64_t MaxDefinedNames = 65535;

// A table of the file counted as it is read.
class TTableBound {
public:
    explicit TTableBound(std::uint64_t max = 0) : FMax(max) {}
    // True while one more entry fits. The first entry past the bound is traced, naming the table and
    // where it was read; the caller passes over the rest.
    bool Take(std::u16string_view table, std::u16string_view where);

private:
    std::uint64_t FMax;
    std::uint64_t FCount = 0;
};

} // namespace sorvelin::engine
