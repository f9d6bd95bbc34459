// THEME records with their CONTINUEFRT12 chain, the embedded theme package,
// PLS chains and the COUNTRY record from damaged bytes: reading either raises
// an engine error or gives a record that writes exactly TotalSize bytes and
// reads back to the same body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/formats/GlobalRecordSaver.h"
#include "engine/formats/ThemeRecord.h"
#include "engine/formulas/PlsRecord.h"
#include "engine/foundation/DataStream.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xlsx/ThemePackage.h"
#include "tests/support/MemoryDataStream.h"

using namespace sorvelin::engine;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

using TRecordStream = sorvelin::engine::test::TMemoryDataStream;

// Reads the theme part to its end, as the real part reader would start by doing.
class TDrainPartIO : public IThemePartIO {
public:
    void ReadThemePart(TStream& part, TThemeRecord& record) override {
        uint8_t buffer[4096];
        size_t total = 0;
        for (size_t n; (n = part.Read(buffer, sizeof buffer)) > 0;)
            total += n;
        record.GetTheme()->SetName(total ? u"read" : u"");
    }
    void WriteThemePart(TStream& part, const TThemeRecord&) override { part.WriteBuffer("t", 1); }
};

// Cuts the output at its 4-byte headers, id then length, low byte first: 96 08 10 00 is id 0x0896
// with a 16-byte body, so the next header lies 20 bytes on. A body that runs past the end aborts.
std::vector<std::pair<uint16_t, TBytes>> SplitWritten(const TBytes& bytes) {
    std::vector<std::pair<uint16_t, TBytes>> records;
    for (size_t pos = 0; pos + 4 <= bytes.size();) {
        const uint16_t id = bytes[pos] | (bytes[pos + 1] << 8);
        const size_t n = bytes[pos + 2] | (bytes[pos + 3] << 8);
        // 8224 is the largest body a BIFF8 record may carry, so longer data must have been spread
        // over further records.
        Check(n <= 8224 && pos + 4 + n <= bytes.size());
        records.emplace_back(id, TBytes(bytes.begin() + pos + 4, bytes.begin() + pos + 4 + n));
        pos += 4 + n;
    }
    return records;
}

// Links the bodies from the last to the first, since each link is built with the chain that
// follows it. With three bodies and first = 1, i takes 2, then 1. The bodies used are moved out,
// and null comes back when there are none from first on.
std::unique_ptr<TContinueRecord> ChainOf(std::vector<TBytes>& bodies, size_t first) {
    std::unique_ptr<TContinueRecord> chain;
    for (size_t i = bodies.size(); i-- > first;) {
        auto link = std::make_unique<TContinueRecord>(ContinueFrt12RecordId, chain, std::move(bodies[i]));
        chain = std::move(link);
    }
    return chain;
}

void FuzzTheme(const uint8_t* data, size_t size, bool withPackage) {
    std::vector<TBytes> bodies;
    for (size_t pos = 0; pos + 2 <= size;) {
        // A length beyond the input is clipped: 05 00 AA BB gives a body of two bytes.
        const size_t n = std::min<size_t>(data[pos] | (data[pos + 1] << 8), size - pos - 2);
        bodies.emplace_back(data + pos + 2, data + pos + 2 + n);
        pos += 2 + n;
    }
    if (bodies.empty()) return;
    TDrainPartIO parts;
    TXlsxThemePackage package(parts, true);
    std::unique_ptr<TThemeRecord> record;
    try {
        // Moving the head out leaves an empty element at index 0, so index 1 still names the first
        // continuation.
        TBytes head = std::move(bodies[0]);
        record = TThemeRecord::CreateFromRecord(std::move(head), withPackage ? &package : nullptr, ChainOf(bodies, 1));
    } catch (const Exception&) {
        return;
    }
    Check(record->GetTheme() != nullptr);
    // Comes before both the write and TotalSize, so the two are compared on the same state.
    record->PrepareForSave(&package);

    TRecordStream out;
    record->SaveToStream(out, TSaveData(), 0);
    Check(static_cast<int64_t>(out.Bytes.size()) == record->TotalSize());
    // Without a written record there is no again[0] to take as the head.
    if (out.Bytes.empty()) return;
    auto written = SplitWritten(out.Bytes);
    std::vector<TBytes> again;
    for (auto& r : written)
        again.push_back(std::move(r.second));
    TBytes head = std::move(again[0]);
    // The ids are dropped by now: position alone tells the head from its continuations.
    const auto back = TThemeRecord::CreateFromRecord(std::move(head), nullptr, ChainOf(again, 1));
    Check(back->RawData() == record->RawData());
}

void FuzzPls(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const auto pls = CreatePlsRecord(std::span(data, size));
    TRecordStream out;
    pls->SaveToStream(out, TSaveData(), 0);
    Check(static_cast<int64_t>(out.Bytes.size()) == pls->TotalSize());
    TBytes joined;
    for (const auto& r : SplitWritten(out.Bytes))
        joined.insert(joined.end(), r.second.begin(), r.second.end());
    // The bodies joined without their headers must equal the input, so splitting may not lose, add
    // or reorder a byte.
    Check(joined == TBytes(data, data + size));
}

void FuzzCountry(const uint8_t* data, size_t size) {
    TCountryRecord country(CountryRecordId, TBytes(data, data + std::min<size_t>(size, 8224)));
    TRecordStream out;
    TGlobalRecordSaver(out, TSaveData()).SaveCountry(&country);
    Check(static_cast<int64_t>(out.Bytes.size()) == CountryRecordSize(&country));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The remainder by 3 picks the target, and for themes the top bit leaves the package out: 0x03
    // reads with it, 0x81 (129) without.
    const uint8_t options = data[0];
    ++data;
    --size;
    switch (options % 3) {
    case 0:
        FuzzTheme(data, size, (options & 0x80) == 0);
        break;
    case 1:
        // At this cap the data needs at least eight records, as seven hold only 57568 bytes.
        FuzzPls(data, std::min<size_t>(size, 65536));
        break;
    default:
        FuzzCountry(data, size);
        break;
    }
    return 0;
}
