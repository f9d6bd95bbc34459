// HLINK and HLINKTOOLTIP bodies read from arbitrary bytes. The first byte picks
// the reader (hyperlink or screen tip). What reads without an error must write
// the size it announces and read back into the same hyperlink.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/foundation/DevuRerException.h"
#include "engine/model/HLinkRecord.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;

namespace {
void Check(bool condition) {
    if (!condition) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> body(data + 1, size - 1);
    try {
        if (data[0] & 1) {
            auto tip = TScreenTipRecord::CreateScreenTipFromData(0x0800, body);
            test::TMemoryDataStream out;
            tip->SaveToStream(out, TSaveData(), 0);
            Check(static_cast<std::int32_t>(out.Bytes.size()) == tip->TotalSize());
            return 0;
        }
        auto link = THLinkRecord::CreateHLinkRecordFromData(0x01B8, body);
        const THyperLink read = link->GetHyperLink();
        if (link->LastRow > 0xFFFF || link->LastCol > 0xFF || link->FirstRow > link->LastRow ||
            link->FirstCol > link->LastCol || link->DataSize() > 0xFFFF)
            return 0;
        test::TMemoryDataStream out;
        link->SaveToStream(out, TSaveData());
        Check(static_cast<std::int32_t>(out.Bytes.size()) == link->TotalSize());
        auto again = THLinkRecord::CreateHLinkRecordFromData(
            0x01B8, std::span<const std::uint8_t>(out.Bytes.data() + 4, out.Bytes.size() - 4));
        THyperLink back = again->GetHyperLink();
        // A path part that held a NUL or a "..\" prefix of its own does not survive as written.
        if (read.LinkType != 1) Check(back.Address == read.Address || read.Address.find(u'\0') != std::u16string::npos);
        Check(back.LinkType == read.LinkType);
        Check(back.Description == read.Description && back.Location == read.Location);
    } catch (const Exception&) {
    }
    return 0;
}
