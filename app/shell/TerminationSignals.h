#pragma once
// The signals that tell a desktop program to end: SIGTERM (the session logs out, the system shuts
// down) and SIGHUP (the terminal or the session goes). While a TTerminationSignals lives, each of
// them is caught and handed to a routine on the UI thread: the handler only writes the signal's
// number into a socket pair (write(2) is safe in a signal handler), whose other end a
// QSocketNotifier watches in the event loop. One instance at a time; its end puts the previous
// handlers back.
#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

namespace app {

class TTerminationSignals : public QObject {
public:
    // Raises std::runtime_error when the socket pair cannot be made or another instance lives.
    explicit TTerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TTerminationSignals() override;
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

private:
    void Received();

    std::function<void(int)> onSignal_;
    int fds_[2] = {-1, -1}; // [0] read in the event loop, [1] written by the handler
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previousTerm_ {};
    struct sigaction previousHup_ {};
};

} // namespace app
