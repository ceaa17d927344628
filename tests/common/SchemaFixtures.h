#pragma once

// A schema folder as an organisation sets one up (<folder>/<kind ID>/CDA.xsd), made in a
// temporary folder from the tests' own small schema and its broken variants, and the tests'
// consultation protocol in a matching and a refused form.

#include "core/Config.h"
#include "tests/common/TestDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vesk::test {

class SchemaFolder {
public:
    SchemaFolder() { QDir().mkpath(path()); }
    ~SchemaFolder() {
        if (configured_)
            vesk::setProgramPath({});
    }
    SchemaFolder(const SchemaFolder&) = delete;
    SchemaFolder& operator=(const SchemaFolder&) = delete;

    QString path() const { return dir_.filePath(QStringLiteral("schemas")); }
    // The folder around the schema folder, for what lies outside it.
    QString outside(const QString& name) const { return dir_.filePath(name); }

    // tests/workspace/data/schemas/<fixture> as the kind's CDA.xsd, the types it includes beside it.
    void put(const QString& kind, const QString& fixture = QStringLiteral("cda.xsd")) const {
        const QDir kindDir(path() + QLatin1Char('/') + kind);
        QDir().mkpath(kindDir.path());
        write(kindDir.filePath(QStringLiteral("CDA.xsd")), fixtureText(fixture));
        write(kindDir.filePath(QStringLiteral("types.xsd")), fixtureText(QStringLiteral("types.xsd")));
    }

    static QByteArray fixtureText(const QString& fixture) {
        return readSource(QStringLiteral("tests/workspace/data/schemas/") + fixture);
    }
    static void write(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
        f.write(bytes);
    }

    // Makes the configuration of this process name the folder (or `folder`): the configuration
    // file of a program standing in the temporary folder.
    void configure(const QString& folder = {}) {
        vesk::setProgramPath(dir_.filePath(QStringLiteral("vesk")));
        configured_ = true;
        WriteRegIni({}, QStringLiteral("SchemaFolder"), folder.isEmpty() ? path() : folder);
    }

private:
    QTemporaryDir dir_;
    bool configured_ = false;
};

// The tests' consultation protocol (kind 169), as the schema wants it.
inline QByteArray matchingDocument() {
    return readSource(QStringLiteral("tests/workspace/data/cda-169.xml"));
}

// The same with its date before its title: the register refuses it.
inline QByteArray mismatchingDocument() {
    QByteArray text = matchingDocument();
    const QByteArray title = "  <title>Протокол консультации</title>\n";
    text.replace(title, "");
    text.replace("  <recordTarget>", title + "  <recordTarget>");
    return text;
}

} // namespace vesk::test
