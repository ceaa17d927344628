#pragma once

// The token library: loaded for one operation, every call made through one place that knows the
// call's name and turns a failing return value into the message of that call.

#include "signature/TokenExtensions.h"

#include <QString>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

// The module's functions as the client keeps them: the standard list and the vendor's three. A
// function the module does not provide stays null.
struct TokenFunctions : CK_FUNCTION_LIST {
    CK_C_EX_GetCertificateInfoText C_EX_GetCertificateInfoText;
    CK_C_EX_PKCS7Sign C_EX_PKCS7Sign;
    CK_C_EX_FreeBuffer C_EX_FreeBuffer;
};

// One function of the module: where TokenFunctions keeps it, and the name the module exports.
template <auto Member> struct TokenFunction { const char* name; };

// The member and its exported name from one token: TOKEN_FUNCTION(C_Login).
#define TOKEN_FUNCTION(fn) (TokenFunction<&TokenFunctions::fn>{#fn})

// A function an operation resolves when it loads the module.
class TokenName {
public:
    template <auto Member>
    constexpr TokenName(TokenFunction<Member> fn) : name(fn.name), resolve_(&store<Member>) {}
    void resolve(TokenFunctions& functions, void* address) const { resolve_(functions, address); }

    const char* name;

private:
    template <auto Member> static void store(TokenFunctions& functions, void* address) {
        using Pointer = std::remove_reference_t<decltype(functions.*Member)>;
        functions.*Member = reinterpret_cast<Pointer>(address);
    }
    void (*resolve_)(TokenFunctions&, void*);
};

class TPKCS11API {
public:
    // Loads the module (VESK_PKCS11_MODULE, else librtpkcs11ecp.so by the system's library search)
    // and resolves the names in order. Raises the load messages; nothing stays loaded then.
    explicit TPKCS11API(std::span<const TokenName> names);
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

    // Calls the function and returns its value as it is. A function the module did not provide
    // raises "Не удалось загрузить функцию <name> из <module>!" instead of being called.
    template <auto Member, typename... A> CK_RV invoke(TokenFunction<Member> fn, A... args) {
        const auto f = functions_.*Member;
        if (!f)
            missing(fn.name);
        return f(args...);
    }
    // Calls the function; a failure raises "Ошибка вызова функции <name> из <module>!".
    template <auto Member, typename... A> void call(TokenFunction<Member> fn, A... args) {
        check(invoke(fn, args...), QStringLiteral("вызова функции ") + QLatin1String(fn.name));
    }
    // The same with the call's own wording ("первого вызова функции C_GetSlotList").
    template <auto Member, typename... A>
    void callAs(TokenFunction<Member> fn, const QString& what, A... args) {
        check(invoke(fn, args...), what);
    }
    // For releasing on the way out: calls the function when the module provided it, ignores its
    // value and raises nothing.
    template <auto Member, typename... A> void release(TokenFunction<Member>, A... args) noexcept {
        if (const auto f = functions_.*Member)
            f(args...);
    }
    // Raises "Ошибка " + what + " из <module>!" CR LF + the value's name unless rv is CKR_OK.
    void check(CK_RV rv, const QString& what) const;

private:
    struct Unload {
        void operator()(void* handle) const;
    };
    [[noreturn]] static void missing(const char* name);

    std::unique_ptr<void, Unload> library_;
    TokenFunctions functions_{};
    bool initialized_ = false;
};
