#pragma once
// Reads the print settings of a sheet part: print options, margins, page
// setup (with the printer-settings part it links), header and footer, and the
// manual page breaks.
#include "engine/xlsx/OpenXmlReader.h"

namespace sorvelin::engine {

class TPageSetup;
class TSheetGlobals;

// When the reader stands on a print-settings element of the sheet root, reads
// it into the page setup and sheet globals (either may be null: the element is
// then read and dropped), moves past it and answers true; otherwise false.
bool ReadXlsxPrintSetting(TOpenXmlReader& reader, TPageSetup* setup, TSheetGlobals* globals);

} // namespace sorvelin::engine
