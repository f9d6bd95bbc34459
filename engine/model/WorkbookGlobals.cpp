#include "engine/model/WorkbookGlobals.h"

#include "engine/formats/GlobalRecordSaver.h"
#include "engine/formats/ThemeRecord.h"
#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

TWorkbookGlobals::TWorkbookGlobals() : FThemeRecord(std::make_unique<TThemeRecord>()) {}

TWorkbookGlobals::~TWorkbookGlobals() = default;

const std::shared_ptr<TTheme>& TWorkbookGlobals::GetTheme() const {
    return FThemeRecord->GetTheme();
}

void TWorkbookGlobals::SetCountry(std::unique_ptr<TCountryRecord> record) {
    FCountry = std::move(record);
}

TBoundSheetRecord& TWorkbookGlobals::BoundSheet(std::int32_t sheet) const {
    if (sheet < 0 || sheet >= GetSheetCount()) throw EArgumentOutOfRangeException();
    return *FBoundSheets[static_cast<std::size_t>(sheet)];
}

std::int32_t TWorkbookGlobals::GetSheetVisible(std::int32_t sheet) const {
    switch (BoundSheet(sheet).GetVisibility() & 3) {
    case 1:
        return 0;
    case 2:
        return 1;
    default:
        return 2;
    }
}

} // namespace sorvelin::engine
