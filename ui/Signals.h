// SIGINT, SIGTERM, SIGHUP and SIGPIPE as events of the window's loop: the handler only writes the
// signal's number into a pipe, and a socket notifier on its other end reports it in the loop, where
// the window can act on it between two steps of its work.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <memory>

class TSignalPipe : public QObject {
    Q_OBJECT

public:
    // One at a time: the handlers are the process's. The old ones come back with the destructor.
    explicit TSignalPipe(QObject* parent = nullptr);
    ~TSignalPipe() override;
    TSignalPipe(const TSignalPipe&) = delete;
    TSignalPipe& operator=(const TSignalPipe&) = delete;

    bool Installed() const { return Notifier != nullptr; }

    static constexpr std::array<int, 4> Signals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

signals:
    void Arrived(int signal);

private:
    void Read();

    std::array<int, 2> Pipe = {-1, -1};
    std::unique_ptr<QSocketNotifier> Notifier;
    std::array<struct sigaction, Signals.size()> Old{};
};
