#pragma once

#include <QByteArray>
#include <QString>

namespace simulator {

// The outcome of checking one detached signature the way the register does.
enum class SignatureCheck {
    Valid,
    NotCms,      // the bytes are not a CMS SignedData
    NotDetached, // the signature carries the content inside
    NotGost,     // digest or key outside GOST R 34.11/34.10-2012
    Mismatch,    // the signature does not match the content
};

// Loads the GOST engine into this process; throws std::runtime_error when it is missing.
void loadGostEngine();

// Checks a DER CMS SignedData against the content it was made over. The signer's certificate is
// taken from the signature and is not chained to a trusted root: the register's trust list is
// not part of the simulation.
SignatureCheck checkDetachedSignature(const QByteArray& der, const QByteArray& content);

// The last OpenSSL errors as one line (empties the error queue).
QString opensslErrors();

} // namespace simulator
