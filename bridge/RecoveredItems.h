#pragma once
// What the engine passed over while reading a workbook (a damaged picture, a formula it could not
// parse ...), counted for the user. The engine traces each item it drops; a collector made on a
// thread receives the items traced on that thread, and on the threads that carry it for the same
// read, until it goes.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sorvelin::bridge {

class TRecoveredItems {
public:
    // Attaches the engine's trace to the collectors; once, before any workbook is read.
    static void Install();

    // The calling thread's collector from now until it goes (the one before it after that).
    TRecoveredItems();
    ~TRecoveredItems();
    TRecoveredItems(const TRecoveredItems&) = delete;
    TRecoveredItems& operator=(const TRecoveredItems&) = delete;

    // The calling thread's collector, or null.
    static TRecoveredItems* Current();
    // Makes a collector the calling thread's for the lifetime of this object: a thread started
    // for part of a read carries its starter's.
    class TCarried {
    public:
        explicit TCarried(TRecoveredItems* items);
        ~TCarried();
        TCarried(const TCarried&) = delete;
        TCarried& operator=(const TCarried&) = delete;

    private:
        TRecoveredItems* FBefore;
    };

    // Adds count items of this kind (a noun in the singular); any thread.
    void Add(const std::u16string& what, int64_t count = 1);
    // Adds a part of the file that was read as it stands although it is damaged; any thread.
    void AddDamagedPart(const std::u16string& part);
    // "2 pictures, 1 formula could not be read", then what was damaged ("the part /a.xml is
    // damaged"); empty when nothing was passed over.
    std::u16string Summary() const;

private:
    TRecoveredItems* FBefore;
    mutable std::mutex FLock;
    std::vector<std::pair<std::u16string, int64_t>> FCounts; // by kind, in the order first met
    std::vector<std::u16string> FDamagedParts;               // in the order met, each once
};

} // namespace sorvelin::bridge
