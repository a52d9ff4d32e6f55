#pragma once

#include <string>

#include "article/Article.h"
#include "article/ArticleHeader.h"
#include "nntp/NntpClient.h"
#include "output/ArticleOutput.h"
#include "output/SpoolOutput.h"
#include "platform/Dos.h"
#include "state/StateFile.h"

// The groups NEWSGROUP names, and their fetch in one session.

// Why NEWSGROUP cannot be used, for the terminal, or empty when it can: a
// list that does not read (cli/GroupList.h), or a list or pattern for
// FORMAT=files whose OUTPUTFILE has no "%g" to give each group a
// directory of its own.
std::string RefusedGroups(const IPTR* args);

// Fetches every group NEWSGROUP names on the logged-in session: one plain
// name as it is; a list in its order, its patterns expanded with one LIST
// ACTIVE. A group that is refused or fails is said on standard error at
// once, and the next one fetched; a pattern that matches no group, and a
// picked name that cannot safely name a file, are said too. A lost
// connection or a failed shared output ends the run, and its account in
// `why` names the groups not reached; `said` tells whether the failures
// were said already. With a spool (not null for FORMAT=spool) the
// descriptions of the groups are asked for before their fetch, and a
// crosspost is stored once among the groups fetched. RunSucceeded or
// RunFailed.
int FetchGroups(IPTR* args, NntpClient& client, Article& article,
                ArticleHeader& header, ArticleOutput& output, StateFile* state,
                SpoolOutput* spool, std::string& why, bool& said);
