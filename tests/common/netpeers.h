#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The far ends of network outputs, written for the tests: a loopback TCP server that takes one
// connection at a time and can close and come back on the same port, and a UDP socket that keeps
// each datagram apart.
class TcpPeer {
public:
    TcpPeer() { Listen(0); }
    ~TcpPeer() {
        CloseConnection();
        CloseListener();
    }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    [[nodiscard]] bool IsValid() const { return m_listen >= 0; }
    [[nodiscard]] int Port() const { return m_port; }
    [[nodiscard]] QString Address() const { return QStringLiteral("tcp:127.0.0.1:%1").arg(m_port); }

    // Takes a waiting connection, if one comes within timeoutMs.
    bool Accept(int timeoutMs) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        CloseConnection();
        m_conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        return m_conn >= 0;
    }
    // Reads until count bytes came or timeoutMs passed, taking a new connection when one waits.
    QByteArray Read(int count, int timeoutMs) {
        QByteArray got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            if (m_conn < 0 && !Accept(10))
                continue;
            pollfd p{m_conn, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(m_conn, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
            else if (n == 0)
                CloseConnection();
        }
        return got;
    }
    // The server goes away: the connection and the listening socket close.
    void Vanish() {
        CloseConnection();
        CloseListener();
    }
    // And comes back on the same port.
    bool ComeBack() { return Listen(m_port); }
    // A small receive buffer for connections taken from here on, so that a peer that stops reading
    // blocks its sender after a few kilobytes instead of megabytes.
    void ShrinkReceiveBuffer(int bytes) { setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

private:
    bool Listen(int port) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 4) != 0) {
            CloseListener();
            return false;
        }
        socklen_t length = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        return true;
    }
    void CloseConnection() {
        if (m_conn >= 0)
            ::close(m_conn);
        m_conn = -1;
    }
    void CloseListener() {
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
    }

    int m_listen = -1;
    int m_conn = -1;
    int m_port = 0;
};

class UdpPeer {
public:
    UdpPeer() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        socklen_t length = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
    }
    ~UdpPeer() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    [[nodiscard]] bool IsValid() const { return m_fd >= 0; }
    [[nodiscard]] QString Address() const { return QStringLiteral("udp:127.0.0.1:%1").arg(m_port); }
    // The datagrams that came, until count did or timeoutMs passed.
    QList<QByteArray> Read(int count, int timeoutMs) {
        QList<QByteArray> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n >= 0)
                got.append(QByteArray(buffer, n));
        }
        return got;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};
