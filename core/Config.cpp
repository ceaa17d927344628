/*
 * Reads and writes settings in two stores: the configuration file beside the program, edited line
 * by line by ProfileFile so raw values keep their backslashes, and a per-user INI file under the
 * user's config folder, handled through QSettings. Keys listed as secrets in the settings table
 * are encoded on write and decoded on read. EncodePassword turns a Latin-1 password into base64
 * and then into upper-case hex; DecodePassword reverses both steps and raises on any malformed
 * input. The program path and the registry naming are process-wide statics, and callers set them
 * before reading.
 */
#include "core/Config.h"
#include "core/Errors.h"
#include "core/Forms.h"
#include "core/Settings.h"
#include "core/fb/Fb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// Function-local static: while it stays empty, programPath answers the running executable.
QString& programPathStore() {
    static QString path;
    return path;
}

struct RegistryNaming {
    QString company;
    QString title;
};

// Empty until setRegistryNaming is called; registryFile then uses the program's base name and no
// company folder.
RegistryNaming& registryNaming() {
    static RegistryNaming naming;
    return naming;
}

const QString MainSection = QStringLiteral("MAIN");

// A Windows profile file: "[section]" lines and raw "key=value" lines, names compared without
// regard to case, values taken as they stand (no escapes, so a path like srv:C:\DB\x.fdb survives).
class ProfileFile {
public:
    // Reads the whole file once. A missing or unreadable file leaves no lines, so reads find
    // nothing and a save writes a new file.
    explicit ProfileFile(const QString& path) : path_(path) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            lines_ = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        // Dropping trailing blank lines lets an appended section sit after exactly one blank line.
        while (!lines_.isEmpty() && lines_.last().trimmed().isEmpty())
            lines_.removeLast();
    }

    std::optional<QString> read(const QString& section, const QString& key) const {
        const int at = find(section, key);
        if (at < 0)
            return std::nullopt;
        const QString& line = lines_[at];
        // The value is everything after the first '=', trimmed; "Path=a=b" reads "a=b".
        return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    }

    void write(const QString& section, const QString& key, const QString& value) {
        const QString line = key + QLatin1Char('=') + value;
        const int at = find(section, key);
        if (at >= 0) {
            // An existing key is replaced in place, so its position and its section's other lines
            // stay as they were.
            lines_[at] = line;
            return;
        }
        int header = sectionLine(section);
        // A missing section is appended at the end, after a blank line unless the file is empty.
        if (header < 0) {
            if (!lines_.isEmpty())
                lines_ << QString();
            lines_ << QLatin1Char('[') + section + QLatin1Char(']');
            header = int(lines_.size()) - 1;
        }
        // Scans to the next header, then steps back over blank lines, so the new key lands right
        // after the section's last entry and ahead of the blank line before the next section.
        int end = header + 1;
        while (end < lines_.size() && !lines_[end].trimmed().startsWith(QLatin1Char('[')))
            ++end;
        while (end > header + 1 && lines_[end - 1].trimmed().isEmpty())
            --end;
        lines_.insert(end, line);
    }

    // Writes the whole file or nothing (through a symbolic link, at the link's target); the file
    // holds the database password, so the new copy is closed to others before the first byte
    // goes into it.
    void save() const {
        QSaveFile f(path_);
        const QByteArray data = (lines_.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
        // The chain stops at the first failing step; permissions are set before any data is
        // written. Without commit, QSaveFile discards the new copy and the old file stays.
        const bool ok =
            f.open(QIODevice::WriteOnly) && restrictAccess(f) && f.write(data) == data.size() && f.commit();
        if (!ok)
            raise(QStringLiteral("Не удается записать файл ") + QDir::toNativeSeparators(path_) +
                  QStringLiteral(": ") + f.errorString());
    }

private:
    // A shared configuration (one for all users of a workstation) is readable by a group the
    // administrator gave it; a rewrite keeps that group and its right to read, and nothing more.
    bool restrictAccess(QSaveFile& f) const {
        // Owner read and write always. Group read is added only when the old file was
        // group-readable and its group could be given to the new copy with fchown (uid -1 leaves
        // the owner). A missing old file gives owner-only access.
        QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        struct stat old {};
        if (::stat(QFile::encodeName(path_).constData(), &old) == 0 && (old.st_mode & S_IRGRP) &&
            ::fchown(f.handle(), uid_t(-1), old.st_gid) == 0)
            perms |= QFileDevice::ReadGroup;
        return f.setPermissions(perms);
    }

    int sectionLine(const QString& section) const {
        for (int i = 0; i < lines_.size(); ++i) {
            const QString t = lines_[i].trimmed();
            // Header names are compared trimmed and without regard to case, so "[ main ]" matches
            // MAIN.
            if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')) &&
                t.mid(1, t.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    int find(const QString& section, const QString& key) const {
        const int header = sectionLine(section);
        if (header < 0)
            return -1;
        for (int i = header + 1; i < lines_.size(); ++i) {
            const QString t = lines_[i].trimmed();
            // The search ends at the next header; a key is looked for only inside its own section.
            if (t.startsWith(QLatin1Char('[')))
                break;
            const int eq = int(t.indexOf(QLatin1Char('=')));
            // A line whose '=' comes first (an empty key) never matches.
            if (eq > 0 && t.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    QString path_;
    QStringList lines_;
};

QString sectionOf(const QString& section) {
    // An empty section means MAIN in the configuration file.
    return section.isEmpty() ? MainSection : section;
}

QString registryKey(const QString& section, const QString& ident) {
    // In the per-user file an empty section puts the key at the top level; otherwise QSettings'
    // group form "section/key" is used.
    return section.isEmpty() ? ident : section + QLatin1Char('/') + ident;
}

// Secrets are told by their exact name, whatever the case the file writes it in.
bool isSecret(const QString& ident) {
    // It is the caller's ident that is compared, case-sensitively, with the table's key; the
    // file's spelling only matters to ProfileFile, which finds keys regardless of case.
    for (const SettingEntry& e : settingTable())
        if (e.kind == SettingKind::Secret && ident == QLatin1String(e.key))
            return true;
    return false;
}

QString revealed(const QString& ident, const QString& value) {
    // An empty secret comes back as it is and never reaches DecodePassword.
    return isSecret(ident) && !value.isEmpty() ? DecodePassword(value) : value;
}

} // namespace

// "Software\" + [company + "\"] + application name, kept as an INI file in the user's config folder.
QString registryFile() {
    const RegistryNaming& n = registryNaming();
    QString app = n.title;
    // Without a title the file is named after the program file, e.g. a program /opt/a/vesk.exe
    // gives Software/vesk.ini under the config location.
    if (app.isEmpty())
        app = QFileInfo(programPath()).completeBaseName();
    QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Software");
    if (!n.company.isEmpty())
        dir += QLatin1Char('/') + n.company;
    return dir + QLatin1Char('/') + app + QStringLiteral(".ini");
}

void useClientEngineRoot() {
    fb::useSharedEmbeddedEngine(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/VESK/firebird"));
}

QString programPath() {
    if (programPathStore().isEmpty())
        return QCoreApplication::applicationFilePath();
    return programPathStore();
}

void setProgramPath(const QString& path) {
    programPathStore() = path;
}

QString configFilePath() {
    const QFileInfo fi(programPath());
    // completeBaseName drops only the last extension: /opt/a/prog.exe gives /opt/a/prog.ini.
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".ini");
}

void setRegistryNaming(const QString& company, const QString& applicationTitle) {
    registryNaming() = {company, applicationTitle};
}

std::optional<QString> readConfigFile(const QString& section, const QString& ident) {
    const ProfileFile file(configFilePath());
    const std::optional<QString> value = file.read(sectionOf(section), ident);
    // An absent key gives nullopt, so callers can tell a missing key from an empty value.
    if (!value)
        return std::nullopt;
    return revealed(ident, *value);
}

QString unstorablePasswordMessage(const QString& password) {
    // Codes below 256 fit in the one Latin-1 byte a character that EncodePassword stores.
    const bool keeps =
        std::all_of(password.cbegin(), password.cend(), [](QChar c) { return c.unicode() < 256; });
    if (keeps)
        return {};
    // The password was typed masked: the message does not show its characters.
    return QStringLiteral(
        "Этот пароль нельзя сохранить в файле настроек: в нем есть знаки, которых файл не "
        "хранит (например, русские буквы).\r\nПароль подключения к базе данных может состоять "
        "из латинских букв, цифр, пробела и знаков препинания (знаков кодировки Latin-1). "
        "Пароль не сохранен.");
}

void CheckStorablePassword(const QString& password) {
    if (const QString message = unstorablePasswordMessage(password); !message.isEmpty())
        raise(message);
}

std::optional<QString> readUserKey(const QString& section, const QString& ident) {
    // Opened afresh on each call, so it sees what WriteReg has synced to the file.
    const QSettings s(registryFile(), QSettings::IniFormat);
    const QString key = registryKey(section, ident);
    if (!s.contains(key))
        return std::nullopt;
    return s.value(key).toString();
}

} // namespace vesk

QString EncodePassword(const QString& password) {
    vesk::CheckStorablePassword(password);
    QByteArray bytes;
    bytes.reserve(password.size());
    // Each character becomes its code as one byte; the check above guarantees every code is below
    // 256, so nothing is cut.
    for (QChar c : password)
        bytes.append(char(c.unicode()));
    const QByteArray base64 = bytes.toBase64();
    // Each base64 character becomes two upper-case hex digits, so the stored text always has an
    // even length.
    return QString::fromLatin1(base64.toHex().toUpper());
}

QString DecodePassword(const QString& stored) {
    // A trailing odd character is dropped before the digits are taken in pairs.
    const QString text = stored.left(stored.size() - stored.size() % 2);
    QByteArray base64;
    for (qsizetype i = 0; i < text.size(); i += 2) {
        bool ok = false;
        const int code = text.mid(i, 2).toInt(&ok, 16);
        // A pair that is not a hex number raises.
        if (!ok)
            vesk::raise(QStringLiteral("Не удается расшифровать пароль!"));
        base64.append(char(code));
    }
    // Strict decoding: malformed base64 raises instead of giving partial bytes.
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        vesk::raise(QStringLiteral("Не удается расшифровать пароль!"));
    // Bytes map back to characters one to one, the inverse of the encoding.
    return QString::fromLatin1(*decoded);
}

QString ReadRegIni(const QString& section, const QString& ident, const QString& defaultValue) {
    const vesk::ProfileFile file(vesk::configFilePath());
    // The default also passes through revealed, so a default given for a non-empty secret is
    // decoded as if it were stored.
    return vesk::revealed(ident, file.read(vesk::sectionOf(section), ident).value_or(defaultValue));
}

void WriteRegIni(const QString& section, const QString& ident, const QString& value,
                 const QString& fileName) {
    // A given file name writes that file; otherwise the configuration file beside the program.
    QString path = fileName.isEmpty() ? vesk::configFilePath() : fileName;
    // Secrets are encoded first, so a password that cannot be stored raises before the file is
    // read or touched.
    const QString stored = vesk::isSecret(ident) ? EncodePassword(value) : value;
    vesk::ProfileFile file(path);
    file.write(vesk::sectionOf(section), ident, stored);
    // Rewrites the whole file; every other line keeps its text and order.
    file.save();
}

QString ReadReg(const QString& section, const QString& ident, const QString& defaultValue) {
    return vesk::readUserKey(section, ident).value_or(defaultValue);
}

void WriteReg(const QString& section, const QString& ident, const QString& value) {
    QSettings s(vesk::registryFile(), QSettings::IniFormat);
    s.setValue(vesk::registryKey(section, ident), value);
    // Writes the change to the file now, so a following ReadReg in any process sees it.
    s.sync();
}

void DeleteReg(const QString& section, const QString& ident) {
    QSettings s(vesk::registryFile(), QSettings::IniFormat);
    // With a section, removing "section/ident" drops only that key; an empty section removes the
    // top-level key.
    s.remove(vesk::registryKey(section, ident));
    s.sync();
}

bool SetDataBasePath(const QString& path) {
    const QString chosen = vesk::forms().ShowDBPath(path);
    // The dialog answers an empty text when cancelled; nothing is stored and false tells the
    // caller.
    if (chosen.isEmpty())
        return false;
    vesk::setSetting(vesk::Setting::DataBasePath, chosen);
    return true;
}

QString GetDeskTopPath() {
    QString path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // An empty desktop location raises with this message instead of answering an empty path.
    if (path.isEmpty())
        vesk::raise(QStringLiteral("SHGetPathFromIDList failed : invalid pidl"));
    return path;
}
