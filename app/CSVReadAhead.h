#pragma once
// The CSV files of one open, read on worker threads ahead of the open flow, which
// takes them in the order chosen. Only the flow's thread touches its grids; the
// workers fill grids of their own (TCSVFileLoad).
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grid/CSVFileLoad.h"

namespace sorvelin::app {

class TCSVReadAhead {
public:
    // Starts reading the files (in this order) with the reading settings of the grid.
    TCSVReadAhead(const grid::TStringGrid& grid, const std::vector<std::u16string>& files);
    // Files not taken yet are given up; a file being read is finished first.
    ~TCSVReadAhead();
    TCSVReadAhead(const TCSVReadAhead&) = delete;
    TCSVReadAhead& operator=(const TCSVReadAhead&) = delete;

    // The next file of this name not taken yet, once read (letting the message loop run
    // while waiting); files before it are given up. Null when there is none.
    std::unique_ptr<grid::TCSVFileLoad> Take(const std::u16string& fileName);

private:
    void Work();

    struct TEntry {
        std::unique_ptr<grid::TCSVFileLoad> Load;
        bool Done = false;
    };
    std::vector<TEntry> FEntries;
    size_t FNextToRead = 0; // guarded by FMutex
    size_t FNextToTake = 0; // the flow's thread only
    bool FStop = false;     // guarded by FMutex
    std::mutex FMutex;
    std::condition_variable FDone;
    std::vector<std::thread> FWorkers;
};

} // namespace sorvelin::app
