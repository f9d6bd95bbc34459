/*
 * Draws a slider with two handles and turns mouse and key input into new positions for it. The
 * positions live in the grid slider alone; the widget itself keeps which handle is dragged and
 * which one the keys move. Input goes through MoveHandle, while XOf and PosAt convert between
 * positions and pixels along the track from Track0 to Track1.
 */
#include "gui/RangeSliderWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <algorithm>
#include <cmath>

#include "grid/RangeSlider.h"
#include "gui/QtUserInterface.h"

namespace sorvelin::gui {

namespace {
constexpr int kHandle = 12; // handle width
constexpr int kTrackY = 12;
} // namespace

// The slider is held by reference and must outlive the widget. Its Enabled is read just once here,
// so the owner passes on later changes with setEnabled.
TRangeSliderWidget::TRangeSliderWidget(grid::TRangeSlider& slider, QWidget* parent) : QWidget(parent), FSlider(slider) {
    setFocusPolicy(Qt::StrongFocus);
    setEnabled(slider.Enabled);
}

int TRangeSliderWidget::Track0() const {
    return kHandle / 2 + 1;
}
int TRangeSliderWidget::Track1() const {
    // Both ends leave room for half a handle and its outline: at width 260 the track runs from 7
    // to 252.
    return width() - kHandle / 2 - 2;
}

int TRangeSliderWidget::XOf(int32_t pos) const {
    const int64_t span = int64_t(FSlider.Max()) - FSlider.Min();
    // An empty range has no scale to divide by, so both handles stand at the left end.
    if (span <= 0) return Track0();
    // The product is taken in 64 bits before dividing. With Min 1, Max 50 and a track from 7 to
    // 252, position 10 gives 9 * 245 / 49 = 45, so x is 52.
    return Track0() + static_cast<int>((int64_t(pos) - FSlider.Min()) * (Track1() - Track0()) / span);
}

int32_t TRangeSliderWidget::PosAt(int x) const {
    const int64_t span = int64_t(FSlider.Max()) - FSlider.Min();
    const int w = std::max(1, Track1() - Track0());
    // A drag may leave the widget; beyond either end it counts as Min or Max. Inside, rounding
    // picks the nearest position: x 52 in the example of XOf gives 10 again.
    const double t = std::clamp(double(x - Track0()) / w, 0.0, 1.0);
    return static_cast<int32_t>(FSlider.Min() + std::llround(t * double(span)));
}

void TRangeSliderWidget::MoveHandle(int handle, int32_t pos) {
    const int32_t l = FSlider.PosLeft(), r = FSlider.PosRight();
    if (handle == 0)
        FSlider.SetPosLeft(pos);
    else
        FSlider.SetPosRight(pos);
    // The positions are read back from the slider, so what it made of the request decides. If
    // neither changed, there is no repaint and no call.
    if (l != FSlider.PosLeft() || r != FSlider.PosRight()) {
        update();
        if (OnUserChange) OnUserChange();
    }
}

void TRangeSliderWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool on = isEnabled();
    // The track, with the chosen range highlighted.
    p.setPen(Qt::NoPen);
    p.setBrush(pal.color(QPalette::Mid));
    p.drawRoundedRect(QRectF(Track0(), kTrackY - 2, Track1() - Track0(), 4), 2, 2);
    const int xl = XOf(FSlider.PosLeft()), xr = XOf(FSlider.PosRight());
    p.setBrush(on ? pal.color(QPalette::Highlight) : pal.color(QPalette::Disabled, QPalette::Mid));
    p.drawRect(QRectF(xl, kTrackY - 2, xr - xl, 4));
    // The handles; the focused one is outlined.
    for (int h = 0; h < 2; ++h) {
        const int x = h == 0 ? xl : xr;
        const QRectF r(x - kHandle / 2.0, kTrackY - 8, kHandle, 16);
        p.setBrush(on ? pal.color(QPalette::Button) : pal.color(QPalette::Disabled, QPalette::Button));
        p.setPen(QPen(hasFocus() && h == FFocusHandle ? pal.color(QPalette::Highlight) : pal.color(QPalette::Dark),
                      hasFocus() && h == FFocusHandle ? 2 : 1));
        p.drawRoundedRect(r, 3, 3);
    }
    p.setPen(on ? pal.color(QPalette::WindowText) : pal.color(QPalette::Disabled, QPalette::WindowText));
    p.drawText(QRect(0, kTrackY + 10, width(), height() - kTrackY - 10), Qt::AlignLeft | Qt::AlignTop,
               ToQString(FSlider.TrackLabelText()));
}

void TRangeSliderWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const int x = static_cast<int>(e->position().x());
    const int dl = std::abs(x - XOf(FSlider.PosLeft())), dr = std::abs(x - XOf(FSlider.PosRight()));
    // The nearer handle; on a tie the one that can move that way.
    FDragging = dl < dr ? 0 : dr < dl ? 1 : (x < XOf(FSlider.PosLeft()) ? 0 : 1);
    // This outlasts the drag, so the arrow keys go on with the handle last pressed.
    FFocusHandle = FDragging;
    // The handle jumps to the pointer on the press itself, before any move.
    MoveHandle(FDragging, PosAt(x));
}

void TRangeSliderWidget::mouseMoveEvent(QMouseEvent* e) {
    if (FDragging >= 0) MoveHandle(FDragging, PosAt(static_cast<int>(e->position().x())));
}

void TRangeSliderWidget::mouseReleaseEvent(QMouseEvent*) {
    FDragging = -1;
}

void TRangeSliderWidget::keyPressEvent(QKeyEvent* e) {
    const int32_t pos = FFocusHandle == 0 ? FSlider.PosLeft() : FSlider.PosRight();
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        MoveHandle(FFocusHandle, pos - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        MoveHandle(FFocusHandle, pos + 1);
        break;
    case Qt::Key_Home:
        MoveHandle(FFocusHandle, FSlider.Min());
        break;
    case Qt::Key_End:
        MoveHandle(FFocusHandle, FSlider.Max());
        break;
    case Qt::Key_Space:
        FFocusHandle = 1 - FFocusHandle;
        // Switching moves no handle, so MoveHandle does not repaint the outline.
        update();
        break;
    default:
        // The base class ignores keys it does not use, which lets Escape and Enter reach the
        // dialog around the widget.
        QWidget::keyPressEvent(e);
    }
}

void TRangeSliderWidget::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(e);
}

} // namespace sorvelin::gui
