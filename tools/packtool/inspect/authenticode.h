// The Authenticode signatures of a PE32 image, read by the tool itself with libcrypto, never from
// another program's output: the certificate table's one WIN_CERTIFICATE, its PKCS #7 SignedData
// and the signature nested in it (the unauthenticated attribute 1.3.6.1.4.1.311.2.4.1), each
// Authenticode digest recomputed over the image, the description and URL (SpcSpOpusInfo), the
// time stamps (a PKCS #9 counter-signature or an RFC 3161 token), and each chain verified for
// its purpose, with the extended key usage nested along it as Windows requires. The chains are in
// authenticode_trust.cpp, the time stamps in authenticode_stamps.cpp, what they share in
// authenticode_der.cpp.
#pragma once

#include <string>

#include "inspect/signatures.h"
#include "pe/pe_image.h"

// The roots each chain must reach: a PEM file, or "" for this machine's (/etc/ssl/certs).
struct SignatureTrust {
    std::string ca;   // the signers'
    std::string tsa;  // the time stamps'; "" takes ca's
};

// The certificate table of image, read and verified; checked false when it has none.
SignatureReport read_signatures(const PeImage& image, const SignatureTrust& trust);

// The Authenticode digest of image with the algorithm named ("SHA1", "SHA256"): every byte but
// the header checksum, the certificate table's data-directory entry and the table itself, and
// nothing after the table's start. Empty for an algorithm libcrypto doesn't know.
std::vector<uint8_t> authenticode_digest(const PeImage& image, const std::string& algorithm);
