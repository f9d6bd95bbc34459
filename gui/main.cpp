// The program: the application object, the main window, the message loop.
#include <QApplication>
#include <QFontDatabase>
#include <QTimer>

#include "app/Application.h"
#include "app/Form1.h"
#include "engine/api/TextMeasure.h"
#include "gui/MainWindow.h"
#include "gui/QtGraphicsFactory.h"
#include "gui/QtUserInterface.h"
#include "gui/TextMeasure.h"
#include "platform/ThreadPool.h"

int main(int argc, char** argv) {
    using namespace sorvelin;
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("sorvelin");
    app::InitializeApplication();
    if (QFontDatabase::families().contains("Tahoma")) QApplication::setFont(QFont("Tahoma", 8));
    gui::InstallTextMeasure(QApplication::font());
    engine::SetCurrentGraphicsFactory(gui::CreateQtGraphicsFactory());

    int status = 0;
    {
        gui::TQtUserInterface ui;
        platform::SetUserInterface(&ui);
        {
            app::TForm1 form;
            gui::TMainWindow window(form);
            ui.SetParent(&window);
            ui.SetProgressSink([&window](const QString& text) { window.ShowProgress(text); });
            window.show();
            // SORVELIN_SCREENSHOT=file.png saves a picture of the window once it is up, then quits.
            const QString shot = qEnvironmentVariable("SORVELIN_SCREENSHOT");
            if (!shot.isEmpty())
                QTimer::singleShot(500, &window, [&window, shot] {
                    window.grab().save(shot);
                    QApplication::quit();
                });
            status = QApplication::exec();
            ui.SetProgressSink(nullptr);
            ui.SetParent(nullptr);
        }
        platform::SetUserInterface(nullptr);
    }
    // The work beside the window ends before Qt's objects, which it may use, go; the user
    // interface has stopped its downloads and waited for its own work.
    platform::ShutDownPool();
    app::FinalizeApplication();
    return status;
}
