/*
 * Opens a private file and its folder by descriptor and refuses them with a message for the user
 * unless both belong to the user or root and others can neither replace the file nor use it; only
 * then is the file read from that same descriptor. ReadPrivateFile drives the work: it opens the
 * folder without following a link, opens the file relative to that folder, stats both descriptors
 * and hands the results to a Checker. The Checker holds the path, the kind and the user, and
 * raises on the first rule broken. ReadPinFile builds on ReadPrivateFile, and ShellWord quotes
 * paths for the fixing commands.
 */
#include "signature/PrivateFiles.h"

#include "core/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vesk {

namespace {

// An open descriptor, closed on every way out.
class Descriptor {
public:
    // Takes ownership of fd. A negative value, as open returns on failure, is held but never
    // closed, so callers can wrap the result before checking it.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copying is deleted so that two objects never close the same descriptor.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The permission bits, including setuid, setgid and sticky, as four octal digits padded with
// zeros: mode 0100644 gives "0644".
QString modeText(mode_t mode) {
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

// Looks the name up with the reentrant call into a 16384-byte buffer. When the lookup fails or
// finds no entry, the numeric uid is returned, so the chown command in a message still names the
// user.
QString userName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// What may own the file and its folder: the user, or root, who can replace anything anyway.
bool trustedOwner(uid_t owner, uid_t user) {
    return owner == user || owner == 0;
}

// Builds and raises the refusal messages for one file. Each check raises on the first rule broken
// and returns only when all its rules hold. kind_ is held by reference, so the kind must outlive
// the Checker; the kinds from PrivateKeyFile and PinFile are function statics.
class Checker {
public:
    Checker(const QString& path, const PrivateFileKind& kind, uid_t user)
        : path_(path), folder_(QFileInfo(path).absolutePath()), kind_(kind), user_(user) {}

    [[noreturn]] void refuse(const QString& what) const { raise(what); }

    QString file() const { return name(path_); }
    // Wraps a path in double quotes only when the kind asks for it, so the PIN file's messages
    // show bare names.
    QString name(const QString& p) const {
        return kind_.quoteName ? QLatin1Char('"') + p + QLatin1Char('"') : p;
    }
    QString folderOfFile() const {
        return QStringLiteral("Папка ") + name(folder_) + QLatin1Char(' ') + kind_.whose + QLatin1Char(' ') +
               file();
    }

    // Callers pass the errno they saved right after the failing call; its text is decoded from the
    // local encoding.
    [[noreturn]] void cannotRead(int error) const {
        refuse(kind_.what + QLatin1Char(' ') + file() + QStringLiteral(": не удается прочитать (") +
               QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(")!"));
    }

    // A folder that others may write lets them put another file in the file's place.
    void checkFolder(const struct stat& st) const {
        if (!trustedOwner(st.st_uid, user_))
            refuse(folderOfFile() +
                   QStringLiteral(" принадлежит другому пользователю компьютера (uid %1): он может подменить "
                                  "файл, и файл не может использоваться!\r\nСделайте владельцем папки себя "
                                  "командой (от имени администратора):\r\nchown %2 %3")
                       .arg(st.st_uid)
                       .arg(userName(user_), ShellWord(folder_)));
        // Group or other write permission on the folder is accepted only with the sticky bit set,
        // because then others cannot remove or rename files they do not own, as in /tmp.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
            refuse(folderOfFile() +
                   QStringLiteral(" открыта на запись другим пользователям компьютера (права %1): они могут "
                                  "подменить файл, и файл не может использоваться!\r\nЗакройте ее командой:"
                                  "\r\nchmod go-w %2")
                       .arg(modeText(st.st_mode), ShellWord(folder_)));
    }

    void checkFile(const struct stat& st) const {
        // Devices, pipes, sockets and folders are refused before any read. Because the file was
        // opened with O_NONBLOCK, a FIFO reaches this check without blocking.
        if (!S_ISREG(st.st_mode))
            refuse(kind_.what + QLatin1Char(' ') + file() +
                   QStringLiteral(" не является обычным файлом и не может использоваться!"));
        // A second name of the file, in a folder we do not examine, lets whoever put it there
        // read what is written under the first or put something else in its place.
        if (st.st_nlink > 1)
            refuse(kind_.what + QLatin1Char(' ') + file() +
                   QStringLiteral(" имеет другие имена (жесткие ссылки, всего имен: %1) и не может "
                                  "использоваться!\r\nЗамените его отдельной копией командой:\r\ncp %2 "
                                  "%2.copy && mv %2.copy %2")
                       .arg(st.st_nlink)
                       .arg(ShellWord(path_)));
        if (!trustedOwner(st.st_uid, user_))
            refuse(kind_.what + QLatin1Char(' ') + file() +
                   QStringLiteral(" принадлежит другому пользователю компьютера (uid %1) и не может "
                                  "использоваться!\r\nСделайте владельцем файла себя командой (от имени "
                                  "администратора):\r\nchown %2 %3")
                       .arg(st.st_uid)
                       .arg(userName(user_), ShellWord(path_)));
        // Any group or other bit (read, write or execute) refuses the file: mode 0640 fails here
        // and 0600 passes. The kind builds the whole message.
        if (st.st_mode & (S_IRWXG | S_IRWXO))
            refuse(kind_.openToOthers(path_, modeText(st.st_mode), ShellWord(path_)));
        // The size from fstat is checked before reading, and readAll checks it again as the bytes
        // arrive.
        if (st.st_size > kind_.largest)
            refuse(kind_.what + QLatin1Char(' ') + file() +
                   QStringLiteral(" слишком велик (больше %1 байт) и не может использоваться!")
                       .arg(kind_.largest));
    }

    [[noreturn]] void linkedFolder() const {
        refuse(folderOfFile() + QStringLiteral(" является символической ссылкой и не может "
                                               "использоваться!\r\nЗамените ссылку самой папкой."));
    }

    [[noreturn]] void symbolicLink() const {
        refuse(kind_.what + QLatin1Char(' ') + file() +
               QStringLiteral(" является символической ссылкой и не может использоваться!\r\nЗамените ссылку "
                              "самим файлом."));
    }

    // Reads until end of file and retries reads that a signal interrupted. Any other read error
    // raises with its errno.
    QByteArray readAll(int fd) const {
        QByteArray bytes;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                cannotRead(errno);
            if (n == 0)
                return bytes;
            bytes.append(chunk, n);
            // The check runs after each 4096-byte append, so at most one chunk beyond the limit is
            // buffered before the refusal.
            if (bytes.size() > kind_.largest) // grew after it was examined
                refuse(kind_.what + QLatin1Char(' ') + file() +
                       QStringLiteral(" слишком велик (больше %1 байт) и не может использоваться!")
                           .arg(kind_.largest));
        }
    }

private:
    QString path_, folder_;
    const PrivateFileKind& kind_;
    uid_t user_;
};

} // namespace

// Keys: quoted names, a full message that names signing, and a limit of 1 << 20 = 1048576 bytes.
// The static is built on the first call, so the returned reference stays valid for the rest of the
// process.
const PrivateFileKind& PrivateKeyFile() {
    static const PrivateFileKind kind{
        QStringLiteral("Закрытый ключ"), QStringLiteral("закрытого ключа"),
        [](const QString& file, const QString& mode, const QString& word) {
            return QStringLiteral("Закрытый ключ \"") + file +
                   QStringLiteral("\" доступен другим пользователям компьютера (права ") + mode +
                   QStringLiteral(") и не может использоваться для подписи!\r\nОставьте доступ к нему только "
                                  "владельцу командой:\r\nchmod 600 ") +
                   word;
        },
        true, qint64(1) << 20};
    return kind;
}

// The PIN file: bare names, a short message that ignores the mode, and a limit of 4096 bytes.
const PrivateFileKind& PinFile() {
    static const PrivateFileKind kind{
        QStringLiteral("Файл PIN-кода"), QStringLiteral("файла PIN-кода"),
        [](const QString& file, const QString&, const QString& word) {
            return QStringLiteral("Файл PIN-кода ") + file +
                   QStringLiteral(" доступен не только владельцу. Выполните: chmod 600 ") + word;
        },
        false, 4096};
    return kind;
}

// Checks against the effective uid, the user whose rights the process uses when it opens files.
std::optional<QByteArray> ReadPrivateFile(const QString& path, const PrivateFileKind& kind, bool read) {
    return ReadPrivateFile(path, kind, ::geteuid(), read);
}

std::optional<QByteArray> ReadPrivateFile(const QString& path, const PrivateFileKind& kind, uid_t user,
                                          bool read) {
    const Checker check(path, kind, user);
    const QFileInfo info(path);
    // The folder itself may not be a link either: what it leads to is not the folder it names.
    const Descriptor folder(
        ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A missing folder, or a path component that is not a folder, counts as a missing file and
    // gives nullopt. Any other error raises.
    if (folder.get() < 0) {
        const int error = errno;
        // With O_NOFOLLOW, a linked folder gives ELOOP. ENOTDIR together with a link at that path
        // is also treated as a linked folder, and this test runs before ENOTDIR is read as
        // absence.
        if (error == ELOOP || (error == ENOTDIR && QFileInfo(info.path()).isSymLink()))
            check.linkedFolder();
        if (error == ENOENT || error == ENOTDIR)
            return std::nullopt;
        check.cannotRead(error);
    }
    // O_NONBLOCK: a pipe put in the file's place must not hold the program; it is refused below.
    const Descriptor file(::openat(folder.get(), QFile::encodeName(info.fileName()).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Because the file is opened relative to the folder descriptor, the folder examined below is
    // the one the file was found in. ENOENT gives nullopt, and ELOOP means the name is a symbolic
    // link.
    if (file.get() < 0) {
        const int error = errno;
        if (error == ENOENT)
            return std::nullopt;
        if (error == ELOOP)
            check.symbolicLink();
        check.cannotRead(error);
    }
    struct stat folderStat {};
    struct stat fileStat {};
    // Both stats go through the descriptors, not the path, so they describe exactly the objects
    // opened above.
    if (::fstat(folder.get(), &folderStat) != 0 || ::fstat(file.get(), &fileStat) != 0)
        check.cannotRead(errno);
    // The folder is judged first, so a folder that others can replace is reported even when the
    // file is also wrong.
    check.checkFolder(folderStat);
    check.checkFile(fileStat);
    // An empty array, not nullopt, means the file exists and passed every check.
    if (!read)
        return QByteArray();
    return check.readAll(file.get());
}

QString ReadPinFile(const QString& path) {
    const std::optional<QByteArray> bytes = ReadPrivateFile(path, PinFile());
    // Unlike ReadPrivateFile, which returns nothing for a missing file or folder, this raises.
    if (!bytes)
        raise(QStringLiteral("Файл PIN-кода ") + path + QStringLiteral(" не найден!"));
    // Only the bytes before the first newline count, decoded as UTF-8 and trimmed: "1234
    // \r\nrest" gives "1234", since trimming also drops the carriage return.
    const qsizetype end = bytes->indexOf('\n');
    QString pin = QString::fromUtf8(end < 0 ? *bytes : bytes->left(end)).trimmed();
    if (pin.isEmpty())
        raise(QStringLiteral("Файл PIN-кода ") + path + QStringLiteral(" пуст!"));
    return pin;
}

QString ShellWord(const QString& path) {
    // A path made only of these characters needs no quoting in a POSIX shell and is returned as it
    // stands.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:@%,=-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    // Anything else is wrapped in single quotes, and each quote inside becomes '\'' (close,
    // escaped quote, reopen): it's odd becomes 'it'\''s odd'.
    return QLatin1Char('\'') + quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

} // namespace vesk
