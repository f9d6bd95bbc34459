/*
 * Holds the process-wide xls-97 switch and turns engine compression settings into zlib levels;
 * both level getters pass a fixed setting through the same mapping.
 */
#include "engine/foundation/EngineLimits.h"

#include <atomic>

#include <zlib.h>

namespace sorvelin::engine {

namespace {
// Process-wide compression settings; nothing in the program changes them.
constexpr int ZipCompressionSetting = 0;
constexpr int DeflateCompressionSetting = 0;

// Relaxed access is enough for a lone flag, but it gives no ordering for other data.
std::atomic<bool> Xls97Limits{false};
} // namespace

bool Xls97LimitsMode() {
    return Xls97Limits.load(std::memory_order_relaxed);
}

void SetXls97LimitsMode(bool on) {
    Xls97Limits.store(on, std::memory_order_relaxed);
}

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
    // Setting 0 takes the default case and gives Z_DEFAULT_COMPRESSION.
    return MapCompressionLevel(ZipCompressionSetting);
}
int GetDeflateCompressionLevel() {
    return MapCompressionLevel(DeflateCompressionSetting);
}

} // namespace sorvelin::engine
