#include "ui/app/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtDebug>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quavine {
namespace {

constexpr std::array<int, 2> QuitSignalNumbers{SIGTERM, SIGHUP};

// The handler's only way out: the write end of the pipe of the one TQuitSignals.
volatile std::sig_atomic_t g_writeEnd = -1;

extern "C" void OnQuitSignal(int signal)
{
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to end; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
    errno = savedErrno;
}

} // namespace

TQuitSignals::TQuitSignals(QObject* parent) : QObject(parent)
{
    if (g_writeEnd != -1 || ::pipe2(m_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("SIGTERM and SIGHUP will end the program without saving its settings");
        return;
    }
    g_writeEnd = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TQuitSignals::Take);

    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < QuitSignalNumbers.size(); ++i)
        ::sigaction(QuitSignalNumbers[i], &action, &m_previous[i]);
    m_installed = true;
}

TQuitSignals::~TQuitSignals()
{
    if (m_notifier != nullptr)
        m_notifier->setEnabled(false);
    if (m_installed) {
        for (std::size_t i = 0; i < QuitSignalNumbers.size(); ++i)
            ::sigaction(QuitSignalNumbers[i], &m_previous[i], nullptr);
        g_writeEnd = -1;
    }
    for (const int end : m_pipe) {
        if (end != -1)
            ::close(end);
    }
}

void TQuitSignals::Take()
{
    unsigned char number = 0;
    bool received = false;
    while (::read(m_pipe[0], &number, 1) == 1)
        received = true;
    if (!received)
        return;
    // exit() rather than quit(): quit() first asks every window to close, and a window that
    // refuses would keep the program running against the signal.
    QCoreApplication::exit(0);
}

} // namespace quavine
