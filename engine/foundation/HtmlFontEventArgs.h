#pragma once
// The argument of the HTML font callback: the HTML writers hand it the font
// family they are about to write and write whatever family it holds afterwards.
#include <string>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/DvrFont.h"

namespace sorvelin::engine {

class IValueWorkbook;

class THtmlFontEventArgs : public EventArgs {
public:
    THtmlFontEventArgs(IValueWorkbook* workbook, const TDvrFont& font, std::u16string fontFamily)
        : Workbook(workbook), Font(font), FontFamily(std::move(fontFamily)) {}

    IValueWorkbook* Workbook; // not owned
    TDvrFont Font;
    // A name holding a space arrives between double quotes.
    std::u16string FontFamily;
};

} // namespace sorvelin::engine
