#pragma once
// How much of a picture is cropped away on each side.
#include <cstdint>

namespace sorvelin::engine {

struct TCropArea {
    int32_t CropFromTop = 0;
    int32_t CropFromBottom = 0;
    int32_t CropFromLeft = 0;
    int32_t CropFromRight = 0;

    static TCropArea Init() { return TCropArea(); }
    // No crop information: all four -1.
    static TCropArea CreateNull() { return TCropArea{-1, -1, -1, -1}; }
    static TCropArea Create(int32_t top, int32_t bottom, int32_t left, int32_t right) {
        return TCropArea{top, bottom, left, right};
    }
    // Null when all four are negative.
    bool IsNull() const { return CropFromTop < 0 && CropFromBottom < 0 && CropFromLeft < 0 && CropFromRight < 0; }
    static bool Equals(const TCropArea& a, const TCropArea& b) { return a == b; }
    friend bool operator==(const TCropArea&, const TCropArea&) = default;
};

// A constant the VML shape reader asks for.
constexpr uint8_t ShapeReaderConst8() {
    return 8;
}

} // namespace sorvelin::engine
