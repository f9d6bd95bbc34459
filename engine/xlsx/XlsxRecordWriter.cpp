#include "engine/xlsx/XlsxRecordWriter.h"

#include "engine/formats/FormatRecord.h"
#include "engine/formats/NumberFormat.h"
#include "engine/formats/SST.h"
#include "engine/formats/XFRecordList.h"
#include "engine/model/Workbook.h"
#include "engine/xlsx/OpenXmlWriter.h"

namespace sorvelin::engine {

TXlsxRecordWriter::TXlsxRecordWriter(TOpenXmlWriter& writer, TFileProps* documentProperties, TWorkbook& workbook,
                                     const TXlsxSaveOptions& options)
    : FWriter(&writer), FNamespaces(writer.Namespaces), FDocumentProperties(documentProperties), FWorkbook(&workbook),
      FOptions(options) {}

TWorkbookGlobals& TXlsxRecordWriter::Globals() {
    return FWorkbook->Globals();
}

std::int32_t TXlsxRecordWriter::SheetCount() const {
    return FWorkbook->Sheets().Count();
}

bool TXlsxRecordWriter::Date1904() const {
    return FWorkbook->Globals().GetDates1904();
}

void TXlsxRecordWriter::BuildDateXfFlags() {
    FDateXfFlags.clear();
    if (!FNamespaces->IsStrict) return;
    TWorkbookGlobals& globals = Globals();
    const TXFRecordList& xfs = globals.GetCellXF();
    FDateXfFlags.resize(static_cast<std::size_t>(xfs.Count()));
    for (std::int32_t i = 0; i < xfs.Count(); ++i)
        FDateXfFlags[static_cast<std::size_t>(i)] =
            TDvrNumberFormat::FormatHasDateOrTime(globals.GetFormats().GetFormatString(xfs[i]->FormatIndex()));
}

bool TXlsxRecordWriter::DateXfFlag(std::int32_t xf) const {
    return xf > 0 && static_cast<std::size_t>(xf) < FDateXfFlags.size() && FDateXfFlags[static_cast<std::size_t>(xf)];
}

std::uint32_t TXlsxRecordWriter::SharedStringIndex(const TSSTEntry& entry) {
    return static_cast<std::uint32_t>(entry.SSTIndex);
}

std::int32_t TXlsxRecordWriter::CellXfIndexForSave(std::int32_t xf) const {
    return xf >= 0 && xf < FWorkbook->Globals().GetCellXF().Count() ? xf : 0;
}

} // namespace sorvelin::engine
