#!/usr/bin/python3
"""Fetches the newest articles of a group with the standard library's nntplib.

    nntplib_pull.py HOST PORT GROUP COUNT OUTPUT [--head]

GROUP, then ARTICLE (or HEAD with --head) for each of the COUNT newest
article numbers, one request at a time; the lines go to OUTPUT with CR LF.
"""
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import nntplib

# nntplib refuses lines over 2048 bytes by default; a reader must take the
# long-line articles too.
nntplib._MAXLINE = 1 << 20


def main(argv):
    host, port, group, count, output = argv[1:6]
    head_only = "--head" in argv[6:]
    count = int(count)
    with nntplib.NNTP(host, int(port), readermode=False, usenetrc=False) as server, \
            open(output, "wb") as out:
        _, _, first, last, _ = server.group(group)
        fetch = server.head if head_only else server.article
        for number in range(max(first, last - count + 1), last + 1):
            try:
                _, info = fetch(number)
            except nntplib.NNTPTemporaryError:
                continue
            for line in info.lines:
                out.write(line)
                out.write(b"\r\n")
            out.write(b"\r\n" if head_only else b".\r\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
