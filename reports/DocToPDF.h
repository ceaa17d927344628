#pragma once

#include <QString>

namespace vesk {

// Converts an HTML file to PDF with the HTML engine. The PDF is written only when the whole
// conversion succeeded; failures are raised.
void DocToPDF(const QString& sDocFile, const QString& sPDFFile);

} // namespace vesk
