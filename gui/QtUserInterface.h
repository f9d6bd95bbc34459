#pragma once
// The program's side of the user-interface seam: Qt message boxes, file dialogs,
// the registered modal dialogs, the override cursor and the event loop.
#include <QPointer>
#include <QWidget>

#include "platform/UserInterface.h"

namespace sorvelin::gui {

class TQtUserInterface final : public platform::IUserInterface {
public:
    // Dialogs are centred on this window (none: on the screen).
    void SetParent(QWidget* parent) { FParent = parent; }

    platform::TModalResult MessageDlg(std::u16string_view text, platform::TMsgDlgType type, uint32_t buttons) override;
    bool OpenFileDialog(const platform::TFileDialogOptions& options, std::vector<std::u16string>& files) override;
    bool SaveFileDialog(const platform::TFileDialogOptions& options, std::u16string& file) override;
    platform::TModalResult ShowModal(platform::TModalForm& form) override;
    void SetBusyCursor(bool busy) override;
    void ProcessMessages() override;
    bool ShellOpen(std::u16string_view target) override;
    void ShowException(std::u16string_view message) override;

private:
    QPointer<QWidget> FParent;
};

QString ToQString(std::u16string_view s);
std::u16string FromQString(const QString& s);

} // namespace sorvelin::gui
