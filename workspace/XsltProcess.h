#pragma once

// The application of a stylesheet to a document under limits: in the helper program vesk-xslt,
// a process of its own, ended when the work outlasts the time limit; the helper itself stops at
// the memory limit. A crash of the XSLT library ends the helper, never the client. While the
// work lasts the wait goes through the prompt interface, so the windows stay painted and the
// user may cancel it.

#include <QByteArray>
#include <QString>

namespace vesk::ws {

struct XsltLimits {
    int seconds{};
    int memoryMB{};
};

// The configuration's XsltSeconds and XsltMemoryMB; their defaults for a missing value or one
// that is not a positive number.
XsltLimits XsltLimitsFromConfig();

// What the user is told of a transformation that needs more than the memory limit.
QString XsltMemoryMessage(int memoryMB);

// The helper: $VESK_XSLT_HELPER when set, else vesk-xslt beside the running program.
QString XsltHelperProgram();

// The output of the stylesheet applied to the document, both UTF-8 texts. A failure of the
// texts is raised with the XML library's message; a transformation stopped at a limit, cancelled
// or crashed with a message that says which.
QString TransformWithinLimits(const QByteArray& xml, const QByteArray& xsl, const XsltLimits& limits);

} // namespace vesk::ws
