/*
 * Runs a small HTTP server on its own thread, so that download code can be tested over a real
 * loopback socket. The constructor opens the listening socket and starts Run, which accepts a
 * connection, has Answer read the request and send the reply, and closes it. The reply table and
 * the request log are shared between the test's thread and the server's, and FMutex guards both.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests of the downloads: answers GET requests from a table of paths and
// records every request target it receives. One connection at a time, closed after each answer.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/PlatformTestSupport.h"

namespace sorvelin::testing {

class TLocalHttpServer {
public:
    struct TReply {
        int Status = 200;
        std::string Body;
    };

    TLocalHttpServer() {
        FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname below reads back which one it
        // took.
        addr.sin_port = 0;
        if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(FListen, 16) != 0)
            return;
        socklen_t len = sizeof addr;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        // The thread starts last, after FListen and FPort have their final values, so it can read
        // them without the lock.
        FThread = std::thread([this] { Run(); });
    }
    ~TLocalHttpServer() {
        // The order matters: the flag ends the loop, join waits for the thread to leave it, and
        // only then is the socket it polls closed. After a failed start there is no thread to
        // join.
        FStop = true;
        if (FThread.joinable()) FThread.join();
        if (FListen >= 0) close(FListen);
    }
    TLocalHttpServer(const TLocalHttpServer&) = delete;
    TLocalHttpServer& operator=(const TLocalHttpServer&) = delete;

    // 0 when the server could not start.
    int Port() const { return FPort; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(FPort); }

    // Answers GET path (the request target without its query) with reply; other paths get 404.
    void Serve(const std::string& path, TReply reply) {
        std::lock_guard lock(FMutex);
        FReplies[path] = std::move(reply);
    }
    // Request targets as received ("/path?query"), in order.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(FMutex);
        return FRequests;
    }

private:
    void Run() {
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            // The 20 ms timeout lets an idle loop see FStop soon; a blocking accept would keep the
            // destructor waiting for a client.
            if (poll(&p, 1, 20) <= 0) continue;
            const int c = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            Answer(c);
            close(c);
        }
    }

    void Answer(int c) {
        std::string request;
        char buf[4096];
        // A request may arrive in several pieces, so reading goes on to the blank line that ends
        // the headers, to 65536 bytes, or until 2 seconds pass without data.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) return;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<size_t>(n));
        }
        // "GET /target HTTP/1.1"
        const auto sp1 = request.find(' ');
        const auto sp2 = request.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos) return;
        const std::string target = request.substr(sp1 + 1, sp2 - sp1 - 1);
        TReply reply{404, "not found"};
        {
            std::lock_guard lock(FMutex);
            FRequests.push_back(target);
            // For "/a?x=1" the log keeps the whole target while the lookup uses "/a". The reply is
            // copied so that sending needs no lock.
            if (auto it = FReplies.find(target.substr(0, target.find('?'))); it != FReplies.end()) reply = it->second;
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.Status) + " Whatever\r\nContent-Type: " +
                          "application/octet-stream\r\nContent-Length: " + std::to_string(reply.Body.size()) +
                          "\r\nConnection: close\r\n\r\n" + reply.Body;
        for (size_t sent = 0; sent < out.size();) {
            // send may take just part of the data, hence the loop; MSG_NOSIGNAL turns a client
            // that hung up into an error return instead of a SIGPIPE that would end the test
            // program.
            const ssize_t n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
    mutable std::mutex FMutex;
    std::map<std::string, TReply> FReplies;
    std::vector<std::string> FRequests;
};

} // namespace sorvelin::testing
