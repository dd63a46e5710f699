// The administrator's commands, run as README shows them.

#include "service/passwords.h"
#include "service/store.h"

#include "../support/serviceprocess.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace vs::service::test {
namespace {

TEST(Admin, OrganisationsAndUsersWithHashedPasswords)
{
    // admin returns the command's output, or nothing when the command is refused. Its second
    // argument is the input the command reads, which here is the password line.
    vs::test::ServiceProcess service;
    const auto org = service.admin(
        {QStringLiteral("org"), QStringLiteral("add"), QStringLiteral("Acme Builders")});
    ASSERT_TRUE(org);
    // Organisation ids start with org_. The id is passed back as --org to add users.
    EXPECT_TRUE(org->startsWith(QStringLiteral("org_")));
    const auto user = service.admin({QStringLiteral("user"), QStringLiteral("add"),
                                     QStringLiteral("Ann@Acme.example"), QStringLiteral("--org"),
                                     *org, QStringLiteral("--role"), QStringLiteral("owner")},
                                    "correct horse battery\n");
    ASSERT_TRUE(user);

    const struct
    {
        QStringList arguments;
        QByteArray input;
    } refused[] = {
        {{QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("bob@acme.example"),
          QStringLiteral("--org"), *org, QStringLiteral("--role"), QStringLiteral("admin")},
         "pw\n"},
        {{QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("bob@acme.example"),
          QStringLiteral("--org"), QStringLiteral("org_none"), QStringLiteral("--role"),
          QStringLiteral("viewer")},
         "pw\n"},
        {{QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("bob@acme.example"),
          QStringLiteral("--org"), *org, QStringLiteral("--role"), QStringLiteral("viewer")},
         ""},
        {{QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("not-an-address"),
          QStringLiteral("--org"), *org, QStringLiteral("--role"), QStringLiteral("viewer")},
         "pw\n"},
        {{QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("ann@acme.example"),
          QStringLiteral("--org"), *org, QStringLiteral("--role"), QStringLiteral("viewer")},
         "pw\n"},
        {{QStringLiteral("org"), QStringLiteral("add"), QStringLiteral("  ")}, ""},
    };
    for (const auto &c : refused)
        EXPECT_FALSE(service.admin(c.arguments, c.input)) << c.arguments.join(u' ').toStdString();

    EXPECT_EQ(*service.admin({QStringLiteral("org"), QStringLiteral("list")}),
              *org + QStringLiteral("\tAcme Builders"));
    EXPECT_EQ(*service.admin({QStringLiteral("user"), QStringLiteral("list")}),
              *user + QStringLiteral("\tann@acme.example\t") + *org + QStringLiteral("\towner"));

    // The password is kept only as an Argon2id hash that verifies.
    QSqlDatabase db
        = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("admin-check"));
    db.setDatabaseName(service.databaseFile());
    ASSERT_TRUE(db.open());
    {
        // The inner scope destroys the query before the database is closed.
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT password_hash FROM users")) && query.next());
        const QByteArray hash = query.value(0).toString().toLatin1();
        EXPECT_TRUE(hash.startsWith("$argon2id$"));
        EXPECT_TRUE(passwordMatches(hash, "correct horse battery"));
        EXPECT_FALSE(passwordMatches(hash, "correct horse"));
    }
    // The connection is closed and the handle dropped before removeDatabase runs. This avoids Qt's
    // warning that the connection is still in use.
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("admin-check"));
}

} // namespace
} // namespace vs::service::test
