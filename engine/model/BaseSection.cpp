/*
 * Adds the BOF and EOF sizes in 64 bits and raises when either is missing.
 */
#include "engine/model/BaseSection.h"

#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

std::int64_t TBaseSection::TotalSize() {
    if (!FBOF || !FEOF) Raise(TEngineError::SectionNotLoaded);
    return static_cast<std::int64_t>(FEOF->TotalSize()) + FBOF->TotalSize();
}

std::int64_t TBaseSection::TotalRangeSize(const TXlsCellRange& range) {
    // The qualified call bypasses derived overrides.
    return TBaseSection::TotalSize();
}

} // namespace sorvelin::engine
