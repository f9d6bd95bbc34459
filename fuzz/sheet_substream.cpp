// A sheet or globals substream from damaged record bytes, read through the
// model's record placement (the loader seam): the first byte chooses a
// worksheet, a macro sheet, an unsupported substream or the workbook globals.
// Reading either raises an engine error or completes the section; it then
// saves, and the size announced must equal the bytes written. A saved sheet
// reads back to the same records (XF indexes may move: mapping them is the
// file loader's part; stray records may change place).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/foundation/BOFRecord.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/model/Sheet.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/MemoryDataStream.h"
#include "tests/support/MemoryRecordLoader.h"

using namespace sorvelin::engine;
using namespace sorvelin::engine::test;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Errors a damaged section may end in when it is written: cells past the xls
// grid, texts too long for their records, rules without formulas.
bool ExpectedSaveError(const EDevuRerException& e) {
    switch (e.Error()) {
    case TEngineError::InvalidString:
    case TEngineError::TooManyRows:
    case TEngineError::TooManyColumns:
    case TEngineError::StringTooLong:
    case TEngineError::HeaderFooterTooLong:
    case TEngineError::TooManyCellFormats:
    case TEngineError::ValidationFormula1Null:
    case TEngineError::ValidationFormula2Null:
        return true;
    default:
        return false;
    }
}

TBytes SaveSheet(TSheet& sheet) {
    TMemoryDataStream out;
    sheet.SaveToStream(out, TSaveData());
    Check(sheet.TotalSize() == static_cast<std::int64_t>(out.Bytes.size()));
    const TXlsCellRange part = TXlsCellRange::Create(1, 1, 300, 20);
    TMemoryDataStream range;
    sheet.SaveRangeToStream(range, TSaveData(), part);
    Check(sheet.TotalRangeSize(part) == static_cast<std::int64_t>(range.Bytes.size()));
    return out.Bytes;
}

std::unique_ptr<TSheet> NewSheet(TWorkbookGlobals& globals, std::uint8_t kind) {
    switch (kind % 3) {
    case 0:
        return std::make_unique<TWorkSheet>(&globals, false, false, NewSheetGuid());
    case 1:
        return std::make_unique<TMacroSheet>(&globals, false, false, NewSheetGuid());
    default:
        return std::make_unique<TDvrUnsupportedSheet>(&globals, false, false, NewSheetGuid());
    }
}

void RunSheet(std::uint8_t kind, std::span<const std::uint8_t> body) {
    TWorkbookGlobals globals;
    std::unique_ptr<TSheet> sheet = NewSheet(globals, kind);
    try {
        TMemoryRecordLoader loader(body);
        sheet->LoadFromStream(loader, TRecordPtr(CreateSheetBOF(kind % 3 == 1 ? 3 : 0).release()));
    } catch (const Exception&) {
        return;
    }
    TBytes saved;
    try {
        saved = SaveSheet(*sheet);
    } catch (const EDevuRerException& e) {
        if (!IsAdapterError(e.Error())) throw;
        Check(ExpectedSaveError(e));
        return;
    }
    // What was written reads back and writes the same records.
    std::unique_ptr<TSheet> again = NewSheet(globals, kind);
    TMemoryRecordLoader loader(std::span<const std::uint8_t>(saved).subspan(20));
    again->LoadFromStream(loader, TRecordPtr(CreateSheetBOF(kind % 3 == 1 ? 3 : 0).release()));
    TMemoryDataStream second;
    again->SaveToStream(second, TSaveData());
    // A continuation kept on its own (one that followed nothing) joins the
    // record written before it when read again, and a stray record of a block
    // (a pivot view's, say) may join the block it now follows: the same
    // records, not necessarily in the same places.
    auto ids = [](const TBytes& bytes) {
        std::vector<std::uint16_t> result = RecordIds(bytes);
        std::erase_if(result, [](std::uint16_t id) {
            return id == 0x3C || id == 0x43C || id == 0x812 || id == 0x875 || id == 0x87F;
        });
        std::sort(result.begin(), result.end());
        return result;
    };
    Check(ids(second.Bytes) == ids(saved));
}

void RunGlobals(std::span<const std::uint8_t> body) {
    TWorkbookGlobals globals;
    try {
        TMemoryRecordLoader loader(body);
        globals.LoadFromStream(loader, nullptr);
    } catch (const Exception&) {
        return;
    }
    try {
        TMemoryDataStream out;
        globals.SaveToStream(out, TSaveData());
        Check(globals.TotalSize() == static_cast<std::int64_t>(out.Bytes.size()));
        if (globals.GetSheetCount() > 0) {
            TMemoryDataStream one;
            TSaveData saveData;
            globals.SaveSections(one, saveData, 0);
            Check(globals.TotalRangeSize(TSaveData(), 0) == static_cast<std::int64_t>(one.Bytes.size()));
        }
    } catch (const EDevuRerException& e) {
        if (IsAdapterError(e.Error()))
            Check(ExpectedSaveError(e));
        else if (!IsEngineMessage(e.Error()))
            throw;
        // Else a RECALCID or name the globals cannot write again.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> body(data + 1, size - 1);
    if (data[0] % 4 == 3)
        RunGlobals(body);
    else
        RunSheet(data[0], body);
    return 0;
}
