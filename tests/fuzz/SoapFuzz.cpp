// The SOAP answers of the register and the regional node: the envelope and its Fault, the
// synchronous answer behind "Ошибка последней отправки", and the delivery of a linked
// document's file.

#include "exchange/Soap.h"
#include "tests/fuzz/Fuzz.h"
#include "workspace/Notice.h"
#include "workspace/SendCommands.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const XmlDocument doc = XmlDocument::parse(input);
    fuzz::tolerateMessages([&] {
        xmlNodePtr body = CheckFaultAndGetBody(doc.documentElement());
        fuzz::require(body != nullptr, "a Body is found or raised");
        for (xmlNodePtr c = body->children; c; c = c->next)
            (void)nodeText(c);
    });
    // A parsed message is written back unchanged in its meaning (stored answers are rewritten).
    if (doc.documentElement())
        fuzz::require(XmlDocument::parse(doc.toUtf8()).documentElement() != nullptr, "a message reads back");
    fuzz::require(!LastSendErrorText(input).isEmpty(), "the last sending error is told");
    fuzz::tolerateMessages([&] { (void)DecodeBase64_UTF8(ws::LinkedFileData(input)); });
    return 0;
}
