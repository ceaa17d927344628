#include "exchange/WSRequest.h"

#include "core/Dialogs.h"
#include "core/Errors.h"

#include <curl/curl.h>
#include <memory>

namespace {

// A node that does not answer must not hang the program for long; the user may give up sooner.
constexpr long ConnectTimeoutSeconds = 10;
constexpr long TotalTimeoutSeconds = 120;
// How long one turn of the transfer waits for the network before the windows are served again.
constexpr int TurnMs = 20;

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
// CURLM and CURL are the same type to the compiler.
struct MultiFree {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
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

// One transfer on a handle of its own, run in short turns between which the windows are served
// and the user may cancel; the handle leaves the transfer on every way out.
class Transfer {
public:
    Transfer(CURL* easy, const QString& url) : easy_(easy), url_(url), multi_(curl_multi_init()) {
        if (!multi_ || curl_multi_add_handle(multi_.get(), easy_) != CURLM_OK)
            transportError(url_, QStringLiteral("не удалось создать HTTP-клиент"));
        added_ = true;
    }
    ~Transfer() {
        if (added_)
            curl_multi_remove_handle(multi_.get(), easy_);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // The transfer's result; a cancelled wait is raised.
    CURLcode run() {
        vesk::CancellableWait wait(QStringLiteral("Обмен данными с веб-сервисом\n") + url_);
        for (;;) {
            int running = 0;
            if (const CURLMcode mc = curl_multi_perform(multi_.get(), &running); mc != CURLM_OK)
                transportError(url_, QString::fromUtf8(curl_multi_strerror(mc)));
            if (running == 0)
                return result();
            if (!wait.goesOn())
                transportError(url_, QStringLiteral("обмен прерван пользователем"));
            curl_multi_poll(multi_.get(), nullptr, 0, TurnMs, nullptr);
        }
    }

private:
    CURLcode result() {
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_.get(), &left))
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy_)
                return m->data.result;
        return CURLE_RECV_ERROR;
    }

    CURL* easy_;
    QString url_;
    std::unique_ptr<CURLM, MultiFree> multi_;
    bool added_ = false;
};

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
    const CURLcode rc = Transfer(c, url).run();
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
