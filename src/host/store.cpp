/*
 * Keeps the user's preferences and a list of recently opened files in one JSON file, read once
 * when the Store is built and rewritten whole after every change. parseStore turns the file bytes
 * into a StoreData and refuses duplicate keys in the top object and in recent entries. serialize
 * writes the data back in a fixed member order. persist creates the folder, renames aside a file
 * that failed to parse, and replaces the file on disk. All state lives in one StoreData behind a
 * Locked wrapper. Each public method holds that lock for its whole run, so a change and its write
 * happen as one step.
 */
#include "host/store.h"

#include "host/atomicwrite.h"
#include "host/fileio.h"
#include "host/locations.h"
#include "host/locked.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace vs::host {

namespace {

using Json = nlohmann::json;                // objects keep their keys in byte order
using OrderedJson = nlohmann::ordered_json; // objects keep their keys as inserted

// QString::toStdString encodes UTF-8. Every key and value passes through here before it reaches
// the JSON library, which holds strings as UTF-8 bytes.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromStdString(text);
}

// Deep-copies a byte-ordered value into an insertion-ordered one. The source hands out its keys in
// byte order, so the copy inserts them in that order and preference keys stay sorted in the
// output. Example: prefs {"b":"1","a":"2"} are visited as a, then b, and written that way.
OrderedJson ordered(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        OrderedJson object = OrderedJson::object();
        for (const auto &[key, member] : value.items())
            object[key] = ordered(member);
        return object;
    }
    case Json::value_t::array: {
        OrderedJson array = OrderedJson::array();
        for (const Json &element : value)
            array.push_back(ordered(element));
        return array;
    }
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case Json::value_t::number_float: return value.get<double>();
    // Null, and any other kind not listed above, becomes null.
    default: return nullptr;
    }
}

// There are three outcomes. An empty outer optional means the key holds something that is neither
// a string nor null, and parseStore then refuses the whole store. An empty inner optional means
// the key is absent or null. Otherwise the result is the text.
std::optional<std::optional<QString>> optionalText(const Json &entry, const char *key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return std::optional<QString>();
    if (!it->is_string())
        return std::nullopt;
    return std::optional<QString>(fromUtf8(it->get<std::string>()));
}

} // namespace

// prefs starts as an empty object, so get and set work on a fresh store and serialize always
// writes an object.
struct StoreData
{
    Json prefs = Json::object();
    std::vector<RecentFile> recent;
    // The file on disk could not be read as a store; it is set aside before
    // the first write so that a hand edit gone wrong is not lost without trace.
    bool setAsideOnWrite = false;
};

// The header only forward-declares this type, so StoreData and Locked stay out of it.
struct Store::Guarded
{
    Locked<StoreData> data;
};

namespace {

// Parses the store text; nothing when it is not a store. Duplicate keys are
// refused at the top level and within recent entries, where a second value
// would silently win.
std::optional<StoreData> parseStore(const QByteArray &bytes)
{
    // There is one frame for each object or array that is open during parsing. Strict frames
    // record their keys to catch repeats. lastKey is the most recent key, which tells a child
    // object whether it sits under "recent".
    struct Frame
    {
        bool strict = false;
        std::set<std::string> keys;
        std::string lastKey;
    };
    // frames and isObject are parallel stacks that are always pushed and popped together.
    std::vector<Frame> frames;
    std::vector<bool> isObject;
    bool duplicate = false;
    // The callback returns true for every event, so nothing is dropped from the parsed value; it
    // only watches keys.
    const Json::parser_callback_t onEvent = [&](int, Json::parse_event_t event, Json &parsed) {
        switch (event) {
        case Json::parse_event_t::object_start: {
            const bool topLevel = frames.empty();
            // Example: in {"recent":[{...}]}, when the entry's brace opens, the stack holds the
            // top object (lastKey "recent") and the array. That is size 2, an object first, then a
            // non-object, so the new frame is strict. Objects inside prefs, or nested deeper, are
            // not checked.
            const bool recentEntry = frames.size() == 2 && isObject[0] && !isObject[1]
                                     && frames[0].lastKey == "recent";
            frames.push_back(Frame{topLevel || recentEntry, {}, {}});
            isObject.push_back(true);
            break;
        }
        case Json::parse_event_t::array_start:
            frames.push_back(Frame{});
            isObject.push_back(false);
            break;
        case Json::parse_event_t::key: {
            Frame &frame = frames.back();
            std::string key = parsed.get<std::string>();
            // insert reports false in .second when the key is already in the set.
            if (frame.strict && !frame.keys.insert(key).second)
                duplicate = true;
            frame.lastKey = std::move(key);
            break;
        }
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            frames.pop_back();
            isObject.pop_back();
            break;
        case Json::parse_event_t::value: break;
        }
        return true;
    };
    // With allow_exceptions false, malformed text yields a discarded value instead of a thrown
    // exception.
    const Json document = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), onEvent,
                                      /*allow_exceptions=*/false);
    // A repeated key in a strict frame fails the whole parse even when the syntax is valid. A top
    // level that is not an object fails too.
    if (document.is_discarded() || duplicate || !document.is_object())
        return std::nullopt;

    StoreData data;
    // An absent prefs member leaves the empty object. A present one that is not an object refuses
    // the store.
    if (const auto prefs = document.find("prefs"); prefs != document.end()) {
        if (!prefs->is_object())
            return std::nullopt;
        data.prefs = *prefs;
    }
    if (const auto recent = document.find("recent"); recent != document.end()) {
        if (!recent->is_array())
            return std::nullopt;
        for (const Json &entry : *recent) {
            if (!entry.is_object())
                return std::nullopt;
            RecentFile file;
            // Each of the three fields must be a string. One missing or wrong field refuses the
            // whole store, not just that entry.
            for (auto [key, field] : {std::pair{"path", &file.path}, std::pair{"name", &file.name},
                                      std::pair{"openedAt", &file.openedAt}}) {
                const auto it = entry.find(key);
                if (it == entry.end() || !it->is_string())
                    return std::nullopt;
                *field = fromUtf8(it->get<std::string>());
            }
            // location and bookmark may be absent or null, which leaves them empty.
            const auto location = optionalText(entry, "location");
            const auto bookmark = optionalText(entry, "bookmark");
            if (!location || !bookmark)
                return std::nullopt;
            file.location = *location;
            file.bookmark = *bookmark;
            // Entries keep their file order. Nothing is deduplicated or capped here, so a longer
            // list stays as it is until addRecent trims it.
            data.recent.push_back(std::move(file));
        }
    }
    return data;
}

// Two-space indentation, members in the order prefs, recent; preference keys
// in byte order; each recent entry as path, name, openedAt, location, bookmark.
std::string serialize(const StoreData &data)
{
    OrderedJson top = OrderedJson::object();
    top["prefs"] = ordered(data.prefs);
    OrderedJson recent = OrderedJson::array();
    for (const RecentFile &file : data.recent) {
        OrderedJson entry = OrderedJson::object();
        entry["path"] = utf8(file.path);
        entry["name"] = utf8(file.name);
        entry["openedAt"] = utf8(file.openedAt);
        // Empty optionals are left out rather than written as null. parseStore reads both forms as
        // empty, so a round trip keeps them empty.
        if (file.location)
            entry["location"] = utf8(*file.location);
        if (file.bookmark)
            entry["bookmark"] = utf8(*file.bookmark);
        recent.push_back(std::move(entry));
    }
    top["recent"] = std::move(recent);
    return top.dump(2);
}

// Runs with the store's lock held, so writes never interleave. The change in
// memory stays in effect when the write fails.
Result<void> persist(const QString &filePath, StoreData &data)
{
    // makeFolders returns an OsError that tests true on failure. The folder is asked for with
    // owner-only permissions.
    const QString folder = QFileInfo(filePath).absolutePath();
    if (const OsError error = makeFolders(folder, 0700))
        return Result<void>::failure(QStringLiteral("settings folder: ") + error.text());
    std::string text;
    try {
        // dump throws a JSON exception for text that is not valid UTF-8. That exception becomes a
        // failure before anything on disk changes.
        text = serialize(data);
    } catch (const Json::exception &error) {
        return Result<void>::failure(QStringLiteral("settings encode: ")
                                     + QString::fromUtf8(error.what()));
    }
    // The flag is cleared whether or not the rename took effect, so only the first write after a
    // failed parse tries it.
    if (data.setAsideOnWrite) {
        const QByteArray from = nativePath(filePath);
        const QByteArray to = nativePath(filePath + QStringLiteral(".broken"));
        std::rename(from.constData(), to.constData());
        data.setAsideOnWrite = false;
    }
    // Through a temporary file: a crash mid-write must not cost the whole list.
    // The store holds the user's paths, so a new file is readable by its owner only.
    if (const auto failure = replaceFile(filePath, QByteArrayView(text.data(), text.size()), 0600))
        return Result<void>::failure(QStringLiteral("settings write: ") + failure->error.text());
    // An empty Result is success.
    return {};
}

} // namespace

// Example: with configFolder "/home/u/.config/app", the result is
// "/home/u/.config/app/schedule.json".
QString Store::filePathFor(const Locations &locations)
{
    QString folder = locations.configFolder;
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/velmora-schedule");
    return folder + QStringLiteral("/schedule.json");
}

// When the read fails, the defaults are left in place. When the parse fails, the defaults are kept
// too, but the file is marked to be renamed with ".broken" at the next write, so its text
// survives.
Store::Store(QString filePath)
    : m_filePath(std::move(filePath))
    , m_guarded(std::make_unique<Guarded>())
{
    QByteArray bytes;
    if (readWholeFile(m_filePath, bytes))
        return; // typically: no store yet
    auto data = m_guarded->data.lock();
    if (auto parsed = parseStore(bytes))
        **data = std::move(*parsed);
    else
        (*data)->setAsideOnWrite = true;
}

Store::~Store() = default;

// Copies the list while holding the lock. A lock that cannot be taken yields an empty list, not an
// error.
QList<RecentFile> Store::recent() const
{
    auto data = m_guarded->data.lock();
    if (!data)
        return {};
    return QList<RecentFile>((*data)->recent.begin(), (*data)->recent.end());
}

// Only string values count. A number or object under the key, for example from a hand edit, reads
// as absent.
std::optional<QString> Store::get(const QString &key) const
{
    auto data = m_guarded->data.lock();
    if (!data)
        return std::nullopt;
    const Json &prefs = (*data)->prefs;
    const auto it = prefs.find(utf8(key));
    if (it == prefs.end() || !it->is_string())
        return std::nullopt;
    return fromUtf8(it->get<std::string>());
}

// Overwrites whatever kind of value was under the key. The change stays in memory when persist
// fails, so a later get sees it.
Result<void> Store::set(const QString &key, const QString &value)
{
    auto data = m_guarded->data.lock();
    if (!data)
        return Result<void>::failure(QStringLiteral("settings locked"));
    (*data)->prefs[utf8(key)] = utf8(value);
    return persist(m_filePath, **data);
}

// An entry with the same path is moved to the front rather than duplicated; paths are compared by
// exact QString equality. Example: with 12 entries and a new path, the new entry goes first and
// the 13th is dropped. Re-adding a listed path keeps the count.
Result<void> Store::addRecent(const RecentFile &entry)
{
    auto data = m_guarded->data.lock();
    if (!data)
        return Result<void>::failure(QStringLiteral("settings locked"));
    std::vector<RecentFile> &recent = (*data)->recent;
    std::erase_if(recent, [&](const RecentFile &file) { return file.path == entry.path; });
    recent.insert(recent.begin(), entry);
    if (recent.size() > kMaxRecent)
        recent.resize(kMaxRecent);
    return persist(m_filePath, **data);
}

// Writes the file even when no entry matched.
Result<void> Store::removeRecent(const QString &path)
{
    auto data = m_guarded->data.lock();
    if (!data)
        return Result<void>::failure(QStringLiteral("settings locked"));
    std::erase_if((*data)->recent, [&](const RecentFile &file) { return file.path == path; });
    return persist(m_filePath, **data);
}

} // namespace vs::host
