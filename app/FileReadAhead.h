#pragma once
// The files of one open (CSV files and workbooks), read on worker threads ahead of the
// open flow, which takes them in the order chosen. Only the flow's thread touches its
// grids; the workers fill grids of their own (TFileLoad).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grid/FileLoad.h"

namespace sorvelin::app {

class TFileReadAhead {
public:
    // Starts reading the files (in this order).
    explicit TFileReadAhead(std::vector<std::unique_ptr<grid::TFileLoad>> loads);
    // Files not taken yet are given up; a file being read is finished first.
    ~TFileReadAhead();
    TFileReadAhead(const TFileReadAhead&) = delete;
    TFileReadAhead& operator=(const TFileReadAhead&) = delete;

    // The next file of this name not taken yet, once read (letting the message loop run
    // while waiting); files before it are given up. Null when there is none.
    std::unique_ptr<grid::TFileLoad> Take(const std::u16string& fileName);
    // Called now and then while Take waits, with the rows of the awaited file read so far.
    std::function<void(int64_t rows)> OnWait;

private:
    void Work();

    struct TEntry {
        std::unique_ptr<grid::TFileLoad> Load;
        bool Done = false;
    };
    std::vector<TEntry> FEntries;
    size_t FNextToRead = 0; // guarded by FMutex
    size_t FNextToTake = 0; // the flow's thread only
    bool FStop = false;     // guarded by FMutex
    size_t FRunning = 0;    // workers not ended yet; guarded by FMutex
    std::mutex FMutex;
    std::condition_variable FDone;
    std::vector<std::thread> FWorkers;
};

} // namespace sorvelin::app
