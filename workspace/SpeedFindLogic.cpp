#include "workspace/SpeedFindLogic.h"

#include "core/Account.h"
#include "core/DM1.h"
#include "core/Errors.h"
#include "workspace/MainColumns.h"
#include "workspace/Notice.h"

namespace vesk::ws {

namespace {

// The select list and the tables; the users' table as the account reads it.
QString selectList() {
    return QStringLiteral(
               "select distinct EMD.ts, EMD.documentnumber, EMD.creationdate, S_KIND.NAME KIND_NAME, "
               "EMD.p_surname, "
               "EMD.p_name, EMD.p_patrname, EMD.p_birthdate, EMD.p_gender, EMD.p_snils, EMD.p_enp, "
               "EMD.description, "
               "EMD.replace_root, EMD.replace_version, EMD.PROGRAMVERSION, EMD.ts_send, EMD.error, "
               "EMD.registrationdate, EMD.emdrid, EMD.id, EMD.localuid, EMD.kind, EMD.organization, "
               "EMD.p_localid, "
               "EMD.signer_id, EMD.ts_response, EMD.TS_GETDOCUMENTFILE, EMD.SYNC_RESPONSE, EMD.VIMIS_STATUS, "
               "EMD.TRY_COUNT, EMD.TS_PERS_SIGN, EMD.TS_MO_SIGN, S_ORGANIZATION.NAME NAME_ORG, (select "
               "max(S_USER.FAM||' '||S_USER.IM||' '||S_USER.OT) from ") +
           usersTable() +
           QStringLiteral(
               " where (EMD.SIGNER_ID=S_USER.LOCALID and "
               "EMD.ORGANIZATION=S_USER.ORGANIZATION_ID)) SIGNER_FIO, EMD.TEXT from EMD join S_KIND on "
               "(S_KIND.ID=EMD.KIND) join S_ORGANIZATION on (S_ORGANIZATION.ID=EMD.ORGANIZATION) ");
}

// The widths of the searched columns in the shared database. A longer value equals no stored
// one, and the database would refuse it as a parameter rather than find nothing.
constexpr int documentNumberWidth = 50;
constexpr int emdridWidth = 30;
constexpr int personNameWidth = 40;
constexpr int snilsWidth = 11;

// Whether a stored value could equal (or begin with) the typed one. A character that the
// connection's code page cannot carry is in no stored value; sent as it stands it would become
// "?" and find the rows that hold a question mark.
bool storable(const QString& value, int width) {
    return value.size() <= width && fb::fitsWin1251(value);
}

// The typed birth year: two characters are a year of the last century.
QString fullYear(const QString& typed) {
    const QString year = typed.trimmed();
    return year.size() == 2 ? QStringLiteral("19") + year : year;
}

// Names compare Е and Ё alike: the typed name and the stored one are both taken with Ё as Е.
QString nameKey(const QString& typed) {
    return typed.trimmed().toUpper().replace(QChar(0x0401), QChar(0x0415));
}

QString sameName(const QString& column) {
    return QStringLiteral("replace(UPPER(%1), 'Ё', 'Е')").arg(column);
}

// The ways a stored value can be written that the search takes for the typed one: Е may be
// stored as Ё in a name, a letter of a document number in either case.
using Alike = QStringList (*)(QChar);

QStringList nameLetters(QChar c) {
    if (c == QChar(0x0415))
        return {c, QChar(0x0401)};
    return {c};
}

QStringList numberLetters(QChar c) {
    const QChar lower = c.toLower(), upper = c.toUpper();
    if (lower == upper || !fb::fitsWin1251(QString(lower)) || !fb::fitsWin1251(QString(upper)))
        return {c};
    return {upper, lower};
}

// Each spelling is looked up in the column's index; a value with more ways than this is looked
// up by the spellings of its beginning and compared whole afterwards.
constexpr qsizetype mostSpellings = 64;

struct Spellings {
    QStringList texts;
    bool whole = true; // the texts spell the whole value, not only its beginning
};

Spellings spellingsOf(const QString& value, Alike alike) {
    Spellings out{{QString()}};
    for (const QChar c : value) {
        const QStringList ways = alike(c);
        if (out.texts.size() * ways.size() > mostSpellings) {
            out.whole = false;
            break;
        }
        QStringList longer;
        for (const QString& begun : std::as_const(out.texts))
            for (const QString& way : ways)
                longer << begun + way;
        out.texts = longer;
    }
    return out;
}

struct Builder {
    Statement s;
    void add(const QString& line, const QString& param, const QVariant& value) { s.add(line, param, value); }
    // `column` equal to `key` up to the ways `alike` allows, through the column's own index:
    // "column = key" once the key has one spelling, otherwise every spelling in a list that the
    // index answers one by one. `compared` is the column as the key is written.
    void addAlike(const QString& column, const QString& compared, const QString& param, const QString& key,
                  Alike alike) {
        const Spellings sp = spellingsOf(key, alike);
        if (sp.whole && sp.texts.size() == 1) {
            add(QStringLiteral("and %1=:%2").arg(column, param), param, key);
            return;
        }
        QStringList tests;
        for (qsizetype i = 0; i < sp.texts.size(); ++i) {
            const QString name = QStringLiteral("%1_%2").arg(param).arg(i + 1);
            tests << (sp.whole ? QStringLiteral(":") + name
                               : QStringLiteral("%1 starting with :%2").arg(column, name));
            s.bind(name, sp.texts[i]);
        }
        if (sp.whole) {
            s.lines << QStringLiteral("and %1 in (%2)").arg(column, tests.join(QStringLiteral(", ")));
            return;
        }
        s.lines << QStringLiteral("and (%1)").arg(tests.join(QStringLiteral(" or ")));
        add(QStringLiteral("and %1=:%2").arg(compared, param), param, key);
    }
};

} // namespace

std::optional<SearchInputError> CheckSearchFields(const SearchFields& f) {
    const QString snils = f.snils.trimmed();
    if (!snils.isEmpty() && snils.size() < snilsWidth)
        return SearchInputError{SearchInputError::Field::Snils,
                                QStringLiteral("СНИЛС не может быть меньше 11 цифр!")};
    const QString year = fullYear(f.birthYear);
    if (!year.isEmpty()) {
        bool integer = false;
        year.toInt(&integer);
        if (year.size() > 4 || !integer)
            return SearchInputError{SearchInputError::Field::BirthYear,
                                    QStringLiteral("Недопустимый год рождения!")};
    }
    return std::nullopt;
}

Statement SpeedFindStatement(const SearchFields& f, const QString& organizationId) {
    if (const auto problem = CheckSearchFields(f))
        raise(problem->message);
    const QString number = f.documentNumber.trimmed().toUpper(), emdrid = f.emdrid.trimmed(),
                  surname = nameKey(f.surname), name = nameKey(f.name), patrname = nameKey(f.patrname),
                  snils = f.snils.trimmed();
    Builder b;
    b.s.lines << selectList();
    if (!storable(number, documentNumberWidth) || !storable(emdrid, emdridWidth) ||
        !storable(surname, personNameWidth) || !storable(name, personNameWidth) ||
        !storable(patrname, personNameWidth) || !storable(snils, snilsWidth)) {
        // Nothing can be found; the primary key answers that at once, where a constant condition
        // would be tested on every document.
        b.s.lines << QStringLiteral("and EMD.ID is null") << QStringLiteral("order by 1");
        return b.s;
    }
    // A typed number, register number, surname or SNILS is looked up in its own index. The request
    // dates and the organisation are then only checked on the documents found: looked up as well,
    // they would read the index entries of every document of the period.
    const bool keyed = !number.isEmpty() || !emdrid.isEmpty() || !surname.isEmpty() || !snils.isEmpty();
    b.s.addDayPeriod(keyed ? QStringLiteral("EMD.TS+0") : QStringLiteral("EMD.TS"), f.from, f.to);
    if (!f.kind.isEmpty() && f.kind != QLatin1String("0"))
        b.add(QStringLiteral("and EMD.KIND=:KIND"), QStringLiteral("KIND"), f.kind);
    // A number is found whatever the case of its letters.
    if (!number.isEmpty())
        b.addAlike(QStringLiteral("EMD.DOCUMENTNUMBER"), QStringLiteral("UPPER(EMD.DOCUMENTNUMBER)"),
                   QStringLiteral("DOCUMENTNUMBER"), number, numberLetters);
    if (f.creationDate.isValid())
        b.add(QStringLiteral("and cast(EMD.CREATIONDATE as date)=:CREATIONDATE"),
              QStringLiteral("CREATIONDATE"), f.creationDate);
    if (!emdrid.isEmpty())
        b.add(QStringLiteral("and EMD.EMDRID=:EMDRID"), QStringLiteral("EMDRID"), emdrid);
    // The surname's index is the one on UPPER(P_SURNAME), which the shared database already has.
    if (!surname.isEmpty())
        b.addAlike(QStringLiteral("UPPER(EMD.P_SURNAME)"), sameName(QStringLiteral("EMD.P_SURNAME")),
                   QStringLiteral("SURNAME"), surname, nameLetters);
    // A prefix taken literally: "%" and "_" typed into a name are letters of the name.
    if (!name.isEmpty())
        b.add(QStringLiteral("and ") + sameName(QStringLiteral("EMD.P_NAME")) +
                  QStringLiteral(" starting with :NAME"),
              QStringLiteral("NAME"), name);
    if (!patrname.isEmpty())
        b.add(QStringLiteral("and ") + sameName(QStringLiteral("EMD.P_PATRNAME")) +
                  QStringLiteral(" starting with :PATRNAME"),
              QStringLiteral("PATRNAME"), patrname);
    if (!snils.isEmpty())
        b.add(QStringLiteral("and EMD.P_SNILS=:SNILS"), QStringLiteral("SNILS"), snils);
    if (const QString year = fullYear(f.birthYear); !year.isEmpty())
        b.add(QStringLiteral("and extract(year from EMD.P_BIRTHDATE)=:BIRTH_YEAR"),
              QStringLiteral("BIRTH_YEAR"), year.toInt());
    if (!f.allOrg)
        b.add(keyed ? QStringLiteral("and EMD.ORGANIZATION||''=:ORGANIZATION_ID")
                    : QStringLiteral("and EMD.ORGANIZATION=:ORGANIZATION_ID"),
              QStringLiteral("ORGANIZATION_ID"), organizationId);
    b.s.lines << QStringLiteral("order by 1");
    return b.s;
}

std::optional<AllOrgBox> AllOrgBoxFor(bool findAllOrg, const QString& kindKey) {
    if (findAllOrg)
        return std::nullopt;
    fb::Query q(DM->Database, DM->Transaction);
    OpenStatement(q, Statement{}.add(QStringLiteral("SELECT SHARED FROM S_KIND WHERE ID=:ID"),
                                     QStringLiteral("ID"), kindKey));
    const bool shared = !q.isEmpty() && q.field(0).asString() == QLatin1String("+");
    return AllOrgBox{shared, !shared};
}

QList<GridColumn> SpeedFindGridColumns() {
    QList<GridColumn> cols = DocumentColumns(
        {"TS",           "DOCUMENTNUMBER", "CREATIONDATE", "KIND_NAME",        "P_SURNAME", "P_NAME",
         "P_PATRNAME",   "P_BIRTHDATE",    "P_GENDER",     "P_SNILS",          "P_ENP",     "DESCRIPTION",
         "TRY_COUNT",    "TS_SEND",        "ERROR",        "REGISTRATIONDATE", "EMDRID",    "PROGRAMVERSION",
         "VIMIS_STATUS", "NAME_ORG",       "SIGNER_FIO",   "TS_PERS_SIGN",     "TS_MO_SIGN"});
    ColumnOf(cols, QLatin1String("PROGRAMVERSION")).width = 180;
    ColumnOf(cols, QLatin1String("VIMIS_STATUS")).getText = [](const fb::Field& f) {
        return VimisResultText(f.asString());
    };
    return cols;
}

QString FoundText(int n) {
    return QStringLiteral("Найдено ЭМД: ") + QString::number(n);
}

} // namespace vesk::ws
