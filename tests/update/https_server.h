#pragma once
// A loopback HTTPS server for the download tests: a throwaway CA and a
// certificate for 127.0.0.1 made at start, the CA written to a bundle file,
// an ephemeral port, and a plain-HTTP listener beside it. Routes answer with
// a status and body, after a delay, a byte at a time, or as a redirect. Every
// request's path and user agent is recorded. Nothing leaves 127.0.0.1.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_net {

struct Response {
  int status = 200;
  std::string body;
  std::string location;      // sent as Location when set (a redirect)
  int delay_ms = 0;          // before anything is sent
  int trickle_ms = 0;        // when set, the body goes a byte at a time at this pace
  std::string content_type = "application/octet-stream";
};

inline Response reply(int status, std::string body) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

inline Response redirect(std::string location) {
  Response response = reply(302, "");
  response.location = std::move(location);
  return response;
}

inline Response delayed(int ms, std::string body) {
  Response response = reply(200, std::move(body));
  response.delay_ms = ms;
  return response;
}

struct Request {
  std::string path;
  std::string user_agent;
  bool tls = false;
};

class Https_Server {
 public:
  // Makes the CA, the certificate and the listeners, with the bundle files
  // in a temporary folder of its own that the destructor removes.
  Https_Server();
  ~Https_Server();
  Https_Server(const Https_Server&) = delete;
  Https_Server& operator=(const Https_Server&) = delete;

  bool ok() const { return ok_; }
  // "https://127.0.0.1:PORT" and "http://127.0.0.1:PORT".
  std::string base() const;
  std::string plain_base() const;
  std::string host() const;  // "127.0.0.1:PORT"
  // The CA that signed the server's certificate, and one that did not.
  const std::string& ca_bundle() const { return ca_file_; }
  const std::string& wrong_ca_bundle() const { return wrong_ca_file_; }

  // Unknown paths answer 404 with a body.
  void route(const std::string& path, Response response);
  std::vector<Request> requests();
  void clear_requests();

 private:
  void accept_loop(int listener, bool tls);
  void serve(int fd, bool tls);

  bool ok_ = false;
  int port_ = 0;
  int plain_port_ = 0;
  int listener_ = -1;
  int plain_listener_ = -1;
  void* ctx_ = nullptr;  // SSL_CTX
  std::string folder_;
  std::string ca_file_;
  std::string wrong_ca_file_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, Response> routes_;
  std::vector<Request> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread accept_thread_;
  std::thread plain_accept_thread_;
};

// Sets NO_PROXY for loopback and clears the proxy variables, so libcurl
// talks to the test server directly.
void loopback_only_environment();

// One server for the whole test program, made on first use, with the
// loopback environment set and VARNEL_CA_BUNDLE naming its CA.
Https_Server& test_server();

}  // namespace test_net
