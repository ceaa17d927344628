#pragma once

#include "core/fb/Fb.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

namespace simulator {

class Schemas;

struct Options {
    bool answerLater = false; // write the register's result in the next pass, not with the posting
    bool rejectAll = false;   // the register refuses every request
    int unavailableEvery = 0; // every n-th posting meets a register that is briefly unavailable
    bool notices = false;     // a linked document answers every registration, its file delivered
    QString vimisStatus;      // the VIMIS status reported for registered and VIMIS-only documents
    QString schemas;          // folder of the kinds' schemas (<kind ID>/CDA.xsd) and rules
                              // (<kind ID>/<kind ID>.sch): documents are checked
};

struct PassReport {
    int posted = 0;
    int refusedOnReceipt = 0; // posted with errors in the acknowledgment
    int registered = 0;
    int refused = 0;
    int notices = 0;
    int vimis = 0;
    int skipped = 0; // rows another transaction held: tried again in the next pass
};

// The sending service and the register in one: every pass posts the organisation-signed,
// unsent documents, answers the posted ones and reports to VIMIS. Each document is handled in
// a short transaction of its own that never waits for a lock: a row the client holds is left
// for the next pass, and every update repeats the state condition it was chosen by, so the
// client's own changes are never overwritten.
class Simulator {
public:
    using Log = std::function<void(const QString&)>;
    Simulator(fb::Database& db, Options options, Log log);
    ~Simulator();

    PassReport pass();

private:
    QStringList candidates(const QString& where);
    bool inTransaction(const QString& id, const std::function<void(fb::Transaction&)>& work);
    void post(fb::Transaction& tra, const QString& id);
    void answer(fb::Transaction& tra, const QString& id);
    void register_(fb::Transaction& tra, const QString& id, const QByteArray& request, const QString& kind,
                   const QString& number);
    void notice(fb::Transaction& tra, const QString& emdrId, const QString& kind, const QString& number);
    void vimis(fb::Transaction& tra, const QString& id);
    QString nextNumber();
    QDateTime now() const;

    fb::Database& db_;
    Options options_;
    Log log_;
    PassReport report_;
    qint64 lastNumber_ = 0;
    std::unique_ptr<Schemas> schemas_;
    qint64 postings_ = 0;
};

} // namespace simulator
