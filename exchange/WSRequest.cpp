#include "exchange/WSRequest.h"

#include "core/Errors.h"

#include <curl/curl.h>
#include <memory>

namespace {

// A node that does not answer must not hang the program for long.
constexpr long ConnectTimeoutSeconds = 30;
constexpr long TotalTimeoutSeconds = 120;

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Answer {
    QByteArray body;
    bool tooLong = false;
};

// Refusing the bytes makes the library stop reading: an endless answer cannot fill the memory.
size_t appendBody(char* data, size_t size, size_t count, void* answer) {
    auto* a = static_cast<Answer*>(answer);
    if (a->body.size() + qsizetype(size * count) > MaxAnswerBytes) {
        a->tooLong = true;
        return 0;
    }
    const size_t bytes = size * count;
    a->body.append(data, qsizetype(bytes));
    return bytes;
}

[[noreturn]] void transportError(const QString& url, const QString& text) {
    vesk::raise(QStringLiteral("Ошибка обмена данными с веб-сервисом %1:\r\n%2").arg(url, text));
}

} // namespace

QByteArray WSRequest(const QString& url, const QString& action, const QByteArray& request) {
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl)
        transportError(url, QStringLiteral("не удалось создать HTTP-клиент"));
    const QByteArray contentType =
        "Content-Type: application/soap+xml; charset=utf-8;action=\"" + action.toUtf8() + '"';
    std::unique_ptr<curl_slist, CurlFree> headers(curl_slist_append(nullptr, contentType.constData()));
    // Sent at once: some SOAP servers never answer "100 Continue".
    curl_slist_append(headers.get(), "Expect:");
    const QByteArray address = url.toUtf8();
    Answer answer;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    // The address comes from the database: only web addresses, never local files or other schemes.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.size()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "SOAP 1.2");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, TotalTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxAnswerBytes));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(c);
    if (answer.tooLong || rc == CURLE_FILESIZE_EXCEEDED)
        transportError(url,
                       QStringLiteral("ответ длиннее %1 МБ").arg(MaxAnswerBytes / (qsizetype(1024) * 1024)));
    if (rc != CURLE_OK)
        transportError(url, QString::fromUtf8(error[0] ? error : curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The SOAP 1.2 binding answers faults with 400 or 500; their body is the fault to read.
    if ((status < 200 || status > 299) && status != 400 && status != 500)
        transportError(url, QStringLiteral("HTTP %1").arg(status));
    return answer.body;
}
