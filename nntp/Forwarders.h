#pragma once

#include <cstdint>

#include "platform/BsdSocket.h"

class NntpClient;

// Forwards to the socket library's system log call of its owner.
class SyslogForwarder {
 public:
  // Does nothing without an owner or when the owner has no library.
  virtual void Syslog(int32_t level, const char* format, const IPTR* args);

  NntpClient* owner = nullptr;
};

// Forwards a tag list to the socket library's settings call of its owner.
class TagListForwarder {
 public:
  // -1 without an owner or when the owner has no library; otherwise the
  // library's result.
  virtual int32_t SocketBaseTags(const TagItem* tags);

  NntpClient* owner = nullptr;
};
