#pragma once
// JPEG encoding of a plain bitmap with libjpeg. Transparent pixels are laid over white.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace sorvelin::platform {

// Raises std::runtime_error for an empty or inconsistent bitmap, a size JPEG cannot hold,
// or a failure of the encoder.
std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap, int quality = 90);
// Writes EncodeJpeg's bytes to a file (UTF-8 path); raises std::runtime_error when it cannot.
void SaveJpegToFile(const TBitmap& bitmap, const std::string& utf8Path, int quality = 90);

} // namespace sorvelin::platform
