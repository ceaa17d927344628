#include "core/RussianLocale.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vesk {

namespace {

// Texts of Qt's file dialogs that its Russian catalogue leaves in English (the type column of
// a folder reads "Folder").
class MissingQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        static const QHash<QByteArray, QString> fileTypes{
            {"Folder", QStringLiteral("Папка")},
            {"Drive", QStringLiteral("Диск")},
            {"Shortcut", QStringLiteral("Ярлык")},
            {"Unknown", QStringLiteral("Неизвестно")},
        };
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        return fileTypes.value(QByteArray(sourceText));
    }
    bool isEmpty() const override { return false; }
};

} // namespace

void useRussianLocale() {
    static bool done = false;
    if (done || !QCoreApplication::instance())
        return;
    done = true;
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    // Installed last, asked first: it answers only what the catalogue lacks.
    QCoreApplication::installTranslator(new MissingQtTexts(QCoreApplication::instance()));
}

} // namespace vesk
