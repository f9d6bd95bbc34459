// A whole xls file loaded into the workbook model and saved back. The input is
// a compound file, or, when it is none, the "Workbook" stream of one. A file
// that loads and saves must give a stream of the size announced, whose
// BOUNDSHEET offsets point at BOF records, and which loads again with as many
// sheets. The OLE objects it embeds are made ready for an xlsx package on the way, and the
// package is written. The rows of the sheet the workbook opens on are read on a second thread
// while it loads, as the grid import reads them: those read must be the finished sheet's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/api/XlsEmbeddedObjects.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/model/SheetRowsRead.h"
#include "engine/model/Workbook.h"
#include "engine/xls/EncryptionData.h"
#include "engine/xls/Ole2File.h"
#include "engine/xls/XlsRecordLoader.h"
#include "engine/xlsx/XlsxRecordWriter.h"
#include "fuzz/rows_read.h"
#include "tests/support/BiffStreamSupport.h"

using namespace sorvelin::engine;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

using Bytes = std::vector<std::uint8_t>;

// Loads a compound file into book, publishing rows to the watch when given; false when it does
// not load.
bool LoadInto(const Bytes& compoundFile, TWorkbook& book, TSheetRowsRead* watch) {
    TMemoryStream memory(compoundFile);
    try {
        auto file = TOle2File::CreateFromStream(memory, true);
        if (file->IsNotOle2() || !file->SelectStreamEx(u"Workbook", true)) return false;
        TXlsRecordLoader loader(*file, nullptr);
        loader.RowsRead = watch;
        book.LoadBiff(loader);
    } catch (const Exception&) {
        return false;
    }
    return true;
}

// The workbook of a compound file, or null when it does not load.
std::unique_ptr<TWorkbook> Load(const Bytes& compoundFile) {
    auto book = std::make_unique<TWorkbook>(nullptr, nullptr);
    return LoadInto(compoundFile, *book, nullptr) ? std::move(book) : nullptr;
}

Bytes WorkbookStream(const Bytes& compoundFile) {
    TMemoryStream memory(compoundFile);
    auto file = TOle2File::Create(memory);
    file->SelectStream(u"Workbook");
    Bytes stream(static_cast<std::size_t>(file->Size()));
    file->Read(stream.data(), file->Size());
    return stream;
}

void CheckOffsets(const Bytes& stream, std::int64_t size) {
    Check(static_cast<std::int64_t>(stream.size()) >= size);
    for (std::size_t p = 0; p + 4 <= static_cast<std::size_t>(size);) {
        const std::uint16_t id = stream[p] | (stream[p + 1] << 8);
        const std::size_t length = stream[p + 2] | (stream[p + 3] << 8);
        if (id == 0x000A) break;
        if (id == 0x0085) {
            const std::size_t offset = stream[p + 4] | (stream[p + 5] << 8) | (stream[p + 6] << 16) |
                                       (static_cast<std::size_t>(stream[p + 7]) << 24);
            Check(offset + 4 <= static_cast<std::size_t>(size));
            Check((stream[offset] | (stream[offset + 1] << 8)) == 0x0809);
        }
        p += 4 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 300000) return 0;
    Bytes input(data, data + size);
    const bool compound = size >= 8 && data[0] == 0xD0 && data[1] == 0xCF;
    if (!compound) input = sorvelin::testing::biff::CompoundFileWith(input);
    auto book = std::make_unique<TWorkbook>(nullptr, nullptr);
    {
        // The reading side is joined before the workbook goes, whether it loaded or not.
        TSheetRowsRead watch;
        sorvelin::fuzz::TPublishedRows published(watch);
        if (!LoadInto(input, *book, &watch)) return 0;
        if (watch.Began()) published.Check(book->Sheets().GetItem(watch.BeganSheet()).Cells());
    }
    {
        // The embedded objects and controls as an xlsx save takes them: their data cut out of the file
        // (a damaged one is passed over, never an error), the sheets' own content back after. The package
        // is written with them, those inside groups with the groups that hold them. Inputs of odd size
        // go out in the Strict namespaces, where the objects have no VML shapes.
        const bool strict = size % 2 == 1;
        const TXlsOleObjectsForXlsx objects(*book, input, nullptr, strict);
        try {
            TMemoryStream package;
            TXlsxSaveOptions options;
            options.Strict = strict;
            options.Now = TDateTime(45000.5);
            options.RowBlockCells = 0;
            SaveXlsxWorkbook(package, *book, nullptr, options);
        } catch (const Exception&) {
            // what the package cannot hold
        }
    }

    Bytes saved;
    std::int64_t announced = 0;
    try {
        TMemoryStream source(input);
        // The output outlives the compound file, which flushes into it when a
        // failed save leaves it unfinished.
        TMemoryStream output;
        auto target = TOle2File::Create(source);
        target->PrepareForWrite(output, u"Workbook");
        TSaveData saveData;
        book->InitSaveData(saveData);
        book->SaveToStream(*target, saveData);
        announced = book->TotalSize(saveData);
        Check(target->Position() == announced);
        target->FinishWrite();
        saved = output.Data();
    } catch (const Exception&) {
        return 0; // what the file format cannot hold, or a workbook no program could open
    }
    CheckOffsets(WorkbookStream(saved), announced);
    std::unique_ptr<TWorkbook> again = Load(saved);
    Check(again != nullptr);
    Check(again->Sheets().Count() == book->Sheets().Count());
    return 0;
}
