// Automatic sending of fully signed documents with the organisation's key on the software token,
// against bare token signatures of the same texts in the same run. The difference is what the
// run adds around each signature: selection, request completion, certificate check, update and
// commit. VESK_BENCH_ROWS sets the number of documents (1,000 by default). Each document is
// committed on its own, as the client commits it, so the database's forced writes weigh in: run
// with TMPDIR on a memory file system to see the client's own work apart from the disk.

#include "bench/BenchDb.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "exchange/AutoSendRun.h"
#include "signature/CertChecks.h"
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
        pORGANIZATION_ID = QStringLiteral("ORG1");
        pSIGNER_ID = QStringLiteral("CHIEF");
        pSIGN_ORGANIZATION = QStringLiteral("+");
        pSERT = QByteArray::fromStdString(organisation.tokenSerial());
        pSERT_Password = QString::fromStdString(testcerts::TokenSpec{}.pin);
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

void BM_AutoSend(benchmark::State& state) {
    Documents docs;
    const QString key = QString::fromLatin1(pSERT);
    double ours = 0, reference = 0, check = 0;
    for (auto _ : state) {
        NoView view;
        vesk::AutoSendRun run(view);
        const auto t0 = Clock::now();
        run.StartSendVESK();
        const auto t1 = Clock::now();
        for (const QByteArray& text : docs.texts)
            benchmark::DoNotOptimize(PKCS11SignPKCS7(text, key, pSERT_Password).data());
        const auto t2 = Clock::now();
        for (int i = 0; i < docs.texts.size(); ++i)
            CheckSertNotAfter(key);
        const auto t3 = Clock::now();
        check += seconds(t3 - t2);
        if (run.sent() != docs.texts.size())
            state.SkipWithError("not every document was sent");
        ours += seconds(t1 - t0);
        reference += seconds(t2 - t1);
        state.SetIterationTime(seconds(t1 - t0));
    }
    state.counters["ratio"] = ours / reference;
    state.counters["documents"] = double(docs.texts.size());
    // The token certificate's validity check the run makes before each signature, alone, as a
    // share of the bare signatures: part of what the ratio holds beyond the database and XML work.
    state.counters["check_share"] = check / reference;
}
BENCHMARK(BM_AutoSend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
