/*
 * Checks the database path rules: CheckDBPath returns an empty string for an accepted path and a
 * message otherwise, and AddRecentDBPath keeps a short list with the most recent path first.
 */
#include "core/DBPathRules.h"

#include <gtest/gtest.h>

TEST(DBPath, AcceptedAndRefusedPaths) {
    const QString wrong = "Неправильный путь к базе данных !";
    // Accepted: an absolute local path, Windows or Unix, optionally after "host:" or "host/port:",
    // with surrounding spaces allowed. Refused: UNC paths, bare or relative file names, a digit
    // before the drive colon, extra colons and a bare root. Blank input gets its own message.
    const std::pair<QString, QString> cases[] = {
        {R"(C:\DB\x.fdb)", ""},
        {R"(srv:C:\DB\x.fdb)", ""},
        {R"(srv/3050:C:\DB\x.fdb)", ""},
        {"  /var/db/vesk.fdb  ", ""},
        {"srv:/var/db/vesk.fdb", ""},
        {"srv/3050:/var/db/vesk.fdb", ""},
        {R"(\\srv\share\x.fdb)", wrong},
        {"x.fdb", wrong},
        {"srv:x.fdb", wrong},
        {R"(1:\x.fdb)", wrong},
        {R"(a:b:c:\x.fdb)", wrong},
        {"srv:/", wrong},
        {"   ", "Укажите файл базы данных !"},
    };
    for (const auto& [path, message] : cases)
        EXPECT_EQ(CheckDBPath(path), message) << path.toStdString();
}

TEST(DBPath, RecentListKeepsTenAndDoesNotReorderAKnownPath) {
    QStringList recent;
    for (int i = 0; i < 12; ++i)
        recent = AddRecentDBPath(recent, QString("/db/%1.fdb").arg(i));
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent.first(), QString("/db/11.fdb"));
    EXPECT_EQ(recent.last(), QString("/db/2.fdb"));
    // A path that is already listed, matched regardless of case, leaves the list exactly as it was
    // instead of moving the path to the front.
    EXPECT_EQ(AddRecentDBPath(recent, "/DB/5.FDB"), recent);
}
