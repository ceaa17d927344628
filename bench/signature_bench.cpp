// A signature of a 100 KB text as the signing commands make it (signWithCredential: whose
// certificate signs, the signer, the check of what the signer gave back) against OpenSSL's own
// CMS signing and verification of the same text with the same key, alternately in one loop.
// BM_StoreSign signs with a key of store "MY"; BM_TokenSign through the software token, whose
// module is loaded, initialised and finalised for every signature. TrustFolder is set, so the
// chain of the signing certificate is checked too.
//
// ratio: a signature inside a command that has begun ("Подписать все", "Отправить все",
// automatic sending after their first document): the certificate's identity was established
// when the command started, and a store key decoded then. The reference of the store keeps the
// key in memory as well; that of the token reads the key from its file and decodes it, as the
// token does for every signature.
// ratio_first: the first signature of a command, which is the whole of "Подписать": the store
// scanned, the key decoded, the certificate judged, the token certificate's end of validity read;
// against a reference that reads the certificate and the key from their files, as
// `openssl cms -sign -signer -inkey` does.

#include "bench/Paired.h"
#include "bench/Steps.h"
#include "bench/Trust.h"
#include "signature/Crypt.h"
#include "signature/Signer.h"
#include "tools/certs/TestCerts.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <openssl/cms.h>
#include <openssl/pem.h>

namespace {

struct SignBench {
    QTemporaryDir dir;
    testcerts::Issued ca = testcerts::makeCa();
    testcerts::Issued cert;
    QByteArray der;
    QByteArray text;
    std::unique_ptr<bench::TrustedAuthority> trusted;

    SignBench() {
        testcerts::Options o;
        o.subject = {"Иванов", "Иван Иванович",    "Иванов Иван Иванович", "11223344595",
                     "",       "Тестовая больница"};
        cert = testcerts::issue(ca, o);
        const std::string bytes = cert.der();
        der = QByteArray(bytes.data(), qsizetype(bytes.size()));
        // A store with a few neighbours, as on a workstation.
        const std::string store = dir.filePath(QStringLiteral("MY")).toStdString();
        for (int i = 0; i < 3; ++i) {
            testcerts::Options n = o;
            n.subject.surname = "Сосед" + std::to_string(i);
            testcerts::writeToStore(store, "neighbour" + std::to_string(i), testcerts::issue(ca, n));
        }
        testcerts::writeToStore(store, "ivanov", cert);
        const std::string tokens = dir.filePath(QStringLiteral("tokens")).toStdString();
        testcerts::addToToken(testcerts::createToken(tokens, "token1", {}), "ivanov", cert);
        qputenv("VESK_STORE_DIR", QByteArray::fromStdString(store));
        qputenv("VESK_SOFTTOKEN_DIR", QByteArray::fromStdString(tokens));
        qputenv("VESK_PKCS11_MODULE", VESK_SOFTTOKEN_MODULE);
        trusted = std::make_unique<bench::TrustedAuthority>(dir.path(), ca);
        for (int i = 0; text.size() < qsizetype(100) * 1024; ++i)
            text += "<ЭМД><Строка номер=\"" + QByteArray::number(i) + "\">Текст документа</Строка></ЭМД>\n";
        text.truncate(qsizetype(100) * 1024);
    }

    // OpenSSL's CMS signing with the certificate and key read from their files, and verification.
    QByteArray fromFiles() const {
        std::string cer, pem;
        gost::readFile(dir.filePath(QStringLiteral("MY/ivanov.cer")).toStdString(), cer);
        gost::readFile(dir.filePath(QStringLiteral("MY/ivanov.key")).toStdString(), pem);
        const auto* p = reinterpret_cast<const unsigned char*>(cer.data());
        gost::X509Ptr x509(d2i_X509(nullptr, &p, long(cer.size())));
        gost::BioPtr keyBio(BIO_new_mem_buf(pem.data(), int(pem.size())));
        gost::PKeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
        return signAndVerify(x509.get(), key.get());
    }

    // The same with the certificate and key already in memory.
    QByteArray inMemory() const { return signAndVerify(cert.cert.get(), cert.key.get()); }

    QByteArray signAndVerify(X509* x509, EVP_PKEY* key) const {
        gost::BioPtr in(BIO_new_mem_buf(text.constData(), int(text.size())));
        gost::CmsPtr cms(CMS_sign(x509, key, nullptr, in.get(), CMS_DETACHED | CMS_BINARY | CMS_NOATTR));
        gost::BioPtr content(BIO_new_mem_buf(text.constData(), int(text.size())));
        if (CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr,
                       CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1)
            return {};
        unsigned char* out = nullptr;
        const int len = i2d_CMS_ContentInfo(cms.get(), &out);
        QByteArray result(reinterpret_cast<char*>(out), len);
        OPENSSL_free(out);
        return result;
    }
};

// A command's signature of the text with the credential (a store certificate or a key number).
QByteArray signedByCommand(const SignBench& b, const QByteArray& credential) {
    QString pin = QString::fromStdString(testcerts::TokenSetup{}.pin);
    return vesk::signWithCredential(b.text, {credential, QStringLiteral("11223344595")}, pin,
                                    QStringLiteral("1"));
}

// Each round is a command of two signatures: its first, then one inside the command begun.
void compare(benchmark::State& state, bool token) {
    SignBench b;
    const QByteArray credential = token ? QByteArray::fromStdString(b.cert.tokenSerial()) : b.der;
    auto ours = [&] {
        if (signedByCommand(b, credential).isEmpty())
            state.SkipWithError("nothing signed");
    };
    auto reference = [&] {
        // A token reads its key for every signature; the command keeps a store key in memory.
        if ((token ? b.fromFiles() : b.inMemory()).isEmpty())
            state.SkipWithError("a reference signature does not verify");
    };
    auto fromFiles = [&] {
        if (b.fromFiles().isEmpty())
            state.SkipWithError("a reference signature does not verify");
    };
    bench::Pairs inCommand, firsts;
    bench::StepCounters steps;
    {
        const vesk::SigningCommand command;
        bench::Pairs::warm(ours, fromFiles);
        bench::Pairs::warm(ours, reference);
    }
    for (auto _ : state) {
        const vesk::SigningCommand command;
        firsts.run(ours, fromFiles);
        steps.count([&] { inCommand.run(ours, reference); });
        state.SetIterationTime(inCommand.lastOurs());
    }
    inCommand.report(state);
    firsts.report(state, "ratio_first", false);
    state.counters["first_ms"] = firsts.oursMedian() * 1000;
    steps.report(state, double(inCommand.size()), bench::sum(inCommand.ours()));
}

void BM_StoreSign(benchmark::State& state) {
    compare(state, false);
}

void BM_TokenSign(benchmark::State& state) {
    compare(state, true);
}

} // namespace

BENCHMARK(BM_StoreSign)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_TokenSign)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
