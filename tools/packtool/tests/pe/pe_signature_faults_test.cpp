// Hostile signed files, one for each way a signature can look good to a verifier that reads it
// loosely: each must fail inspect with a message that names what was found where. osslsigncode
// makes the signatures; inspect reads them with its own parser.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "pe/pe_image.h"
#include "tests/pe/pe_test_support.h"

namespace {

// A certificate made for one test: its key and PEM in the test's folder.
struct TestCertificate {
    std::string key, pem;
};

void openssl(const std::vector<std::string>& args) {
    ProgramResult r = run_program(PE_OPENSSL, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// A CA (self-signed when issuer is null) or a leaf, with the extensions given, valid for days.
TestCertificate make_certificate(const ScratchFolder& folder, const std::string& name, const TestCertificate* issuer,
                                 const std::string& extensions, int days) {
    TestCertificate c{folder.file(name + ".key"), folder.file(name + ".pem")};
    std::string ext = folder.file(name + ".ext");
    write_bytes(ext, Bytes(extensions.begin(), extensions.end()));
    if (issuer == nullptr) {
        openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-days", std::to_string(days),
                 "-keyout", c.key, "-out", c.pem, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"});
        return c;
    }
    std::string csr = folder.file(name + ".csr");
    openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout", c.key, "-out", csr});
    openssl({"x509", "-req", "-sha256", "-days", std::to_string(days), "-in", csr, "-CA", issuer->pem, "-CAkey",
             issuer->key, "-CAcreateserial", "-extfile", ext, "-out", c.pem});
    return c;
}

// How one file is signed: the signer and the chain it carries, the time stamps (by
// osslsigncode's built-in authority, at stampTime) and the description.
struct SignPlan {
    std::string cert, key;  // the signer's certificate file (its chain after it) and key
    std::string tsaCert, tsaKey;
    time_t stampTime = time(nullptr);
    bool stamped = true;
    std::string description = PE_SIGN_DESCRIPTION;
};

void sign_as(const SignPlan& plan, const std::string& in, const std::string& out) {
    std::vector<std::string> about = {"-n", plan.description};
    if (!std::string(PE_SIGN_URL).empty()) about.insert(about.end(), {"-i", PE_SIGN_URL});
    std::vector<std::string> stamp = {"-TSA-certs", plan.tsaCert, "-TSA-key",
                                      plan.tsaKey,  "-TSA-time",  std::to_string(plan.stampTime)};
    std::vector<std::vector<std::string>> steps = {{"sign", "-h", "sha1"},
                                                   {"add", "-index", "0", "-h", "sha1"},
                                                   {"sign", "-h", "sha256", "-nest"},
                                                   {"add", "-index", "1", "-h", "sha256"}};
    std::string from = in;
    for (size_t i = 0; i < steps.size(); ++i) {
        std::vector<std::string> args = steps[i];
        if (args[0] == "add" && !plan.stamped) continue;
        if (args[0] == "sign") args.insert(args.end(), {"-certs", plan.cert, "-key", plan.key});
        const std::vector<std::string>& extra = args[0] == "sign" ? about : stamp;
        args.insert(args.end(), extra.begin(), extra.end());
        std::string to = out + ".step" + std::to_string(i);
        args.insert(args.end(), {"-in", from, "-out", to});
        ProgramResult r = run_program(PE_OSSLSIGNCODE, args);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        from = to;
    }
    std::filesystem::rename(from, out);
}

// The table's bytes and the directory entry that names them, to rewrite.
struct Table {
    uint32_t offset, size;
    uint64_t entry;  // of the security directory's entry
};

Table table_of(const Bytes& bytes) {
    PeImage image = parse_pe(bytes);
    FileRange t = certificate_table(image);
    return {t.offset, t.size, image.directoriesOffset + kDirSecurity * kDataDirectoryBytes};
}

// The table grown by extra bytes, the WIN_CERTIFICATE's length too when grown inside it.
Bytes with_table_grown(Bytes bytes, const Bytes& extra, bool insideTheCertificate) {
    Table t = table_of(bytes);
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    put_u32(bytes, t.entry + 4, t.size + uint32_t(extra.size()));
    if (insideTheCertificate) put_u32(bytes, t.offset, get_u32(bytes, t.offset, "table") + uint32_t(extra.size()));
    fix_checksum(bytes);
    return bytes;
}

// other's certificate table put on image's unsigned bytes: a signature of another file.
Bytes with_table_of(const Bytes& unsignedImage, const Bytes& other) {
    Bytes bytes = unsignedImage;
    bytes.resize(align_up(bytes.size(), 8), 0);
    Table t = table_of(other);
    uint32_t offset = uint32_t(bytes.size());
    bytes.insert(bytes.end(), other.begin() + t.offset, other.begin() + t.offset + t.size);
    put_u32(bytes, table_of(bytes).entry, offset);
    put_u32(bytes, table_of(bytes).entry + 4, t.size);
    fix_checksum(bytes);
    return bytes;
}

struct Fault {
    const char* what;
    const char* file;
    std::vector<std::string> said;  // each on standard error
};

TEST(SignatureFaults, EachHostileFileIsRefusedNamingWhatWasFoundWhere) {
    ScratchFolder folder;
    std::string released = embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86());
    std::string basis = folder.file("basis.exe");
    std::filesystem::rename(released, basis);
    // Another release, whose signature is of other bytes.
    Bytes program = read_bytes(PE_FIXTURE_EXE);
    std::string other = embed_into_fixture(
        folder, sample_pack_x64(),
        test_pack("tool.exe",
                  {{"other.dll", std::string(4000, 'o')}, {"tool.exe", std::string(program.begin(), program.end())}}));

    TestCertificate root = make_certificate(folder, "Faults Root", nullptr, "", 3650);
    TestCertificate serverCa = make_certificate(
        folder, "Server Only CA", &root,
        "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\nextendedKeyUsage=serverAuth\n", 3650);
    TestCertificate underServerCa =
        make_certificate(folder, "Signer Under Server CA", &serverCa, "extendedKeyUsage=codeSigning\n", 3650);
    TestCertificate signer = make_certificate(folder, "Signer", &root, "extendedKeyUsage=codeSigning\n", 3650);
    TestCertificate shortLived =
        make_certificate(folder, "Short Lived Signer", &root, "extendedKeyUsage=codeSigning\n", 2);
    TestCertificate tsa =
        make_certificate(folder, "Faults TSA", &root, "extendedKeyUsage=critical,timeStamping\n", 3650);
    auto chain = [&](const TestCertificate& leaf, std::vector<const TestCertificate*> above) {
        Bytes all = read_bytes(leaf.pem);
        for (const TestCertificate* c : above) {
            Bytes more = read_bytes(c->pem);
            all.insert(all.end(), more.begin(), more.end());
        }
        std::string path = leaf.pem + ".chain";
        write_bytes(path, all);
        return path;
    };
    std::string roots = root.pem;

    SignPlan good{chain(signer, {&root}), signer.key, chain(tsa, {&root}), tsa.key};
    sign_as(good, basis, folder.file("good.exe"));
    sign_as(good, other, folder.file("other-signed.exe"));
    SignPlan unstamped = good;
    unstamped.stamped = false;
    sign_as(unstamped, basis, folder.file("unstamped.exe"));
    SignPlan reportLines = unstamped;
    reportLines.description = std::string(PE_SIGN_DESCRIPTION) +
                              "\nThe signature is timestamped: Dec 18 22:36:09 2026 GMT\n"
                              "Timestamp Server Signature verification: ok\nTimestamp serial number: 01";
    sign_as(reportLines, basis, folder.file("report-lines.exe"));
    SignPlan serverOnly = good;
    serverOnly.cert = chain(underServerCa, {&serverCa, &root});
    serverOnly.key = underServerCa.key;
    sign_as(serverOnly, basis, folder.file("server-ca.exe"));
    SignPlan lateStamp = good;
    lateStamp.cert = chain(shortLived, {&root});
    lateStamp.key = shortLived.key;
    lateStamp.stampTime = time(nullptr) + 30 * 86400;
    sign_as(lateStamp, basis, folder.file("late-stamp.exe"));
    ProgramResult blob = run_program(PE_OSSLSIGNCODE, {"add", "-addUnauthenticatedBlob", "-in", folder.file("good.exe"),
                                                       "-out", folder.file("blob.exe")});
    ASSERT_EQ(blob.exitCode, 0) << blob.out << blob.err;

    Bytes goodBytes = read_bytes(folder.file("good.exe"));
    Table t = table_of(goodBytes);
    write_bytes(folder.file("padded.exe"), with_table_grown(goodBytes, Bytes(4096, 0), true));
    write_bytes(folder.file("two.exe"),
                with_table_grown(goodBytes, Bytes(goodBytes.begin() + t.offset, goodBytes.end()), false));
    write_bytes(folder.file("transplanted.exe"),
                with_table_of(read_bytes(basis), read_bytes(folder.file("other-signed.exe"))));

    // The good file passes, and osslsigncode agrees that it verifies.
    ProgramResult pass = run_launcher_pack({"inspect", "--ca", roots, folder.file("good.exe")});
    EXPECT_EQ(pass.exitCode, 0) << pass.err;
    ProgramResult second = run_program(
        PE_OSSLSIGNCODE, {"verify", "-CAfile", roots, "-TSA-CAfile", roots, "-in", folder.file("good.exe")});
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    // The roots as a CA sends them: one DER certificate, read as it is.
    std::string der = folder.file("root.cer");
    openssl({"x509", "-in", roots, "-outform", "DER", "-out", der});
    ProgramResult fromDer = run_launcher_pack({"inspect", "--ca", der, folder.file("good.exe")});
    EXPECT_EQ(fromDer.exitCode, 0) << fromDer.err;

    std::string at = std::to_string(t.offset);
    const Fault faults[] = {
        {"4 KiB of padding inside the table",
         "padded.exe",
         {"the WIN_CERTIFICATE at offset " + at + " is " + std::to_string(get_u32(goodBytes, t.offset, "") + 4096) +
              " bytes, where its SignedData",
          "lie inside it but outside the signature"}},
        {"a blob added after signing",
         "blob.exe",
         {"signature 1 (SHA1) carries the unauthenticated attribute 1.3.6.1.4.1.42921.1.2.1"}},
        {"a description shaped like a time-stamp report",
         "report-lines.exe",
         {"the signatures are SHA1 without time stamp with nested SHA256 without time stamp",
          "signature 1 (SHA1) description: expected \"" PE_SIGN_DESCRIPTION "\", found \"" PE_SIGN_DESCRIPTION
          "\\nThe signature is timestamped"}},
        {"an untime-stamped pair",
         "unstamped.exe",
         {"the signatures are SHA1 without time stamp with nested SHA256 without time stamp"}},
        {"an intermediate CA for server authentication only",
         "server-ca.exe",
         {"signature 1 (SHA1): the CA certificate '/CN=Server Only CA' in its chain allows only TLS Web Server "
          "Authentication, not code signing",
          "signature 2 (SHA256): the CA certificate '/CN=Server Only CA'"}},
        {"a time stamp outside the signer's validity",
         "late-stamp.exe",
         {"signature 1 (SHA1): its time stamp (", ") lies outside its signer's validity (",
          "signature 2 (SHA256): its time stamp ("}},
        {"two WIN_CERTIFICATEs",
         "two.exe",
         {"the certificate table at offset " + at + " holds a second WIN_CERTIFICATE (length " +
          std::to_string(t.size) + ", revision 0x0200, type 0x0002) at offset " + std::to_string(t.offset + t.size) +
          " after its first WIN_CERTIFICATE, where a release's holds exactly one"}},
        {"a signature of another file",
         "transplanted.exe",
         {"signature 1 (SHA1): the file's digest differs from the signed one",
          "signature 2 (SHA256): the file's digest differs from the signed one"}},
    };
    for (const Fault& f : faults) {
        ProgramResult r = run_launcher_pack({"inspect", "--ca", roots, folder.file(f.file)});
        EXPECT_EQ(r.exitCode, 1) << f.what << ":\n" << r.err;
        for (const std::string& said : f.said)
            EXPECT_NE(r.err.find(said), std::string::npos) << f.what << ": " << said << "\n" << r.err;
    }
}

}  // namespace
