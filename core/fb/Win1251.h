#pragma once

// Text columns travel in WIN1251, the connection character set; the tables are built once, from
// the system's code page, so that converting a column is a lookup per character.

#include <QByteArray>
#include <QString>

namespace fb {

QString fromWin1251(const char* data, int size);
QByteArray toWin1251(const QString& text);
// True when every character of the text has a place in WIN1251; the others travel as "?".
bool fitsWin1251(const QString& text);

} // namespace fb
