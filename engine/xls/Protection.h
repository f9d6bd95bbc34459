#pragma once
// The passwords and protection settings of one workbook object, shared by its
// shallow copies. Holds what loading and saving need so far.
#include <string>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TExcelFile;

class TProtection : public TDevuRerObject {
public:
    explicit TProtection(TExcelFile* workbook) : FWorkbook(workbook) {}

    // The password the file is opened with and saved with; empty for a plain file.
    std::u16string OpenPassword;

    TExcelFile* Workbook() const { return FWorkbook; }

private:
    TExcelFile* FWorkbook; // not owned
};

} // namespace sorvelin::engine
