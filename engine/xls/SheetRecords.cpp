/*
 * Reads the view GUID out of the raw body of an AutoFilter12 record.
 */
#include "engine/xls/SheetRecords.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/DataStream.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/foundation/ExcelString.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

TGuid TAutoFilter12Record::GetViewGuid() const {
    TGuid guid;
    // Bytes 44 to 59 hold the GUID, so a shorter body gives a default one.
    if (DataSize() < 60) return guid;
    guid.D1 = GetCardinal(44);
    guid.D2 = GetWord(48);
    guid.D3 = GetWord(50);
    std::copy_n(Data.begin() + 52, 8, guid.D4.begin());
    return guid;
}

} // namespace sorvelin::engine
