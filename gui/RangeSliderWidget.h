#pragma once
// A two-handle slider over a grid::TRangeSlider: drag a handle with the mouse, or
// move the focused handle with the arrow keys (Space switches handles). The label
// under the track shows the slider's track label with the positions.
#include <QWidget>
#include <functional>

namespace sorvelin::grid {
class TRangeSlider;
}

namespace sorvelin::gui {

class TRangeSliderWidget final : public QWidget {
public:
    TRangeSliderWidget(grid::TRangeSlider& slider, QWidget* parent);

    // Called after the user moved a handle.
    std::function<void()> OnUserChange;

    QSize sizeHint() const override { return {200, 44}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    int Track0() const;
    int Track1() const;
    int XOf(int32_t pos) const;
    int32_t PosAt(int x) const;
    void MoveHandle(int handle, int32_t pos);

    grid::TRangeSlider& FSlider;
    int FDragging = -1; // 0 left handle, 1 right handle
    int FFocusHandle = 0;
};

} // namespace sorvelin::gui
