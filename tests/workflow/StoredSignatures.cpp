/*
 * Checks every signature the database holds against the test authority. CmsVerifier wraps an
 * OpenSSL certificate store loaded with the authority's certificate and counts its calls.
 * expectStoredSignaturesVerify first reads every SIGNS row into a map by document and signer. It
 * then walks the EMD rows, verifying each row's signature over the document's TEXT, comparing the
 * request XML's personalSignature copies and checksums with those rows, and verifying the
 * organisation's signature once TS_MO_SIGN is set. One verifier is passed through the whole walk,
 * so its checked and byCommand counts cover every call.
 */
#include "tests/workflow/StoredSignatures.h"

#include "exchange/Soap.h"
#include "signature/GostCrypto.h"
#include "tests/workflow/OutsideParties.h"

#include <QFile>
#include <QMap>
#include <gtest/gtest.h>
#include <zlib.h>

namespace vesk::test {

namespace {

// Gives the CRC-32 as an unsigned decimal string. crc32(0L, Z_NULL, 0) supplies zlib's starting
// value, so empty input gives "0".
QString crcText(const QByteArray& bytes) {
    return QString::number(quint32(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()))));
}

// Reads the base64 text of the signature's "data" child and decodes it; toLatin1 is enough because
// base64 uses only ASCII.
QByteArray dataOf(xmlNodePtr signature) {
    return QByteArray::fromBase64(vesk::nodeText(SelectNode(signature, QStringLiteral("data"))).toLatin1());
}

} // namespace

CmsVerifier::CmsVerifier(const QString& caFile) {
    gost::loadEngine();
    store_ = X509_STORE_new();
    // With X509_PURPOSE_ANY, the chain check accepts signer certificates whatever purposes they
    // declare.
    X509_STORE_set_purpose(store_, X509_PURPOSE_ANY);
    QFile f(caFile);
    // If the file is missing or unreadable, bytes stay empty. A null certificate is reported as a
    // failure rather than aborting, and the store is left with no authority for chains to end at.
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    const gost::X509Ptr ca = gost::readCertificate(std::string_view(bytes.constData(), size_t(bytes.size())));
    EXPECT_TRUE(ca) << "no authority in " << caFile.toStdString();
    // X509_STORE_add_cert takes its own reference, so ca may be released when it goes out of
    // scope.
    if (ca)
        X509_STORE_add_cert(store_, ca.get());
}

CmsVerifier::~CmsVerifier() {
    X509_STORE_free(store_);
}

// Parses the DER CMS and accepts it only if it is detached. It then verifies it over content with
// CMS_BINARY, so no line-ending translation alters the signed bytes.
bool CmsVerifier::verifies(const QByteArray& der, const QByteArray& content) {
    gost::BioPtr in(BIO_new_mem_buf(der.constData(), int(der.size())));
    gost::CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
    gost::BioPtr data(BIO_new_mem_buf(content.constData(), int(content.size())));
    const bool ok = cms && CMS_is_detached(cms.get()) &&
                    CMS_verify(cms.get(), nullptr, store_, data.get(), nullptr, CMS_BINARY) == 1;
    // Clears OpenSSL's error queue so a refused signature leaves nothing behind for later OpenSSL
    // calls.
    ERR_clear_error();
    // Every five hundredth, and the first, also by a verifier of another hand.
    if (ok && checked % 500 == 0) {
        ++byCommand;
        EXPECT_TRUE(verifiedByOpenssl(der, content));
    }
    ++checked;
    return ok;
}

void expectStoredSignaturesVerify(fb::Database& db, fb::Transaction& tra, CmsVerifier& verifier) {
    fb::Query s(db, tra);
    s.setSql(QStringLiteral("select EMDID, SIGNER_ID, TS_SIGN, TEXT from SIGNS\norder by EMDID, SIGNER_ID"));
    s.open();
    QMap<QString, QMap<QString, QByteArray>> rows;
    for (int row = 0; row < s.recordCount(); ++row) {
        const QString id = s.at(row, "EMDID").asString();
        const QByteArray signature = s.at(row, "TEXT").asBytes();
        // A signature time without a signature, or a signature without a time, is a failure.
        EXPECT_EQ(s.at(row, "TS_SIGN").isNull(), signature.isEmpty()) << id.toStdString();
        // Keyed by SIGNER_ID. QMap keeps keys sorted, so first() is the lowest signer id, and a
        // repeated signer id keeps only its last row.
        rows[id][s.at(row, "SIGNER_ID").asString()] = signature;
    }
    fb::Query q(db, tra);
    q.setSql(QStringLiteral("select ID, TEXT, XML, TS_PERS_SIGN, TS_MO_SIGN from EMD\norder by ID"));
    q.open();
    for (int row = 0; row < q.recordCount(); ++row) {
        const QString id = q.at(row, "ID").asString();
        SCOPED_TRACE(id.toStdString());
        const QByteArray text = q.at(row, "TEXT").asBytes();
        // Only on the first document: a signature must fail over the text with one extra space
        // appended, showing that the verifier can refuse.
        if (row == 0 && !rows.value(id).isEmpty() && !rows.value(id).first().isEmpty()) {
            EXPECT_FALSE(verifier.verifies(rows.value(id).first(), text + " "))
                << "the check refuses nothing";
        }
        for (const QByteArray& signature : rows.value(id))
            if (!signature.isEmpty() && !verifier.verifies(signature, text))
                ADD_FAILURE() << "an employee's signature does not verify";
        const bool completed = !q.at(row, "TS_PERS_SIGN").isNull(),
                   orgSigned = !q.at(row, "TS_MO_SIGN").isNull();
        // Only a completed or organisation-signed request carries signature copies in its XML.
        if (!completed && !orgSigned)
            continue;
        const vesk::XmlDocument doc = vesk::XmlDocument::parse(q.at(row, "XML").asBytes());
        xmlNodePtr rdr = SelectNode(CheckFaultAndGetBody(doc.documentElement()), "registerDocumentRequest");
        // ASSERT_TRUE returns from this function, so the remaining documents are not checked after
        // a failure here.
        ASSERT_TRUE(rdr);
        int personal = 0;
        for (xmlNodePtr c = rdr->children; c; c = c->next) {
            if (!vesk::hasLocalName(c, "personalSignature"))
                continue;
            ++personal;
            const QString signer = vesk::nodeText(SelectNode(SelectNode(c, "signer"), "localId"));
            xmlNodePtr value = SelectNode(c, "signature");
            const QByteArray data = dataOf(value);
            // The copy is matched by the signer's localId. An unknown localId compares against an
            // empty array.
            EXPECT_EQ(data, rows.value(id).value(signer)) << "the request's copy of " << signer.toStdString();
            EXPECT_EQ(vesk::nodeText(SelectNode(value, "checksum")), crcText(data));
        }
        // The request must hold exactly one personalSignature per SIGNS row of the document.
        EXPECT_EQ(personal, rows.value(id).size());
        xmlNodePtr org = SelectNode(rdr, "orgSignature");
        const QByteArray data = org ? dataOf(org) : QByteArray();
        // Organisation signature data must be present exactly when TS_MO_SIGN is set; a missing
        // orgSignature element counts as empty.
        EXPECT_EQ(orgSigned, !data.isEmpty());
        if (orgSigned) {
            EXPECT_TRUE(verifier.verifies(data, text)) << "the organisation's signature";
            EXPECT_EQ(vesk::nodeText(SelectNode(org, "checksum")), crcText(data));
        }
    }
}

} // namespace vesk::test
