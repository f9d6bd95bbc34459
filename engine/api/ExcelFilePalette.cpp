// The palette of a workbook that keeps the default one; workbooks with their own override it.
#include "engine/api/ExcelFile.h"
#include "engine/formats/PaletteRecord.h"
#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

TUIColor TExcelFile::GetColorPalette(int32_t index) {
    if (index < 1 || index > ColorPaletteCount())
        Raise(TEngineError::PropertyIndexOutOfRange, {index, u"Palette Color Index", 1, 56});
    return DefaultPalette().GetColor(index - 1);
}

} // namespace sorvelin::engine
