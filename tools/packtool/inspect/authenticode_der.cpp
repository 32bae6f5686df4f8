#include "inspect/authenticode_der.h"

#include <openssl/err.h>
#include <openssl/objects.h>

namespace authenticode {

// libcrypto's first complaint, and the queue emptied for the next call.
std::string crypto_error() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no reason given";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::string oid_text(const ASN1_OBJECT* object) {
    char text[128];
    int n = OBJ_obj2txt(text, sizeof text, object, 1);
    return n > 0 ? std::string(text) : "an unreadable OID";
}

// An OID as its dotted digits and, when libcrypto knows it, its name.
std::string oid_named(const ASN1_OBJECT* object) {
    std::string digits = oid_text(object);
    int nid = OBJ_obj2nid(object);
    return nid == NID_undef ? digits : digits + " (" + OBJ_nid2ln(nid) + ")";
}

std::string name_text(const X509_NAME* name) {
    char* text = X509_NAME_oneline(name, nullptr, 0);
    std::string result = text ? text : "";
    OPENSSL_free(text);
    return result;
}

std::string subject_of(const X509* c) { return name_text(X509_get_subject_name(c)); }

// "Dec 18 22:36:09 2026 GMT", as libcrypto prints a time.
std::string time_text(const ASN1_TIME* t) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || ASN1_TIME_print(bio.get(), t) != 1) return "";
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, n);
}

std::optional<time_t> seconds_of(const ASN1_TIME* t) {
    struct tm tm = {};
    if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
    return timegm(&tm);
}

std::string iso_utc(time_t t) {
    struct tm tm = {};
    gmtime_r(&t, &tm);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

bool read_tlv(const uint8_t*& p, const uint8_t* limit, Tlv* t) {
    if (p >= limit) return false;
    const unsigned char* q = p;
    long length = 0;
    int tag = 0, cls = 0;
    int r = ASN1_get_object(&q, &length, &tag, &cls, limit - p);
    ERR_clear_error();
    if ((r & 0x80) || (r & 1)) return false;
    *t = {tag, cls, (r & V_ASN1_CONSTRUCTED) != 0, p, q, length, q + length};
    p = t->end;
    return true;
}

std::vector<Tlv> children(const Tlv& parent) {
    std::vector<Tlv> all;
    const uint8_t* p = parent.body;
    Tlv t;
    while (p < parent.end && read_tlv(p, parent.end, &t)) all.push_back(t);
    return all;
}

// The OID an element holds, as dotted digits; "" when it holds none.
std::string oid_in(const Tlv& t) {
    if (t.cls != V_ASN1_UNIVERSAL || t.tag != V_ASN1_OBJECT) return "";
    const unsigned char* p = t.begin;
    ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &p, t.end - t.begin);
    ERR_clear_error();
    if (!object) return "";
    std::string text = oid_text(object);
    ASN1_OBJECT_free(object);
    return text;
}

// An attribute's value that is a structure (a SEQUENCE): its whole DER.
std::optional<std::pair<const uint8_t*, long>> sequence_value(const ASN1_TYPE* value) {
    if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) return std::nullopt;
    return std::make_pair(value->value.sequence->data, long(value->value.sequence->length));
}

std::vector<uint8_t> digest_of(const EVP_MD* md, const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (md == nullptr || EVP_Digest(data, size, out.data(), &n, md, nullptr) != 1) return {};
    out.resize(n);
    return out;
}

}  // namespace authenticode
