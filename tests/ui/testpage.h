#pragma once

#include "ui/mainwindow.h"

#include "host/hostadapter.h"
#include "session/documentsession.h"
#include "session/errorlog.h"
#include "session/localstorage.h"
#include "session/seams.h"

#include <QTemporaryDir>

#include <memory>

namespace vs::ui::test {

// What a window under test is built on, composed as app/main.cpp composes
// the application's: a given host and clock, usage events recorded, no
// conversion service, the error log in a temporary folder.
struct TestPage
{
    TestPage(host::HostAdapter &host, session::Clock &clock, DocumentViewFactory makeView)
        : host(host)
        , clock(clock)
        , makeView(std::move(makeView))
    {}

    WindowParts parts()
    {
        return WindowParts{host,
                           clock,
                           telemetry,
                           errorLog,
                           [this] {
                               return std::make_unique<session::DocumentSession>(
                                   this->host, this->clock, telemetry, converter);
                           },
                           makeView};
    }

    host::HostAdapter &host;
    session::Clock &clock;
    DocumentViewFactory makeView;
    session::RecordingTelemetry telemetry;
    session::NoConverter converter;
    QTemporaryDir folder;
    session::LocalStorage storage{folder.path()};
    session::ErrorLog errorLog{storage};
};

} // namespace vs::ui::test
