// Stands in for a program starting on a fresh engine root: it sets the root up, attaches to the
// database, reads from it and stays attached a moment, as the client and the sending service do
// when they start together.

#include "core/fb/Fb.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    try {
        fb::useSharedEmbeddedEngine(args[1]);
        fb::Database db;
        db.setDatabaseName(args[2]);
        db.setUserName(args[3]);
        db.setPassword(args[4]);
        db.connect();
        fb::Transaction tra(db);
        tra.start();
        fb::Query q(db, tra);
        q.setSql(QStringLiteral("select count(*) from RDB$RELATIONS"));
        q.open();
        QThread::msleep(300);
        q.close();
        tra.commit();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
