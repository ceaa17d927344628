#pragma once

// What the benchmarks share: the sources they read and a data module on a fresh database.

#include "core/DM1.h"
#include "core/Dialogs.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace bench {

inline QByteArray sourceFile(const char* relative) {
    QFile f(QStringLiteral(VESK_SOURCE_DIR "/") + QLatin1String(relative));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// VESK_BENCH_FORCED_WRITES=1: the benchmark databases flush every commit to the disk.
inline bool forcedWrites() {
    return qEnvironmentVariableIntValue("VESK_BENCH_FORCED_WRITES") != 0;
}

// A database made from db/schema.sql in a temporary folder, attached by a data module that is
// the process's `DM` while the object lives. Its forced writes are off, so that a commit costs
// what the engine does rather than how fast this machine's disk flushes; VESK_BENCH_FORCED_WRITES=1
// turns them on to see the disk's share as well.
struct DataModule {
    QTemporaryDir dir;
    std::unique_ptr<TDM> dm = std::make_unique<TDM>();

    DataModule() {
        const QString path = dir.path() + QStringLiteral("/bench.fdb");
        fb::Database::create(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), forcedWrites());
        dm->Database.setDatabaseName(path);
        dm->Database.setUserName(QStringLiteral("SYSDBA"));
        dm->Database.setPassword(QStringLiteral("masterkey"));
        dm->Database.connect();
        fb::executeScript(dm->Database, QString::fromUtf8(sourceFile("db/schema.sql")));
        dm->Transaction.start();
        DM = dm.get();
    }
    // A statement with bound values through the data module; the caller commits.
    void exec(const char* sql, const QList<std::pair<QString, QVariant>>& params = {}) {
        dm->stWork.setSql(QString::fromUtf8(sql));
        dm->stWork.params().clear();
        for (const auto& [name, value] : params)
            dm->stWork.setParam(name, value);
        dm->stWork.execute();
    }
    ~DataModule() {
        if (DM == dm.get())
            DM = nullptr;
    }
};

// Nobody watches a benchmark: every box is answered at once.
class SilentDialogs : public vesk::Dialogs {
public:
    SilentDialogs() { vesk::setUi(this); }
    ~SilentDialogs() override { vesk::setUi(nullptr); }
    bool message(const QString&, const QString&, vesk::Icon, vesk::Buttons) override { return true; }
    std::optional<QString> inputText(const QString&, const QString&, const QString&, bool) override {
        return std::nullopt;
    }
    QString chooseOpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    void setBusy(bool) override {}
    bool openWithDefaultProgram(const QString&) override { return false; }
};

} // namespace bench
