#pragma once
// A CSV file read on another thread: the cells go into a grid of the load's own,
// made with the reading settings of the grid that will hold them, and that grid
// takes them over afterwards as if it had read the file itself.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "grid/FileLoad.h"

namespace sorvelin::grid {

class TColumnWidths;
class TStringGrid;

class TCSVFileLoad : public TFileLoad {
public:
    // Made on the thread that owns the grid, from the grid's reading settings.
    TCSVFileLoad(const TStringGrid& grid, std::u16string fileName);
    ~TCSVFileLoad() override;

    // Once, on any thread: reads the file as LoadFromCSV (FileName, -1, -1) does; an error is kept for TakeInto.
    // The file's bytes go into the buffer, which a thread may so use for file after file.
    void Read(std::string& buffer) noexcept override;

    // On the grid's thread, after Read: the grid ends as its own LoadFromCSV (FileName, -1, -1) leaves it,
    // raising the same error. Only a blank grid (one column, one row, no cell, nothing fixed, no cell
    // handler) with the reading settings of the load's making takes the cells over; any other grid
    // reads the file itself.
    void TakeInto(TStringGrid& grid) override;
    // Every row is measured as it is read: by the text measure installed when the load is made, or
    // under the fixed metric by its texts' lines.
    const TMeasuredWidths* MeasuredWidths() const override;
    // The cells read, as their store counts them.
    int64_t HeldBytes() const override;

private:
    struct TSettings {
        char16_t Delimiter;
        bool JavaCSV, CSVMultilineCellImport, CSVTrimSpaces, LoadFirstRow;
        bool operator==(const TSettings&) const = default;
    };
    static TSettings SettingsOf(const TStringGrid& grid);
    static bool IsBlank(const TStringGrid& grid);

    TSettings FSettings;
    std::unique_ptr<TStringGrid> FReader;
    std::exception_ptr FError;
    std::unique_ptr<TColumnWidths> FWidths;
    std::optional<TMeasuredWidths> FMeasured; // once read, unless a measure failed
    bool FChanged = false;
    bool FTaken = false; // the grid took the cells the widths describe
};

} // namespace sorvelin::grid
