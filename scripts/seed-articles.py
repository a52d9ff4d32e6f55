#!/usr/bin/env python3
"""Seed articles for the local test news server (see scripts/newsserver).

Subcommands:

  generate DIR      Write the seed articles as files under DIR/articles and
                    an index (DIR/index.tsv).  Existing files are kept unless
                    --force is given, so a server seeded earlier keeps
                    matching the files on disk.

  sync DIR          Make sure the server holds every seed article: list each
                    group as a reader, offer the missing articles to innd with
                    IHAVE over its local socket (innd stores them as given,
                    8-bit header fields and odd bodies included), list again
                    and fail loudly if any article is missing.  When anything
                    was injected (or with --full) every article is also
                    fetched by Message-ID and compared with its file.  Writes
                    the manifest.

Article files are in native format: LF line ends, no dot-stuffing, headers,
an empty line, then the body.  Only the Python standard library is used.
"""

import argparse
import base64
import binascii
import email.utils
import os
import socket
import sys
import time

SEED_VERSION = 1
DOMAIN = b"ngfetch.test"
FROM = b"Seed Robot <seed@ngfetch.test>"
ORGANIZATION = b"Organization: ngfetch test suite"

TEST_GROUP = b"local.test"
BIG_GROUP = b"local.big"
PRIVATE_GROUP = b"local.private"
EMPTY_GROUP = b"local.empty"
BIG_COUNT = 2000

# Many small groups, as a reader follows them: local.many.01 ... .50, with
# 40 articles each.
MANY_GROUPS = [b"local.many.%02d" % n for n in range(1, 51)]
MANY_COUNT = 40
# The crossposts among them: (group, slot) -> the other groups it goes to,
# by their numbers.  A crosspost takes the same slot in each of its groups,
# so every many group holds exactly MANY_COUNT articles, numbered 1 to 40
# on a new server, and a crosspost has the same number in all its groups.
MANY_CROSSPOSTS = {
    (3, 5): [17],
    (7, 12): [8, 33],
    (12, 20): [41],
    (19, 28): [20, 50],
    (25, 33): [2],
    (30, 9): [31, 44],
    (38, 37): [1],
    (46, 16): [13, 27],
}

# Every group the server should have, in manifest order.
GROUPS = [TEST_GROUP, BIG_GROUP, EMPTY_GROUP, PRIVATE_GROUP] + MANY_GROUPS

IO_TIMEOUT = 60.0


def msgid(local):
    return b"<" + local.encode() + b".seed@" + DOMAIN + b">"


class Article:
    def __init__(self, local, group, tag, subject, body, extra=None,
                 from_=FROM, minimal=False):
        self.local = local
        self.mid = msgid(local)
        self.group = group
        self.tag = tag
        self.subject = subject
        self.body = body
        self.extra = list(extra or [])
        self.from_ = from_
        self.minimal = minimal

    def native(self, date):
        headers = [
            b"Path: seed!not-for-mail",
            b"From: " + self.from_,
            b"Newsgroups: " + self.group,
            self.subject if self.subject.startswith(b"Subject:")
            else b"Subject: " + self.subject,
            b"Date: " + date,
            b"Message-ID: " + self.mid,
        ]
        if not self.minimal:
            headers.append(ORGANIZATION)
        headers.extend(self.extra)
        return b"\n".join(headers) + b"\n\n" + self.body


def latin2(text):
    return text.encode("iso-8859-2")


def two_megabyte_body():
    fill = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_=+"
    lines = []
    size = 0
    i = 0
    while size < 2 * 1024 * 1024:
        i += 1
        line = b"%07d " % i + fill[: 68] + b"\n"
        lines.append(line)
        size += len(line)
    return b"".join(lines)


def deterministic_bytes(count, seed):
    out = bytearray()
    x = seed
    for _ in range(count):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def uuencoded_body(data, name):
    lines = [b"A small file, uuencoded the old way.", b"",
             b"begin 644 " + name]
    for i in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[i:i + 45]).rstrip(b"\n"))
    lines += [b"`", b"end", b""]
    return b"\n".join(lines)


def mime_body(data):
    b64 = base64.encodebytes(data)
    return (b"This is a multi-part message in MIME format.\n"
            b"\n"
            b"--=_seed_boundary\n"
            b"Content-Type: text/plain; charset=US-ASCII\n"
            b"\n"
            b"The attachment holds 300 bytes.\n"
            b"\n"
            b"--=_seed_boundary\n"
            b"Content-Type: application/octet-stream; name=\"seed.bin\"\n"
            b"Content-Transfer-Encoding: base64\n"
            b"Content-Disposition: attachment; filename=\"seed.bin\"\n"
            b"\n" + b64 +
            b"\n"
            b"--=_seed_boundary--\n")


def test_articles():
    g = TEST_GROUP
    mime_text = [b"MIME-Version: 1.0",
                 b"Content-Type: text/plain; charset=US-ASCII"]
    arts = []

    def add(tag, subject, body, extra=None, **kw):
        local = "t%02d" % (len(arts) + 1)
        arts.append(Article(local, g, tag, subject, body,
                            mime_text + list(extra or []), **kw))

    add("plain", b"Welcome to local.test",
        b"Welcome to local.test.\n\n"
        b"This group holds the articles that ngfetch's tests fetch.\n")
    add("plain", b"Several paragraphs",
        b"First paragraph, one line.\n\n"
        b"Second paragraph,\nspread over\nthree lines.\n\n"
        b"Third paragraph.\n")
    add("dot-lines", b"Body lines that begin with a dot",
        b"The next lines begin with dots.\n"
        b".\n"
        b"..\n"
        b"...\n"
        b".hidden line\n"
        b"..double dotted line\n"
        b" . a blank, then a dot\n"
        b"Last line, after the dots.\n")
    add("single-dot-body", b"A body that is a single dot", b".\n")
    add("empty-body", b"An article with an empty body", b"")
    add("folded-header",
        b"Subject: A folded subject line that goes on\n"
        b"\tand continues on a second line",
        b"Both the Subject and X-Folded fields are folded.\n",
        [b"X-Folded: first part\n  second part after two blanks\n"
         b" third part after one blank"])
    arts.append(Article(
        "t%02d" % (len(arts) + 1), g, "latin2-8bit",
        latin2("Zażółć gęślą jaźń (ISO-8859-2)"),
        latin2("Pchnąć w tę łódź jeża lub ośm skrzyń fig.\n"
               "Żółta źrebięca ćma.\n"
               "\n") +
        b"Bytes A0-FF: " + bytes(range(0xA0, 0x100)) + b"\n",
        [b"MIME-Version: 1.0",
         b"Content-Type: text/plain; charset=ISO-8859-2",
         b"Content-Transfer-Encoding: 8bit"],
        from_=latin2("Łukasz Wąs") + b" <lukasz@ngfetch.test>"))
    long_line = (b"0123456789abcdefghijklmnopqrstuvwxyz" * 200)[:5000]
    add("long-line-5000", b"A body line of 5000 bytes",
        b"Before the long line.\n" + long_line + b"\nAfter the long line.\n")
    add("body-2mb", b"An article with a 2 MB body", two_megabyte_body())
    add("duplicate-field", b"A field given twice",
        b"This article has two X-Dup fields.\n",
        [b"X-Dup: first value", b"X-Dup: second value"])
    add("reply", b"Re: Welcome to local.test",
        b"A reply to the first article.\n\n> Welcome to local.test.\n",
        [b"References: " + msgid("t01")])
    add("reply", b"Re: Welcome to local.test",
        b"A reply to the reply.\n\n>> Welcome to local.test.\n",
        [b"References: " + msgid("t01") + b" " + msgid("t11")])
    arts.append(Article(
        "t%02d" % (len(arts) + 1), g, "utf8-8bit",
        "Grüße aus Köln – ünïcödé ✓".encode(),
        "Raw UTF-8 in header and body: Grüße, ½, €, 日本語.\n".encode(),
        [b"MIME-Version: 1.0",
         b"Content-Type: text/plain; charset=UTF-8",
         b"Content-Transfer-Encoding: 8bit"],
        from_="Jürgen Müller".encode() + b" <juergen@ngfetch.test>"))
    add("encoded-words",
        b"=?ISO-8859-2?Q?Za=BF=F3=B3=E6_g=EA=B6l=B1_ja=BC=F1?=",
        b"Subject and From are MIME encoded-words.\n",
        from_=b"=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <juergen@ngfetch.test>")
    add("from-lines", b"Body lines that begin with From",
        b"From the seed script, with love.\n"
        b">From a line that was quoted already.\n"
        b"From  two blanks.\n"
        b"Not from the start: From here.\n")
    add("tabs-and-blanks", b"Tabs and trailing blanks",
        b"col1\tcol2\tcol3\n"
        b"trailing blanks   \n"
        b"trailing tab\t\n"
        b"   leading blanks\n"
        b"\tleading tab\n")
    add("long-subject",
        b"A long subject: " + b" ".join(b"word%03d" % i for i in range(40)),
        b"The Subject field is long but not folded.\n")
    add("trailing-blank-lines", b"Blank lines at the end of the body",
        b"Text followed by three blank lines.\n\n\n\n")
    add("leading-blank-lines", b"Blank lines at the start of the body",
        b"\n\n\nText after three blank lines.\n")
    arts.append(Article(
        "t%02d" % (len(arts) + 1), g, "mime-multipart",
        b"A MIME article with an attachment",
        mime_body(deterministic_bytes(300, 20)),
        [b"MIME-Version: 1.0",
         b"Content-Type: multipart/mixed; boundary=\"=_seed_boundary\""]))
    add("uuencoded", b"A uuencoded file (seed.bin)",
        uuencoded_body(deterministic_bytes(200, 21), b"seed.bin"))
    refs = [msgid("r%02d" % i) for i in range(40)]
    folded_refs = b"References: " + b"\n ".join(
        b" ".join(refs[i:i + 4]) for i in range(0, len(refs), 4))
    add("long-references", b"Re: A long thread",
        b"The References field holds 40 Message-IDs over 10 lines.\n",
        [folded_refs])
    add("line-998", b"A body line of 998 bytes",
        (b"x" * 998) + b"\n")
    add("control-chars", b"Control characters in the body",
        b"Form feed:\x0c.\n"
        b"Escape: \x1b[1mbold\x1b[0m\n"
        b"Bell:\x07 backspace:\x08 delete:\x7f\n")
    arts.append(Article(
        "t%02d" % (len(arts) + 1), g, "minimal-headers",
        b"Only the required header fields",
        b"Path, From, Newsgroups, Subject, Date and Message-ID only.\n",
        minimal=True))
    while len(arts) < 30:
        n = len(arts) + 1
        add("plain", b"Ordinary article %d" % n,
            b"This is ordinary article number %d.\n\n"
            b"It has a second paragraph.\n-- \nSeed Robot\n" % n)
    return arts


def private_articles():
    return [Article("p%02d" % n, PRIVATE_GROUP, "private",
                    b"Private article %d" % n,
                    b"Only readable after AUTHINFO USER/PASS.\n"
                    b"This is private article %d.\n" % n)
            for n in range(1, 6)]


def big_articles():
    return [Article("b%04d" % n, BIG_GROUP, "big",
                    b"Big group article %04d" % n,
                    b"This is article %04d of %d in local.big.\n" % (
                        n, BIG_COUNT),
                    minimal=True)
            for n in range(1, BIG_COUNT + 1)]


def many_articles():
    """The articles of the many groups, slot after slot (the first of every
    group, then the second ...), so that innd numbers each group's articles
    by their slots.  A crosspost's Newsgroups names its first group, then
    the others in the order MANY_CROSSPOSTS gives."""
    taken = {(other, slot) for (_, slot), others in MANY_CROSSPOSTS.items()
             for other in others}
    arts = []
    for slot in range(1, MANY_COUNT + 1):
        for n, group in enumerate(MANY_GROUPS, 1):
            if (n, slot) in taken:
                continue
            others = MANY_CROSSPOSTS.get((n, slot), [])
            newsgroups = b",".join([group] + [MANY_GROUPS[o - 1]
                                              for o in others])
            arts.append(Article(
                "m%02d-%02d" % (n, slot), newsgroups,
                "crosspost" if others else "many",
                b"Article %02d of %s" % (slot, group),
                b"This is article %02d of %d in %s.\n" % (
                    slot, MANY_COUNT, group) +
                (b"Crossposted to %s.\n" % newsgroups if others else b""),
                minimal=True))
    return arts


def all_articles():
    return (test_articles() + private_articles() + big_articles() +
            many_articles())


def groups_of(row):
    """The groups of an index row: its Newsgroups, split at the commas."""
    return row[0].split(b",")


# ---------------------------------------------------------------------------
# Seed files

def index_path(seed_dir):
    return os.path.join(seed_dir, "index.tsv")


def read_index(seed_dir):
    """Returns [(group, mid, tag, path)] or None if absent or stale."""
    try:
        with open(index_path(seed_dir), "rb") as f:
            lines = f.read().split(b"\n")
    except FileNotFoundError:
        return None
    if not lines or lines[0] != b"# seed-version %d" % SEED_VERSION:
        return None
    rows = []
    for line in lines[1:]:
        if not line or line.startswith(b"#"):
            continue
        group, mid, tag, name = line.split(b"\t")
        path = os.path.join(seed_dir, "articles", name.decode())
        if not os.path.isfile(path):
            return None
        rows.append((group, mid, tag.decode(), path))
    return rows


def write_articles(seed_dir, arts):
    """Writes the articles' files; returns their index lines and rows.

    Dates are "now" so that no server setting on article age gets in the
    way; one second apart, in seeding order, the last one a second ago."""
    art_dir = os.path.join(seed_dir, "articles")
    os.makedirs(art_dir, exist_ok=True)
    start = int(time.time()) - len(arts)
    lines, rows = [], []
    for i, art in enumerate(arts):
        date = email.utils.formatdate(start + i, usegmt=True).encode()
        name = art.local + ".art"
        path = os.path.join(art_dir, name)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(art.native(date))
        os.replace(tmp, path)
        lines.append(b"\t".join([art.group, art.mid, art.tag.encode(),
                                  name.encode()]))
        rows.append((art.group, art.mid, art.tag, path))
    return lines, rows


def generate(seed_dir, force=False):
    """Returns the seed's rows and whether every file was written anew.

    Articles added to the seed since the index was written get files and
    index lines of their own; the files already there stay as they are, so
    that a server seeded from them keeps matching them."""
    arts = all_articles()
    rows = None if force else read_index(seed_dir)
    if rows is not None:
        known = {r[1] for r in rows}
        added = [a for a in arts if a.mid not in known]
        if not added:
            return rows, False
        lines, new_rows = write_articles(seed_dir, added)
        with open(index_path(seed_dir), "rb") as f:
            index = f.read()
        tmp = index_path(seed_dir) + ".tmp"
        with open(tmp, "wb") as f:
            f.write(index + b"\n".join(lines) + b"\n")
        os.replace(tmp, index_path(seed_dir))
        return rows + new_rows, False
    lines, rows = write_articles(seed_dir, arts)
    index = [b"# seed-version %d" % SEED_VERSION,
             b"# group\tmessage-id\ttag\tfile (under articles/); a"
             b" crosspost's groups are separated by commas"] + lines
    tmp = index_path(seed_dir) + ".tmp"
    with open(tmp, "wb") as f:
        f.write(b"\n".join(index) + b"\n")
    os.replace(tmp, index_path(seed_dir))
    return rows, True


def split_article(native):
    """Splits a native article into (list of header fields, body bytes).

    Each header field keeps its continuation lines, joined by LF."""
    sep = native.find(b"\n\n")
    if native.startswith(b"\n"):
        head, body = b"", native[1:]
    elif sep < 0:
        head, body = native.rstrip(b"\n"), b""
    else:
        head, body = native[:sep], native[sep + 2:]
    fields = []
    for line in head.split(b"\n") if head else []:
        if line[:1] in (b" ", b"\t") and fields:
            fields[-1] += b"\n" + line
        else:
            fields.append(line)
    return fields, body


def to_wire(native):
    out = []
    for line in native.split(b"\n")[:-1]:
        if line.startswith(b"."):
            line = b"." + line
        out.append(line + b"\r\n")
    out.append(b".\r\n")
    return b"".join(out)


# ---------------------------------------------------------------------------
# NNTP

class NntpError(Exception):
    pass


class Nntp:
    def __init__(self, sock, what):
        self.what = what
        self.sock = sock
        self.sock.settimeout(IO_TIMEOUT)
        self.rfile = sock.makefile("rb")
        self.greeting = self.reply()

    @classmethod
    def tcp(cls, host, port):
        return cls(socket.create_connection((host, port), IO_TIMEOUT),
                   "%s:%d" % (host, port))

    @classmethod
    def unix(cls, path):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(IO_TIMEOUT)
        sock.connect(path)
        return cls(sock, path)

    def readline(self):
        line = self.rfile.readline()
        if not line:
            raise NntpError("%s closed the connection" % self.what)
        return line

    def reply(self):
        line = self.readline().rstrip(b"\r\n")
        try:
            return int(line[:3]), line
        except ValueError:
            raise NntpError("%s: bad reply %r" % (self.what, line))

    def command(self, text):
        self.sock.sendall(text + b"\r\n")
        return self.reply()

    def lines(self):
        """Reads a multi-line block; returns raw lines without CRLF,
        dot-stuffing undone."""
        out = []
        while True:
            line = self.readline()
            if line == b".\r\n":
                return out
            if line.startswith(b"."):
                line = line[1:]
            out.append(line[:-2] if line.endswith(b"\r\n")
                       else line.rstrip(b"\n"))

    def quit(self):
        try:
            self.command(b"QUIT")
        except (OSError, NntpError):
            pass
        self.sock.close()


def reader(args):
    conn = Nntp.tcp(args.host, args.port)
    if conn.greeting[0] not in (200, 201):
        raise NntpError("reader greeting: %r" % conn.greeting[1])
    code, line = conn.command(b"AUTHINFO USER " + args.user.encode())
    if code == 381:
        code, line = conn.command(b"AUTHINFO PASS " + args.password.encode())
    if code != 281:
        raise NntpError("AUTHINFO as %s failed: %r" % (args.user, line))
    return conn


def list_groups(conn):
    """Returns {group: [(number, message-id)]} for every seed group, and
    the groups the server does not have.

    Every GROUP and OVER goes out in one burst: innd answers an OVER in two
    writes and holds the second back until the first is acknowledged, so
    asking one group after the other would wait for a delayed ACK each."""
    conn.sock.sendall(b"".join(b"GROUP " + g + b"\r\nOVER 1-\r\n"
                               for g in GROUPS))
    listing, absent = {}, []
    for group in GROUPS:
        code, line = conn.reply()
        found = code == 211
        if code == 411:
            absent.append(group)
        elif not found:
            raise NntpError("GROUP %s: %r" % (group.decode(), line))
        arts = []
        # Without a group of its own the OVER is answered for no group or
        # for the one before; either way its lines are not this group's.
        over, line = conn.reply()
        if over == 224:
            for ov in conn.lines():
                fields = ov.split(b"\t")
                arts.append((int(fields[0]), fields[4]))
        elif over not in (412, 420, 423) and found:
            raise NntpError("OVER in %s: %r" % (group.decode(), line))
        if found:
            listing[group] = sorted(arts)
    return listing, absent


def missing_articles(rows, listing):
    present = {(g, mid) for g, arts in listing.items() for _, mid in arts}
    return [r for r in rows
            if any((g, r[1]) not in present for g in groups_of(r))]


def inject(args, rows):
    """Offers the articles to innd with IHAVE; returns a list of problems."""
    problems = []
    conn = Nntp.unix(args.socket)
    if conn.greeting[0] not in (200, 201):
        raise NntpError("innd greeting: %r" % conn.greeting[1])
    try:
        for group, mid, tag, path in rows:
            with open(path, "rb") as f:
                wire = to_wire(f.read())
            code, line = conn.command(b"IHAVE " + mid)
            if code != 335:
                problems.append("%s: IHAVE refused before sending: %s" % (
                    mid.decode(), line.decode("latin-1")))
                continue
            conn.sock.sendall(wire)
            code, line = conn.reply()
            if code != 235:
                problems.append("%s: rejected: %s" % (
                    mid.decode(), line.decode("latin-1")))
    finally:
        conn.quit()
    return problems


def compare(conn, rows):
    """Fetches every article by Message-ID; for all but the small ones of
    the big and the many groups the body and header fields must equal the
    file (innd adds its name to Path and adds Xref).  Returns a list of
    problems."""
    problems = []
    for group, mid, tag, path in rows:
        if tag in ("big", "many"):
            code, line = conn.command(b"STAT " + mid)
            if code != 223:
                problems.append("%s: STAT: %s" % (
                    mid.decode(), line.decode("latin-1")))
            continue
        code, line = conn.command(b"ARTICLE " + mid)
        if code != 220:
            problems.append("%s: ARTICLE: %s" % (
                mid.decode(), line.decode("latin-1")))
            continue
        served = b"".join(l + b"\n" for l in conn.lines())
        with open(path, "rb") as f:
            want_fields, want_body = split_article(f.read())
        got_fields, got_body = split_article(served)
        if got_body != want_body:
            problems.append("%s: body differs from %s (%d bytes served, "
                            "%d expected)" % (mid.decode(), path,
                                              len(got_body), len(want_body)))

        def keep(fields):
            return [f for f in fields
                    if not f.lower().startswith((b"path:", b"xref:"))]
        if keep(got_fields) != keep(want_fields):
            problems.append("%s: header fields differ from %s" % (
                mid.decode(), path))
    return problems


def body_stats(path):
    with open(path, "rb") as f:
        _, body = split_article(f.read())
    return len(body), body.count(b"\n")


def write_manifest(args, rows, listing):
    number = {(g, mid): n for g, arts in listing.items() for n, mid in arts}
    lines = [
        "# ngfetch test news server: seeded articles, written by "
        "scripts/newsserver.",
        "# server %s:%d; written %s" % (
            args.host, args.port,
            email.utils.formatdate(time.time(), usegmt=True)),
        "# One line per article, tab-separated, per group in article-number"
        " order:",
        "# group\tnumber\tmessage-id\ttag\tbody-bytes\tbody-lines\tfile",
        "# body-bytes and body-lines count the body with LF line ends and"
        " no dot-stuffing;",
        "# file holds the article as injected (innd adds to Path and adds"
        " Xref).",
    ]
    lines.append("# A crosspost is listed under each of its groups, with its"
                 " number there.")
    by_group = {}
    for row in rows:
        for g in groups_of(row):
            by_group.setdefault(g, []).append(row)
    for group in GROUPS:
        grows = sorted(by_group.get(group, []),
                       key=lambda r: number[(group, r[1])])
        lines.append("# group %s: %d seeded articles" % (
            group.decode(), len(grows)))
        for _, mid, tag, path in grows:
            size, count = body_stats(path)
            lines.append("\t".join([
                group.decode(), str(number[(group, mid)]), mid.decode(), tag,
                str(size), str(count), path]))
    tmp = args.manifest + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, args.manifest)


def sync(args):
    rows, fresh = generate(args.seed_dir)
    conn = reader(args)
    try:
        listing, absent = list_groups(conn)
    finally:
        conn.quit()
    if absent:
        raise NntpError("the server lacks the groups: " +
                        ", ".join(g.decode() for g in absent))
    missing = missing_articles(rows, listing)
    injected = 0
    if missing:
        if args.check_only:
            raise NntpError("%d seed articles are missing, e.g. %s" % (
                len(missing), missing[0][1].decode()))
        if not fresh and len(missing) == len(rows):
            # The server has none of them: a new spool.  New files give
            # the articles new dates.
            rows, fresh = generate(args.seed_dir, force=True)
            missing = rows
        print("seed: injecting %d articles" % len(missing), flush=True)
        problems = inject(args, missing)
        for p in problems:
            print("seed: " + p, file=sys.stderr)
        injected = len(missing) - len(problems)
        conn = reader(args)
        try:
            listing, absent = list_groups(conn)
        finally:
            conn.quit()
        missing = missing_articles(rows, listing)
    if missing:
        for r in missing[:20]:
            print("seed: missing from %s: %s (%s, %s)" % (
                r[0].decode(), r[1].decode(), r[2], r[3]), file=sys.stderr)
        raise NntpError("%d of %d seed articles are not on the server" % (
            len(missing), len(rows)))
    if injected or args.full:
        conn = reader(args)
        try:
            problems = compare(conn, rows)
        finally:
            conn.quit()
        for p in problems:
            print("seed: " + p, file=sys.stderr)
        if problems:
            raise NntpError("%d seed articles differ from their files" %
                            len(problems))
    write_manifest(args, rows, listing)
    counts = {g: 0 for g in GROUPS}
    for r in rows:
        for g in groups_of(r):
            counts[g] += 1
    many = [g for g in MANY_GROUPS if counts[g] == MANY_COUNT]
    shown = [g for g in GROUPS if g not in many]
    print("seed: %s%s all present%s" % (
        ", ".join("%s %d" % (g.decode(), counts[g]) for g in shown),
        ", %s ... %s %d each (%d crossposts)" % (
            many[0].decode(), many[-1].decode(), MANY_COUNT,
            len(MANY_CROSSPOSTS)) if len(many) == len(MANY_GROUPS) else "",
        " and identical to their files" if injected or args.full else ""))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = p.add_subparsers(dest="cmd", required=True)
    g = sub.add_parser("generate", help="write the seed article files")
    g.add_argument("seed_dir")
    g.add_argument("--force", action="store_true")
    s = sub.add_parser("sync", help="seed the server and check it")
    s.add_argument("seed_dir")
    s.add_argument("--host", default="127.0.0.1")
    s.add_argument("--port", type=int, default=1119)
    s.add_argument("--user", default="tester")
    s.add_argument("--password", default="s3cret")
    s.add_argument("--socket", default="/run/news/nntpin",
                   help="innd's local socket")
    s.add_argument("--manifest", required=True)
    s.add_argument("--full", action="store_true",
                   help="compare every article with its file")
    s.add_argument("--check-only", action="store_true",
                   help="inject nothing; fail if anything is missing")
    args = p.parse_args()
    try:
        if args.cmd == "generate":
            rows, fresh = generate(args.seed_dir, args.force)
            print("%d seed articles %s in %s" % (
                len(rows), "written" if fresh else "already", args.seed_dir))
        else:
            sync(args)
    except (OSError, NntpError) as e:
        print("seed: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
