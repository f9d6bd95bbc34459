/*
 * Keeps the latest entries in a ring of fixed size. Push writes at FTop and steps it forward, Pop
 * steps it back, and both wrap by the capacity, which the constructor keeps at 1 or more so that
 * the modulo is defined.
 */
#include "engine/foundation/DropoutStack.h"

#include <algorithm>

#include "engine/foundation/EngineMessages.h"

namespace sorvelin::engine {

TDropoutStack::TDropoutStack(std::int32_t capacity) : FItems(static_cast<std::size_t>(std::max(1, capacity))) {}

void TDropoutStack::Push(const TCellAddressWithFileName& item) {
    FItems[static_cast<std::size_t>(FTop)] = item;
    FTop = (FTop + 1) % Capacity();
    FCount = std::min(FCount + 1, Capacity());
}

TCellAddressWithFileName TDropoutStack::Pop() {
    if (FCount == 0) Raise(TEngineError::StackEmpty);
    FTop = (FTop + Capacity() - 1) % Capacity();
    --FCount;
    return FItems[static_cast<std::size_t>(FTop)];
}

TCellAddressWithFileNameArray TDropoutStack::ToArray() const {
    TCellAddressWithFileNameArray out;
    out.reserve(static_cast<std::size_t>(FCount));
    // With capacity 3, pushing A, B, C, D leaves D, B, C in the slots and FTop at 1; first is (1 +
    // 3 - 3) % 3 = 1, giving B, C, D.
    const std::int32_t first = (FTop + Capacity() - FCount) % Capacity();
    for (std::int32_t i = 0; i < FCount; ++i)
        out.push_back(FItems[static_cast<std::size_t>((first + i) % Capacity())]);
    return out;
}

} // namespace sorvelin::engine
