#pragma once

// A folder of schemas and format-logic rules as an organisation sets one up (<folder>/<kind>/...),
// made in a temporary folder from the published kinds the demo carries (tools/demo/semd) or from a
// test's own rules, and the demo's documents of those kinds with their values filled in.

#include "core/RulesCheck.h"
#include "tests/common/TestDb.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vesk::test {

class RulesFolder {
public:
    RulesFolder() { QDir().mkpath(path()); }

    QString path() const { return dir_.filePath(QStringLiteral("semd")); }
    // Beside the folder, for what lies outside it.
    QString outside(const QString& name) const { return dir_.filePath(name); }

    // The published schema and rules of a kind, as the demo carries them.
    void publish(const QString& kind) const {
        const QString from = sourcePath(QStringLiteral("tools/demo/semd/") + kind);
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString to = path() + QLatin1Char('/') + kind + file.mid(from.size());
            QDir().mkpath(QFileInfo(to).path());
            QFile::copy(file, to);
        }
    }

    // A kind's rules file <kind>/<kind>.sch with these bytes.
    void rules(const QString& kind, const QByteArray& bytes) const {
        put(kind, kind + QStringLiteral(".sch"), bytes);
    }
    void put(const QString& kind, const QString& name, const QByteArray& bytes) const {
        QDir().mkpath(path() + QLatin1Char('/') + kind);
        write(path() + QLatin1Char('/') + kind + QLatin1Char('/') + name, bytes);
    }
    static void write(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
        f.write(bytes);
    }

private:
    QTemporaryDir dir_;
};

// A rules file of the tests' own: the patterns given, the namespaces of the CDA extensions.
inline QByteArray schematron(const QString& patterns, const QString& binding = QStringLiteral("xslt2")) {
    return (QStringLiteral("<schema xmlns=\"http://purl.oclc.org/dsdl/schematron\" queryBinding=\"") +
            binding +
            QStringLiteral("\">\n<ns prefix=\"xsi\" uri=\"http://www.w3.org/2001/XMLSchema-instance\"/>\n"
                           "<ns prefix=\"identity\" uri=\"urn:hl7-ru:identity\"/>\n") +
            patterns + QStringLiteral("\n</schema>\n"))
        .toUtf8();
}

// One pattern with one rule of one assert.
inline QByteArray oneRule(const QString& context, const QString& test, const QString& message) {
    return schematron(
        QStringLiteral("<pattern><rule context=\"%1\"><assert test=\"%2\">%3</assert></rule></pattern>")
            .arg(context, test.toHtmlEscaped(), message));
}

// The demo's document of a published kind (169 or 110) as its system writes it, every value
// filled in.
inline QString publishedDocumentText(const QString& kind) {
    QString text =
        QString::fromUtf8(readSource(kind == QLatin1String("110") ? QStringLiteral("tools/demo/cda-110.xml")
                                                                  : QStringLiteral("tools/demo/cda.xml")));
    for (const auto& [key, value] : {std::pair{"DATE", "202601151030+0300"},
                                     {"BIRTH", "19560314"},
                                     {"GENDER", "2"},
                                     {"PSNILS", "12345678901"},
                                     {"AUTHORSNILS", "23456789012"}})
        text.replace(QStringLiteral("{{") + QLatin1String(key) + QStringLiteral("}}"),
                     QString::fromUtf8(value));
    return text.replace(QRegularExpression(QStringLiteral("\\{\\{[A-Z]+\\}\\}")), QStringLiteral("Значение"));
}

inline QByteArray publishedDocument(const QString& kind) {
    return publishedDocumentText(kind).toUtf8();
}

// The codes of a verdict's violations, each once, in order.
inline QStringList violatedCodes(const RulesVerdict& v) {
    QStringList codes;
    for (const RulesViolation& r : v.violations)
        if (!codes.contains(r.code))
            codes << r.code;
    return codes;
}

} // namespace vesk::test
