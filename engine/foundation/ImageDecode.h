#pragma once
// Decoding of the bitmap, GIF and TIFF pictures that a workbook cannot hold,
// into 8-bit RGBA pixels, and PNG encoding of such pixels. Every buffer is
// sized from a declared picture size only after that size was checked against
// the decoding limit and, where the format stores pixels plainly, against the
// bytes there are.
#include <cstdint>
#include <vector>

namespace sorvelin::engine {

struct TDecodedImage {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    // Rows top to bottom, 4 bytes a pixel: red, green, blue, alpha.
    std::vector<std::uint8_t> Rgba;
};

// Lowers the decoding limit of this thread while it lives (a reader bounds what a picture may
// decode to by its file's size), and counts the pixels decoded meanwhile.
class TDecodePixelLimit {
public:
    explicit TDecodePixelLimit(std::uint64_t maxPixels);
    ~TDecodePixelLimit();
    TDecodePixelLimit(const TDecodePixelLimit&) = delete;
    TDecodePixelLimit& operator=(const TDecodePixelLimit&) = delete;
    std::uint64_t Decoded() const;

private:
    std::uint64_t FPreviousLimit;
    std::uint64_t FPreviousDecoded;
};

// False for data no decoder takes or that is damaged.
bool DecodeImage(const std::vector<std::uint8_t>& data, TDecodedImage& image);
bool DecodeBmp(const std::vector<std::uint8_t>& data, TDecodedImage& image);
bool DecodeGif(const std::vector<std::uint8_t>& data, TDecodedImage& image);
bool DecodeTiff(const std::vector<std::uint8_t>& data, TDecodedImage& image);
// Not taken by DecodeImage: workbooks hold these as they are.
bool DecodePng(const std::vector<std::uint8_t>& data, TDecodedImage& image);
bool DecodeJpeg(const std::vector<std::uint8_t>& data, TDecodedImage& image);
bool EncodePng(const TDecodedImage& image, std::vector<std::uint8_t>& png);

} // namespace sorvelin::engine
