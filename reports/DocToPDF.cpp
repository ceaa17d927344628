#include "reports/DocToPDF.h"

#include "core/Errors.h"
#include "workspace/DocumentPage.h"
#include "workspace/Viewer.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <memory>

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
    // The engine may answer after we stopped waiting, even from the page's destructor: its
    // callbacks own what they write to.
    struct Progress {
        bool loaded = false, ok = false, printed = false;
        QByteArray pdf;
        QPointer<QEventLoop> loop;
        void quit() const {
            if (loop)
                loop->quit();
        }
    };
    auto progress = std::make_shared<Progress>();
    QEventLoop loop;
    progress->loop = &loop;
    ws::DocumentPage page;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(sDocFile).absoluteFilePath());
    page.allowFile(url);
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [progress](bool success) {
        progress->loaded = true;
        progress->ok = success;
        progress->quit();
    });
    page.load(url);
    if (!wait(loop, progress->loaded))
        raise(failure + QStringLiteral("Истекло время ожидания загрузки документа"));
    if (!progress->ok)
        raise(failure + QStringLiteral("Не удалось загрузить документ \"%1\"").arg(sDocFile));
    page.printToPdf(
        [progress](const QByteArray& data) {
            progress->pdf = data;
            progress->printed = true;
            progress->quit();
        },
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15)));
    if (!wait(loop, progress->printed))
        raise(failure + QStringLiteral("Истекло время ожидания печати в PDF"));
    if (progress->pdf.isEmpty())
        raise(failure + QStringLiteral("HTML-движок не создал документ PDF"));
    ws::WriteFileBytes(sPDFFile, progress->pdf);
}

} // namespace vesk
