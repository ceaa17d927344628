#pragma once

#include "core/RulesCheck.h"
#include "tools/simulator/Register.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace simulator {

// The register's checks of a document: the published schema of its kind, kept in a folder as
// <folder>/<kind ID>/CDA.xsd, then the kind's format-logic rules beside it
// (<folder>/<kind ID>/<kind ID>.sch). Each schema and each rules file is compiled once; nothing is
// fetched from the network while it loads.
class Schemas {
public:
    using Log = std::function<void(const QString&)>;
    Schemas(QString folder, Log log);
    ~Schemas();
    Schemas(const Schemas&) = delete;
    Schemas& operator=(const Schemas&) = delete;

    // The refusal of a document whose text does not match its kind's schema, or, when it does,
    // one error per rule of the kind's rules that it breaks (the rule's message, its code first);
    // nothing when it passes, or the kind has no (usable) schema or rules.
    QList<Failure> check(const QString& kind, const QByteArray& text);

private:
    std::optional<Failure> schemaCheck(const QString& kind, const QByteArray& text);
    QList<Failure> rulesCheck(const QString& kind, const QByteArray& text);

    struct Compiled;
    Compiled* compiled(const QString& kind);

    QString folder_;
    Log log_;
    std::map<QString, std::unique_ptr<Compiled>> kinds_;
    std::unique_ptr<vesk::RulesCatalog> rules_;
};

} // namespace simulator
