/*
 * Provides the shared workspace fixture. SetUp fills a fresh database with two organisations,
 * three kinds (one with the working stylesheet, one without any and one with a broken one) and
 * four users, then attaches a data module, sets the organisation and logs in as IVANOV. TearDown
 * undoes this in reverse: it drops the module, clears the login and restores CreateError and the
 * temporary folder. The add helpers insert documents, signatures and notices, turning empty
 * optional values into NULL. ScriptedForms answers the login dialog from nextUser.
 */
#include "tests/workspace/WsFixture.h"

#include "core/Helpers.h"
#include "core/LoginState.h"
#include "tests/common/DataModule.h"
#include "users/Login.h"

#include <QDir>

namespace vesk::test {

// Cancels by returning nullopt when nextUser is unset or not among the offered names. Otherwise it
// logs in with an empty password and returns the name. loginCalls counts both outcomes.
std::optional<QString> ScriptedForms::loginDialog(const QStringList& names, int) {
    ++loginCalls;
    if (!nextUser || !names.contains(*nextUser))
        return std::nullopt;
    LoginOK(*nextUser, QString(), 0);
    return nextUser;
}

void WsFixture::SetUp() {
    // The private temporary folder of the program goes under the test's own folder.
    vesk::setTempFolder(temp.path() + QStringLiteral("/VESK"));

    db.exec(QStringLiteral("insert into S_ORGANIZATION (ID, NAME) values ('ORG1', 'Больница 1')"));
    db.exec(QStringLiteral("insert into S_ORGANIZATION (ID, NAME) values ('ORG2', 'Больница 2')"));
    const QByteArray xsl = readSource(QStringLiteral("tests/workspace/data/semd-169.xsl"));
    // Only kind 169 gets the working stylesheet, bound as a parameter. BAD gets a stylesheet that
    // does not parse, and NOX has no TEXT_XSL at all.
    db.exec(QStringLiteral("insert into S_KIND (ID, NAME, CNT_SIGNERS, TEXT_XSL) values ('169', 'Протокол "
                           "консультации', 1, :X)"),
            {{QStringLiteral("X"), xsl}});
    db.exec(QStringLiteral("insert into S_KIND (ID, NAME, CNT_SIGNERS) values ('NOX', 'Без шаблона', 1)"));
    db.exec(
        QStringLiteral("insert into S_KIND (ID, NAME, CNT_SIGNERS, TEXT_XSL) values ('BAD', 'Битый шаблон', "
                       "1, :X)"),
        {{QStringLiteral("X"), readSource(QStringLiteral("tests/workspace/data/broken-stylesheet.xsl"))}});
    // Each row holds name, LOCALID, SS, local-admin flag and surname. IVANOV and PETROV share L1,
    // and an empty SS is stored as NULL by the check on its first character.
    const char* users[][5] = {
        {"IVANOV", "L1", "111-111-111 11", "-", "Иванов"},
        {"PETROV", "L1", "222-222-222 22", "-", "Петров"},
        {"SIDOROV", "L2", "", "-", "Сидоров"},
        {"ADMIN", "L9", "", "+", "Админов"},
    };
    for (const auto& u : users)
        db.exec(
            QStringLiteral("insert into S_USER (NAME, LOCALID, SS, LOCALADMIN, FAM, IM, OT, ORGANIZATION_ID) "
                           "values (:N, :L, :S, :A, :F, 'И', 'О', 'ORG1')"),
            {{QStringLiteral("N"), QString::fromUtf8(u[0])},
             {QStringLiteral("L"), QString::fromUtf8(u[1])},
             {QStringLiteral("S"), *u[2] ? QVariant(QString::fromUtf8(u[2])) : QVariant()},
             {QStringLiteral("A"), QString::fromUtf8(u[3])},
             {QStringLiteral("F"), QString::fromUtf8(u[4])}});

    // attach is virtual so a derived fixture can connect differently. The kind query is opened
    // afterwards through DM for the rendering code to read.
    dm = attach();
    DM->qS_KIND.open();
    // The organisation is set before login(), which never touches it.
    vesk::login().pORGANIZATION_ID = QStringLiteral("ORG1");
    login();
    // CreateError stays false for the whole test and is set back to true in TearDown.
    CreateError = false;
}

std::unique_ptr<TDM> WsFixture::attach() {
    return attachDataModule(db);
}

void WsFixture::TearDown() {
    dm.reset();
    ClearLoginState();
    CreateError = true;
    vesk::setTempFolder({});
}

// Fills the login state with IVANOV and L1, with the flags passed through isRight. The default "-"
// leaves both rights off.
void WsFixture::login(const QString& ss, const QString& localAdmin, const QString& signOrg) {
    vesk::login().pUser = QStringLiteral("IVANOV");
    vesk::login().pSIGNER_ID = QStringLiteral("L1");
    vesk::login().pSIGNER_SS = ss;
    vesk::login().pLocalAdmin = vesk::isRight(localAdmin);
    vesk::login().pSIGN_ORGANIZATION = vesk::isRight(signOrg);
}

namespace {
// Each overload maps "no value" to NULL: an empty string, an invalid time, or a null byte array.
// An empty but non-null array stays a value.
QVariant opt(const QString& s) {
    return s.isEmpty() ? QVariant() : QVariant(s);
}
QVariant opt(const QDateTime& t) {
    return t.isValid() ? QVariant(t) : QVariant();
}
QVariant opt(const QByteArray& b) {
    return b.isNull() ? QVariant() : QVariant(b);
}
} // namespace

// LOCALUID repeats the id, and the creation date and description are fixed. A null text becomes an
// empty, non-null array, so TEXT is never NULL. XML is bound as given, with "<Envelope/>" by
// default.
void WsFixture::addDoc(const Doc& d) {
    db.exec(
        QStringLiteral(
            "insert into EMD (ID, TS, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, P_SURNAME, "
            "DESCRIPTION, XML, TEXT, TS_MO_SIGN, TS_SEND, TS_RESPONSE, TS_VIMIS, EMDRID, ERROR, SEMD_BETA, "
            "VIMIS_STATUS, SYNC_RESPONSE, TEXT_RESPONSE, VIMIS_TEXT_RESPONSE, TRY_COUNT) values (:ID, :TS, "
            ":ID2, "
            ":KIND, :ORG, :NUM, :CD, :SUR, 'Описание', :XML, :TEXT, :MO, :SEND, :RESP, :VIMIS, :EMDRID, "
            ":ERR, "
            ":BETA, :VST, :SYNC, :TRESP, :VTEXT, :TRY)"),
        {{QStringLiteral("ID"), d.id},
         {QStringLiteral("TS"), d.ts},
         {QStringLiteral("ID2"), d.id},
         {QStringLiteral("KIND"), d.kind},
         {QStringLiteral("ORG"), d.org},
         {QStringLiteral("NUM"), d.number},
         {QStringLiteral("CD"), QDateTime(QDate(2024, 2, 28), QTime(9, 30))},
         {QStringLiteral("SUR"), d.surname},
         {QStringLiteral("XML"), d.xml},
         {QStringLiteral("TEXT"), d.text.isNull() ? QByteArray("") : d.text},
         {QStringLiteral("MO"), opt(d.tsMoSign)},
         {QStringLiteral("SEND"), opt(d.tsSend)},
         {QStringLiteral("RESP"), opt(d.tsResponse)},
         {QStringLiteral("VIMIS"), opt(d.tsVimis)},
         {QStringLiteral("EMDRID"), opt(d.emdrid)},
         {QStringLiteral("ERR"), opt(d.error)},
         {QStringLiteral("BETA"), opt(d.semdBeta)},
         {QStringLiteral("VST"), opt(d.vimisStatus)},
         {QStringLiteral("SYNC"), opt(d.syncResponse)},
         {QStringLiteral("TRESP"), opt(d.textResponse)},
         {QStringLiteral("VTEXT"), opt(d.vimisText)},
         {QStringLiteral("TRY"), d.tryCount}});
}

// SIGNER_SS and TS_SIGN become NULL when empty or invalid, so a row added with the defaults is
// unsigned.
void WsFixture::addSign(const QString& emdId, const QString& signerId, const QString& signerSs,
                        const QDateTime& signedAt) {
    db.exec(
        QStringLiteral("insert into SIGNS (EMDID, SIGNER_ID, SIGNER_SS, TS_SIGN) values (:E, :S, :SS, :T)"),
        {{QStringLiteral("E"), emdId},
         {QStringLiteral("S"), signerId},
         {QStringLiteral("SS"), opt(signerSs)},
         {QStringLiteral("T"), opt(signedAt)}});
}

// Writes two rows keyed by the same emdrid. NOTICE links it to the associated document and kind,
// and GETFILEFROMVESK holds the arrival time and message. An invalid time and a null message are
// stored as NULL, which the viewer reads as "file not yet arrived".
void WsFixture::addNotice(const QString& emdrid, const QString& associationEmdrid, const QString& kind,
                          const QDateTime& arrived, const QByteArray& message) {
    db.exec(QStringLiteral("insert into NOTICE (EMDRID, ASSOCIATION_EMDRID, DOCKIND) values (:E, :A, :K)"),
            {{QStringLiteral("E"), emdrid},
             {QStringLiteral("A"), associationEmdrid},
             {QStringLiteral("K"), kind}});
    db.exec(QStringLiteral("insert into GETFILEFROMVESK (EMDRID, TS_SEND, TEXT_SEND) values (:E, :T, :M)"),
            {{QStringLiteral("E"), emdrid},
             {QStringLiteral("T"), opt(arrived)},
             {QStringLiteral("M"), opt(message)}});
}

} // namespace vesk::test
