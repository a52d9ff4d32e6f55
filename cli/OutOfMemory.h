#pragma once

class ArticleOutput;

// When memory runs out, the run ends at once instead of aborting: the
// blocks handed to `output` so far are written out and the file closed,
// "fail memory" and "KONIEC" are logged, and the process exits with status
// 1. A reserve set aside here is given back first, so that this much still
// works. `output` must outlive the run; null forgets it.
void EndRunWhenMemoryRunsOut(ArticleOutput* output);
