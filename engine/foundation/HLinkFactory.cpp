/*
 * Keeps the one registered factory in a function-local static, which is constructed on first use
 * whatever the start-up order; asking for it while the slot is empty throws.
 */
#include "engine/foundation/HLinkFactory.h"

#include "engine/foundation/DevuRerException.h"

namespace sorvelin::engine {

namespace {
std::unique_ptr<THLinkFactory>& Slot() {
    static std::unique_ptr<THLinkFactory> factory;
    return factory;
}
} // namespace

void RegisterHLinkFactory(std::unique_ptr<THLinkFactory> factory) {
    Slot() = std::move(factory);
}

THLinkFactory& HLinkFactoryInstance() {
    if (!Slot()) throw Exception(TEngineError::HyperlinkFactoryMissing);
    return *Slot();
}

} // namespace sorvelin::engine
