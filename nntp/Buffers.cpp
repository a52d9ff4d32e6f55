// The receive areas shared by every client.
#include "nntp/Buffers.h"

char replyBuffer[ReplyBufferSize];
char listBuffer[ListBufferSize];
