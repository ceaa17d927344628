#pragma once

// Checks before a token signature and of user data: the end of validity of a token certificate,
// the organisation's registration number in the organisation certificate, a SNILS's check digits.

#include <QDateTime>
#include <QString>

// The end of validity of the token certificate with key number sSERT, as the token's library
// writes it (UTC; the returned value carries UTC as its time zone).
QDateTime GetSertNotAfter(const QString& sSERT);

// While one lives, GetSertNotAfter reads each key number's end of validity from the token once
// and answers from memory afterwards. For a batch signing many documents with one key: the time
// is still compared per document, without loading the token's library again for the same answer.
// A token pulled out meanwhile is reported by the signature itself. Nestable.
class RememberNotAfter {
public:
    RememberNotAfter();
    ~RememberNotAfter();
    RememberNotAfter(const RememberNotAfter&) = delete;
    RememberNotAfter& operator=(const RememberNotAfter&) = delete;
};

// Refuses an expired token certificate. The end moment itself is still valid.
void CheckSertNotAfter(const QString& sSERT);

// The current user may sign for the organisation, and the certificate of pSERT (the store
// certificate itself, or a token certificate of that key number) carries the organisation's OGRN
// as an attribute of its subject.
void CheckOrgSertificate();

// True when PF (a SNILS as entered) is empty or has correct check digits.
bool CheckPFCertificate(const QString& PF);
