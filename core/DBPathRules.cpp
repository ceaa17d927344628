/*
 * Checks database paths by counting their colons and matching the forms around them, and keeps a
 * newest-first list of up to ten recent paths in numbered per-user settings.
 */
#include "core/DBPathRules.h"
#include "core/Settings.h"

namespace {

int CountColons(const QString& text) {
    return int(text.count(QLatin1Char(':')));
}

bool isWindowsDrivePath(const QString& text) {
    if (text.size() <= 2 || text.mid(1, 2) != QLatin1String(":\\"))
        return false;
    const QChar c = text[0];
    // A drive path is a letter A–Z in either case followed by ":\", e.g. "C:\DB\x.fdb".
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isLinuxServerPath(const QString& text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // The host comes before the colon and must not start with '/'; after the colon comes '/' and
    // at least one more character: "srv:/x" passes, "srv:/" fails.
    return colon > 0 && !text.startsWith(QLatin1Char('/')) &&
           text.mid(colon + 1).startsWith(QLatin1Char('/')) && text.size() > colon + 2;
}

} // namespace

QString CheckDBPath(const QString& path) {
    const QString text = path.trimmed();
    if (text.isEmpty())
        return QStringLiteral("Укажите файл базы данных !");
    const int colons = CountColons(text);
    bool ok = false;
    // No colon: only an absolute Linux path longer than "/". One colon: a Linux server path, else
    // a bare drive path. Two colons: the text after the first colon must be a drive path, e.g.
    // "srv:C:\DB\x.fdb". Three or more are refused.
    if (colons == 0)
        ok = text.startsWith(QLatin1Char('/')) && text.size() > 1;
    else if (colons == 1 && isLinuxServerPath(text))
        ok = true;
    else if (colons == 1 || colons == 2)
        ok = isWindowsDrivePath(colons == 2 ? text.mid(text.indexOf(QLatin1Char(':')) + 1) : text);
    return ok ? QString() : QStringLiteral("Неправильный путь к базе данных !");
}

QStringList AddRecentDBPath(QStringList recent, const QString& path) {
    if (recent.contains(path, Qt::CaseInsensitive))
        return recent;
    // Keeps the first nine before prepending, so the result never holds more than ten.
    if (recent.size() > 9)
        recent = recent.mid(0, 9);
    recent.prepend(path);
    return recent;
}

QStringList ReadRecentDBPaths() {
    QStringList recent;
    // Reads slots 0 to 9; empty slots are skipped, so gaps close up.
    for (int i = 0; i < 10; ++i) {
        const QString p = vesk::setting(vesk::Setting::RecentDBPath, QString::number(i));
        if (!p.isEmpty())
            recent << p;
    }
    return recent;
}

void WriteRecentDBPaths(const QStringList& recent) {
    // Every slot is written and the ones past the list are emptied, so a shorter list clears the
    // old entries.
    for (int i = 0; i < 10; ++i)
        vesk::setSetting(vesk::Setting::RecentDBPath, i < recent.size() ? recent[i] : QString(),
                         QString::number(i));
}
