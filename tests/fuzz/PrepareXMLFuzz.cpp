// The preparation of a stored register request: the request's bytes as the producing system
// stored them, with the signer rows a document has in the database.

#include "exchange/PrepareXML.h"
#include "exchange/Soap.h"
#include "tests/fuzz/Fuzz.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const RequestValues values{
        QStringLiteral("E1"),
        QStringLiteral("1.2.643.5.1.13.13.12.4.77.1/3"),
        QStringLiteral("vesk-test-001"),
        QStringLiteral("00000000-0000-0000-0000-000000000000"),
        {{QStringLiteral("DOC1"), QStringLiteral("11111111145"), QByteArray("\x30\x82\x01personal-1", 13)},
         {QStringLiteral("DOC2"), std::nullopt, QByteArray(300, '\xA5')},
         {QStringLiteral("DOC3 "), QStringLiteral("22222222256"), QByteArray()}},
    };
    XmlDocument doc = XmlDocument::parse(fuzz::bytes(data, size));
    QString error;
    fuzz::tolerateMessages([&] { error = PrepareRequest(doc.doc(), values); });
    // What is prepared is stored and sent: it must read back as the same kind of document.
    if (doc.documentElement() && error.isEmpty())
        fuzz::require(XmlDocument::parse(doc.toUtf8()).documentElement() != nullptr,
                      "a prepared request reads back");
    return 0;
}
