#include "engine/foundation/EngineLimits.h"

#include <zlib.h>

namespace sorvelin::engine {

namespace {
// Process-wide compression settings; nothing in the program changes them.
constexpr int ZipCompressionSetting = 0;
constexpr int DeflateCompressionSetting = 0;
} // namespace

int MapCompressionLevel(int setting) {
    switch (setting) {
    case 1:
        return Z_BEST_SPEED;
    case 2:
        return Z_NO_COMPRESSION;
    case 3:
        return Z_BEST_COMPRESSION;
    default:
        return Z_DEFAULT_COMPRESSION;
    }
}

int GetZipCompressionLevel() {
    return MapCompressionLevel(ZipCompressionSetting);
}
int GetDeflateCompressionLevel() {
    return MapCompressionLevel(DeflateCompressionSetting);
}

} // namespace sorvelin::engine
