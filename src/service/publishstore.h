#pragma once

#include "service/store.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vs::service {

// What publishing keeps in the service's database: uploaded plans waiting to
// be imported as projects, the organisation's own templates with the count of
// their uses, and read-only links. Every read is scoped by the caller's
// organisation (and, for uploads, the user), so another's ids are unknown ids.
class PublishStore
{
public:
    explicit PublishStore(Store &store)
        : m_store(store)
    {}

    // --- Uploads waiting to be imported ---
    struct Upload
    {
        QString name; // the plan's own name, else its file's
        QString xml;
        QStringList taskUids;
    };
    // The new job's id; empty text when it could not be stored.
    QString
    addUpload(const QString &orgId, const QString &userId, const Upload &upload, qint64 expiresAt);
    // Removes and answers the job: once only, while fresh, and only for the
    // organisation and user that uploaded it.
    std::optional<Upload>
    takeUpload(const QString &orgId, const QString &userId, const QString &jobId, qint64 now);

    // --- Templates ---
    struct Template
    {
        QString id;
        QString orgId; // empty: shipped with the service
        QString name;
        QString description;
        QString category;
        qint64 usageCount = 0;
    };
    QString addTemplate(const QString &orgId,
                        const QString &userId,
                        const Template &summary,
                        const QString &xml);
    std::vector<Template> orgTemplates(const QString &orgId);
    std::optional<QString> orgTemplateXml(const QString &orgId, const QString &templateId);
    // The organisation's count of uses of a template, shipped ones included.
    qint64 uses(const QString &orgId, const QString &templateId);
    bool countUse(const QString &orgId, const QString &templateId);

    // --- Read-only links ---
    struct Share
    {
        QString id;
        QString orgId;
        QString projectId; // empty: none
        QString planName;
        QString xml;
        bool includeQuality = false;
        qint64 createdAt = 0;
        qint64 expiresAt = 0;
    };
    // Stores the link under the SHA-256 of `token`; its id, or empty text.
    QString addShare(const Share &share, const QString &createdBy, const QString &token);
    // The link a token opens: none when unknown, expired or turned off.
    std::optional<Share> shareByToken(const QString &token, qint64 now);
    // The organisation's live links of a project and those made from plans
    // that are in no project (a file on someone's machine), newest first: the
    // ones the project's page lists.
    std::vector<Share> projectShares(const QString &orgId, const QString &projectId, qint64 now);
    // Turns off a link the project's page lists; false when there is none such.
    bool revokeShare(const QString &orgId, const QString &projectId, const QString &shareId);

    // --- Invitations ---
    enum class Membership { Added, AlreadyMember, Failed };
    // Adds a user of the project's organisation to it with `role`.
    Membership addMember(const QString &projectId, const QString &userId, const QString &role);
    // Invitations the organisation sent since `since` (milliseconds), for its hourly limit.
    qint64 invitationsSince(const QString &orgId, qint64 since);
    struct Invitation
    {
        QString id;
        QString orgId;
        QString projectId;
        QString email;
        QString role;
        qint64 expiresAt = 0;
    };
    // Records the invitation under the SHA-256 of `token`; its id, or empty text.
    QString
    addInvitation(const Invitation &invitation, const QString &invitedBy, const QString &token);
    // Withdraws an invitation whose mail did not go.
    void removeInvitation(const QString &id);
    std::optional<Invitation> invitationByToken(const QString &token, qint64 now);

    // --- Comments on a project's page ---
    struct Comment
    {
        QString author; // the e-mail of who wrote it
        QString text;
        qint64 createdAt = 0;
    };
    bool addComment(const QString &projectId, const QString &userId, const QString &text);
    // Oldest first.
    std::vector<Comment> comments(const QString &projectId);

    // --- Sign-ups that publish a checked plan ---
    bool addSignUp(const QString &analysisId, const QString &token, qint64 expiresAt);
    // The analysis a fresh sign-up token is for; `take` uses it up.
    std::optional<QString> signUpAnalysis(const QString &token, qint64 now, bool take);

private:
    Store &m_store;
};

} // namespace vs::service
