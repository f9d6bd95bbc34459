#pragma once
// LibreOffice's conversions of saved files, and its xlsx of a saved file, for reading with
// openpyxl what LibreOffice found in it.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Oracles.h"
#include "tests/support/Programs.h"

namespace sorvelin::testing {

// LibreOffice converting the files to the format (its --convert-to word, "xlsx:Calc MS Excel 2007
// XML" say) into the folder outdir, with the profile kept in the folder profile; stopped after
// that many seconds when seconds is above 0.
inline TProgramRun SofficeConvert(const std::filesystem::path& profile, const std::string& format,
                                  const std::filesystem::path& outdir, const std::vector<std::filesystem::path>& files,
                                  int seconds = 0) {
    std::vector<std::string> arguments;
    if (seconds > 0) arguments = {"/usr/bin/timeout", std::to_string(seconds)};
    arguments.insert(arguments.end(), {kSoffice, "-env:UserInstallation=file://" + profile.string(), "--headless",
                                       "--convert-to", format, "--outdir", outdir.string()});
    for (const std::filesystem::path& file : files)
        arguments.push_back(file.string());
    return RunProgramToEnd(arguments);
}

// The conversion of the file of that name in the folder, put in the folder's "lo" folder (with a
// profile of the folder's own). The notes of an xls reach this conversion; LibreOffice's flat
// document leaves them out, whoever wrote the xls.
inline std::filesystem::path LibreOfficeXlsx(const std::filesystem::path& folder, const std::string& name) {
    SofficeConvert(folder / "profile", "xlsx:Calc MS Excel 2007 XML", folder / "lo", {folder / name});
    return folder / "lo" / (std::filesystem::path(name).stem().string() + ".xlsx");
}

} // namespace sorvelin::testing
