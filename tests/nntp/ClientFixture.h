#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "log/Log.h"
#include "nntp/NntpClient.h"
#include "tests/support/Bytes.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

// A client connected to a scripted server on 127.0.0.1, logging into a file
// of the test's own.
class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLogPath = LogFilePath;
    LogFilePath = dir.File("error.log");
  }
  void TearDown() override {
    if (connected) {
      client.socketBase->shutdown(client.sock, BSD_SHUT_RDWR);
      client.socketBase->CloseSocket(client.sock);
    }
    LogFilePath = savedLogPath;
  }

  // Starts a server with `script` (greeting first) and connects to it.
  void Serve(std::vector<ScriptedServer::Step> script,
             ScriptedServer::Options options = {}) {
    server = std::make_unique<ScriptedServer>(std::move(script), options);
    client.server = "127.0.0.1";
    client.port = server->Port();
    ASSERT_EQ(client.Connect(), 1);
    connected = true;
  }

  // Ends the connection and gives what the client sent in the session.
  std::string Sent() {
    if (connected) {
      client.socketBase->shutdown(client.sock, BSD_SHUT_RDWR);
      client.socketBase->CloseSocket(client.sock);
      connected = false;
    }
    return server->Received();
  }

  std::string Log() { return ReadFileBytes(LogFilePath).value_or(""); }

  TempDir dir;
  NntpClient client;
  std::unique_ptr<ScriptedServer> server;
  bool connected = false;
  std::string savedLogPath;
};
