#pragma once

// Small routines around the data module's components and around files.

#include "core/Statement.h"
#include "core/fb/Fb.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <exception>
#include <utility>

// Runs a statement, prepared on its own; with `commit` ends it with commit-retaining, or with
// rollback-retaining when it fails. Returns the number of rows changed.
qint64 RunQuery(const QString& sql, bool commit, const SqlParams& params = {});

// The description of a CHECK constraint from DB_CHECKS, or an empty text.
QString GetCheckByName(const QString& name);

// The stored description of a violated CHECK constraint, or an empty text for any other error.
QString GetCheckError(const std::exception& e);

// What a form knows about one of its fields for the required-field check.
struct ReqField {
    QString displayLabel;
    QString text;
    bool required = false;
};

// Fails with a message naming the first required field that holds nothing but blanks.
void TestReq(const QList<ReqField>& fields);

inline QString iif(bool condition, const QString& text1, const QString& text2) {
    return condition ? text1 : text2;
}

namespace vesk {
// A text as the database compares it: trailing blanks do not count.
QString rtrim(const QString& s);
} // namespace vesk

// Occurrences of `pattern` in `text`, overlapping ones included.
int CountSubstring(const QString& pattern, const QString& text);

// Sorts a list by the clicked column: ascending first, a second click on the same column
// descending. The current row stays current. An empty field name (a column without a field)
// does nothing.
void GridTitleBtnClick(fb::Query& query, const QString& fieldName);

inline int GetYear(const QDate& date) {
    return date.year();
}

// The text without the characters a file name cannot hold on Windows: " * / : < > ? \ |
QString MakeValidFileName(const QString& name);

namespace vesk {
// Blanks the password that follows "LOGIN" and a user name in the program's own argument memory,
// which other users see in the process list; call it once the arguments have been read.
void hideLoginPasswords(int argc, char** argv);

// The program's private temporary folder (with a trailing slash), created with mode 0700.
QString tempFolder();
// Tests point the folder elsewhere; an empty path restores the per-user default.
void setTempFolder(const QString& folder);
} // namespace vesk

// A path in the program's temporary folder that does not exist yet; the file is not created.
QString GetVESKTempFileName(const QString& name, const QString& ext);

// Writes bytes to a file atomically; a failure is raised with a clear message.
void WriteFileBytes(const QString& path, const QByteArray& bytes);

// Writes the bytes of an 8-bit text to a file, replacing it.
void SaveStringToAnsiFile(const QByteArray& text, const QString& fileName);
// The same for a file name given as 8-bit (WIN1251) text.
void SaveStringToFile(const QByteArray& text, const QByteArray& fileName);
