#pragma once
// The main window on screen: shows the state of TForm1 and forwards the user's
// clicks to its handlers, each inside the program's catch-all.
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "app/Form1.h"

class QLabel;
class QPushButton;
class QTabBar;
class QTabWidget;

namespace sorvelin::gui {

class TGridModel;
class TGridView;

class TMainWindow final : public QWidget {
    Q_OBJECT
public:
    explicit TMainWindow(app::TForm1& form, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Brings every widget in line with the form: captions, enabled buttons, focus,
    // active page, sheet tabs and grids.
    void Sync();
    // Shows how far a long action is; empty hides it.
    void ShowProgress(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Runs a user action through the catch-all, then shows its outcome.
    void RunFormAction(const std::function<void()>& action);
    QPushButton* AddButton(app::TButton& button, QWidget* parent);
    QWidget* TopBar(QWidget* parent);

    app::TForm1& FForm;
    QTabWidget* FPages = nullptr;
    QTabBar* FSheetTabs = nullptr;
    TGridModel* FInModel = nullptr;
    TGridModel* FOutModel = nullptr;
    TGridView* FInView = nullptr;
    TGridView* FOutView = nullptr;
    QLabel* FProgress = nullptr;
    std::vector<std::pair<app::TButton*, QPushButton*>> FButtons;
    uint64_t FShownFocus = 0; // the form's focus requests already shown
    bool FSyncing = false;
    bool FShown = false;
};

} // namespace sorvelin::gui
