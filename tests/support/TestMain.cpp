// The main of every test program: as GoogleTest's own, but a run in which some test was
// skipped (an outside program missing, for example) and none failed exits with 77, which
// ctest reports as skipped rather than passed. A failure still exits with 1.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return 77;
    return result;
}
