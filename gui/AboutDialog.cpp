/*
 * Shows the about box as a modal Qt dialog over a form object that holds the captions, flags and
 * click handlers. The dialog copies the form's state into widgets when it is built and sends
 * clicks back to the form's items, mostly through RunAction. A callback placed in the form
 * refreshes some widgets when the version check answers. The outcome travels through the form's
 * ModalResult rather than Qt's dialog code, so the form has to outlive the dialog.
 */
#include "gui/AboutDialog.h"

#include "app/frmAbout102.h"
#include "gui/ModalForms.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <utility>
#include <vector>

namespace sorvelin::gui {

namespace {

QString Q(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

// The style hint makes Qt pick another sans-serif face where Tahoma is not installed.
QFont Tahoma(int points, bool bold = false) {
    QFont f(QStringLiteral("Tahoma"), points, bold ? QFont::Bold : QFont::Normal);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// The donation picture: a rounded button-like badge, drawn so that no image file has to ship.
QPixmap DonatePicture() {
    QPixmap pm(124, 34);
    // A new pixmap has undefined contents, so it is cleared before anything is painted; the
    // corners outside the badge stay transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, pm.height());
    g.setColorAt(0, QColor(255, 214, 102));
    g.setColorAt(1, QColor(244, 170, 36));
    p.setBrush(g);
    p.setPen(QColor(180, 120, 20));
    // The half-pixel inset keeps the one-pixel outline whole: centred on x = 0.5 and x = 123.5, it
    // covers exactly 0 to 124, the pixmap's width.
    p.drawRoundedRect(QRectF(0.5, 0.5, pm.width() - 1, pm.height() - 1), 14, 14);
    p.setPen(QColor(20, 40, 90));
    p.setFont(Tahoma(11, true));
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("Donate"));
    return pm;
}

QPixmap BugPicture() {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(200, 40, 40));
    p.drawEllipse(QRectF(6, 5, 12, 15));
    p.drawLine(QPointF(12, 5), QPointF(12, 20));
    // Three pairs of legs start at the body's left and right bounds (x = 6 and 18) and rise two
    // pixels outwards, the first from y = 8 to y = 6.
    for (qreal y : {8.0, 12.0, 16.0}) {
        p.drawLine(QPointF(6, y), QPointF(1, y - 2));
        p.drawLine(QPointF(18, y), QPointF(23, y - 2));
    }
    return pm;
}

class TAboutDialog final : public QDialog {
public:
    TAboutDialog(app::TfrmAbout102& form, QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint),
          FForm(form) {
        setWindowTitle(Q(form.Caption));
        setFixedSize(450, 288);

        auto* title = Label(form.lblApplicationTitle, QRect(16, 10, 290, 30));
        title->setFont(Tahoma(16, true));
        auto* version = Label(form.lblVersion, QRect(16, 42, 290, 24));
        version->setFont(Tahoma(12));

        // Overlaps the title label between x = 240 and 306; being created later it lies on top, so
        // clicks there reach it.
        FNewVersion = Label(form.lblNewVersion, QRect(240, 14, 194, 20));
        FNewVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        FNewVersion->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
        FNewVersion->setCursor(Qt::PointingHandCursor);
        FMenu = new QMenu(this);
        // Captions and visibility are copied once here. Each pair is kept in FActions because the
        // enabled state is read again when the version check answers.
        for (app::TMenuItem* item : {&form.menSetup, &form.menCAB}) {
            QAction* a = FMenu->addAction(Q(item->Caption));
            FActions.push_back({item, a});
            a->setEnabled(item->Enabled);
            a->setVisible(item->Visible);
            // The item pointer is captured by value, so each action keeps its own item after the
            // loop has moved on.
            connect(a, &QAction::triggered, this, [item] { platform::RunAction([item] { item->Click(); }); });
        }

        Label(form.lblVersionHistory, QRect(16, 74, 280, 18));
        auto* news = FNews = new QPlainTextEdit(this);
        news->setGeometry(16, 94, 280, 108);
        news->setReadOnly(form.memNews.ReadOnly);
        news->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        news->setPlainText(Q(form.memNews.Text));

        Label(form.lblWindowsVersion, QRect(16, 210, 418, 18));
        Label(form.lblCompilerVersion, QRect(16, 228, 418, 18));

        FWebSite = Label(form.lblWebSite, QRect(16, 256, 280, 20));
        FWebSite->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
        FWebSite->setCursor(Qt::PointingHandCursor);

        FDonate = new QLabel(this);
        FDonate->setGeometry(310, 94, 124, 34);
        FDonate->setPixmap(DonatePicture());
        FDonate->setCursor(Qt::PointingHandCursor);
        FDonate->setVisible(form.imgDonate.Visible);
        // A QLabel has no clicked signal, so the clickable labels report their mouse events to
        // eventFilter.
        FDonate->installEventFilter(this);

        auto* eula = new QPushButton(Q(form.bbtEula.Caption), this);
        eula->setGeometry(310, 146, 124, 28);
        eula->setEnabled(form.bbtEula.Enabled);
        connect(eula, &QPushButton::clicked, this, [this] { platform::RunAction([this] { FForm.bbtEula.Click(); }); });

        auto* close = new QPushButton(Q(form.BitBtn1.Caption), this);
        close->setGeometry(310, 250, 124, 28);
        close->setDefault(true);
        connect(close, &QPushButton::clicked, this, [this] {
            platform::RunAction([this] {
                // A click that yields mrNone does not overwrite the form's result. The box closes
                // only if the form then holds some other value; otherwise it stays open.
                const auto result = FForm.BitBtn1.Click();
                if (result != platform::TModalResult::mrNone) FForm.ModalResult = result;
            });
            if (FForm.ModalResult != platform::TModalResult::mrNone) done(static_cast<int>(FForm.ModalResult));
        });

        auto* bug = new QLabel(this);
        bug->setGeometry(410, 60, 24, 24);
        bug->setPixmap(BugPicture());
        bug->setToolTip(Q(form.imgBug.Hint));
        bug->setVisible(form.imgBug.Visible);

        FNewVersion->installEventFilter(this);
        FWebSite->installEventFilter(this);
        // The version check answers after the box is up.
        FForm.OnVersionChecked = [this] {
            FNewVersion->setVisible(FForm.lblNewVersion.Visible);
            FNews->setPlainText(Q(FForm.memNews.Text));
            for (const auto& [item, action] : FActions)
                action->setEnabled(item->Enabled);
        };
    }
    // The callback captures this dialog, so it is removed before the dialog goes; a later answer
    // would otherwise call into a destroyed object.
    ~TAboutDialog() override { FForm.OnVersionChecked = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        // The background picture, filling the client area.
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(236, 243, 252));
        g.setColorAt(1, QColor(196, 214, 238));
        p.fillRect(rect(), g);
        p.setPen(QColor(255, 255, 255, 90));
        // Each line climbs at 45 degrees from the bottom edge to the top. Starting at -height
        // covers the upper left part too: at 450 by 288 the first runs from (-288, 288) to (0, 0),
        // and the last starts at x = 432.
        for (int x = -height(); x < width(); x += 18)
            p.drawLine(x, height(), x + height(), 0);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Acting on the release gives one action per click; returning true below keeps the handled
        // event from the label itself.
        if (event->type() != QEvent::MouseButtonRelease) return QDialog::eventFilter(watched, event);
        if (watched == FNewVersion) {
            // The menu drops from the label's lower left corner.
            FMenu->popup(FNewVersion->mapToGlobal(FNewVersion->rect().bottomLeft()));
            return true;
        }
        if (watched == FWebSite) {
            Fire(FForm.lblWebSite.OnClick);
            return true;
        }
        if (watched == FDonate) {
            Fire(FForm.imgDonate.OnClick);
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }

private:
    // Calling an empty std::function throws, so a label without a handler is skipped.
    static void Fire(const std::function<void()>& onClick) {
        if (onClick) platform::RunAction(onClick);
    }

    // The dialog owns the label as its parent. Plain text format shows a caption as written, even
    // if it contains something that looks like markup.
    QLabel* Label(const app::TLabel& l, const QRect& r) {
        auto* label = new QLabel(Q(l.Caption), this);
        label->setGeometry(r);
        label->setVisible(l.Visible);
        label->setTextFormat(Qt::PlainText);
        return label;
    }

    app::TfrmAbout102& FForm;
    QLabel* FNewVersion = nullptr;
    QLabel* FWebSite = nullptr;
    QLabel* FDonate = nullptr;
    QMenu* FMenu = nullptr;
    QPlainTextEdit* FNews = nullptr;
    // The items belong to the form, the actions to FMenu; neither is owned here.
    std::vector<std::pair<app::TMenuItem*, QAction*>> FActions;
};

const TModalFormRegistrar kAbout("TfrmAbout102", [](platform::TModalForm& form, QWidget* parent) {
    // The cast to a reference throws std::bad_cast if a form of another type arrives under this
    // name.
    return ShowAboutDialog(dynamic_cast<app::TfrmAbout102&>(form), parent);
});

} // namespace

// The return value of exec is not needed, since the Close handler has already stored its result in
// the form. ModalResult should be mrNone on entry: an older value would survive a close from the
// title bar and be returned as the answer.
platform::TModalResult ShowAboutDialog(app::TfrmAbout102& form, QWidget* parent) {
    TAboutDialog dialog(form, parent);
    dialog.exec();
    // Closed from the title bar: as by Close.
    if (form.ModalResult == platform::TModalResult::mrNone) form.ModalResult = platform::TModalResult::mrCancel;
    return form.ModalResult;
}

} // namespace sorvelin::gui
