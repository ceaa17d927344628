// vesk-sign: tries a workstation's certificates and tokens with the client's own signers.
//
//   vesk-sign --cert FILE.cer --in FILE --out SIG.der            store "MY" (VESK_STORE_DIR)
//   vesk-sign --token-key N [--pin-file F] --in FILE --out SIG.der   token (VESK_PKCS11_MODULE)
//   vesk-sign --verify SIG.der --in FILE [--ca CA.cer]            exit 0 only for a valid signature
//   vesk-sign --help
//
// --verify checks the signature over the text; the signer's certificate chain only with --ca,
// against that certification authority (DER or PEM), and it says which of the two it did.
// Exit codes: 0 done / valid, 1 invalid signature, a chain that does not lead to the CA, or a
// refused operation, 2 wrong arguments.

#include "core/DM1.h"
#include "core/Errors.h"
#include "core/LoginState.h"
#include "signature/ConsoleDialogs.h"
#include "signature/Crypt.h"
#include "signature/PrivateFiles.h"
#include "signature/pkcs11.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <iostream>

namespace {

// Printed to stderr for wrong arguments, both when parsing fails in main and when run returns 2.
const char* const usage = "usage:\n"
                          "  vesk-sign --cert FILE.cer --in FILE --out SIG.der\n"
                          "  vesk-sign --token-key N [--pin-file F] --in FILE --out SIG.der\n"
                          "  vesk-sign --verify SIG.der --in FILE [--ca CA.cer]\n";

// Printed to stdout only when the first argument is --help or -h, whatever follows it.
const char* const help =
    "vesk-sign: подписывает файл сертификатом хранилища \"MY\" или ключом токена так же, как клиент\n"
    "ВЕСК, и проверяет подписи.\n"
    "\n"
    "Использование:\n"
    "  vesk-sign --cert FILE.cer --in FILE --out SIG.der\n"
    "  vesk-sign --token-key N [--pin-file F] --in FILE --out SIG.der\n"
    "  vesk-sign --verify SIG.der --in FILE [--ca CA.cer]\n"
    "\n"
    "  --cert FILE.cer    сертификат хранилища \"MY\" (папка VESK_STORE_DIR,\n"
    "                     по умолчанию ~/.local/share/VESK/MY)\n"
    "  --token-key N      номер ключа на токене (модуль VESK_PKCS11_MODULE,\n"
    "                     иначе librtpkcs11ecp.so)\n"
    "  --pin-file F       PIN токена в первой строке файла (только для владельца, chmod 600);\n"
    "                     без него PIN спрашивается\n"
    "  --in FILE          подписываемый или проверяемый файл\n"
    "  --out SIG.der      файл подписи (отсоединенная подпись CMS в DER)\n"
    "  --verify SIG.der   проверить подпись файла --in; цепочка сертификатов проверяется\n"
    "                     только с --ca, и вывод говорит, проверялась ли она\n"
    "  --ca CA.cer        сертификат удостоверяющего центра (DER или PEM), к которому\n"
    "                     должен вести сертификат подписанта\n"
    "  --help             показать эту справку\n"
    "\n"
    "Коды выхода: 0 - готово или подпись верна, 1 - подпись неверна, цепочка не ведет к --ca\n"
    "или операция отклонена, 2 - неверные параметры.\n";

// Reads the whole file through Qt or raises with Qt's error text. The catch in main prints that
// text and exits with 1.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        vesk::raise(QStringLiteral("Не удалось прочитать файл ") + path + QStringLiteral(": ") +
                    f.errorString());
    return f.readAll();
}

// A short write or a failed flush raises just as a failed open does. Truncate ensures that no tail
// of an older, longer signature is left in the file.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        vesk::raise(QStringLiteral("Не удалось записать файл ") + path + QStringLiteral(": ") +
                    f.errorString());
}

// The signature over the text, then, with a CA file, the signer's certificate chain.
int verify(const QHash<QString, QString>& a) {
    // The signature file is read once and used twice: against the text and, with --ca, for the
    // signer's chain.
    const QByteArray signature = readFile(a[QStringLiteral("verify")]);
    // Only the true or false result is used here; false gives exit code 1 before any chain check.
    if (!VerifyPKCS7(readFile(a[QStringLiteral("in")]), signature)) {
        std::cout << "Подпись неверна: она не соответствует тексту" << std::endl;
        return 1;
    }
    // Without --ca the exit code is still 0, and the message says that the chain was not checked.
    if (!a.contains(QStringLiteral("ca"))) {
        std::cout << "Подпись соответствует тексту. Цепочка сертификатов НЕ проверялась (не указан --ca): "
                     "кто выдал сертификат подписанта, не установлено"
                  << std::endl;
        return 0;
    }
    const QString caFile = a[QStringLiteral("ca")];
    // CheckSignerChain returns an empty string when the chain leads to the CA; otherwise it
    // returns the reason, which is printed after the CA file's name.
    if (const QString why = CheckSignerChain(signature, readFile(caFile)); !why.isEmpty()) {
        std::cout
            << "Подпись соответствует тексту, но цепочка сертификатов не ведет к удостоверяющему центру "
            << caFile.toStdString() << ": " << why.toStdString() << std::endl;
        return 1;
    }
    std::cout << "Подпись верна. Цепочка сертификатов проверена: сертификат подписанта выдан удостоверяющим "
                 "центром "
              << caFile.toStdString() << std::endl;
    return 0;
}

int run(const QHash<QString, QString>& a) {
    // --verify together with --in wins over every other option. --verify without --in ends at the
    // next check with exit code 2, because --in is missing.
    if (a.contains(QStringLiteral("verify")) && a.contains(QStringLiteral("in")))
        return verify(a);
    if (!a.contains(QStringLiteral("in")) || !a.contains(QStringLiteral("out")))
        return 2;
    const QByteArray text = readFile(a[QStringLiteral("in")]);
    QByteArray signature;
    // --cert takes precedence over --token-key when both are given.
    if (a.contains(QStringLiteral("cert"))) {
        signature = SignPKCS7(text, readFile(a[QStringLiteral("cert")]));
    } else if (a.contains(QStringLiteral("token-key"))) {
        // The PIN from the file goes into the shared login state, and that same field is passed to
        // the token below. A missing or empty PIN file raises and ends with exit code 1.
        if (a.contains(QStringLiteral("pin-file")))
            vesk::login().pSERT_Password = vesk::ReadPinFile(a[QStringLiteral("pin-file")]);
        const std::optional<QByteArray> answer =
            PKCS11TrySignPKCS7(text, a[QStringLiteral("token-key")], vesk::login().pSERT_Password);
        // nullopt means the PIN prompt was cancelled, which is kept apart from an empty answer;
        // both end with exit code 1.
        if (!answer) {
            std::cerr << "Отменено" << std::endl;
            return 1;
        }
        if (answer->isEmpty()) {
            std::cerr << "Ключ не вернул подпись" << std::endl;
            return 1;
        }
        signature = *answer;
    } else {
        return 2;
    }
    // Only a signature that was actually made is written; a failed write raises and ends with exit
    // code 1.
    writeFile(a[QStringLiteral("out")], signature);
    return 0;
}

} // namespace

// ConsoleDialogs is installed as the UI before anything runs, so prompts go to the console; it
// lives on main's stack for the whole run.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ConsoleDialogs dialogs;
    vesk::setUi(&dialogs);
    QHash<QString, QString> args;
    const QStringList list = app.arguments().mid(1);
    if (!list.isEmpty() &&
        (list.first() == QStringLiteral("--help") || list.first() == QStringLiteral("-h"))) {
        std::cout << help;
        return 0;
    }
    // Arguments are taken in pairs: "--in a --out b" gives in=a and out=b. A word without a
    // leading "--", or a last name with no value, prints usage and exits with 2. A repeated name
    // keeps its last value, since insert replaces it.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list[i].startsWith(QStringLiteral("--")) || i + 1 >= list.size()) {
            std::cerr << usage;
            return 2;
        }
        args.insert(list[i].mid(2), list[i + 1]);
        ++i;
    }
    try {
        const int code = run(args);
        // Usage is printed only for code 2, which run returns when the given options form no known
        // operation.
        if (code == 2)
            std::cerr << usage;
        return code;
    } catch (const std::exception& e) {
        std::cerr << vesk::messageOf(e).toStdString() << std::endl;
        return 1;
    }
}
