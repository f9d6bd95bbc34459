#pragma once
// The rows an xlsx load publishes while it reads a sheet: read on another thread as the grid
// import reads them, and checked once the load has returned: every row published is the one the
// finished sheet holds, with the same cells.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/formats/SST.h"
#include "engine/model/BaseRowColRecordList.h"
#include "engine/model/Cell.h"
#include "engine/model/CellList.h"
#include "engine/model/SheetRowsRead.h"

namespace sorvelin::fuzz {

// A row's cells as one number.
inline std::uint64_t RowDigest(const engine::TCellAndRowRecordList* row) {
    if (!row) return 0;
    std::uint64_t h = 1469598103934665603ull ^ static_cast<std::uint64_t>(row->Count());
    for (std::int32_t i = 0; i < row->Count(); ++i) {
        const engine::TCell& cell = row->GetCell(i);
        std::uint64_t v = static_cast<std::uint64_t>(cell.GetCol()) << 16 | static_cast<std::uint64_t>(cell.GetXF());
        if (cell.IsInline()) {
            const double number = cell.GetInlineNumber();
            std::uint64_t bits = 0;
            std::memcpy(&bits, &number, sizeof bits);
            v ^= bits;
        } else if (const engine::TSSTEntry* entry = cell.AsSSTEntry()) {
            v ^= static_cast<std::uint64_t>(entry->Value.Text.size()) << 24;
        } else {
            v ^= reinterpret_cast<std::uintptr_t>(cell.GetRecord());
        }
        h = (h ^ v) * 1099511628211ull;
    }
    return h;
}

class TPublishedRows {
public:
    explicit TPublishedRows(engine::TSheetRowsRead& watch) : FWatch(watch), FThread([this] { Read(); }) {}
    ~TPublishedRows() { Join(); }
    // After the load returned: the rows read are those of the sheet as it ended.
    void Check(engine::TCellList& cells) {
        Join();
        if (FWatch.Spoiled()) return;
        for (std::size_t r = 0; r < FDigests.size(); ++r)
            if (FRows[r] != cells.GetRowList(static_cast<std::int32_t>(r)) ||
                FDigests[r] != RowDigest(cells.GetRowList(static_cast<std::int32_t>(r))))
                std::abort();
    }

private:
    void Join() {
        FWatch.End();
        if (FThread.joinable()) FThread.join();
    }
    void Read() {
        std::int32_t next = 0;
        for (bool more = true; more;) {
            const std::int32_t published = FWatch.Wait(next, more);
            const engine::TSheetRowsRead::TReading reading(FWatch);
            for (; reading.Valid() && next < published; ++next) {
                FRows.push_back(FWatch.Row(next));
                FDigests.push_back(RowDigest(FRows.back()));
            }
        }
    }
    engine::TSheetRowsRead& FWatch;
    std::vector<const engine::TCellAndRowRecordList*> FRows;
    std::vector<std::uint64_t> FDigests;
    std::thread FThread;
};

} // namespace sorvelin::fuzz
