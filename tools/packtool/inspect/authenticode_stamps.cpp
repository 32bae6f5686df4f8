#include "inspect/authenticode_stamps.h"

#include <openssl/objects.h>

#include <algorithm>

#include "inspect/authenticode_trust.h"

namespace authenticode {

namespace {

// The imprint a time stamp must carry: the digest of the signature it stamps.
bool imprint_matches(const EVP_MD* md, PKCS7_SIGNER_INFO* si, const uint8_t* imprint, size_t size) {
    std::vector<uint8_t> expected = digest_of(md, si->enc_digest->data, si->enc_digest->length);
    return !expected.empty() && expected.size() == size && std::equal(expected.begin(), expected.end(), imprint);
}

}  // namespace

// A PKCS #9 counter-signature (the legacy Authenticode time stamp): a SignerInfo over the
// stamped signature's encrypted digest, by a certificate among the signature's own.
StampCheck counter_signature(PKCS7* p7, PKCS7_SIGNER_INFO* stamped, const ASN1_TYPE* value,
                             const SignatureTrust& trust) {
    StampCheck s;
    s.kind = TimeStampKind::CounterSignature;
    auto der = sequence_value(value);
    const unsigned char* p = der ? der->first : nullptr;
    SignerInfo cs(der ? d2i_PKCS7_SIGNER_INFO(nullptr, &p, der->second) : nullptr);
    if (!cs) return s.problem = "its counter-signature can't be read (" + crypto_error() + ")", s;
    ASN1_TYPE* when = PKCS7_get_signed_attribute(cs.get(), NID_pkcs9_signingTime);
    if (when && (when->type == V_ASN1_UTCTIME || when->type == V_ASN1_GENERALIZEDTIME)) {
        s.time = seconds_of(when->value.utctime);
        s.timeText = time_text(when->value.utctime);
    }
    if (!s.time) return s.problem = "its counter-signature carries no signing time", s;
    X509* signer =
        X509_find_by_issuer_and_serial(p7->d.sign->cert, cs->issuer_and_serial->issuer, cs->issuer_and_serial->serial);
    if (!signer) return s.problem = "its counter-signature's certificate is not among the signature's", s;
    std::string fault = signer_info_problem(cs.get(), signer, stamped->enc_digest->data, stamped->enc_digest->length);
    if (!fault.empty()) return s.problem = "its counter-signature " + fault, s;
    ChainCheck chain = check_chain(signer, p7->d.sign->cert, trust.tsa, *s.time, NID_time_stamp, "time stamping");
    if (!chain.problem.empty())
        s.problem = "its time stamp's chain: " + chain.problem, s.unreachable = chain.unreachable;
    return s;
}

// An RFC 3161 token: a SignedData of TSTInfo whose message imprint is the digest of the stamped
// signature's encrypted digest.
StampCheck rfc3161_token(PKCS7* p7, PKCS7_SIGNER_INFO* stamped, const ASN1_TYPE* value, const SignatureTrust& trust) {
    StampCheck s;
    s.kind = TimeStampKind::Rfc3161;
    auto der = sequence_value(value);
    const unsigned char* p = der ? der->first : nullptr;
    Pkcs7 token(der ? d2i_PKCS7(nullptr, &p, der->second) : nullptr);
    TstInfo info(token ? PKCS7_to_TS_TST_INFO(token.get()) : nullptr);
    if (!info) return s.problem = "its RFC 3161 time stamp can't be read (" + crypto_error() + ")", s;
    const ASN1_GENERALIZEDTIME* when = TS_TST_INFO_get_time(info.get());
    s.time = seconds_of(when);
    s.timeText = time_text(when);
    if (!s.time) return s.problem = "its RFC 3161 time stamp carries no time", s;
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const ASN1_OCTET_STRING* hashed = TS_MSG_IMPRINT_get_msg(imprint);
    if (!imprint_matches(EVP_get_digestbyobj(TS_MSG_IMPRINT_get_algo(imprint)->algorithm), stamped, hashed->data,
                         hashed->length))
        return s.problem = "its RFC 3161 time stamp is not over this signature (its message imprint differs)", s;
    STACK_OF(X509)* signers = PKCS7_get0_signers(token.get(), nullptr, 0);
    X509* signer = sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
    sk_X509_free(signers);
    if (!signer) return s.problem = "its RFC 3161 time stamp names no one signer among its certificates", s;
    // The token's certificates and the signature's, borrowed (the stack holds no reference).
    Certs untrusted(token->d.sign->cert ? sk_X509_dup(token->d.sign->cert) : sk_X509_new_null());
    for (int i = 0; i < sk_X509_num(p7->d.sign->cert); ++i)
        sk_X509_push(untrusted.get(), sk_X509_value(p7->d.sign->cert, i));
    ChainCheck chain = check_chain(signer, untrusted.get(), trust.tsa, *s.time, NID_time_stamp, "time stamping");
    if (!chain.problem.empty()) {
        s.problem = "its time stamp's chain: " + chain.problem, s.unreachable = chain.unreachable;
        return s;
    }
    // The token's own signature, its signing-certificate attribute and version, by libcrypto's
    // time-stamp verifier (which checks the chain again, at the token's time).
    VerifyCtx verify(TS_VERIFY_CTX_new());
    TS_VERIFY_CTX_set_flags(verify.get(), TS_VFY_SIGNATURE | TS_VFY_VERSION);
    TS_VERIFY_CTX_set_store(verify.get(), new_store(trust.tsa, *s.time));
    TS_VERIFY_CTX_set_certs(verify.get(), X509_chain_up_ref(p7->d.sign->cert));
    if (TS_RESP_verify_token(verify.get(), token.get()) != 1)
        s.problem = "its RFC 3161 time stamp's signature does not verify (" + crypto_error() + ")";
    return s;
}

}  // namespace authenticode
