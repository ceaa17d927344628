/*
 * Keeps one set of test certificates for the whole run and turns any issued certificate into byte
 * arrays.
 */
#include "tests/common/TestPki.h"

namespace vesk::test {

const Pki& Pki::get() {
    // The lambda fills a function-local static, so the CA and the three certificates it issues are
    // made only on the first call, and the language runs that initialisation once even when
    // threads call at the same time.
    static const Pki pki = [] {
        Pki p;
        p.ca = testcerts::makeCa();
        p.doctor = testcerts::issue(
            p.ca, {{"Иванов", "Иван Иванович", "Иванов Иван", "11111111145", "", "Больница"}});
        p.nurse =
            testcerts::issue(p.ca, {{"Петрова", "Мария", "Петрова Мария", "22222222256", "", "Больница"}});
        p.organisation = testcerts::issue(p.ca, {{"", "", "Больница", "", "1027700132195", "Больница"}});
        return p;
    }();
    return pki;
}

QByteArray der(const testcerts::Issued& issued) {
    return QByteArray::fromStdString(issued.der());
}

QByteArray keyNumber(const testcerts::Issued& issued) {
    return QByteArray::fromStdString(issued.tokenSerial());
}

} // namespace vesk::test
