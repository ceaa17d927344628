#pragma once

// Rules of the database path dialog, kept apart from the window so they can be tested.

#include <QString>
#include <QStringList>

// The message refusing a path, or an empty text when it is acceptable. Windows forms
// (C:\DB\x.fdb, srv:C:\DB\x.fdb, srv/3050:C:\DB\x.fdb) and absolute Linux paths
// (/var/db/x.fdb, srv:/var/db/x.fdb, srv/3050:/var/db/x.fdb) are accepted.
QString CheckDBPath(const QString& path);

// The recent-paths list after confirming a path: a new path goes on top, at most ten are kept,
// a known one (letter case ignored) leaves the order as it is.
QStringList AddRecentDBPath(QStringList recent, const QString& path);

// The remembered list, per user.
QStringList ReadRecentDBPaths();
void WriteRecentDBPaths(const QStringList& recent);
