/*
 * Passes a project file's path from a newly started program to the one already running, over a
 * local socket. HandOverToRunningInstance is the sending end: it connects, checks the listener's
 * user, sends one length-prefixed message and waits for a one-byte answer. On the receiving end
 * TInstanceServer accepts connections, gathers each socket's bytes in Receive and answers through
 * Finish; an accepted path then goes to OnOpen. Both ends use the same peer check, and the socket
 * name must be the same for them to meet.
 */
#include "app/shell/InstanceServer.h"

#include "foundation/Cp1251.h"
#include "services/UserActionsLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace app {
namespace fs = std::filesystem;

namespace {
// How long a connection may take to deliver its message.
constexpr int kReceiveTimeoutMs = 5000;
// The socket property with the bytes received so far, which is also the connection's state: a
// valid value while the message is awaited, an invalid one once Finish has answered.
constexpr const char* kBufferProperty = "valtiroReceived";
} // namespace

// lstat looks at a link itself, so a link to a folder fails the folder test. The mask 077 covers
// all group and other bits: mode 0700 passes, 0750 does not.
bool IsPrivateFolder(const std::string& folder) {
    struct stat info {};
    if (folder.empty() || folder.front() != '/' || ::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::string InstanceServerName() {
    const std::string uid = std::to_string(::geteuid());
    // Strictly less, because the closing zero byte must fit too: a 108-byte sun_path takes a name
    // of at most 107 bytes.
    auto fits = [](const std::string& path) { return path.size() < sizeof(sockaddr_un::sun_path); };
    // With a slash at the end lstat would follow a link, so trailing slashes are cut before the
    // folder is checked; a lone "/" stays.
    auto trimmed = [](std::string folder) {
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    };
    // The runtime folder of the session, when it is what it should be: ours alone.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        const std::string folder = trimmed(runtime);
        const std::string name = folder + "/valtiro-" + uid + ".sock";
        if (IsPrivateFolder(folder) && fits(name)) return name;
    }
    // Else a folder of our own in the temporary folder, made private; one that is there already
    // counts only when it is ours and closed to everyone else (another user could have made it).
    for (const std::string& base : {trimmed(QDir::tempPath().toStdString()), std::string("/tmp")}) {
        if (base.empty() || base.front() != '/') continue;
        const std::string folder = base + "/valtiro-" + uid;
        const std::string name = folder + "/instance.sock";
        if (!fits(name)) continue;
        // The mode applies only to a folder made by this call. When one exists already, the check
        // that follows decides whether it can be used.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) continue;
        if (IsPrivateFolder(folder)) return name;
    }
    return {};
}

TInstanceRead ReadInstanceMessage(std::string_view bytes, std::string& path) {
    if (bytes.size() < kInstanceMessageHeader) return TInstanceRead::NeedMore;
    std::uint32_t length = 0;
    // Byte i is shifted left by 8 * i bits: the bytes 2C 01 00 00 give 0x2C + 0x01 * 256 = 300.
    // The inner cast keeps bytes from 0x80 up from being sign-extended.
    for (std::size_t i = 0; i < kInstanceMessageHeader; ++i)
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    // Judged from the header alone, so a bad length is refused at once instead of waiting for a
    // body.
    if (length == 0 || length > kMaxHandedPathBytes) return TInstanceRead::Invalid;
    std::size_t total = kInstanceMessageHeader + length;
    if (bytes.size() < total) return TInstanceRead::NeedMore;
    if (bytes.size() > total) return TInstanceRead::Invalid;
    std::string_view text = bytes.substr(kInstanceMessageHeader);
    if (text.find('\0') != std::string_view::npos || !foundation::IsValidUtf8(text))
        return TInstanceRead::Invalid;
    // The only place that sets path; the other results leave the caller's string as it was.
    path.assign(text);
    return TInstanceRead::Complete;
}

std::string EncodeInstanceMessage(const std::string& path) {
    if (path.empty() || path.size() > kMaxHandedPathBytes) return {};
    std::string message(kInstanceMessageHeader, '\0');
    auto length = static_cast<std::uint32_t>(path.size());
    // The shift binds tighter than the mask: for a length of 300, i = 1 gives 300 >> 8 = 1.
    for (std::size_t i = 0; i < kInstanceMessageHeader; ++i)
        message[i] = static_cast<char>(length >> (8 * i) & 0xFF);
    return message + path;
}

bool PeerIsOurUser(int socketFd) {
    return PeerHasUser(socketFd, ::geteuid());
}

bool PeerHasUser(int socketFd, unsigned userId) {
    if (socketFd < 0) return false;
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    // The kernel supplies these credentials, not the peer's message, so they do not depend on
    // anything the peer sends.
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    if (size != sizeof credentials) return false;
    return credentials.uid == userId;
}

bool IsHandedProjectPath(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    std::error_code ec;
    // With the error code a failed lookup gives false instead of throwing.
    return fs::is_regular_file(fs::path(path), ec);
}

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent) {}

TInstanceServer::~TInstanceServer() {
    if (server_) server_->close();
}

bool TInstanceServer::IsListening() const {
    return server_ && server_->isListening();
}

bool TInstanceServer::Listen(const std::string& name) {
    // Set before any check, so Name() gives the name asked for even when listening fails.
    name_ = name;
    if (name.empty() || name.size() >= sizeof(sockaddr_un::sun_path)) {
        services::LogError("No private place for the instance socket: files handed to a later start "
                           "open in a program of their own");
        return false;
    }
    QString qname = QString::fromStdString(name);
    {
        // An instance that answers keeps its name; a name left by a program that ended is taken over.
        QLocalSocket probe;
        probe.connectToServer(qname);
        if (probe.waitForConnected(500)) {
            probe.abort();
            return false;
        }
    }
    // Must come after the probe: a leftover socket file would make listen fail, but removing it
    // earlier would cut a running instance off from later starts.
    QLocalServer::removeServer(qname);
    delete server_;
    server_ = new QLocalServer(this);
    // Qt applies this option while creating the socket, so it has to be set before listen.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(qname)) {
        services::LogError("The instance socket " + name +
                           " is not listening: " + server_->errorString().toStdString());
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
    return true;
}

void TInstanceServer::Accept() {
    // Several connections may be waiting when the signal is handled, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsOurUser(static_cast<int>(socket->socketDescriptor()))) {
            lastRefusal_ = "peer of another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QPointer<QLocalSocket> guard(socket);
        // With the socket as context the timer goes away together with it, and the property test
        // makes it do nothing for a connection already answered.
        QTimer::singleShot(kReceiveTimeoutMs, socket, [this, guard] {
            if (guard && guard->property(kBufferProperty).isValid()) Finish(guard, false, "time-out");
        });
        socket->setProperty(kBufferProperty, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Receive(socket); });
        // Data that arrived before readyRead was connected may bring no further signal, so it is
        // read here.
        if (socket->bytesAvailable() > 0) Receive(socket);
    }
}

void TInstanceServer::Receive(QLocalSocket* socket) {
    QVariant held = socket->property(kBufferProperty);
    if (!held.isValid()) return; // answered already
    QByteArray buffer = held.toByteArray();
    // Never hold more than one message's worth.
    qint64 room = static_cast<qint64>(kInstanceMessageHeader + kMaxHandedPathBytes + 1) - buffer.size();
    // The limit is 4 + 4096 + 1 = 4101 bytes; the one byte above the longest message lets
    // ReadInstanceMessage notice a surplus.
    if (room > 0) buffer += socket->read(room);
    socket->setProperty(kBufferProperty, buffer);
    std::string path;
    switch (ReadInstanceMessage(std::string_view(buffer.constData(), static_cast<std::size_t>(buffer.size())),
                                path)) {
    case TInstanceRead::NeedMore: return;
    case TInstanceRead::Invalid: Finish(socket, false, "malformed message"); return;
    case TInstanceRead::Complete: break;
    }
    if (socket->bytesAvailable() > 0) {
        Finish(socket, false, "malformed message");
        return;
    }
    if (!IsHandedProjectPath(path)) {
        Finish(socket, false, "not an absolute path of a regular file");
        return;
    }
    // Answering before the project is opened lets the sender end without waiting for the loading.
    Finish(socket, true, "");
    if (OnOpen) {
        QPointer<TInstanceServer> self(this);
        QTimer::singleShot(0, this, [self, path] {
            if (self && self->OnOpen) self->OnOpen(path);
        });
    }
}

void TInstanceServer::Finish(QLocalSocket* socket, bool accepted, const std::string& reason) {
    // Cleared first, so that neither the timer nor a later readyRead can answer a second time.
    socket->setProperty(kBufferProperty, QVariant());
    lastRefusal_ = reason;
    char answer = accepted ? kInstanceAccepted : kInstanceRefused;
    socket->write(&answer, 1);
    socket->flush();
    // Unlike abort, this lets bytes still waiting to be written go out before the connection
    // closes.
    socket->disconnectFromServer();
}

int HandOverToRunningInstance(const std::string& path, int timeoutMs, const std::string& name) {
    // Plain sockets: this runs before the application object exists.
    std::string message = EncodeInstanceMessage(path);
    // A path that cannot be sent counts as refused, without connecting.
    if (message.empty()) return 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.empty() || name.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    // Only a program of our own user is told the path; whoever else listens there is no instance
    // of ours, and this start goes on by itself.
    if (!PeerIsOurUser(fd)) return -1;
    // One fixed end time, so a poll repeated after a signal gets only what is left. The steady
    // clock is not moved by changes of the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto remaining = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // Held at 0 or above, since poll takes a negative time-out as waiting without end.
        return static_cast<int>(std::max<std::int64_t>(0, left.count()));
    };
    std::size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end
        // the program. send may take only part of the data, so the loop goes on from sent.
        ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        sent += static_cast<std::size_t>(n);
    }
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        int ready = ::poll(&wait, 1, remaining());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        char answer = 0;
        ssize_t n = ::recv(fd, &answer, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        // 0 means the listener closed without answering, which counts as no instance and not as a
        // refusal.
        if (n != 1) return -1;
        return answer == kInstanceAccepted ? 1 : 0;
    }
}

} // namespace app
