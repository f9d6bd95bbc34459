#pragma once
// Pictures of a sheet as callers see them: their anchors, what picture bytes tell of their format,
// and the decoding of pictures a workbook cannot hold into ones it can.

#include <cstdint>
#include <vector>

#include "engine/foundation/ClientAnchor.h"
#include "engine/foundation/ImageDecode.h"
#include "engine/foundation/ImageUtils.h"

namespace sorvelin::engine {

class TXlsFile;

// The anchor of the active sheet's picture imageIndex (from 1), as its properties hold it.
TClientAnchor GetImageAnchor(TXlsFile& xls, std::int32_t imageIndex);

// Adds the picture (TXlsFile::AddImageBytes) with no property but its anchor.
void AddImageBytes(TXlsFile& xls, const std::vector<std::uint8_t>& data, const TClientAnchor& anchor);

} // namespace sorvelin::engine
