// The sheet's cell store with a million cells: the memory one numeric cell
// costs (heap bytes in use and resident memory, per cell), and setting,
// reading and saving them, at growing sizes to show the time is linear.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/foundation/DataStream.h"
#include "engine/model/CellList.h"
#include "engine/model/WorkbookGlobals.h"
#include "engine/xls/EncryptionData.h"

using namespace sorvelin::engine;

namespace {

// Serves as both the cell count of the memory run and its divisor, so the per-cell figures stay
// right if it changes; the sized runs go from a quarter of it up to it.
constexpr int kMillion = 1000000;

// uordblks covers blocks handed out of malloc's arenas and hblkhd those mapped on their own. Large
// arrays can take the second route, so leaving it out would undercount a big store.
std::int64_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

// The second field of statm is the resident size in pages, and the first is read just to get past
// it. If the file can't be read, resident stays 0 and so does the result.
std::int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<std::int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

// Values typed into sheets: whole numbers and amounts with two decimals, all with an RK form.
double Value(int i) {
    // Odd indexes give the index itself, even ones a multiple of 0.5 that starts again every
    // 100,000: 7 gives 7, 6 gives 1.5, and 100002 gives 0.5.
    return i % 2 ? static_cast<double>(i) : static_cast<double>(i % 100000) / 4;
}

// Fills row by row, left to right: with 20 columns, index 45 lands in row 2, column 5. The count
// need not be a multiple of columns, but columns must not be 0.
void Fill(TCellList& cells, int count, int columns) {
    for (int i = 0; i < count; ++i)
        cells.SetNumberValue(i / columns, i % columns, 0, Value(i));
}

// A stream that drops the data and adds up its size, so a timed save pays for producing records
// and not for a disk or a growing buffer. Each override must add as many bytes as its value takes.
class TCountingStream : public IDataStream {
public:
    std::int64_t Count = 0;
    // Two 16-bit values, hence 4 bytes.
    void WriteHeader(std::uint16_t, std::uint16_t) override { Count += 4; }
    void WriteRow(std::int32_t) override { Count += 2; }
    void WriteCol(std::int32_t) override { Count += 2; }
    void WriteColByte(std::int32_t) override { Count += 1; }
    void WriteByte(std::uint8_t) override { Count += 1; }
    void WriteWord(std::uint16_t) override { Count += 2; }
    void WriteCardinal(std::uint32_t) override { Count += 4; }
    void WriteInt(std::int32_t) override { Count += 4; }
    void WriteMem(const void*, std::int32_t count) override { Count += count; }
    void Write(std::span<const std::uint8_t>, std::int32_t count) override { Count += count; }
    // The middle argument is left out of the sum: where the data starts in the span doesn't change
    // how much is written.
    void WriteFrom(std::span<const std::uint8_t>, std::int32_t, std::int32_t count) override { Count += count; }
    void WriteRaw(std::span<const std::uint8_t>, std::int32_t count) override { Count += count; }
    void WriteRawFrom(std::span<const std::uint8_t>, std::int32_t, std::int32_t count) override { Count += count; }
    // Returns the bytes counted so far, so a writer that asks where it is gets the offset it would
    // have in a real output.
    std::int64_t Position() override { return Count; }
    std::u16string FileName() override { return {}; }
    TEncryptionData& Encryption() override { return FEncryption; }

private:
    TEncryptionData FEncryption{nullptr};
};

// A million numbers in rows of the given width; what the store holds per cell.
void BM_MemoryPerNumericCell(benchmark::State& state) {
    const int columns = static_cast<int>(state.range(0));
    double heapPerCell = 0, residentPerCell = 0;
    for (auto _ : state) {
        // Created before the baseline is taken, so what the globals allocate on construction isn't
        // charged to the cells.
        TWorkbookGlobals globals;
        // Hands free heap pages back to the system. Pages kept from an earlier run would be reused
        // without raising resident memory, and the cells would look cheaper than they are.
        malloc_trim(0);
        const std::int64_t heap0 = HeapInUse();
        const std::int64_t rss0 = ResidentBytes();
        auto cells = std::make_unique<TCellList>(&globals);
        Fill(*cells, kMillion, columns);
        // Both readings must come while the store is still alive; it is freed at the end of the
        // iteration.
        heapPerCell = static_cast<double>(HeapInUse() - heap0) / kMillion;
        residentPerCell = static_cast<double>(ResidentBytes() - rss0) / kMillion;
        benchmark::DoNotOptimize(cells.get());
    }
    state.counters["heap_bytes_per_cell"] = heapPerCell;
    state.counters["resident_bytes_per_cell"] = residentPerCell;
}
// The cell count stays at a million while the width changes, from 100,000 rows of 10 to 1,000 rows
// of 1,000, so differences between the runs show what a row costs. One iteration is enough, as the
// counters hold a single reading.
BENCHMARK(BM_MemoryPerNumericCell)->Arg(10)->Arg(20)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every iteration fills a new store, so creating and freeing it are part of the time.
void BM_SetNumbers(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TWorkbookGlobals globals;
        TCellList cells(&globals);
        Fill(cells, count, 20);
        benchmark::DoNotOptimize(cells.GetCount());
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}
// The sizes are 250,000, the powers of two in between (262,144 and 524,288) and 1,000,000; the
// linear fit is made over these.
BENCHMARK(BM_SetNumbers)
    ->RangeMultiplier(2)
    ->Range(kMillion / 4, kMillion)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The store is filled once, before timing starts, and the loop visits the cells with the same
// 20-column mapping as Fill.
void BM_ReadNumbers(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    TWorkbookGlobals globals;
    TCellList cells(&globals);
    Fill(cells, count, 20);
    for (auto _ : state) {
        double sum = 0;
        std::int32_t xf = 0;
        TCellValue value;
        for (int i = 0; i < count; ++i) {
            // The cell is addressed by its column here, with -1 where bench/xls_load.cpp passes a
            // position within the row.
            cells.GetValue(i / 20, i % 20, -1, xf, value);
            sum += value.AsNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadNumbers)
    ->RangeMultiplier(2)
    ->Range(kMillion / 4, kMillion)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_SaveNumbers(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    TWorkbookGlobals globals;
    TCellList cells(&globals);
    // Inside the xls grid: 50,000 rows of 20.
    Fill(cells, count, 20);
    for (auto _ : state) {
        // A new stream per iteration starts the count at 0 again.
        TCountingStream out;
        cells.SaveToStream(out, TSaveData(), TXlsCellRange::CreateNull());
        benchmark::DoNotOptimize(out.Count);
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SaveNumbers)
    ->RangeMultiplier(2)
    ->Range(kMillion / 4, kMillion)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Short texts go to the shared string table: a thousand distinct ones over a million cells.
void BM_SetShortTexts(benchmark::State& state) {
    // The texts are built before the loop, so neither their conversion nor their memory enters the
    // results.
    const int count = static_cast<int>(state.range(0));
    std::vector<std::u16string> texts;
    for (int i = 0; i < 1000; ++i) {
        const std::string s = "item " + std::to_string(i);
        texts.emplace_back(s.begin(), s.end());
    }
    double heapPerCell = 0;
    for (auto _ : state) {
        TWorkbookGlobals globals;
        malloc_trim(0);
        const std::int64_t heap0 = HeapInUse();
        auto cells = std::make_unique<TCellList>(&globals);
        for (int i = 0; i < count; ++i)
            cells->SetString(i / 20, i % 20, 0, texts[static_cast<std::size_t>(i % 1000)]);
        // Divides by this run's count, not by a million. The heap taken for the distinct texts is
        // spread over the cells too, so it weighs more at the smaller sizes.
        heapPerCell = static_cast<double>(HeapInUse() - heap0) / count;
        benchmark::DoNotOptimize(cells.get());
    }
    state.counters["heap_bytes_per_cell"] = heapPerCell;
    state.SetComplexityN(count);
}
BENCHMARK(BM_SetShortTexts)
    ->RangeMultiplier(2)
    ->Range(kMillion / 4, kMillion)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
