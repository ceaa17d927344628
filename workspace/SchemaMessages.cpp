/*
 * Turns one English schema-validation message from libxml2 into a Russian sentence for the user.
 * RussianSchemaMessage cuts off the leading "Element '…'" subject but keeps any attribute it
 * names. It then tries the rest against a fixed table of message forms, each anchored to the whole
 * text, and the first form that matches builds the sentence from its captured parts. Small helpers
 * shape those parts: a qualified element name becomes <name>, a value goes in quotes, and an ISO
 * date given where digits are wanted gets a hint. A message of no known form gets one fixed
 * sentence that points to the error log.
 */
#include "workspace/SchemaMessages.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace vesk::ws {

namespace {

// "{urn:hl7-org:v3}title" as the document writes it: <title>.
QString elementName(const QString& qualified) {
    // The namespace sits in braces before the local name, so only what follows the last '}' is
    // kept. A name without braces is shown whole, e.g. "code" gives <code>.
    const qsizetype brace = qualified.lastIndexOf(QLatin1Char('}'));
    return QLatin1Char('<') + (brace >= 0 ? qualified.mid(brace + 1) : qualified) + QLatin1Char('>');
}

// "{ns}title, {ns}code" as a list of elements.
QString elementList(const QString& list) {
    // Splits on commas, drops empty pieces and trims each name before shaping it: "{ns}title,
    // {ns}code" gives "<title>, <code>".
    QStringList names;
    for (const QString& name : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        names << elementName(name.trimmed());
    return names.join(QStringLiteral(", "));
}

// Double quotes set off a value from the Russian words around it, so an empty or spaced value
// stays visible.
QString quoted(const QString& value) {
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// A date the register wants in digits (HL7: 20261212) written with hyphens (2026-12-12).
QString digitsHint(const QString& value, const QString& pattern) {
    // Only the leading yyyy-mm-dd is used. Whatever follows it, such as a time or a zone, is
    // captured and dropped, so "2026-12-12T10:00" still gives the hint 20261212.
    static const QRegularExpression isoDate(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(.*)$"));
    const QRegularExpressionMatch m = isoDate.match(value);
    // There is no hint unless the value starts as an ISO date and the schema's pattern begins with
    // a digit class. A date checked against any other pattern gets the plain wording.
    if (!m.hasMatch() || !pattern.startsWith(QLatin1String("[0-9]")))
        return {};
    return QStringLiteral("дата записывается цифрами без разделителей, например ") + m.captured(1) +
           m.captured(2) + m.captured(3);
}

// One known message form. The english field holds the pattern for the text after the subject,
// without anchors; russian builds the sentence from the match. The table's lambdas capture
// nothing, so they convert to this plain function pointer.
struct Form {
    const char* english; // the rest of the message after its subject, as a pattern
    QString (*russian)(const QRegularExpressionMatch& m);
};

// Shorthand for the n-th captured group. It gives an empty text for a group that took part in no
// match.
QString cap(const QRegularExpressionMatch& m, int n) {
    return m.captured(n);
}

// Built once, on first use, and kept for the run. Forms are tried in table order and the first
// whole-text match wins. Because of the anchoring, the bare "This element is not expected." form
// cannot take a message that goes on to list the expected elements.
const std::array<Form, 26>& forms() {
    static const std::array<Form, 26> table{{
        {R"(\[facet 'pattern'\] The value '(.*)' is not accepted by the pattern '(.*)'\.)",
         [](const QRegularExpressionMatch& m) {
             // What to write comes first; the pattern, for whoever mends the producing system, last.
             if (const QString hint = digitsHint(cap(m, 1), cap(m, 2)); !hint.isEmpty())
                 return QStringLiteral("значение ") + quoted(cap(m, 1)) + QStringLiteral(" не подходит: ") +
                        hint + QStringLiteral(" (образец ") + cap(m, 2) + QLatin1Char(')');
             // Without a hint the schema's pattern is shown as it stands, e.g. значение "abc" не
             // подходит под образец [0-9]+.
             return QStringLiteral("значение ") + quoted(cap(m, 1)) +
                    QStringLiteral(" не подходит под образец ") + cap(m, 2);
         }},
        {R"(\[facet 'enumeration'\] The value '(.*)' is not an element of the set \{(.*)\}\.)",
         [](const QRegularExpressionMatch& m) {
             // The allowed set is shown exactly as libxml2 lists it between the braces, without
             // reformatting.
             return QStringLiteral("значение ") + quoted(cap(m, 1)) +
                    QStringLiteral(" не из числа допустимых: ") + cap(m, 2);
         }},
        {R"(\[facet 'length'\] The value '(.*)' has a length of '(\d+)'; this differs from the allowed length of '(\d+)'\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("значение ") + quoted(cap(m, 1)) + QStringLiteral(" длиной ") + cap(m, 2) +
                    QStringLiteral(", а должно быть длиной ") + cap(m, 3);
         }},
        {R"(\[facet 'length'\] The value has a length of '(\d+)'; this differs from the allowed length of '(\d+)'\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("длина значения ") + cap(m, 1) + QStringLiteral(", а должна быть ") +
                    cap(m, 2);
         }},
        {R"(\[facet 'minLength'\] The value '(.*)' has a length of '(\d+)'; this underruns the allowed minimum length of '(\d+)'\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("значение ") + quoted(cap(m, 1)) +
                    QStringLiteral(" короче допустимого: длина ") + cap(m, 2) +
                    QStringLiteral(", а нужно не менее ") + cap(m, 3);
         }},
        {R"(\[facet 'minLength'\] The value has a length of '(\d+)'; this underruns the allowed minimum length of '(\d+)'\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("значение короче допустимого: длина ") + cap(m, 1) +
                    QStringLiteral(", а нужно не менее ") + cap(m, 2);
         }},
        {R"(\[facet 'maxLength'\] The value '(.*)' has a length of '(\d+)'; this exceeds the allowed maximum length of '(\d+)'\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("значение ") + quoted(cap(m, 1)) +
                    QStringLiteral(" длиннее допустимого: длина ") + cap(m, 2) +
                    QStringLiteral(", а можно не более ") + cap(m, 3);
         }},
        {R"(\[facet 'maxLength'\] The value has a length of '(\d+)'; this exceeds the allowed maximum length of '(\d+)'\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("значение длиннее допустимого: длина ") + cap(m, 1) +
                    QStringLiteral(", а можно не более ") + cap(m, 2);
         }},
        {R"(\[facet 'minInclusive'\] The value '(.*)' is less than the minimum value allowed \('(.*)'\)\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("значение ") + quoted(cap(m, 1)) +
                    QStringLiteral(" меньше допустимого: не менее ") + cap(m, 2);
         }},
        {R"(\[facet 'maxInclusive'\] The value '(.*)' is greater than the maximum value allowed \('(.*)'\)\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("значение ") + quoted(cap(m, 1)) +
                    QStringLiteral(" больше допустимого: не более ") + cap(m, 2);
         }},
        {R"(\[facet 'minExclusive'\] The value '(.*)' must be greater than '(.*)'\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("значение ") + quoted(cap(m, 1)) + QStringLiteral(" должно быть больше ") +
                    cap(m, 2);
         }},
        {R"(\[facet 'maxExclusive'\] The value '(.*)' must be less than '(.*)'\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("значение ") + quoted(cap(m, 1)) + QStringLiteral(" должно быть меньше ") +
                    cap(m, 2);
         }},
        {R"(\[facet 'totalDigits'\] The value '(.*)' has more digits than are allowed \('(\d+)'\)\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("в значении ") + quoted(cap(m, 1)) +
                    QStringLiteral(" больше цифр, чем допустимо: не более ") + cap(m, 2);
         }},
        {R"(\[facet 'fractionDigits'\] The value '(.*)' has more fractional digits than are allowed \('(\d+)'\)\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("в значении ") + quoted(cap(m, 1)) +
                    QStringLiteral(" больше цифр после запятой, чем допустимо: не более ") + cap(m, 2);
         }},
        {R"('(.*)' is not a valid value of the (?:atomic|list|union) type '(.*)'\.)",
         [](const QRegularExpressionMatch& m) {
             // The type is named as libxml2 names it, namespace braces included; only element
             // lists are shortened to <name>.
             return QStringLiteral("значение ") + quoted(cap(m, 1)) +
                    QStringLiteral(" недопустимо для типа ") + cap(m, 2);
         }},
        {R"('(.*)' is not a valid value of the local (?:atomic|list|union) type\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("значение ") + quoted(cap(m, 1)) + QStringLiteral(" недопустимо");
         }},
        {R"(The value '(.*)' does not match the fixed value constraint '(.*)'\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("значение ") + quoted(cap(m, 1)) + QStringLiteral(", а должно быть ") +
                    quoted(cap(m, 2));
         }},
        {R"(This element is not expected\. Expected is (?:one of )?\( (.*) \)\.)",
         [](const QRegularExpressionMatch& m) {
             // The expected list is captured between "( " and " )" and rewritten by elementList
             // into <name> form.
             return QStringLiteral("этот элемент здесь не ожидается; ожидается ") + elementList(cap(m, 1));
         }},
        {R"(This element is not expected\.)",
         [](const QRegularExpressionMatch&) { return QStringLiteral("этот элемент здесь не ожидается"); }},
        {R"(Missing child element\(s\)\. Expected is (?:one of )?\( (.*) \)\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("не хватает вложенного элемента; ожидается ") + elementList(cap(m, 1));
         }},
        {R"(The attribute '(.*)' is required but missing\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("нет обязательного атрибута ") + cap(m, 1);
         }},
        {R"(The attribute '(.*)' is not allowed\.)",
         [](const QRegularExpressionMatch& m) {
             return QStringLiteral("атрибут ") + cap(m, 1) + QStringLiteral(" здесь не допускается");
         }},
        {R"(Character content other than whitespace is not allowed because the content type is 'element-only'\.)",
         [](const QRegularExpressionMatch&) {
             return QStringLiteral(
                 "текст здесь не допускается: в элементе могут быть только вложенные элементы");
         }},
        {R"(Element content is not allowed, because the (?:content type is a simple type definition|type definition is simple)\.)",
         [](const QRegularExpressionMatch&) {
             return QStringLiteral("вложенные элементы здесь не допускаются: ожидается только значение");
         }},
        {R"(No matching global declaration available for the validation root\.)",
         [](const QRegularExpressionMatch&) {
             return QStringLiteral("такой корневой элемент документа схемой не предусмотрен");
         }},
        {R"(Duplicate key-sequence \[(.*)\] in (?:unique|key) identity-constraint '(.*)'\.)",
         [](const QRegularExpressionMatch& m) {
             // The key sequence is shown as libxml2 wrote it between the brackets, not quoted.
             return QStringLiteral("значение ") + cap(m, 1) +
                    QStringLiteral(" повторяется, а должно быть единственным (ограничение ") + cap(m, 2) +
                    QLatin1Char(')');
         }},
    }};
    return table;
}

} // namespace

// Example: "Element '{urn:hl7-org:v3}effectiveTime', attribute 'value': [facet 'pattern'] The
// value '2026-12-12' is not accepted by the pattern '[0-9]{8}'." keeps the attribute "value" and
// the rest from "[facet". The first form matches, digitsHint gives 20261212, and the result is:
// атрибут value: значение "2026-12-12" не подходит: дата записывается цифрами без разделителей,
// например 20261212 (образец [0-9]{8}).
QString RussianSchemaMessage(const QString& message) {
    // "Element '{ns}name', attribute 'a': the rest"; the element is the caller's to name.
    static const QRegularExpression subject(
        QStringLiteral("^Element '[^']*'(?:, attribute '([^']*)')?: (.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    // DotMatchesEverything lets the subject pattern take a rest that runs over several lines. A
    // message without that subject is matched as it stands, trimmed, with no attribute.
    QString attribute, rest = message.trimmed();
    if (const QRegularExpressionMatch m = subject.match(rest); m.hasMatch()) {
        attribute = m.captured(1);
        rest = m.captured(2).trimmed();
    }
    QString said;
    // Each form's pattern is compiled here on every call, without DotMatchesEverything. A captured
    // value that spans lines therefore matches no form and falls to the generic sentence.
    for (const Form& form : forms()) {
        const QRegularExpression english(QStringLiteral("^") + QString::fromUtf8(form.english) +
                                         QStringLiteral("$"));
        if (const QRegularExpressionMatch m = english.match(rest); m.hasMatch()) {
            said = form.russian(m);
            break;
        }
    }
    // The generic sentence still gets the attribute prefix below when the subject named an
    // attribute.
    if (said.isEmpty())
        said = QStringLiteral("документ не соответствует схеме (подробности в журнале ошибок ErrorLog.txt)");
    // The attribute comes first, e.g. "атрибут value: …". The element is left to the caller.
    return attribute.isEmpty() ? said : QStringLiteral("атрибут ") + attribute + QStringLiteral(": ") + said;
}

} // namespace vesk::ws
