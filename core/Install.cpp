#include "core/Install.h"
#include "core/Config.h"
#include "core/Dialogs.h"
#include "core/Errors.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vesk {

namespace {

const QString AppTitle = QStringLiteral("ВЕСК");

InstallDialog& dialogStore() {
    static InstallDialog dialog;
    return dialog;
}

QString showInstallDialog(QString& user, QString& password) {
    if (!dialogStore())
        throw std::logic_error("no installation dialog installed");
    return dialogStore()(user, password);
}

fs::path fsPath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString osMessage(const std::error_code& ec) {
    return QString::fromLocal8Bit(ec.message());
}

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

enum class Kind { Plain, Executable, Private };

// The permissions a file created here by the user would get: the copies must not keep a
// read-only mode of the source. A configuration may hold the database password, so it stays the
// owner's alone, as the configuration writer keeps it.
fs::perms ordinaryPerms(Kind kind) {
    if (kind == Kind::Private)
        return fs::perms::owner_read | fs::perms::owner_write;
    const bool executable = kind == Kind::Executable;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = (executable ? 0777 : 0666) & ~mask;
    mode |= S_IRUSR | S_IWUSR | (executable ? S_IXUSR : 0);
    return fs::perms(mode);
}

void setOrdinaryPerms(const QString& path, Kind kind) {
    std::error_code ec;
    fs::permissions(fsPath(path), ordinaryPerms(kind), fs::perm_options::replace, ec);
    if (ec)
        raise(QStringLiteral("Не удается изменить права файла ") + shown(path) + QStringLiteral(":\n") +
              osMessage(ec));
}

void makeFolder(const QString& folder) {
    std::error_code ec;
    fs::create_directories(fsPath(folder), ec);
    if (ec)
        raise(QStringLiteral("Не удается создать папку ") + shown(folder) + QStringLiteral(":\n") +
              osMessage(ec));
}

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Copies the bytes and reports the system's own error of the first call that fails (the standard
// library's copy turns a folder in the way into "Invalid argument").
std::error_code copyContents(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return lastError();
    std::error_code ec;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        ec = lastError();
    char buffer[64 * 1024];
    while (!ec) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EINTR)
                ec = lastError();
            continue;
        }
        for (ssize_t done = 0; done < n && !ec;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w >= 0)
                done += w;
            else if (errno != EINTR)
                ec = lastError();
        }
    }
    if (out >= 0 && ::close(out) != 0 && !ec)
        ec = lastError();
    ::close(in);
    return ec;
}

void installFile(const QString& from, const QString& to, Kind kind) {
    const fs::path src = fsPath(from);
    const fs::path dst = fsPath(to);
    std::error_code ec;
    // Installing into the folder the program already lives in: the file is in place.
    const bool same = fs::equivalent(src, dst, ec) && !ec;
    if (!same) {
        ec = copyContents(src, dst);
        if (ec)
            raise(QStringLiteral("Не удается скопировать файл ") + shown(from) + QStringLiteral(" в ") +
                  shown(to) + QStringLiteral(":\n") + osMessage(ec));
    }
    setOrdinaryPerms(to, kind);
}

Kind kindOf(const QFileInfo& file) {
    if (file.fileName().compare(InstalledConfigName, Qt::CaseInsensitive) == 0)
        return Kind::Private;
    return file.permissions().testFlag(QFileDevice::ExeOwner) ? Kind::Executable : Kind::Plain;
}

// Hidden entries and symbolic links to folders stay behind; the target folder itself is skipped
// when it lies inside the tree.
void copyTree(const QString& from, const QString& to, const QString& target) {
    makeFolder(to);
    const QDir dir(from);
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files, QDir::Name))
        installFile(f.absoluteFilePath(), to + QLatin1Char('/') + f.fileName(), kindOf(f));
    for (const QFileInfo& d :
         dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (d.canonicalFilePath() == target)
            continue;
        copyTree(d.absoluteFilePath(), to + QLatin1Char('/') + d.fileName(), target);
    }
}

bool isProgramName(const QString& fileName) {
    const QString upper = fileName.toUpper();
    return upper == InstalledProgramName.toUpper() || upper == QLatin1String("SETUP");
}

void copyProgram(const QString& folder) {
    const QFileInfo program(programPath());
    installFile(program.absoluteFilePath(), folder + InstalledProgramName, Kind::Executable);
    const QDir source = program.absoluteDir();
    for (const QFileInfo& f : source.entryInfoList(QDir::Files, QDir::Name)) {
        if (!isProgramName(f.fileName()))
            installFile(f.absoluteFilePath(), folder + f.fileName(), kindOf(f));
    }
    const QString target = QFileInfo(folder).canonicalFilePath();
    for (const QString& name : runTimeFolders()) {
        const QFileInfo sub(source.filePath(name));
        if (sub.isDir() && sub.canonicalFilePath() != target)
            copyTree(sub.absoluteFilePath(), folder + name, target);
    }
}

// A value of type string in a desktop entry.
QString desktopString(const QString& value) {
    QString out;
    for (QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QStringLiteral("\\s"));
    return out;
}

// The program as the one quoted argument of an Exec key: the quoting rule first, the string
// escapes over it.
QString execValue(const QString& program) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return desktopString(quoted);
}

// Desktops start a launcher without asking only when it is executable, and GNOME also wants it
// marked trusted; where that cannot be done the launcher still works after one question.
void markTrusted(const QString& file) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        return;
    QProcess p;
    p.start(gio, {QStringLiteral("set"), file, QStringLiteral("metadata::trusted"), QStringLiteral("true")});
    if (p.waitForStarted(5000) && !p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
    }
}

void writeLauncher(const QString& folder) {
    const QString desktop = GetDeskTopPath();
    makeFolder(desktop);
    const QString path = desktop + QLatin1Char('/') + LauncherName;
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + AppTitle +
                         QStringLiteral("\nComment=") + AppTitle + QStringLiteral("\nExec=") +
                         execValue(folder + InstalledProgramName) + QStringLiteral("\nPath=") +
                         desktopString(folder) + QStringLiteral("\nTerminal=false\n");
    const QByteArray data = text.toUtf8();
    QSaveFile f(path);
    if (!(f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit()))
        raise(QStringLiteral("Не удается записать файл ") + shown(path) + QStringLiteral(":\n") +
              f.errorString());
    setOrdinaryPerms(path, Kind::Executable);
    markTrusted(path);
}

QString normalisedFolder(const QString& folder) {
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool confirmReinstall(const QString& folder) {
    if (!QFileInfo::exists(folder + InstalledProgramName))
        return true;
    return ui().message(QStringLiteral("Программа уже установлена в папке \"") + shown(folder) +
                            QStringLiteral("\"!\r\nУстановить ее заново?"),
                        QStringLiteral("Подтверждение"), Icon::Warning, Buttons::OkCancel);
}

void install(const QString& folder, const QString& user, const QString& password) {
    makeFolder(folder);
    copyProgram(folder);
    const QString config = folder + InstalledConfigName;
    setSettingIn(config, Setting::User, user);
    setSettingIn(config, Setting::Password, password);
    writeLauncher(folder);
}

} // namespace

void setInstallDialog(InstallDialog dialog) {
    dialogStore() = std::move(dialog);
}

bool isSetupCall(const QStringList& args, const QString& programFile) {
    if (!args.isEmpty() && args.first().compare(QLatin1String("SETUP"), Qt::CaseInsensitive) == 0)
        return true;
    return QFileInfo(programFile).completeBaseName().compare(QLatin1String("setup"), Qt::CaseInsensitive) ==
           0;
}

// A deployment of the program may carry its own libraries, Qt plugins, resources and
// translations in these folders beside the program file.
QStringList runTimeFolders() {
    return {QStringLiteral("lib"), QStringLiteral("plugins"), QStringLiteral("resources"),
            QStringLiteral("translations")};
}

QString defaultInstallFolder() {
    return QDir::homePath() + QStringLiteral("/KEMBRA/VESK");
}

QString installBrowseStart() {
    const QString start = QDir::homePath() + QStringLiteral("/KEMBRA/");
    return QFileInfo(start).isDir() ? start : QDir::homePath();
}

} // namespace vesk

int fSetup() {
    using namespace vesk;
    setRegistryNaming(QStringLiteral("ZORIN"), AppTitle);
    try {
        QString user;
        QString password;
        const QString chosen = showInstallDialog(user, password).trimmed();
        if (chosen.isEmpty())
            return 0;
        // Before anything is copied: a password the configuration cannot keep installs nothing.
        CheckStorablePassword(password);
        // The hourglass from here on; the dialogs pause it while they wait for an answer.
        WaitCursor wait;
        const QString folder = normalisedFolder(chosen);
        if (!confirmReinstall(folder))
            return 0;
        install(folder, user, password);
        ui().message(QStringLiteral("Установка успешно завершена."), AppTitle, Icon::Information,
                     Buttons::Ok);
        return 0;
    } catch (const Abort&) {
        return 1;
    } catch (const std::exception& e) {
        ui().message(messageOf(e), QStringLiteral("Application Error"), Icon::Error, Buttons::Ok);
        return 1;
    }
}
