/*
 * Serves benchmark downloads over loopback from two sources, a map of fixed texts and a folder.
 * The constructor binds and starts the accept thread; that thread gives each connection a thread
 * of its own, which cuts request heads out of the byte stream and answers them in order until the
 * client leaves or a send fails. The texts and the folder stay unchanged while threads run, so
 * they are read without the lock, which is held while a connection is added. The destructor wakes
 * and joins the threads before the members they use go away.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the download benchmarks: GET of the files below a folder
// (with "Range: bytes=a-b" answered 206 and "Content-Range"), and fixed texts at given paths. Every
// connection is kept alive until the client closes it; one thread per connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace benchserver {

class TKeepAliveServer {
public:
    TKeepAliveServer(std::filesystem::path root, std::map<std::string, std::string> texts)
        : root_(std::move(root)), texts_(std::move(texts)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port stays zero, so the kernel picks a free one; getsockname below reads back which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The steps run in this order and stop at the first failure. The object then has no accept
        // thread and Port() stays 0, which is how a caller can tell.
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listen_, 64) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(listen_);
            listen_ = -1;
            return;
        }
        port_ = ntohs(address.sin_port);
        // Started last, because the thread uses listen_ and the other members at once.
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~TKeepAliveServer() {
        stopping_.store(true);
        // Wakes the accept that the thread may be blocked in; the flag alone would not be seen
        // until accept returned.
        if (listen_ >= 0) ::shutdown(listen_, SHUT_RDWR);
        // Joined before the lists are walked, so that no connection can be added behind the loops
        // below.
        if (acceptor_.joinable()) acceptor_.join();
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (int client : clients_)
                ::shutdown(client, SHUT_RDWR);
        }
        for (std::thread& connection : connections_)
            connection.join();
        // Closed only now: while the accept thread ran, a closed descriptor's number could have
        // been given to another file.
        if (listen_ >= 0) ::close(listen_);
    }
    // The threads hold this, so the object must stay where it was made.
    TKeepAliveServer(const TKeepAliveServer&) = delete;
    TKeepAliveServer& operator=(const TKeepAliveServer&) = delete;

    int Port() const { return port_; }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    void Accept() {
        while (!stopping_.load()) {
            const int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0) return;
            // Answers go out as they are written: no wait for the client's delayed acknowledgement.
            int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::lock_guard<std::mutex> guard(lock_);
            clients_.push_back(client);
            connections_.emplace_back([this, client] {
                Serve(client);
                ::close(client);
            });
        }
    }

    // Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a connection closed
    // by the client into a false result instead of a SIGPIPE that would end the process.
    static bool SendAll(int socket, const std::string& bytes, int flags = 0) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | flags);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void Serve(int client) {
        std::string pending;
        char buffer[16384];
        for (;;) {
            std::size_t end;
            // A head may arrive in several reads, or one read may bring several heads; pending
            // holds what is not yet answered, so recv is called only when no complete head is left
            // in it.
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                pending.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string head = pending.substr(0, end);
            pending.erase(0, end + 4);
            if (!Answer(client, head)) return;
        }
    }

    // The value of the named header, compared without regard to case, or an empty string. The
    // search starts after the first line break, so the request line is never taken for a header.
    static std::string Header(const std::string& head, const std::string& name) {
        std::size_t at = 0;
        while ((at = head.find("\r\n", at)) != std::string::npos) {
            at += 2;
            if (head.size() - at > name.size() &&
                strncasecmp(head.c_str() + at, name.c_str(), name.size()) == 0 &&
                head[at + name.size()] == ':') {
                std::size_t from = at + name.size() + 1;
                while (from < head.size() && head[from] == ' ')
                    ++from;
                // The last header has no line break after it, since Serve cut the head at the
                // blank line; find then gives npos and substr takes all that remains.
                return head.substr(from, head.find("\r\n", from) - from);
            }
        }
        return {};
    }

    bool Answer(int client, const std::string& head) {
        const std::size_t first = head.find(' '), second = head.find(' ', first + 1);
        // Without two spaces there is no path to answer; false makes Serve end the connection.
        if (first == std::string::npos || second == std::string::npos) return false;
        const std::string path = head.substr(first + 1, second - first - 1);
        // Fixed texts win over files of the same path.
        if (auto text = texts_.find(path); text != texts_.end())
            return SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                       std::to_string(text->second.size()) + "\r\n\r\n" + text->second);
        const int file = path.find("..") == std::string::npos
                             ? ::open((root_.string() + path).c_str(), O_RDONLY | O_CLOEXEC)
                             : -1;
        struct stat st {};
        // A folder can be opened for reading too, so the regular file test is what turns it into a
        // 404. The connection goes on after a 404 that was sent.
        if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (file >= 0) ::close(file);
            return SendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
        const std::int64_t size = st.st_size;
        std::int64_t from = 0, to = size - 1;
        std::string status = "200 OK", range;
        long long a = 0, b = -1;
        const std::string asked = Header(head, "Range");
        // One number is enough: "bytes=100-" leaves b at -1, and the range runs to the end of the
        // file. A start at or past the end is answered with the whole file.
        if (!asked.empty() && std::sscanf(asked.c_str(), "bytes=%lld-%lld", &a, &b) >= 1 && a < size) {
            from = a;
            // For a file of 1000 bytes, "bytes=100-199" sends 100 bytes, and "bytes=900-5000"
            // keeps to at 999 and also sends 100.
            if (b >= a && b < size) to = b;
            status = "206 Partial Content";
            range = "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                    std::to_string(size) + "\r\n";
        }
        bool ok = SendAll(client,
                          "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(to - from + 1) +
                              "\r\n" + range + "\r\n",
                          MSG_MORE); // the head leaves with the body
        off_t offset = from;
        std::int64_t rest = to - from + 1;
        // sendfile moves offset on by itself. A result of 0 means the file has become shorter than
        // the length already announced, so the connection has to end.
        while (ok && rest > 0) {
            const ssize_t n = ::sendfile(client, file, &offset, static_cast<std::size_t>(rest));
            if (n <= 0)
                ok = false;
            else
                rest -= n;
        }
        ::close(file);
        return ok;
    }

    std::filesystem::path root_;
    std::map<std::string, std::string> texts_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex lock_;
    std::vector<int> clients_;
    std::vector<std::thread> connections_;
};

} // namespace benchserver
