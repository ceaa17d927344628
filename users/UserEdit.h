#pragma once

// The user editor's logic without a window: the row of S_USER as plain values, the rules a user
// name must meet, the signing key controls, the save and the revoke of a deleted user's rights.

#include "core/Errors.h"
#include "core/Statement.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

namespace vesk::users {

// One row of S_USER as the editor shows it. Empty texts are written as nulls.
struct UserRecord {
    QString name, localId, frole, fam, im, ot, ss, dol, localAdmin, signer, signOrganization, organizationId,
        departmentId, passw, statOrg;
    QByteArray sert; // a DER certificate (more than 70 bytes) or a token key number
    QDate dateEnd;   // null while the user is active
    bool operator==(const UserRecord&) const = default;
};

// A refusal that belongs to one control of the editor, which gets the focus.
class FieldError : public MessageError {
public:
    enum Field { Password, Snils };
    FieldError(Field field, const QString& message) : MessageError(message), field_(field) {}
    Field field() const { return field_; }

private:
    Field field_;
};

// The names a user may not take, in the order they are compared; the last two are the login names
// of the other systems on the same database server, set when the program is built.
const QStringList& ReservedUserNames();

// Reserved names, then the first character, then every character: Latin capitals, digits, "_", "$".
void CheckUserName(const QString& name);
// Only the character rule: the first character a Latin capital, the others capitals, digits, "_", "$".
void CheckUserNameChars(const QString& name);

// Names beginning with "ADM_" are database accounts, whose own credentials start-up accepts: no
// program user may take one. A user who already has such a name (the configured account's row)
// keeps it; oldName is the name the user had, empty for a new user.
void CheckNotAccountName(const QString& name, const QString& oldName);

// The name alone: required, then the rules of CheckUserName and CheckNotAccountName.
void ValidateUserName(const QString& name, const QString& oldName);

// The checks before the row is written: required fields, then the name.
void ValidateUser(const UserRecord& r, const QString& oldName);

// The password dialog's OK: the first entry without its leading and trailing blanks, or a refusal.
QString CheckNewPassword(const QString& password, const QString& confirmation);

// A token key number is at most 70 bytes; anything longer is a certificate.
inline bool isKeyNumber(const QByteArray& sert) {
    return sert.size() <= 70;
}

// The DER bytes of a certificate file in DER or PEM; an empty value when it is neither.
QByteArray CertificateFileDer(const QByteArray& bytes);

// The organisations for the editor's list: (ID, NAME) in the order of the table.
QList<std::pair<QString, QString>> Organisations();

// What the two key edits show.
struct KeyDisplay {
    QString rutoken, cryptoPro;
    bool operator==(const KeyDisplay&) const = default;
};
KeyDisplay KeyDisplayOf(const QByteArray& sert);

// Revokes the user's privileges on the program's tables, without committing (with user accounts:
// every privilege and role the account holds in the database). Only a name that passes the
// character rule is written into the statements; any other is refused before the first.
void RevokeAll(const QString& s);

// Writes the row: inserted, or updated by the name it had. `execute` runs a statement and returns
// how many rows it changed. A user deleted on another workstation meanwhile is refused. With user
// accounts the passwords' column stays empty: the password is the account's.
using RowWriter = std::function<qint64(const QString& sql, const SqlParams& params)>;
void WriteUserRow(const UserRecord& r, const QString& oldName, bool isNew, const RowWriter& execute);

// The editor of one user: opened on an existing user or on a new one, it changes nothing in the
// database before save().
class UserEditor {
public:
    // An empty name adds a new user of the logged-in organisation.
    explicit UserEditor(const QString& sUser);

    UserRecord rec;

    bool isNew() const { return isNew_; }
    // The name the user had when the editor opened; empty for a new user.
    const QString& oldName() const { return sUser_; }
    QString caption() const;
    // The local administrator's name and password are not changed here; with user accounts his
    // password is his account's, and he changes it here as anyone's.
    bool nameEditable() const;
    bool passwordEditable() const;

    KeyDisplay keyDisplay() const { return KeyDisplayOf(rec.sert); }
    // The "Пароль..." button: a non-empty result of the password dialog becomes the password.
    void setPasswordResult(const QString& password);
    // "Выбрать...": a certificate of a connected token, refused when expired.
    void chooseTokenKey();
    // "Ввести №...": a key number typed by hand.
    void inputKeyNumber();
    // "Загрузить...": a certificate file.
    void loadCertificate();
    // "Показать": the certificate written to the program's temporary folder and opened.
    void showCertificate() const;

    // OK: the checks, then the row written and committed. askPassword opens the password dialog
    // and returns its result. A failure leaves the transaction rolled back and the input as it was.
    void save(const std::function<QString()>& askPassword);
    bool saved() const { return saved_; }

private:
    void saveWithAccount(const std::function<QString()>& askPassword);
    QString sUser_;
    bool isNew_ = false;
    bool saved_ = false;
};

} // namespace vesk::users
