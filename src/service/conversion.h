#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace vs::service {

// What the service converts: Project XML, and CSV laid out as the
// application's own task table. Runs on a worker thread; pure.
struct Converted
{
    QString source;         // "mspdi" or "csv"
    QByteArray projectJson; // the plan in the model's JSON form
    QStringList readFields; // which of the optional fields the format carries
    QStringList warnings;
};

struct ConversionRefusal
{
    int status = 422;
    QString code;
    QString message;
};

// The formats this server converts, in the words its refusals use.
extern const char *const kConvertsSentence;

std::variant<Converted, ConversionRefusal> convertFile(const QByteArray &bytes,
                                                       const QString &fileName);

} // namespace vs::service
