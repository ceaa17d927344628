#include "core/FileChoice.h"

#include "core/Dialogs.h"
#include "core/Helpers.h"
#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vesk {

namespace {

void rememberFolder(const QString& folder) {
    if (!folder.isEmpty())
        setSetting(Setting::LastFileFolder, QDir::cleanPath(folder));
}

bool isDirectory(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// A proposed name (a document's number, as the database holds it) as a file name: a character
// no file name may hold, or a control character, becomes "_", so that a number such as
// "24-35/26" stays readable and nothing leads out of the folder.
QString asFileName(const QString& name) {
    QString result;
    for (const QChar c : name)
        result += !c.isPrint() || MakeValidFileName(QString(c)).isEmpty() ? QChar(u'_') : c;
    return result.trimmed();
}

// The proposal always carries the suffix: a number such as "12.3" has a dot of its own.
QString proposal(const QString& name, const QString& suffix) {
    if (suffix.isEmpty() || name.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
        return name;
    return name.endsWith(QLatin1Char('.')) ? name + suffix : name + QLatin1Char('.') + suffix;
}

QString replaceQuestion(const QString& path) {
    return QStringLiteral("Файл \"") + QDir::toNativeSeparators(path) +
           QStringLiteral("\" уже существует.\r\nЗаменить его?");
}

} // namespace

QString withDefaultSuffix(const QString& path, const QString& suffix) {
    if (suffix.isEmpty() || path.isEmpty())
        return path;
    const QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1Char('.')))
        return path + suffix;
    if (!QFileInfo(name).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

QString fileDialogFolder() {
    if (QString last = setting(Setting::LastFileFolder); isDirectory(last))
        return last;
    if (QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        isDirectory(documents))
        return documents;
    return QDir::homePath();
}

QString chooseFileToWrite(const QString& caption, const QString& proposedName, const QString& filter,
                          const QString& suffix) {
    const QString name = asFileName(proposedName);
    QString start =
        name.isEmpty() ? fileDialogFolder() : QDir(fileDialogFolder()).filePath(proposal(name, suffix));
    for (;;) {
        const QString typed = ui().chooseSaveFile(caption, start, filter);
        if (typed.isEmpty())
            return {};
        QString target = withDefaultSuffix(typed, suffix);
        const QFileInfo file(target);
        rememberFolder(file.absolutePath());
        // The dialog itself asks nothing: it sees the name as typed, not the file written.
        if (!file.exists() || file.isDir() ||
            ui().message(replaceQuestion(target), QStringLiteral("Подтверждение"), Icon::Question,
                         Buttons::YesNoDefaultNo))
            return target;
        start = target;
    }
}

QString chooseFileToRead(const QString& caption, const QString& filter) {
    QString path = ui().chooseOpenFile(caption, fileDialogFolder(), filter);
    if (!path.isEmpty())
        rememberFolder(QFileInfo(path).absolutePath());
    return path;
}

QString chooseFolderToWrite(const QString& caption) {
    QString folder = ui().chooseFolder(caption, fileDialogFolder());
    rememberFolder(folder);
    return folder;
}

} // namespace vesk
