/*
 * Exercises comparison and ownership helpers for engine objects: equality that tolerates null on
 * either side, a move between unique pointers, and a release that leaves null.
 */
#include "engine/foundation/DevuRerObject.h"

#include <gtest/gtest.h>

using namespace sorvelin::engine;

namespace {
class TValue : public TRefCountObject {
public:
    explicit TValue(int v) : V(v) {}
    bool Equals(const TDevuRerObject& other) const override {
        // The pointer form of the cast yields null for another class, so unlike types compare
        // unequal instead of throwing.
        const auto* o = dynamic_cast<const TValue*>(&other);
        return o != nullptr && o->V == V;
    }
    int V;
};
} // namespace

TEST(DevuRerObject, NullSafeEquality) {
    const auto a = std::make_shared<TValue>(1), b = std::make_shared<TValue>(1), c = std::make_shared<TValue>(2);
    std::shared_ptr<TValue> none;
    EXPECT_TRUE(IntfEquals(a, b));
    EXPECT_FALSE(IntfEquals(a, c));
    EXPECT_TRUE(IntfEquals(none, none));
    EXPECT_FALSE(IntfEquals(a, none));
    EXPECT_FALSE(IntfEquals(none, a));
    TDevuRerObject plain;
    EXPECT_TRUE(ObjEquals(&plain, &plain));
    EXPECT_FALSE(ObjEquals(&plain, nullptr));

    auto owned = std::make_unique<TValue>(3);
    auto other = std::make_unique<TValue>(4);
    // The object holding 3 is replaced, and other ends up null.
    MoveObj(owned, other);
    EXPECT_EQ(owned->V, 4);
    EXPECT_EQ(other, nullptr);
    FreeObjAndNil(owned);
    EXPECT_EQ(owned, nullptr);
}
