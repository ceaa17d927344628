// The client is Russian whatever the system's locale: run under C.UTF-8, what it shows where the
// locale decides (dates, month names, numbers, the date field, the calendar, the standard
// buttons, the automatic sending log and Qt's file dialog) reads as on a Russian system.

#include <QMap>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QMap<QString, QString> probe() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"LANG", "LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES"})
        env.insert(QString::fromLatin1(var), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LOCALE_PROBE), {});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QMap<QString, QString> shown;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            shown.insert(line.left(eq), line.mid(eq + 1));
    }
    return shown;
}

TEST(Locale, TheClientIsRussianUnderACLocale) {
    const QMap<QString, QString> shown = probe();
    const struct {
        const char* what;
        QString expected;
    } cases[] = {
        {"date", "13.12.2026"},
        {"month", "декабрь"},
        {"number", QString::fromUtf8("1\u00A0234,5")},
        {"dateEdit", "13.12.2026"},
        {"calendarMonth", "декабрь"},
        {"yes", "Да"},
        {"logTime", "13.12.2026 09:05:07"},
        {"fileDialog", "qt"},
        {"fileColumns", "Имя|Размер|Тип|Дата изменения"},
        {"folderType", "Папка"},
        {"fileDate", "13.12.2026 09:05"},
        {"fileSize", "2,0 КБ"},
        {"fileDateWhole", "yes"},
        {"fileSizeWhole", "yes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown.value(QString::fromLatin1(c.what)).toStdString(), c.expected.toStdString()) << c.what;
    // The type is the desktop's Russian name of the kind of file.
    EXPECT_FALSE(shown.value("fileType").contains("document", Qt::CaseInsensitive))
        << shown.value("fileType").toStdString();
}

} // namespace
