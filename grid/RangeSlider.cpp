/*
 * Each setter notes both handle positions, changes the track or one handle, and hands the old pair
 * to Changed, which calls OnChange when either handle ended elsewhere.
 */
#include "grid/RangeSlider.h"

#include <algorithm>
#include <string>

namespace sorvelin::grid {

void TRangeSlider::Clamp() {
    // Left first, because the right handle is then clamped against the new left: on a track cut to
    // 0..5, handles at 8 and 9 both end at 5.
    FPosLeft = std::clamp(FPosLeft, FMin, FMax);
    FPosRight = std::clamp(FPosRight, FPosLeft, FMax);
}

void TRangeSlider::Changed(int32_t oldLeft, int32_t oldRight) {
    if ((oldLeft != FPosLeft || oldRight != FPosRight) && OnChange) OnChange();
}

void TRangeSlider::SetMin(int32_t value) {
    const int32_t l = FPosLeft, r = FPosRight;
    FMin = value;
    FMax = std::max(FMax, FMin);
    Clamp();
    Changed(l, r);
}

void TRangeSlider::SetMax(int32_t value) {
    const int32_t l = FPosLeft, r = FPosRight;
    FMax = value;
    FMin = std::min(FMin, FMax);
    Clamp();
    Changed(l, r);
}

void TRangeSlider::SetPosLeft(int32_t value) {
    const int32_t l = FPosLeft, r = FPosRight;
    FPosLeft = std::clamp(value, FMin, FPosRight);
    Changed(l, r);
}

void TRangeSlider::SetPosRight(int32_t value) {
    const int32_t l = FPosLeft, r = FPosRight;
    FPosRight = std::clamp(value, FPosLeft, FMax);
    Changed(l, r);
}

std::u16string TRangeSlider::TrackLabelText() const {
    std::u16string out;
    int n = 0;
    for (size_t i = 0; i < TrackLabel.size(); ++i) {
        if (TrackLabel[i] == u'%' && i + 1 < TrackLabel.size() && TrackLabel[i + 1] == u'd') {
            // n counts the marks replaced so far; a third or later one repeats the right position.
            const std::string v = std::to_string(n++ == 0 ? FPosLeft : FPosRight);
            out.append(v.begin(), v.end());
            ++i;
        } else {
            out += TrackLabel[i];
        }
    }
    return out;
}

} // namespace sorvelin::grid
