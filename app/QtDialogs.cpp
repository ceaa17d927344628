#include "app/QtDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace vesk {

namespace {

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

QWidget* owner() {
    return QApplication::activeWindow();
}

// A box sized to a short prompt would cut a long caption ("Введите PIN код для доступа к ключу")
// in its title bar: wide enough for the caption in a bold title font, the window icon and the
// title bar's buttons.
int captionWidth(const QWidget& box, const QString& caption) {
    QFont title = box.font();
    title.setBold(true);
    return QFontMetrics(title).horizontalAdvance(caption) + 4 * box.fontMetrics().height() + 48;
}

// The busy cursor must not hide a question from the user.
class CursorPause {
public:
    CursorPause() : paused_(QApplication::overrideCursor() != nullptr) {
        if (paused_)
            QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~CursorPause() {
        if (paused_)
            QApplication::restoreOverrideCursor();
    }

private:
    bool paused_;
};

// The small window of a long wait: its text, a moving bar and "Отмена". It blocks the other
// windows while it is shown; closing it cancels too.
class WaitWindow : public QDialog {
public:
    WaitWindow(const QString& text, bool& cancelled) : QDialog(owner()) {
        setObjectName(QStringLiteral("WaitWindow"));
        setWindowTitle(QStringLiteral("Подождите"));
        setWindowModality(Qt::ApplicationModal);
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(this, &QDialog::rejected, this, [&cancelled] { cancelled = true; });
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(cancel);
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label);
        layout->addWidget(bar);
        layout->addLayout(buttons);
    }
};

} // namespace

struct QtDialogs::Wait {
    QString text;
    QElapsedTimer clock;
    bool cancelled = false;
    std::unique_ptr<CursorPause> arrow; // while the window is shown
    std::unique_ptr<WaitWindow> window;
};

QtDialogs::QtDialogs() = default;
QtDialogs::~QtDialogs() = default;

bool QtDialogs::message(const QString& text, const QString& caption, Icon icon, Buttons buttons) {
    CursorPause pause;
    QMessageBox box(qtIcon(icon), caption, text, QMessageBox::NoButton, owner());
    box.setTextFormat(Qt::PlainText);
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
    case Buttons::OkCancelDefaultCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
        if (buttons == Buttons::OkCancelDefaultCancel)
            box.setDefaultButton(QMessageBox::Cancel);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
        break;
    }
    const int answer = box.exec();
    return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::inputText(const QString& caption, const QString& prompt,
                                            const QString& initial, bool secret) {
    CursorPause pause;
    QInputDialog box(owner());
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    box.setTextValue(initial);
    // The prompt may name a token or a user as they are stored.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // The box's layout sets its minimum from the controls', so the edit carries the width.
    if (auto* edit = box.findChild<QLineEdit*>())
        edit->setMinimumWidth(captionWidth(box, caption) -
                              2 * box.style()->pixelMetric(QStyle::PM_LayoutLeftMargin));
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.textValue();
}

QString QtDialogs::chooseOpenFile(const QString& caption, const QString& start, const QString& filter) {
    CursorPause pause;
    return QFileDialog::getOpenFileName(owner(), caption, start, filter);
}

QString QtDialogs::chooseSaveFile(const QString& caption, const QString& start, const QString& filter) {
    CursorPause pause;
    return QFileDialog::getSaveFileName(owner(), caption, start, filter);
}

QString QtDialogs::chooseFolder(const QString& caption, const QString& start) {
    CursorPause pause;
    return QFileDialog::getExistingDirectory(owner(), caption, start);
}

void QtDialogs::setBusy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtDialogs::processEvents() {
    QApplication::processEvents();
}

bool QtDialogs::openWithDefaultProgram(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtDialogs::beep() {
    QApplication::beep();
}

void QtDialogs::beginWait(const QString& text) {
    auto wait = std::make_unique<Wait>();
    wait->text = text;
    wait->clock.start();
    waits_.push_back(std::move(wait));
}

bool QtDialogs::waitGoesOn() {
    if (waits_.empty())
        return true;
    Wait& w = *waits_.back();
    if (!w.window && w.clock.elapsed() >= waitWindowAfterMs) {
        w.arrow = std::make_unique<CursorPause>();
        w.window = std::make_unique<WaitWindow>(w.text, w.cancelled);
        w.window->show();
    }
    // Until the window is there, what the user types waits for the end of the wait; the window
    // blocks the other windows itself.
    if (w.window)
        QApplication::processEvents();
    else
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return !w.cancelled;
}

void QtDialogs::endWait() {
    if (!waits_.empty())
        waits_.pop_back();
}

} // namespace vesk
