/*
 * Splits a script into statements in one pass: quoted text is copied whole, comments are dropped,
 * and the text is cut at the current terminator. A piece that begins with "SET TERM " changes the
 * terminator and is not kept as a statement.
 */
#include "core/fb/Script.h"

namespace fb {

QStringList splitScript(const QString& script) {
    QStringList statements;
    QString term = QStringLiteral(";");
    QString current;
    qsizetype i = 0;
    auto flush = [&] {
        const QString s = current.trimmed();
        if (!s.isEmpty())
            statements << s;
        current.clear();
    };
    while (i < script.size()) {
        const QChar c = script[i];
        if (c == u'\'' || c == u'"') {
            const qsizetype end = script.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? script.size() - 1 : end;
            current += script.mid(i, stop - i + 1);
            i = stop + 1;
        } else if (script.mid(i, 2) == QLatin1String("--")) {
            const qsizetype end = script.indexOf(u'\n', i);
            i = end < 0 ? script.size() : end + 1;
        } else if (script.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = script.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? script.size() : end + 2;
        } else if (script.mid(i, term.size()) == term) {
            const QString s = current.trimmed();
            // Taken before the terminator changes, so the old terminator's length is skipped.
            const qsizetype step = term.size();
            if (s.startsWith(QLatin1String("SET TERM "), Qt::CaseInsensitive)) {
                // Example: "SET TERM ^ ;" gives the piece "SET TERM ^", and the new terminator is
                // "^"; later "SET TERM ; ^" sets it back to ";".
                term = s.mid(9).trimmed();
                current.clear();
            } else {
                flush();
            }
            i += step;
        } else {
            current += c;
            ++i;
        }
    }
    // A last statement without a terminator is still kept; empty pieces never are.
    flush();
    return statements;
}

} // namespace fb
