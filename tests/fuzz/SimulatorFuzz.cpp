// The sending-service simulator's checks of a posted request, as the register makes them on
// receipt.

#include "tests/fuzz/Fuzz.h"
#include "tools/simulator/Gost.h"
#include "tools/simulator/Register.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initializer loads the GOST engine once per process, before the first request is
    // checked.
    static const bool engine = [] {
        simulator::loadGostEngine();
        return true;
    }();
    (void)engine;
    const QByteArray request = vesk::fuzz::bytes(data, size);
    // Each input is checked as a request against one fixed document and the value "E1".
    const QList<simulator::Failure> failures =
        simulator::checkRequest(request, QByteArray("<ClinicalDocument/>"), QStringLiteral("E1"));
    for (const simulator::Failure& f : failures)
        vesk::fuzz::require(!f.code.isEmpty() && !f.message.isEmpty(),
                            "every failure has a code and a message");
    (void)simulator::readFacts(request);
    return 0;
}
