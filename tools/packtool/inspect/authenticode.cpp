#include "inspect/authenticode.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <optional>

#include "common/hex.h"
#include "common/utf_text.h"
#include "inspect/authenticode_der.h"
#include "inspect/authenticode_stamps.h"
#include "inspect/authenticode_trust.h"
#include "pe/pe_bytes.h"

namespace {

using namespace authenticode;

const char* const kOidNested = "1.3.6.1.4.1.311.2.4.1";
const char* const kOidRfc3161 = "1.3.6.1.4.1.311.3.3.1";
const char* const kOidCounterSignature = "1.2.840.113549.1.9.6";
const char* const kOidOpusInfo = "1.3.6.1.4.1.311.2.1.12";
const char* const kOidIndirectData = "1.3.6.1.4.1.311.2.1.4";
const char* const kOidPeImageData = "1.3.6.1.4.1.311.2.1.15";
const uint32_t kWinCertificateHeader = 8;
const uint16_t kRevision2 = 0x0200;
const uint16_t kTypePkcsSignedData = 0x0002;

// What SpcIndirectDataContent holds: the signed file's kind and digest.
struct IndirectData {
    std::string dataType;  // 1.3.6.1.4.1.311.2.1.15 for a PE image
    const EVP_MD* md = nullptr;
    std::string algorithm;  // "SHA1"
    std::vector<uint8_t> digest;
    const uint8_t* body = nullptr;  // the SEQUENCE's contents: what the signer's messageDigest covers
    long bodyLength = 0;
};

std::optional<IndirectData> indirect_data(PKCS7* p7) {
    PKCS7* contents = p7->d.sign->contents;
    if (contents == nullptr || oid_text(contents->type) != kOidIndirectData) return std::nullopt;
    auto value = sequence_value(contents->d.other);
    if (!value) return std::nullopt;
    const uint8_t* p = value->first;
    Tlv seq;
    if (!read_tlv(p, value->first + value->second, &seq)) return std::nullopt;
    std::vector<Tlv> parts = children(seq);
    if (parts.size() != 2) return std::nullopt;
    std::vector<Tlv> data = children(parts[0]), info = children(parts[1]);
    if (data.empty() || info.size() != 2) return std::nullopt;
    std::vector<Tlv> algorithm = children(info[0]);
    if (algorithm.empty() || info[1].tag != V_ASN1_OCTET_STRING) return std::nullopt;
    IndirectData d;
    d.dataType = oid_in(data[0]);
    const unsigned char* q = algorithm[0].begin;
    ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &q, algorithm[0].end - algorithm[0].begin);
    ERR_clear_error();
    if (!object) return std::nullopt;
    int nid = OBJ_obj2nid(object);
    ASN1_OBJECT_free(object);
    d.md = EVP_get_digestbynid(nid);
    d.algorithm = nid == NID_undef ? oid_in(algorithm[0]) : OBJ_nid2sn(nid);
    d.digest.assign(info[1].body, info[1].end);
    d.body = seq.body;
    d.bodyLength = seq.length;
    return d;
}

std::string bmp_text(const uint8_t* data, long length) {
    std::u16string units;
    for (long i = 0; i + 1 < length; i += 2) units.push_back(char16_t(data[i] << 8 | data[i + 1]));
    return utf16_to_utf8(units);
}

// SpcSpOpusInfo ::= SEQUENCE { programName [0] EXPLICIT SpcString OPTIONAL,
//                              moreInfo [1] EXPLICIT SpcLink OPTIONAL }
// SpcString ::= CHOICE { unicode [0] IMPLICIT BMPString, ascii [1] IMPLICIT IA5String }
// SpcLink ::= CHOICE { url [0] IMPLICIT IA5String, ... }
void read_opus_info(PKCS7_SIGNER_INFO* si, SignatureFacts& facts) {
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(si->auth_attr); ++i) {
        X509_ATTRIBUTE* a = sk_X509_ATTRIBUTE_value(si->auth_attr, i);
        if (oid_text(X509_ATTRIBUTE_get0_object(a)) != kOidOpusInfo || X509_ATTRIBUTE_count(a) < 1) continue;
        auto value = sequence_value(X509_ATTRIBUTE_get0_type(a, 0));
        if (!value) return;
        const uint8_t* p = value->first;
        Tlv seq;
        if (!read_tlv(p, value->first + value->second, &seq)) return;
        for (const Tlv& field : children(seq)) {
            if (field.cls != V_ASN1_CONTEXT_SPECIFIC) continue;
            std::vector<Tlv> inner = children(field);
            if (inner.empty() || inner[0].cls != V_ASN1_CONTEXT_SPECIFIC) continue;
            const Tlv& choice = inner[0];
            std::string plain(reinterpret_cast<const char*>(choice.body), choice.length);
            if (field.tag == 0) facts.description = choice.tag == 0 ? bmp_text(choice.body, choice.length) : plain;
            if (field.tag == 1 && choice.tag == 0) facts.url = plain;
        }
        return;
    }
}

struct AttributeRead {
    StampCheck stamp;
    std::vector<Pkcs7> nested;
};

// The unauthenticated attributes of a signer: at most one time stamp and, on the outer signature
// only, one nested signature; anything else breaks the shape.
AttributeRead unauthenticated(PKCS7* p7, PKCS7_SIGNER_INFO* si, bool outer, const std::string& which,
                              const SignatureTrust& trust, SignatureReport& report) {
    AttributeRead read;
    int stamps = 0;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(si->unauth_attr); ++i) {
        X509_ATTRIBUTE* a = sk_X509_ATTRIBUTE_value(si->unauth_attr, i);
        std::string oid = oid_text(X509_ATTRIBUTE_get0_object(a));
        int values = X509_ATTRIBUTE_count(a);
        bool known = oid == kOidCounterSignature || oid == kOidRfc3161 || (outer && oid == kOidNested);
        if (!known) {
            report.structure.push_back({which + " carries the unauthenticated attribute " +
                                        oid_named(X509_ATTRIBUTE_get0_object(a)) +
                                        ", which no signature of a release has: bytes added after signing"});
            continue;
        }
        if (values != 1) {
            report.structure.push_back({which + "'s unauthenticated attribute " + oid + " holds " +
                                        std::to_string(values) + " values, where a release's holds one"});
            continue;
        }
        const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(a, 0);
        if (oid == kOidNested) {
            if (!read.nested.empty()) {
                report.structure.push_back(
                    {which + " carries a second nested signature (attribute " + oid + "), where a release has one"});
                continue;
            }
            auto der = sequence_value(value);
            const unsigned char* p = der ? der->first : nullptr;
            Pkcs7 nested(der ? d2i_PKCS7(nullptr, &p, der->second) : nullptr);
            if (!nested) {
                report.structure.push_back({which + "'s nested signature can't be read (" + crypto_error() + ")"});
                continue;
            }
            read.nested.push_back(std::move(nested));
            continue;
        }
        if (++stamps > 1) {
            report.structure.push_back(
                {which + " carries a second time stamp (attribute " + oid + "), where a release's signature has one"});
            continue;
        }
        read.stamp = oid == kOidRfc3161 ? rfc3161_token(p7, si, value, trust) : counter_signature(p7, si, value, trust);
    }
    return read;
}

// The validity of cert, as a text for a message.
std::string validity_of(const X509* cert) {
    return time_text(X509_get0_notBefore(cert)) + " to " + time_text(X509_get0_notAfter(cert));
}

void collect_self_signed(PKCS7* p7, SignatureReport& report) {
    for (int i = 0; i < sk_X509_num(p7->d.sign->cert); ++i) {
        X509* c = sk_X509_value(p7->d.sign->cert, i);
        if (X509_check_issued(c, c) != X509_V_OK) continue;
        Bio bio(BIO_new(BIO_s_mem()));
        if (!bio || PEM_write_bio_X509(bio.get(), c) != 1) continue;
        char* data = nullptr;
        long n = BIO_get_mem_data(bio.get(), &data);
        std::string pem(data, n);
        if (std::find(report.selfSignedPem.begin(), report.selfSignedPem.end(), pem) == report.selfSignedPem.end())
            report.selfSignedPem.push_back(pem);
    }
    ERR_clear_error();
}

// Reads one SignedData (the outer one, or the one nested in it) into report, then the one
// nested in it.
void read_signed_data(const PeImage& image, PKCS7* p7, bool outer, const SignatureTrust& trust,
                      SignatureReport& report) {
    std::string which = "signature " + std::to_string(report.signatures.size() + 1);
    if (!PKCS7_type_is_signed(p7)) {
        report.structure.push_back({which + " is a PKCS #7 " + oid_named(p7->type) + ", not SignedData"});
        return;
    }
    if (p7->d.sign == nullptr) {
        report.structure.push_back({which + "'s SignedData is empty"});
        return;
    }
    std::optional<IndirectData> indirect = indirect_data(p7);
    if (!indirect) {
        report.structure.push_back({which + "'s SignedData holds no readable SpcIndirectDataContent (" +
                                    kOidIndirectData + "): it is no Authenticode signature"});
        return;
    }
    which += " (" + indirect->algorithm + ")";
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
    if (sk_PKCS7_SIGNER_INFO_num(infos) != 1) {
        report.structure.push_back({which + " has " + std::to_string(sk_PKCS7_SIGNER_INFO_num(infos)) +
                                    " signers, where Authenticode has one"});
        return;
    }
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    collect_self_signed(p7, report);
    report.signatures.emplace_back();
    size_t index = report.signatures.size() - 1;
    SignatureFacts facts;
    facts.digest = indirect->algorithm;
    if (indirect->dataType != kOidPeImageData)
        report.structure.push_back(
            {which + " signs " + indirect->dataType + ", not a PE image (" + kOidPeImageData + ")"});
    std::vector<uint8_t> computed = authenticode_digest(image, indirect->algorithm);
    facts.digestMatches = !computed.empty() && computed == indirect->digest;
    read_opus_info(si, facts);

    STACK_OF(X509)* signers = PKCS7_get0_signers(p7, nullptr, 0);
    X509* signer = sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
    sk_X509_free(signers);
    ERR_clear_error();
    if (signer) {
        facts.signer = subject_of(signer);
        facts.issuer = name_text(X509_get_issuer_name(signer));
    }
    AttributeRead attributes = unauthenticated(p7, si, outer, which, trust, report);
    const StampCheck& stamp = attributes.stamp;
    facts.timestampKind = stamp.kind;
    facts.timestamp = stamp.timeText;
    if (stamp.time) facts.timestampUtc = iso_utc(*stamp.time);
    facts.timestampVerified = stamp.kind != TimeStampKind::None && stamp.problem.empty();

    // The signature over its attributes, whose message digest covers SpcIndirectDataContent's
    // contents (without its SEQUENCE header, as Authenticode signs it).
    std::string signatureFault =
        signer ? signer_info_problem(si, signer, indirect->body, size_t(indirect->bodyLength)) : "";
    ASN1_TYPE* contentType = PKCS7_get_signed_attribute(si, NID_pkcs9_contentType);
    if (signatureFault.empty() && (contentType == nullptr || contentType->type != V_ASN1_OBJECT ||
                                   oid_text(contentType->value.object) != kOidIndirectData))
        signatureFault =
            std::string("signs another content type than SpcIndirectDataContent (") + kOidIndirectData + ")";
    if (!signer) {
        facts.problem = "its signer's certificate is not among the certificates it carries";
    } else if (!signatureFault.empty()) {
        facts.problem = "its signature " + signatureFault;
    } else if (!stamp.problem.empty() && !stamp.unreachable) {
        facts.problem = stamp.problem;
    } else {
        // Windows checks the chain at the time stamp's time, when there is one: a signer's
        // certificate need only have been valid when the signature was made.
        time_t at = facts.timestampVerified ? *stamp.time : time(nullptr);
        std::optional<time_t> from = seconds_of(X509_get0_notBefore(signer));
        std::optional<time_t> until = seconds_of(X509_get0_notAfter(signer));
        if (facts.timestampVerified && (!from || !until || at < *from || at > *until)) {
            facts.problem = "its time stamp (" + stamp.timeText + ") lies outside its signer's validity (" +
                            validity_of(signer) + ")";
        } else {
            ChainCheck chain = check_chain(signer, p7->d.sign->cert, trust.ca, at, NID_code_sign, "code signing");
            facts.problem = chain.problem;
            facts.chainProblem = chain.unreachable;
        }
        // The signer's chain said first; then a time stamp whose chain reaches no root given.
        if (facts.problem.empty() && !stamp.problem.empty()) facts.problem = stamp.problem, facts.chainProblem = true;
    }
    facts.verified =
        facts.digestMatches && facts.problem.empty() && (stamp.kind == TimeStampKind::None || facts.timestampVerified);
    report.signatures[index] = facts;
    for (Pkcs7& nested : attributes.nested) read_signed_data(image, nested.get(), false, trust, report);
}

// The SignedData's DER in the table's one WIN_CERTIFICATE; none when the table can't hold one.
// Every way the table differs from exactly one WIN_CERTIFICATE, its SignedData and up to 7 zero
// bytes of padding to the next multiple of 8, is a problem naming what lies where.
std::optional<std::pair<const uint8_t*, size_t>> signed_data_of_table(const PeImage& image, SignatureReport& report) {
    FileRange table = certificate_table(image);
    const Bytes& bytes = image.bytes;
    std::string at = "the certificate table at offset " + std::to_string(table.offset);
    if (table.offset > bytes.size() || table.size > bytes.size() - table.offset) {
        report.structure.push_back({at + " (" + std::to_string(table.size) + " bytes) runs past the file's end at " +
                                    std::to_string(bytes.size())});
        return std::nullopt;
    }
    if (table.size < kWinCertificateHeader) {
        report.structure.push_back(
            {at + " is " + std::to_string(table.size) + " bytes, too few for a WIN_CERTIFICATE"});
        return std::nullopt;
    }
    uint32_t length = get_u32(bytes, table.offset, "the certificate table");
    uint16_t revision = get_u16(bytes, table.offset + 4, "the certificate table");
    uint16_t type = get_u16(bytes, table.offset + 6, "the certificate table");
    // Another revision or type is a fact of the release checks (WIN_CERTIFICATE revision, type).
    if (revision != kRevision2 || type != kTypePkcsSignedData) return std::nullopt;
    std::string cert = "the WIN_CERTIFICATE at offset " + std::to_string(table.offset);
    if (length < kWinCertificateHeader || length > table.size) {
        report.structure.push_back({cert + " gives its length as " + std::to_string(length) + ", where the table is " +
                                    std::to_string(table.size) + " bytes"});
        return std::nullopt;
    }
    const uint8_t* der = bytes.data() + table.offset + kWinCertificateHeader;
    const uint8_t* p = der;
    Tlv signedData;
    if (!read_tlv(p, bytes.data() + table.offset + length, &signedData)) {
        report.structure.push_back({cert + " holds no DER structure of definite length at offset " +
                                    std::to_string(table.offset + kWinCertificateHeader)});
        return std::nullopt;
    }
    size_t derLength = signedData.end - der;
    uint64_t expected = (kWinCertificateHeader + derLength + 7) / 8 * 8;
    uint64_t derEnd = table.offset + kWinCertificateHeader + derLength;
    if (length != expected) {
        uint64_t extra = uint64_t(table.offset) + length - derEnd;
        report.structure.push_back({cert + " is " + std::to_string(length) + " bytes, where its SignedData (" +
                                    std::to_string(derLength) + " bytes of DER at offset " +
                                    std::to_string(table.offset + kWinCertificateHeader) + ") rounded up to 8 gives " +
                                    std::to_string(expected) + ": " + std::to_string(extra) + " bytes from offset " +
                                    std::to_string(derEnd) + " lie inside it but outside the signature"});
    } else {
        for (uint64_t i = derEnd; i < table.offset + length; ++i) {
            if (bytes[i] == 0) continue;
            report.structure.push_back(
                {cert + "'s padding after its SignedData holds a byte other than zero at offset " + std::to_string(i)});
            break;
        }
    }
    if (table.size > length) {
        uint64_t next = uint64_t(table.offset) + length;
        std::string found = std::to_string(table.size - length) + " more bytes";
        if (table.size - length >= kWinCertificateHeader)
            found = "a second WIN_CERTIFICATE (length " +
                    std::to_string(get_u32(bytes, next, "the certificate table")) + ", revision " +
                    hex(get_u16(bytes, next + 4, "the certificate table"), 4) + ", type " +
                    hex(get_u16(bytes, next + 6, "the certificate table"), 4) + ")";
        report.structure.push_back({at + " holds " + found + " at offset " + std::to_string(next) +
                                    " after its first WIN_CERTIFICATE, where a release's holds exactly one"});
    }
    return std::make_pair(der, derLength);
}

std::string where_verified(const SignatureTrust& trust) {
    return trust.ca.empty() ? "this machine's trusted roots (" + std::string(machine_roots()) + ")" : trust.ca;
}

}  // namespace

std::vector<uint8_t> authenticode_digest(const PeImage& image, const std::string& algorithm) {
    const EVP_MD* md = EVP_get_digestbyname(algorithm.c_str());
    MdCtx ctx(EVP_MD_CTX_new());
    if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return {};
    const Bytes& bytes = image.bytes;
    FileRange table = certificate_table(image);
    uint64_t end = table.size != 0 ? std::min<uint64_t>(table.offset, bytes.size()) : bytes.size();
    uint64_t checksum = checksum_offset(image);
    uint64_t entry = image.directoriesOffset + uint64_t(kDirSecurity) * kDataDirectoryBytes;
    // The parts between the two skipped fields, each cut at the table's start.
    const uint64_t bounds[][2] = {{0, checksum}, {checksum + 4, entry}, {entry + kDataDirectoryBytes, end}};
    for (const auto& b : bounds) {
        uint64_t from = std::min(b[0], end), to = std::min(b[1], end);
        if (to > from) EVP_DigestUpdate(ctx.get(), bytes.data() + from, to - from);
    }
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out.data(), &n) != 1) return {};
    out.resize(n);
    return out;
}

SignatureReport read_signatures(const PeImage& image, const SignatureTrust& given) {
    SignatureReport report;
    SignatureTrust trust{given.ca, given.tsa.empty() ? given.ca : given.tsa};
    if (certificate_table(image).size == 0) {
        report.note = "no certificate table";
        return report;
    }
    auto der = signed_data_of_table(image, report);
    if (!der) {
        report.note = "not read: the certificate table holds no WIN_CERTIFICATE of PKCS #7 SignedData";
        return report;
    }
    const unsigned char* p = der->first;
    Pkcs7 p7(d2i_PKCS7(nullptr, &p, long(der->second)));
    if (!p7) {
        report.structure.push_back({"the WIN_CERTIFICATE at offset " + std::to_string(certificate_table(image).offset) +
                                    " holds no PKCS #7 structure libcrypto can read (" + crypto_error() + ")"});
        report.note = "not read: the certificate table's PKCS #7 can't be read";
        return report;
    }
    report.checked = true;
    report.note = "read by launcher-pack and verified against " + where_verified(trust);
    read_signed_data(image, p7.get(), true, trust, report);
    ERR_clear_error();
    return report;
}
