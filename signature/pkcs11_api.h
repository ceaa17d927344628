#pragma once

// The token library: loaded for one operation, every call made through one place that knows the
// call's name and turns a failing return value into the message of that call.

#include "signature/TokenExtensions.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

class TPKCS11API {
public:
    // Loads the module (VESK_PKCS11_MODULE, else librtpkcs11ecp.so by the system's library search)
    // and resolves the names in order. Raises the load messages; nothing stays loaded then.
    explicit TPKCS11API(const QStringList& names);
    // C_Finalize when C_Initialize succeeded, then the module is unloaded.
    ~TPKCS11API();
    TPKCS11API(const TPKCS11API&) = delete;
    TPKCS11API& operator=(const TPKCS11API&) = delete;

    // The name of a return value of PKCS #11 v2.20 (with the one-time-password amendment), else
    // "0x" and eight upper-case hex digits.
    static QString RVToString(CK_ULONG rv);
    // The module file as it is tried, and its file name as messages name it.
    static QString ModulePath();
    static QString ModuleName();

    void Initialize();

    // Calls a resolved function and returns its value as it is.
    template <typename Fn, typename... A> CK_RV invoke(const char* name, A... args) {
        return reinterpret_cast<Fn>(function(name))(args...);
    }
    // Calls a resolved function; a failure raises "Ошибка вызова функции <name> из <module>!".
    template <typename Fn, typename... A> void call(const char* name, A... args) {
        check(invoke<Fn>(name, args...), QStringLiteral("вызова функции ") + QLatin1String(name));
    }
    // The same with the call's own wording ("первого вызова функции C_GetSlotList").
    template <typename Fn, typename... A> void callAs(const char* name, const QString& what, A... args) {
        check(invoke<Fn>(name, args...), what);
    }
    // Raises "Ошибка " + what + " из <module>!" CR LF + the value's name unless rv is CKR_OK.
    void check(CK_RV rv, const QString& what) const;

private:
    struct Unload {
        void operator()(void* handle) const;
    };
    void* function(const char* name) const;

    std::unique_ptr<void, Unload> library_;
    QHash<QString, void*> functions_;
    bool initialized_ = false;
};
