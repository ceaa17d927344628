#pragma once

// The signing benchmarks judge certificates as a workstation with TrustFolder set judges them:
// the authority's certificate in a folder of its own, named by the run's configuration file, so
// that the chain of every signing certificate is checked as well.

#include "core/Config.h"
#include "tools/certs/TestCerts.h"

#include <QDir>
#include <QString>

namespace bench {

// While one lives, the configuration file is `folder`/vesk.ini and its TrustFolder
// `folder`/trust, holding the authority `ca`.
class TrustedAuthority {
public:
    TrustedAuthority(const QString& folder, const testcerts::Issued& ca) {
        const QString trust = folder + QStringLiteral("/trust");
        QDir().mkpath(trust);
        testcerts::writeFile((trust + QStringLiteral("/ca.pem")).toStdString(), ca.pem());
        vesk::setProgramPath(folder + QStringLiteral("/vesk"));
        WriteRegIni(QStringLiteral("MAIN"), QStringLiteral("TrustFolder"), trust);
    }
    ~TrustedAuthority() { vesk::setProgramPath({}); }
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;
};

} // namespace bench
