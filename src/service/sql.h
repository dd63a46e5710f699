#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Small pieces every store of the service binds its queries with.
namespace vs::service::sql {

// A prepared query with its values bound in order; every value is a parameter.
inline QSqlQuery prepared(QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query;
}

// Qt binds a null text as SQL NULL; the text columns hold empty text instead.
inline QString nonNull(QString text)
{
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}

// An optional column: empty text is stored as NULL.
inline QVariant orNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

} // namespace vs::service::sql
