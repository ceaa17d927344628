#pragma once

#include "core/fb/Fb.h"

#include <QString>

namespace demo {

// Where the demo's pieces come from.
struct Sources {
    QString schema;          // db/schema.sql
    QString semdStylesheet;  // the published stylesheet of kind 169
    QString plainStylesheet; // a plain stylesheet for the other kinds
    QString cdaTemplate;
    QString requestTemplate;
    QString nodeAddress; // the regional service node
    QString user = QStringLiteral("SYSDBA");
    QString password = QStringLiteral("masterkey");
};

// Creates the demo database: two organisations, users of every right, document kinds with
// their stylesheets, and documents in every state the folders list.
void build(const QString& path, const Sources& sources);

// Sets the signing credential (S_USER.SERT) of a user: the bytes of a DER certificate or the
// text of a token key number. Fails when the user does not exist.
void setCredential(const QString& path, const Sources& sources, const QString& user, const QByteArray& sert);

} // namespace demo
