// What the Authenticode reader shares (inspect/authenticode.cpp, authenticode_trust.cpp,
// authenticode_stamps.cpp): owners of libcrypto's objects, names and times as text, and a
// reader of DER elements for the structures libcrypto has no type for.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <time.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace authenticode {

template <typename T, void (*F)(T*)>
struct Freer {
    void operator()(T* p) const { F(p); }
};
using Pkcs7 = std::unique_ptr<PKCS7, Freer<PKCS7, PKCS7_free>>;
using SignerInfo = std::unique_ptr<PKCS7_SIGNER_INFO, Freer<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>>;
using Store = std::unique_ptr<X509_STORE, Freer<X509_STORE, X509_STORE_free>>;
using StoreCtx = std::unique_ptr<X509_STORE_CTX, Freer<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using TstInfo = std::unique_ptr<TS_TST_INFO, Freer<TS_TST_INFO, TS_TST_INFO_free>>;
using VerifyCtx = std::unique_ptr<TS_VERIFY_CTX, Freer<TS_VERIFY_CTX, TS_VERIFY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;
struct CertsFreer {
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};
using Certs = std::unique_ptr<STACK_OF(X509), CertsFreer>;  // borrows its certificates

// libcrypto's first complaint, and the queue emptied for the next call.
std::string crypto_error();

// An OID as dotted digits; with its name when libcrypto knows it (oid_named).
std::string oid_text(const ASN1_OBJECT* object);
std::string oid_named(const ASN1_OBJECT* object);

// A name as "/O=.../CN=...".
std::string name_text(const X509_NAME* name);
std::string subject_of(const X509* c);

// "Dec 18 22:36:09 2026 GMT", as libcrypto prints a time; the time in seconds; ISO 8601 UTC.
std::string time_text(const ASN1_TIME* t);
std::optional<time_t> seconds_of(const ASN1_TIME* t);
std::string iso_utc(time_t t);

// One DER element: definite length only (BER's indefinite form is refused).
struct Tlv {
    int tag = 0, cls = 0;
    bool constructed = false;
    const uint8_t* begin = nullptr;  // its tag
    const uint8_t* body = nullptr;   // its contents
    long length = 0;                 // of its contents
    const uint8_t* end = nullptr;    // just past it
};

// Reads the element at p (ending before limit) into t and moves p past it; false when none.
bool read_tlv(const uint8_t*& p, const uint8_t* limit, Tlv* t);
// The elements inside a constructed one.
std::vector<Tlv> children(const Tlv& parent);
// The OID an element holds, as dotted digits; "" when it holds none.
std::string oid_in(const Tlv& t);

// An attribute's value that is a structure (a SEQUENCE): its whole DER.
std::optional<std::pair<const uint8_t*, long>> sequence_value(const ASN1_TYPE* value);

// md's digest of the bytes; empty when it can't be made.
std::vector<uint8_t> digest_of(const EVP_MD* md, const uint8_t* data, size_t size);

}  // namespace authenticode
