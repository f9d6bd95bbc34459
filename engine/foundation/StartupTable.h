#pragma once
// A process-wide read-only table that the engine start-up builds in its fixed
// order and frees at its end. Used before start-up (a test, a tool) it builds
// itself on first use instead; either way it is built once and then only read.
// Declare instances constinit at namespace scope: every member is constant-
// initialised, so no order of static initialisation can see it half made.
#include <atomic>
#include <memory>
#include <mutex>

namespace sorvelin::engine {

template <class T> class TStartupTable {
public:
    using TBuilder = std::unique_ptr<const T> (*)();

    constexpr explicit TStartupTable(TBuilder builder) : FBuilder(builder) {}
    TStartupTable(const TStartupTable&) = delete;
    TStartupTable& operator=(const TStartupTable&) = delete;

    const T& Get() {
        const T* table = FTable.load(std::memory_order_acquire);
        return table ? *table : Build();
    }

    const T& Build() {
        std::lock_guard<std::mutex> guard(FLock);
        if (!FOwner) {
            FOwner = FBuilder();
            FTable.store(FOwner.get(), std::memory_order_release);
        }
        return *FOwner;
    }

    // Only when no reader remains (engine teardown).
    void Free() {
        std::lock_guard<std::mutex> guard(FLock);
        FTable.store(nullptr, std::memory_order_release);
        FOwner.reset();
    }

    bool IsBuilt() const { return FTable.load(std::memory_order_acquire) != nullptr; }

private:
    TBuilder FBuilder;
    std::atomic<const T*> FTable{nullptr};
    std::mutex FLock;
    std::unique_ptr<const T> FOwner;
};

} // namespace sorvelin::engine
