// The file dialogs of the commands: where they start, what they propose, the suffix of a name
// typed without one, and the one question before a file is replaced.

#include "core/FileChoice.h"
#include "core/Settings.h"
#include "tests/common/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Pdf = QStringLiteral("Файлы PDF (*.pdf);;Все файлы (*.*)");

class FileChoice : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        vesk::removeSetting(vesk::Setting::LastFileFolder);
    }
    void TearDown() override { qputenv("HOME", home_); }
    void touch(const QString& path, const QByteArray& bytes = "old") {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString write(const QString& proposed = QStringLiteral("Иванов")) {
        return vesk::chooseFileToWrite(QStringLiteral("Сохранение"), proposed, Pdf, QStringLiteral("pdf"));
    }

    QTemporaryDir home;
    vesk::test::ScriptedDialogs dialogs;
    QByteArray home_;
};

TEST(FileSuffix, IsAddedOnlyToANameWithoutOne) {
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {
        {"/d/Иванов", "/d/Иванов.pdf"},
        {"/d/Иванов И.И.", "/d/Иванов И.И.pdf"},
        {"/d/Иванов.pdf", "/d/Иванов.pdf"},
        {"/d/Иванов.PDF", "/d/Иванов.PDF"},
        {"/d/Иванов.txt", "/d/Иванов.txt"},
        {"/d.v1/Иванов", "/d.v1/Иванов.pdf"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vesk::withDefaultSuffix(QString::fromUtf8(c.typed), "pdf"), QString::fromUtf8(c.written))
            << c.typed;
    EXPECT_EQ(vesk::withDefaultSuffix("/d/Иванов", {}), "/d/Иванов");
}

// A name typed without the suffix is asked about as the file that will be written; "Нет" opens
// the dialog again on that name, and nothing is replaced until the user says so.
TEST_F(FileChoice, ATypedNameWithoutSuffixAsksBeforeReplacingTheFileWritten) {
    const QString folder = home.filePath("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString existing = folder + "/Иванов.pdf";
    touch(existing);

    dialogs.answerFile(folder + "/Иванов");
    dialogs.answerMessage(false);
    dialogs.answerFile(""); // and then cancelled
    EXPECT_EQ(write(), QString());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, "Файл \"" + existing + "\" уже существует.\r\nЗаменить его?");
    EXPECT_EQ(dialogs.shown()[0].caption, "Подтверждение");
    EXPECT_EQ(dialogs.shown()[0].buttons, vesk::Buttons::YesNoDefaultNo);
    EXPECT_EQ(dialogs.proposedFiles().last(), existing)
        << "the dialog opens again on the file it asked about";

    dialogs.clear();
    dialogs.answerFile(folder + "/Иванов");
    dialogs.answerMessage(true);
    EXPECT_EQ(write(), existing);
    EXPECT_EQ(dialogs.shown().size(), 1);

    // The bare name that exists is not what is written: no question.
    dialogs.clear();
    touch(folder + "/Петров");
    dialogs.answerFile(folder + "/Петров");
    EXPECT_EQ(write(), folder + "/Петров.pdf");
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// At first in the user's documents folder (the home folder without one), afterwards in the folder
// chosen last, by every kind of dialog, while it exists. The proposed name (a document's number)
// becomes a file name of that folder with the suffix: "/" and control characters are "_".
TEST_F(FileChoice, DialogsStartInTheFolderChosenLastWithAProposedName) {
    dialogs.answerFile("");
    write("169-4/26 Иванов");
    EXPECT_EQ(dialogs.proposedFiles().last(), QDir::homePath() + "/169-4_26 Иванов.pdf");
    dialogs.answerFile("");
    write("../../etc/x\n1");
    EXPECT_EQ(dialogs.proposedFiles().last(), QDir::homePath() + "/.._.._etc_x_1.pdf");
    dialogs.answerFile("");
    write("12.3");
    EXPECT_EQ(dialogs.proposedFiles().last(), QDir::homePath() + "/12.3.pdf");

    ASSERT_TRUE(QDir(home.path()).mkpath("Documents"));
    ASSERT_TRUE(QDir(home.path()).mkpath("elsewhere/deeper"));
    dialogs.answerFile(home.filePath("elsewhere/deeper/x"));
    EXPECT_EQ(write(), home.filePath("elsewhere/deeper/x.pdf"));
    dialogs.answerFile("");
    write("Петров");
    EXPECT_EQ(dialogs.proposedFiles().last(), home.filePath("elsewhere/deeper/Петров.pdf"));
    EXPECT_EQ(vesk::fileDialogFolder(), home.filePath("elsewhere/deeper"));

    dialogs.answerFile(home.filePath("elsewhere"));
    EXPECT_EQ(vesk::chooseFolderToWrite("Папка"), home.filePath("elsewhere"));
    EXPECT_EQ(vesk::fileDialogFolder(), home.filePath("elsewhere"));
    dialogs.answerFile(""); // a cancelled dialog changes nothing
    vesk::chooseFileToRead("Файл", "Все файлы (*)");
    EXPECT_EQ(vesk::fileDialogFolder(), home.filePath("elsewhere"));

    ASSERT_TRUE(QDir(home.filePath("elsewhere")).removeRecursively());
    EXPECT_EQ(vesk::fileDialogFolder(), home.filePath("Documents"));
    dialogs.answerFile("");
    write({});
    EXPECT_EQ(dialogs.proposedFiles().last(), home.filePath("Documents"));
}

} // namespace
