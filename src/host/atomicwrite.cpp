/*
 * Adapts the byte-level writer in files/atomicfile to Qt paths and byte views. replaceFile carries
 * the stage and wraps errno in OsError; writeAtomically adds the sentence the page shows.
 */
#include "host/atomicwrite.h"

namespace vs::host {

std::optional<ReplaceFailure>
replaceFile(const QString &target, QByteArrayView bytes, mode_t newFileMode)
{
    // The shared writer takes the path as the bytes nativePath returns, copied into a std::string.
    const QByteArray native = nativePath(target);
    const auto failure = files::replaceFile(
        std::string(native.constData(), static_cast<std::size_t>(native.size())),
        std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())), newFileMode);
    if (!failure)
        return std::nullopt;
    return ReplaceFailure{failure->stage, OsError{failure->error}};
}

std::optional<WriteFailure>
writeAtomically(const QString &target, QByteArrayView bytes, mode_t newFileMode)
{
    const auto failure = replaceFile(target, bytes, newFileMode);
    if (!failure)
        return std::nullopt;
    // Only the Replace stage reads "replaced". TemporaryFile and DirectWrite failures both read
    // "could not be written".
    const QString lead = failure->stage == WriteStage::Replace
                             ? QStringLiteral("The file could not be replaced: ")
                             : QStringLiteral("The file could not be written: ");
    return WriteFailure{lead + failure->error.text(), failure->error};
}

} // namespace vs::host
