#pragma once
// Root classes of engine objects and null-safe helpers for owned and shared ones.
// Owned objects are held in std::unique_ptr; objects shared through interfaces
// (themes, fills, blips ...) derive from TRefCountObject and are held in std::shared_ptr.
#include <cstdint>
#include <memory>

namespace sorvelin::engine {

class TDevuRerObject {
public:
    virtual ~TDevuRerObject() = default;
    // Identity unless a class says otherwise.
    virtual bool Equals(const TDevuRerObject& other) const { return this == &other; }
    virtual std::int32_t GetHashCode() const {
        return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(this) >> 3);
    }
};

class TRefCountObject : public TDevuRerObject {};

class EventArgs : public TDevuRerObject {};

template <class T> void FreeObjAndNil(std::unique_ptr<T>& variable) {
    variable.reset();
}
template <class T> void FreeObj(std::unique_ptr<T>& object) {
    object.reset();
}
// Frees the target's object, moves the source's into it and clears the source.
template <class T> void MoveObj(std::unique_ptr<T>& target, std::unique_ptr<T>& source) {
    target = std::move(source);
}

// Nil equals only nil; otherwise a's Equals decides.
inline bool ObjEquals(const TDevuRerObject* a, const TDevuRerObject* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a->Equals(*b);
}
template <class A, class B> bool IntfEquals(const std::shared_ptr<A>& a, const std::shared_ptr<B>& b) {
    return ObjEquals(a.get(), b.get());
}

} // namespace sorvelin::engine
