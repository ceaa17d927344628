#pragma once

// The statistics window's list: the employees of the organisation with how many of their
// documents got how far, for a period and a kind.

#include "core/Statement.h"
#include "core/fb/Fb.h"
#include "reports/ListExport.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>

namespace vesk {

struct StatFilter {
    QDate from, to; // null: open; both ends are whole days
    QString kind;   // empty: every kind
};

// Who looks: an ordinary employee sees his own row only; the local administrator and the
// holder of the statistics right see the whole organisation.
struct StatUser {
    QString organizationId, signerId;
    bool wholeOrganisation = false;
    static StatUser current();
};

enum StatCounter { CntAll, CntSigned, CntSignedMo, CntSended, CntSuccess, CntError, StatCounterCount };
using StatCounts = std::array<qint64, StatCounterCount>;

struct StatRow {
    // Null where the employee has no user row.
    QVariant localId, organizationId, name, fio, dol, departmentId;
    StatCounts counts{};
};

// One statement for the list and all its counters: the active users and the signers of the
// organisation's documents, each signer with his counters.
Statement StatListStatement(const StatFilter& filter, const StatUser& user);

// Runs the statement in `q` and gives the list, ordered by full name; `progress(i, n)` is called
// for each row as its counters are set.
QList<StatRow> StatRows(fb::Query& q, const StatFilter& filter, const StatUser& user,
                        const std::function<void(int, int)>& progress = {});

StatCounts StatTotals(const QList<StatRow>& rows);
QString StatCountText(int rows);

// The smallest size of the window: its design size scaled as its buttons are, at least the
// smallest size a window may be dragged to.
QSize StatMinimumSize(int closeButtonHeight);

// The grid's columns: fields, titles and widths, and the list under them.
struct StatColumn {
    QString field, title;
    int width;
};
const QList<StatColumn>& StatColumns();

class StatModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(QList<StatRow> rows);
    const QList<StatRow>& rows() const { return rows_; }
    // The footer: "ВСЕГО:" under the user name and the sums under the counters, as values and
    // as the texts the window shows.
    QVariantList footerValues() const;
    QStringList footer() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The value of a cell as exported: text, a number, or nothing.
    QVariant value(int row, int col) const;

private:
    QList<StatRow> rows_;
};

// What the printed list says: its name, the period and the kind it was counted for (the filter
// the list was made with, which the window's fields may no longer show), and the totals row.
ListHeading StatPrintHeading(const StatFilter& filter, const QString& kindName, const StatModel& model);

} // namespace vesk
