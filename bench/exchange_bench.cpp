// Request preparation and the CRC-32 of signatures, each against the bare library doing the
// same job, alternately in one loop (Paired.h).

#include "bench/BenchDb.h"
#include "bench/Paired.h"
#include "core/DM1.h"
#include "exchange/PrepareXML.h"
#include "exchange/Soap.h"
#include "exchange/crc32.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <memory>
#include <zlib.h>

namespace {

QByteArray randomBytes(qsizetype n) {
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator gen(7);
    // A fixed seed gives the same bytes on every run; n / 4 words are filled, e.g. 750 words for
    // 3000 bytes.
    gen.fillRange(reinterpret_cast<quint32*>(bytes.data()), n / 4);
    return bytes;
}

// A request of about 5 MB (the document as Base64) with three personal signatures.
QByteArray largeRequest() {
    QByteArray xml = bench::sourceFile("tests/exchange/request.xml");
    const QByteArray third = "<emdr:personalSignature><emdr:signer><emdr:localId>DOC3</emdr:localId>"
                             "<emdr:snils>33333333367</emdr:snils></emdr:signer><emdr:signature/>"
                             "</emdr:personalSignature>\n      <emdr:document>";
    // Inserting before <emdr:document> adds DOC3, matching the third SIGNS row that Database
    // stores.
    xml.replace("<emdr:document>", third);
    // 3750 × 1024 = 3,840,000 random bytes become 5,120,000 Base64 characters, the "about 5 MB".
    xml.replace("<![CDATA[<ClinicalDocument/>]]>", randomBytes(qsizetype(3750) * 1024).toBase64());
    return xml;
}

// A database with the document and its three signatures, attached through a data module.
struct Database : bench::DataModule {
    std::unique_ptr<fb::Query> emd;

    Database() {
        exec("insert into EMD (ID, LOCALUID, KIND, ORGANIZATION, DOCUMENTNUMBER, CREATIONDATE, DESCRIPTION, "
             "XML, TEXT) values ('E1', 'E1', '1', 'ORG1', 'N1', current_timestamp, 'D', '<x/>', 't')");
        const char* signers[][2] = {
            {"DOC1", "11111111145"}, {"DOC2", "22222222256"}, {"DOC3", "33333333367"}};
        for (const auto& s : signers)
            exec("insert into SIGNS (EMDID, SIGNER_ID, SIGNER_SS, TS_SIGN, TEXT) values ('E1', :ID, :SS, "
                 "current_timestamp, :TEXT)",
                 {{"ID", s[0]}, {"SS", s[1]}, {"TEXT", randomBytes(3000)}});
        // Committed before the query opens, so the query reads E1; CurrentDocument reads the open
        // row of `emd`.
        dm->Transaction.commitRetaining();
        emd = std::make_unique<fb::Query>(dm->Database, dm->Transaction);
        emd->setSql(QStringLiteral("select ID, DOCUMENTNUMBER, ORGANIZATION, KIND from EMD where ID = 'E1'"));
        emd->open();
    }
    ~Database() { emd.reset(); }
};

// The reference: libxml2 alone reading and writing the same request.
QByteArray parseAndSerialise(const QByteArray& request) {
    xmlDocPtr doc = xmlReadMemory(request.constData(), int(request.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_HUGE);
    QByteArray out;
    xmlSaveCtxtPtr ctx = xmlSaveToIO(
        [](void* context, const char* buffer, int len) {
            static_cast<QByteArray*>(context)->append(buffer, len);
            // Returning `len` tells libxml2 every byte was taken.
            return len;
        },
        nullptr, &out, "UTF-8", XML_SAVE_AS_XML);
    xmlSaveDoc(ctx, doc);
    // Closing flushes the last buffered output into `out`, so it must precede the return.
    xmlSaveClose(ctx);
    xmlFreeDoc(doc);
    return out;
}

void BM_PrepareXML(benchmark::State& state) {
    Database db;
    const QByteArray request = largeRequest();
    // Read from the database once, outside the timed pairs.
    const vesk::Document document = vesk::CurrentDocument(*db.emd);
    auto ours = [&] {
        vesk::XmlDocument doc = vesk::XmlDocument::parse(request);
        // A non-empty result marks failure; SkipWithError does not stop the lambda, so serialising
        // still runs.
        if (!PrepareXML(document, doc.doc()).isEmpty())
            state.SkipWithError("preparation failed");
        benchmark::DoNotOptimize(doc.toUtf8().data());
    };
    auto reference = [&] { benchmark::DoNotOptimize(parseAndSerialise(request).data()); };
    bench::Pairs pairs;
    bench::Pairs::warm(ours, reference);
    for (auto _ : state) {
        pairs.run(ours, reference);
        state.SetIterationTime(pairs.lastOurs());
    }
    pairs.report(state);
    state.counters["MB"] = double(request.size()) / (1024 * 1024);
}
BENCHMARK(BM_PrepareXML)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_Crc32(benchmark::State& state) {
    QByteArray bytes = randomBytes(qsizetype(64) * 1024 * 1024);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    uint32_t crc = 0;
    uLong plain = 0;
    // Ours reads through the QBuffer stream, the reference from memory; both start at 0, so equal
    // inputs must give equal CRCs.
    auto ours = [&] { crc = Crc32NextStream(buffer, 0, bytes.size(), 0); };
    auto reference = [&] {
        // 64 MB is 67,108,864 bytes, within uInt, so the whole buffer goes in one call.
        plain = crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    };
    bench::Pairs pairs;
    bench::Pairs::warm(ours, reference);
    for (auto _ : state) {
        pairs.run(ours, reference);
        // Checked after every pair, not only once.
        if (crc != plain)
            state.SkipWithError("CRC differs from zlib");
        state.SetIterationTime(pairs.lastOurs());
    }
    pairs.report(state);
}
BENCHMARK(BM_Crc32)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
