#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace sorvelin::platform {

// Items handed from the thread that fills them to the one that uses them, in order, a few at most
// waiting: the filling side waits while that many do. The items used are given back and filled
// again, so that their memory (buffers they keep) serves the next ones.
template <class T> class TBoundedPipe {
public:
    explicit TBoundedPipe(std::size_t mostWaiting) : FMostWaiting(mostWaiting) {}
    TBoundedPipe(const TBoundedPipe&) = delete;
    TBoundedPipe& operator=(const TBoundedPipe&) = delete;

    // An item to fill (one given back, else a new one); null once the using side gave up.
    std::unique_ptr<T> Empty() {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FCancelled || FFull.size() < FMostWaiting; });
        if (FCancelled) return nullptr;
        if (FSpare.empty()) return std::make_unique<T>();
        auto item = std::move(FSpare.back());
        FSpare.pop_back();
        return item;
    }
    // Empty without waiting: null while mostWaiting items wait (or once the using side gave up).
    std::unique_ptr<T> TryEmpty() {
        std::lock_guard lock(FMutex);
        if (FCancelled || FFull.size() >= FMostWaiting) return nullptr;
        if (FSpare.empty()) return std::make_unique<T>();
        auto item = std::move(FSpare.back());
        FSpare.pop_back();
        return item;
    }
    void Put(std::unique_ptr<T> item) {
        std::lock_guard lock(FMutex);
        FFull.push_back(std::move(item));
        FChanged.notify_all();
    }
    // The filling side puts no more.
    void Close() {
        std::lock_guard lock(FMutex);
        FClosed = true;
        FChanged.notify_all();
    }
    // The next filled item; null when the filling side has closed and none waits.
    std::unique_ptr<T> Next() {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FClosed || !FFull.empty(); });
        if (FFull.empty()) return nullptr;
        auto item = std::move(FFull.front());
        FFull.pop_front();
        FChanged.notify_all();
        return item;
    }
    // Next, that also returns (null, woken set) once Wake was called since it last did: the using
    // side may have something to do for the filling side before that can fill more.
    std::unique_ptr<T> Next(bool& woken) {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FClosed || FWoken || !FFull.empty(); });
        woken = false;
        if (FFull.empty()) {
            woken = std::exchange(FWoken, false);
            return nullptr;
        }
        auto item = std::move(FFull.front());
        FFull.pop_front();
        FChanged.notify_all();
        return item;
    }
    void Wake() {
        std::lock_guard lock(FMutex);
        FWoken = true;
        FChanged.notify_all();
    }
    void GiveBack(std::unique_ptr<T> item) {
        std::lock_guard lock(FMutex);
        FSpare.push_back(std::move(item));
    }
    // The using side takes no more: a filling side waiting for room gets null.
    void Cancel() {
        std::lock_guard lock(FMutex);
        FCancelled = true;
        FChanged.notify_all();
    }

private:
    const std::size_t FMostWaiting;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::unique_ptr<T>> FFull;
    std::vector<std::unique_ptr<T>> FSpare;
    bool FClosed = false, FCancelled = false, FWoken = false;
};

} // namespace sorvelin::platform
