#pragma once
// The absolute rectangle an anchored picture saves before rows or columns
// change and restores afterwards.
#include <cstdint>
#include <memory>

#include "engine/foundation/DevuRerObject.h"

namespace sorvelin::engine {

class TAbsoluteAnchorRect : public TDevuRerObject {
public:
    // Corner by corner: first corner (left, top), second corner (right, bottom).
    TAbsoluteAnchorRect(std::int32_t anchorType, std::int64_t left, std::int64_t top, std::int64_t right,
                        std::int64_t bottom)
        : AnchorType(anchorType), Left(left), Right(right), Top(top), Bottom(bottom) {}

    virtual std::unique_ptr<TAbsoluteAnchorRect> Clone() const { return std::make_unique<TAbsoluteAnchorRect>(*this); }

    std::int32_t AnchorType; // of the picture record that made it
    std::int64_t Left;
    std::int64_t Right;
    std::int64_t Top;
    std::int64_t Bottom;
};

} // namespace sorvelin::engine
