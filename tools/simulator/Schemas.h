#pragma once

#include "tools/simulator/Register.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace simulator {

// The register's check of a document against the published schema of its kind, kept in a folder
// as <folder>/<kind ID>/CDA.xsd. Each schema is compiled once; nothing is fetched from the
// network while it loads.
class Schemas {
public:
    using Log = std::function<void(const QString&)>;
    Schemas(QString folder, Log log);
    ~Schemas();
    Schemas(const Schemas&) = delete;
    Schemas& operator=(const Schemas&) = delete;

    // The refusal of a document whose text does not match its kind's schema; nothing when it
    // matches or the kind has no (usable) schema.
    std::optional<Failure> check(const QString& kind, const QByteArray& text);

private:
    struct Compiled;
    Compiled* compiled(const QString& kind);

    QString folder_;
    Log log_;
    std::map<QString, std::unique_ptr<Compiled>> kinds_;
};

} // namespace simulator
