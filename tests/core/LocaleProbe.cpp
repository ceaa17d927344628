// What the client shows where the locale decides, printed as name=text lines, after the client's
// own start-up; the test runs it under a system locale that is not Russian.

#include "app/ClientStart.h"
#include "core/Clock.h"
#include "core/Dialogs.h"
#include "exchange/AutoSendRun.h"
#include "widgets/DateEdit.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>

namespace {

// Buffered, so `main` flushes it before exiting.
QTextStream out(stdout);

// One name=text line per value; the test splits each line at its first '='.
void print(const char* name, const QString& text) {
    out << name << '=' << text << '\n';
}

// The row of `name` in the dialog's list, once the list has read the folder.
int rowOf(QAbstractItemModel* m, const QModelIndex& root, const QString& name) {
    for (int r = 0; r < m->rowCount(root); ++r)
        if (m->index(r, 0, root).data().toString() == name)
            return r;
    return -1;
}

// Runs from a zero timer inside `chooseOpenFile`'s modal loop; without a `QFileDialog` in front it
// prints "none".
void readFileDialog() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
        print("fileDialog", QStringLiteral("none"));
        return;
    }
    // Only Qt's own dialog has a child named `treeView`; any other dialog prints "other" and no
    // columns.
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    QAbstractItemModel* m = view ? view->model() : nullptr;
    QElapsedTimer waited;
    waited.start();
    // The model fills in the folder's entries later, so this waits up to 10 s for both entries.
    while (m &&
           (rowOf(m, view->rootIndex(), QStringLiteral("a.pdf")) < 0 ||
            rowOf(m, view->rootIndex(), QStringLiteral("folder")) < 0) &&
           waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    print("fileDialog", view ? QStringLiteral("qt") : QStringLiteral("other"));
    if (m) {
        const QModelIndex root = view->rootIndex();
        QStringList titles;
        for (int c = 0; c < m->columnCount(root); ++c)
            titles << m->headerData(c, Qt::Horizontal).toString();
        print("fileColumns", titles.join(QLatin1Char('|')));
        const int folder = rowOf(m, root, QStringLiteral("folder")),
                  file = rowOf(m, root, QStringLiteral("a.pdf"));
        // Column 1 is the size, 2 the type and 3 the date.
        print("folderType", m->index(folder, 2, root).data().toString());
        print("fileType", m->index(file, 2, root).data().toString());
        print("fileSize", m->index(file, 1, root).data().toString());
        print("fileDate", m->index(file, 3, root).data().toString());
        // Whole in its column, with the margins the view draws around a cell's text.
        const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        for (const auto& [name, column] : {std::pair{"fileSizeWhole", 1}, std::pair{"fileDateWhole", 3}})
            print(name,
                  view->header()->sectionSize(column) >= view->fontMetrics().horizontalAdvance(
                                                             m->index(file, column, root).data().toString()) +
                                                             margins
                      ? QStringLiteral("yes")
                      : QStringLiteral("no"));
    }
    // Rejecting ends the modal loop, so `chooseOpenFile` returns.
    dialog->reject();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The client's own start-up, which decides the locale everything below is shown in.
    vesk::ClientServices services({});
    const QDate day(2026, 12, 13);
    print("date", QLocale().toString(day, QLocale::ShortFormat));
    print("month", QLocale().standaloneMonthName(12));
    print("number", QLocale().toString(1234.5, 'f', 1));
    vesk::widgets::NullableDateEdit edit;
    edit.setNullableDate(day);
    print("dateEdit", edit.text());
    print("calendarMonth", edit.calendarWidget()->locale().standaloneMonthName(12));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Подтверждение"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    // The '&' of a mnemonic is removed so only the word is compared.
    print("yes", box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')));
    {
        // Pins the clock only for this block; the fixed time is 09:05:07 on the test day.
        const vesk::FixedClock clock(QDateTime(day, QTime(9, 5, 7)));
        print("logTime", vesk::logTimeText());
    }

    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    QFile pdf(dir.filePath(QStringLiteral("a.pdf")));
    pdf.open(QIODevice::WriteOnly);
    // 9 header bytes plus 2039 blanks make 2048 bytes, which the dialog shows as 2,0 КБ.
    pdf.write(QByteArray("%PDF-1.4\n") + QByteArray(2039, ' '));
    pdf.flush();
    // The date is set while the file is open, so closing applies it.
    pdf.setFileTime(QDateTime(day, QTime(9, 5)), QFileDevice::FileModificationTime);
    pdf.close();
    // Queued before the blocking call, so it fires inside the dialog's loop.
    QTimer::singleShot(0, readFileDialog);
    vesk::ui().chooseOpenFile(QStringLiteral("Выбор файла"), dir.path(), QStringLiteral("Все файлы (*)"));
    out.flush();
    return 0;
}
