/*
 * Sets up a root folder for the embedded Firebird engine beside an installed one. The installed
 * folder is found from where the loaded client library lives. The root gets a SuperClassic
 * configuration, links to the plugins, libraries and messages, and copies of the character set
 * module, and FIREBIRD then names it. Files are touched only when they differ.
 */
#include "core/fb/EngineRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <firebird/Interface.h>
#include <unistd.h>

namespace fb {

QString systemFolder() {
    Dl_info info{};
    // dladdr names the file the client library was loaded from; without one there is no folder.
    if (!dladdr(reinterpret_cast<void*>(&Firebird::fb_get_master_interface), &info) || !info.dli_fname)
        return {};
    // libfbclient.so.3.0.11 serves the engine of firebird/3.0.
    const QFileInfo library(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath());
    const QStringList version = library.fileName().section(QStringLiteral(".so."), 1).split(u'.');
    QDir base(library.absolutePath() + QStringLiteral("/firebird"));
    if (version.size() >= 2 && base.exists(version[0] + u'.' + version[1] + QStringLiteral("/plugins")))
        return base.filePath(version[0] + u'.' + version[1]);
    // Otherwise the last folder by name that holds plugins is taken.
    for (const QString& dir : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed))
        if (base.exists(dir + QStringLiteral("/plugins")))
            return base.filePath(dir);
    return {};
}

namespace {

// A unique name beside `path` for a file that is renamed into place when complete.
QString scratchName(const QString& path) {
    static std::atomic<int> counter{0};
    return path + QStringLiteral(".%1.%2.tmp").arg(getpid()).arg(counter++);
}

void writeIfDifferent(const QString& path, const QByteArray& content) {
    QFile current(path);
    // Matching content is not rewritten; QSaveFile replaces the file only on commit.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == content)
        return;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
        file.commit();
    }
}

void linkIfDifferent(const QString& target, const QString& link) {
    if (QFileInfo(link).symLinkTarget() == target || !QFileInfo::exists(target))
        return;
    const QString scratch = scratchName(link);
    // The link is made under a scratch name and renamed over the old link in one step; a failed
    // rename drops the scratch link.
    if (QFile::link(target, scratch) && std::rename(QFile::encodeName(scratch), QFile::encodeName(link)) != 0)
        QFile::remove(scratch);
}

// The character set module is found only when it is a real file inside the root.
void copyIfDifferent(const QString& source, const QString& copy) {
    const QFileInfo from(source), to(copy);
    // A symbolic link in the copy's place is replaced by a copy; a real file of equal size is
    // kept.
    if (!from.exists() || (to.exists() && !to.isSymLink() && to.size() == from.size()))
        return;
    const QString scratch = scratchName(copy);
    if (QFile::copy(source, scratch) && std::rename(QFile::encodeName(scratch), QFile::encodeName(copy)) != 0)
        QFile::remove(scratch);
}

} // namespace

void useSharedEmbeddedEngine(const QString& rootDir) {
    // A FIREBIRD already set in the environment wins, and nothing is prepared.
    if (qEnvironmentVariableIsSet("FIREBIRD"))
        return;
    const QString system = systemFolder();
    QDir().mkpath(rootDir + QStringLiteral("/intl"));
    writeIfDifferent(rootDir + QStringLiteral("/firebird.conf"), "ServerMode = SuperClassic\n");
    for (const char* entry : {"plugins", "lib", "firebird.msg", "plugins.conf"})
        linkIfDifferent(system + u'/' + QLatin1String(entry), rootDir + u'/' + QLatin1String(entry));
    for (const char* entry : {"intl/libfbintl.so", "intl/fbintl.conf"})
        copyIfDifferent(system + u'/' + QLatin1String(entry), rootDir + u'/' + QLatin1String(entry));
    qputenv("FIREBIRD", QFile::encodeName(rootDir));
}

} // namespace fb
