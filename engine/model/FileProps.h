#pragma once
// The document properties of a file as the workbook keeps them: core, extended
// and custom parts, each absent until loaded or set.
#include <memory>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TCoreFileProps : public TDevuRerObject {};
class TExtendedFileProps : public TDevuRerObject {};
class TCustomFileProps : public TDevuRerObject {};

class TFileProps : public TDevuRerObject {
public:
    std::unique_ptr<TCoreFileProps> Core;
    std::unique_ptr<TExtendedFileProps> Extended;
    std::unique_ptr<TCustomFileProps> Custom;

    void Clear() {
        Core.reset();
        Extended.reset();
        Custom.reset();
    }
};

} // namespace sorvelin::engine
