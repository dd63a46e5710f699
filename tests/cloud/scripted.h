#pragma once

#include "cloud/client.h"
#include "host/httpfacility.h"
#include "session/seams.h"

#include <deque>
#include <vector>

namespace vs::cloud::test {

// Answers from a script and notes when each request was sent, by the test's
// clock: the delays under test are the client's, not the network's. An
// answer with status -1 stands for a request that got no answer at all.
class ScriptedHttp : public host::HttpFacility
{
public:
    explicit ScriptedHttp(session::Clock &clock)
        : m_clock(clock)
    {}
    QCoro::Task<host::Result<host::HttpResponse>> send(host::HttpRequest request,
                                                       std::shared_ptr<host::AbortSignal>) override
    {
        sentAt.push_back(m_clock.now());
        requests.push_back(request);
        host::HttpResponse response;
        if (answers.empty()) {
            response.status = 200;
            response.body = "{}";
        } else {
            response = answers.front();
            answers.pop_front();
        }
        if (response.status == -1)
            co_return host::Result<host::HttpResponse>::failure(QStringLiteral("unreachable"));
        co_return response;
    }

    static host::HttpResponse accepted(const char *retryAfter)
    {
        host::HttpResponse response;
        response.status = 202;
        if (retryAfter)
            response.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray(retryAfter)));
        return response;
    }
    static host::HttpResponse answer(int status, const char *body = "{}")
    {
        host::HttpResponse response;
        response.status = status;
        response.body = body;
        return response;
    }
    static host::HttpResponse unreachable() { return answer(-1); }

    std::deque<host::HttpResponse> answers;
    std::vector<QDateTime> sentAt;
    std::vector<host::HttpRequest> requests;

private:
    session::Clock &m_clock;
};

// A signed-in account: adds its bearer token and sends through `http`.
class TokenAccount : public AccountFacade
{
public:
    explicit TokenAccount(host::HttpFacility &http)
        : m_http(http)
    {}
    QCoro::Task<host::Result<host::HttpResponse>> fetch(host::HttpRequest request) override
    {
        request.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer at-1")));
        auto answer = co_await m_http.send(request);
        co_return answer;
    }

private:
    host::HttpFacility &m_http;
};

} // namespace vs::cloud::test
