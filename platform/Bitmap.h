#pragma once
// A plain 32-bit image in memory: what the grid holds for a cell picture and what
// the writers turn into JPEG, PNG or a device-independent bitmap.
#include <cstdint>
#include <vector>

namespace sorvelin::platform {

struct TBitmap {
    int32_t Width = 0;
    int32_t Height = 0;
    // Row-major from the top row, one 0xAARRGGBB value a pixel.
    std::vector<uint32_t> Pixels;

    bool Empty() const { return Width <= 0 || Height <= 0; }
    uint32_t Pixel(int32_t x, int32_t y) const {
        return Pixels[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)];
    }
};

} // namespace sorvelin::platform
