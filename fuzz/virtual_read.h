#pragma once
// Virtual mode over a fuzz input: every cell reported is turned into text, and
// the handler stops part way, asking for the last sheet, as a caller that
// reads only some sheets would. Any input either reads or raises an engine error;
// the stream is left at its start.
#include <cstddef>
#include <cstdint>

#include "engine/api/XlsFile.h"
#include "engine/foundation/CellValue.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Stream.h"
#include "engine/model/VirtualCellEvents.h"

inline void FuzzVirtualRead(sorvelin::engine::TStream& stream, std::size_t stopAfter) {
    using namespace sorvelin::engine;
    TXlsFile file;
    file.RecoveryMode = true;
    file.VirtualMode = true;
    std::size_t seen = 0;
    file.OnVirtualCellRead = [&](TExcelFile&, TVirtualCellReadEventArgs& e) {
        (void)CellValueToString(e.Cell.Value);
        if (++seen == stopAfter) {
            e.Stop = true;
            e.SheetName = e.SheetNames.empty() ? std::u16string() : e.SheetNames.back();
        }
    };
    try {
        stream.SetPosition(0);
        file.OpenStreamDefault(stream);
    } catch (const Exception&) {
    }
    stream.SetPosition(0);
}
