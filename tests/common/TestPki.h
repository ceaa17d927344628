#pragma once

// The test certificates of a run: a CA with a doctor, a nurse and the organisation, made once
// per process because GOST key generation takes a moment.

#include "tools/certs/TestCerts.h"

#include <QByteArray>

namespace vesk::test {

struct Pki {
    testcerts::Issued ca, doctor, nurse, organisation;
    static const Pki& get();
};

// A certificate as the database keeps it for a store key, and its key number for a token key.
QByteArray der(const testcerts::Issued& issued);
QByteArray keyNumber(const testcerts::Issued& issued);

} // namespace vesk::test
