// The time stamps of an Authenticode signature: a PKCS #9 counter-signature (the legacy
// Authenticode time stamp) or an RFC 3161 token, each checked to be over the signature it
// stamps, signed, and by a chain for time stamping.
#pragma once

#include <optional>
#include <string>

#include "inspect/authenticode.h"
#include "inspect/authenticode_der.h"

namespace authenticode {

struct StampCheck {
    TimeStampKind kind = TimeStampKind::None;
    std::optional<time_t> time;
    std::string timeText;
    std::string problem;  // "" when it verified
    bool unreachable = false;
};

// The counter-signature value (attribute 1.2.840.113549.1.9.6) on stamped, a signer of p7.
StampCheck counter_signature(PKCS7* p7, PKCS7_SIGNER_INFO* stamped, const ASN1_TYPE* value,
                             const SignatureTrust& trust);

// The RFC 3161 token value (attribute 1.3.6.1.4.1.311.3.3.1) on stamped, a signer of p7.
StampCheck rfc3161_token(PKCS7* p7, PKCS7_SIGNER_INFO* stamped, const ASN1_TYPE* value, const SignatureTrust& trust);

}  // namespace authenticode
