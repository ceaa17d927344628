// The signers against a bare OpenSSL CMS signing of the same 100 KB text with the same key.
// BM_StoreSign: one store signature (store scan, certificate, key file, CMS) per iteration.
// BM_TokenSign: one token signature through the software token, including the per-call load,
// initialise and finalise of the module.
//
// The reference reads the certificate and the PEM key from their files and signs, as
// `openssl cms -sign -signer -inkey` does: decoding a GOST private key costs about as much as the
// signature itself (the engine derives the public key), so a reference that kept the key in
// memory would measure a different task. That one is still reported as ratio_key_in_memory.

#include "core/DM1.h"
#include "core/LoginState.h"
#include "signature/Crypt.h"
#include "signature/pkcs11.h"
#include "tools/certs/TestCerts.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <openssl/cms.h>
#include <openssl/pem.h>

namespace {

struct SignBench {
    QTemporaryDir dir;
    testcerts::Issued cert;
    QByteArray der;
    QByteArray text;

    SignBench() {
        testcerts::Issued ca = testcerts::makeCa();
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
        for (int i = 0; text.size() < qsizetype(100) * 1024; ++i)
            text += "<ЭМД><Строка номер=\"" + QByteArray::number(i) + "\">Текст документа</Строка></ЭМД>\n";
        text.truncate(qsizetype(100) * 1024);
    }

    // The reference: OpenSSL's CMS signing with the certificate and key read from their files.
    QByteArray bare() const {
        std::string cer, pem;
        gost::readFile(dir.filePath(QStringLiteral("MY/ivanov.cer")).toStdString(), cer);
        gost::readFile(dir.filePath(QStringLiteral("MY/ivanov.key")).toStdString(), pem);
        const auto* p = reinterpret_cast<const unsigned char*>(cer.data());
        gost::X509Ptr x509(d2i_X509(nullptr, &p, long(cer.size())));
        gost::BioPtr keyBio(BIO_new_mem_buf(pem.data(), int(pem.size())));
        gost::PKeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
        return sign(x509.get(), key.get());
    }

    QByteArray bareKeyInMemory() const { return sign(cert.cert.get(), cert.key.get()); }

    QByteArray sign(X509* x509, EVP_PKEY* key) const {
        gost::BioPtr in(BIO_new_mem_buf(text.constData(), int(text.size())));
        gost::CmsPtr cms(CMS_sign(x509, key, nullptr, in.get(), CMS_DETACHED | CMS_BINARY | CMS_NOATTR));
        unsigned char* out = nullptr;
        const int len = i2d_CMS_ContentInfo(cms.get(), &out);
        QByteArray result(reinterpret_cast<char*>(out), len);
        OPENSSL_free(out);
        return result;
    }

    static SignBench& get() {
        static SignBench bench;
        return bench;
    }
};

using Clock = std::chrono::steady_clock;

// Runs ours and the reference alternately; reports ours / reference as "ratio".
template <typename Ours> void compare(benchmark::State& state, Ours ours) {
    SignBench& b = SignBench::get();
    Clock::duration oursTime{}, referenceTime{}, inMemoryTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(ours(b));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(b.bare());
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(b.bareKeyInMemory());
        auto t3 = Clock::now();
        oursTime += t1 - t0;
        referenceTime += t2 - t1;
        inMemoryTime += t3 - t2;
    }
    auto ms = [&](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / double(state.iterations());
    };
    state.counters["ours_ms"] = ms(oursTime);
    state.counters["reference_ms"] = ms(referenceTime);
    state.counters["ratio"] = double(oursTime.count()) / double(referenceTime.count());
    state.counters["ratio_key_in_memory"] = double(oursTime.count()) / double(inMemoryTime.count());
}

void BM_StoreSign(benchmark::State& state) {
    compare(state, [](SignBench& b) { return SignPKCS7(b.text, b.der); });
}

void BM_TokenSign(benchmark::State& state) {
    compare(state, [](SignBench& b) {
        vesk::login().pSERT_Password = QStringLiteral("12345678");
        return PKCS11SignPKCS7(b.text, QString::fromStdString(b.cert.tokenSerial()),
                               vesk::login().pSERT_Password);
    });
}

} // namespace

BENCHMARK(BM_StoreSign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenSign)->Unit(benchmark::kMillisecond);
