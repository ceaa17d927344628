/*
 * Returns the build-time identifiers as Qt strings built from preprocessor macros, and assembles
 * the clear-errors envelope around the service namespace. The #error stops any build in which the
 * register namespace macro is undefined.
 */
#include "exchange/Register.h"

#ifndef VESK_REGISTER_NAMESPACE
#error "VESK_REGISTER_NAMESPACE is set by cmake/Identifiers.cmake"
#endif

namespace vesk::reg {

QString serviceNamespace() {
    return QStringLiteral(VESK_REGISTER_NAMESPACE);
}
QString clientEntityId() {
    return QStringLiteral(VESK_CLIENT_ENTITY_ID);
}
QString primarySystemId() {
    return QStringLiteral(VESK_SYSTEM_ID_PRIMARY);
}
QString secondarySystemId() {
    return QStringLiteral(VESK_SYSTEM_ID_SECONDARY);
}
QString secondNodeHost() {
    return QStringLiteral(VESK_SECOND_NODE_HOST);
}

// Four entries: three come from build macros and the last is fixed text.
QStringList resigningSenderSystems() {
    return {QStringLiteral(VESK_RESIGN_SYSTEM_1), QStringLiteral(VESK_RESIGN_SYSTEM_2),
            QStringLiteral(VESK_RESIGN_SYSTEM_3), QStringLiteral("Farmo")};
}

// A fixed prefix, then the service namespace as UTF-8 in the s:GetClearErrorsSQL element's xmlns:s
// attribute, then a fixed suffix.
QByteArray GetClearErrorsSQLRequest() {
    // The node compares the text itself, so the blanks and tabs are part of the format.
    return QByteArrayLiteral("<SOAP-ENV:Envelope"
                             " xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
                             " xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\""
                             " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                             " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
                             "<SOAP-ENV:Header>\t</SOAP-ENV:Header>"
                             "\t<SOAP-ENV:Body>\t\t") +
           "<s:GetClearErrorsSQL xmlns:s=\"" + serviceNamespace().toUtf8() + "\">\t\t</s:GetClearErrorsSQL>" +
           "\t</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

} // namespace vesk::reg
