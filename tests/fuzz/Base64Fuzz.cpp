// The Base64 texts of requests and delivered files.

#include "exchange/Soap.h"
#include "tests/fuzz/Fuzz.h"

#include <QBuffer>

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    fuzz::tolerateMessages([&] { (void)DecodeBase64_UTF8(QString::fromUtf8(input)); });
    fuzz::tolerateMessages([&] { (void)DecodeBase64_UTF8(QString::fromLatin1(input)); });
    // What we encode, with the line breaks producing systems add, decodes to the same bytes.
    QBuffer stream;
    stream.setData(input);
    stream.open(QIODevice::ReadOnly);
    QString encoded = EncodeBase64_Stream(stream);
    for (qsizetype at = 76; at < encoded.size(); at += 78)
        encoded.insert(at, QStringLiteral("\r\n"));
    fuzz::require(DecodeBase64_UTF8(encoded) == input, "encoded bytes decode unchanged");
    return 0;
}
