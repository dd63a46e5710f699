#pragma once

#include "service/optimizer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace vs::service {

// An OpenAI-compatible chat-completions endpoint the administrator configured
// for the focuses that need a language model. The key stays in memory only: it
// is read from a file in the data folder and sent in one header, never logged.
struct ChatModel
{
    QUrl url; // the full ".../v1/chat/completions" address
    QString model;
    QByteArray apiKey; // empty for a local server that wants none
    int timeoutSeconds = 180;
};

inline constexpr auto kChatModelKeyFile = "chat-model.key";

// The model from the configuration's "chatModelUrl", "chatModelName" and
// "chatModelTimeoutSeconds" and the key file in `dataFolder`; none when no URL
// is configured, an error sentence when the settings do not hold together.
std::optional<QString>
loadChatModel(const QString &dataFolder, const QJsonObject &config, std::optional<ChatModel> *out);

// The request body: the plan in the compact shape below and the focus, with a
// system prompt that asks for the answer in the fixed reply shape.
QByteArray chatRequestBody(const ChatModel &model,
                           const QByteArray &projectJson,
                           const QString &focus,
                           const QString &extraNotes);

// The optimizer's answer from a chat-completions answer `chatBody` for the
// stored plan `projectJson`: the rewritten plan rebuilt on the stored one,
// written as Project XML, read back and rescheduled by the core, or 422
// "invalid_response_shape" when any of that refuses it. Pure.
OptimizeAnswer rewriteFromChatAnswer(const QByteArray &chatBody,
                                     const QByteArray &projectJson,
                                     qint64 todayDay,
                                     const QString &generationId);

// Asks the model and rewrites the plan; blocks the calling worker thread for
// at most the model's time limit.
OptimizeAnswer rewriteWithChatModel(const ChatModel &model,
                                    const QByteArray &projectJson,
                                    const QString &focus,
                                    const QString &extraNotes,
                                    qint64 todayDay,
                                    const QString &generationId);

} // namespace vs::service
