#pragma once
// An xlsx save in which the cells of one sheet come from the caller a block of rows at a time,
// rather than from the workbook: a sheet of millions of cells goes out without the workbook ever
// holding them (see IXlsxStreamedRows for what the rows must give).
#include <cstdint>
#include <string>

#include "engine/foundation/StreamedRows.h"

namespace sorvelin::engine {

class TXlsFile;

// Saves the workbook object as SaveFileDefault does, the cells of the sheet at the 1-based position
// taken from rows; their strings are added to the workbook's shared strings, where they stay (the
// workbook is meant to be dropped after such a save).
void SaveFileWithStreamedRows(TXlsFile& xls, const std::u16string& fileName, std::int32_t sheet,
                              const IXlsxStreamedRows& rows);

} // namespace sorvelin::engine
