// Texts from the database, the network and the documents reach the user's boxes and labels:
// markup in them is shown as the characters it is, never as rich text. Qt guesses rich text
// from the first line, which is where some messages put a document number or an element name.

#include "app/IBErrDlgForm.h"
#include "core/Config.h"
#include "core/IBErrDlg.h"
#include "widgets/DataGrid.h"
#include "widgets/QtDialogs.h"

#include <QApplication>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// Texts that Qt would take for rich text, as the program's messages carry them.
const QStringList markedUp{
    "Подпись документа № <b>169-4/26</b> не прошла проверку: подпись не соответствует тексту "
    "документа. Подпись не сохранена.",
    "Документ не соответствует схеме СЭМД: строка 4, элемент <title>: This element is not expected.",
    "Для вида документа \"<img src=\"file:///etc/passwd\">\" не найден шаблон для преобразования.",
    "&lt;script&gt; в номере документа",
};

struct Seen {
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

// Runs `show` while a timer reads the label of the modal window it opens and closes the window.
Seen seenIn(const std::function<void()>& show, const std::function<QLabel*(QWidget*)>& labelOf) {
    Seen seen;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        answer.stop();
        if (QLabel* l = labelOf(w)) {
            seen.text = l->text();
            seen.format = l->textFormat();
        }
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
    });
    answer.start(20);
    show();
    return seen;
}

TEST(PlainText, MessageBoxesShowMarkupAsText) {
    vesk::QtDialogs qt;
    vesk::setUi(&qt);
    for (const QString& text : markedUp) {
        const Seen seen =
            seenIn([&] { qt.warn(text); },
                   [](QWidget* w) { return w->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")); });
        EXPECT_EQ(seen.format, Qt::PlainText) << text.toStdString();
        EXPECT_EQ(seen.text, text);
    }
    vesk::setUi(nullptr);
}

TEST(PlainText, InputPromptsShowMarkupAsText) {
    vesk::QtDialogs qt;
    vesk::setUi(&qt);
    const QString& prompt = markedUp[0];
    const Seen seen =
        seenIn([&] { (void)qt.inputText("Введите PIN код для доступа к ключу", prompt, {}, true); },
               [&](QWidget* w) {
                   for (QLabel* l : w->findChildren<QLabel*>())
                       if (l->text() == prompt)
                           return l;
                   return static_cast<QLabel*>(nullptr);
               });
    EXPECT_EQ(seen.text, prompt);
    EXPECT_EQ(seen.format, Qt::PlainText);
    vesk::setUi(nullptr);
}

// An exception of the database's own procedures: its text is the database's.
TEST(PlainText, TheDatabaseErrorDialogShowsMarkupAsText) {
    vesk::QtDialogs qt;
    vesk::setUi(&qt);
    QTemporaryDir dir;
    vesk::setProgramPath(dir.filePath("vesk"));
    vesk::installIBErrDlg();
    const QString& text = markedUp[0];
    const Seen seen =
        seenIn([&] { ShowIBException(fb::Error(335544517, "exception 1\r\n" + text), nullptr); },
               [](QWidget* w) {
                   auto* dlg = qobject_cast<TfmIBErrDlg*>(w);
                   return dlg ? dlg->lblErrorText : nullptr;
               });
    vesk::setIBErrView(nullptr);
    vesk::setProgramPath({});
    vesk::setUi(nullptr);
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.format, Qt::PlainText);
}

TEST(PlainText, GridTooltipsShowMarkupAsText) {
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), markedUp[2], Qt::ToolTipRole);
    QTableView view;
    view.setItemDelegate(new vesk::widgets::PlainToolTipDelegate(&view));
    view.setModel(&model);
    view.show();
    const QRect cell = view.visualRect(model.index(0, 0));
    QHelpEvent event(QEvent::ToolTip, cell.center(), view.viewport()->mapToGlobal(cell.center()));
    ASSERT_TRUE(view.itemDelegate()->helpEvent(&event, &view, QStyleOptionViewItem(), model.index(0, 0)));
    EXPECT_TRUE(QToolTip::text().contains("&lt;img src=\"file:///etc/passwd\"&gt;"))
        << QToolTip::text().toStdString();
    QToolTip::hideText();
}

} // namespace
