#pragma once
// A file read on another thread into a grid of the load's own; the grid that is to hold
// it takes the cells over afterwards as if it had read the file itself.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sorvelin::grid {

class TStringGrid;

// Column widths measured while a file was read, -1 for a column without text there.
struct TMeasuredWidths {
    // The widest text of each column below the first row, in the regular weight.
    std::vector<int32_t> Below;
    // Each column's text in the first row, in the regular weight and in the bold one.
    std::vector<int32_t> First[2];
};

class TFileLoad {
public:
    explicit TFileLoad(std::u16string fileName) : FFileName(std::move(fileName)) {}
    virtual ~TFileLoad() = default;
    TFileLoad(const TFileLoad&) = delete;
    TFileLoad& operator=(const TFileLoad&) = delete;

    const std::u16string& FileName() const { return FFileName; }
    // Rows read so far, for progress; any thread.
    int64_t RowsRead() const { return FRowsRead.load(std::memory_order_relaxed); }
    // Bytes of the file read so far, where the load counts them (0 where it does not); any thread.
    int64_t BytesRead() const { return FBytesRead.load(std::memory_order_relaxed); }

    // Once, on any thread; an error is kept for TakeInto. The buffer may serve a thread for file after file.
    virtual void Read(std::string& buffer) noexcept = 0;
    // On the grid's thread, after Read: the grid ends as its own reading would leave it, raising the same error.
    virtual void TakeInto(TStringGrid& grid) = 0;
    // What Read kept only to be freed (a workbook read whole, say): the reading thread frees it
    // after the load is handed over, where freeing it delays nobody.
    virtual std::shared_ptr<void> TakeLeftover() noexcept { return nullptr; }
    // After TakeInto gave the grid the cells read: the widths measured while reading, by the text
    // measure installed when the load was made; null when the load did not measure them or the
    // grid read the file itself.
    virtual const TMeasuredWidths* MeasuredWidths() const { return nullptr; }
    // After Read: what the read passed over as damaged, as the user is told it ("2 pictures could
    // not be read"); empty when nothing was.
    virtual std::u16string Lost() const { return {}; }
    // After Read: the bytes what was read holds until the grid takes it, as the load counts them;
    // -1 where it does not.
    virtual int64_t HeldBytes() const { return -1; }
    // The threads Read keeps busy at once: loads read side by side are started so that they
    // keep the processors busy without crowding them (and without holding more files half read,
    // each with what its reading takes, than that needs).
    virtual int ThreadsUsed() const { return 1; }

protected:
    void SetRowsRead(int64_t rows) { FRowsRead.store(rows, std::memory_order_relaxed); }
    std::atomic<int64_t>* BytesReadCounter() { return &FBytesRead; }

private:
    std::u16string FFileName;
    std::atomic<int64_t> FRowsRead{0};
    std::atomic<int64_t> FBytesRead{0};
};

} // namespace sorvelin::grid
