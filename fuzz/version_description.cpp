// Fuzzes the reading of a downloaded version-description file: decoding, the three
// INI keys, the version text and the history's line breaks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/frmAbout102.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sorvelin::app;
    const TVersionDescription d = ReadVersionDescription(std::string_view(reinterpret_cast<const char*>(data), size));
    const TVersionParts parts = ParseVersionText(d.NewVersion);
    (void)IsNewerVersion(parts, GetFileVersionParts());
    return 0;
}
