#pragma once
// A comment read from an xlsx comments part before its shape is known.
#include <string>

#include "engine/foundation/CellAddress.h"
#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/RichString.h"

namespace sorvelin::engine {

class TXlsxCommentInfo : public TDevuRerObject {
public:
    TXlsxCommentInfo(const TCellAddress& cell, TRichString text, std::u16string author)
        : Cell(cell), Text(std::move(text)), Author(std::move(author)) {}

    TCellAddress Cell;
    TRichString Text;
    std::u16string Author;
};

} // namespace sorvelin::engine
