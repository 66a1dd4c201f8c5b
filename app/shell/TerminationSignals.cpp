/*
 * Carries SIGTERM and SIGHUP out of signal context into the event loop: the handler writes one
 * byte, the notifier wakes, and Received drains the socket and calls the routine. The file-scope
 * signalFd links the handler to the living instance, so it is set before the handlers are
 * installed and cleared after the previous ones are back.
 */
#include "app/shell/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace app {

namespace {

// The end the handler writes; -1 while no instance lives.
volatile std::sig_atomic_t signalFd = -1;

void OnTerminationSignal(int signal) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const int fd = signalFd;
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full socket (signals faster than the loop reads them) drops the byte: one is enough.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

} // namespace

TTerminationSignals::TTerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (signalFd >= 0) throw std::runtime_error("the termination signals are already caught");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_) != 0)
        throw std::runtime_error("no socket pair for the termination signals");
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Received(); });
    signalFd = fds_[1];
    struct sigaction action {};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm_);
    ::sigaction(SIGHUP, &action, &previousHup_);
}

TTerminationSignals::~TTerminationSignals() {
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::sigaction(SIGHUP, &previousHup_, nullptr);
    signalFd = -1;
    delete notifier_;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void TTerminationSignals::Received() {
    unsigned char number = 0;
    int last = 0;
    // The socket is non-blocking, so the loop ends once it is empty. Signals that wait together
    // make one call with the last number: 15 then 1 gives 1.
    while (::read(fds_[0], &number, 1) == 1)
        last = number;
    if (last != 0 && onSignal_) onSignal_(last);
}

} // namespace app
