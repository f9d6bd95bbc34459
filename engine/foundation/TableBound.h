#pragma once
// A bound on how many entries of one table a reader takes from a file: a few bytes of record or
// compressed XML each, repeated by the million, would otherwise grow the model without end.
#include <cstdint>
#include <string>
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
    TTableBound(TTableBound&& other) noexcept;
    TTableBound& operator=(TTableBound&& other) noexcept;
    // Traces what was left out, when it was not yet.
    ~TTableBound();

    // True while one more entry fits, each entry weighing as much of the bound as given. The caller
    // passes over the entries past it; they are traced once, with their number, naming the table and
    // where it was read (at Finish, or when the bound goes).
    bool Take(std::u16string_view table, std::u16string_view where, std::uint64_t weight = 1);
    // The entries left out, traced now.
    void Finish();

private:
    std::uint64_t FMax;
    std::uint64_t FTaken = 0;
    std::uint64_t FLeftOut = 0;
    std::u16string FTable, FWhere;
};

} // namespace sorvelin::engine
