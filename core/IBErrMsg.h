#pragma once

#include <QString>

// The Russian message for a status code of the database client library; an empty text for a
// code the table does not know.
QString GetErrorName(int ErrorCode);
