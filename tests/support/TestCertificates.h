#pragma once

#include <memory>
#include <string>
#include <vector>

// A certificate authority for tests: it writes its own certificate and the
// server certificates it signs as PEM files into a directory.
class TestAuthority {
 public:
  TestAuthority(const std::string& directory, const std::string& name);
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  const std::string& CertificateFile() const { return certificateFile; }

  struct Issued {
    std::string certificateFile;
    std::string keyFile;
  };
  // A server certificate for `names` (host names or IP addresses), valid
  // from `fromDays` to `untilDays` days from now.
  Issued Issue(const std::string& stem, const std::vector<std::string>& names,
               long fromDays = -1, long untilDays = 30);

 private:
  struct Keys;
  std::string directory;
  std::string certificateFile;
  std::unique_ptr<Keys> keys;
};
