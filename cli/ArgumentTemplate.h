#pragma once

// The command line of a download run: the template handed to ReadArgs and
// the slot each entry fills.
// clang-format off
constexpr char ArgumentTemplate[] =
    "OUTPUTFILE/A,"
    "NEWSGROUP/A,"
    "NEWSSERVER/A,"
    "USERNAME/K,"
    "PASSWORD/K,"
    "PORTNR=PortNumber/K/N,"
    "COUNTMSG/K/N,"
    "ONLYHEADERS/S,"
    "PIPELINE/K/N,"
    "TLS/S,"
    "CAFILE/K,"
    "TIMEOUT/K/N,"
    "MAXSIZE/K/N,"
    "LOG/K,"
    "QUIET/S,"
    "STATE/K,"
    "APPEND/S,"
    "FORMAT/K,"
    "STARTTLS/S,"
    "COMPRESS/S,"
    "EXPIRE/K/N,"
    "POST/S";
// clang-format on

enum ArgumentSlot {
  OutputFileSlot,
  NewsgroupSlot,
  NewsServerSlot,
  UserNameSlot,
  PasswordSlot,
  PortSlot,
  CountSlot,
  OnlyHeadersSlot,
  PipelineSlot,
  TlsSlot,
  CaFileSlot,
  TimeoutSlot,
  MaxSizeSlot,
  LogSlot,
  QuietSlot,
  StateSlot,
  AppendSlot,
  FormatSlot,
  StartTlsSlot,
  CompressSlot,
  ExpireSlot,
  PostSlot,
  SlotCount
};
