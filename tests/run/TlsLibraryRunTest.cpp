#include <dlfcn.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/RunFixture.h"
#include "tests/support/ScriptedServer.h"

namespace {

// The TLS library is loaded when a run first needs it. Where it cannot be
// loaded, a run that asks for TLS or STARTTLS ends as a failed handshake
// does, before a byte of the session goes out in clear text, and says which
// library and why; the program itself still starts (it did not, when the
// dynamic loader had to map the library before main).
class TlsLibraryRunTest : public RunFixture {
 protected:
  // A folder whose libssl.so.3 is a copy of `source` (empty: an empty
  // file), put first on the loader's path for the run.
  RunOptions WithLibrary(const std::string& source) {
    std::string folder = dir.File("lib");
    std::filesystem::create_directories(folder);
    std::string library = folder + "/libssl.so.3";
    std::filesystem::remove(library);
    if (source.empty()) {
      WriteFileBytes(library, "");
    } else {
      std::filesystem::copy_file(source, library);
    }
    RunOptions options;
    options.environment = {{"LD_LIBRARY_PATH", folder}};
    return options;
  }

  std::string Library() { return dir.File("lib") + "/libssl.so.3"; }
};

// A shared object that is no TLS library: the zlib the tests link.
std::string ZlibFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&zlibVersion), &info) == 0) return "";
  return info.dli_fname != nullptr ? info.dli_fname : "";
}

TEST_F(TlsLibraryRunTest, MissingTlsLibraryFailsTheHandshakeAndNamesIt) {
  std::string zlib = ZlibFile();
  ASSERT_FALSE(zlib.empty());
  const std::string capabilities =
      "101 Capability list:\r\nVERSION 2\r\nREADER\r\nSTARTTLS\r\n.\r\n";
  struct Case {
    const char* name;
    std::string source;  // what stands as libssl.so.3
    const char* mode;
    Steps script;
    std::string loader;  // what the loader says
    std::string ending;  // of the log, behind the failure
    std::string received;
  } cases[] = {
      {"TLS, the file is no library",
       "",
       "TLS",
       {},
       ": file too short",
       Connected + "KONIEC\n",
       ""},
      {"TLS, the library lacks the calls",
       zlib,
       "TLS",
       {},
       ": undefined symbol: TLS_client_method, version OPENSSL_3.0.0",
       Connected + "KONIEC\n",
       ""},
      {"STARTTLS, the file is no library",
       "",
       "STARTTLS",
       {Reply("200 ok\r\n"), Reply(capabilities), Reply("382 go ahead\r\n")},
       ": file too short",
       Connected + Closed,
       "CAPABILITIES\r\nSTARTTLS\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    WriteFileBytes(LogPath(), "");
    RunOptions options = WithLibrary(c.source);
    RunResult result =
        Run(LineFor(server.Port(),
                    {c.mode, "USERNAME=ann", "PASSWORD=pw", "COUNTMSG=0"}),
            options);
    std::string reason = "cannot load the TLS library: " + Library() + c.loader;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardError,
              "ngfetch: TLS with 127.0.0.1: " + reason + "\n");
    EXPECT_EQ(result.log, "fail tls\n" + reason + "\n" + c.ending)
        << Escaped(result.log);
    EXPECT_EQ(server.Received(), c.received) << Escaped(server.Received());
    EXPECT_FALSE(result.output.has_value());
  }
}

}  // namespace
