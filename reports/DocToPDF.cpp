#include "reports/DocToPDF.h"

#include "core/Errors.h"
#include "workspace/Viewer.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

namespace vesk {

namespace {

const QString failure = QStringLiteral("Ошибка HTML-движка при преобразовании файла!\r\n");
constexpr int timeoutMs = 60000;

// Runs the loop until `done` is set or the time is up; false on timeout.
bool wait(QEventLoop& loop, const bool& done) {
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (!done)
        loop.exec();
    return done;
}

} // namespace

void DocToPDF(const QString& sDocFile, const QString& sPDFFile) {
    if (!QFileInfo(sDocFile).isFile())
        raise(failure + QStringLiteral("Файл \"%1\" не найден").arg(sDocFile));
    QWebEnginePage page;
    QEventLoop loop;
    bool loaded = false, ok = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool success) {
        loaded = true;
        ok = success;
        loop.quit();
    });
    page.load(QUrl::fromLocalFile(QFileInfo(sDocFile).absoluteFilePath()));
    if (!wait(loop, loaded))
        raise(failure + QStringLiteral("Истекло время ожидания загрузки документа"));
    if (!ok)
        raise(failure + QStringLiteral("Не удалось загрузить документ \"%1\"").arg(sDocFile));
    QByteArray pdf;
    bool printed = false;
    page.printToPdf(
        [&](const QByteArray& data) {
            pdf = data;
            printed = true;
            loop.quit();
        },
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15)));
    if (!wait(loop, printed))
        raise(failure + QStringLiteral("Истекло время ожидания печати в PDF"));
    if (pdf.isEmpty())
        raise(failure + QStringLiteral("HTML-движок не создал документ PDF"));
    ws::WriteFileBytes(sPDFFile, pdf);
}

} // namespace vesk
