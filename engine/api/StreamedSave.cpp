/*
 * Starts a save in which the cells of one sheet come from the caller, going through TXlsFileInside
 * to reach the workbook object's implementation.
 */
#include "engine/api/StreamedSave.h"

#include "engine/api/inside/XlsFileInside.h"
#include "engine/foundation/Encoding.h"
#include "engine/xlsx/XlsxRecordWriter.h"

namespace sorvelin::engine {

void SaveFileWithStreamedRows(TXlsFile& xls, const std::u16string& fileName, std::int32_t sheet,
                              const IXlsxStreamedRows& rows) {
    TXlsFileInside::SaveFileStreamed(xls, fileName, TXlsxStreamedSheet{sheet, &rows});
}

void TXlsFileInside::SaveFileStreamed(TXlsFile& file, const std::u16string& fileName,
                                      const TXlsxStreamedSheet& streamed) {
    // The address stays good for the whole save: the caller's temporary lives until this call
    // returns.
    file.FImpl->SaveFileWith(fileName, TFileFormats::Automatic, 9, TEncoding::UTF8(), &streamed);
}

} // namespace sorvelin::engine
