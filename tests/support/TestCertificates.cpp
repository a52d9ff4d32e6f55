#include "tests/support/TestCertificates.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace {

bool IsAddress(const std::string& name) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, name.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

void AddExtension(X509* certificate, X509* issuer, int id,
                  const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension =
      X509V3_EXT_conf_nid(nullptr, &context, id, value.c_str());
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

X509* NewCertificate(const std::string& commonName, EVP_PKEY* key,
                     long fromDays, long untilDays, long serial) {
  X509* certificate = X509_new();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate), fromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(certificate), untilDays * 86400);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_ASC,
      reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return certificate;
}

void WritePem(const std::string& path, X509* certificate) {
  FILE* file = std::fopen(path.c_str(), "w");
  PEM_write_X509(file, certificate);
  std::fclose(file);
}

void WriteKey(const std::string& path, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
}

}  // namespace

struct TestAuthority::Keys {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  long serial = 1;
  ~Keys() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

TestAuthority::TestAuthority(const std::string& dir, const std::string& name)
    : directory(dir),
      certificateFile(dir + "/" + name + "-ca.pem"),
      keys(std::make_unique<Keys>()) {
  keys->key = EVP_EC_gen("P-256");
  keys->certificate = NewCertificate(name, keys->key, -1, 365, keys->serial++);
  X509_set_issuer_name(keys->certificate,
                       X509_get_subject_name(keys->certificate));
  AddExtension(keys->certificate, keys->certificate, NID_basic_constraints,
               "critical,CA:TRUE");
  AddExtension(keys->certificate, keys->certificate, NID_key_usage,
               "critical,keyCertSign");
  X509_sign(keys->certificate, keys->key, EVP_sha256());
  WritePem(certificateFile, keys->certificate);
}

TestAuthority::~TestAuthority() = default;

TestAuthority::Issued TestAuthority::Issue(
    const std::string& stem, const std::vector<std::string>& names,
    long fromDays, long untilDays) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate =
      NewCertificate(names.front(), key, fromDays, untilDays, keys->serial++);
  X509_set_issuer_name(certificate, X509_get_subject_name(keys->certificate));
  std::string alternatives;
  for (const std::string& name : names) {
    if (!alternatives.empty()) alternatives += ",";
    alternatives += (IsAddress(name) ? "IP:" : "DNS:") + name;
  }
  AddExtension(certificate, keys->certificate, NID_subject_alt_name,
               alternatives);
  X509_sign(certificate, keys->key, EVP_sha256());
  Issued issued{directory + "/" + stem + ".pem",
                directory + "/" + stem + "-key.pem"};
  WritePem(issued.certificateFile, certificate);
  WriteKey(issued.keyFile, key);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return issued;
}
