// Picture bytes from damaged files: type detection, the database wrapper, the
// JPEG orientation, bitmap layouts and the conversion to PNG either answer or
// raise an engine error (the damaged-file error for bitmap headers past the data), and
// a converted picture is a PNG; no declared size leads to a huge allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/api/Pictures.h"
#include "engine/foundation/DevuRerException.h"

using namespace sorvelin::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TImageBytes bytes(data, data + size);
    const TXlsImgType type = ImageUtils::DetectImageType(bytes);
    ImageUtils::StripOleObjectHeader(bytes);
    ImageUtils::GetJpegOrientation(bytes);
    try {
        TImageBytes out;
        ImageUtils::DibToBmpFile(bytes, 0, out);
        ImageUtils::BmpFileToCoreDib(bytes, out);
        ImageUtils::IsDeepBitmap(bytes, 0);
    } catch (const Exception&) {
    }
    try {
        TImageBytes stored = bytes;
        TXlsImgType storedType = type;
        ImageUtils::PrepareImageForStore(stored, storedType, true);
        if (storedType == TXlsImgType::Png && ImageUtils::DetectImageType(stored) != TXlsImgType::Png) std::abort();
    } catch (const Exception&) {
    }
    return 0;
}
