#pragma once
// The calculation chain recorded for circular references: a stack of cell
// addresses of a fixed capacity in which pushing onto a full stack drops the
// oldest entry.
#include <cstdint>
#include <vector>

#include "engine/foundation/UnsupportedFormula.h"

namespace sorvelin::engine {

class TDropoutStack : public TDevuRerObject {
public:
    // A capacity below 1 is taken as 1.
    explicit TDropoutStack(std::int32_t capacity);

    void Push(const TCellAddressWithFileName& item);
    // StackEmpty when the stack is empty.
    TCellAddressWithFileName Pop();
    std::int32_t Count() const { return FCount; }
    std::int32_t Capacity() const { return static_cast<std::int32_t>(FItems.size()); }
    // The entries, oldest first.
    TCellAddressWithFileNameArray ToArray() const;

private:
    std::vector<TCellAddressWithFileName> FItems;
    std::int32_t FTop = 0; // slot of the next push
    std::int32_t FCount = 0;
};

} // namespace sorvelin::engine
