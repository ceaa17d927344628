// The program's own file dialog under the commands' choice of a file to write: the name typed in
// the dialog without the suffix, where the file with the suffix exists, gets exactly one question,
// about that file.

#include "core/FileChoice.h"
#include "core/RussianLocale.h"
#include "core/Settings.h"
#include "widgets/QtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs `step` on each modal window that comes up while `work` runs, in order; a step that meets
// the wrong kind of window records it and closes it.
class ModalSteps {
public:
    using Step = std::function<void(QWidget*)>;
    explicit ModalSteps(std::vector<Step> steps) : steps_(std::move(steps)) { connect(); }
    QStringList seen;

private:
    void connect() {
        // On the guard: a look pending when the steps end is dropped with them.
        QTimer::singleShot(50, &guard_, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A window closed since is no longer the last one, whatever its address.
            if (!modal || modal == last_.data() || next_ >= steps_.size()) {
                if (next_ < steps_.size() || modal)
                    connect();
                return;
            }
            last_ = modal;
            seen << QString::fromLatin1(modal->metaObject()->className());
            steps_[next_++](modal);
            connect();
        });
    }
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QPointer<QWidget> last_;
    QObject guard_;
};

QLineEdit* nameField(QWidget* dialog) {
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

TEST(FileDialog, TheQuestionIsAskedOnceAboutTheFileWritten) {
    vesk::useRussianLocale();
    vesk::QtDialogs dialogs;
    vesk::setUi(&dialogs);
    QTemporaryDir dir;
    for (const char* name : {"Иванов.pdf", "Петров"}) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    vesk::setSetting(vesk::Setting::LastFileFolder, dir.path());
    QString question, proposedAgain;
    auto type = [](const QString& name) {
        return [name](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
            nameField(dialog)->setText(name);
            static_cast<QDialog*>(dialog)->accept(); // as the button "Сохранить" does
        };
    };
    {
        ModalSteps steps({type("Иванов"),
                          [&](QWidget* w) {
                              auto* box = qobject_cast<QMessageBox*>(w);
                              ASSERT_NE(box, nullptr) << w->metaObject()->className();
                              question = box->text();
                              EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
                              box->button(QMessageBox::No)->click();
                          },
                          [&](QWidget* w) {
                              proposedAgain = nameField(w)->text();
                              qobject_cast<QDialog*>(w)->reject();
                          }});
        EXPECT_EQ(vesk::chooseFileToWrite("Сохранение", "Сидоров", "Файлы PDF (*.pdf)", "pdf"), QString());
        EXPECT_EQ(steps.seen, (QStringList{"QFileDialog", "QMessageBox", "QFileDialog"}));
    }
    EXPECT_EQ(question, "Файл \"" + dir.filePath("Иванов.pdf") + "\" уже существует.\r\nЗаменить его?");
    EXPECT_EQ(proposedAgain, "Иванов.pdf");
    {
        // The bare name exists, the file written does not: the dialog asks nothing.
        ModalSteps steps({type("Петров")});
        EXPECT_EQ(vesk::chooseFileToWrite("Сохранение", "Сидоров", "Файлы PDF (*.pdf)", "pdf"),
                  dir.filePath("Петров.pdf"));
        EXPECT_EQ(steps.seen, QStringList{"QFileDialog"});
    }
    vesk::setUi(nullptr);
}

} // namespace
