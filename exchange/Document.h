#pragma once

// A document on the signing and sending road as a plain value: what the list's row names it by,
// and what one read of the database adds (exchange/DocumentRead.h). The road passes this value
// on, so that no step depends on where a list's cursor stands meanwhile.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace fb {
class Query;
}

namespace vesk {

// A stored personal signature of the document (a row of SIGNS).
struct SignerRow {
    QString signerId;                // SIGNER_ID
    std::optional<QString> signerSs; // SIGNER_SS; a row without it stands for any SNILS
    QByteArray text;                 // TEXT
    bool isSigned = true;            // TS_SIGN is set
};

struct Document {
    // As the list's row names the document.
    QString id;           // EMD.ID
    QString number;       // DOCUMENTNUMBER
    QString organization; // ORGANIZATION
    QString kind;         // KIND

    // As the database holds it when it is read.
    bool found = false;     // false: not read, or the document is gone
    QString sentAt;         // TS_SEND as text; empty while the document is not posted
    QByteArray text;        // TEXT, what is signed, its stored bytes
    QByteArray request;     // XML, the register request, its stored bytes
    QList<SignerRow> signs; // every SIGNS row, in the database's order; an unsigned one has no text
    // The highest register number of an earlier registration of the same document (number,
    // organisation and kind), or empty.
    QString previousNumber;
    // The signed rows of the document as the database saw them; a statement that relies on them
    // compares it with SignedStateSql() and finds out whether they changed since.
    QString signedState;
};

// The document the list's row `row` names (fields ID, DOCUMENTNUMBER, ORGANIZATION, KIND);
// nothing is read from the database yet.
Document DocumentAt(const fb::Query& list, int row);
// The document on which the list stands.
Document CurrentDocument(const fb::Query& list);

} // namespace vesk
