#pragma once

#include "host/channel.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace vs::host {

class HostState;

// The command channel's host end. Every host command is reachable as
// dispatch(name, request); the answer is a JSON value, raw bytes or one error
// text. Inline commands run one at a time, in arrival order, on the dispatcher's
// own thread; task commands (the file dialogs, sign-in waits, human
// verification) run concurrently with them and with each other. Anything that
// touches a window is carried out on the GUI thread.
class Dispatcher : public QObject
{
    Q_OBJECT

public:
    explicit Dispatcher(HostState &state, QObject *parent = nullptr);
    ~Dispatcher() override;

    // Safe to call from any thread. The future always ends with an answer.
    QFuture<Answer> dispatch(const QString &command, const Request &request = Request::json());

    // Every command name the channel answers, in table order.
    static QStringList commandNames();

private:
    HostState &m_state;
    QThread m_thread;
    QObject *m_inlineContext; // lives on m_thread; deleted with it
    QThreadPool m_taskPool;
    std::atomic<bool> m_stopping{false};
};

} // namespace vs::host
