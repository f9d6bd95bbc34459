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

// LibreOffice's conversion of the file to the format (its --convert-to word: "xlsx", "csv", or with the
// filter named, "xlsx:Calc MS Excel 2007 XML"), put in the folder "lo" beside the file (with a profile of
// that folder's own): the converted file's path, a file that is missing when the conversion failed.
inline std::filesystem::path LibreOfficeConversion(const std::filesystem::path& file, const std::string& format) {
    const std::filesystem::path folder = file.parent_path();
    SofficeConvert(folder / "profile", format, folder / "lo", {file});
    return folder / "lo" / (file.stem().string() + "." + format.substr(0, format.find(':')));
}

// The xlsx conversion of the file of that name in the folder. The notes of an xls reach this conversion;
// LibreOffice's flat document leaves them out, whoever wrote the xls.
inline std::filesystem::path LibreOfficeXlsx(const std::filesystem::path& folder, const std::string& name) {
    return LibreOfficeConversion(folder / name, "xlsx:Calc MS Excel 2007 XML");
}

} // namespace sorvelin::testing
