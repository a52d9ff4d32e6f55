#pragma once

// The TLS failure text (BsdSocket's TlsFailure()) of a handshake whose
// server answered with a plain status line where its first TLS record
// belongs: a port that speaks NNTP without TLS.
constexpr char PlainTextPeer[] = "the server answers in plain text, not TLS";
