#include "app/FileReadAhead.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "app/Form1.h"
#include "platform/Processors.h"
#include "platform/UserInterface.h"

namespace sorvelin::app {

namespace {

constexpr int64_t MB = 1024 * 1024;

} // namespace

int64_t TFileReadAhead::DefaultBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    const int64_t memory = pages > 0 && pageSize > 0 ? static_cast<int64_t>(pages) * pageSize : 0;
    return std::max(memory / 16, 128 * MB);
}

int64_t TFileReadAhead::EstimatedCost(const std::u16string& fileName) {
    const std::filesystem::path path(fileName);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return 0;
    // Bytes held for each byte of the file, as measured on big files: a CSV file's or an xls
    // file's cells take about twice the file; those of a workbook of compressed parts (which the
    // content tells, whatever the name) about four times.
    int64_t factor = 2;
    if (UpperFileExt(fileName) != u".CSV") {
        char magic[4] = {};
        std::ifstream file(path, std::ios::binary);
        if (file.read(magic, sizeof magic) && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4)
            factor = 4;
    }
    return static_cast<int64_t>(std::min<std::uintmax_t>(size, INT64_MAX / 64)) * factor;
}

TFileReadAhead::TFileReadAhead(std::vector<std::unique_ptr<grid::TFileLoad>> loads, int64_t budget, const TCost& cost)
    : FBudget(budget), FMeasured(!cost) {
    for (auto& load : loads) {
        const int64_t c = cost ? cost(*load) : EstimatedCost(load->FileName());
        const size_t threads = static_cast<size_t>(std::max(load->ThreadsUsed(), 1));
        std::error_code noSize;
        const auto size = std::filesystem::file_size(std::filesystem::path(load->FileName()), noSize);
        const bool csv = UpperFileExt(load->FileName()) == u".CSV";
        FEntries.push_back({std::move(load), std::max<int64_t>(c, 0), threads,
                            noSize ? 0 : static_cast<int64_t>(std::min<std::uintmax_t>(size, INT64_MAX / 64)), csv});
    }
    FProcessors = platform::UsableProcessors();
    const size_t threads = std::min<size_t>(FEntries.size(), FProcessors);
    try {
        for (size_t i = 0; i < threads; ++i) {
            // Counted before the new worker can look at the count.
            std::lock_guard lock(FMutex);
            FWorkers.push_back(platform::StartOnPool([this] { Work(); }));
            ++FRunning;
        }
    } catch (const std::system_error&) {
        // Fewer workers than asked for still read every file; none at all leaves the files to the
        // flow, which then reads them itself.
        if (FWorkers.empty()) FEntries.clear();
    }
}

TFileReadAhead::~TFileReadAhead() {
    std::unique_lock lock(FMutex);
    FStop = true;
    FRoom.notify_all();
    // A worker may still be freeing what a file's reading kept: the window stays responsive
    // meanwhile, as it does while a file is awaited.
    while (FRunning > 0) {
        if (FDone.wait_for(lock, std::chrono::milliseconds(10), [&] { return FRunning == 0; })) break;
        lock.unlock();
        platform::ProcessMessages();
        lock.lock();
    }
    lock.unlock();
    // Every worker has ended: letting go of them waits for nothing more.
    FWorkers.clear();
}

void TFileReadAhead::Release(size_t i) {
    TEntry& e = FEntries[i];
    if (e.Released || !e.Taken || (e.Started && !e.Freed)) return;
    e.Released = true;
    if (!e.Started) return;
    FHeld -= e.Cost;
    FRoom.notify_all();
}

void TFileReadAhead::Work() {
    std::string bytes;
    std::unique_lock lock(FMutex);
    for (;;) {
        // Files the flow gave up before they were started are not read.
        while (FNextToRead < FEntries.size() && FEntries[FNextToRead].Taken)
            ++FNextToRead;
        if (FStop || FNextToRead >= FEntries.size()) break;
        const size_t i = FNextToRead;
        TEntry& e = FEntries[i];
        // Nothing held means every file before this one is taken or given up: the flow waits
        // for this one, or soon will, and it is read whatever its cost. Nothing read beside it,
        // it is read whatever threads it takes.
        if ((FHeld > 0 && e.Cost > FBudget - FHeld) || (FBusy > 0 && FBusy + e.Threads > FProcessors)) {
            if (bytes.capacity() > std::string().capacity()) {
                // The bytes of the file this worker read last are not kept while it waits for room
                // (an empty string still has room for a few characters: those are no reason not to
                // wait, and retrying at once would spin on the lock).
                lock.unlock();
                std::string().swap(bytes);
                lock.lock();
            } else {
                FRoom.wait(lock);
            }
            continue;
        }
        ++FNextToRead;
        e.Started = true;
        FHeld += e.Cost;
        FBusy += e.Threads;
        lock.unlock();
        // Room for a CSV file a little larger than this one: the files of one open are often of a
        // size, and each larger one would otherwise take fresh memory, which the system zeroes
        // page by page, while the memory of the last one lies unused.
        if (e.Csv && e.Size > 0 && bytes.capacity() < static_cast<size_t>(e.Size)) {
            std::string().swap(bytes);
            try {
                bytes.reserve(static_cast<size_t>(e.Size) + static_cast<size_t>(e.Size) / 4);
            } catch (const std::exception&) {
                // Too big for the memory left: the reading below meets the same want and says so
                // for this file alone, where leaving here would leave the flow waiting for it.
            }
        }
        // The entry's load belongs to this worker until it is marked done.
        e.Load->Read(bytes);
        std::shared_ptr<void> leftover = e.Load->TakeLeftover();
        const int64_t held = e.Load->HeldBytes();
        lock.lock();
        e.Done = true;
        FBusy -= e.Threads;
        // What the file's cells really hold replaces the estimate, and the files of its kind not
        // started yet are estimated by what it held for each byte.
        if (held >= 0 && FMeasured) {
            if (e.Size > 0)
                for (size_t j = FNextToRead; j < FEntries.size(); ++j)
                    if (!FEntries[j].Started && FEntries[j].Csv == e.Csv && FEntries[j].Size > 0)
                        FEntries[j].Cost =
                            static_cast<int64_t>(static_cast<double>(FEntries[j].Size) * static_cast<double>(held) /
                                                 static_cast<double>(e.Size));
            FHeld += held - e.Cost;
            e.Cost = held;
        }
        lock.unlock();
        FDone.notify_all();
        FRoom.notify_all();
        // Freed while the flow goes on with the file (the destructor waits for this).
        leftover.reset();
        lock.lock();
        e.Freed = true;
        Release(i);
    }
    --FRunning;
    FDone.notify_all();
}

std::unique_ptr<grid::TFileLoad> TFileReadAhead::Take(const std::u16string& fileName) {
    size_t i = FNextToTake;
    while (i < FEntries.size() && FEntries[i].Load->FileName() != fileName)
        ++i;
    if (i == FEntries.size()) return nullptr;
    std::vector<std::unique_ptr<grid::TFileLoad>> givenUp;
    std::unique_lock lock(FMutex);
    for (size_t j = FNextToTake; j < i; ++j) {
        FEntries[j].Taken = true;
        // One being read is left to the end.
        if (FEntries[j].Done || !FEntries[j].Started) givenUp.push_back(std::move(FEntries[j].Load));
        Release(j);
    }
    FNextToTake = i + 1;
    while (!FEntries[i].Done) {
        // The window stays responsive while a large file is read.
        if (FDone.wait_for(lock, std::chrono::milliseconds(10), [&] { return FEntries[i].Done; })) break;
        lock.unlock();
        platform::ProcessMessages();
        if (OnWait) OnWait(FEntries[i].Load->RowsRead(), FEntries[i].Load->BytesRead());
        lock.lock();
    }
    FEntries[i].Taken = true;
    Release(i);
    std::unique_ptr<grid::TFileLoad> load = std::move(FEntries[i].Load);
    lock.unlock();
    givenUp.clear();
    return load;
}

} // namespace sorvelin::app
