/*
 * Finds a response header by name regardless of letter case, returning the first match or nothing.
 */
#include "host/httpfacility.h"

namespace vs::host {

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

} // namespace vs::host
