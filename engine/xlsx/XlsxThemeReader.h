#pragma once
// Reads a DrawingML theme part (a:theme) into a theme record: the theme's
// name, colour scheme and font scheme; the format scheme keeps the fill, line
// and effect styles it had. What is not modelled is kept as XML at its level.
#include "engine/formats/ThemeRecord.h"
#include "engine/xlsx/OpenXmlReader.h"

namespace sorvelin::engine {

// Reads the current part of the reader (standing before the root).
void ReadXlsxTheme(TOpenXmlReader& reader, TThemeRecord& record);

class TXlsxThemePartIO : public IThemePartIO {
public:
    void ReadThemePart(TStream& part, TThemeRecord& record) override;
    // Written by the xlsx saving code (XlsxThemeWriter.cpp).
    void WriteThemePart(TStream& part, const TThemeRecord& record) override;
};

} // namespace sorvelin::engine
