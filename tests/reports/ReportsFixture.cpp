/*
 * Fills the database for the report tests. SetUp inserts three organisations, four document kinds
 * and eight users, attaches the data module, opens the kind query, logs in with employee code L1
 * and sets CreateError to false; TearDown resets that state. addDoc and addSign insert single EMD
 * and SIGNS rows. addManyDocuments inserts 420 documents whose fields cycle through arrays of
 * different lengths, so many combinations of organisation, kind, signer, time and sending state
 * occur.
 */
#include "tests/reports/ReportsFixture.h"

#include "core/Helpers.h"
#include "core/LoginState.h"
#include "tests/common/DataModule.h"

namespace vesk::test {

namespace {

// An invalid date-time or an empty string becomes a null QVariant, so the column is stored as NULL
// rather than as an empty value.
QVariant opt(const QDateTime& t) {
    return t.isValid() ? QVariant(t) : QVariant();
}
QVariant opt(const QString& s) {
    return s.isEmpty() ? QVariant() : QVariant(s);
}

} // namespace

void ReportsFixture::SetUp() {
    // Temporary output goes to a VESK folder inside this fixture's temp directory and is reset in
    // TearDown.
    setTempFolder(temp.path() + QStringLiteral("/VESK"));
    // Ordered by full name: ORG2, ORG1, ORG3. ORG9 has documents but no row here.
    for (const auto& [id, full] :
         {std::pair{"ORG1", "ГБУЗ Больница \"Б\""}, std::pair{"ORG2", "ГАУЗ Поликлиника А"},
          std::pair{"ORG3", "ГКУЗ Без документов"}})
        db.exec(QStringLiteral("insert into S_ORGANIZATION (ID, NAME, FULLNAME) values (:I, :N, :F)"),
                {{"I", QString(id)}, {"N", QString(id)}, {"F", QString::fromUtf8(full)}});
    // Kind 7 has no name; documents of kind 99 have no kind row.
    const struct {
        const char *id, *name;
    } kinds[] = {
        {"169", "Протокол консультации"}, {"24", "Исследование"}, {"55", "Направление"}, {"7", nullptr}};
    // A null name pointer is inserted as a NULL NAME, giving kind 7 no name.
    for (const auto& k : kinds)
        db.exec(QStringLiteral("insert into S_KIND (ID, NAME, CNT_SIGNERS) values (:I, :N, 1)"),
                {{"I", QString(k.id)}, {"N", k.name ? QVariant(QString::fromUtf8(k.name)) : QVariant()}});

    addUser("IVANOV", "L1", "ORG1", "Иванов");
    addUser("PETROV", "L1", "ORG1", "Петров"); // the same employee code twice
    addUser("SIDOROV", "L2", "ORG1", "Сидоров");
    // The final true sets DATE_END to 2023-12-01, marking the user as excluded.
    addUser("UVOLEN", "L3", "ORG1", "Уволенный", true);
    // A null QVariant stores LOCALID as NULL, a user without an employee code.
    addUser("NOCODE", QVariant(), "ORG1", "Безкодов");
    addUser("STAT", "S1", "ORG1", "Статистиков", false, "+");
    addUser("ADMIN", "A1", "ORG1", "Админов", false, "-", "+");
    addUser("KOZLOV", "L1", "ORG2", "Козлов");

    dm = attachDataModule(db);
    DM->qS_KIND.open();
    // Starts as a plain signer: no local administrator or organisation statistics rights.
    loginAs("L1", false, false);
    CreateError = false;
}

void ReportsFixture::TearDown() {
    dm.reset();
    DM = nullptr;
    ClearLoginState();
    CreateError = true;
    setTempFolder({});
}

// User and organisation are always IVANOV and ORG1; only the signer code and the two rights vary.
void ReportsFixture::loginAs(const QString& signerId, bool localAdmin, bool statOrg) {
    login().pUser = QStringLiteral("IVANOV");
    login().pORGANIZATION_ID = QStringLiteral("ORG1");
    login().pSIGNER_ID = signerId;
    login().pLocalAdmin = localAdmin;
    login().pSTAT_ORG = statOrg;
}

// DATE_END is set to 2023-12-01 only for excluded users, and left NULL otherwise.
void ReportsFixture::addUser(const QString& name, const QVariant& localId, const QString& org,
                             const QString& fam, bool excluded, const QString& statOrg,
                             const QString& localAdmin) {
    db.exec(QStringLiteral(
                "insert into S_USER (NAME, LOCALID, FAM, IM, OT, DOL, DEPARTMENT_ID, ORGANIZATION_ID, "
                "STAT_ORG, LOCALADMIN, DATE_END) values (:N, :L, :F, 'И', 'О', 'Врач', 'Отделение', :O, "
                ":S, :A, :E)"),
            {{"N", name},
             {"L", localId},
             {"F", fam},
             {"O", org},
             {"S", statOrg},
             {"A", localAdmin},
             {"E", excluded ? QVariant(QDate(2023, 12, 1)) : QVariant()}});
}

// The TS parameter fills both TS and CREATIONDATE. LOCALUID falls back to the document id when
// localUid is empty, and the optional fields pass through opt, so unset ones become NULL.
void ReportsFixture::addDoc(const EmdRow& d) {
    db.exec(
        QStringLiteral(
            "insert into EMD (ID, TS, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, P_SNILS, "
            "DESCRIPTION, XML, TEXT, SEMD_BETA, SIGNER_ID, TS_MO_SIGN, TS_SEND, TS_RESPONSE, "
            "REGISTRATIONDATE, "
            "EMDRID, DEPARTMENTID, DEPARTMENT_NAME) values (:ID, :TS, :LUID, :KIND, :ORG, :NUM, :TS, :SNILS, "
            "'Документ', '<x/>', '<x/>', :BETA, :SIGNER, :MO, :SEND, :RESP, :REG, :EMDRID, :DEPID, "
            ":DEPNAME)"),
        {{"ID", d.id},
         {"TS", opt(d.ts)},
         {"LUID", d.localUid.isEmpty() ? d.id : d.localUid},
         {"KIND", d.kind},
         {"ORG", d.org},
         {"NUM", d.number},
         {"SNILS", d.snils},
         {"BETA", d.semdBeta},
         {"SIGNER", d.signer},
         {"MO", opt(d.tsMoSign)},
         {"SEND", opt(d.tsSend)},
         {"RESP", opt(d.tsResponse)},
         {"REG", opt(d.registrationDate)},
         {"EMDRID", opt(d.emdrid)},
         {"DEPID", opt(d.departmentId)},
         {"DEPNAME", opt(d.departmentName)}});
}

// An unsigned signature has a NULL TS_SIGN; a signed one always has the time 01.03.2024 09:00.
void ReportsFixture::addSign(const QString& emdId, const QString& signerId, bool signedIt) {
    db.exec(QStringLiteral("insert into SIGNS (EMDID, SIGNER_ID, TS_SIGN) values (:E, :S, :T)"),
            {{"E", emdId},
             {"S", signerId},
             {"T", signedIt ? QVariant(QDateTime(QDate(2024, 3, 1), QTime(9, 0))) : QVariant()}});
}

void ReportsFixture::addManyDocuments() {
    const QString orgs[] = {"ORG1", "ORG1", "ORG2", "ORG9"};
    const QString kinds[] = {"169", "24", "99", "7", "169"};
    const QVariant signers[] = {"L1", "L2", "L3", "L7", QVariant(), QString(""), "A1"};
    const QVariant betas[] = {"-", "-", "+", QVariant(), "-"};
    const QVariant snilses[] = {"11111111111", "22222222222", QVariant(), "11111111111", "33333333333"};
    // Times around the period 01.03.2024 - 31.03.2024 and around the register's start.
    const QDateTime times[] = {
        {QDate(2024, 3, 1), QTime(0, 0)},   {QDate(2024, 3, 31), QTime(23, 59, 59)},
        {QDate(2024, 4, 1), QTime(0, 0)},   {QDate(2024, 2, 29), QTime(23, 59, 59)},
        {QDate(2024, 3, 15), QTime(12, 0)}, {QDate(2019, 12, 31), QTime(10, 0)},
        {QDate(2020, 1, 1), QTime(0, 0)},
    };
    // For n=10 the document goes to ORG2 with kind 169, signer L7, beta "+", SNILS 11111111111 and
    // time 31.12.2019 10:00, and state 1 gives it only an organisation signing time.
    for (int n = 0; n < 420; ++n) {
        EmdRow d;
        d.id = QStringLiteral("D%1").arg(n);
        d.org = orgs[n % 4];
        d.kind = kinds[n % 5];
        d.signer = signers[n % 7];
        // Every document with n%5==2 has kind 99 and therefore beta "+"; the others take their
        // beta from blocks of five.
        d.semdBeta = betas[n % 5 == 2 ? 2 : (n / 5) % 5];
        d.snils = snilses[(n / 3) % 5];
        d.ts = times[(n / 2) % 7];
        // Repeated rows of one document: the same number (and sending system's id) again.
        d.number = QStringLiteral("N-%1").arg(n % 150);
        d.localUid = QStringLiteral("U-%1").arg(n % 170);
        // The state follows blocks of seven documents. 0 is created only and 1 is signed by the
        // organisation. From 2 on a sending time is set, with 6 and 7 using the times at the
        // register's start. 3 is registered, 4 has a registry id without a registration date, and
        // 5 is rejected.
        const int state = (n / 7) % 8;
        if (state >= 1)
            d.tsMoSign = d.ts.addSecs(60);
        if (state >= 2)
            d.tsSend = state == 7 ? times[5] : (state == 6 ? times[6] : d.ts.addSecs(120));
        if (state == 3 || state == 4) {
            d.tsResponse = d.ts.addSecs(180);
            d.emdrid = QStringLiteral("R%1").arg(n);
            d.registrationDate = state == 3 ? d.ts.addSecs(180) : QDateTime();
        }
        if (state == 5)
            d.tsResponse = d.ts.addSecs(180); // rejected
        addDoc(d);
        // Signatures: none, all signed, one of two missing.
        if (n % 3 == 1)
            addSign(d.id, "L1", true);
        if (n % 3 == 2) {
            addSign(d.id, "L1", true);
            addSign(d.id, "L2", false);
        }
    }
}

} // namespace vesk::test
