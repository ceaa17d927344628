/*
 * The rules and the database work behind the user editor. UserEditor holds one UserRecord: a new
 * one with its flags set to "-" and the login's organisation, or one read by name from s_user. The
 * dialog edits rec and calls save. save refuses two names and then takes one of two paths. When
 * userAccounts() is on, it saves through saveWithAccount. Otherwise it checks the name, the
 * password and the SNILS and writes the row with WriteUserRow inside the shared transaction,
 * rolling back on any error. The free functions check names and passwords, turn certificate files
 * into DER, list organisations, describe the stored key and revoke a user's rights.
 */
#include "users/UserEdit.h"

#include "core/Account.h"
#include "core/Clock.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/FileChoice.h"
#include "core/Forms.h"
#include "core/Helpers.h"
#include "core/LoginState.h"
#include "signature/CertChecks.h"
#include "signature/CertText.h"
#include "signature/Crypt.h"
#include "signature/GostCrypto.h"
#include "signature/pkcs11.h"
#include "users/Accounts.h"

#include <QFile>
#include <openssl/pem.h>

namespace vesk::users {

namespace {

// The texts stored in the flag columns (LOCALADMIN, SIGNER, SIGN_ORGANIZATION, STAT_ORG).
const QString Yes = QStringLiteral("+");
const QString No = QStringLiteral("-");

// SERT is selected through a cast to blob and read with asBytes.
const QString SelectUser = QStringLiteral(
    "Select name, localid, frole, fam, im, ot, ss, dol, localadmin, signer, organization_id, department_id, "
    "cast(SERT as blob) SERT, passw, sign_organization, DATE_END, STAT_ORG from s_user where NAME = :NAME");
const QString InsertUser = QStringLiteral(
    "insert into s_user (NAME, LOCALID, FROLE, FAM, IM, OT, SS, DOL, LOCALADMIN, SIGNER, SIGN_ORGANIZATION, "
    "ORGANIZATION_ID, DEPARTMENT_ID, SERT, PASSW, DATE_END, STAT_ORG) values (:NAME, :LOCALID, :FROLE, :FAM, "
    ":IM, :OT, :SS, :DOL, :LOCALADMIN, :SIGNER, :SIGN_ORGANIZATION, :ORGANIZATION_ID, :DEPARTMENT_ID, :SERT, "
    ":PASSW, :DATE_END, :STAT_ORG)");
// The row is found by OLD_NAME, so a rename changes NAME within the same row.
const QString UpdateUser = QStringLiteral(
    "update s_user set NAME = :NAME, LOCALID = :LOCALID, FROLE = :FROLE, FAM = :FAM, IM = :IM, OT = :OT, "
    "SS = :SS, DOL = :DOL, LOCALADMIN = :LOCALADMIN, SIGNER = :SIGNER, SIGN_ORGANIZATION = "
    ":SIGN_ORGANIZATION, ORGANIZATION_ID = :ORGANIZATION_ID, DEPARTMENT_ID = :DEPARTMENT_ID, SERT = :SERT, "
    "PASSW = :PASSW, DATE_END = :DATE_END, STAT_ORG = :STAT_ORG where NAME = :OLD_NAME");

// The program's tables, on which a deleted user loses his privileges.
const char* const RevokedTables[] = {"DB_INFO", "EMD", "SIGNS", "SPARAMS", "S_USER", "WS_LOG"};

// Only ASCII A–Z passes; lower case and Cyrillic letters do not.
bool isLatinCapital(QChar c) {
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}

// For example, "ADM_1$" consists only of name characters, while "A-B" does not because of "-".
bool isNameChar(QChar c) {
    return isLatinCapital(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
           c == QLatin1Char('$');
}

// An empty text is stored as a null, as the columns the folders compare expect (a user without
// SNILS has a null SS, not an empty one).
QVariant text(const QString& s) {
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// userNotFound never returns, so a caller can stop there without a value to return.
[[noreturn]] void userNotFound(const QString& name) {
    vesk::raise(QStringLiteral("Пользователь \"") + name +
                QStringLiteral("\" не найден. Возможно, его удалили на другом рабочем месте."));
}

// A key number is kept in SERT as its UTF-8 text.
QString keyText(const QByteArray& sert) {
    return QString::fromUtf8(sert);
}

UserRecord readUser(const QString& name) {
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(SelectUser);
    q.setParam(QStringLiteral("NAME"), name);
    q.open();
    // An unknown name raises before any field is read, so a UserRecord is never half filled.
    if (q.isEmpty())
        userNotFound(name);
    // Text columns are read as strings; SERT is read as bytes and DATE_END as a date.
    auto s = [&](const char* field) { return q.field(QLatin1String(field)).asString(); };
    UserRecord r;
    r.name = s("NAME");
    r.localId = s("LOCALID");
    r.frole = s("FROLE");
    r.fam = s("FAM");
    r.im = s("IM");
    r.ot = s("OT");
    r.ss = s("SS");
    r.dol = s("DOL");
    r.localAdmin = s("LOCALADMIN");
    r.signer = s("SIGNER");
    r.organizationId = s("ORGANIZATION_ID");
    r.departmentId = s("DEPARTMENT_ID");
    r.sert = q.field(QStringLiteral("SERT")).asBytes();
    r.passw = s("PASSW");
    r.signOrganization = s("SIGN_ORGANIZATION");
    r.dateEnd = q.field(QStringLiteral("DATE_END")).asDate();
    r.statOrg = s("STAT_ORG");
    return r;
}

void requireValidSnils(const QString& ss) {
    // A FieldError of kind Snils lets the dialog put focus on the SNILS field.
    if (!CheckPFCertificate(ss))
        throw FieldError(
            FieldError::Snils,
            QStringLiteral("Неправильный код СНИЛС (не проходит проверку на контрольную сумму)!"));
}

} // namespace

// The list is built on first use. CheckUserName compares whole names exactly, including case.
const QStringList& ReservedUserNames() {
    static const QStringList names = {
        QStringLiteral("USER"),
        QStringLiteral("SYSDBA"),
        QStringLiteral("GRANT"),
        QStringLiteral("SELECT"),
        QStringLiteral("TO"),
        QStringLiteral("GROUP"),
        QStringLiteral("INSERT"),
        QStringLiteral("DELETE"),
        QStringLiteral("FROM"),
        QStringLiteral("ON"),
        QStringLiteral("SET"),
        QStringLiteral("NULL"),
        QStringLiteral("EXECUTE"),
        QStringLiteral("BY"),
        QStringLiteral("PUBLIC"),
        QStringLiteral("DATE"),
        QStringLiteral("ALL"),
        QStringLiteral("ADMIN"),
        QStringLiteral("DEFAULT"),
        QStringLiteral("ALTER"),
        QStringLiteral("TABLE"),
        QStringLiteral("PROCEDURE"),
        QStringLiteral("VIEW"),
        QStringLiteral("TRIGGER"),
        QStringLiteral("GENERATOR"),
        QStringLiteral("DOMAIN"),
        QStringLiteral("FUNCTION"),
        QStringLiteral("FILTER"),
        QStringLiteral("DECLARE"),
        QStringLiteral("BLOB"),
        QStringLiteral("CHAR"),
        QStringLiteral("INT"),
        QStringLiteral("EXCEPTION"),
        QStringLiteral("EXTERNAL"),
        QStringLiteral("RETURNS"),
        QStringLiteral("CREATE"),
        QStringLiteral("ADMINISTRATOR"),
        QStringLiteral(VESK_OTHER_LOGIN_1),
        QStringLiteral(VESK_OTHER_LOGIN_2),
    };
    return names;
}

void CheckUserNameChars(const QString& name) {
    // The empty name and a bad first character share one message. For example, "1ABC" fails here,
    // while "AB-C" passes this test and fails in the loop.
    if (name.isEmpty() || !isLatinCapital(name.front()))
        vesk::raise(QStringLiteral("Имя пользователя должно начинаться с латинской буквы!"));
    for (const QChar c : name)
        if (!isNameChar(c))
            vesk::raise(QStringLiteral("В имени пользователя допускаются только цифры, латинские буквы и "
                                       "символы \"_\",\"$\"!"));
}

void CheckUserName(const QString& name) {
    // Reserved names are tested before the character rule, so "SELECT" gets the reserved-name
    // message.
    for (const QString& reserved : ReservedUserNames())
        if (name == reserved)
            vesk::raise(QStringLiteral("Нельзя использовать \"") + name +
                        QStringLiteral("\" в качестве имени пользователя!"));
    CheckUserNameChars(name);
}

void CheckNotAccountName(const QString& name, const QString& oldName) {
    // An unchanged name is let through. For example, a user already stored as "ADM_X" can be saved
    // as "ADM_X", while renaming "BOB" to "ADM_X" raises.
    if (name.startsWith(QLatin1String("ADM_")) && name != oldName)
        vesk::raise(QStringLiteral("Нельзя использовать \"") + name +
                    QStringLiteral("\" в качестве имени пользователя: имена, начинающиеся с \"ADM_\", "
                                   "принадлежат учетным записям базы данных!"));
}

void ValidateUserName(const QString& name, const QString& oldName) {
    TestReq({{QStringLiteral("Имя пользователя"), name, true}});
    CheckUserName(name);
    CheckNotAccountName(name, oldName);
}

void ValidateUser(const UserRecord& r, const QString& oldName) {
    // Each entry names a field, its value and true. ValidateUser then applies the same name checks
    // as ValidateUserName.
    TestReq({
        {QStringLiteral("Имя пользователя"), r.name, true},
        {QStringLiteral("Фамилия"), r.fam, true},
        {QStringLiteral("Имя"), r.im, true},
        {QStringLiteral("Отчество"), r.ot, true},
        {QStringLiteral("Организация"), r.organizationId, true},
    });
    CheckUserName(r.name);
    CheckNotAccountName(r.name, oldName);
}

QString CheckNewPassword(const QString& password, const QString& confirmation) {
    // Only the password is trimmed. The confirmation is compared as it was passed, and the trimmed
    // password is returned.
    QString trimmed = TrimControl(password);
    if (trimmed.isEmpty())
        vesk::raise(QStringLiteral("Вы не ввели никакого пароля!"));
    if (trimmed != confirmation)
        vesk::raise(
            QStringLiteral("Введенные оригинал и подтверждение пароля не совпадают. Повторите ввод."));
    return trimmed;
}

QByteArray CertificateFileDer(const QByteArray& bytes) {
    // An empty input or an engine that fails to load gives an empty result. The OpenSSL error
    // queue is cleared so no stale error is left for later calls.
    if (bytes.isEmpty() || !gost::loadEngine()) {
        ERR_clear_error();
        return {};
    }
    // DER: the whole file is the certificate, nothing before or after it.
    const auto* start = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned char* p = start;
    gost::X509Ptr cert(d2i_X509(nullptr, &p, long(bytes.size())));
    // d2i_X509 moves p past what it parsed. The bytes count as DER only if every byte was used.
    // For example, a 1000-byte file whose certificate ends at byte 900 goes on to the PEM attempt.
    if (cert && p - start == bytes.size())
        return bytes;
    // PEM: the signer takes DER, so the bytes the armour holds are kept.
    gost::BioPtr bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
    // The callback returns 0, so an encrypted PEM is not decrypted and no passphrase is ever asked
    // for.
    pem_password_cb* noPassphrase = [](char*, int, int, void*) { return 0; };
    cert.reset(PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr));
    ERR_clear_error();
    if (!cert)
        return {};
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates the buffer itself. It is copied into out and then freed.
    const int size = i2d_X509(cert.get(), &der);
    if (size <= 0)
        return {};
    QByteArray out(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return out;
}

QList<std::pair<QString, QString>> Organisations() {
    fb::Query q(DM->Database, DM->Transaction);
    q.setSql(QStringLiteral("SELECT *\nfrom S_ORGANIZATION"));
    q.open();
    QList<std::pair<QString, QString>> out;
    // One (ID, NAME) pair per row, in the order the query returns them.
    for (int row = 0; row < q.recordCount(); ++row)
        out.append(
            {q.at(row, QStringLiteral("ID")).asString(), q.at(row, QStringLiteral("NAME")).asString()});
    return out;
}

KeyDisplay KeyDisplayOf(const QByteArray& sert) {
    KeyDisplay d;
    // An empty SERT leaves both texts empty. A key number fills only rutoken, and anything else
    // fills only cryptoPro.
    if (sert.isEmpty())
        return d;
    if (isKeyNumber(sert)) {
        d.rutoken = keyText(sert);
        return d;
    }
    try {
        d.cryptoPro = GetCertificateSerialNumber(sert);
    } catch (const MessageError&) {
        // A stored value that is not a certificate must not keep the user from being edited.
        d.cryptoPro = QStringLiteral("(не удается прочитать сертификат)");
    }
    return d;
}

void RevokeAll(const QString& s) {
    // The name must pass the character rule before it is placed inside a statement; otherwise this
    // raises.
    CheckUserNameChars(s);
    // A user name cannot be a parameter; it goes in as a quoted identifier, and only after the
    // character rule above has let nothing but Latin capitals, digits, "_" and "$" through.
    const QString grantee = QLatin1Char('"') + s + QLatin1Char('"');
    // With user accounts on, a single statement revokes everything. Otherwise one statement is run
    // per table in RevokedTables.
    if (userAccounts()) {
        RunQuery(QStringLiteral("revoke all on all from user ") + grantee, false);
        return;
    }
    for (const char* table : RevokedTables)
        RunQuery(QStringLiteral("revoke all on ") + QLatin1String(table) + QStringLiteral(" from ") + grantee,
                 false);
}

UserEditor::UserEditor(const QString& sUser) : sUser_(sUser), isNew_(sUser.isEmpty()) {
    if (isNew_) {
        // A new user starts with every flag set to "-" and the organisation of the logged-in user.
        rec.signer = rec.signOrganization = rec.localAdmin = rec.statOrg = No;
        rec.organizationId = vesk::login().pORGANIZATION_ID;
    } else {
        rec = readUser(sUser);
    }
}

QString UserEditor::caption() const {
    return isNew_ ? QStringLiteral("Добавление нового пользователя")
                  : QStringLiteral("Пользователь: \"") + sUser_ + QLatin1Char('"');
}

bool UserEditor::nameEditable() const {
    // For example, an existing user whose LOCALADMIN is "+" gets false, so his name field is
    // locked.
    return isNew_ || rec.localAdmin != Yes;
}

bool UserEditor::passwordEditable() const {
    return nameEditable() || userAccounts();
}

void UserEditor::setPasswordResult(const QString& password) {
    // An empty result, as from a cancelled password dialog, leaves the stored password as it was.
    if (!password.isEmpty())
        rec.passw = password;
}

void UserEditor::chooseTokenKey() {
    QString list;
    {
        WaitCursor wait;
        // The token list is read under a wait cursor, and the cursor is restored before the
        // selection list opens.
        list = PKCS11SertList();
    }
    const QString serial = vesk::forms().SelectFromStrings(list, QStringLiteral("Выберите сертификат ЭП"),
                                                           QStringLiteral("Выберите ключ Рутокен ЭЦП 2.0"));
    if (serial.isEmpty())
        return;
    // An expired certificate raises before rec.sert changes, so the previous key stays.
    if (vesk::now() > GetSertNotAfter(serial))
        vesk::raise(QStringLiteral("Срок действия выбранного сертификата (") + serial +
                    QStringLiteral(") истек!"));
    rec.sert = serial.toUtf8();
}

void UserEditor::inputKeyNumber() {
    // A certificate's bytes are no key number to edit; the box then starts empty.
    const QString current = isKeyNumber(rec.sert) ? keyText(rec.sert) : QString();
    const std::optional<QString> typed =
        ui().inputText(QStringLiteral("№ ключа Рутокен ЭЦП 2.0"),
                       QStringLiteral("Введите № ключа Рутокен ЭЦП 2.0:"), current, false);
    // Cancelling the input box leaves the key as it was.
    if (!typed)
        return;
    const QByteArray bytes = typed->toUtf8();
    // A text that isKeyNumber refuses raises and is not stored.
    if (!isKeyNumber(bytes))
        vesk::raise(QStringLiteral("Слишком длинный № для ключа Рутокен ЭЦП 2.0!"));
    rec.sert = bytes;
}

void UserEditor::loadCertificate() {
    const QString path = chooseFileToRead(QStringLiteral("Загрузить сертификат из файла"),
                                          QStringLiteral("Файлы сертификатов (*.cer);;Все файлы (*)"));
    // An empty path means no file was chosen, and nothing changes.
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        vesk::raise(QStringLiteral("Не удается прочитать файл \"") + path + QStringLiteral("\"!"));
    const QByteArray der = CertificateFileDer(f.readAll());
    // A file that is neither DER nor PEM raises and leaves rec.sert unchanged.
    if (der.isEmpty())
        vesk::raise(QStringLiteral("Файл \"") + path +
                    QStringLiteral("\" не является сертификатом X.509 (ожидается файл .cer в кодировке DER "
                                   "или PEM). Сертификат не изменен."));
    rec.sert = der;
}

void UserEditor::showCertificate() const {
    // An empty SERT or a key number has no certificate to show, so only a message is given.
    if (rec.sert.isEmpty() || isKeyNumber(rec.sert)) {
        ui().message(QStringLiteral("У сотрудника не указан сертификат ЭП КриптоПро."),
                     QStringLiteral("Информация"), Icon::Information, Buttons::Ok);
        return;
    }
    QString path;
    {
        WaitCursor wait;
        // The bytes are written to a temporary .cer file, which the system's default program for
        // that type then opens.
        path = GetVESKTempFileName(QStringLiteral("Certificat"), QStringLiteral("cer"));
        SaveStringToAnsiFile(rec.sert, path);
    }
    if (!ui().openWithDefaultProgram(path))
        vesk::raise(QStringLiteral("Не удалось открыть файл сертификата \"") + path + QStringLiteral("\"!"));
}

void UserEditor::save(const std::function<QString()>& askPassword) {
    // These two names are refused on both save paths, before anything else is checked.
    if (rec.name == QLatin1String("SYSDBA") || rec.name == QLatin1String("USER"))
        vesk::raise(QStringLiteral("Недопустимое имя пользователя (") + rec.name + QStringLiteral(")!"));
    if (userAccounts()) {
        saveWithAccount(askPassword);
        return;
    }
    // A user who is not the local administrator and has no password yet is asked for one. An empty
    // answer is a FieldError, which puts focus on the password button.
    if (rec.localAdmin != Yes && rec.passw.isEmpty()) {
        // A refused name is told before the password is asked for, not after it was typed twice.
        ValidateUserName(rec.name, sUser_);
        setPasswordResult(askPassword());
        if (rec.passw.isEmpty())
            throw FieldError(FieldError::Password, QStringLiteral("Вы не ввели никакого пароля!"));
    }
    // The SNILS is checked before the transaction is touched.
    requireValidSnils(rec.ss);
    WaitCursor wait;
    // Pending work in the shared transaction is discarded, so the commit below carries only this
    // row.
    DM->Transaction.rollbackRetaining();
    try {
        // The full validation runs inside the try, so its failure also rolls back.
        ValidateUser(rec, sUser_);
        WriteUserRow(rec, sUser_, isNew_, [](const QString& sql, const SqlParams& params) {
            return RunQuery(sql, false, params);
        });
        DM->Transaction.commitRetaining();
    } catch (...) {
        DM->Transaction.rollbackRetainingQuietly();
        throw;
    }
    saved_ = true;
}

// A new account, and one that takes a new name, needs a password; an account that exists keeps its
// own unless a new one is given.
void UserEditor::saveWithAccount(const std::function<QString()>& askPassword) {
    // renamed is true only for an existing user whose name was changed.
    const bool renamed = !isNew_ && rec.name != sUser_;
    if (rec.passw.isEmpty() && rec.name != QLatin1String("SYSDBA")) {
        ValidateUserName(rec.name, sUser_);
        // An existing account keeps its own password, so the question is asked only for a new
        // user, a renamed one, or a user without an account.
        if (isNew_ || renamed || !AccountExists(rec.name)) {
            setPasswordResult(askPassword());
            if (rec.passw.isEmpty())
                throw FieldError(FieldError::Password, QStringLiteral("Вы не ввели никакого пароля!"));
        }
    }
    if (!rec.passw.isEmpty()) {
        try {
            // PasswordLiteral rejects a password that cannot be put in a statement. Its error
            // becomes a Password FieldError so the dialog focuses the password button.
            PasswordLiteral(rec.passw);
        } catch (const MessageError& e) {
            throw FieldError(FieldError::Password, e.message());
        }
    }
    requireValidSnils(rec.ss);
    WaitCursor wait;
    DM->Transaction.rollbackRetaining();
    ValidateUser(rec, sUser_);
    // The record and its password go to SaveUserAndAccount; WriteUserRow below writes PASSW as
    // null on this path.
    SaveUserAndAccount(rec, sUser_, isNew_, rec.passw);
    saved_ = true;
}

void WriteUserRow(const UserRecord& rec, const QString& oldName, bool isNew, const RowWriter& execute) {
    // Optional texts go through text() and become null when empty. NAME, FAM, IM, OT and
    // ORGANIZATION_ID are passed as they are, because ValidateUser has already required them.
    SqlParams params = {
        {QStringLiteral("NAME"), rec.name},
        {QStringLiteral("LOCALID"), text(rec.localId)},
        {QStringLiteral("FROLE"), text(rec.frole)},
        {QStringLiteral("FAM"), rec.fam},
        {QStringLiteral("IM"), rec.im},
        {QStringLiteral("OT"), rec.ot},
        {QStringLiteral("SS"), text(rec.ss)},
        {QStringLiteral("DOL"), text(rec.dol)},
        {QStringLiteral("LOCALADMIN"), text(rec.localAdmin)},
        {QStringLiteral("SIGNER"), text(rec.signer)},
        {QStringLiteral("SIGN_ORGANIZATION"), text(rec.signOrganization)},
        {QStringLiteral("ORGANIZATION_ID"), rec.organizationId},
        {QStringLiteral("DEPARTMENT_ID"), text(rec.departmentId)},
        {QStringLiteral("SERT"), rec.sert.isEmpty() ? QVariant() : QVariant(rec.sert)},
        {QStringLiteral("PASSW"), userAccounts() ? QVariant() : text(rec.passw)},
        {QStringLiteral("DATE_END"), rec.dateEnd.isValid() ? QVariant(rec.dateEnd) : QVariant()},
        {QStringLiteral("STAT_ORG"), text(rec.statOrg)},
    };
    // OLD_NAME is only in the update, where it selects the row to change.
    if (!isNew)
        params.append({QStringLiteral("OLD_NAME"), oldName});
    // A user deleted on another workstation meanwhile is not reported as saved.
    if (execute(isNew ? InsertUser : UpdateUser, params) != 1)
        userNotFound(oldName);
}

} // namespace vesk::users
