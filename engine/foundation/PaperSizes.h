#pragma once
// Names and sizes of the paper codes stored in a sheet's page setup.
#include <cstdint>
#include <string>

namespace sorvelin::engine {

struct TPaperDimensions {
    std::u16string PaperName;
    double Width = 0;  // hundredths of an inch
    double Height = 0; // hundredths of an inch

    // Width and height in points.
    struct TPoints {
        double Width = 0;
        double Height = 0;
    };

    static TPaperDimensions Create(std::u16string name, double width, double height) {
        return TPaperDimensions{std::move(name), width, height};
    }
    static TPaperDimensions Init() { return TPaperDimensions(); }
    bool IsEmpty() const { return PaperName.empty() && Width == 0 && Height == 0; }
    TPoints SizeInPoints() const { return TPoints{Width * 72 / 100, Height * 72 / 100}; }
};

double MmToHundredthsInch(double millimetres);

// The name of a paper code; empty for a code the table has no row for.
std::u16string GetPaperSizeName(std::int32_t code);
// The name and size; a code without a row gives "Undefined", 0 x 0.
TPaperDimensions GetPaperDimensions(std::int32_t code);

} // namespace sorvelin::engine
