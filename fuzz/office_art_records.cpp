// The Office Art records of xls files read from arbitrary bytes. The first byte
// chooses the reader: a sheet's drawing (MSODRAWING records with their OBJ and
// TXO records), a drawing group (MSODRAWINGGROUP with CONTINUE records), a
// header and footer drawing (HFPicture records), one OBJ record body, or one
// TXO record with its CONTINUE records; the rest are BIFF records (id, length,
// body). What reads without an error must save in the size it announces and
// read back into the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/drawing/Drawing.h"
#include "engine/drawing/DrawingGroup.h"
#include "engine/drawing/ObjRecord.h"
#include "engine/drawing/TXO.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/FunctionCache.h"
#include "engine/model/WorkbookGlobals.h"
#include "tests/support/MemoryDataStream.h"
#include "tests/support/MemoryRecordLoader.h"

using namespace sorvelin::engine;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

using Bytes = std::vector<std::uint8_t>;

// The records end with an EOF so that the loader always has a next header.
Bytes Records(const std::uint8_t* data, std::size_t size) {
    Bytes stream(data, data + size);
    stream.insert(stream.end(), {0x0A, 0x00, 0x00, 0x00});
    return stream;
}

template <typename TTree> void CheckSave(TTree& tree, Bytes& saved) {
    test::TMemoryDataStream out;
    TSaveData saveData;
    tree.SaveToStream(out, saveData);
    Check(tree.TotalSize(saveData) == static_cast<std::int64_t>(out.Bytes.size()));
    saved = out.Bytes;
}

void Drawing(const Bytes& stream, std::uint16_t recordId) {
    Bytes saved;
    {
        TWorkbookGlobals globals;
        test::TMemoryRecordLoader loader(stream);
        if (loader.RecordHeader.Id != recordId) return;
        TDrawing drawing(&DrawingGroupFor(globals, recordId), recordId == 0x0866 ? 14 : 0, recordId);
        try {
            drawing.LoadFromStream(loader, &globals, false, loader.LoadRawRecord());
            CheckSave(drawing, saved);
        } catch (const Exception&) {
            return;
        }
    }
    // What we wrote reads back and writes the same bytes.
    TWorkbookGlobals globals;
    Bytes again = saved;
    again.insert(again.end(), {0x0A, 0x00, 0x00, 0x00});
    test::TMemoryRecordLoader loader(again);
    TDrawing drawing(&DrawingGroupFor(globals, recordId), recordId == 0x0866 ? 14 : 0, recordId);
    drawing.LoadFromStream(loader, &globals, false, loader.LoadRawRecord());
    Bytes second;
    CheckSave(drawing, second);
    Check(second == saved);
}

void Group(const Bytes& stream, std::uint16_t recordId) {
    TWorkbookGlobals globals;
    test::TMemoryRecordLoader loader(stream);
    if (loader.RecordHeader.Id != recordId) return;
    TDrawingGroup& group = DrawingGroupFor(globals, recordId);
    try {
        group.LoadFromStream(loader, loader.LoadRawRecord(), false);
    } catch (const Exception&) {
        return;
    }
    Bytes saved;
    CheckSave(group, saved);
}

void Obj(const std::uint8_t* data, std::size_t size) {
    TFunctionCache cache;
    std::unique_ptr<TObjRecord> obj;
    try {
        obj = TObjRecord::Create(Bytes(data, data + size), &cache, nullptr);
    } catch (const Exception&) {
        return;
    }
    test::TMemoryDataStream out;
    try {
        obj->SaveToStream(out, TSaveData(), 0);
    } catch (const Exception&) {
        return; // a formula the file format cannot hold
    }
    Check(obj->TotalSize() == static_cast<std::int32_t>(out.Bytes.size()));
}

void Txo(const Bytes& stream) {
    TWorkbookGlobals globals;
    test::TMemoryRecordLoader loader(stream);
    if (loader.RecordHeader.Id != TTXO::RecordId) return;
    TFunctionCache cache;
    TTXO txo;
    try {
        txo.LoadFromStream({&globals.GetFonts(), &cache, nullptr}, *loader.LoadRawRecord());
    } catch (const Exception&) {
        return;
    }
    test::TMemoryDataStream out;
    TSaveData saveData;
    saveData.Globals = &globals;
    try {
        txo.SaveToStream(out, saveData);
    } catch (const Exception&) {
        return;
    }
    Check(txo.TotalSize(nullptr) == static_cast<std::int64_t>(out.Bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 200000) return 0;
    const Bytes stream = Records(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        Drawing(stream, 0x00EC);
        break;
    case 1:
        Group(stream, 0x00EB);
        break;
    case 2:
        Drawing(stream, 0x0866);
        break;
    case 3:
        Obj(data + 1, size - 1);
        break;
    default:
        Txo(stream);
        break;
    }
    return 0;
}
