#pragma once
// A sheet entry of the workbook globals: the sheet's name and visibility, and
// where its section starts in an xls workbook stream.
#include <cstdint>
#include <string>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TBoundSheetRecord : public TDevuRerObject {
public:
    TBoundSheetRecord(std::u16string name, std::uint8_t visibility) : FName(std::move(name)), FVisibility(visibility) {}

    const std::u16string& GetSheetName() const { return FName; }
    void SetSheetName(std::u16string name) { FName = std::move(name); }
    // As stored: 0 visible, 1 hidden, 2 very hidden.
    std::uint8_t GetVisibility() const { return FVisibility; }
    void SetVisibility(std::uint8_t value) { FVisibility = value; }
    std::uint32_t GetOffset() const { return FOffset; }
    void SetOffset(std::uint32_t value) { FOffset = value; }

private:
    std::u16string FName;
    std::uint8_t FVisibility;
    std::uint32_t FOffset = 0;
};

} // namespace sorvelin::engine
