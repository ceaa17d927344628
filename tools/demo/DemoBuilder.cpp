/*
 * Builds a demonstration database and offers small operations on an existing one. build creates
 * the database, runs the schema script and lets a Builder fill organisations, document kinds,
 * users, one parameter and two sets of documents inside a single transaction. The Builder returns
 * a Plan that records each document's id, intended state, number and signer count. build then adds
 * a read-only reporting account; any failure deletes a local database file before rethrowing. The
 * other public functions each open their own connection through attach, then check existence,
 * install accounts or set a user's credential.
 */
#include "tools/demo/DemoBuilder.h"

#include "core/Account.h"
#include "core/Errors.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

namespace demo {

namespace {

// Reads the whole file; failing to open it throws, which aborts the build.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

// A SNILS with its check number, from nine digits.
QString snils(const QString& nine) {
    // Weights run from 9 for the first digit down to 1 for the ninth. For "234567890" the sum is
    // 18+24+28+30+30+28+24+18+0 = 200, and 200 % 101 = 99, giving "23456789099". For "112233445"
    // the sum is 95, which is below 100 and is used as it stands: "11223344595". A remainder of
    // 100 becomes 0. The check is always two digits, zero-padded.
    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += nine[i].digitValue() * (9 - i);
    int check = sum < 100 ? sum : (sum % 101 == 100 ? 0 : sum % 101);
    return nine + QStringLiteral("%1").arg(check, 2, 10, QLatin1Char('0'));
}

// A stand-in token key number in the token's own spelling (hex bytes joined by colons), one per
// user, until a real credential replaces it (--sert).
QByteArray demoKeyNumber(const char* name) {
    // The first 16 bytes of the SHA-1 of the user name, as lower-case hex joined by colons. The
    // same name always gives the same value.
    const QByteArray digest = QCryptographicHash::hash(QByteArray(name), QCryptographicHash::Sha1).left(16);
    return digest.toHex(':');
}

// Replaces every {{key}} with its value after HTML escaping, so quotes and angle brackets in names
// stay valid XML. Placeholders that are not listed are left untouched.
QString fill(QString text, const QList<std::pair<QString, QString>>& values) {
    for (const auto& [key, value] : values)
        text.replace(QStringLiteral("{{") + key + QStringLiteral("}}"), value.toHtmlEscaped());
    return text;
}

struct Signer {
    QString localId, ss;
};

// The author of a document, an employee of its organisation.
struct Author {
    const char *localId, *fam, *im, *ot, *snils, *orgName;
};

const Author Authors[] = {
    {"D01", "Иванова", "Марина", "Олеговна", "234567890", "ГБУЗ ГКБ №1"},
    {"D11", "Козлова", "Татьяна", "Юрьевна", "789012345", "ГАУЗ Областная поликлиника"},
};

// Any organisation other than ORG2 gets the first author.
const Author& authorIn(const QString& org) {
    return org == QLatin1String("ORG2") ? Authors[1] : Authors[0];
}

struct Patient {
    const char *surname, *name, *patrname, *gender;
    QDate birth;
};

const Patient Patients[] = {
    {"Смирнова", "Анна", "Петровна", "2", QDate(1956, 3, 14)},
    {"Кузнецов", "Игорь", "Викторович", "1", QDate(1978, 11, 2)},
    {"Попова", "Елена", "Сергеевна", "2", QDate(1990, 7, 21)},
    {"Васильев", "Олег", "Николаевич", "1", QDate(1949, 1, 30)},
    {"Соколова", "Мария", "Андреевна", "2", QDate(2001, 5, 9)},
    {"Михайлов", "Дмитрий", "Ильич", "1", QDate(1985, 9, 17)},
    {"Новикова", "Ольга", "Ивановна", "2", QDate(1967, 12, 25)},
    {"Фёдоров", "Артём", "Юрьевич", "1", QDate(2010, 4, 3)},
};

class Builder {
public:
    // All four templates are read up front, so a missing file fails before anything is inserted.
    Builder(fb::Database& db, fb::Transaction& tra, const Sources& sources)
        : db_(db), tra_(tra), sources_(sources), cda_(QString::fromUtf8(readFile(sources.cdaTemplate))),
          instrumental_(QString::fromUtf8(readFile(sources.instrumentalTemplate))),
          referral_(QString::fromUtf8(readFile(sources.referralTemplate))),
          request_(QString::fromUtf8(readFile(sources.requestTemplate))) {}

    // The order matters. Users refer to the organisations, and users() also fills signers_, which
    // documents() uses. The rows are committed but the transaction is kept open for build's final
    // commit. Only after that are statistics recomputed over the filled tables.
    Plan run() {
        organisations();
        kinds();
        users();
        exec("insert into SPARAMS (FIDENT, FVALUE) values ('KEMBRAAdress', :V)",
             {{"V", sources_.nodeAddress}});
        documents();
        tra_.commitRetaining();
        recomputeIndexStatistics();
        return plan_;
    }

private:
    // Binds named parameters and runs one statement in the shared transaction.
    void exec(const QString& sql, const QList<std::pair<QString, QVariant>>& params = {}) {
        fb::Statement st(db_, tra_);
        st.setSql(sql);
        for (const auto& [name, value] : params)
            st.setParam(name, value);
        st.execute();
    }

    // Indexes made on empty tables claim perfect selectivity; without fresh statistics the
    // folder statements join SIGNS badly once the tables are filled.
    void recomputeIndexStatistics() {
        fb::Query q(db_, tra_);
        q.setSql("select trim(RDB$INDEX_NAME) from RDB$INDICES where coalesce(RDB$SYSTEM_FLAG, 0) = 0");
        q.open();
        QStringList names;
        // Names are collected first and the query is closed before any SET STATISTICS runs. trim
        // strips the padding of the system table's fixed-width names. The quotes keep each name's
        // case.
        for (int row = 0; row < q.recordCount(); ++row)
            names << q.at(row, 0).asString();
        q.close();
        for (const QString& name : names)
            fb::executeScript(db_, "SET STATISTICS INDEX \"" + name + "\"");
    }

    void organisations() {
        exec("insert into S_ORGANIZATION (ID, NAME, FULLNAME) values ('ORG1', 'ГБУЗ ГКБ №1', "
             "'Государственное бюджетное учреждение здравоохранения \"Городская клиническая больница №1\"')");
        exec("insert into S_ORGANIZATION (ID, NAME, FULLNAME) values ('ORG2', 'ГАУЗ Областная поликлиника', "
             "'Государственное автономное учреждение здравоохранения \"Областная поликлиника\"')");
    }

    void kinds() {
        const QByteArray semd = readFile(sources_.semdStylesheet);
        const QByteArray plain = readFile(sources_.plainStylesheet);
        // Kind 169 needs two signers and uses the SEMD stylesheet. Kind 7 has no stylesheet, so
        // its TEXT_XSL is stored as NULL.
        const struct {
            const char *id, *name;
            int signers;
            QByteArray xsl;
            const char* shared;
        } kinds[] = {
            {"169", "Протокол консультации", 2, semd, "+"},
            {"110", "Протокол инструментального исследования", 1, plain, "-"},
            {"98", "Направление на госпитализацию", 1, plain, "+"},
            {"7", "Справка (без шаблона отображения)", 1, QByteArray(), "-"},
        };
        for (const auto& k : kinds)
            exec("insert into S_KIND (ID, NAME, CNT_SIGNERS, TEXT_XSL, SHARED) values (:ID, :NAME, :CNT, "
                 ":XSL, :SH)",
                 {{"ID", k.id},
                  {"NAME", k.name},
                  {"CNT", k.signers},
                  {"XSL", k.xsl.isEmpty() ? QVariant() : QVariant(k.xsl)},
                  {"SH", k.shared}});
    }

    // Each rights character maps to one flag in the order of the comment below. Anything other
    // than '+' becomes '-', so "-+++-" grants signer, organisation signature and statistics. An
    // empty localId or ss is stored as NULL. An excluded user gets DATE_END two months before
    // today.
    void user(const char* name, const char* org, const char* fam, const char* im, const char* ot,
              const char* dol, const QString& localId, const QString& ss, const char* rights,
              const char* passw, bool excluded = false) {
        // rights: local admin, signer, organisation signature, statistics, search in all organisations
        auto r = [&](int i) { return QString(QLatin1Char(rights[i] == '+' ? '+' : '-')); };
        exec(
            "insert into S_USER (NAME, LOCALID, FAM, IM, OT, SS, DOL, LOCALADMIN, SIGNER, SIGN_ORGANIZATION, "
            "STAT_ORG, FINDALLORG, ORGANIZATION_ID, DEPARTMENT_ID, PASSW, DATE_END, SERT) values (:NAME, "
            ":LOCALID, "
            ":FAM, :IM, :OT, :SS, :DOL, :A, :S, :O, :T, :F, :ORG, 'Терапевтическое отделение', :PASSW, :END, "
            ":SERT)",
            {{"NAME", name},
             {"LOCALID", localId.isEmpty() ? QVariant() : QVariant(localId)},
             {"FAM", fam},
             {"IM", im},
             {"OT", ot},
             {"SS", ss.isEmpty() ? QVariant() : QVariant(ss)},
             {"DOL", dol},
             {"A", r(0)},
             {"S", r(1)},
             {"O", r(2)},
             {"T", r(3)},
             {"F", r(4)},
             {"ORG", org},
             {"PASSW", passw},
             {"END", excluded ? QVariant(QDate::currentDate().addMonths(-2)) : QVariant()},
             {"SERT", demoKeyNumber(name)}});
    }

    // The credential of every user here comes from demoKeyNumber until setCredential overwrites
    // it.
    void users() {
        // The database account of the workstations is the organisation's local administrator.
        user("SYSDBA", "ORG1", "Администратор", "Базы", "Данных", "Администратор ЛПУ", "", "", "+----", "");
        user("ADMIN", "ORG1", "Орлова", "Наталья", "Викторовна", "Заведующая канцелярией", "A01",
             snils("112233445"), "+--+-", "");
        user("GLAVVRACH", "ORG1", "Белов", "Сергей", "Андреевич", "Главный врач", "G01", snils("123456789"),
             "-+++-", "glav");
        user("IVANOVA", "ORG1", "Иванова", "Марина", "Олеговна", "Врач-терапевт", "D01", snils("234567890"),
             "-+---", "123");
        user("PETROV", "ORG1", "Петров", "Алексей", "Николаевич", "Врач-кардиолог", "D02", snils("345678901"),
             "-+---", "123");
        user("SIDOROVA", "ORG1", "Сидорова", "Ирина", "Павловна", "Статистик", "S01", snils("456789012"),
             "---+-", "123");
        user("POISK", "ORG1", "Лебедев", "Роман", "Игоревич", "Методист", "P01", snils("567890123"), "----+",
             "123");
        user("UVOLEN", "ORG1", "Зайцев", "Павел", "Сергеевич", "Врач-хирург", "D03", snils("678901234"),
             "-+---", "123", true);
        user("KOZLOVA", "ORG2", "Козлова", "Татьяна", "Юрьевна", "Врач-педиатр", "D11", snils("789012345"),
             "-+---", "123");
        // These two match the IVANOVA and PETROV rows: same local ids, and SNILS built from the
        // same nine digits.
        signers_ = {{"D01", snils("234567890")}, {"D02", snils("345678901")}};
    }

    QString request(const QString& id, const QString& localUid, const QString& kind, const QString& number,
                    const QDateTime& created, const QString& patientId, const QString& patientSnils,
                    const QString& description, const QList<Signer>& signers) {
        QString signatures;
        // One block per signer, each with an empty signature element for signing to fill later.
        for (const Signer& s : signers)
            signatures +=
                QStringLiteral("\t\t\t<ser:personalSignature>\n\t\t\t\t<ser:signer>\n\t\t\t\t\t<ser:snils>") +
                s.ss + QStringLiteral("</ser:snils>\n\t\t\t\t\t<ser:localId>") + s.localId +
                QStringLiteral("</ser:localId>\n\t\t\t\t</ser:signer>\n\t\t\t\t<ser:signature/>\n"
                               "\t\t\t</ser:personalSignature>\n");
        QString text = fill(request_, {{"PROGRAMVERSION", "МИС Медиалог 7.4"},
                                       {"ID", id},
                                       {"CREATED", created.toString(Qt::ISODate) + "+03:00"},
                                       {"SENDER", "MIS-DEMO"},
                                       {"LOCALUID", localUid},
                                       {"KINDID", kind},
                                       {"ORGOID", "1.2.643.5.1.13.13.12.2.77.7800"},
                                       {"PATIENTID", patientId},
                                       {"PSNILS", patientSnils},
                                       {"NUMBER", number},
                                       {"DESCRIPTION", description}});
        // The placeholder is replaced after fill together with its trailing newline, so no blank
        // line remains. The signature blocks are not escaped; they hold only ids and digits.
        return text.replace(QStringLiteral("{{SIGNATURES}}\n"), signatures);
    }

    // Patient numbers are derived from n. For n = 3: PSNILS is snils("100203633") = "10020363360",
    // ENP is "7740000000000003", PASSPORT is 123456 + (3*7919 % 800000) = 147213, PRESSURE is
    // "118/73" and PULSE is 63.
    QString cda(const QString& kind, const Patient& p, const QString& localUid, const QString& kindName,
                const QDateTime& created, const QString& patientId, int n,
                const Author& author = Authors[0]) {
        const char* complaints[] = {"Головная боль, слабость в течение трёх дней.",
                                    "Боли в области сердца при нагрузке.",
                                    "Кашель, повышение температуры до 38 °C.", "Жалоб не предъявляет."};
        const char* conclusions[] = {"Состояние удовлетворительное. Рекомендовано наблюдение у терапевта.",
                                     "Гипертоническая болезнь II стадии. Назначена терапия.",
                                     "Острая респираторная вирусная инфекция. Амбулаторное лечение.",
                                     "Практически здоров."};
        // Kind 110 uses the instrumental template and 98 the referral template. Kinds 169 and 7
        // both use the general CDA template.
        const QString& form = kind == QLatin1String("110")  ? instrumental_
                              : kind == QLatin1String("98") ? referral_
                                                            : cda_;
        return fill(
            form,
            {{"LOCALUID", localUid},
             {"KIND", kindName},
             {"DATE", created.toString("yyyyMMddhhmm") + "+0300"},
             {"PATIENTID", patientId},
             {"PSNILS", snils(QString("%1").arg(100200300 + n % 8 * 1111))},
             {"ENP", QString("77%1").arg(40000000000000 + n)},
             {"SURNAME", p.surname},
             {"NAME", p.name},
             {"PATRNAME", p.patrname},
             {"GENDER", p.gender},
             {"GENDERNAME", QString(p.gender) == "1" ? "Мужской" : "Женский"},
             {"BIRTH", p.birth.toString("yyyyMMdd")},
             {"AUTHORID", author.localId},
             {"AUTHORFAM", author.fam},
             {"AUTHORIM", author.im},
             {"AUTHOROT", author.ot},
             {"AUTHORSNILS", snils(QString::fromLatin1(author.snils))},
             {"PASSPORT", QString::number(123456 + n * 7919 % 800000)},
             {"PROTOCOL", QStringLiteral("Ритм синусовый, ЧСС %1 в минуту. Электрическая ось сердца "
                                         "не отклонена.")
                              .arg(60 + n % 25)},
             {"REFERRALNUMBER", QStringLiteral("НГ-%1").arg(2600 + n)},
             {"DIAGNOSIS", QStringLiteral("Гипертензивная болезнь сердца без сердечной недостаточности. "
                                          "Направляется для подбора терапии.")},
             {"ORGNAME", author.orgName},
             {"COMPLAINT", complaints[n % 4]},
             {"PRESSURE", QString("%1/%2").arg(115 + n % 30).arg(70 + n % 15)},
             {"PULSE", QString::number(60 + n % 25)},
             {"CONCLUSION", conclusions[n % 4]}});
    }

    // One unsigned consultation protocol whose system wrote its date in another form: the demo's
    // schema of the kind refuses it before anyone signs.
    static constexpr int MisdatedDocument = 3;
    // Rewrites a twelve-digit date and time with the +0300 suffix, yyyyMMddhhmm+0300, into a bare
    // yyyy-MM-dd value.
    static QString misdated(QString text) {
        static const QRegularExpression date(
            QStringLiteral("<effectiveTime value=\"(\\d{4})(\\d{2})(\\d{2})\\d{4}\\+0300\"/>"));
        return text.replace(date, QStringLiteral("<effectiveTime value=\"\\1-\\2-\\3\"/>"));
    }

    // Documents whose systems break one of the register's format-logic rules of their kind: the
    // client refuses the first two before anyone signs; the third was signed and sent before the
    // organisation had the rules, and the register refused it.
    static QString breakRule(int n, QString text) {
        // With dot-matches-everything, the match runs from the tab before the opening tag to the
        // last closing tag and its newline, so the multi-line element goes.
        static const QRegularExpression legalAuthenticator(
            QStringLiteral("\\t<legalAuthenticator>.*</legalAuthenticator>\\n"),
            QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression authorTime(QStringLiteral("(<author>\\s*)<time nullFlavor=\"NI\"/>"));
        // Numbers 5, 33 and 34 lie below 36, so only the first organisation's documents are
        // altered.
        switch (n) {
        case 5: // У1-25: a consultation protocol without its legal authenticator
            return text.remove(legalAuthenticator);
        case 34: // У1-21: an instrumental protocol whose author's time is given
            return text.replace(authorTime, QStringLiteral("\\1<time value=\"20260101\"/>"));
        case 33: // У1-13: the kind's number as the document's code
            return text.replace(QStringLiteral("<code code=\"88\""), QStringLiteral("<code code=\"169\""));
        default:
            return text;
        }
    }

    void document(int n, State state, const QString& org = QStringLiteral("ORG1")) {
        // Patients cycle every eight documents.
        const Patient& p = Patients[n % 8];
        // A name-based UUID from the null namespace and "demo-n", so document n gets the same id
        // on every build.
        const QString id =
            QUuid::createUuidV5(QUuid(), QString("demo-%1").arg(n)).toString(QUuid::WithoutBraces);
        const QString localUid = QString("MIS-%1").arg(100000 + n);
        // Tests run in order: n % 5 == 4 gives 110 before the others are tried. For n = 34 that is
        // 110, and for n = 6 it is 98. n = 10 fails the first two tests and matches n % 11 == 10,
        // giving 7. Everything else is 169.
        const QString kind = n % 5 == 4 ? "110" : (n % 7 == 6 ? "98" : (n % 11 == 10 ? "7" : "169"));
        const QString kindName = kind == "169"  ? "Протокол консультации"
                                 : kind == "98" ? "Направление на госпитализацию"
                                                : "Протокол инструментального исследования";
        // Spreads documents over the past: n = 3 lies 39 hours and 3 minutes before now. The n *
        // 13 % 700 term keeps the hours below 700.
        const QDateTime ts = QDateTime::currentDateTime().addSecs(-3600LL * (n * 13 % 700) - 60LL * n);
        const QDateTime created = ts.addSecs(-1800);
        const QString patientId = QString("P%1").arg(5000 + n % 8);
        const QString patientSnils = snils(QString("%1").arg(100200300 + n % 8 * 1111));
        // Consultations get both signers; every other kind gets only D01.
        const QList<Signer> signers = kind == "169" ? signers_ : QList<Signer>{signers_.first()};
        // For example, kind 169 and n = 0 give "169-1/26".
        const QString number = QString("%1-%2/26").arg(kind).arg(n + 1);
        const QString description = kindName + QStringLiteral(" пациента ") + p.surname;
        const QString xml =
            request(id, localUid, kind, number, created, patientId, patientSnils, description, signers);
        QString text = cda(kind, p, localUid, kindName, created, patientId, n, authorIn(org));
        if (n == MisdatedDocument)
            text = misdated(text);
        text = breakRule(n, text);
        exec("insert into EMD (ID, TS, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, "
             "P_SURNAME, P_NAME, "
             "P_PATRNAME, P_BIRTHDATE, P_GENDER, P_LOCALID, P_SNILS, P_ENP, DESCRIPTION, SIGNER_ID, "
             "DEPARTMENT_NAME, "
             "DEPARTMENTID, SENDER_SYSTEM, SEMD_BETA, PROGRAMVERSION, XML, TEXT, TRY_COUNT) values (:ID, "
             ":TS, :LUID, "
             ":KIND, :ORG, :NUM, :CD, :SUR, :NAM, :PAT, :BD, :G, :PID, :PS, :ENP, :DESCR, :AUTHOR, "
             "'Терапевтическое отделение', '1.2.643.5.1.13.13.12.2.77.7800.0.1', 'MIS-DEMO', :BETA, 'МИС "
             "Медиалог 7.4', "
             ":XML, :TEXT, 0)",
             {{"ID", id},
              {"TS", ts},
              {"LUID", localUid},
              {"KIND", kind},
              {"ORG", org},
              {"NUM", number},
              {"CD", created},
              {"SUR", p.surname},
              {"NAM", p.name},
              {"PAT", p.patrname},
              {"BD", p.birth},
              {"G", p.gender},
              {"PID", patientId},
              {"PS", patientSnils},
              {"ENP", QString("77%1").arg(40000000000000 + n)},
              {"DESCR", description},
              {"AUTHOR", author(n, org)},
              {"BETA", state == State::VimisOnly ? "+" : "-"},
              {"XML", xml.toUtf8()},
              {"TEXT", text.toUtf8()}});
        // The first signer is stored without a SNILS and every later one with it. All rows share
        // the document's TS.
        for (int i = 0; i < signers.size(); ++i)
            exec("insert into SIGNS (EMDID, SIGNER_ID, SIGNER_SS, TS) values (:E, :S, :SS, :TS)",
                 {{"E", id},
                  {"S", signers[i].localId},
                  {"SS", i == 0 ? QVariant() : QVariant(signers[i].ss)},
                  {"TS", ts}});
        plan_.append({id, state, n, int(signers.size())});
    }

    // The employee who wrote the document, as the statistics count it: mostly the two doctors,
    // some by an employee who has left, some by one the client has no user for.
    static QString author(int n, const QString& org) {
        // Every document of the second organisation is credited to D11.
        if (org != QStringLiteral("ORG1"))
            return QStringLiteral("D11");
        // The tests run in order, so n = 26 gives D03 even though it is also even. D03 is the
        // excluded user UVOLEN. D99 has no S_USER row.
        if (n % 9 == 8)
            return QStringLiteral("D03");
        if (n % 13 == 12)
            return QStringLiteral("D99");
        return n % 2 ? QStringLiteral("D02") : QStringLiteral("D01");
    }

    void documents() {
        // Thirty-six entries, so the first organisation's documents are numbered 0 to 35. The
        // positions are tied to the special cases: 3 is the misdated Unsigned one, 5 and 34 are
        // Unsigned rule breaks, and 33 is the RuleBroken one.
        const State plan[] = {
            State::Unsigned,   State::Unsigned,   State::HalfSigned, State::Unsigned,   State::HalfSigned,
            State::Unsigned,   State::Signed,     State::Signed,     State::Signed,     State::Signed,
            State::OrgSigned,  State::OrgSigned,  State::Posted,     State::Posted,     State::Posted,
            State::Registered, State::Registered, State::Registered, State::Registered, State::Answered,
            State::Answered,   State::Rejected,   State::Rejected,   State::Rejected,   State::Vimis,
            State::Vimis,      State::Vimis,      State::VimisOnly,  State::VimisOnly,  State::VimisOnly,
            State::Unsigned,   State::Signed,     State::Registered, State::RuleBroken, State::Unsigned,
            State::HalfSigned,
        };
        int n = 0;
        for (State s : plan)
            document(n++, s);
        // The second organisation has documents in every state too, for the summary report.
        for (State s : plan)
            document(n++, s == State::RuleBroken ? State::Rejected : s, QStringLiteral("ORG2"));
    }

    fb::Database& db_;
    fb::Transaction& tra_;
    const Sources& sources_;
    QString cda_, instrumental_, referral_, request_;
    QList<Signer> signers_;
    Plan plan_;
};

// Opens a connection with the credentials from sources; connection errors propagate to the caller.
void attach(fb::Database& db, const QString& path, const Sources& sources) {
    db.setDatabaseName(path);
    db.setUserName(sources.user);
    db.setPassword(sources.password);
    db.connect();
}

} // namespace

const char* const PeldAccount = "ADM_PELD";

// Safe to run more than once. The user is inserted only when no S_USER row has that name, and the
// grants are repeated.
void ensurePeldAccount(const QString& path, const Sources& sources) {
    fb::Database db;
    attach(db, path, sources);
    {
        // The transaction lives in this block, so the insert is committed before the grants run.
        fb::Transaction tra(db);
        tra.start();
        fb::Query q(db, tra);
        q.setSql(QStringLiteral("select count(*) from S_USER where NAME=:NAME"));
        q.setParam(QStringLiteral("NAME"), QString::fromLatin1(PeldAccount));
        q.open();
        const bool missing = q.field(0).asInteger() == 0;
        q.close();
        if (missing) {
            fb::Statement st(db, tra);
            st.setSql(QStringLiteral(
                "insert into S_USER (NAME, FAM, IM, OT, DOL, LOCALADMIN, SIGNER, SIGN_ORGANIZATION, "
                "STAT_ORG, "
                "FINDALLORG, ORGANIZATION_ID, PASSW) values (:NAME, 'Отчеты', 'ПЕЛД', 'Учетная запись', "
                "'Отчет для ПЕЛД', '-', '-', '-', '-', '-', 'ORG1', 'peld')"));
            st.setParam(QStringLiteral("NAME"), QString::fromLatin1(PeldAccount));
            st.execute();
        }
        tra.commit();
    }
    // Granting again what is granted changes nothing.
    for (const char* table : {"DB_INFO", "DB_CHECKS", "SPARAMS", "S_ORGANIZATION", "S_KIND", "S_USER", "EMD",
                              "SIGNS", "NOTICE", "GETFILEFROMVESK"})
        fb::executeScript(db, QStringLiteral("grant select on %1 to user %2").arg(table, PeldAccount));
}

// Cycles through five statuses: n = 7 gives "failed-validation".
QString vimisStatus(int n) {
    const char* const statuses[] = {"processed", "pending-validation", "failed-validation", "in-aggregation",
                                    "saved"};
    return QString::fromLatin1(statuses[n % 5]);
}

// Every path is relative to the given source root.
Sources SourcesIn(const QString& root) {
    Sources s;
    s.schema = root + "/db/schema.sql";
    s.semdStylesheet = root + "/tools/demo/semd-169.xsl";
    s.plainStylesheet = root + "/tools/demo/plain.xsl";
    s.cdaTemplate = root + "/tools/demo/cda.xml";
    s.instrumentalTemplate = root + "/tools/demo/cda-110.xml";
    s.referralTemplate = root + "/tools/demo/cda-98.xml";
    s.semdFolder = root + "/tools/demo/semd";
    s.requestTemplate = root + "/tools/demo/request.xml";
    return s;
}

// Creates the database first; a failure there throws before the cleanup handler is set up.
Plan build(const QString& path, const Sources& sources) {
    fb::Database::create(path, sources.user, sources.password);
    try {
        Plan plan;
        {
            // The builder's connection is closed at the end of this block, before
            // ensurePeldAccount opens its own.
            fb::Database db;
            attach(db, path, sources);
            fb::executeScript(db, QString::fromUtf8(readFile(sources.schema)));
            fb::Transaction tra(db);
            tra.start();
            plan = Builder(db, tra, sources).run();
            tra.commit();
        }
        ensurePeldAccount(path, sources);
        return plan;
    } catch (...) {
        if (!fb::Database::isServerName(path))
            QFile::remove(path); // a half-built demo would only confuse the next run
        throw;
    }
}

// For a local path only the file's presence is checked. For a server name a successful connection
// counts, and only fb::Error is taken as absence.
bool exists(const QString& path, const Sources& sources) {
    if (!fb::Database::isServerName(path))
        return QFile::exists(path);
    try {
        fb::Database db;
        attach(db, path, sources);
        return true;
    } catch (const fb::Error&) {
        return false;
    }
}

bool accountsInstalled(const QString& path, const Sources& sources) {
    fb::Database db;
    attach(db, path, sources);
    fb::Transaction tra(db);
    tra.start();
    return vesk::accountsInstalled(db, tra);
}

vesk::users::AccountsSetup
installAccounts(const QString& path, const Sources& sources,
                const std::function<std::optional<QString>(const QString& name)>& adminPassword) {
    fb::Database db;
    attach(db, path, sources);
    return vesk::users::InstallAccounts(db, adminPassword);
}

// Only an update that changes exactly one row is committed. An unknown user throws with a message
// naming them, and nothing is written.
void setCredential(const QString& path, const Sources& sources, const QString& user, const QByteArray& sert) {
    fb::Database db;
    attach(db, path, sources);
    fb::Transaction tra(db);
    tra.start();
    fb::Statement st(db, tra);
    st.setSql(QStringLiteral("update S_USER set SERT=:SERT where NAME=:NAME"));
    st.setParam(QStringLiteral("SERT"), sert);
    st.setParam(QStringLiteral("NAME"), user);
    if (st.execute() != 1)
        throw vesk::MessageError(QStringLiteral("Нет пользователя ") + user);
    tra.commit();
}

} // namespace demo
