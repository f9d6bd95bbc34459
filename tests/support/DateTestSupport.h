#pragma once
// A date and time as the date tests build them.
#include <gtest/gtest.h>

#include "engine/foundation/DateTimeUtils.h"

namespace sorvelin::engine::fixtures {

// The serial date-time of a calendar date and a time of day, which must both be valid.
inline TDateTime Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    TDateTime date = 0, time = 0;
    EXPECT_TRUE(TryEncodeDate(y, mo, d, date));
    EXPECT_TRUE(TryEncodeTime(h, mi, s, ms, time));
    return ComposeDateTime(date, time);
}

} // namespace sorvelin::engine::fixtures
