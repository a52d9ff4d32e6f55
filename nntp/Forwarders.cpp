#include "nntp/Forwarders.h"

#include "nntp/NntpClient.h"

void SyslogForwarder::Syslog(int32_t level, const char* format,
                             const IPTR* args) {
  if (owner == nullptr || owner->socketBase == nullptr) return;
  owner->socketBase->vsyslog(level, format, args);
}

int32_t TagListForwarder::SocketBaseTags(const TagItem* tags) {
  if (owner == nullptr || owner->socketBase == nullptr) return -1;
  return owner->socketBase->SocketBaseTagList(tags);
}
