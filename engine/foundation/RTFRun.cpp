#include "engine/foundation/RTFRun.h"

#include <algorithm>

#include "engine/foundation/ByteUtilsLe.h"
#include "engine/foundation/ValueWorkbook.h"

namespace sorvelin::engine {

int32_t RTFFirstCharComparer::Compare(const TRTFRun& a, const TRTFRun& b) {
    return a.FirstChar < b.FirstChar ? -1 : (a.FirstChar > b.FirstChar ? 1 : 0);
}

TRTFRunList RTFRunsToList(std::span<const TRTFRun> runs) {
    return TRTFRunList(runs.begin(), runs.end());
}

std::vector<uint8_t> RunsForWorkbook(IValueWorkbook& workbook, std::span<const TRTFRun> runs) {
    TRTFRunList list = RTFRunsToList(runs);
    std::sort(list.begin(), list.end(),
              [](const TRTFRun& a, const TRTFRun& b) { return RTFFirstCharComparer::Compare(a, b) < 0; });
    // Of several runs at one character the last after sorting stays.
    for (size_t i = list.size(); i-- > 1;) {
        if (list[i - 1].FirstChar == list[i].FirstChar) list.erase(list.begin() + static_cast<ptrdiff_t>(i - 1));
    }
    // A run record holds its first character in 16 bits: a run starting past that (in a text longer
    // than a cell holds) would wrap to the text's start, so the run before it goes on to the end.
    std::erase_if(list, [](const TRTFRun& run) { return run.FirstChar > 0xFFFF; });
    std::vector<uint8_t> bytes(list.size() * 4);
    for (size_t i = 0; i < list.size(); ++i) {
        const auto first = static_cast<uint16_t>(list[i].FirstChar);
        const auto font = static_cast<uint16_t>(workbook.AddFont(list[i].Font));
        bytes[4 * i] = static_cast<uint8_t>(first);
        bytes[4 * i + 1] = static_cast<uint8_t>(first >> 8);
        bytes[4 * i + 2] = static_cast<uint8_t>(font);
        bytes[4 * i + 3] = static_cast<uint8_t>(font >> 8);
    }
    return bytes;
}

TRTFRunArray RunsFromWorkbookRecords(IValueWorkbook& workbook, std::span<const uint8_t> records) {
    const size_t count = records.size() / 4;
    TRTFRunArray runs;
    runs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const int32_t first = LoadLittleEndian<std::uint16_t>(records.data() + 4 * i);
        const int32_t font = LoadLittleEndian<std::uint16_t>(records.data() + 4 * i + 2);
        runs.push_back(TRTFRun::Create(first, workbook.GetFont(font)));
    }
    return runs;
}

void TFontState::Pop(TDvrFont& font) {
    if (FFonts.empty()) return;
    font = std::move(FFonts.back());
    FFonts.pop_back();
}

} // namespace sorvelin::engine
