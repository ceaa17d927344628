/*
 * Answers --version and --help from the first command-line argument before any window exists,
 * writing to standard output. answerInfoSwitch returns an exit code when it handled that argument
 * and nullopt otherwise; it looks at no other argument. The version line adds the test build note
 * and the placeholder identifiers when the note is non-empty. The help text ends with the
 * configuration file's path, plus the link target when that file is a symbolic link.
 */
#include "app/ProgramInfo.h"
#include "core/Config.h"
#include "core/Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

namespace vesk {

namespace {

void print(const QString& text) {
    // fputs adds no newline, so every caller ends its text with '\n'; the text is written as
    // UTF-8.
    std::fputs(text.toUtf8().constData(), stdout);
}

// Where this program file reads its settings; a packaged program's file is a link to the one
// the administrator keeps.
QString configurationLine() {
    const QString path = configFilePath();
    QString line = QStringLiteral("Файл настроек: ") + QDir::toNativeSeparators(path);
    const QFileInfo file(path);
    // The link is tested on the path itself, and its target is shown as the link holds it.
    if (file.isSymLink())
        line += QStringLiteral(" (ссылка на ") + QDir::toNativeSeparators(file.symLinkTarget()) +
                QLatin1Char(')');
    return line + QLatin1Char('\n');
}

QString helpText() {
    return QStringLiteral("ВЕСК ") + programVersion() +
           QStringLiteral(" — подписание электронных медицинских документов\n"
                          "\n"
                          "Использование: vesk [ключ ...]\n"
                          "\n"
                          "Ключи:\n"
                          "  SETUP                      установить программу в выбранную папку и поместить\n"
                          "                             ярлык на рабочий стол\n"
                          "  PASSWORD                   изменить пароль подключения к базе данных в файле\n"
                          "                             настроек\n"
                          "  DBPATH                     выбрать путь к базе данных\n"
                          "  ACCOUNTS                   перевести базу данных на сервере и это рабочее\n"
                          "                             место на учетные записи сотрудников\n"
                          "  LOGIN пользователь пароль  войти без диалога входа\n"
                          "  NOSPLASH                   показать заставку как обычное окно\n"
                          "  --version                  показать версию программы\n"
                          "  --help                     показать эту справку\n"
                          "\n");
}

} // namespace

std::optional<int> answerInfoSwitch(int argc, char** argv) {
    // With argc below 2 there is no parameter beyond the program name, so the start goes on.
    if (argc < 2)
        return std::nullopt;
    const char* first = argv[1];
    if (std::strcmp(first, "--version") == 0) {
        QString line = QStringLiteral("ВЕСК ") + programVersion();
        // A non-empty note turns the line into the form "ВЕСК version (note: a, b)", with the
        // identifiers joined by commas.
        if (const QString note = testBuildNote(); !note.isEmpty())
            line += QStringLiteral(" (") + note + QStringLiteral(": ") +
                    placeholderIdentifiers().join(QStringLiteral(", ")) + QLatin1Char(')');
        print(line + QLatin1Char('\n'));
        return 0;
    }
    // The match is case-sensitive and only on the first argument; "--help" in a later position is
    // not answered here.
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        // The program file's path, without a display.
        const QCoreApplication app(argc, argv);
        // The help text and the configuration line go out in a single write.
        print(helpText() + configurationLine());
        return 0;
    }
    return std::nullopt;
}

} // namespace vesk
