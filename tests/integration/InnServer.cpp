#include "tests/integration/InnServer.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/integration/RawSession.h"
#include "tests/support/ToolOutput.h"

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, separator)) {
    if (!field.empty() || separator == '\t') fields.push_back(field);
  }
  return fields;
}

uint64_t Number(const std::string& text) {
  return std::strtoull(text.c_str(), nullptr, 10);
}

}  // namespace

std::optional<InnServer> InnServer::FromEnvironment() {
  InnServer server;
  server.host = Variable("NEWSSERVER_HOST");
  if (server.host.empty()) return std::nullopt;
  server.port = std::atoi(Variable("NEWSSERVER_PORT").c_str());
  server.user = Variable("NEWSSERVER_USER");
  server.password = Variable("NEWSSERVER_PASSWORD");
  server.manifest = Variable("NEWSSERVER_MANIFEST");
  if (!Variable("NEWSSERVER_INN_BIN").empty()) {
    server.innBin = Variable("NEWSSERVER_INN_BIN");
  }
  server.tlsPort = std::atoi(Variable("NEWSSERVER_TLS_PORT").c_str());
  server.caFile = Variable("NEWSSERVER_CAFILE");
  return server;
}

// Manifest lines: group, number, message-id, tag, body bytes, body lines,
// file; "#" starts a comment line.
std::vector<InnServer::Seeded> InnServer::SeededArticles(
    const std::string& group) const {
  std::vector<Seeded> seeded;
  std::ifstream in(manifest);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = Fields(line, '\t');
    if (fields.size() < 4 || fields[0] != group) continue;
    seeded.push_back({Number(fields[1]), fields[2], fields[3]});
  }
  return seeded;
}

// tdx-util -i: name, high, low, base, count, status, ...; tdx-util -g: one
// line per article, its number first and its token last.
InnServer::GroupState InnServer::Group(const std::string& group) const {
  GroupState state;
  std::vector<std::string> master =
      Fields(ToolOutput(innBin + "/tdx-util", {"-i", "-n", group}), ' ');
  if (master.size() < 5 || master[0] != group) return state;
  state.high = Number(master[1]);
  state.low = Number(master[2]);
  state.count = Number(master[4]);
  std::istringstream index(
      ToolOutput(innBin + "/tdx-util", {"-g", "-n", group}));
  std::string line;
  while (std::getline(index, line)) {
    std::vector<std::string> fields = Fields(line, ' ');
    if (fields.size() >= 6) state.tokens[Number(fields[0])] = fields[5];
  }
  return state;
}

std::optional<std::string> InnServer::Post(const std::string& group,
                                           const std::string& subject,
                                           const std::string& body,
                                           const std::string& idPrefix) const {
  std::string id =
      "<" + idPrefix + "-" + std::to_string(getpid()) + "-" +
      std::to_string(
          std::chrono::steady_clock::now().time_since_epoch().count()) +
      "@ngfetch.test>";
  RawSession session(host, port);
  if (!session.Command("POST").starts_with("340")) return std::nullopt;
  std::string article = "From: tester@ngfetch.test\r\nNewsgroups: " + group +
                        "\r\nSubject: " + subject + "\r\nMessage-ID: " + id +
                        "\r\n\r\n" + body + ".";
  if (!session.Command(article).starts_with("240")) return std::nullopt;
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (!TokenOf(id).empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return std::nullopt;
}

std::string InnServer::TokenOf(const std::string& messageId) const {
  std::string token = ToolOutput(innBin + "/grephistory", {messageId});
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) {
    token.pop_back();
  }
  return token;
}

std::string InnServer::Stored(const std::string& token, bool headerOnly) const {
  if (headerOnly) return ToolOutput(innBin + "/sm", {"-R", "-H", token});
  return ToolOutput(innBin + "/sm", {"-R", token});
}

std::string InnServer::ActiveFile() const {
  std::string database = ToolOutput(innBin + "/innconfval", {"pathdb"});
  while (!database.empty() && database.back() == '\n') database.pop_back();
  std::ifstream in(database + "/active", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string InnServer::ArticleWithSubject(const std::string& group,
                                          const std::string& token) const {
  for (int attempt = 0; attempt < 40; ++attempt) {
    RawSession session(host, port);
    session.Command("GROUP " + group);
    std::istringstream found(session.List("XPAT Subject 1- *" + token + "*"));
    std::vector<std::string> numbers;
    std::string number, rest;
    while (found >> number && std::getline(found, rest)) {
      numbers.push_back(number);
    }
    if (numbers.size() > 1) return "";
    if (numbers.size() == 1) return session.List("ARTICLE " + numbers[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return "";
}
