#pragma once

// Files that must stay the user's alone: the private keys of store "MY" and the token PIN file of
// unattended sending. As ssh treats its keys, such a file is refused when others may read or
// change it, when it belongs to another user, or when its folder lets others replace it. The
// checks are made on what was opened: the folder and the file are opened first (the file without
// following a link), examined on their descriptors and read from them, so that nothing can be
// swapped in between.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include <sys/types.h>

namespace vesk {

// How the messages name a kind of private file.
struct PrivateFileKind {
    QString what;  // "Закрытый ключ", as a sentence begins with it
    QString whose; // "закрытого ключа", as "the folder of ..." says it
    // The refusal of a file others may use: the file, its mode, the file as a shell word.
    std::function<QString(const QString&, const QString&, const QString&)> openToOthers;
    bool quoteName = true;            // the file's name in double quotes in the messages
    qint64 largest = qint64(1) << 20; // a larger file is refused rather than read
};

// The store's private keys and the PIN file.
const PrivateFileKind& PrivateKeyFile();
const PrivateFileKind& PinFile();

// The contents of the file at path, checked as above for `user` (the user running the program
// unless a test says otherwise; root may own the file and its folder too). Nothing when the file
// or its folder does not exist; every refusal is raised with the file and the command that fixes
// it. With read false the file is only opened and checked.
std::optional<QByteArray> ReadPrivateFile(const QString& path, const PrivateFileKind& kind, bool read = true);
std::optional<QByteArray> ReadPrivateFile(const QString& path, const PrivateFileKind& kind, uid_t user,
                                          bool read = true);

// The token PIN for unattended sending: the first line of the PIN file, trimmed, read as
// ReadPrivateFile reads (the file must be the user's alone). A missing or empty file is refused.
QString ReadPinFile(const QString& path);

// The path as a shell word, so that a command in a message can be pasted as it stands.
QString ShellWord(const QString& path);

} // namespace vesk
