#include "engine/api/inside/XlsFileInside.h"
#include "engine/api/inside/XlsFileSheetAccess.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/xlsx/XlsxBackground.h"

namespace sorvelin::engine {

void TXlsFile::SetSheetBackground(const std::vector<std::uint8_t>* data) {
    TSheet& sheet = ActiveSheetOf(*this);
    if (!data || data->empty()) {
        SetSheetBackgroundPicture(sheet, {}, TXlsImgType::Unknown);
        return;
    }
    // Bytes that are no picture would be written as a part no reader can show.
    if (!SetSheetBackgroundPicture(sheet, *data, TXlsImgType::Unknown)) Raise(TEngineError::InvalidImage);
}

TXlsImgType TXlsFile::GetSheetBackground(std::vector<std::uint8_t>& data) {
    return GetSheetBackgroundPicture(ActiveSheetOf(*this), data);
}

} // namespace sorvelin::engine
