// Automatic sending and "Подписать все" over 200 documents (VESK_BENCH_ROWS sets the number),
// each against the bare signatures and verifications of the same texts, alternately in one loop
// of 15 rounds (VESK_BENCH_ROUNDS): the difference is what the commands add around each signature.
// TrustFolder is set, so the chain of the signing certificate is checked as well.
//
// BM_AutoSend: the organisation's key on the software token; the reference signs every text
// through the token and verifies the signatures with OpenSSL alone. The run adds selection,
// request completion, certificate checks, the check of each signature, update and commit.
// BM_SignAll: a store "MY" key; the reference signs with the key already in memory and verifies,
// with OpenSSL alone. The command adds the signature list of each document, the store lookup,
// the check of each signature, the stored signature, the completed request and the commit.
// ratio_signer_alone compares the command's signing step (signWithCredential, the check
// included) run over the texts in a row with the same reference.
//
// Each document is committed on its own, as the client commits it; the database's forced writes
// are off (see BenchDb.h), and `forced_writes` says so in the output. The steps of the commands'
// road are counted per document (Steps.h).

#include "bench/BenchDb.h"
#include "bench/Paired.h"
#include "bench/Steps.h"
#include "bench/Trust.h"
#include "core/DM1.h"
#include "core/LoginState.h"
#include "exchange/AutoSendRun.h"
#include "signature/Crypt.h"
#include "signature/Signer.h"
#include "signature/pkcs11.h"
#include "tools/certs/TestCerts.h"
#include "workspace/Folders.h"
#include "workspace/SignCommands.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using bench::Clock;
using bench::seconds;

int rows() {
    const int n = qEnvironmentVariableIntValue("VESK_BENCH_ROWS");
    return n > 0 ? n : 200;
}

// Pairs of ours and the reference: each a run over every document.
int rounds() {
    const int n = qEnvironmentVariableIntValue("VESK_BENCH_ROUNDS");
    return n > 0 ? n : 15;
}

class NoView : public vesk::AutoSendView {
public:
    void showState(const QString&) override {}
    void addLog(const QString& line) override { lines += line.size(); }
    void showCounters(int, int, int, int) override {}
    void showProgress(int, int) override {}
    void showRunning(bool) override {}
    void disableStop() override {}
    qsizetype lines = 0;
};

// The size of a document's text: 8 KB unless VESK_BENCH_TEXT_KB says otherwise.
qsizetype textBytes() {
    const int kb = qEnvironmentVariableIntValue("VESK_BENCH_TEXT_KB");
    return qsizetype(kb > 0 ? kb : 8) * 1024;
}

// The producing system's documents of textBytes() each, with one signer, DOC1; signed by him already
// when asked.
QList<QByteArray> insertDocuments(bench::DataModule& db, const QByteArray& request, bool signedByDoc1) {
    QList<QByteArray> texts;
    const qsizetype size = textBytes();
    const QByteArray signature(3000, 's'); // the personal signature is read, not checked
    for (int i = 0; i < rows(); ++i) {
        const QString id = QStringLiteral("E%1").arg(i, 5, 10, QLatin1Char('0'));
        QByteArray text = "<ClinicalDocument><id>" + id.toUtf8() + "</id>";
        while (text.size() < size)
            text += "<section>Осмотр терапевта, жалоб нет.</section>";
        text += "</ClinicalDocument>";
        texts << text;
        db.exec(
            "insert into EMD (ID, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, DESCRIPTION, "
            "XML, TEXT, SIGNER_ID) values (:ID, :ID, '1', 'ORG1', :ID, current_timestamp, 'Д', :XML, :TEXT, "
            "'DOC1')",
            {{"ID", id}, {"XML", request}, {"TEXT", text}});
        if (signedByDoc1)
            db.exec("insert into SIGNS (EMDID, SIGNER_ID, SIGNER_SS, TS_SIGN, TEXT) values (:ID, 'DOC1', "
                    "'11111111145', current_timestamp, :TEXT)",
                    {{"ID", id}, {"TEXT", signature}});
        else
            db.exec("insert into SIGNS (EMDID, SIGNER_ID, SIGNER_SS) values (:ID, 'DOC1', '11111111145')",
                    {{"ID", id}});
    }
    db.dm->Transaction.commitRetaining();
    return texts;
}

QByteArray requestWithDoc1() {
    QByteArray request = bench::sourceFile("tests/workflow/request.xml");
    request.replace("<!--SIGNATURES-->",
                    "<emdr:personalSignature><emdr:signer><emdr:localId>DOC1</emdr:localId>"
                    "<emdr:snils>11111111145</emdr:snils></emdr:signer><emdr:signature/>"
                    "</emdr:personalSignature>");
    return request;
}

// Documents every employee has signed, the organisation's certificate on a software token.
struct Documents : bench::DataModule {
    QList<QByteArray> texts;
    bench::SilentDialogs dialogs;
    testcerts::Issued ca = testcerts::makeCa();
    bench::TrustedAuthority trusted{dir.path(), ca};

    Documents() {
        testcerts::Options o;
        o.subject = {"", "", "Больница", "", "1027700132195", "Больница"};
        testcerts::Issued organisation = testcerts::issue(ca, o);
        const std::string tokens = dir.filePath(QStringLiteral("tokens")).toStdString();
        testcerts::addToToken(testcerts::createToken(tokens, "token1", {}), "organisation", organisation);
        qputenv("VESK_SOFTTOKEN_DIR", QByteArray::fromStdString(tokens));
        qputenv("VESK_PKCS11_MODULE", VESK_SOFTTOKEN_MODULE);

        ClearLoginState();
        vesk::login().pORGANIZATION_ID = QStringLiteral("ORG1");
        vesk::login().pSIGNER_ID = QStringLiteral("CHIEF");
        vesk::login().pSIGN_ORGANIZATION = true;
        vesk::login().pSERT = QByteArray::fromStdString(organisation.tokenSerial());
        vesk::login().pSERT_Password = QString::fromStdString(testcerts::TokenSetup{}.pin);
        texts = insertDocuments(*this, requestWithDoc1(), true);
    }
    ~Documents() { ClearLoginState(); }
};

// OpenSSL's own verification of a detached signature, without the certificate chain.
bool bareVerify(const QByteArray& text, const QByteArray& signature) {
    const auto* p = reinterpret_cast<const unsigned char*>(signature.constData());
    gost::CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, long(signature.size())));
    gost::BioPtr content(BIO_new_mem_buf(text.constData(), int(text.size())));
    return cms && CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr,
                             CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) == 1;
}

// The bare token signatures of every text and their verification, in seconds.
double signAndVerifyEach(benchmark::State& state, const QList<QByteArray>& texts, const QString& key) {
    const auto t0 = Clock::now();
    for (const QByteArray& text : texts) {
        const QByteArray signature = PKCS11SignPKCS7(text, key, vesk::login().pSERT_Password);
        if (!bareVerify(text, signature))
            state.SkipWithError("a reference signature does not verify");
    }
    return seconds(Clock::now() - t0);
}

// One run of automatic sending over every document, in seconds. The run leaves the posting to
// the sending service, so the documents stay unsent and the next round sends them all again.
double sendAll(benchmark::State& state, qsizetype documents) {
    NoView view;
    vesk::AutoSendRun run(view);
    const auto t0 = Clock::now();
    run.StartSendVESK();
    const double taken = seconds(Clock::now() - t0);
    if (run.sent() != documents)
        state.SkipWithError("not every document was sent");
    return taken;
}

// Each round is one pair: the run, then the reference.
void BM_AutoSend(benchmark::State& state) {
    Documents docs;
    const QString key = QString::fromLatin1(vesk::login().pSERT);
    bench::Pairs pairs;
    bench::StepCounters steps;
    const qsizetype documents = docs.texts.size();
    sendAll(state, documents); // warm: the statements, the token's module, the pages read
    signAndVerifyEach(state, docs.texts, key);
    for (auto _ : state) {
        const double ours = steps.count([&] { return sendAll(state, documents); });
        pairs.add(ours, signAndVerifyEach(state, docs.texts, key));
        state.SetIterationTime(ours);
    }
    pairs.report(state);
    steps.report(state, double(documents) * double(pairs.size()), bench::sum(pairs.ours()));
    state.counters["documents"] = double(documents);
    state.counters["forced_writes"] = bench::forcedWrites();
}
BENCHMARK(BM_AutoSend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(rounds());

// Documents waiting for DOC1's signature, his certificate and key in store "MY".
struct Unsigned : bench::DataModule {
    QList<QByteArray> texts;
    testcerts::Issued ca = testcerts::makeCa(), doctor;
    bench::TrustedAuthority trusted{dir.path(), ca};
    QByteArray request = requestWithDoc1();
    bench::SilentDialogs dialogs;

    Unsigned() {
        testcerts::Options o;
        o.subject = {"Иванов", "Иван", "Иванов Иван", "11111111145", "", "Больница"};
        doctor = testcerts::issue(ca, o);
        const QString store = dir.filePath(QStringLiteral("MY"));
        for (int i = 0; i < 3; ++i) { // a few neighbours, as on a workstation
            testcerts::Options n = o;
            n.subject.surname = "Сосед" + std::to_string(i);
            testcerts::writeToStore(store.toStdString(), "neighbour" + std::to_string(i),
                                    testcerts::issue(ca, n));
        }
        testcerts::writeToStore(store.toStdString(), "ivanov", doctor);
        qputenv("VESK_STORE_DIR", QFile::encodeName(store));

        ClearLoginState();
        vesk::LoginState& s = vesk::login();
        s.pUser = QStringLiteral("IVANOV");
        s.pORGANIZATION_ID = QStringLiteral("ORG1");
        s.pSIGNER_ID = QStringLiteral("DOC1");
        s.pSIGNER_SS = QStringLiteral("11111111145");
        s.pSERT = QByteArray::fromStdString(doctor.der());
        exec("insert into S_KIND (ID, NAME, CNT_SIGNERS) values ('1', 'Протокол', 1)");
        exec("insert into S_USER (NAME, LOCALID, FAM, IM, OT, SS, ORGANIZATION_ID) values ('IVANOV', 'DOC1', "
             "'Иванов', 'Иван', 'И', '11111111145', 'ORG1')");
        texts = insertDocuments(*this, request, false);
    }
    ~Unsigned() { ClearLoginState(); }

    // Unsigned again, for the next round.
    void reset() {
        exec("update SIGNS set TS_SIGN=null, TEXT=null");
        exec("update EMD set XML=:XML, TS_PERS_SIGN=null", {{"XML", request}});
        dm->Transaction.commitRetaining();
    }
    int signedCount() {
        fb::Query q(dm->Database, dm->Transaction);
        q.setSql(QStringLiteral("select count(*) from SIGNS where TS_SIGN is not null"));
        q.open();
        return q.field(0).asInteger();
    }
};

// One "Подписать все" over folder 0 of the employee, as the main window runs it, in seconds.
double signAll(benchmark::State& state, Unsigned& docs) {
    docs.reset();
    fb::Query qEmd(docs.dm->Database, docs.dm->Transaction), qSigns(docs.dm->Database, docs.dm->Transaction);
    vesk::ws::FolderFilter folder;
    vesk::ApplyStatement(qEmd, vesk::ws::FolderStatement(folder, vesk::ws::FolderUser::current()));
    qEmd.open();
    auto loadSigns = [&] {
        vesk::ApplyStatement(qSigns, vesk::ws::SignsStatement(vesk::login().pORGANIZATION_ID,
                                                              qEmd.field(QStringLiteral("ID")).asString()));
        qSigns.open();
    };
    const auto t0 = Clock::now();
    SignAllDocuments(qEmd, qSigns, loadSigns);
    const double taken = seconds(Clock::now() - t0);
    if (docs.signedCount() != docs.texts.size())
        state.SkipWithError("not every document was signed");
    return taken;
}

// Bare store-style signatures (no attributes) with the key in memory, and their verification.
double signInMemoryAndVerifyEach(benchmark::State& state, const Unsigned& docs) {
    const auto t0 = Clock::now();
    for (const QByteArray& text : docs.texts) {
        const std::string der = gost::signDetached(docs.doctor.cert.get(), docs.doctor.key.get(),
                                                   {text.constData(), size_t(text.size())}, false);
        if (!bareVerify(text, QByteArray::fromStdString(der)))
            state.SkipWithError("a reference signature does not verify");
    }
    return seconds(Clock::now() - t0);
}

// The command's own signing step alone, the check included, over the same texts in a row: what
// the signer adds to the reference, without the database work between the signatures.
double signWithCredentialEach(const Unsigned& docs) {
    const vesk::SigningCommand command;
    QString pin;
    const auto t0 = Clock::now();
    for (const QByteArray& text : docs.texts)
        benchmark::DoNotOptimize(vesk::signWithCredential(
            text, vesk::LoginIdentity(vesk::SignatureKind::Personal), pin, QStringLiteral("1")));
    return seconds(Clock::now() - t0);
}

// Each round: the reference, the signing step alone, the command.
void BM_SignAll(benchmark::State& state) {
    Unsigned docs;
    gost::loadEngine();
    const double documents = double(docs.texts.size());
    bench::Pairs pairs, signer;
    std::vector<double> added;
    bench::StepCounters steps;
    int keyReads = 0;
    signAll(state, docs); // warm
    signWithCredentialEach(docs);
    signInMemoryAndVerifyEach(state, docs);
    for (auto _ : state) {
        const double reference = signInMemoryAndVerifyEach(state, docs);
        const double alone = signWithCredentialEach(docs);
        const int before = StoreKeyReads();
        const double ours = steps.count([&] { return signAll(state, docs); });
        keyReads = StoreKeyReads() - before;
        pairs.add(ours, reference);
        signer.add(alone, reference);
        // What the command adds to its own signing step for each document: the database and
        // request work, which does not grow with the text as the signature does.
        added.push_back((ours - alone) / documents * 1e6);
        state.SetIterationTime(ours);
    }
    pairs.report(state);
    signer.report(state, "ratio_signer_alone", false);
    state.counters["added_us_per_document"] = bench::median(added);
    steps.report(state, documents * double(pairs.size()), bench::sum(pairs.ours()));
    state.counters["documents"] = documents;
    state.counters["key_reads"] = keyReads;
    state.counters["forced_writes"] = bench::forcedWrites();
}
BENCHMARK(BM_SignAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(rounds());

} // namespace
