#pragma once
// LibreOffice's xlsx of a saved file, for reading with openpyxl what LibreOffice found in it.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/Oracles.h"

namespace sorvelin::testing {

// The conversion of the file of that name in the folder, put in the folder's "lo" folder (with a
// profile of the folder's own). The notes of an xls reach this conversion; LibreOffice's flat
// document leaves them out, whoever wrote the xls.
inline std::filesystem::path LibreOfficeXlsx(const std::filesystem::path& folder, const std::string& name) {
    const std::string command = "cd '" + folder.string() + "' && " + kSoffice + " -env:UserInstallation=file://" +
                                (folder / "profile").string() +
                                " --headless --convert-to xlsx:\"Calc MS Excel 2007 XML\" --outdir lo '" + name +
                                "' >/dev/null 2>&1";
    (void)std::system(command.c_str());
    return folder / "lo" / (std::filesystem::path(name).stem().string() + ".xlsx");
}

} // namespace sorvelin::testing
