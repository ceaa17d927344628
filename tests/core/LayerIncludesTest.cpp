// Every include of our own headers against the layer table. The link checks catch a call into a
// layer above, but not a header: an inline function, a struct or a template of a higher layer
// compiles into a lower one without a single call the linker would see, and the lower layer then
// depends on the higher one all the same.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// Which targets each target links, as its CMakeLists.txt says: a file may include the headers of
// its own target and of every target below it. A new library is one row here; a target above
// lists it among the ones it links.
const std::map<QString, QStringList>& layerTable() {
    static const std::map<QString, QStringList> table{
        // the layers
        {"vesk_core", {}},
        {"vesk_gost", {}},
        {"vesk_signature", {"vesk_core", "vesk_gost"}},
        {"vesk_exchange", {"vesk_signature"}},
        {"vesk_reports", {"vesk_core"}},
        {"vesk_xslt_run", {}},
        {"vesk_workspace", {"vesk_exchange", "vesk_reports", "vesk_xslt_run"}},
        {"vesk_users", {"vesk_signature"}},
        {"vesk_widgets", {"vesk_core"}},
        {"vesk_forms", {"vesk_workspace", "vesk_users", "vesk_widgets"}},
        {"vesk_app", {"vesk_forms"}},
        {"vesk_linkcheck_main", {}},
        // the programs
        {"vesk", {"vesk_app"}},
        {"vesk-autosend", {"vesk_workspace", "vesk_users"}},
        {"vesk-sign", {"vesk_signature"}},
        {"vesk-xslt", {"vesk_xslt_run"}},
        {"vesk-report-template", {}},
        // the tools
        {"vesk_testcerts", {"vesk_gost"}},
        {"vesk-testcerts", {"vesk_testcerts"}},
        {"vesk_simulator_checks", {"vesk_core"}},
        {"vesk_simulator", {"vesk_simulator_checks"}},
        {"vesk-simulator", {"vesk_simulator"}},
        {"vesk_demo", {"vesk_workspace", "vesk_users", "vesk_simulator"}},
        {"vesk-demo", {"vesk_demo"}},
        {"vesk_nodestub", {}},
        {"vesk-nodestub", {"vesk_nodestub"}},
        {"vesk-softtoken-objects", {"vesk_gost"}},
        {"vesk-screenshots", {"vesk_app"}},
    };
    return table;
}

// Headers that stand alone (inline code over a third-party library, none of our own headers), for
// the targets that use that library without linking the layer the header sits in: any target may
// include them.
const QStringList StandAlone{"core/XmlCatalogs.h"};

// The program's own folders, as the build lists them.
const QStringList ProductionFolders = QStringLiteral(LAYER_FOLDERS).split(u',');

// The target itself and every target it reaches through the table.
std::set<QString> reachable(const QString& target) {
    std::set<QString> seen{target};
    QStringList open{target};
    while (!open.isEmpty()) {
        const auto row = layerTable().find(open.takeLast());
        if (row == layerTable().end())
            continue;
        for (const QString& below : row->second)
            if (seen.insert(below).second)
                open << below;
    }
    return seen;
}

// The build's own account of which files each target compiles: path inside the tree -> targets.
std::map<QString, QStringList> targetsOfFiles(const QDir& root) {
    std::map<QString, QStringList> owners;
    QFile list(QStringLiteral(LAYER_TARGETS));
    if (!list.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "no list of targets: " << LAYER_TARGETS;
    for (const QString& line : QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u'\t');
        if (parts.size() != 3)
            continue;
        const QDir folder(parts[1]);
        for (const QString& source : parts[2].split(u';', Qt::SkipEmptyParts)) {
            const QString path = root.relativeFilePath(QDir::cleanPath(folder.absoluteFilePath(source)));
            if (!path.startsWith(QLatin1String("../")) && !owners[path].contains(parts[0]))
                owners[path] << parts[0];
        }
    }
    return owners;
}

QStringList productionFiles(const QDir& root) {
    QStringList files;
    for (const QString& folder : ProductionFolders) {
        QDirIterator it(root.filePath(folder), {"*.h", "*.hpp", "*.cpp", "*.c"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << root.relativeFilePath(it.next());
    }
    files.sort();
    return files;
}

// The files of the tree a file includes with quotes; generated ones (moc output, the build's
// version header) are not in the tree.
QStringList ownIncludes(const QDir& root, const QString& file) {
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QFile f(root.filePath(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList found;
    auto it = include.globalMatch(QString::fromUtf8(f.readAll()));
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (QFileInfo(root.filePath(name)).isFile())
            found << QDir::cleanPath(name);
    }
    return found;
}

// Why an include of `header` by `file` breaks the table, or empty when it does not: every target
// that compiles the file must reach one that owns the header.
QString wrongWay(const QStringList& fileTargets, const QStringList& headerTargets) {
    for (const QString& target : fileTargets) {
        const std::set<QString> allowed = reachable(target);
        const bool ok = std::any_of(headerTargets.begin(), headerTargets.end(),
                                    [&](const QString& owner) { return allowed.count(owner) > 0; });
        if (!ok)
            return target + QStringLiteral(" does not link ") + headerTargets.join(QStringLiteral(", "));
    }
    return {};
}

TEST(LayerIncludes, everyIncludeOfOurOwnFollowsTheLayerTable) {
    const QDir root(QStringLiteral(VESK_SOURCE_DIR));
    const std::map<QString, QStringList> owners = targetsOfFiles(root);
    const bool everyTargetBuilt = LAYER_ALL_TARGETS != 0;
    QStringList faults;
    const auto targetsOf = [&](const QString& file) {
        const auto found = owners.find(file);
        return found == owners.end() ? QStringList() : found->second;
    };
    const QStringList files = productionFiles(root);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        const QStringList fileTargets = targetsOf(file);
        if (fileTargets.isEmpty()) {
            if (everyTargetBuilt)
                faults << file + QStringLiteral(": in no target (list it in its CMakeLists.txt)");
            continue;
        }
        for (const QString& target : fileTargets)
            if (layerTable().count(target) == 0)
                faults << file + QStringLiteral(": target ") + target +
                              QStringLiteral(" has no row in the layer table");
        if (StandAlone.contains(file) && !ownIncludes(root, file).isEmpty())
            faults << file + QStringLiteral(": stands alone, yet includes our own headers");
        for (const QString& header : ownIncludes(root, file)) {
            if (StandAlone.contains(header))
                continue;
            const QStringList headerTargets = targetsOf(header);
            if (headerTargets.isEmpty()) {
                if (everyTargetBuilt)
                    faults << file + QStringLiteral(" includes ") + header +
                                  QStringLiteral(", which no target of the program owns");
                continue;
            }
            const QString why = wrongWay(fileTargets, headerTargets);
            if (!why.isEmpty())
                faults << file + QStringLiteral(" includes ") + header + QStringLiteral(": ") + why;
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

} // namespace
