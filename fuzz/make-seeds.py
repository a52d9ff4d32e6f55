#!/usr/bin/env python3
"""Writes the seed corpus under fuzz/corpus/, one folder per target.

The inputs are binary (cut points and operations before the text), so they
are kept here in readable form; run this after changing them.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


LONG_TEXT_LEAD = 64 * 1024


def fraction(cut, length):
    """The 16-bit fraction that SplitInput turns back into `cut`."""
    raw = -(-cut * 65536 // (length + 1))
    assert raw * (length + 1) >> 16 == cut and raw < 65536
    return raw


def split(text, *cuts, long=False):
    """The cut-point form of fuzz/SplitInput.h; cuts are byte positions."""
    full = text[:1] * LONG_TEXT_LEAD + text if long else text
    head = bytes([len(cuts) | (0x80 if long else 0)])
    return head + b"".join(struct.pack("<H", fraction(c, len(full))) for c in cuts) + text


STATUS, DATA, END_REPLY, COMMAND = range(4)



def replies(*texts):
    """A server's replies as SessionFuzz.cpp reads them: two NUL bytes end each."""
    return b"\x00\x00".join(texts)


STRAY_REFUSAL = replies(
    b"200 ok\r\n", b"211 4 1 4 g\r\n", b"220 1 <1@x>\r\nS: a\r\n\r\nb\r\n.\r\n",
    b"423 stray\r\n220 2 <2@x>\r\nS: b\r\n\r\n.\r\n", b"220 3 <3@x>\r\nS: c\r\n\r\n.\r\n",
    b"220 4 <4@x>\r\nS: d\r\n\r\n.\r\n")

SESSION_ARTICLES = replies(
    b"200 news ready\r\n", b"211 4 1 4 g\r\n",
    b"220 1 <1@x>\r\nSubject: one\r\nFrom: a@b\r\n\r\nline\r\n..dot\r\n.\r\n",
    b"423 no such article\r\n",
    b"220 3 <3@x>\r\nSubject: three\r\n.\r\n",
    b"220 4 <4@x>\r\nSubject: four\r\n\r\n.\r\n")
SESSION_HEADERS = replies(
    b"200 news ready\r\n", b"211 4 1 4 g\r\n",
    b"221 1 <1@x>\r\nSubject: one\r\n.\r\n", b"430 no\r\n",
    b"221 3 <3@x>\r\nSubject: three\r\nFrom: x\r\n.\r\n", b"221 4 <4@x>\r\n.\r\n")

# Articles whose lines hold lone LFs and CRs with "From " lines behind them,
# in the header and in the body.
FORGED = b"From evil@example.org Mon Jan  1 00:00:00 2001"
FORGED_ARTICLES = (
    b"Subject: lf\r\n\r\none\n" + FORGED + b"\nSubject: x\r\n\nFrom y\r\n.\r\n",
    b"Subject: cr\r\n\r\ntwo\r" + FORGED + b"\r>From q\r\n..d\n>>From z\r\n.\r\n",
    b"Subject: h\n" + FORGED + b"\r\nX-A: a\r>From b\r\n\r\nthree\n\rFrom c\r\n.\r\n",
)
FORGED_REPLIES = replies(*(b"220 %d <%d@x>\r\n" % (n, n) + a for n, a in enumerate(FORGED_ARTICLES, 1)))
FORGED_HEADERS = (
    b"Subject: h\n" + FORGED + b"\r\nX-B: \n\nFrom r\r\n.\r\n",
    b"From: a@b\r\nX-C: c\rFrom d\r\n.\r\n",
)


def mbox(flags, earlier, *articles):
    """The input of fuzz/MboxFormFuzz.cpp: flags, the file so far, the articles."""
    return bytes([flags]) + replies(earlier, *articles)


EARLIER = b"From bob@example.org Sun Dec 31 12:00:00 2000\nSubject: e\n\nlast line"


def ops(*operations):
    """The operation list of fuzz/StatusLineFuzz.cpp: (kind, parameter)."""
    out = bytes([len(operations)])
    for kind, parameter in operations:
        out += bytes([kind]) + struct.pack("<H", parameter)
    return out


def status(limit):
    return (STATUS, limit - 1)


def data(limit):
    return (DATA, limit - 1)


COMPRESS, CUT_SHORT = 1, 2


def inflate(flags, body, room=4096, short_at=0, stream_cuts=()):
    """The header of fuzz/InflateFuzz.cpp, then `body` in the cut-point form:
    stream_cuts and short_at are fractions of 65536 of the stream."""
    head = bytes([flags]) + struct.pack("<HH", short_at, room - 1)
    head += bytes([len(stream_cuts)]) + b"".join(struct.pack("<H", c) for c in stream_cuts)
    return head + body


def raw_deflate(*bursts):
    """A raw DEFLATE stream as a server sends it: a sync flush per burst."""
    compressor = zlib.compressobj(wbits=-15)
    return b"".join(compressor.compress(b) + compressor.flush(zlib.Z_SYNC_FLUSH) for b in bursts)


SEEDS = {
    "article_header": {
        "plain": split(b"Path: a!b\r\nFrom: x@y\r\nSubject: hi\r\n\r\n"),
        "status-line": split(b"220 17 <id@host> article\r\nSubject: s\r\nFrom: f\r\n\r\nbody\r\n.\r\n", 5, 28, 47),
        "dot-mark": split(b"Subject: x\r\nX-Long: a\r\n continued\r\n.\r\n", 37),
        "no-colon": split(b"Subject: a\r\nno colon here\r\nFrom: b\r\n\r\n"),
        "nul-and-cr": split(b"Sub\x00ject: a\rb\r\nKey: \x00\r\n\r\n", 3, 13, 14),
        "status-without-blank": split(b"220 12345678\r\nA: b\r\n\r\n"),
        "mark-cuts": split(b"Header: one\r\nHeader: two\r\n\r\n", 25, 26, 27),
        "no-lines": split(b".\r\n"),
        "long-line": split(b"X: y\r\nZ: w\r\n\r\n", 2, 65540, long=True),
    },
    "article_body": {
        "empty": split(b".\r\n"),
        "lines": split(b"line one\r\n..dotted\r\n\r\nlast\r\n.\r\nAFTER"),
        "mark-cuts": split(b"a\r\n.\r\n", 1, 2, 3, 4, 5),
        "empty-line": split(b"\r\n.\r\n"),
        "lone-cr": split(b"a\rb\r\r\n.\r.\r\n.\r\n", 4),
        "unfinished": split(b"a\r\nb\r\n.", 6),
        "long-line": split(b"L\r\n.\r\n", 1, 40000, 65536, long=True),
    },
    "article": {
        "whole": split(b"Path: p\r\nSubject: s\r\n\r\nHello\r\n.\r\n"),
        "status-and-cuts": split(b"220 3 <m@h> article\r\nSubject: s\r\nFrom: f\r\n\r\nbody\r\n..x\r\n.\r\n", 19, 20, 47, 48, 50),
        "head-only": split(b"Subject: s\r\nFrom: f\r\n.\r\n"),
        "empty-body": split(b"A: bcdef\r\n\r\n.\r\n", 12),
        "no-colon": split(b"Subject: s\r\nbroken line\r\n\r\nbody\r\n.\r\n"),
        "text-behind": split(b"Subject: s\r\n\r\nb\r\n.\r\n223 next\r\n", 15),
        "long-header-line": split(b"S: s\r\n\r\nbody\r\n.\r\n", 30000, 65538, 65543, long=True),
    },
    "group_reply": {
        "plain": b"211 15 3 17 x.y\r\n",
        "empty": b"211 0 0 0 empty.group\r\n",
        "huge": b"211 99999999999999999999999 1 2 g\r\n",
        "negative": b"211 -5 3 7 g\r\n",
        "short": b"211",
        "no-name": b"211 4 1 4",
        "largest": b"211 5 18446744073709551610 18446744073709551615 g\r\n",
    },
    "read_args": {
        "positional": b"out.txt\x00local.test\x00127.0.0.1\x00PORTNR=1119\x00COUNTMSG=10",
        "keywords": b"OUTPUTFILE=h.txt\x00NEWSGROUP=local.private\x00NEWSSERVER=localhost\x00USERNAME=tester\x00PASSWORD=s3cret\x00ONLYHEADERS",
        "numbers": b"o\x00g\x00s\x00portnumber\x00-2147483648\x00PIPELINE\x00+7",
        "missing": b"o\x00g",
        "key-needs-value": b"o\x00g\x00s\x00COUNTMSG",
        "bad-number": b"o\x00g\x00s\x00COUNTMSG=99999999999",
        "too-many": b"o\x00g\x00s\x00extra",
        "switch-with-value": b"ONLYHEADERS=1\x00o\x00g\x00s",
        "number-limits": b"o\x00g\x00s\x00COUNTMSG=2147483648\x00PORTNR=-2147483648\x00PIPELINE=2147483647",
    },
    "status_line": {
        "greeting-and-group": ops(status(1023), (COMMAND, 0), status(1023))
        + split(b"200 news ready\r\n211 3 1 3 g\r\n"),
        "article": ops((COMMAND, 0), status(1022), data(1022), (END_REPLY, 10), (COMMAND, 0), status(1023))
        + split(b"220 1 <a@b>\r\nS: x\r\n\r\nb\r\n.\r\n223 next\r\n", 12, 13, 30),
        "long-line": ops(status(16), data(100), status(1023))
        + split(b"2" + b"x" * 2000 + b"\r\nrest\r\n", 1500),
        "pipelined": ops((COMMAND, 0), (COMMAND, 0), status(1023), data(7), (END_REPLY, 3), status(1023), status(1023))
        + split(b"211 1 1 1 g\r\nabcdefg\r\n221 2\r\n", 5, 20),
        "no-line-end": ops(status(1023), status(1023)) + split(b"200 hello"),
        "cr-at-cut": ops(status(1023), status(3)) + split(b"abc\r\ndef\r\n", 4, 4),
        "stray-before-command": ops(status(1023), (COMMAND, 0), status(1023), data(10))
        + split(b"200 hi\r\n423 stray\r\n211 1 1 1 g\r\n", 8),
    },
    # A flags byte (1: headers only, 2: four requests in flight), then the
    # server's whole reply stream for COUNTMSG=3 in the cut-point form.
    "session": {
        "articles": bytes([0]) + split(SESSION_ARTICLES, 40, 70, 71, 110),
        "articles-pipelined": bytes([2]) + split(SESSION_ARTICLES, 7, 60),
        "headers": bytes([1]) + split(SESSION_HEADERS, 30),
        "headers-pipelined": bytes([3]) + split(SESSION_HEADERS),
        "out-of-step": bytes([2]) + split(replies(
            b"200 ok\r\n", b"211 4 1 4 g\r\n", b"220 1 <1@x>\r\nS: a\r\n\r\nb\r\n.\r\nstray\r\n",
            b"220 2 <2@x>\r\nS: b\r\n\r\n.\r\n")),
        "header-error": bytes([0]) + split(replies(
            b"200 ok\r\n", b"211 4 1 4 g\r\n", b"220 1 <1@x>\r\nno colon\r\n\r\nb\r\n.\r\n",
            b"220 2 <2@x>\r\nS: b\r\n\r\n.\r\n", b"423 no\r\n", b"220 4\r\n.\r\n")),
        "cut-short": bytes([2]) + split(replies(b"200 ok\r\n", b"211 4 1 4 g\r\n", b"220 1 <1@x>\r\nS: a\r\n\r\nhal")),
        # Fewer articles than COUNTMSG, their numbers spread wider: the run
        # asks for the whole group, from its first number.
        "sparse-group": bytes([0]) + split(replies(
            b"200 ok\r\n", b"211 2 1 4 g\r\n", b"220 1 <1@x>\r\nS: a\r\n\r\nb\r\n.\r\n",
            b"423 none\r\n", b"423 none\r\n", b"220 4 <4@x>\r\nS: d\r\n\r\n.\r\n")),
        # Bytes behind a reply that no request asked for: a stray refusal
        # in front of the reply it pushes aside, in one receive or two, with
        # one request in flight or four; behind the last reply; behind a
        # refusal; through COMPRESS.
        "stray-refusal": bytes([0]) + split(STRAY_REFUSAL),
        "stray-refusal-pipelined": bytes([2]) + split(STRAY_REFUSAL),
        "stray-refusal-cut": bytes([0]) + split(STRAY_REFUSAL, STRAY_REFUSAL.index(b"220 2")),
        "stray-at-the-end": bytes([0]) + split(replies(
            b"200 ok\r\n", b"211 4 1 4 g\r\n", b"220 1 <1@x>\r\nS: a\r\n\r\nb\r\n.\r\n",
            b"220 2 <2@x>\r\nS: b\r\n\r\n.\r\n", b"220 3 <3@x>\r\nS: c\r\n\r\n.\r\n",
            b"423 stray\r\n220 4 <4@x>\r\nS: d\r\n\r\n.\r\n")),
        "stray-behind-refusal": bytes([2]) + split(replies(
            b"200 ok\r\n", b"211 4 1 4 g\r\n", b"220 1 <1@x>\r\nS: a\r\n\r\nb\r\n.\r\n",
            b"423 none\r\n423 stray\r\n", b"220 3 <3@x>\r\nS: c\r\n\r\n.\r\n",
            b"220 4 <4@x>\r\nS: d\r\n\r\n.\r\n")),
        "stray-compressed": bytes([4 | 2 << 4]) + split(STRAY_REFUSAL),
        # Flags 4: COMPRESS; 8: the replies are the deflated stream as they
        # stand; the top four bits: the size of the pieces of deflated bytes.
        "compressed": bytes([4 | 3 << 4]) + split(SESSION_ARTICLES),
        "compressed-pipelined": bytes([6]) + split(SESSION_ARTICLES),
        "compressed-headers": bytes([5 | 1 << 4]) + split(SESSION_HEADERS),
        "compressed-raw": bytes([12]) + split(replies(
            b"200 ok\r\n", b"\x4b\xce\xcf\x2d\x28\x4a\x2d\x2e\x06\x00\x00\x00\xff\xff", b"\xff\xfe")),
        "forged-mbox": bytes([0]) + split(replies(b"200 ok\r\n", b"211 4 1 4 g\r\n") + b"\x00\x00" + FORGED_REPLIES, 60),
    },
    # A flags byte (1: headers only), the mbox file so far, then the replies.
    "mbox_form": {
        "forged": mbox(0, b"", *FORGED_ARTICLES),
        "forged-headers": mbox(1, b"", *FORGED_HEADERS),
        "append-no-line-end": mbox(0, EARLIER, *FORGED_ARTICLES[:1]),
        "append-whole-line": mbox(0, EARLIER + b"\n", *FORGED_ARTICLES[1:2]),
        "append-empty-line": mbox(1, EARLIER + b"\n\n", *FORGED_HEADERS[:1]),
        "append-cr": mbox(0, EARLIER + b"\r", *FORGED_ARTICLES[2:]),
    },
    "inflate": {
        "commands": inflate(COMPRESS, split(b"GROUP local.test\r\nARTICLE 1\r\nARTICLE 2\r\nQUIT\r\n", 18, 29, 40)),
        "article-small-room": inflate(
            COMPRESS,
            split(b"Subject: s\r\nFrom: f\r\n\r\n" + b"line of the body\r\n" * 40 + b".\r\n"),
            room=3,
            stream_cuts=(1000, 9000, 30000, 30001, 50000),
        ),
        "cut-short": inflate(COMPRESS | CUT_SHORT, split(b"ARTICLE 1\r\n" * 10, 55), short_at=40000),
        "long-run": inflate(COMPRESS, split(b"\r\n", 1, long=True), room=8192, stream_cuts=(20000,)),
        "raw-server-reply": inflate(0, split(raw_deflate(b"211 3 1 3 g\r\n", b"220 1 <a@b>\r\nS: x\r\n\r\nbody\r\n.\r\n")), room=7, stream_cuts=(3000, 40000)),
        "raw-stored-final": inflate(0, split(b"\x01\x03\x00\xfc\xffabc"), stream_cuts=(32768,)),
        "raw-after-end": inflate(0, split(b"\x03\x00trailing")),
        "raw-reserved-type": inflate(0, split(b"\x00\x00\xff\xff\x07\x01")),
        "raw-stored-lengths": inflate(0, split(b"\x00\x05\x00\x00\x00hello"), room=2),
    },
}


def main():
    for target, seeds in SEEDS.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, content in seeds.items():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(content)


if __name__ == "__main__":
    main()
