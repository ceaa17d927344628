#pragma once

#include <QByteArray>
#include <QString>

// The longest answer taken; a longer one is a transport error.
constexpr qsizetype MaxAnswerBytes = qsizetype(16) * 1024 * 1024;

// One SOAP 1.2 exchange with a web service; transport errors are raised.
QByteArray WSRequest(const QString& url, const QString& action, const QByteArray& request);
