#include "widgets/QtDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTreeView>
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

// A file's size as a Russian desktop writes it: "2,0 КБ".
QString sizeText(qint64 bytes) {
    const QLocale locale;
    if (bytes < 1024)
        return locale.toString(bytes) + QStringLiteral(" байт");
    const QString units[] = {QStringLiteral("КБ"), QStringLiteral("МБ"), QStringLiteral("ГБ"),
                             QStringLiteral("ТБ")};
    double value = double(bytes) / 1024;
    int unit = 0;
    for (; value >= 1024 && unit < 3; ++unit)
        value /= 1024;
    return locale.toString(value, 'f', 1) + QLatin1Char(' ') + units[unit];
}

// The file dialog's size and date columns in the program's locale: Qt writes them in the
// system's, which under a C locale reads "13 Dec 2026" and "2.00 KiB".
class LocalFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == 3)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        return files->isDir(source) ? QString() : sizeText(files->size(source));
    }
};

// The size and date columns as wide as their texts: the dialog keeps widths made for the shorter
// texts of its own locale and cut the dates ("13.12.2026 0…").
void fitFileColumns(QFileDialog& dialog) {
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details)
        return;
    const QFontMetrics fm = details->fontMetrics();
    const int margins =
        4 * (details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 1) + 8;
    const QString widest[] = {
        {},
        sizeText(qint64(999.9 * 1024 * 1024)),
        {},
        QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(20, 28)), QLocale::ShortFormat)};
    for (const int column : {1, 3})
        details->header()->resizeSection(column, std::max(details->header()->sectionSize(column),
                                                          fm.horizontalAdvance(widest[column]) + margins));
}

// Qt's own file dialog, which speaks the program's Russian; the desktop's dialog would speak the
// system's language.
QString runFileDialog(const QString& caption, const QString& start, const QString& filter,
                      QFileDialog::FileMode mode, QFileDialog::AcceptMode accept) {
    CursorPause pause;
    QFileDialog dialog(owner(), caption, start, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    // The name typed is not yet the file written (the suffix is added afterwards): the question
    // about replacing a file is asked about that one, once (vesk::chooseFileToWrite).
    if (accept == QFileDialog::AcceptSave)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setProxyModel(new LocalFileColumns(&dialog));
    fitFileColumns(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

// How long xdg-open has to answer before the program it started is taken to have the file.
constexpr int openerWaitMs = 3000;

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
    case Buttons::YesNoDefaultNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
        if (buttons == Buttons::YesNoDefaultNo)
            box.setDefaultButton(QMessageBox::No);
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
    return runFileDialog(caption, start, filter, QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
}

QString QtDialogs::chooseSaveFile(const QString& caption, const QString& start, const QString& filter) {
    return runFileDialog(caption, start, filter, QFileDialog::AnyFile, QFileDialog::AcceptSave);
}

QString QtDialogs::chooseFolder(const QString& caption, const QString& start) {
    return runFileDialog(caption, start, QString(), QFileDialog::Directory, QFileDialog::AcceptOpen);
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

// Qt's own hand-over to the desktop reports success as soon as xdg-open has started, also when
// no program takes the file. xdg-open is run here so that its answer is heard: it fails at once
// when there is no program; a program that takes the file either returns at once (under a
// desktop) or runs in xdg-open's place until it is closed, which counts as opened.
bool QtDialogs::openWithDefaultProgram(const QString& path) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    // Not owned by the application: a program still open when the client ends is left running.
    auto* p = new QProcess;
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(opener, {path});
    if (!p->waitForStarted(openerWaitMs)) {
        delete p;
        return false;
    }
    if (p->waitForFinished(openerWaitMs)) {
        const bool opened = p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
        delete p;
        return opened;
    }
    QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
    return true;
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
