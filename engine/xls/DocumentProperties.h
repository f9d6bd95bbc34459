#pragma once
// The workbook object's access point for document properties.
#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TExcelFile;

class TDocumentProperties : public TDevuRerObject {
public:
    explicit TDocumentProperties(TExcelFile* workbook) : FWorkbook(workbook) {}
    TExcelFile* Workbook() const { return FWorkbook; }

private:
    TExcelFile* FWorkbook; // not owned
};

} // namespace sorvelin::engine
