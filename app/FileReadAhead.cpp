#include "app/FileReadAhead.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/Processors.h"
#include "platform/UserInterface.h"

namespace sorvelin::app {

TFileReadAhead::TFileReadAhead(std::vector<std::unique_ptr<grid::TFileLoad>> loads) {
    for (auto& load : loads)
        FEntries.push_back({std::move(load)});
    const size_t threads = std::min<size_t>(FEntries.size(), platform::UsableProcessors());
    try {
        for (size_t i = 0; i < threads; ++i) {
            // Counted before the new worker can look at the count.
            std::lock_guard lock(FMutex);
            FWorkers.emplace_back([this] { Work(); });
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
    // A worker may still be freeing what a file's reading kept: the window stays responsive
    // meanwhile, as it does while a file is awaited.
    while (FRunning > 0) {
        if (FDone.wait_for(lock, std::chrono::milliseconds(10), [&] { return FRunning == 0; })) break;
        lock.unlock();
        platform::ProcessMessages();
        lock.lock();
    }
    lock.unlock();
    for (auto& w : FWorkers)
        w.join();
}

void TFileReadAhead::Work() {
    std::string bytes;
    for (;;) {
        size_t i;
        {
            std::lock_guard lock(FMutex);
            if (FStop || FNextToRead >= FEntries.size()) {
                --FRunning;
                FDone.notify_all();
                return;
            }
            i = FNextToRead++;
        }
        // The entry's load belongs to this worker until it is marked done.
        FEntries[i].Load->Read(bytes);
        std::shared_ptr<void> leftover = FEntries[i].Load->TakeLeftover();
        {
            std::lock_guard lock(FMutex);
            FEntries[i].Done = true;
        }
        FDone.notify_all();
        // Freed while the flow goes on with the file (the destructor waits for this).
        leftover.reset();
    }
}

std::unique_ptr<grid::TFileLoad> TFileReadAhead::Take(const std::u16string& fileName) {
    size_t i = FNextToTake;
    while (i < FEntries.size() && FEntries[i].Load->FileName() != fileName)
        ++i;
    if (i == FEntries.size()) return nullptr;
    FNextToTake = i + 1;
    std::unique_lock lock(FMutex);
    while (!FEntries[i].Done) {
        // The window stays responsive while a large file is read.
        if (FDone.wait_for(lock, std::chrono::milliseconds(10), [&] { return FEntries[i].Done; })) break;
        lock.unlock();
        platform::ProcessMessages();
        if (OnWait) OnWait(FEntries[i].Load->RowsRead());
        lock.lock();
    }
    return std::move(FEntries[i].Load);
}

} // namespace sorvelin::app
