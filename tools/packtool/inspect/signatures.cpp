#include "inspect/signatures.h"

#include <stdio.h>

#include <algorithm>

#include <sstream>

#include "common/subprocess.h"

const char* const kTestRootSubject = "/O=Quorvel Test/CN=Quorvel Test Root CA";

namespace {

std::string trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t\r");
    return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

// The value after "label" and a colon on line, if line starts with label and only spaces stand
// between it and the colon ("Signature verification" is not "Signature verification time").
bool value_after(const std::string& line, const std::string& label, std::string* value) {
    std::string t = trimmed(line);
    if (t.rfind(label, 0) != 0) return false;
    size_t colon = t.find_first_not_of(' ', label.size());
    if (colon == std::string::npos || t[colon] != ':') return false;
    *value = trimmed(t.substr(colon + 1));
    return true;
}

// One "Signature Index: N" block of osslsigncode's report.
SignatureFacts parse_block(const std::string& block) {
    SignatureFacts facts;
    std::istringstream lines(block);
    std::string line, value, current, calculated;
    bool inSigner = false;
    while (std::getline(lines, line)) {
        if (facts.digest.empty() && value_after(line, "Message digest algorithm", &value)) facts.digest = value;
        if (value_after(line, "Current message digest", &value)) current = value;
        if (value_after(line, "Calculated message digest", &value)) calculated = value;
        if (trimmed(line).rfind("Signer's certificate", 0) == 0) inSigner = true;
        if (inSigner && facts.signer.empty() && value_after(line, "Subject", &value)) facts.signer = value;
        if (inSigner && facts.issuer.empty() && value_after(line, "Issuer", &value)) facts.issuer = value;
        if (facts.description.empty() && value_after(line, "Text description", &value)) facts.description = value;
        if (facts.url.empty() && value_after(line, "URL description", &value)) facts.url = value;
        if (value_after(line, "The signature is timestamped", &value)) facts.timestamp = value;
        if (facts.timestamp.empty() && value_after(line, "Timestamp time", &value)) facts.timestamp = value;
        if (value_after(line, "Signature verification", &value)) facts.verified = value == "ok";
        if (value_after(line, "Timestamp Server Signature verification", &value))
            facts.timestampVerified = value == "ok";
        if (value_after(line, "Timestamp serial number", &value)) facts.rfc3161 = !value.empty();
        if (facts.chainError.empty() && value_after(line, "Error", &value)) facts.chainError = value;
    }
    facts.digestMatches = !current.empty() && current == calculated;
    facts.timestampUtc = iso_utc_time(facts.timestamp);
    return facts;
}

}  // namespace

std::string iso_utc_time(const std::string& openSslTime) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char month[4] = {}, zone[4] = {};
    int day = 0, hour = 0, minute = 0, second = 0, year = 0, used = 0;
    if (sscanf(openSslTime.c_str(), "%3s %d %d:%d:%d %d %3s%n", month, &day, &hour, &minute, &second, &year, zone,
               &used) != 7 ||
        static_cast<size_t>(used) != openSslTime.size() || std::string(zone) != "GMT")
        return "";
    for (int m = 0; m < 12; ++m) {
        if (std::string(month) != kMonths[m]) continue;
        char iso[32];
        snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, m + 1, day, hour, minute, second);
        return iso;
    }
    return "";
}

namespace {

std::string where_verified(const std::string& caFile) {
    return caFile.empty() ? "this machine's trusted roots" : caFile;
}

// Why a chain may not verify: the roots it should reach were not the ones given.
std::string chain_fact(const std::string& caFile) {
    if (caFile.empty()) return "a certificate of a private or test root verifies only against that root";
    return "the signer's chain reaches none of these roots";
}

std::string which(size_t index, const SignatureFacts& s) {
    return "signature " + std::to_string(index + 1) + " (" + (s.digest.empty() ? "unknown digest" : s.digest) + ")";
}

std::string shape_found(const SignatureReport& report) {
    std::string found;
    for (const SignatureFacts& s : report.signatures) {
        if (!found.empty()) found += " with nested ";
        found +=
            (s.digest.empty() ? "unknown digest" : s.digest) + (s.timestamp.empty() ? std::string(" without time stamp")
                                                                : s.rfc3161         ? " with an RFC 3161 time stamp"
                                                                                    : " with a time stamp");
    }
    return found.empty() ? "none" : found;
}

}  // namespace

std::vector<SignatureProblem> signature_shape_problems(const SignatureReport& report, const std::string& caFile) {
    std::vector<SignatureProblem> problems;
    const std::vector<SignatureFacts>& all = report.signatures;
    // A signature whose digest differs is read no further than its digest: its time stamp is
    // unknown, and the change after signing is said on its own.
    bool changed = std::any_of(all.begin(), all.end(), [](const SignatureFacts& s) { return !s.digestMatches; });
    bool shaped = changed || (all.size() == 2 && all[0].digest == "SHA1" && !all[0].timestamp.empty() &&
                              all[1].digest == "SHA256" && !all[1].timestamp.empty() &&
                              (all[1].rfc3161 || !all[1].timestampVerified));
    if (!shaped)
        problems.push_back({"the signatures are " + shape_found(report) +
                            ", where Windows needs a SHA-1 signature with a time stamp and nested in it a SHA-256 "
                            "signature with an RFC 3161 time stamp: sign the release with sign.sh (docs/signing.md)"});
    for (size_t i = 0; i < all.size(); ++i) {
        const SignatureFacts& s = all[i];
        if (!s.digestMatches) continue;  // the file changed after signing: said on its own
        if (!s.verified) {
            problems.push_back({which(i, s) + " does not verify against " + where_verified(caFile) +
                                    (s.chainError.empty() ? "" : " (" + s.chainError + ")") + ": " + chain_fact(caFile),
                                {{Remedy::NameRoots}}});
        } else if (!s.timestamp.empty() && !s.timestampVerified) {
            problems.push_back({which(i, s) + ": its time stamp does not verify against " + where_verified(caFile) +
                                    ": " + chain_fact(caFile),
                                {{Remedy::NameRoots}}});
        }
    }
    return problems;
}

SignatureReport read_signatures(const std::string& path, const std::string& caFile, const std::string& tsaCaFile) {
    SignatureReport report;
    std::optional<std::string> tool = find_on_path("osslsigncode");
    if (!tool) {
        report.note = "not checked: osslsigncode is not on PATH";
        return report;
    }
    std::vector<std::string> argv = {*tool, "verify", "-in", path};
    if (!caFile.empty()) argv.insert(argv.end(), {"-CAfile", caFile});
    std::string tsaRoots = tsaCaFile.empty() ? caFile : tsaCaFile;
    if (!tsaRoots.empty()) argv.insert(argv.end(), {"-TSA-CAfile", tsaRoots});
    ProgramResult run = run_capturing(argv);
    std::string output = run.out + run.err;
    report.checked = true;
    report.note = "verified by osslsigncode against " + (caFile.empty() ? "this machine's trusted roots" : caFile);
    const std::string marker = "Signature Index:";
    for (size_t at = output.find(marker); at != std::string::npos;) {
        size_t next = output.find(marker, at + marker.size());
        report.signatures.push_back(parse_block(output.substr(at, next - at)));
        at = next;
    }
    return report;
}
