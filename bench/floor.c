/* The least a client can do to take a range of articles: GROUP, every
   ARTICLE (or HEAD) and QUIT in one burst, then everything the server sends
   read to its close without looking at it.

       floor HOST PORT GROUP FIRST LAST [-h] [-o FILE]

   -h asks for HEAD instead of ARTICLE; -o FILE keeps the received bytes in
   FILE (for checking what came back, not for timed runs). The count of
   bytes received goes to standard error. Exit status 0, or 1 when the
   connection or FILE fails. */
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { ReceiveSize = 256 * 1024, MaxRequestLength = 32 };

static int Connect(const char* host, const char* port) {
  struct addrinfo hints = {0}, *found = NULL;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host, port, &hints, &found) != 0) return -1;
  int sock = socket(found->ai_family, SOCK_STREAM, 0);
  if (sock >= 0 && connect(sock, found->ai_addr, found->ai_addrlen) != 0) {
    close(sock);
    sock = -1;
  }
  freeaddrinfo(found);
  return sock;
}

static int SendAll(int sock, const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = send(sock, data, length, MSG_NOSIGNAL);
    if (written <= 0) return 0;
    data += written;
    length -= (size_t)written;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: floor HOST PORT GROUP FIRST LAST [-h] [-o FILE]\n");
    return 2;
  }
  const char* verb = "ARTICLE";
  FILE* keep = NULL;
  for (int i = 6; i < argc; ++i) {
    if (strcmp(argv[i], "-h") == 0) verb = "HEAD";
    if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      keep = fopen(argv[++i], "wb");
      if (keep == NULL) return 1;
    }
  }
  unsigned long first = strtoul(argv[4], NULL, 10);
  unsigned long last = strtoul(argv[5], NULL, 10);
  size_t room = strlen(argv[3]) + 16 + (last - first + 1) * MaxRequestLength;
  char* burst = malloc(room);
  if (burst == NULL) return 1;
  size_t length = (size_t)snprintf(burst, room, "GROUP %s\r\n", argv[3]);
  for (unsigned long n = first; n <= last; ++n)
    length +=
        (size_t)snprintf(burst + length, room - length, "%s %lu\r\n", verb, n);
  length += (size_t)snprintf(burst + length, room - length, "QUIT\r\n");

  int sock = Connect(argv[1], argv[2]);
  if (sock < 0) return 1;
  static char buffer[ReceiveSize];
  unsigned long long total = 0;
  ssize_t received;
  /* ngfetch waits for the greeting before its first command; so does this. */
  do {
    received = read(sock, buffer, sizeof buffer);
    if (received <= 0) return 1;
    total += (unsigned long long)received;
    if (keep) fwrite(buffer, 1, (size_t)received, keep);
  } while (memchr(buffer, '\n', (size_t)received) == NULL);
  /* The whole burst fits in the kernel's buffers of both ends (2000
     requests are 28 KB), so it goes out before the replies can fill ours. */
  if (!SendAll(sock, burst, length)) return 1;
  while ((received = read(sock, buffer, sizeof buffer)) > 0) {
    total += (unsigned long long)received;
    if (keep) fwrite(buffer, 1, (size_t)received, keep);
  }
  close(sock);
  if (keep) fclose(keep);
  free(burst);
  fprintf(stderr, "%llu\n", total);
  return 0;
}
