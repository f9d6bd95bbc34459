// A chart sheet's substream from damaged record bytes (what follows its BOF): the
// chart block becomes a record tree, the records around it are kept. Reading
// either raises an engine error or completes the chart; it then saves with the
// size it announced, and what it saved reads back and saves to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/features/DvrChart.h"
#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/MemoryDataStream.h"
#include "tests/support/MemoryRecordLoader.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Loads the records after a BOF; null when the bytes are no chart.
std::unique_ptr<TDvrChart> Load(TWorkbookGlobals& globals, std::span<const std::uint8_t> body) {
    auto chart = std::make_unique<TDvrChart>(&globals, false, false, NewSheetGuid(), false);
    try {
        TMemoryRecordLoader loader(body);
        chart->LoadFromStream(loader, TRecordPtr(CreateSheetBOF(1).release()));
    } catch (const Exception&) {
        return nullptr;
    }
    return chart;
}

TBytes Save(TDvrChart& chart) {
    TMemoryDataStream out;
    chart.SaveToStream(out, TSaveData());
    Check(chart.TotalSize() == static_cast<std::int64_t>(out.Bytes.size()));
    return out.Bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TWorkbookGlobals globals;
    std::unique_ptr<TDvrChart> chart = Load(globals, std::span(data, size));
    if (!chart) return 0;
    // Moving cells under the series must not break the tree.
    try {
        chart->ChartDef().ArrangeInsertRange(TXlsCellRange::Create(0, 0, 2, 16383), 1, 0, nullptr);
    } catch (const EDevuRerException& e) {
        if (!IsAdapterError(e.Error())) throw;
        return 0;
    }
    TBytes saved;
    try {
        saved = Save(*chart);
    } catch (const EDevuRerException& e) {
        if (!IsAdapterError(e.Error())) throw;
        return 0;
    }
    // Past the BOF the saved bytes are a substream of their own.
    Check(saved.size() >= 4);
    const std::size_t bofSize = 4 + static_cast<std::size_t>(saved[2] | (saved[3] << 8));
    Check(saved.size() >= bofSize);
    std::unique_ptr<TDvrChart> again = Load(globals, std::span(saved).subspan(bofSize));
    Check(again != nullptr);
    Check(Save(*again) == saved);
    return 0;
}
