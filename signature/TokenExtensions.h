#pragma once

// The token vendor's additions to PKCS #11, declared from their described arguments. Shared by
// the token signer and the software token.

#include <p11-kit/pkcs11.h>

// The vendor-defined GOST R 34.11-2012 256-bit digest mechanism; a token that lists it signs
// with GOST R 34.10-2012 keys.
inline constexpr CK_MECHANISM_TYPE CKM_GOSTR3411_12_256 = 0xD4321012UL;

// C_EX_PKCS7Sign flag: the signed content is left out of the signature.
inline constexpr CK_ULONG PKCS7_DETACHED_SIGNATURE = 0x01UL;

extern "C" {
// A text rendering of a certificate, UTF-8, one labelled item a line; freed with C_EX_FreeBuffer.
typedef CK_RV (*CK_C_EX_GetCertificateInfoText)(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE certificate,
                                                CK_CHAR_PTR* info, CK_ULONG_PTR infoLength);
// A CMS SignedData (DER) made by the token with the key of the certificate; freed with C_EX_FreeBuffer.
typedef CK_RV (*CK_C_EX_PKCS7Sign)(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLength,
                                   CK_OBJECT_HANDLE certificate, CK_BYTE_PTR* envelope,
                                   CK_ULONG_PTR envelopeLength, CK_OBJECT_HANDLE privateKey,
                                   CK_OBJECT_HANDLE_PTR certificates, CK_ULONG certificateCount,
                                   CK_ULONG flags);
typedef CK_RV (*CK_C_EX_FreeBuffer)(CK_BYTE_PTR buffer);
}
