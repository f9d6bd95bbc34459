/*
 * Two parallel switches turn an image kind into the extension and the content type its package
 * part is stored with. Both fall back to PNG for a kind without a case, so a new kind needs a case
 * in each, or a part's name and its declared type would disagree.
 */
#pragma once

// File extension and content type of an image part in a package, by the image's kind.
#include <string_view>

#include "engine/foundation/ImageUtils.h"

namespace sorvelin::engine {

// The extension comes without a dot, and the view points at a string literal, so it never dangles.
inline std::u16string_view XlsxMediaExtension(TXlsImgType kind) {
    switch (kind) {
    case TXlsImgType::Emf:
        return u"emf";
    case TXlsImgType::Wmf:
        return u"wmf";
    case TXlsImgType::Jpeg:
        return u"jpeg";
    case TXlsImgType::Bmp:
        return u"bmp";
    case TXlsImgType::Pict:
        return u"pict";
    case TXlsImgType::Tiff:
        return u"tiff";
    case TXlsImgType::Gif:
        return u"gif";
    default:
        return u"png";
    }
}

inline std::u16string_view XlsxMediaContentType(TXlsImgType kind) {
    switch (kind) {
    case TXlsImgType::Emf:
        return u"image/x-emf";
    case TXlsImgType::Wmf:
        return u"image/x-wmf";
    case TXlsImgType::Jpeg:
        return u"image/jpeg";
    case TXlsImgType::Bmp:
        return u"image/bmp";
    case TXlsImgType::Pict:
        return u"image/pict";
    case TXlsImgType::Tiff:
        return u"image/tiff";
    case TXlsImgType::Gif:
        return u"image/gif";
    default:
        return u"image/png";
    }
}

} // namespace sorvelin::engine
