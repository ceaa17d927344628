#pragma once

// Test certificates with real GOST R 34.10-2012 keys: a certification authority, employees,
// the organisation, expired and not yet valid ones; written into stores and software tokens.

#include "signature/GostCrypto.h"

#include <ctime>
#include <string>

namespace testcerts {

struct Subject {
    std::string surname, givenName, commonName, snils, ogrn, organization;
};

struct Issued {
    gost::X509Ptr cert;
    gost::PKeyPtr key;
    std::string der() const;
    std::string pem() const;
    std::string keyPem() const;
    // The serial number as the token writes it: lower-case hex bytes joined by colons.
    std::string tokenSerial() const;
};

struct Options {
    Subject subject;
    std::string serialHex;     // empty: a random 16-byte serial
    std::time_t notBefore = 0; // 0: one day ago
    std::time_t notAfter = 0;  // 0: a year from now
};

Issued makeCa(const std::string& commonName = "Тестовый УЦ ВЕСК");
Issued issue(const Issued& ca, const Options& options);

// A store folder entry <name>.cer (DER, or PEM when asked) and, unless left out, <name>.key
// (mode 0600).
void writeToStore(const std::string& dir, const std::string& name, const Issued& issued, bool withKey = true,
                  bool pem = false);

struct TokenSetup {
    std::string label = "Rutoken ECP";
    std::string pin = "12345678";
    int retries = 10;
    bool gost2012 = true; // false: a token of an old firmware without the 2012 digest mechanism
    std::string serial = "0000000000000001";
};

// A software token: the folder <tokensDir>/<folder> with its settings file.
std::string createToken(const std::string& tokensDir, const std::string& folder, const TokenSetup& setup);
// Puts a certificate and (unless left out) its private key on a software token.
void addToToken(const std::string& tokenFolder, const std::string& name, const Issued& issued,
                bool withKey = true);

// Writes a whole file; throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const std::string& bytes);
// Writes a private key file that only its owner may read and write (mode 0600 from the start).
void writeKeyFile(const std::string& path, const std::string& bytes);

} // namespace testcerts
