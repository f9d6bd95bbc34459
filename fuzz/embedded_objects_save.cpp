// Saving the OLE objects and ActiveX controls of any workbook in the other format: the bytes are
// opened (in recovery mode, as the program's import opens) and saved as xls, which carries an
// xlsx package's objects and controls into storages and the controls stream (and the objects
// and form controls of its groups into those groups); the workbook, as it stands after that, is
// saved as xlsx; what was saved as xls is opened again and saved as xlsx, which carries the
// objects back into package parts. Any input either goes through or raises an engine error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/api/XlsFile.h"
#include "engine/foundation/DevuRerException.h"
#include "engine/foundation/Encoding.h"
#include "engine/foundation/Stream.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    try {
        TXlsFile file;
        file.RecoveryMode = true;
        file.OpenStreamDefault(stream);
        TMemoryStream xls;
        file.SaveStream(xls, TFileFormats::Xls, u'\t', TEncoding::UTF8());
        // The workbook is as it was before the xls save: it saves as xlsx again.
        TMemoryStream same;
        file.SaveStream(same, TFileFormats::Xlsx, u'\t', TEncoding::UTF8());
        xls.SetPosition(0);
        TXlsFile again;
        again.RecoveryMode = true;
        again.OpenStreamDefault(xls);
        TMemoryStream xlsx;
        again.SaveStream(xlsx, TFileFormats::Xlsx, u'\t', TEncoding::UTF8());
    } catch (const Exception&) {
    }
    return 0;
}
