// vesk-testcerts: test certificates for the tests and the demonstration.
//
//   vesk-testcerts ca --out DIR
//   vesk-testcerts issue --ca DIR --name NAME [--sn S] [--g G] [--cn CN] [--snils D] [--ogrn D] [--o ORG]
//                  [--serial HEX] [--not-before UNIXTIME] [--not-after UNIXTIME] [--pem]
//                  [--store DIR] [--token FOLDER] [--no-key]
//   vesk-testcerts token --tokens DIR --folder F [--label L] [--pin P] [--retries N] [--no-gost2012]
//   vesk-testcerts demo --store DIR --tokens DIR [--ca DIR]

#include "tools/certs/TestCerts.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <stdexcept>

namespace {

using Args = std::map<std::string, std::string>;

Args parse(int argc, char** argv) {
    Args args;
    for (int i = 2; i < argc; ++i) {
        std::string key = argv[i];
        if (key.rfind("--", 0) != 0)
            throw std::runtime_error("unexpected argument " + key);
        const bool flag = i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0;
        args[key.substr(2)] = flag ? "1" : argv[++i];
    }
    return args;
}

std::string need(const Args& args, const std::string& key) {
    auto it = args.find(key);
    if (it == args.end())
        throw std::runtime_error("--" + key + " is required");
    return it->second;
}

std::string opt(const Args& args, const std::string& key, const std::string& fallback = {}) {
    auto it = args.find(key);
    return it == args.end() ? fallback : it->second;
}

testcerts::Issued loadCa(const std::string& dir) {
    std::string cer, key;
    if (!gost::readFile(dir + "/ca.cer", cer) || !gost::readFile(dir + "/ca.key", key))
        throw std::runtime_error("no CA in " + dir);
    testcerts::Issued ca;
    ca.cert = gost::readCertificate(cer);
    ca.key = gost::readPrivateKey(key);
    if (!ca.cert || !ca.key)
        throw std::runtime_error("broken CA in " + dir);
    return ca;
}

void saveCa(const testcerts::Issued& ca, const std::string& dir) {
    testcerts::writeToStore(dir, "ca", ca);
}

void place(const testcerts::Issued& issued, const std::string& name, const Args& args) {
    const bool withKey = !args.count("no-key");
    if (args.count("store"))
        testcerts::writeToStore(args.at("store"), name, issued, withKey, args.count("pem") > 0);
    if (args.count("token"))
        testcerts::addToToken(args.at("token"), name, issued, withKey);
    if (args.count("out"))
        testcerts::writeFile(args.at("out") + "/" + name + ".cer", issued.der());
    std::cout << name << "\t" << issued.tokenSerial() << "\n";
}

int issue(const Args& args) {
    testcerts::Issued ca = loadCa(need(args, "ca"));
    testcerts::Options o;
    o.subject = {opt(args, "sn"),    opt(args, "g"),    opt(args, "cn"),
                 opt(args, "snils"), opt(args, "ogrn"), opt(args, "o")};
    o.serialHex = opt(args, "serial");
    o.notBefore = std::stol(opt(args, "not-before", "0"));
    o.notAfter = std::stol(opt(args, "not-after", "0"));
    place(testcerts::issue(ca, o), need(args, "name"), args);
    return 0;
}

int token(const Args& args) {
    testcerts::TokenSetup setup;
    setup.label = opt(args, "label", setup.label);
    setup.pin = opt(args, "pin", setup.pin);
    setup.retries = std::stoi(opt(args, "retries", "10"));
    setup.gost2012 = !args.count("no-gost2012");
    std::cout << testcerts::createToken(need(args, "tokens"), need(args, "folder"), setup) << "\n";
    return 0;
}

// The set the demonstration uses: employees in the store and on a token, the organisation's
// certificate on the token, an expired and a not yet valid certificate in the store.
int demo(const Args& args) {
    const std::string store = need(args, "store"), tokens = need(args, "tokens");
    const std::string caDir = opt(args, "ca", store + "/../CA");
    testcerts::Issued ca = testcerts::makeCa();
    saveCa(ca, caDir);
    const std::string org = "ГБУЗ \"Тестовая больница\"";
    const std::time_t now = std::time(nullptr);
    auto employee = [&](const std::string& sn, const std::string& g, std::string snils, std::time_t from = 0,
                        std::time_t to = 0) {
        testcerts::Options o;
        o.subject = {sn, g, sn + " " + g, std::move(snils), "", org};
        o.notBefore = from;
        o.notAfter = to;
        return testcerts::issue(ca, o);
    };
    Args storeOnly{{"store", store}};
    place(employee("Иванов", "Иван Иванович", "11223344595"), "ivanov", storeOnly);
    place(employee("Сидоров", "Петр Сергеевич", "08765432133", now - 800 * 86400L, now - 30 * 86400L),
          "sidorov-expired", storeOnly);
    place(employee("Кузнецова", "Анна Павловна", "12345678964", now + 30 * 86400L, now + 400 * 86400L),
          "kuznetsova-future", storeOnly);
    const std::string token = testcerts::createToken(
        tokens, "token1", {"Rutoken ECP Demo", "12345678", 10, true, "00000000000000a1"});
    Args onToken{{"token", token}};
    place(employee("Петрова", "Мария Андреевна", "22334455639"), "petrova", onToken);
    testcerts::Options o;
    o.subject = {"", "", org, "", "1027700132195", org};
    place(testcerts::issue(ca, o), "organisation", onToken);
    return 0;
}

} // namespace

const char* const usage =
    "vesk-testcerts: GOST test certificates and software tokens for the tests and the demonstration.\n"
    "\n"
    "  vesk-testcerts ca --out DIR [--cn CN]\n"
    "  vesk-testcerts issue --ca DIR --name NAME [--sn S] [--g G] [--cn CN] [--snils D] [--ogrn D] [--o "
    "ORG]\n"
    "                 [--serial HEX] [--not-before UNIXTIME] [--not-after UNIXTIME] [--pem]\n"
    "                 [--store DIR] [--token FOLDER] [--out DIR] [--no-key]\n"
    "  vesk-testcerts token --tokens DIR --folder F [--label L] [--pin P] [--retries N] [--no-gost2012]\n"
    "  vesk-testcerts demo --store DIR --tokens DIR [--ca DIR]\n"
    "  vesk-testcerts --help\n"
    "\n"
    "issue and demo print each certificate's name and token key number.\n";

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "--help" || command == "-h") {
            std::cout << usage;
            return 0;
        }
        const Args args = parse(argc, argv);
        if (command == "ca") {
            saveCa(testcerts::makeCa(opt(args, "cn", "Тестовый УЦ ВЕСК")), need(args, "out"));
            return 0;
        }
        if (command == "issue")
            return issue(args);
        if (command == "token")
            return token(args);
        if (command == "demo")
            return demo(args);
        std::cerr << usage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vesk-testcerts: " << e.what() << "\n";
        return 1;
    }
}
