// Speed of the xlsx containers: the XML reader over the sheet part of a
// 1,000,000-cell workbook (in memory, and inflated from its zip entry), and
// writing that part deflated into a zip.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/xlsx/XmlReader.h"
#include "engine/xlsx/ZippyReader.h"
#include "engine/xlsx/ZippyWriter.h"

using namespace sorvelin::engine;

namespace {
// The dimension and spans texts in SheetXml are written out for this size and must be changed
// along with it.
constexpr int kRows = 100000, kCols = 10; // 1,000,000 cells

// Makes one letter, so it holds for columns 0 to 25: 9 gives J.
std::string ColumnName(int c) {
    return std::string(1, static_cast<char>('A' + c));
}

// A sheet part as spreadsheet programs write it: shared strings, numbers, styles.
const std::string& SheetXml() {
    // Built on the first call and kept, so the benchmarks share one text and can ask for its size
    // cheaply.
    static const std::string xml = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                        "<dimension ref=\"A1:J100000\"/><sheetData>";
        for (int r = 1; r <= kRows; ++r) {
            s += "<row r=\"" + std::to_string(r) + "\" spans=\"1:10\">";
            for (int c = 0; c < kCols; ++c) {
                const std::string ref = ColumnName(c) + std::to_string(r);
                // Columns A, D, G and J hold shared string indexes from 0 to 4999, the other six
                // numbers. Row 1000 of column A gives 7000 % 5000 = 2000; row 3 of column B gives
                // 1.75, written as 1.750000.
                if (c % 3 == 0)
                    s += "<c r=\"" + ref + "\" s=\"1\" t=\"s\"><v>" + std::to_string((r * 7 + c) % 5000) + "</v></c>";
                else
                    s += "<c r=\"" + ref + "\" s=\"2\"><v>" + std::to_string(r * 0.25 + c) + "</v></c>";
            }
            s += "</row>";
        }
        s += "</sheetData></worksheet>";
        return s;
    }();
    return xml;
}

// Walks a sheet part the way the cell reader does: rows, cells, their
// reference, type and style, and the value text.
std::int64_t ReadSheet(TStream& stream) {
    // Counts the cells, which the callers check, and sums the lengths of what it reads so that no
    // lookup is dropped as unused.
    TXmlReader r(stream);
    std::int64_t cells = 0;
    std::size_t length = 0;
    bool more = r.Read();
    while (more) {
        if (!r.IsEndElement() && r.LocalName() == u"c") {
            // Either pointer may be null when the attribute is absent, and both are used before
            // the reader moves on.
            const std::u16string* ref = r.FindAttributeNs(u"r", u"");
            const std::u16string* type = r.FindAttributeNs(u"t", u"");
            length += (ref ? ref->size() : 0) + (type ? type->size() : 0) + r.GetAttribute(u"s").size();
            ++cells;
            // Steps to whatever follows the cell's start tag. Both ways back to the loop skip the
            // Read at its end, so the node now current is examined itself; with an empty cell
            // directly followed by another, an extra Read would lose the second one.
            more = r.Read();
            if (more && !r.IsEndElement() && r.LocalName() == u"v") {
                length += r.ReadElementText().size();
                continue;
            }
            continue;
        }
        more = r.Read();
    }
    benchmark::DoNotOptimize(length);
    return cells;
}

// The entry is written in one call, and the zip is closed before the bytes are taken, because a
// zip's central directory comes last and the archive can't be opened without it.
std::vector<std::uint8_t> ZippedSheet() {
    TMemoryStream out;
    TZippyWriter zip;
    zip.Open(out);
    zip.NewEntryNow(u"xl/worksheets/sheet1.xml", -1).WriteBuffer(SheetXml().data(), SheetXml().size());
    zip.Close();
    return out.Data();
}

void BM_XmlReadSheet(benchmark::State& state) {
    const std::string& xml = SheetXml();
    TMemoryStream ms(std::vector<std::uint8_t>(xml.begin(), xml.end()));
    for (auto _ : state) {
        // The previous iteration left the stream at its end, so it has to be rewound.
        ms.SetPosition(0);
        // A parser that stops early would look fast; the count turns such a run into an error.
        if (ReadSheet(ms) != kRows * kCols) state.SkipWithError("wrong cell count");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(xml.size()));
}
BENCHMARK(BM_XmlReadSheet)->Unit(benchmark::kMillisecond);

// The archive is made once, outside the loop. Each iteration opens it anew and inflates while
// parsing.
void BM_XmlReadSheetFromZip(benchmark::State& state) {
    TMemoryStream ms(ZippedSheet());
    for (auto _ : state) {
        TZippyReader zip(true);
        zip.Open(ms);
        std::unique_ptr<TStream> entry = zip.OpenEntryByName(u"xl/worksheets/sheet1.xml");
        if (ReadSheet(*entry) != kRows * kCols) state.SkipWithError("wrong cell count");
    }
    // Counts the uncompressed size, as the in-memory run does, so the two rates differ by the cost
    // of the zip layer.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(SheetXml().size()));
}
BENCHMARK(BM_XmlReadSheetFromZip)->Unit(benchmark::kMillisecond);

// Times the whole of ZippedSheet, including the growth of the output buffer, and gives its rate in
// uncompressed bytes.
void BM_ZipWriteSheet(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ZippedSheet().size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(SheetXml().size()));
}
BENCHMARK(BM_ZipWriteSheet)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
