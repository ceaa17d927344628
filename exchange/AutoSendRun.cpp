/*
 * Runs one sending session. It selects the organization's unsent documents that have no sign still
 * waiting for its time, sends each in turn with retries, and reports counters, progress and log
 * lines to the view. StartSendVESK calls begin, selectDocuments, then sendDocument for each row,
 * and calls finish on every exit: normal end, stop request, or exception (which is thrown on).
 * Stopping is cooperative: requestStop sets WantClose, and sendDocument checks it before each
 * attempt after letting pending events run.
 */
#include "exchange/AutoSendRun.h"

#include "core/Clock.h"
#include "core/DM1.h"
#include "core/Dialogs.h"
#include "core/LoginState.h"
#include "core/RulesCheck.h"
#include "core/Statement.h"
#include "core/StepTimes.h"
#include "exchange/SendToVESK.h"
#include "signature/Signer.h"

#include <QDateTime>
#include <QLocale>

namespace vesk {

QString logTimeText() {
    const QLocale locale;
    const QDateTime now = vesk::now();
    // The long time format without its time zone: hours, minutes and seconds.
    const QString time = locale.timeFormat(QLocale::LongFormat).remove(QLatin1Char('t')).trimmed();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), time);
}

AutoSendRun::AutoSendRun(AutoSendView& view) : view_(view), qEmd(DM->Database, DM->Transaction) {}

void AutoSendRun::requestStop() {
    // Ignored outside a session. The stop control is disabled so that a second request cannot be
    // made.
    if (!running_)
        return;
    view_.disableStop();
    WantClose = true;
    view_.addLog(QStringLiteral("<<Отправка остановлена пользователем>>"));
    view_.showState(QStringLiteral("Идет отмена Отправки..."));
}

void AutoSendRun::showCounters() {
    view_.showCounters(all_, sent_, tries_, errors_);
}

void AutoSendRun::begin() {
    WantClose = false;
    running_ = true;
    view_.addLog(QString(31, QLatin1Char('=')));
    view_.addLog(QStringLiteral("Сеанс отправки ") + logTimeText());
    view_.showState(QStringLiteral("Запуск отправки..."));
    // -1 means the count is not yet known until the selection has run.
    all_ = -1;
    sent_ = tries_ = errors_ = 0;
    showCounters();
    view_.showProgress(0, 1);
    view_.showRunning(true);
}

void AutoSendRun::selectDocuments() {
    QString sql = QStringLiteral(
        "select distinct EMD.ID, EMD.documentnumber, EMD.xml, EMD.text, EMD.ORGANIZATION, EMD.kind from EMD "
        "where EMD.ORGANIZATION=:ORGANIZATION "
        "and not exists(select * from signs where signs.EMDID=EMD.ID and signs.TS_Sign is null) "
        "and EMD.TS_SEND is null ");
    vesk::Statement s;
    s.bind(QStringLiteral("ORGANIZATION"), vesk::login().pORGANIZATION_ID);
    // A local administrator, or a login that signs for the organization, gets all of the
    // organization's documents; any other login gets only those it signs. The text above ends with
    // a space so that the added condition joins correctly.
    if (!vesk::login().pLocalAdmin && !vesk::login().pSIGN_ORGANIZATION) {
        sql += QStringLiteral("and EMD.SIGNER_ID=:SIGNER_ID");
        s.bind(QStringLiteral("SIGNER_ID"), vesk::login().pSIGNER_ID);
    }
    s.lines << sql;
    const StepTimer step(Step::Database);
    vesk::OpenStatement(qEmd, s);
    all_ = qEmd.recordCount();
    showCounters();
    view_.showProgress(0, all_);
}

bool AutoSendRun::sendDocument() {
    const Document doc = CurrentDocument(qEmd);
    const QString& number = doc.number;
    QString error;
    // Up to MaxAttempts tries per document, each counted in tries_; a refusal by the rules ends
    // the retries at once.
    for (int attempt = 0; attempt < MaxAttempts;) {
        // Lets a click on the stop control arrive. The flag is cleared and false returned, which
        // makes the caller end the session.
        ui().processEvents();
        if (WantClose) {
            WantClose = false;
            return false;
        }
        view_.showState(QStringLiteral("Идет отправка №") + number + QStringLiteral("..."));
        const SendResult result = SendDocument(doc);
        ++attempt;
        ++tries_;
        switch (result.outcome) {
        case SendOutcome::Sent:
            ++sent_;
            showCounters();
            view_.addLog(QStringLiteral("Отправлено успешно (") + number + QStringLiteral(") ") +
                         logTimeText());
            view_.documentDone(number, SendOutcome::Sent, {});
            return true;
        case SendOutcome::Deleted:
            // Another workstation deleted it: nothing was sent, and there is nothing to try again.
            showCounters();
            view_.addLog(QStringLiteral("Документ удалён, не отправлен (") + number + QStringLiteral(") ") +
                         logTimeText());
            view_.documentDone(number, SendOutcome::Deleted, {});
            return true;
        case SendOutcome::Refused:
            break;
        }
        error = result.reason;
        ++errors_;
        showCounters();
        view_.addLog(QStringLiteral("Ошибка при отправке (") + number + QStringLiteral("): ") + error);
        // The rules give the same verdict on every attempt: the document waits for its system.
        if (IsRulesRefusal(error))
            break;
    }
    // Reached after the last failed attempt or a rules refusal. Returning true lets the loop go on
    // to the next document.
    view_.documentDone(number, SendOutcome::Refused, error);
    return true;
}

void AutoSendRun::finish() {
    WantClose = false;
    running_ = false;
    qEmd.close();
    view_.showRunning(false);
    view_.showState(QStringLiteral("Отправка завершена"));
    // The maximum stays at least 1 when nothing was selected or the selection failed.
    view_.showProgress(0, std::max(all_, 1));
    view_.addLog(QStringLiteral("Отправка завершена."));
    all_ = -1;
    showCounters();
}

void AutoSendRun::StartSendVESK() {
    begin();
    WaitCursor wait;
    // Lives until StartSendVESK returns, so the statements run per document stay prepared for the
    // whole loop, and finish runs while they are still kept.
    fb::KeepPrepared keep(DM->Database);
    SigningCommand command;
    try {
        selectDocuments();
        for (int row = 0; row < qEmd.recordCount(); ++row) {
            qEmd.setRecNo(row);
            if (!sendDocument()) {
                finish();
                return;
            }
            view_.showProgress(row + 1, all_);
        }
        qEmd.close();
        QString summary = QStringLiteral("Отправка завершена, отправлено ЭМД: %1.").arg(sent_);
        // Deleted and refused documents both count as not sent.
        if (const int notSent = all_ - sent_; notSent > 0)
            summary += QStringLiteral("\r\nНе удалось отправить ЭМД: %1!").arg(notSent);
        ui().inform(summary);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

} // namespace vesk
