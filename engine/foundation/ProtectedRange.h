#pragma once
// A range of a protected sheet that a password of its own unlocks for editing.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/ByteUtils.h"
#include "engine/foundation/XlsCellRange.h"

namespace sorvelin::engine {

struct TProtectedRange {
    std::u16string Name;
    std::vector<TXlsCellRange> Ranges;
    std::u16string PasswordHash; // hexadecimal verifier, empty for none
    // A password hashed by a named algorithm, as xlsx files hold it (texts as read; empty for none).
    std::u16string AlgorithmName, HashValue, SaltValue;
    std::int32_t SpinCount = 0;
    std::u16string SecurityDescriptor;
    TBytes SecurityDescriptorBytes;

    // ParameterNull for a missing array or a missing range.
    void SetRanges(const std::vector<TXlsCellRange>* ranges);
};

} // namespace sorvelin::engine
