#pragma once
// Header of a BIFF record: id and data size.
#include <cstdint>

namespace sorvelin::engine {

struct TRecordHeader {
    std::uint16_t Id = 0;
    std::uint16_t Size = 0;

    // The data size; a size over 8233 bytes (a damaged file) raises FileInvalid.
    std::uint16_t GetSize() const;
    void SetSize(std::uint16_t value) { Size = value; }
};

} // namespace sorvelin::engine
