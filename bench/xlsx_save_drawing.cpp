// Saving as xlsx a sheet whose drawing was read from an xlsx file: each shape and picture finds
// what was kept of it as read (its place, its transform, its properties). Timed for 1,000 to 16,000
// objects, so that a cost growing with the square of the count shows in the ratio of the times.
#include "bench/BenchMain.h"

#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/ImageProperties.h"
#include "engine/foundation/ImageUtils.h"
#include "engine/foundation/RichString.h"
#include "engine/foundation/Stream.h"

using namespace sorvelin::engine;

namespace {

// The smallest PNG: one red pixel.
const std::vector<std::uint8_t> Pixel = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
    0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
    0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// A workbook opened from an xlsx holding `count` objects down the first columns: shapes, or pictures.
std::unique_ptr<TXlsFile> ReadBack(std::int64_t count, bool pictures) {
    TXlsFile made(1, true);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t row = i / 4 * 2 + 1, col = i % 4 * 3 + 1;
        const TClientAnchor anchor = TClientAnchor::Create(0, row, 0, col, 0, row + 1, 0, col + 2, 0);
        if (pictures) {
            TImageProperties properties;
            properties.SetAnchor(anchor);
            made.AddImage(Pixel, TXlsImgType::Png, properties);
        } else {
            made.AddAutoShape(1, anchor, TRichString(u""), u"");
        }
    }
    TMemoryStream saved;
    made.SaveStream(saved, TFileFormats::Xlsx, u',', TEncoding::UTF8());
    saved.SetPosition(0);
    auto file = std::make_unique<TXlsFile>(1, true);
    file->OpenStreamDefault(saved);
    return file;
}

void SaveDrawing(benchmark::State& state, bool pictures) {
    const std::unique_ptr<TXlsFile> file = ReadBack(state.range(0), pictures);
    for (auto _ : state) {
        TMemoryStream out;
        file->SaveStream(out, TFileFormats::Xlsx, u',', TEncoding::UTF8());
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SaveReadShapes(benchmark::State& state) {
    SaveDrawing(state, false);
}
void BM_SaveReadPictures(benchmark::State& state) {
    SaveDrawing(state, true);
}
BENCHMARK(BM_SaveReadShapes)->RangeMultiplier(4)->Range(1000, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveReadPictures)->RangeMultiplier(4)->Range(1000, 16000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return sorvelin::bench::BenchmarkMain(argc, argv, "--none", [](int, char**) { return 0; });
}
