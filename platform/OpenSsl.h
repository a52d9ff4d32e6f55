#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

// The calls the program makes into OpenSSL, found in the library at run
// time. A run that never speaks TLS then never maps libssl and libcrypto,
// whose loading and relocation would cost more CPU than the rest of a short
// run. Only platform/*.cpp include this header.
//
// The library is named by the soname of the headers it was built against,
// and each call is taken in the symbol version the link editor would have
// bound (every call here dates from the major version's first release), so
// a library of another major version, whose calls may differ, is never
// taken.
#define NGFETCH_OPENSSL_SONAME "libssl.so." OPENSSL_MSTR(OPENSSL_SHLIB_VERSION)
#define NGFETCH_OPENSSL_SYMBOLS \
  "OPENSSL_" OPENSSL_MSTR(OPENSSL_VERSION_MAJOR) ".0.0"

// Each call the program makes, as one X(name) each.
#define NGFETCH_OPENSSL_CALLS(X)      \
  X(TLS_client_method)                \
  X(SSL_CTX_new)                      \
  X(SSL_CTX_free)                     \
  X(SSL_CTX_ctrl)                     \
  X(SSL_CTX_set_verify)               \
  X(SSL_CTX_set_options)              \
  X(SSL_CTX_set_default_verify_paths) \
  X(SSL_CTX_load_verify_locations)    \
  X(SSL_new)                          \
  X(SSL_free)                         \
  X(SSL_set_fd)                       \
  X(SSL_get0_param)                   \
  X(SSL_ctrl)                         \
  X(SSL_set_msg_callback)             \
  X(SSL_connect)                      \
  X(SSL_get_error)                    \
  X(SSL_get_verify_result)            \
  X(SSL_read)                         \
  X(SSL_write)                        \
  X(SSL_shutdown)                     \
  X(ERR_get_error)                    \
  X(ERR_clear_error)                  \
  X(ERR_error_string_n)               \
  X(X509_VERIFY_PARAM_set1_ip_asc)    \
  X(X509_VERIFY_PARAM_set_hostflags)  \
  X(X509_VERIFY_PARAM_set1_host)      \
  X(X509_verify_cert_error_string)

// One pointer per call, each of the type the headers declare.
struct OpenSslCalls {
#define NGFETCH_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
  NGFETCH_OPENSSL_CALLS(NGFETCH_OPENSSL_POINTER)
#undef NGFETCH_OPENSSL_POINTER
};

// The calls, the library loaded by the first call of this function; null
// when it cannot be loaded or lacks one of the calls, with `failure` set to
// "cannot load the TLS library: " and the loader's words, which name the
// library (and the call that is missing). Later calls give the same result
// and failure without trying again; the library stays loaded to the end.
const OpenSslCalls* OpenSsl(std::string& failure);
