#pragma once

// Settings: the configuration file beside the program, the per-user key, the desktop folder.

#include <QString>
#include <optional>

namespace vesk {

// The running program's file; tests and the installer point it elsewhere.
QString programPath();
void setProgramPath(const QString& path);
// The configuration file: the program file's path with its extension replaced by ".ini".
QString configFilePath();

// Why the configuration file cannot keep `password` as typed (characters with codes above 255,
// Russian letters among them), saying which characters it keeps. Empty when it keeps them all.
QString unstorablePasswordMessage(const QString& password);
// Raises that message, if any.
void CheckStorablePassword(const QString& password);

// The per-user key is named after the program file's base name, or during the installation
// after the company and the application title.
void setRegistryNaming(const QString& company, const QString& applicationTitle);
// The file that holds the per-user key.
QString registryFile();

// A value as stored, or nothing when the name is absent: in the configuration file (section "MAIN"
// when none is given; a secret decoded), and in the per-user key (the key itself when no section
// is given).
std::optional<QString> readConfigFile(const QString& section, const QString& ident);
std::optional<QString> readUserKey(const QString& section, const QString& ident);

// The embedded engine runs from the root the client shares with the sending service.
void useClientEngineRoot();

} // namespace vesk

QString ReadRegIni(const QString& section, const QString& ident, const QString& defaultValue);
void WriteRegIni(const QString& section, const QString& ident, const QString& value,
                 const QString& fileName = {});
QString ReadReg(const QString& section, const QString& ident, const QString& defaultValue);
void WriteReg(const QString& section, const QString& ident, const QString& value);
void DeleteReg(const QString& section, const QString& ident);
bool SetDataBasePath(const QString& path);
QString GetDeskTopPath();

// The reversible encoding of the stored database password. It keeps one byte a character, so a
// password with characters of higher codes (Russian letters among them) is refused with
// CheckStorablePassword's message instead of being stored changed.
QString EncodePassword(const QString& password);
QString DecodePassword(const QString& stored);
