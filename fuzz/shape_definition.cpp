// The DrawingML package an xls shape keeps beside its options, damaged: reading
// it gives a shape or nothing, never a crash, in bounded time and memory.
#include <cstddef>
#include <cstdint>

#include "engine/xlsx/XlsxShapeProperties.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReadXlsxShapeDefinition(data, size);
    return 0;
}
