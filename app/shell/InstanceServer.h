#pragma once
// One running program per user takes the project files that later starts are given: the first
// instance listens on a local socket private to the user (in $XDG_RUNTIME_DIR); a start with a file
// argument connects, checks that the listener runs under its own user, sends the file's absolute
// path and ends when the instance answers.
//
// The message: a 4-byte little-endian length (1 to 4096) and that many bytes of UTF-8 text without
// a zero byte. The answer: one byte, 1 when the path was taken, 0 when it was refused. The server
// takes a message only from a peer of the same user id (SO_PEERCRED) and a path only when it is
// absolute and names an existing regular file; nothing but the path crosses.
#include <QObject>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QLocalServer;
class QLocalSocket;

namespace app {

inline constexpr std::size_t kMaxHandedPathBytes = 4096;
inline constexpr std::size_t kInstanceMessageHeader = 4;
inline constexpr char kInstanceAccepted = 1;
inline constexpr char kInstanceRefused = 0;

// The socket's full path: $XDG_RUNTIME_DIR/valtiro-<uid>.sock when that folder is ours with no
// access for anyone else, else <temporary folder>/valtiro-<uid>/instance.sock in a folder made with
// mode 0700 (or found so, and ours), else the same under /tmp; the first that fits a socket
// address. Empty when there is none: then no instance listens and every start runs by itself.
std::string InstanceServerName();
// Whether a path names a real folder (no link) of our user with no access for group or others.
bool IsPrivateFolder(const std::string& folder);

enum class TInstanceRead { NeedMore, Complete, Invalid };

// Reads the one message of a connection from the bytes received so far. Complete: the path is set.
// Invalid: a length of 0 or above the limit, a zero byte, text that is not UTF-8, or bytes beyond
// the message.
TInstanceRead ReadInstanceMessage(std::string_view bytes, std::string& path);
// The message for a path (empty for a path the reader would refuse by its size).
std::string EncodeInstanceMessage(const std::string& path);

// Whether the peer of a connected local socket runs under the user id (SO_PEERCRED); false for
// anything that is no connected local socket.
bool PeerHasUser(int socketFd, unsigned userId);
// The same for our own (effective) user id.
bool PeerIsOurUser(int socketFd);
// An absolute path naming an existing regular file (links followed).
bool IsHandedProjectPath(const std::string& path);

// The server of the first instance. `OnOpen` runs from the event loop after the answer was sent.
class TInstanceServer : public QObject {
public:
    explicit TInstanceServer(QObject* parent = nullptr);
    ~TInstanceServer() override;

    // Starts listening unless another instance answers at the name; false when not listening.
    bool Listen(const std::string& name = InstanceServerName());
    bool IsListening() const;
    const std::string& Name() const { return name_; }

    std::function<void(const std::string& path)> OnOpen;
    // The reason of the last refusal ("" after an accepted message); tests read it.
    const std::string& LastRefusal() const { return lastRefusal_; }

private:
    void Accept();
    void Receive(QLocalSocket* socket);
    void Finish(QLocalSocket* socket, bool accepted, const std::string& reason);

    QLocalServer* server_ = nullptr;
    std::string name_;
    std::string lastRefusal_;
};

// Hands a path to a running instance: 1 taken, 0 refused, -1 no instance answered within the time.
int HandOverToRunningInstance(const std::string& path, int timeoutMs = 3000,
                              const std::string& name = InstanceServerName());

} // namespace app
