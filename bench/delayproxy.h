#pragma once

// A TCP proxy on the loopback interface that holds every chunk it passes on for a set time in
// each direction: a server on 127.0.0.1 seen as if it were some way off. It forwards both
// ways from one thread with ppoll(), holds at most a few connections and a bounded number of
// bytes per direction, and stops by itself when it is destroyed or when its time is up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

class DelayProxy {
  public:
    // Forwards 127.0.0.1:port() to 127.0.0.1:targetPort, each chunk held `oneWay` in each
    // direction; the proxy ends by itself after `lifetime`.
    DelayProxy(int targetPort, std::chrono::microseconds oneWay,
               std::chrono::seconds lifetime = std::chrono::minutes(20))
        : targetPort_(targetPort), oneWay_(oneWay), deadline_(Clock::now() + lifetime) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address = loopback(0);
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0) {
            return;
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~DelayProxy() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        for (Pair& pair : pairs_) {
            closeBoth(pair);
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    // 0 when the proxy could not start.
    int port() const { return port_; }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxPairs = 16;
    static constexpr size_t kMaxHeld = 8u << 20;  // bytes held per direction

    struct Chunk {
        Clock::time_point due;
        std::string bytes;
        size_t sent = 0;
    };
    struct Direction {
        int from = -1;
        int to = -1;
        std::deque<Chunk> held;
        size_t heldBytes = 0;
        bool ended = false;     // `from` reached its end
        bool shutDown = false;  // told `to` there is no more
    };
    struct Pair {
        Direction up;    // client → server
        Direction down;  // server → client
    };

    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    static void noDelay(int fd) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    static void closeBoth(Pair& pair) {
        if (pair.up.from >= 0) {
            ::close(pair.up.from);
        }
        if (pair.up.to >= 0) {
            ::close(pair.up.to);
        }
        pair.up.from = pair.up.to = pair.down.from = pair.down.to = -1;
    }

    void accept() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            return;
        }
        if (pairs_.size() >= kMaxPairs) {
            ::close(client);
            return;
        }
        // A blocking connect to the loopback: immediate.
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in target = loopback(targetPort_);
        if (server < 0 ||
            ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            ::close(client);
            if (server >= 0) {
                ::close(server);
            }
            return;
        }
        ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
        noDelay(client);
        noDelay(server);
        Pair pair;
        pair.up.from = pair.down.to = client;
        pair.up.to = pair.down.from = server;
        pairs_.push_back(std::move(pair));
    }

    // Reads what `from` has into a held chunk; false when the connection is to be dropped.
    bool readInto(Direction& d) {
        char buffer[65536];
        const ssize_t n = ::read(d.from, buffer, sizeof buffer);
        if (n > 0) {
            d.held.push_back({Clock::now() + oneWay_, std::string(buffer, size_t(n)), 0});
            d.heldBytes += size_t(n);
            return true;
        }
        if (n == 0) {
            d.ended = true;
            return true;
        }
        return errno == EAGAIN || errno == EINTR;
    }

    // Passes on the chunks that are due; false when the connection is to be dropped.
    bool writeDue(Direction& d, Clock::time_point now) {
        while (!d.held.empty() && d.held.front().due <= now) {
            Chunk& c = d.held.front();
            const ssize_t n =
                ::send(d.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
            if (n < 0) {
                return errno == EAGAIN || errno == EINTR;
            }
            c.sent += size_t(n);
            d.heldBytes -= size_t(n);
            if (c.sent < c.bytes.size()) {
                return true;
            }
            d.held.pop_front();
        }
        if (d.ended && d.held.empty() && !d.shutDown) {
            ::shutdown(d.to, SHUT_WR);
            d.shutDown = true;
        }
        return true;
    }

    void run() {
        while (!stop_ && Clock::now() < deadline_) {
            const Clock::time_point now = Clock::now();
            Clock::time_point wake = now + std::chrono::milliseconds(50);
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (Pair& pair : pairs_) {
                for (Direction* d : {&pair.up, &pair.down}) {
                    const bool due = !d->held.empty() && d->held.front().due <= now;
                    if (!d->held.empty() && !due) {
                        wake = std::min(wake, d->held.front().due);
                    }
                    const short readable = !d->ended && d->heldBytes < kMaxHeld ? POLLIN : 0;
                    const short writable = due ? POLLOUT : 0;
                    fds.push_back({d->from, readable, 0});
                    fds.push_back({d->to, writable, 0});
                }
            }
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::max(wake - now, Clock::duration::zero()));
            const timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                                   static_cast<long>(wait.count() % 1000000000)};
            if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) {
                return;
            }
            if (fds[0].revents & POLLIN) {
                accept();
            }
            size_t i = 1;
            const Clock::time_point after = Clock::now();
            for (auto it = pairs_.begin(); it != pairs_.end();) {
                bool keep = true;
                for (Direction* d : {&it->up, &it->down}) {
                    if (i < fds.size() && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                        keep = readInto(*d) && keep;
                    }
                    i += 2;
                    keep = writeDue(*d, after) && keep;
                }
                const bool done = it->up.shutDown && it->down.shutDown;
                if (!keep || done) {
                    closeBoth(*it);
                    it = pairs_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    int targetPort_;
    std::chrono::microseconds oneWay_;
    Clock::time_point deadline_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<Pair> pairs_;
    std::thread thread_;
};
