#pragma once

// The store signer: detached GOST CMS signatures with a certificate of the personal store "MY",
// their verification, a certificate's display parameters and the error texts of failed calls.
//
// Store "MY" is a per-user folder (VESK_STORE_DIR, else ~/.local/share/VESK/MY) of certificates
// <name>.cer (DER or PEM) and their private keys <name>.key (PEM, PKCS #8). A certificate is
// found by issuer and serial number and must be the very certificate asked for; its key is the
// .key file of the same base name, which is read only as ssh reads its keys (PrivateFiles.h).

#include "signature/GostCrypto.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <limits>
#include <memory>
#include <vector>

// An opened store: its folder and certificate files.
struct CertStore {
    QString folder;
    QStringList certificateFiles;
};
// A certificate found in the store, with where its private key is kept.
struct CertContext {
    gost::X509Ptr x509;
    QString keyFile;
};
using CertStorePtr = std::unique_ptr<CertStore>;
using CertContextPtr = std::unique_ptr<CertContext>;
// The opened private key: what the provider handle is on Windows.
using ProviderPtr = gost::PKeyPtr;

// The folder of store "MY".
QString StoreFolder();

// Signs the bytes of sText with the store certificate sSertText (DER). sSertOwner is taken by
// value and not passed back. Never returns an empty signature.
QByteArray SignPKCS7(const QByteArray& sText, const QByteArray& sSertText, QString sSertOwner = {});

// True when sSign is a valid detached signature of sText; false when the content does not match.
bool VerifyPKCS7(const QByteArray& sText, const QByteArray& sSign);

// The certificates of the signers when sSign is a valid detached signature of sText, checked by
// the verifier of VerifyPKCS7; none when the content does not match. Raises as VerifyPKCS7 does
// for a signature it cannot read.
std::vector<gost::X509Ptr> VerifyPKCS7Signers(const QByteArray& sText, const QByteArray& sSign);

// Why the certificate of a signer of sSign does not chain up to the certification authority
// sCaText (DER or PEM) at the current time; empty when every signer's certificate does.
QString CheckSignerChain(const QByteArray& sSign, const QByteArray& sCaText);

// Every certificate of a DER file, or of each PEM block of a PEM file; none when nothing decodes.
std::vector<gost::X509Ptr> ReadCertificates(const QByteArray& bytes);

// The moments (seconds since the epoch) between which something judged about certificates
// holds, both ends included: the validity periods of the certificates it depends on, overlapped.
struct ValidityPeriod {
    qint64 from = std::numeric_limits<qint64>::min();
    qint64 until = std::numeric_limits<qint64>::max();

    bool contains(const QDateTime& moment) const;
    // Narrowed to the validity of `cert`; to none when its dates do not read.
    void narrowTo(X509* cert);
};

// Why `cert` does not chain up to one of the anchors at the current time, through the
// certificates of `untrusted` (may be null); empty when it does. Each anchor is trusted as it
// stands, a root or an intermediate authority alike. When it does, `chain` (may be null) is
// narrowed to the validity of every certificate of the chain found.
QString CertificateChainFailure(X509* cert, const std::vector<gost::X509Ptr>& anchors,
                                STACK_OF(X509) * untrusted, ValidityPeriod* chain = nullptr);

// While one lives, each private key of store "MY" is read and decoded once and then taken from
// memory, and so is the store's certificate found for a certificate value: decoding a GOST key
// costs about as much as a signature, and a batch signs many documents with one key. The
// validity period and the key file's permissions are still checked for every signature.
// Nestable.
class RememberStoreKey {
public:
    RememberStoreKey();
    ~RememberStoreKey();
    RememberStoreKey(const RememberStoreKey&) = delete;
    RememberStoreKey& operator=(const RememberStoreKey&) = delete;
};

// How many times a private key of store "MY" has been read from its file and decoded in this
// process; lets tests and benchmarks see what a batch costs.
int StoreKeyReads();

// Owner ("SN G", else CN), serial number text and validity. The bounds are UTC date-times (the
// time zone says so); show them with toLocalTime(). sl, when given, receives the subject, one
// NAME=value a line.
void GetSertParams(const QByteArray& sSertText, QString& sSertOwner, QString& sSerialNum, QDateTime& dBefore,
                   QDateTime& dAfter, QStringList* sl = nullptr);

QString GetCertificateSerialNumber(const QByteArray& sSertText);

// Opens the store, finds the certificate, checks its validity now and opens its private key.
void OpenStoreAndCertificateContext(const QByteArray& sSertText, QString& sSertOwner, CertStorePtr& store,
                                    ProviderPtr& hProv, CertContextPtr& cert);

QByteArray SignPKCS7OnProv(const QByteArray& sText, const QByteArray& sSertText, ProviderPtr& hProv,
                           CertContextPtr& cert);

void SignDestroyProv(ProviderPtr& hProv, CertContextPtr& cert);

// A certificate decoded from its bytes, or null when they do not decode. Raises for an empty value.
gost::X509Ptr SignCreateCertificateContext(const QByteArray& sSertText);

// Serial number bytes, least significant first, as text: most significant first, in groups of
// four digits counted from the least significant end (05 0403 0201).
QString ByteArrayToStr(const uchar* pbData, int cbData);

// ExtraMessage + "! (0xCODE)" CR LF + the reasons + "." for the last failed call: OpenSSL's whole
// error queue (drained; CODE is its last entry), else the system's text for errno. Raised, or shown
// in an error box when bRaise is false; logic raises, so that one failure shows one message.
void RaiseLastOSErrorIT(const QString& ExtraMessage, bool bRaise);
