#pragma once
// The files of one open (CSV files and workbooks), read by workers on the program's pool ahead of
// the open flow, which takes them in the order chosen. Only the flow's thread touches its
// grids; the workers fill grids of their own (TFileLoad).
//
// A file read and not taken yet holds its cells (and, while it is read, the workbook they come
// from): a file is started only when what it is thought to hold fits, beside the files started
// and not taken yet, in a memory budget. Once a file is read, what its cells hold as counted
// replaces the estimate, and the files of its kind still waiting are estimated by it. The file the flow is to take next
// always fits, so a file larger than the budget is still read, alone. Files are started as the processors can take them
// as well: a file that reads on two threads counts twice, and the file the flow awaits is started whatever that count
// says once nothing else is read.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grid/FileLoad.h"
#include "platform/ThreadPool.h"

namespace sorvelin::app {

class TFileReadAhead {
public:
    // The bytes reading a file is thought to hold until the flow takes it.
    using TCost = std::function<int64_t(const grid::TFileLoad&)>;

    // A sixteenth of the machine's memory, at least 128 MB.
    static int64_t DefaultBudget();
    // From the file's size and kind: a workbook's cells, read from compressed parts, take more
    // bytes for each byte of the file than a CSV file's or an xls file's. Zero for a file that
    // cannot be found (its reading fails at once).
    static int64_t EstimatedCost(const std::u16string& fileName);

    // Starts reading the files (in this order) as they fit the budget; without a cost, each
    // file's is estimated from the file.
    explicit TFileReadAhead(std::vector<std::unique_ptr<grid::TFileLoad>> loads, int64_t budget = DefaultBudget(),
                            const TCost& cost = {});
    // Files not taken yet are given up; a file being read is finished first.
    ~TFileReadAhead();
    TFileReadAhead(const TFileReadAhead&) = delete;
    TFileReadAhead& operator=(const TFileReadAhead&) = delete;

    // The next file of this name not taken yet, once read (letting the message loop run
    // while waiting); files before it are given up. Null when there is none.
    std::unique_ptr<grid::TFileLoad> Take(const std::u16string& fileName);
    // Called now and then while Take waits, with the rows and the bytes of the awaited file read
    // so far.
    std::function<void(int64_t rows, int64_t bytes)> OnWait;

private:
    void Work();
    // With FMutex held: the entry's cost leaves the budget once the flow is done with the entry
    // (took it or gave it up) and its reading is over, what it kept freed.
    void Release(size_t i);

    struct TEntry {
        std::unique_ptr<grid::TFileLoad> Load;
        int64_t Cost = 0;
        size_t Threads = 1;
        int64_t Size = 0; // of the file; 0 where it is unknown
        bool Csv = false;
        bool Started = false; // guarded by FMutex, as the flags below
        bool Done = false;    // read: the flow may take it
        bool Freed = false;   // what the reading kept is freed: its worker is through with it
        bool Taken = false;   // taken or given up by the flow
        bool Released = false;
    };
    std::vector<TEntry> FEntries;
    int64_t FBudget = 0;
    bool FMeasured = true; // the costs are estimated, and replaced by what the files' reads count
    int64_t FHeld = 0;     // the costs of the files started and not released; guarded by FMutex
    size_t FProcessors = 1;
    size_t FBusy = 0;       // the threads of the files being read; guarded by FMutex
    size_t FNextToRead = 0; // guarded by FMutex
    size_t FNextToTake = 0; // the flow's thread only
    bool FStop = false;     // guarded by FMutex
    size_t FRunning = 0;    // workers not ended yet; guarded by FMutex
    std::mutex FMutex;
    std::condition_variable FDone; // a file read, or a worker ended
    std::condition_variable FRoom; // the budget has room again, or the read-ahead stops
    std::vector<platform::TPoolTask> FWorkers;
};

} // namespace sorvelin::app
