#pragma once
// The range slider of the remove dialog: a track from Min to Max with two
// handles, PosLeft never past PosRight. Plain state; the Qt view draws it.
#include <cstdint>
#include <functional>
#include <string>

namespace sorvelin::grid {

class TRangeSlider {
public:
    int32_t Min() const { return FMin; }
    int32_t Max() const { return FMax; }
    int32_t PosLeft() const { return FPosLeft; }
    int32_t PosRight() const { return FPosRight; }

    // A minimum above the maximum lowers the maximum to it, and the other way round;
    // the handles are then kept inside the track.
    void SetMin(int32_t value);
    void SetMax(int32_t value);
    // Kept between the minimum and the other handle.
    void SetPosLeft(int32_t value);
    void SetPosRight(int32_t value);

    bool Enabled = true;
    // Shown with the track; each "%d" takes a position, the left one first.
    std::u16string TrackLabel;
    bool ShowTrackHint = false;

    // The track label with the positions filled in.
    std::u16string TrackLabelText() const;

    // Called after a handle moved.
    std::function<void()> OnChange;

private:
    void Clamp();
    void Changed(int32_t oldLeft, int32_t oldRight);

    int32_t FMin = 0;
    int32_t FMax = 100;
    int32_t FPosLeft = 0;
    int32_t FPosRight = 100;
};

} // namespace sorvelin::grid
