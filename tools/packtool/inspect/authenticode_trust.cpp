#include "inspect/authenticode_trust.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>

namespace authenticode {

namespace {

const char* const kMachineRoots = "/etc/ssl/certs";

// The certificates of a roots file as it is: PEM, one DER certificate (a .cer as CAs send it)
// or a PKCS #7 bundle (.p7b, DER or PEM). False when it holds none.
bool add_roots_file(X509_STORE* store, const std::string& path) {
    Bio file(BIO_new_file(path.c_str(), "rb"));
    if (!file) return false;
    std::string bytes;
    char buffer[4096];
    for (int n; (n = BIO_read(file.get(), buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    auto memory = [&] { return Bio(BIO_new_mem_buf(bytes.data(), int(bytes.size()))); };
    int added = 0;
    auto add = [&](X509* c) { added += X509_STORE_add_cert(store, c) == 1; };
    Bio pem = memory();
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(pem.get(), nullptr, nullptr, nullptr);
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i)
        if (X509* c = sk_X509_INFO_value(infos, i)->x509) add(c);
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    if (added == 0) {
        Bio der = memory();
        if (X509* c = d2i_X509_bio(der.get(), nullptr)) add(c), X509_free(c);
    }
    for (int form = 0; added == 0 && form < 2; ++form) {
        Bio b = memory();
        Pkcs7 bundle(form == 0 ? d2i_PKCS7_bio(b.get(), nullptr)
                               : PEM_read_bio_PKCS7(b.get(), nullptr, nullptr, nullptr));
        if (bundle && PKCS7_type_is_signed(bundle.get()))
            for (int i = 0; i < sk_X509_num(bundle->d.sign->cert); ++i) add(sk_X509_value(bundle->d.sign->cert, i));
    }
    ERR_clear_error();
    return added > 0;
}

std::string usages_of(const EXTENDED_KEY_USAGE* eku) {
    std::string names;
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i) {
        const ASN1_OBJECT* o = sk_ASN1_OBJECT_value(eku, i);
        int nid = OBJ_obj2nid(o);
        names += (names.empty() ? "" : ", ") + (nid == NID_undef ? oid_text(o) : std::string(OBJ_nid2ln(nid)));
    }
    return names.empty() ? "none" : names;
}

// Each certificate of chain (the leaf first) must allow purpose by its extended key usage: the
// leaf must name it, a CA that names usages must name it (or any usage), as Windows nests them.
std::string usage_problem(STACK_OF(X509) * chain, int purposeNid, const char* purposeName) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509* c = sk_X509_value(chain, i);
        int critical = 0;
        auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(c, NID_ext_key_usage, &critical, nullptr));
        ERR_clear_error();
        if (eku == nullptr) {
            if (i == 0)
                return "the certificate '" + subject_of(c) + "' names no extended key usage, where Windows needs " +
                       purposeName;
            continue;
        }
        bool allows = false;
        for (int k = 0; k < sk_ASN1_OBJECT_num(eku); ++k) {
            int nid = OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, k));
            allows = allows || nid == purposeNid || (i > 0 && nid == NID_anyExtendedKeyUsage);
        }
        std::string usages = usages_of(eku);
        EXTENDED_KEY_USAGE_free(eku);
        if (allows) continue;
        if (i == 0)
            return "the certificate '" + subject_of(c) + "' is not for " + purposeName +
                   " (extended key usage: " + usages + ")";
        return "the CA certificate '" + subject_of(c) + "' in its chain allows only " + usages + ", not " +
               purposeName + ", and Windows refuses every certificate under it for " + purposeName;
    }
    return "";
}

}  // namespace

const char* machine_roots() { return kMachineRoots; }

X509_STORE* new_store(const std::string& roots, time_t at) {
    X509_STORE* store = X509_STORE_new();
    bool loaded = roots.empty() ? X509_STORE_load_path(store, kMachineRoots) == 1 : add_roots_file(store, roots);
    ERR_clear_error();
    if (!loaded) {
        X509_STORE_free(store);
        return nullptr;
    }
    X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store), at);
    return store;
}

ChainCheck check_chain(X509* cert, STACK_OF(X509) * untrusted, const std::string& roots, time_t at, int purposeNid,
                       const char* purposeName) {
    Store store(new_store(roots, at));
    if (!store)
        return {"the roots in " + (roots.empty() ? std::string(kMachineRoots) : roots) + " can't be read", false};
    StoreCtx ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), cert, untrusted) != 1) return {crypto_error(), false};
    if (X509_verify_cert(ctx.get()) != 1) {
        int error = X509_STORE_CTX_get_error(ctx.get());
        ERR_clear_error();
        bool unreachable =
            error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY || error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
            error == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN || error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
            error == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE;
        X509* failing = X509_STORE_CTX_get_current_cert(ctx.get());
        std::string text = X509_verify_cert_error_string(error);
        if (!unreachable && failing) text += " at " + iso_utc(at) + ": '" + subject_of(failing) + "'";
        return {text, unreachable};
    }
    return {usage_problem(X509_STORE_CTX_get0_chain(ctx.get()), purposeNid, purposeName), false};
}

// Why the SignerInfo si by cert is not a signature of content: its message digest attribute,
// then its signature over its signed attributes (DER, as a SET), as PKCS #7 verifies one; "" when
// it is.
std::string signer_info_problem(PKCS7_SIGNER_INFO* si, X509* cert, const uint8_t* content, size_t size) {
    const EVP_MD* md = EVP_get_digestbyobj(si->digest_alg->algorithm);
    if (md == nullptr)
        return "names a digest algorithm libcrypto doesn't know (" + oid_text(si->digest_alg->algorithm) + ")";
    ASN1_OCTET_STRING* digest = PKCS7_digest_from_attributes(si->auth_attr);
    std::vector<uint8_t> computed = digest_of(md, content, size);
    if (digest == nullptr || computed.size() != size_t(digest->length) ||
        !std::equal(computed.begin(), computed.end(), digest->data))
        return "is not over what it signs (its message digest differs)";
    unsigned char* attributes = nullptr;
    int length =
        ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(si->auth_attr), &attributes, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    MdCtx ctx(EVP_MD_CTX_new());
    bool good = length > 0 && ctx &&
                EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, X509_get0_pubkey(cert)) == 1 &&
                EVP_DigestVerify(ctx.get(), si->enc_digest->data, si->enc_digest->length, attributes, length) == 1;
    OPENSSL_free(attributes);
    return good ? "" : "does not verify over its signed attributes (" + crypto_error() + ")";
}

}  // namespace authenticode
