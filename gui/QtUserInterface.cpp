#include "gui/QtUserInterface.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <exception>

#include "app/Application.h"
#include "gui/ModalForms.h"
#include "platform/Download.h"

namespace sorvelin::gui {

using platform::TModalResult;
using platform::TMsgDlgType;

QString ToQString(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string FromQString(const QString& s) {
    return s.toStdU16String();
}

namespace {

struct TButtonMap {
    uint32_t Flag;
    QMessageBox::StandardButton Button;
    TModalResult Result;
};
constexpr TButtonMap kButtons[] = {
    {platform::mbYes, QMessageBox::Yes, TModalResult::mrYes},
    {platform::mbNo, QMessageBox::No, TModalResult::mrNo},
    {platform::mbOK, QMessageBox::Ok, TModalResult::mrOk},
    {platform::mbCancel, QMessageBox::Cancel, TModalResult::mrCancel},
    {platform::mbAbort, QMessageBox::Abort, TModalResult::mrAbort},
    {platform::mbRetry, QMessageBox::Retry, TModalResult::mrRetry},
    {platform::mbIgnore, QMessageBox::Ignore, TModalResult::mrIgnore},
    {platform::mbNoToAll, QMessageBox::NoToAll, TModalResult::mrNoToAll},
    {platform::mbYesToAll, QMessageBox::YesToAll, TModalResult::mrYesToAll},
};

// "Text (pattern)" as Qt's name filters want it; the display text usually holds the pattern already.
QStringList NameFilters(const platform::TFileDialogOptions& options) {
    QStringList filters;
    for (const auto& f : options.Filter) {
        const QString text = ToQString(f.Text);
        const QString pattern = ToQString(f.Pattern).replace(';', ' ');
        filters << (text.endsWith('(' + pattern + ')') ? text : text + " (" + pattern + ')');
    }
    return filters;
}

void SetUpFileDialog(QFileDialog& dlg, const platform::TFileDialogOptions& options) {
    if (!options.Title.empty()) dlg.setWindowTitle(ToQString(options.Title));
    const QStringList filters = NameFilters(options);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        const int index = options.FilterIndex - 1;
        dlg.selectNameFilter(filters.value(index >= 0 && index < filters.size() ? index : 0));
    }
    if (!options.InitialDir.empty()) dlg.setDirectory(ToQString(options.InitialDir));
    if (!options.FileName.empty()) dlg.selectFile(ToQString(options.FileName));
}

// The files named in an open dialog's name edit, typed or put there by picking them, in the order
// they stand there; whatever the filter shows, a name given is a file wanted. A name that names no
// file is given on as well, so that the open can say it was not found; a folder is not a file.
// The dialog's own answer holds only the names its list shows, in the list's order, once any of
// them is picked. Several names stand in double quotes; one may stand alone.
QStringList NamesInNameEdit(const QFileDialog& dlg) {
    const auto* edit = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) return {};
    const QString text = edit->text();
    QStringList names;
    if (text.contains(u'"')) {
        const QStringList parts = text.split(u'"');
        // Every second part stands between quotes; those between are the spaces that part them.
        for (qsizetype i = 1; i < parts.size(); i += 2)
            names << parts[i];
    } else {
        names << text.trimmed();
    }
    const QDir folder = dlg.directory();
    QStringList files;
    for (QString name : names) {
        if (name.isEmpty()) continue;
        if (name == u'~' || name.startsWith(QStringLiteral("~/"))) name.replace(0, 1, QDir::homePath());
        const QFileInfo file(folder.absoluteFilePath(name));
        if (!file.isDir()) files << file.absoluteFilePath();
    }
    return files;
}

} // namespace

TModalResult TQtUserInterface::MessageDlg(std::u16string_view text, TMsgDlgType type, uint32_t buttons) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title = ToQString(app::Application().Title);
    switch (type) {
    case TMsgDlgType::mtWarning:
        icon = QMessageBox::Warning, title = "Warning";
        break;
    case TMsgDlgType::mtError:
        icon = QMessageBox::Critical, title = "Error";
        break;
    case TMsgDlgType::mtInformation:
        icon = QMessageBox::Information, title = "Information";
        break;
    case TMsgDlgType::mtConfirmation:
        icon = QMessageBox::Question, title = "Confirmation";
        break;
    case TMsgDlgType::mtCustom:
        break;
    }
    QMessageBox box(icon, title, ToQString(text), QMessageBox::NoButton, FParent);
    for (const auto& b : kButtons)
        if (buttons & b.Flag) box.addButton(b.Button);
    QPushButton* all = (buttons & platform::mbAll) ? box.addButton("&All", QMessageBox::AcceptRole) : nullptr;
    if (box.buttons().isEmpty()) box.addButton(QMessageBox::Ok);
    box.exec();
    if (all && box.clickedButton() == all) return TModalResult::mrAll;
    const auto clicked = box.standardButton(box.clickedButton());
    for (const auto& b : kButtons)
        if (b.Button == clicked) return b.Result;
    // Closed without a button: the box's cancel answer.
    return (buttons & platform::mbCancel) ? TModalResult::mrCancel
           : (buttons & platform::mbNo)   ? TModalResult::mrNo
                                          : TModalResult::mrOk;
}

bool TQtUserInterface::OpenFileDialog(const platform::TFileDialogOptions& options, std::vector<std::u16string>& files) {
    QFileDialog dlg(FParent, "Open");
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(options.MultiSelect     ? QFileDialog::ExistingFiles
                    : options.FileMustExist ? QFileDialog::ExistingFile
                                            : QFileDialog::AnyFile);
    SetUpFileDialog(dlg, options);
    if (dlg.exec() != QDialog::Accepted) return false;
    files.clear();
    QStringList chosen = options.MultiSelect ? NamesInNameEdit(dlg) : QStringList();
    if (chosen.isEmpty()) chosen = dlg.selectedFiles();
    for (const QString& f : chosen)
        files.push_back(FromQString(f));
    return !files.empty();
}

bool TQtUserInterface::SaveFileDialog(const platform::TFileDialogOptions& options, std::u16string& file) {
    QFileDialog dlg(FParent, "Save As");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !options.OverwritePrompt);
    SetUpFileDialog(dlg, options);
    if (!options.DefaultExt.empty()) {
        QString ext = ToQString(options.DefaultExt);
        if (ext.startsWith('.')) ext.remove(0, 1);
        dlg.setDefaultSuffix(ext);
        // A name typed without an extension takes that of the kind of file chosen in the filter
        // (the default one's when a filter names no single extension).
        const QStringList filters = NameFilters(options);
        const auto follow = [&dlg, &options, filters, ext](const QString& filter) {
            const qsizetype i = filters.indexOf(filter);
            const QString pattern = i >= 0 ? ToQString(options.Filter[static_cast<size_t>(i)].Pattern) : QString();
            static const QRegularExpression single(QStringLiteral("^\\*\\.([^.*?;\\s]+)$"));
            const QRegularExpressionMatch m = single.match(pattern);
            dlg.setDefaultSuffix(m.hasMatch() ? m.captured(1) : ext);
        };
        follow(dlg.selectedNameFilter());
        QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, follow);
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
    file = FromQString(dlg.selectedFiles().front());
    return true;
}

TModalResult TQtUserInterface::ShowModal(platform::TModalForm& form) {
    const TModalFormRunner* runner = FindModalForm(form.FormClassName());
    form.ModalResult = runner ? (*runner)(form, FParent) : TModalResult::mrCancel;
    return form.ModalResult;
}

void TQtUserInterface::SetBusyCursor(bool busy) {
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void TQtUserInterface::ProcessMessages() {
    // Repaints, but no clicks or keys: the user cannot start another action midway.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool TQtUserInterface::ShellOpen(std::u16string_view target) {
    const QString t = ToQString(target);
    const QUrl url = t.contains("://") || t.startsWith("mailto:") ? QUrl(t) : QUrl::fromLocalFile(t);
    return QDesktopServices::openUrl(url);
}

void TQtUserInterface::ShowException(std::u16string_view message) {
    QMessageBox::critical(FParent, "Error", ToQString(message));
}

TQtUserInterface::~TQtUserInterface() {
    platform::CancelDownloads();
    std::vector<platform::TPoolTask> work;
    {
        std::lock_guard<std::mutex> lock(FLock);
        work.swap(FWork);
    }
    // Each handle waits for its work as it goes.
    work.clear();
}

void TQtUserInterface::Post(std::function<void()> task) {
    if (QCoreApplication* app = QCoreApplication::instance(); app && task)
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

void TQtUserInterface::ShowProgress(std::u16string_view text) {
    if (FProgressSink) FProgressSink(ToQString(text));
}

void TQtUserInterface::RunInBackground(std::function<void()> work, std::function<void()> done) {
    platform::TPoolTask task = platform::StartOnPool([work = std::move(work), done = std::move(done)]() mutable {
        // An error of the work is shown on the user-interface thread, before done.
        std::exception_ptr error;
        try {
            if (work) work();
        } catch (...) {
            error = std::current_exception();
        }
        // Queued to the application object, so done runs on the user-interface thread; once the
        // event loop has ended it is dropped unrun.
        if (QCoreApplication* app = QCoreApplication::instance(); app && (done || error))
            QMetaObject::invokeMethod(
                app,
                [error, done = std::move(done)] {
                    if (error) platform::RunAction([&error] { std::rethrow_exception(error); });
                    if (done) done();
                },
                Qt::QueuedConnection);
    });
    // Work that has ended is let go as new work starts (a long action starts one a step); the
    // rest at the end.
    std::lock_guard<std::mutex> lock(FLock);
    std::erase_if(FWork, [](const platform::TPoolTask& t) { return t.Finished(); });
    FWork.push_back(std::move(task));
}

} // namespace sorvelin::gui
