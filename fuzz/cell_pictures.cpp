// Picture bytes of a damaged workbook as the import draws them into a grid cell: JPEG, PNG and
// bitmap decoding answer or refuse, never allocate past the cell-picture limit, and a decoded
// picture survives stretching and encoding back to PNG.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bridge/CellPictures.h"
#include "engine/foundation/ImageUtils.h"

using namespace sorvelin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (const auto type : {engine::TXlsImgType::Jpeg, engine::TXlsImgType::Png, engine::TXlsImgType::Bmp}) {
        platform::TBitmap bitmap;
        if (!bridge::DecodePicture(bytes, type, bitmap)) continue;
        if (bitmap.Empty() ||
            bitmap.Pixels.size() != static_cast<std::size_t>(bitmap.Width) * static_cast<std::size_t>(bitmap.Height) ||
            static_cast<std::uint64_t>(bitmap.Pixels.size()) > bridge::kMaxCellPicturePixels)
            std::abort();
        const platform::TBitmap small = bridge::StretchBitmap(bitmap, 7, 5);
        if (bridge::EncodeBitmapAsPng(small).empty()) std::abort();
    }
    return 0;
}
