#include "https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace test_net {

namespace {

// Owns one key and certificate; the OpenSSL free calls accept null, so a Cert left half-built by a
// failed make_cert still destructs.
struct Cert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Cert() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// Builds the extension from its config-string form; the context names issuer and subject so values
// such as "hash" and "keyid" can be computed from them. An extension that fails to parse is left
// out without error.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext) {
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
}

// A certificate for `name`, signed by `issuer` (self-signed when null).
bool make_cert(Cert& out, const char* name, const Cert* issuer, bool ca, long serial) {
  // One P-256 key per certificate; if either allocation fails, whatever was made is freed by
  // Cert's destructor.
  out.key = EVP_EC_gen("P-256");
  out.cert = X509_new();
  if (!out.key || !out.cert) return false;
  // Version value 2 is X.509 v3, which the extensions below require.
  X509_set_version(out.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial);
  // Valid from an hour ago to a day ahead, so a client clock slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(out.cert), 86400);
  X509_NAME* subject = X509_get_subject_name(out.cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // With no issuer the certificate signs itself: its own subject becomes the issuer name, and its
  // own key signs it.
  X509* signer = issuer ? issuer->cert : out.cert;
  X509_set_issuer_name(out.cert, X509_get_subject_name(signer));
  X509_set_pubkey(out.cert, out.key);
  if (ca) {
    add_extension(out.cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(out.cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(out.cert, signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(out.cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    // Both the IP and localhost are named, so a client can reach the server by either and still
    // match the certificate.
    add_extension(out.cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(out.cert, signer, NID_ext_key_usage, "serverAuth");
    // "keyid" copies the issuer's subject key identifier, which the CA certificate received from
    // "hash".
    add_extension(out.cert, signer, NID_authority_key_identifier, "keyid");
  }
  // X509_sign returns the signature size and 0 on failure, hence the > 0 test.
  return X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256()) > 0;
}

bool write_pem(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = PEM_write_X509(f, cert) == 1;
  // fclose also flushes the buffer, so its result catches late write errors; the file is closed
  // even when the write failed.
  return std::fclose(f) == 0 && ok;
}

// Port 0 lets the kernel choose a free port, which getsockname reads back into `port`. Returns the
// listening fd, or -1 with the socket already closed.
int listen_loopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// One connection, over TLS or not.
struct Stream {
  int fd;
  SSL* ssl = nullptr;
  int read(char* buffer, int size) { return ssl ? SSL_read(ssl, buffer, size) : static_cast<int>(::recv(fd, buffer, size, 0)); }
  // Loops over partial writes until every byte is sent. Plain sends pass MSG_NOSIGNAL; the TLS
  // path relies on the constructor ignoring SIGPIPE.
  bool write(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      int n = ssl ? SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                  : static_cast<int>(::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
};

// Checks each line that follows a CRLF for "Name:" (case-sensitive), so the request line is never
// matched. For "GET / HTTP/1.1\r\nUser-Agent: Varnel/1.0\r\n\r\n" and "User-Agent", it skips the
// space and returns "Varnel/1.0". Returns an empty string when the header is absent.
std::string header_value(const std::string& head, const std::string& name) {
  size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (head.compare(at, name.size(), name) == 0 && head.compare(at + name.size(), 1, ":") == 0) {
      size_t start = head.find_first_not_of(' ', at + name.size() + 1);
      return head.substr(start, head.find("\r\n", start) - start);
    }
  }
  return {};
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
  }
}

}  // namespace

void loopback_only_environment() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    unsetenv(name);
  }
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  setenv("no_proxy", "127.0.0.1,localhost", 1);
}

// Both statics are initialised once, so the environment variable is set only after the server
// exists and is never set again.
Https_Server& test_server() {
  // Destroyed at exit, which joins every connection thread.
  static Https_Server server;
  static bool bundle_set = setenv("VARNEL_CA_BUNDLE", server.ca_bundle().c_str(), 1) == 0;
  (void)bundle_set;
  return server;
}

Https_Server::Https_Server() {
  // A client that gives up mid-answer must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  loopback_only_environment();
  // mkdtemp rewrites the XXXXXX in place, so `folder` then holds the real path; on failure ok_
  // stays false.
  char folder[] = "/tmp/varnel-net-XXXXXX";
  if (!mkdtemp(folder)) return;
  folder_ = folder;
  // wrong_ca is self-signed and never signs the leaf, which gives tests a bundle under which
  // verification must fail.
  Cert ca, wrong_ca, leaf;
  if (!make_cert(ca, "Varnel Test CA", nullptr, true, 1) || !make_cert(wrong_ca, "Other Test CA", nullptr, true, 2) ||
      !make_cert(leaf, "127.0.0.1", &ca, false, 3)) {
    return;
  }
  ca_file_ = folder_ + "/test-ca.pem";
  wrong_ca_file_ = folder_ + "/wrong-ca.pem";
  if (!write_pem(ca_file_, ca.cert) || !write_pem(wrong_ca_file_, wrong_ca.cert)) return;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return;
  // Stored before loading the certificate, so the destructor frees the context even if a later
  // step returns early.
  ctx_ = ctx;
  // The context takes its own references, so the Certs freed at the end of the constructor do not
  // invalidate it.
  if (SSL_CTX_use_certificate(ctx, leaf.cert) != 1 || SSL_CTX_use_PrivateKey(ctx, leaf.key) != 1) return;
  listener_ = listen_loopback(port_);
  plain_listener_ = listen_loopback(plain_port_);
  if (listener_ < 0 || plain_listener_ < 0) return;
  accept_thread_ = std::thread(&Https_Server::accept_loop, this, listener_, true);
  plain_accept_thread_ = std::thread(&Https_Server::accept_loop, this, plain_listener_, false);
  // Set only after every step above succeeded.
  ok_ = true;
}

Https_Server::~Https_Server() {
  {
    // Connections are shut down under the lock, so reads blocked in serve return and every
    // registered fd is covered.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  // Wakes serve threads sleeping through a delay or a trickle.
  stopped_.notify_all();
  for (int fd : {listener_, plain_listener_}) {
    // Shutting down a listener makes its accept4 fail, which ends that accept loop.
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
  }
  // Accept threads are joined before threads_, because they append to that vector.
  if (accept_thread_.joinable()) accept_thread_.join();
  if (plain_accept_thread_.joinable()) plain_accept_thread_.join();
  for (std::thread& t : threads_) t.join();
  for (int fd : {listener_, plain_listener_}) {
    if (fd >= 0) close(fd);
  }
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  if (!ca_file_.empty()) unlink(ca_file_.c_str());
  if (!wrong_ca_file_.empty()) unlink(wrong_ca_file_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
}

std::string Https_Server::host() const { return "127.0.0.1:" + std::to_string(port_); }
std::string Https_Server::base() const { return "https://" + host(); }
std::string Https_Server::plain_base() const { return "http://127.0.0.1:" + std::to_string(plain_port_); }

void Https_Server::route(const std::string& path, Response response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

std::vector<Request> Https_Server::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void Https_Server::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// stopping_ is checked under the lock, so a connection accepted during shutdown is either closed
// here or registered before the destructor shuts sockets down.
void Https_Server::accept_loop(int listener, bool tls) {
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (fd < 0 || stopping_) {
      if (fd >= 0) close(fd);
      return;
    }
    open_fds_.push_back(fd);
    threads_.emplace_back(&Https_Server::serve, this, fd, tls);
  }
}

void Https_Server::serve(int fd, bool tls) {
  Stream stream{fd};
  if (tls) {
    stream.ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(stream.ssl, fd);
  }
  // The fd leaves open_fds_ before it is closed, so the destructor never shuts down a number the
  // kernel may already have reused.
  auto finish = [&] {
    if (stream.ssl) {
      SSL_shutdown(stream.ssl);
      SSL_free(stream.ssl);
    }
    std::lock_guard lock(mutex_);
    std::erase(open_fds_, fd);
    close(fd);
  };
  if (stream.ssl && SSL_accept(stream.ssl) != 1) {
    // Clears this thread's OpenSSL error queue so a failed handshake leaves nothing behind.
    ERR_clear_error();
    return finish();
  }
  std::string head;
  char buffer[4096];
  // Reads until the blank line that ends the head, or until 64 KiB has arrived; any body is
  // ignored.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    int n = stream.read(buffer, sizeof buffer);
    if (n <= 0) return finish();
    head.append(buffer, static_cast<size_t>(n));
  }
  // The path lies between the first two spaces: "GET /versions.json HTTP/1.1" gives
  // "/versions.json".
  size_t path_start = head.find(' ') + 1;
  Request request{head.substr(path_start, head.find(' ', path_start) - path_start), header_value(head, "User-Agent"), tls};
  Response response;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    auto it = routes_.find(request.path);
    if (it != routes_.end()) {
      // Copied under the lock, so a later route() call cannot change an answer already being sent.
      response = it->second;
    } else {
      response.status = 404;
      response.body = "<html>not here</html>";
    }
  }
  auto wait = [&](int ms) {
    std::unique_lock lock(mutex_);
    // Returns true when the full time passed and false as soon as stopping_ is set, so an 8000 ms
    // delay ends at once on shutdown.
    return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
  };
  if (response.delay_ms > 0 && !wait(response.delay_ms)) return finish();
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
  out += "Content-Type: " + response.content_type + "\r\n";
  // Content-Length is the whole body even when it is trickled.
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  if (!response.location.empty()) out += "Location: " + response.location + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (response.trickle_ms <= 0) {
    stream.write(out + response.body);
    return finish();
  }
  if (!stream.write(out)) return finish();
  // Sends one byte per trickle_ms: a 5-byte body at 100 ms takes about 500 ms. Stops early on
  // shutdown or a failed write.
  for (char c : response.body) {
    if (!wait(response.trickle_ms) || !stream.write(std::string(1, c))) break;
  }
  finish();
}

}  // namespace test_net
