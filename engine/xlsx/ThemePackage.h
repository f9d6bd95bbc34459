#pragma once
// A theme as a whole OOXML package, the form a BIFF8 THEME record embeds: a
// themeManager part related from the package root, and the theme part related
// from it. The package is built and opened here; the theme part's own XML is
// read and written by the theme part code handed in.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/formats/ThemeRecord.h"

namespace sorvelin::engine {

class TPartsAndRelationships;
class TXlsxKeptPackageParts;

class TXlsxThemePackage : public IThemePackageIO {
public:
    // Relationship ids are "rId" + n when rIdPrefix is set, else "flId" + n. The parts an xlsx theme
    // related (the pictures of its picture fills), kept with the workbook, go into the package beside it.
    TXlsxThemePackage(IThemePartIO& partIO, bool rIdPrefix, const TXlsxKeptPackageParts* kept = nullptr);

    ~TXlsxThemePackage() override;

    // A package without a themeManager part or without a theme part leaves the theme as it is.
    void ReadThemePackage(std::span<const std::uint8_t> package, TThemeRecord& record) override;
    TBytes WriteThemePackage(const TThemeRecord& record) override;

    // The parts the theme read last relates (the pictures of its picture fills), for the workbook
    // to keep and write with the theme.
    std::vector<std::unique_ptr<TPartsAndRelationships>> TakeRelatedParts();

private:
    IThemePartIO* FPartIO;
    bool FRIdPrefix;
    const TXlsxKeptPackageParts* FKept;
    std::vector<std::unique_ptr<TPartsAndRelationships>> FRelated;
};

} // namespace sorvelin::engine
