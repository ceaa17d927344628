// Automatic sending of fully signed documents with the organisation's key on the software token,
// against bare token signatures of the same texts in the same run. The difference is what the
// run adds around each signature: selection, request completion, certificate check, update and
// commit. VESK_BENCH_ROWS sets the number of documents (1,000 by default). Each document is
// committed on its own, as the client commits it; the database's forced writes are off (see
// BenchDb.h), and `forced_writes` says so in the output.

#include "bench/BenchDb.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/LoginState.h"
#include "exchange/AutoSendRun.h"
#include "signature/pkcs11.h"
#include "tools/certs/TestCerts.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

int rows() {
    const int n = qEnvironmentVariableIntValue("VESK_BENCH_ROWS");
    return n > 0 ? n : 1000;
}

// Nobody watches a benchmark: every box is answered at once.
class SilentDialogs : public vesk::Dialogs {
public:
    SilentDialogs() { vesk::setUi(this); }
    ~SilentDialogs() override { vesk::setUi(nullptr); }
    bool message(const QString&, const QString&, vesk::Icon, vesk::Buttons) override { return true; }
    std::optional<QString> inputText(const QString&, const QString&, const QString&, bool) override {
        return std::nullopt;
    }
    QString chooseOpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    void setBusy(bool) override {}
    bool openWithDefaultProgram(const QString&) override { return false; }
};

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

// Documents every employee has signed, the organisation's certificate on a software token.
struct Documents : bench::DataModule {
    QList<QByteArray> texts;
    SilentDialogs dialogs;

    Documents() {
        testcerts::Issued ca = testcerts::makeCa();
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
        vesk::login().pSERT_Password = QString::fromStdString(testcerts::TokenSpec{}.pin);
        insert();
    }
    ~Documents() { ClearLoginState(); }

    void insert() {
        QByteArray request = bench::sourceFile("tests/workflow/request.xml");
        request.replace("<!--SIGNATURES-->",
                        "<emdr:personalSignature><emdr:signer><emdr:localId>DOC1</emdr:localId>"
                        "<emdr:snils>11111111145</emdr:snils></emdr:signer><emdr:signature/>"
                        "</emdr:personalSignature>");
        const QByteArray signature(3000, 's'); // the personal signature is read, not checked
        for (int i = 0; i < rows(); ++i) {
            const QString id = QStringLiteral("E%1").arg(i, 5, 10, QLatin1Char('0'));
            QByteArray text = "<ClinicalDocument><id>" + id.toUtf8() + "</id>";
            while (text.size() < 8 * 1024)
                text += "<section>Осмотр терапевта, жалоб нет.</section>";
            text += "</ClinicalDocument>";
            texts << text;
            exec("insert into EMD (ID, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, "
                 "DESCRIPTION, "
                 "XML, TEXT, SIGNER_ID) values (:ID, :ID, '1', 'ORG1', :ID, current_timestamp, 'Д', :XML, "
                 ":TEXT, "
                 "'DOC1')",
                 {{"ID", id}, {"XML", request}, {"TEXT", text}});
            exec("insert into SIGNS (EMDID, SIGNER_ID, SIGNER_SS, TS_SIGN, TEXT) values (:ID, 'DOC1', "
                 "'11111111145', current_timestamp, :TEXT)",
                 {{"ID", id}, {"TEXT", signature}});
        }
        dm->Transaction.commitRetaining();
    }
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The bare signatures of every text, in seconds.
double signEach(const QList<QByteArray>& texts, const QString& key) {
    const auto t0 = Clock::now();
    for (const QByteArray& text : texts)
        benchmark::DoNotOptimize(PKCS11SignPKCS7(text, key, vesk::login().pSERT_Password).data());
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

// Rounds alternate the reference and the run; each side's fastest round counts, so that a pause
// of this shared machine in one round does not decide the ratio. VESK_BENCH_ROUNDS sets how many.
void BM_AutoSend(benchmark::State& state) {
    Documents docs;
    const QString key = QString::fromLatin1(vesk::login().pSERT);
    const int rounds = qEnvironmentVariableIsSet("VESK_BENCH_ROUNDS")
                           ? std::max(1, qEnvironmentVariableIntValue("VESK_BENCH_ROUNDS"))
                           : 5;
    double ours = 1e9, reference = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            reference = std::min(reference, signEach(docs.texts, key));
            ours = std::min(ours, sendAll(state, docs.texts.size()));
        }
        state.SetIterationTime(ours);
    }
    state.counters["ratio"] = ours / reference;
    state.counters["reference_ms"] = reference * 1000;
    state.counters["documents"] = double(docs.texts.size());
    state.counters["forced_writes"] = bench::forcedWrites();
}
BENCHMARK(BM_AutoSend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
