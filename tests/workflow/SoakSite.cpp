/*
 * Builds a shared site for soak runs: a Firebird server with one database, a test CA that issues
 * certificates for two signing employees and the organisation, the matching employee rows, bulk
 * documents, and one folder per workstation holding its own certificate store, software token and
 * configuration file. The constructor must be checked first: when the server is not running it
 * only records error_ and leaves db_ unset, so every later method would dereference an empty
 * pointer. workstation(n) creates a folder once and reuses it afterwards. environment(n) calls it
 * and returns a process environment that points a child process at that folder.
 */
#include "tests/workflow/SoakSite.h"

#include "core/Config.h"

#include <QDir>
#include <QFile>

namespace soak {

// Admin has a null password, so login() uses the server's password for it.
const Employee Ivanov{"IVANOV", "123", "DOC1"};
const Employee Petrova{"PETROVA", "123", "DOC2"};
const Employee Glavvrach{"GLAVVRACH", "glav", "CHIEF"};
const Employee Admin{"ADMIN", nullptr, "ADM"};
// The PIN given to every workstation's token.
const QString Pin = QStringLiteral("12345678");
const QString Organisation = QStringLiteral("ORG1");

namespace {

// The same values go into the certificates, the S_USER rows and the signer blocks of every
// request, so all three agree.
const char* const DoctorSnils = "11111111145";
const char* const NurseSnils = "22222222256";

// A personalSignature element naming one signer by localId and SNILS, with an empty signature
// element; it is spliced into the request template.
QByteArray signatureBlock(const char* localId, const char* snils) {
    return QByteArray("<emdr:personalSignature><emdr:signer><emdr:localId>") + localId +
           "</emdr:localId><emdr:snils>" + snils +
           "</emdr:snils></emdr:signer><emdr:signature/></emdr:personalSignature>";
}

} // namespace

Site::Site() {
    server_ = std::make_unique<vesk::test::FbServer>();
    if (!server_->running()) {
        error_ = server_->error();
        return;
    }
    // Forced writes off: the commits of many processes at once would otherwise wait for this
    // shared disk rather than for the server.
    db_ = std::make_unique<vesk::test::TestDb>(*server_, QStringLiteral("soak.fdb"), false);
    ca_ = testcerts::makeCa();
    // Doctor, nurse and organisation certificates all come from the one CA, whose certificate is
    // written to ca.pem in dir_.
    doctor_ =
        testcerts::issue(ca_, {{"Иванов", "Иван Иванович", "Иванов Иван", DoctorSnils, "", "Больница"}});
    nurse_ = testcerts::issue(ca_, {{"Петрова", "Мария", "Петрова Мария", NurseSnils, "", "Больница"}});
    organisation_ = testcerts::issue(ca_, {{"", "", "Больница", "", "1027700132195", "Больница"}});
    testcerts::writeFile(caFile().toStdString(), ca_.pem());
    addEmployees();
}

Site::~Site() = default;

QString Site::caFile() const {
    return dir_.filePath(QStringLiteral("ca.pem"));
}

// Gives "NAME:password"; a null password takes the server's, e.g. Admin gives "ADMIN:" followed by
// FbServer::Password.
QString Site::login(const Employee& e) const {
    return QString::fromLatin1(e.name) + u':' +
           (e.password ? QString::fromLatin1(e.password) : vesk::test::FbServer::Password);
}

// Inserts the organisation, then the users; SERT holds the doctor's certificate DER, but a token
// serial for the nurse and for both organisation signers.
void Site::addEmployees() {
    vesk::test::TestDb& t = *db_;
    t.exec("insert into S_ORGANIZATION (ID, NAME, FULLNAME) values (:ORG, 'Больница', 'Больница')",
           {{"ORG", Organisation}});
    // Null SNILS or password become SQL NULL through an empty QVariant; the admin and
    // organisation-right flags are stored as '+' or '-'.
    auto user = [&](const QString& name, const char* localId, const char* ss, const char* password,
                    const QByteArray& credential, bool admin, bool orgRight) {
        t.exec(
            "insert into S_USER (NAME, LOCALID, FAM, IM, OT, SS, ORGANIZATION_ID, PASSW, SERT, LOCALADMIN, "
            "SIGNER, SIGN_ORGANIZATION) values (:NAME, :LOCALID, :NAME, 'И', 'О', :SS, :ORG, :PASSW, "
            ":SERT, :ADMIN, '+', :ORGRIGHT)",
            {{"NAME", name},
             {"LOCALID", localId},
             {"SS", ss ? QVariant(ss) : QVariant()},
             {"ORG", Organisation},
             {"PASSW", password ? QVariant(password) : QVariant()},
             {"SERT", credential},
             {"ADMIN", admin ? "+" : "-"},
             {"ORGRIGHT", orgRight ? "+" : "-"}});
    };
    const QByteArray orgKey = QByteArray::fromStdString(organisation_.tokenSerial());
    user(Ivanov.name, Ivanov.localId, DoctorSnils, Ivanov.password, QByteArray::fromStdString(doctor_.der()),
         false, false);
    user(Petrova.name, Petrova.localId, NurseSnils, Petrova.password,
         QByteArray::fromStdString(nurse_.tokenSerial()), false, false);
    user(Glavvrach.name, Glavvrach.localId, nullptr, Glavvrach.password, orgKey, false, true);
    user(Admin.name, Admin.localId, nullptr, nullptr, orgKey, true, true);
    // The database account of the workstations' configuration belongs to the organisation.
    user(t.user(), "SYS", nullptr, nullptr, {}, true, false);
}

// The id is the number zero-padded to five digits after "D", e.g. 7 gives D00007, the same ID that
// insertDocuments gives row 7.
QByteArray Site::textOf(int n) const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClinicalDocument><id>D" +
           QByteArray::number(n).rightJustified(5, '0') +
           "</id><title>Протокол консультации</title><text>Жалоб не предъявляет.</text></ClinicalDocument>";
}

void Site::insertDocuments(int count) {
    vesk::test::TestDb& t = *db_;
    // The placeholder in the template is replaced by both signer blocks, so every row carries the
    // same request bytes.
    QByteArray request = vesk::test::readSource(QStringLiteral("tests/workflow/request.xml"));
    request.replace("<!--SIGNATURES-->",
                    signatureBlock("DOC1", DoctorSnils) + signatureBlock("DOC2", NurseSnils));
    fb::KeepPrepared keep(t.db());
    fb::Statement emd(t.db(), t.tra()), signs(t.db(), t.tra());
    emd.setSql("insert into EMD (ID, TS, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, "
               "DESCRIPTION, XML, TEXT, SIGNER_ID, SENDER_SYSTEM, SEMD_BETA) values (:ID, current_timestamp, "
               ":ID, '1', :ORG, :ID, current_timestamp, 'Протокол консультации', :XML, :TEXT, 'DOC1', "
               "'emdr-rmis-001', '-')");
    signs.setSql("insert into SIGNS (EMDID, SIGNER_ID, SIGNER_SS, TS) values (:ID, :SIGNER, :SS, "
                 "current_timestamp)");
    // Each row adds one EMD row and two SIGNS rows, one per signer, all in the site's transaction.
    for (int n = 1; n <= count; ++n) {
        const QString id = QStringLiteral("D%1").arg(n, 5, 10, QLatin1Char('0'));
        // Parameters are cleared first so no value from the previous row carries over.
        emd.params().clear();
        emd.setParam("ID", id);
        emd.setParam("ORG", Organisation);
        emd.setParam("XML", request);
        emd.setParam("TEXT", textOf(n));
        emd.execute();
        for (const auto& [signer, ss] : {std::pair{"DOC1", DoctorSnils}, std::pair{"DOC2", NurseSnils}}) {
            signs.params().clear();
            signs.setParam("ID", id);
            signs.setParam("SIGNER", signer);
            signs.setParam("SS", ss);
            signs.execute();
        }
    }
    // commitRetaining commits all rows at once while the transaction stays open for later use.
    t.tra().commitRetaining();
}

void Site::setNodeAddress(const QString& url) {
    // update or insert replaces the stored address on repeated calls instead of adding a second
    // row.
    db_->exec("update or insert into SPARAMS (FIDENT, FVALUE) values ('KEMBRAAdress', :URL)", {{"URL", url}});
}

QString Site::workstation(int n) {
    QString folder = dir_.filePath(QStringLiteral("ws%1").arg(n));
    // An existing folder is returned as is, so the token, store and configuration are made only
    // once per workstation number.
    if (QDir(folder).exists())
        return folder;
    QDir().mkpath(folder + QStringLiteral("/MY"));
    QDir().mkpath(folder + QStringLiteral("/tokens"));
    testcerts::writeToStore((folder + QStringLiteral("/MY")).toStdString(), "doctor", doctor_);
    // Every workstation has its own token: two processes never share one token's files.
    testcerts::TokenSetup setup;
    setup.pin = Pin.toStdString();
    const std::string token =
        testcerts::createToken((folder + QStringLiteral("/tokens")).toStdString(), "token1", setup);
    testcerts::addToToken(token, "nurse", nurse_);
    testcerts::addToToken(token, "organisation", organisation_);
    const QString config = folder + QStringLiteral("/vesk.ini");
    // The configuration points at the site's database with the site's database account.
    WriteRegIni({}, QStringLiteral("DataBasePath"), connection(), config);
    WriteRegIni({}, QStringLiteral("User"), db_->user(), config);
    WriteRegIni({}, QStringLiteral("Password"), db_->password(), config);
    return folder;
}

QProcessEnvironment Site::environment(int n) {
    const QString folder = workstation(n);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Store, token folder and PKCS#11 module all point at this workstation; VESK_SOFTTOKEN_FAIL is
    // removed so a value inherited from the test's own environment does not reach the child.
    env.insert(QStringLiteral("VESK_STORE_DIR"), folder + QStringLiteral("/MY"));
    env.insert(QStringLiteral("VESK_SOFTTOKEN_DIR"), folder + QStringLiteral("/tokens"));
    env.insert(QStringLiteral("VESK_PKCS11_MODULE"), QStringLiteral(VESK_SOFTTOKEN_MODULE));
    env.remove(QStringLiteral("VESK_SOFTTOKEN_FAIL"));
    // Each process its own settings: no workstation reads another one's remembered values.
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.insert(QLatin1String(var), folder + QStringLiteral("/") + QLatin1String(var));
    return env;
}

} // namespace soak
