// Trust in an Authenticode signature: the roots a chain must reach, each chain verified for its
// purpose with the extended key usage nested along it, as Windows requires, and a SignerInfo's
// own signature.
#pragma once

#include <string>

#include "inspect/authenticode_der.h"

namespace authenticode {

// A store of the roots in the file named (PEM, one DER certificate, or a PKCS #7 bundle, as
// CAs send them), or of this machine's (/etc/ssl/certs) for "", verifying at the time at;
// nullptr when the file holds no certificate.
X509_STORE* new_store(const std::string& roots, time_t at);
const char* machine_roots();

struct ChainCheck {
    std::string problem;       // "" when it verified
    bool unreachable = false;  // the chain reaches none of the roots given
};

// cert's chain through untrusted to roots at the time at, each certificate's extended key usage
// allowing the purpose (purposeNid, named purposeName in the problem): the leaf must name it,
// and a CA that names usages must name it too (or any usage).
ChainCheck check_chain(X509* cert, STACK_OF(X509) * untrusted, const std::string& roots, time_t at, int purposeNid,
                       const char* purposeName);

// Why the SignerInfo si by cert is not a signature of content: its message digest attribute,
// then its signature over its signed attributes (DER, as a SET), as PKCS #7 verifies one; "" when
// it is.
std::string signer_info_problem(PKCS7_SIGNER_INFO* si, X509* cert, const uint8_t* content, size_t size);

}  // namespace authenticode
