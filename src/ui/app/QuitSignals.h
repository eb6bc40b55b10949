#pragma once

#include <QObject>
#include <array>
#include <csignal>

class QSocketNotifier;

namespace quavine {

/// Turns SIGTERM and SIGHUP into a normal end of the event loop, so that the settings are saved
/// as at any other end. A signal handler may do next to nothing, so it only writes the signal's
/// number into a pipe that the event loop watches. One at a time; the handlers before it come
/// back when it goes.
class TQuitSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TQuitSignals)

public:
    explicit TQuitSignals(QObject* parent = nullptr);
    ~TQuitSignals() override;

private:
    void Take();

    std::array<int, 2> m_pipe{-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    std::array<struct sigaction, 2> m_previous{};
    bool m_installed = false;
};

} // namespace quavine
