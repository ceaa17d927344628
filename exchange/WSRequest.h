#pragma once

#include <QByteArray>
#include <QString>

// One SOAP 1.2 exchange with a web service; transport errors are raised.
QByteArray WSRequest(const QString& url, const QString& action, const QByteArray& request);
